// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Support/DebugFileLog.h"

#include <algorithm>
#include <future>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// Takes log messages from any thread and writes them to hourly files on a single worker thread.
// append() checks the flag, takes the time and hands a closure to post(); runWorker() takes the
// closures off the queue one at a time, in the order they were posted. Writing, age-out passes and
// flushing share that queue, so the open descriptor and the hour stamp need no lock, while the
// flag and the queue have a mutex each. The destructor flushes first, then sets the stop flag and
// joins the worker.
constexpr qint64 maxAgeMs = 24LL * 60 * 60 * 1000;

// Names the local hour: 14:59 and 15:00 differ in the last two digits, while the hour repeated
// when summer time ends gives the same stamp twice and so shares one file.
QString hourStamp(const QDateTime &moment)
{
    return moment.toLocalTime().toString(u"yyyyMMddHH"_s);
}

// Creates each missing folder of the path with 0700; existing folders are left as they are.
void makePrivatePath(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const QStringList parts = clean.split(u'/');
    QString current;
    // "/a/b" splits into "", "a" and "b": the empty first part is skipped, then "/a" and "/a/b"
    // are tried in turn, parents first because mkdir() makes one level only.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            current += u'/';
        current += parts.at(i);
        if (current.isEmpty() || current == u"/")
            continue;
        const QByteArray native = QFile::encodeName(current);
        struct stat info
        {
        };
        if (::stat(native.constData(), &info) == 0)
            continue;
        ::mkdir(native.constData(), 0700);
    }
}

// write() may take only part of the bytes: if 60 of 100 go out, the next round starts 60 further
// on with 40 left. An interrupted call is repeated; on another error the rest is dropped.
void writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= written;
    }
}

bool isLogFile(const QFileInfo &info)
{
    // The size test leaves out a file named just ".log", whose suffix is "log" as well.
    return info.suffix() == u"log" && info.fileName().size() > 4;
}

} // namespace

DebugFileLog::DebugFileLog(QString folder, Clock clock)
    : m_folder(std::move(folder))
    , m_clock(std::move(clock))
{
    m_worker = std::thread([this] {
        // Linux allows 15 characters and a terminating null here, which this name just fills; a
        // longer one would be refused.
        pthread_setname_np(pthread_self(), "mopsel-debuglog");
        runWorker();
    });
}

DebugFileLog::~DebugFileLog()
{
    flush();
    {
        // Changed under the mutex, so the worker cannot check its wait condition, miss the change
        // and then sleep through the notification.
        std::lock_guard lock(m_queueMutex);
        m_stopping = true;
    }
    m_queueCondition.notify_one();
    m_worker.join();
}

QString DebugFileLog::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + u"/Mopsel/debug-logs"_s;
}

QDateTime DebugFileLog::now() const
{
    // Called by logging threads through append() and by the worker through cleanup(), so a clock
    // passed in must bear both.
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void DebugFileLog::setEnabled(bool enabled)
{
    {
        // The lock ends with this block because append() takes the same mutex, which is not
        // recursive.
        std::lock_guard lock(m_flagMutex);
        if (m_enabled == enabled)
            return;
    }
    if (!enabled) {
        // Queued while the flag is still on, so the switch is always on record.
        append(u"debug"_s, u"NOTICE"_s, u"debug mode disabled"_s);
        std::lock_guard lock(m_flagMutex);
        m_enabled = false;
        return;
    }
    {
        // The flag goes up before the notice below, which append() would otherwise drop.
        std::lock_guard lock(m_flagMutex);
        m_enabled = true;
    }
    post([this] { cleanup(); });
    append(u"debug"_s, u"NOTICE"_s, u"debug mode enabled (file logging on)"_s);
}

bool DebugFileLog::isEnabled() const
{
    std::lock_guard lock(m_flagMutex);
    return m_enabled;
}

void DebugFileLog::append(const QString &category, const QString &level, const QString &message)
{
    {
        std::lock_guard lock(m_flagMutex);
        // Only this moment counts: a line already queued is still written after logging is
        // switched off.
        if (!m_enabled)
            return;
    }
    // The time stamp is the moment of logging, not of writing.
    post([this, moment = now(), category, level, message] {
        writeLine(moment, category, level, message);
    });
}

void DebugFileLog::cleanupOnLaunch()
{
    post([this] { cleanup(); });
}

QStringList DebugFileLog::currentLogFiles() const
{
    // Bypasses the queue, so a file whose first line is still waiting there is not listed yet.
    const QDir dir(m_folder);
    if (!dir.exists())
        return {};
    // Holds the time read once per file, so the sort compares fixed values even while the worker
    // is writing.
    struct Entry
    {
        QString path;
        QDateTime modified;
    };
    std::vector<Entry> entries;
    const QFileInfoList infos
        = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : infos) {
        if (isLogFile(info))
            entries.push_back({ info.absoluteFilePath(), info.lastModified() });
    }
    // Times of 10:00, none and 12:00 come out as 12:00, 10:00, none. Equal times keep the name
    // order of the listing.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (!a.modified.isValid())
            return false;
        if (!b.modified.isValid())
            return true;
        return a.modified > b.modified;
    });
    QStringList paths;
    paths.reserve(static_cast<qsizetype>(entries.size()));
    for (const Entry &entry : entries)
        paths.append(entry.path);
    return paths;
}

