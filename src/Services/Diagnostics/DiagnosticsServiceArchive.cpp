// SPDX-License-Identifier: GPL-3.0-or-later
// The diagnostics archive's worker half: the journal's lines, the copies and the ZIP file.
#include "Services/Diagnostics/DiagnosticsService.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QUuid>

#include "Core/Store/PrivateTemp.h"
#include "Core/Support/DebugFileLog.h"
#include "Core/Support/PrivateFolder.h"
#include "Services/Backup/ZipArchiveWriter.h"

using namespace Qt::StringLiterals;

namespace mopsel::DiagnosticsService {
namespace {

// Builds the diagnostics ZIP on a worker thread by first collecting copies in a private staging
// folder, then handing a list of entries to ZipArchiveWriter. writeArchive() drives the work: it
// writes the report, runs journalctl through collectSystemLog(), copies debug logs and crash
// reports, and adds a file to the list once its copy is complete. Source files are opened through
// openRegularFile() and staged ones created through createFile(), with Descriptor owning both. A
// piece that cannot be copied is left out and the export goes on. The cancel flag is polled
// between steps and inside the long loops.
constexpr qint64 mebibyte = 1024 * 1024;

// A null pointer means that nobody can cancel, so callers may leave the flag unset.
bool isCancelled(const std::shared_ptr<const std::atomic<bool>> &cancel)
{
    return cancel && cancel->load();
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Whole mebibytes are written as such, other values as plain bytes: 33554432 gives "32 MiB", 1000
// gives "1000 bytes".
QString sizeLimitText(qint64 bytes)
{
    if (bytes % mebibyte == 0)
        return QString::number(bytes / mebibyte) + u" MiB";
    return QString::number(bytes) + u" bytes";
}

// A file descriptor closed when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) { }
    ~Descriptor()
    {
        // 0 is a valid descriptor, so -1 is what marks an object that owns nothing.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The source is left with -1, so its destructor closes nothing and the descriptor is closed
    // once, by the new owner.
    Descriptor(Descriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) { }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor &operator=(Descriptor &&) = delete;
    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Writes until all bytes are out, since write() may take fewer than asked for. An interrupted call
// is repeated; any other error ends it with false and leaves the part already written in the file.
bool writeAllToReport(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// A new private file in the staging folder; never an existing name or a link.
Descriptor createFile(const QString &path)
{
    // O_EXCL makes the open fail when the name is taken. Two sources with the same file name
    // therefore yield one staged file, and the second is left out instead of overwriting the
    // first.
    return Descriptor(::open(QFile::encodeName(path).constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

// False can leave a partly written file behind; the caller must then not list it as an archive
// entry.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    const Descriptor file = createFile(path);
    return file.isValid() && writeAllToReport(file.get(), bytes.constData(), bytes.size());
}

// Opens a regular file for reading without following a link at its name (and without waiting
// on a FIFO); invalid for anything else, or when it is larger than `limit`.
Descriptor openRegularFile(const QString &path, qint64 limit)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would block here, before the type can
    // be checked.
    Descriptor file(::open(QFile::encodeName(path).constData(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status = {};
    // The checks use the open descriptor, not the path, so they hold for the very file that is
    // read later even if the name is replaced meanwhile. A negative limit means no limit, and a
    // file of exactly the limit is accepted.
    if (!file.isValid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)
        || (limit >= 0 && status.st_size > limit))
        return Descriptor(-1);
    return file;
}

// Copies in pieces of up to 1 MiB and looks at the cancel flag before each, so a large log delays
// a cancel by one piece at most. False stands for a failure as well as a cancel; the caller checks
// the flag to tell them apart.
bool copyRegularFile(const QString &source, const QString &target,
                     const std::shared_ptr<const std::atomic<bool>> &cancel)
{
    const Descriptor in = openRegularFile(source, -1);
    if (!in.isValid())
        return false;
    const Descriptor out = createFile(target);
    if (!out.isValid())
        return false;
    QByteArray buffer(static_cast<qsizetype>(mebibyte), Qt::Uninitialized);
    for (;;) {
        if (isCancelled(cancel))
            return false;
        const ssize_t got = ::read(in.get(), buffer.data(), static_cast<size_t>(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!writeAllToReport(out.get(), buffer.constData(), got))
            return false;
    }
}

// A crash report of at most crashReportSizeLimit bytes, read whole.
std::optional<QByteArray> readCrashReport(const QString &path)
{
    const Descriptor in = openRegularFile(path, crashReportSizeLimit);
    if (!in.isValid())
        return std::nullopt;
    QByteArray bytes;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(in.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        // The size is checked again while reading because the file can grow after
        // openRegularFile() measured it. End of file returns what was gathered; going past the
        // limit drops the report altogether, so it is not archived cut short.
        if (got == 0 || bytes.size() + got > crashReportSizeLimit)
            return got == 0 ? std::optional(bytes) : std::nullopt;
        bytes.append(chunk, got);
    }
}

// The report as archived: redacted when it is UTF-8 text and redacting changes it, else as it is.
QByteArray archivedCrashReport(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    // Bytes that are not UTF-8 cannot be searched as text, and converting them back would alter
    // them.
    if (decoder.hasError())
        return bytes;
    const QString redacted = redactCrashReport(text);
    return redacted == text ? bytes : redacted.toUtf8();
}

// Recognizes both ways of finding nothing: no output at all, and journalctl's own "-- No entries
// --" line.
bool holdsNoEntry(const QByteArray &output)
{
    const QByteArray trimmed = output.trimmed();
    return trimmed.isEmpty() || trimmed == "-- No entries --";
}

QString noEntryNote(Logging::Sink sink)
{
    return sink == Logging::Sink::Journal
        ? u"(no journal entries of Mopsel in the last 24 hours; this run logs to the journal)"_s
        : u"(no journal entries of Mopsel in the last 24 hours; this run logs to standard "
          u"error, since no journal socket could be written to)"_s;
}

} // namespace

// journalctl requires matches on different fields to hold together, so an entry must carry both
// the user id and the subsystem. A `since` of 1700000000 becomes "--since=@1700000000".
QStringList systemLogArguments(bool debugMode, const SystemLogOptions &options)
{
    QStringList arguments {
        u"--no-pager"_s,
        u"--no-hostname"_s,
        u"--output=short-iso"_s,
        u"--since=@"_s + QString::number(options.since),
        u"_UID="_s + QString::number(options.uid),
        u"MOPSEL_SUBSYSTEM=com.kelvar.mopsel"_s,
    };
    // Debug lines only in debug mode.
    if (!debugMode)
        arguments.append(u"--priority=info"_s);
    arguments += options.extraArguments;
    return arguments;
}

// Reads the tool's output in a polling loop with four ways out: cancel, time limit, output cap and
// normal end. The time limit and the cap keep what was read so far and add a note; a cancel
// returns an empty string, so the caller has to check the flag before using the result.
QString collectSystemLog(bool debugMode, const SystemLogOptions &options)
{
    QProcess process;
    process.setProgram(options.program);
    process.setArguments(systemLogArguments(debugMode, options));
    // With the null device as input, the tool gets end of file at once if it ever reads from it.
    process.setStandardInputFile(QProcess::nullDevice());
    // Its messages can name the journal files, whose paths hold the machine id.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted())
        return u"(journalctl failed: "_s + process.errorString() + u')';
    // The wait after the kill lets the process be reaped before QProcess is destroyed, and is
    // bounded so that it cannot hold the export for long.
    const auto stop = [&process] {
        process.kill();
        process.waitForFinished(1000);
    };

    QByteArray output;
    QString note;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (isCancelled(options.cancel)) {
            stop();
            return {};
        }
        if (clock.elapsed() >= options.timeLimit.count()) {
            stop();
            note = u"(journalctl stopped after "_s
                + QString::number(options.timeLimit.count() / 1000) + u" s)";
            break;
        }
        // The state is taken before the read. If the tool exits during the wait below, `running`
        // is still true and the loop goes round once more, so its last output is not lost.
        const bool running = process.state() != QProcess::NotRunning;
        // The short wait bounds how late a cancel or the time limit is noticed when the tool
        // prints nothing.
        if (running)
            process.waitForReadyRead(100);
        // Asks for one byte more than the cap allows, which tells output of exactly the cap from
        // output that exceeds it.
        output += process.read(options.outputCap + 1 - output.size());
        if (output.size() > options.outputCap) {
            stop();
            // Cut at a line's end, so that no character is split.
            output.truncate(output.lastIndexOf('\n', options.outputCap - 1) + 1);
            note = u"(output cut at "_s + sizeLimitText(options.outputCap) + u')';
            break;
        }
        if (!running && process.bytesAvailable() == 0)
            break;
    }

    // Decoded in one go after the loop, since a read may end in the middle of a multi-byte
    // character.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(output);
    // Invalid UTF-8 replaces the whole text, while a note about a stop or a cut is still added
    // below. The note about an empty journal is considered only when the tool ended by itself.
    if (decoder.hasError())
        text = u"(log decode failed)"_s;
    else if (note.isEmpty() && holdsNoEntry(output))
        note = noEntryNote(options.sink);
    if (!note.isEmpty()) {
        if (!text.isEmpty() && !text.endsWith(u'\n'))
            text += u'\n';
        text += note + u'\n';
    }
    return Logging::sanitize(text);
}

// 5 March 2024, 14:07 local time, gives "20240305-1407". Exports within the same minute share a
// name, so the later archive takes the earlier one's place.
QString timestamp(const QDateTime &time)
{
    return QLocale::c().toString(time.toLocalTime(), u"yyyyMMdd-HHmm"_s);
}

QString archiveFileName(const QString &timestamp)
{
    return u"Mopsel-diagnostics-"_s + timestamp + u".zip";
}

QString redactCrashReport(const QString &text)
{
    return Logging::sanitize(text);
}

std::optional<QString> writeArchive(const ArchiveJob &job)
{
    // The flag lives in the log options but governs the whole export, including the ZIP step.
    const auto cancelled = [&job] { return isCancelled(job.log.cancel); };
    const std::optional<QString> parent
        = job.stagingParent.isEmpty() ? PrivateTemp::rootPath() : std::optional(job.stagingParent);
    if (!parent) {
        qCCritical(lcUi).noquote()
            << u"diagnostics staging failed: no private temporary folder"_s;
        return std::nullopt;
    }
    const QString topName = u"mopsel-diagnostics-"_s
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString staging = QDir(*parent).filePath(topName);
    // A plain mkdir() fails on an existing name, so the folder is sure to be new and this call's
    // own.
    if (::mkdir(QFile::encodeName(staging).constData(), 0700) != 0) {
        qCCritical(lcUi).noquote() << u"diagnostics staging failed: "_s + systemError();
        return std::nullopt;
    }
    // Set up only after mkdir() succeeded, so it removes nothing that this call did not create.
    // From here on, each return cleans up.
    const auto removeStaging = qScopeGuard([&staging] { QDir(staging).removeRecursively(); });

    const QDir stage(staging);
    // An entry with an empty source path stands for a folder. The top folder comes first, ahead of
    // the files in it.
    QList<ZipArchiveWriter::Entry> entries { { topName, {}, QDateTime::currentSecsSinceEpoch() } };
    // Call it only after the file is staged: it reads the modification time of the staged copy,
    // not of the original, and uses 0 when that cannot be read.
    const auto add = [&](const QString &name) {
        const QString path = stage.filePath(name);
        const std::optional<QDateTime> modified = mtime(path);
        entries.append({ topName + u'/' + name, path,
                         modified ? modified->toSecsSinceEpoch() : qint64(0) });
    };

    if (writeFile(stage.filePath(u"info.txt"_s), job.report.toUtf8()))
        add(u"info.txt"_s);
    const QString log = collectSystemLog(job.debugMode, job.log);
    // A cancelled collection returns an empty text, which must not be staged as if it were the
    // log.
    if (cancelled())
        return std::nullopt;
    if (writeFile(stage.filePath(u"log-24h.txt"_s), log.toUtf8()))
        add(u"log-24h.txt"_s);

    if (job.debugLog) {
        // The copies hold every line logged up to the export.
        job.debugLog->flush();
        const QStringList files = job.debugLog->currentLogFiles();
        // The folder is made only when there is a log to put into it, so the archive holds no
        // empty "debug-logs".
        if (!files.isEmpty() && ::mkdir(QFile::encodeName(stage.filePath(u"debug-logs"_s)).constData(), 0700) == 0) {
            entries.append({ topName + u"/debug-logs"_s, {}, QDateTime::currentSecsSinceEpoch() });
            for (const QString &file : files) {
                const QString name = u"debug-logs/"_s + QFileInfo(file).fileName();
                if (copyRegularFile(file, stage.filePath(name), job.log.cancel))
                    add(name);
                if (cancelled())
                    return std::nullopt;
            }
        }
    }

    // Reports lie directly in the top folder, beside "info.txt". One that is too large, unreadable
    // or not a regular file is skipped and not replaced by an older one.
    for (const QString &report : recentCrashReports(job.crashReportsFolder, archivedCrashReports)) {
        const QString name = QFileInfo(report).fileName();
        const std::optional<QByteArray> bytes = readCrashReport(report);
        if (bytes && writeFile(stage.filePath(name), archivedCrashReport(*bytes)))
            add(name);
    }
    if (cancelled())
        return std::nullopt;

    if (!PrivateFolder::makePath(job.desktopFolder)) {
        qCCritical(lcUi).noquote()
            << u"diagnostics zip failed: cannot create the Desktop folder: "_s + systemError();
        return std::nullopt;
    }
    // An export stopped by a crash or a kill left its work folder beside the archive.
    ZipArchiveWriter::removeStaleWorkFolders(job.desktopFolder, u"Mopsel-diagnostics-"_s);
    const QString target = QDir(job.desktopFolder).filePath(archiveFileName(job.timestamp));
    ZipArchiveWriter::Options options;
    options.isCancelled = cancelled;
    // A day of debug logs is hundreds of megabytes of repetitive text: the fastest level shrinks
    // it nearly as well as the default, in a fraction of the time.
    options.compressionLevel = 1;
    const auto written = ZipArchiveWriter::write(target, entries, options);
    if (!written) {
        qCCritical(lcUi).noquote() << u"diagnostics zip failed: "_s + written.error().message;
        return std::nullopt;
    }
    qCInfo(lcUi).noquote() << u"diagnostics exported: "_s + QFileInfo(target).fileName();
    return target;
}

} // namespace mopsel::DiagnosticsService
