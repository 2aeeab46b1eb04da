// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Settings/DesktopSettingsWatcher.h"

#include <utility>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

namespace mopsel {

// Turns bursts of file notices into few desktop reads. A notice leads to onFolderOrFileChanged(),
// which compares the value files with their last known states and, on a difference, restarts the
// quiet timer. Its timeout calls readNow(), which runs the reader on a pool of one thread, and
// onRead() takes up the result on this object's thread. Nothing is watched until start() has set
// the first snapshot and states.
DesktopSettingsWatcher::DesktopSettingsWatcher(Reader reader, QStringList valueFiles,
                                               std::chrono::milliseconds quietPeriod,
                                               QObject *parent)
    : QObject(parent)
    , m_reader(std::move(reader))
    , m_valueFiles(std::move(valueFiles))
{
    m_pool.setMaxThreadCount(1);
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietPeriod);
    connect(&m_quiet, &QTimer::timeout, this, &DesktopSettingsWatcher::readNow);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &DesktopSettingsWatcher::onFolderOrFileChanged);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this,
            &DesktopSettingsWatcher::onFolderOrFileChanged);
    connect(&m_reading, &QFutureWatcherBase::finished, this, &DesktopSettingsWatcher::onRead);
}

DesktopSettingsWatcher::~DesktopSettingsWatcher()
{
    // The reader may still be running on the worker, so destruction can take as long as one read.
    m_reading.waitForFinished();
}

DesktopSettingsWatcher::FileState DesktopSettingsWatcher::stateOf(const QString &path)
{
    struct stat status = {};
    // A missing file keeps the default state of -1 values, so its creation and its removal both
    // count as changes.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return { qint64(status.st_ino), qint64(status.st_size),
             qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec };
}

void DesktopSettingsWatcher::start(const DesktopAppearance::Snapshot &current)
{
    m_snapshot = current;
    // States are taken before watching begins, so a write in between still differs at the next
    // notice.
    for (const QString &file : std::as_const(m_valueFiles))
        m_states.insert(file, stateOf(file));
    watchPaths();
}

// The value files themselves (for writes in place), and the folder of each (a file that is
// replaced by a rename, or made for the first time, shows only there).
void DesktopSettingsWatcher::watchPaths()
{
    for (const QString &file : std::as_const(m_valueFiles)) {
        // Runs again after each notice, because QFileSystemWatcher drops a file that was removed
        // or replaced by a rename.
        if (QFileInfo::exists(file) && !m_watcher.files().contains(file))
            m_watcher.addPath(file);
        QDir folder = QFileInfo(file).dir();
        // While gtk-3.0 does not exist, for example, its parent is watched; the notice of its
        // creation leads back here and adds it.
        while (!folder.exists() && folder.cdUp()) {
        }
        const QString path = folder.absolutePath();
        if (folder.exists() && !m_watcher.directories().contains(path))
            m_watcher.addPath(path);
    }
}

void DesktopSettingsWatcher::onFolderOrFileChanged()
{
    // Any other file of these folders (the most common case by far) changes nothing here.
    bool changed = false;
    for (const QString &file : std::as_const(m_valueFiles)) {
        const FileState state = stateOf(file);
        if (state != m_states.value(file)) {
            m_states.insert(file, state);
            changed = true;
        }
    }
    watchPaths();
    // Restarting a running timer begins the quiet period anew, so the read waits for the last
    // change.
    if (changed)
        m_quiet.start();
    Q_EMIT valueFilesChecked(changed);
}

void DesktopSettingsWatcher::readNow()
{
    if (!m_reader)
        return;
    if (m_reading.isRunning()) {
        // The running read may already be past the file that changed. One flag is enough: several
        // requests become a single further read.
        m_readAgain = true;
        return;
    }
    ++m_readCount;
    m_readOutstanding = true;
    m_reading.setFuture(QtConcurrent::run(&m_pool, m_reader));
}

void DesktopSettingsWatcher::onRead()
{
    m_readOutstanding = false;
    const QFuture<DesktopAppearance::Snapshot> done = m_reading.future();
    if (done.resultCount() > 0 && done.result() != m_snapshot) {
        m_snapshot = done.result();
        Q_EMIT snapshotChanged(m_snapshot);
    }
    // The flag is cleared before the new read starts, so one request does not repeat forever.
    if (std::exchange(m_readAgain, false))
        readNow();
}

} // namespace mopsel
