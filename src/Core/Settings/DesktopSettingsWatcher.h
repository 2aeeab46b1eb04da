// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include "Core/Settings/DesktopAppearance.h"

namespace mopsel {

// Follows the desktop's appearance settings: watches the files that hold them (not the folders
// around them, where every program keeps its settings, GNOME's dconf database changing with any
// setting of any program), waits until a burst of changes is over, and then reads the desktop
// once on a worker thread (the GNOME keys take up to three gsettings runs of a second each). A
// change is told only when the snapshot read differs from the last one.
//
// Created and used on the GUI thread (by Motion).
class DesktopSettingsWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopSettingsWatcher)

public:
    // Reads the desktop; runs on a worker thread.
    using Reader = std::function<DesktopAppearance::Snapshot()>;

    static constexpr std::chrono::milliseconds defaultQuietPeriod { 300 };

    DesktopSettingsWatcher(Reader reader, QStringList valueFiles,
                           std::chrono::milliseconds quietPeriod = defaultQuietPeriod,
                           QObject *parent = nullptr);
    ~DesktopSettingsWatcher() override;

    // Starts watching; `current` is what the desktop says now (read at launch).
    void start(const DesktopAppearance::Snapshot &current);

    const DesktopAppearance::Snapshot &snapshot() const { return m_snapshot; }
    // How many times the desktop was read since start().
    int readCount() const { return m_readCount; }
    // A read waits for the end of a burst of changes, runs, or follows the running one.
    bool isReadPending() const { return m_quiet.isActive() || m_readOutstanding || m_readAgain; }

Q_SIGNALS:
    void snapshotChanged(const mopsel::DesktopAppearance::Snapshot &snapshot);
    // The value files were compared after a change in their folders; `changed` when one of them
    // differed and a read is on its way.
    void valueFilesChecked(bool changed);

private:
    // What tells that a value file was written: its identity, size and change time.
    struct FileState
    {
        qint64 inode = -1;
        qint64 size = -1;
        qint64 changedNs = -1;
        bool operator==(const FileState &) const = default;
    };
    static FileState stateOf(const QString &path);

    void onFolderOrFileChanged();
    void watchPaths();
    void readNow();
    void onRead();

    Reader m_reader;
    QStringList m_valueFiles;
    QHash<QString, FileState> m_states;
    DesktopAppearance::Snapshot m_snapshot;
    int m_readCount = 0;
    bool m_readAgain = false;
    // From the start of a read until its result is taken up.
    bool m_readOutstanding = false;
    QFileSystemWatcher m_watcher;
    QTimer m_quiet;
    QThreadPool m_pool;
    QFutureWatcher<DesktopAppearance::Snapshot> m_reading;
};

} // namespace mopsel
