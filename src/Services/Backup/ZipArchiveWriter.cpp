// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Backup/ZipArchiveWriter.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "Services/Backup/LibzipWriter.h"

using namespace Qt::StringLiterals;

namespace mopsel::ZipArchiveWriter {

// Hands archive writes to libzip and clears work folders that interrupted writes left. Each write
// keeps its start time in a list shared under a mutex while it runs, and removeStaleWorkFolders
// compares folder times with the oldest entry. The list knows the writes of this process alone.
QString cancelledMessage()
{
    return LibzipWriter::cancelledMessage();
}

namespace {

// When each write now running began (seconds since 1970): a work folder younger than the
// oldest of them may be one of theirs.
std::mutex runningMutex;
QList<qint64> runningSince;

class RunningWrite
{
public:
    // The second taken off allows for a file time slightly behind the clock: a write begun at 100
    // is stored as 99, and a folder stamped 99 still counts as possibly in use.
    RunningWrite()
        : m_since(QDateTime::currentSecsSinceEpoch() - 1)
    {
        const std::lock_guard lock(runningMutex);
        runningSince.append(m_since);
    }
    ~RunningWrite()
    {
        const std::lock_guard lock(runningMutex);
        // Takes out one of several equal times, so two writes begun in the same second stay listed
        // until each has ended.
        runningSince.removeOne(m_since);
    }
    RunningWrite(const RunningWrite &) = delete;
    RunningWrite &operator=(const RunningWrite &) = delete;

private:
    qint64 m_since;
};

// What a work folder of ours may hold: libzip's file and its temporary forms.
bool holdsOnlyOurFiles(const QString &folder)
{
    // Hidden and system entries are listed too, so an unexpected one keeps the folder from being
    // removed. An empty folder passes.
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                     | QDir::NoDotAndDotDot);
    return std::all_of(names.cbegin(), names.cend(), [&](const QString &name) {
        if (name != u"archive.zip"_s && !name.startsWith(u"archive.zip."_s))
            return false;
        // The name is not enough: a link or a folder called "archive.zip" disqualifies the work
        // folder.
        struct stat info = {};
        return ::lstat(QFile::encodeName(folder + u'/' + name).constData(), &info) == 0
            && S_ISREG(info.st_mode);
    });
}

} // namespace

Result<qint64, Error> write(const QString &destination, const QList<Entry> &entries,
                            const Options &options)
{
    // Registered before libzip can create the work folder, and until its call has returned.
    const RunningWrite running;
    return LibzipWriter::write(destination, entries, options);
}

int removeStaleWorkFolders(const QString &folder, const QString &targetPrefix)
{
    // The first group is the destination's name: ".a.zip.partial-<UUID>" gives "a.zip", which is
    // compared with the prefix.
    static const QRegularExpression workName(
        u"^\\.(.+)\\.partial-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
    // With no write running the limit stays at the maximum, and no folder is too young.
    qint64 oldestRunning = std::numeric_limits<qint64>::max();
    {
        const std::lock_guard lock(runningMutex);
        for (const qint64 since : std::as_const(runningSince))
            oldestRunning = std::min(oldestRunning, since);
    }
    int removed = 0;
    const QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::System
                                                     | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = workName.match(name);
        if (!match.hasMatch() || !match.captured(1).startsWith(targetPrefix))
            continue;
        const QString path = folder + u'/' + name;
        struct stat info = {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode)
            || info.st_uid != ::geteuid() || info.st_mtim.tv_sec >= oldestRunning
            || !holdsOnlyOurFiles(path)) {
            continue;
        }
        // A folder that could be removed only in part is not counted.
        if (QDir(path).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace mopsel::ZipArchiveWriter