void DebugFileLog::flush()
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    // Capturing `done` by reference works because this frame waits until the job has run. A call
    // from the worker would wait for itself forever. Clearing the stamp makes the next line start
    // its file afresh, with another age-out pass.
    post([this, &done] {
        closeFile();
        m_currentHourStamp.clear();
        done.set_value();
    });
    finished.wait();
}

QString DebugFileLog::fileNameFor(const QDateTime &moment)
{
    return u"mopsel-debug-"_s + hourStamp(moment) + u".log"_s;
}

QByteArray DebugFileLog::formatLine(const QDateTime &moment, const QString &category,
                                    const QString &level, const QString &message)
{
    const QString line = moment.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s) + u" ["_s
        + category + u"] "_s + level + u' ' + message + u'\n';
    return line.toUtf8();
}

void DebugFileLog::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.push_back(std::move(job));
    }
    m_queueCondition.notify_one();
}

void DebugFileLog::runWorker()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_queueMutex);
            m_queueCondition.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Empty here means stopping, so jobs still queued are run before the thread ends.
            if (m_queue.empty())
                break;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs without the mutex, so other threads can post during slow file work.
        job();
    }
    closeFile();
}

void DebugFileLog::writeLine(const QDateTime &now, const QString &category, const QString &level,
                             const QString &message)
{
    // The line's own time picks the file: one logged at 14:59 and written at 15:00 still goes to
    // the earlier hour.
    const QString stamp = hourStamp(now);
    if (stamp != m_currentHourStamp) {
        closeFile();
        m_currentHourStamp = stamp;
        cleanup();
    }
    // Also true after a failed open, so each later line tries again.
    if (m_fd < 0) {
        makePrivatePath(m_folder);
        const QByteArray path = QFile::encodeName(m_folder + u'/' + fileNameFor(now));
        // An existing file of the same hour is continued, never truncated; a new one is private.
        // Without blocking, and only a regular file: a FIFO in its place would hold up every
        // thread that logs.
        m_fd = ::open(path.constData(),
                      O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0600);
        struct stat status = {};
        if (m_fd >= 0 && (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    if (m_fd >= 0)
        writeAll(m_fd, formatLine(now, category, level, message));
}

void DebugFileLog::cleanup()
{
    const QDir dir(m_folder);
    if (!dir.exists())
        return;
    const QDateTime cutOff = now().addMSecs(-maxAgeMs);
    const QFileInfoList infos
        = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : infos) {
        if (!isLogFile(info))
            continue;
        const QDateTime modified = info.lastModified();
        // Age comes from the last modification, not the name; a file without a readable time is
        // kept.
        if (modified.isValid() && modified < cutOff)
            QFile::remove(info.absoluteFilePath());
    }
}

void DebugFileLog::closeFile()
{
    // May be called with nothing open; -1 tells writeLine() to open a file.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace mopsel
