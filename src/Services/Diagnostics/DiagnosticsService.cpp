// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Diagnostics/DiagnosticsService.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStringDecoder>
#include <QUuid>

#include "Core/Model/ItemType.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Store/PrivateTemp.h"
#include "Core/Support/DebugFileLog.h"
#include "Core/Support/Logging.h"
#include "Core/Support/PrivateFolder.h"
#include "Services/Backup/ZipArchiveWriter.h"

using namespace Qt::StringLiterals;

namespace mopsel::DiagnosticsService {
namespace {

// The name of a report: "Mopsel-" first, "crash" as the whole extension.
bool isReportName(const QString &name)
{
    // The test is case-sensitive and suffix() takes only the text after the last dot:
    // "Mopsel-1.2.crash" passes, "Mopsel-1.crash.txt" has the suffix "txt" and does not.
    return name.startsWith(QLatin1String("Mopsel-"))
        && QFileInfo(name).suffix() == QLatin1String("crash");
}

// Only regular files count, so nothing named like a report leads to another file.
bool isRegularFile(const QString &path)
{
    // lstat examines the name itself, so a symbolic link counts as a link even when it points to a
    // regular file.
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

std::optional<QDateTime> storedCheck(const QSettings &settings)
{
    // A missing key gives an invalid QVariant, which fails the type test below just like a value
    // of another type. The caller therefore sees a damaged setting as a first launch.
    const QVariant value = settings.value(lastCrashCheckKey.toString());
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString();
    // ISO 8601 with milliseconds in UTC, as stored; anything else counts as no earlier check.
    if (!text.endsWith(u'Z'))
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

QString reportsFolder(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(reportsFolderName.toString());
}

// The time of the last modification, in UTC and cut to whole milliseconds: 5 s and 999,999,999 ns
// become 5,999 ms. That is the precision of the stored check, so the two can be compared directly.
// For a link it is the link's own time.
std::optional<QDateTime> mtime(const QString &path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(status.st_mtim.tv_sec) * 1000
                                              + status.st_mtim.tv_nsec / 1'000'000,
                                          Qt::UTC);
}

// Newest first, at most `limit` paths. A missing folder or a limit of zero or less gives an empty
// list, so callers need no check of their own.
QStringList recentCrashReports(const QString &folder, int limit, const DateReader &dateOf)
{
    if (limit <= 0)
        return {};
    QDir dir(folder);
    if (!dir.exists())
        return {};
    struct Entry
    {
        QString path;
        std::optional<QDateTime> date;
    };
    QList<Entry> entries;
    // The listing is deliberately wide; the name test and the lstat test in the loop decide what
    // is a report.
    const QStringList names
        = dir.entryList(QDir::Files | QDir::Dirs | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDir::Unsorted);
    for (const QString &name : names) {
        if (!isReportName(name))
            continue;
        const QString path = dir.filePath(name);
        if (!isRegularFile(path))
            continue;
        // Each date is read once, before sorting. Reading it inside the comparison could give
        // changing answers and break the ordering that the sort relies on.
        entries.append({ path, dateOf(path) });
    }
    // Undated entries count as the most distant past; stable, so equal dates keep their order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        // True means that `a` goes first. Two undated entries give false both ways and so count as
        // equal. Dates of none, 10:00 and 12:00 end up as 12:00, 10:00, none.
        if (!b.date)
            return bool(a.date);
        if (!a.date)
            return false;
        return *a.date > *b.date;
    });
    QStringList reports;
    for (const Entry &entry : std::as_const(entries)) {
        if (reports.size() == limit)
            break;
        reports.append(entry.path);
    }
    return reports;
}

// Returns the newest report only if it was modified after the previous check. The first check has
// nothing to compare with and returns none, however many reports exist. Several new reports still
// give one path.
std::optional<QString> detectNewCrash(QSettings &settings, const QString &folder,
                                      const QDateTime &now)
{
    // Read before the new moment is stored; in the other order each check would compare against
    // itself and find nothing.
    const std::optional<QDateTime> lastCheck = storedCheck(settings);
    // Stored before anything is decided, so the next launch compares against this moment. The
    // store writes its file off the GUI thread.
    settings.setValue(lastCrashCheckKey.toString(), now.toUTC().toString(Qt::ISODateWithMs));
    if (!lastCheck)
        return std::nullopt;
    const QStringList newest = recentCrashReports(folder, 1);
    if (newest.isEmpty())
        return std::nullopt;
    // The comparison is strict: with a check stored at 12:00:00.000, a report of exactly that time
    // is not new, while one of 12:00:00.001 is.
    const std::optional<QDateTime> date = mtime(newest.first());
    if (!date || *date <= *lastCheck)
        return std::nullopt;
    const QString name = QFileInfo(newest.first()).fileName();
    qCWarning(lcUi).noquote() << QStringLiteral("crash report detected: ") + name;
    return newest.first();
}

// Gives the first run a moment to compare with, so a report written later in that run is newer
// than the stored value. With a valid check already stored it changes nothing.
void noteFirstStart(QSettings &settings, const QDateTime &startedAt)
{
    if (storedCheck(settings))
        return;
    settings.setValue(lastCrashCheckKey.toString(), startedAt.toUTC().toString(Qt::ISODateWithMs));
    // Written out at once, because a crash during this run could otherwise lose the value.
    settings.sync();
}

void removeOldReports(const QString &folder, int keep)
{
    // The list is newest first, so everything from index `keep` on is the oldest part: with five
    // reports and keep 3, indexes 3 and 4 are removed. Undated reports sort last and go first. A
    // failed removal is passed over.
    const QStringList all = recentCrashReports(folder, std::numeric_limits<int>::max());
    for (qsizetype i = keep; i < all.size(); ++i)
        QFile::remove(all[i]);
}

// --- The information report of the diagnostics archive and the facts it is built from.

namespace {

const QString unknown = QStringLiteral("unknown");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// PRETTY_NAME's value from an os-release file: quotes removed, backslash escapes resolved.
std::optional<QString> prettyName(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // os-release files are a few hundred bytes; a larger read means something else is there.
    const QByteArray bytes = file.read(64 * 1024);
    // The first line with a usable value wins; an empty one lets the search go on to later lines.
    for (const QByteArray &rawLine : bytes.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (!line.startsWith(u"PRETTY_NAME="))
            continue;
        // "PRETTY_NAME=" is 12 characters long.
        QString value = line.mid(12);
        // The size test keeps a lone quote from being taken as both the opening and the closing
        // one.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')
            && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        QString unescaped;
        for (qsizetype i = 0; i < value.size(); ++i) {
            // A backslash is dropped and the character after it taken literally, so \" becomes a
            // plain quote. A backslash at the very end has nothing to escape and is kept.
            if (value.at(i) == u'\\' && i + 1 < value.size())
                ++i;
            unescaped += value.at(i);
        }
        unescaped = unescaped.trimmed();
        if (!unescaped.isEmpty())
            return unescaped;
    }
    return std::nullopt;
}

QString kernelRelease()
{
    struct utsname names = {};
    if (::uname(&names) != 0)
        return unknown;
    return QString::fromUtf8(names.release);
}

} // namespace

QString systemDescription(const QString &systemRoot, const QString &platformName,
                          const QString &sessionType)
{
    const QDir root(systemRoot);
    // The path has no leading slash because QDir::filePath returns an absolute path unchanged,
    // which would bypass `systemRoot`. The copy under usr/lib is tried when this one is missing or
    // has no usable name.
    std::optional<QString> name = prettyName(root.filePath(QStringLiteral("etc/os-release")));
    if (!name)
        name = prettyName(root.filePath(QStringLiteral("usr/lib/os-release")));
    const QString platform = platformName.isEmpty() ? unknown : platformName;
    const QString session = sessionType.isEmpty() ? unknown : sessionType;
    return name.value_or(unknown) + u", kernel " + kernelRelease() + u", " + platform + u", "
        + session + u" session";
}

QString hardwareModel(const QString &systemRoot)
{
    QFile file(QDir(systemRoot).filePath(QStringLiteral("sys/class/dmi/id/product_name")));
    if (!file.open(QIODevice::ReadOnly))
        return unknown;
    // The read is bounded, and trimming removes the newline that ends the value. A value of blanks
    // alone counts as unknown.
    const QString model = QString::fromUtf8(file.read(4096)).trimmed();
    return model.isEmpty() ? unknown : model;
}

QString byteCountText(qint64 bytes)
{
    // The C locale keeps the text the same whatever language the user has set, and the units are
    // powers of 1000: 1,500,000 bytes read "1.5 MB".
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString fileSize(const QString &path)
{
    // A file that cannot be examined is reported as zero bytes, so the report is still built.
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return byteCountText(0);
    return byteCountText(static_cast<qint64>(status.st_size));
}

// A folder with a 1,000-byte file and a subfolder with a 500-byte file gives three entries and
// "1.5 kB (3 files)". If the walk cannot be opened, both totals stay zero.
QString directorySize(const QString &folder)
{
    qint64 total = 0;
    qint64 count = 0;
    QByteArray root = QFile::encodeName(folder);
    // fts_open takes a null-terminated array of writable strings, hence the QByteArray that owns
    // the bytes and must outlive the walk.
    char *paths[] = { root.data(), nullptr };
    // Physical: a link is reported as itself and never entered, so no loop can make the walk
    // endless and nothing outside the folder is counted.
    if (FTS *walk = ::fts_open(paths, FTS_PHYSICAL | FTS_NOCHDIR, nullptr)) {
        while (FTSENT *entry = ::fts_read(walk)) {
            // The starting folder is not counted itself. It appears as FTS_D before its contents,
            // and its second visit afterwards is no longer FTS_D, so it ends the loop.
            if (entry->fts_level == FTS_ROOTLEVEL) {
                if (entry->fts_info != FTS_D)
                    break; // not a folder we can list
                continue;
            }
            switch (entry->fts_info) {
            // A readable folder was already counted on the way in. For FTS_NS there is no valid
            // stat data, so its size must not be read.
            case FTS_DP: // a folder again, after its contents
            case FTS_NS: // unreadable
            case FTS_ERR:
                continue;
            case FTS_D:
            case FTS_DC:
            case FTS_DNR:
                ++count; // folders count, without a size of their own
                continue;
            default:
                ++count;
                total += static_cast<qint64>(entry->fts_statp->st_size);
            }
        }
        ::fts_close(walk);
    }
    return byteCountText(total) + u" (" + QString::number(count) + u" files)";
}

// Reads the live models and settings, so it belongs on their thread. The slow facts,
// `filesDirSize` and `environment`, come in as finished values.
QString buildInfoReport(const Storage &storage, const ClipboardStore &store,
                        const AppSettings &settings, const QString &filesDirSize,
                        const ReportEnvironment &environment, const QDateTime &now)
{
    // One pass over what may be 100,000 items: the GUI thread's whole share of an export.
    std::array<qsizetype, allItemTypes.size()> perType {};
    qsizetype inHistory = 0;
    qsizetype pinned = 0;
    qsizetype categorized = 0;
    const QList<ClipboardItem> &items = store.history().items();
    for (const ClipboardItem &item : items) {
        // The position in allItemTypes is the counter's index. A type absent from that list would
        // give an index one past the end, and at() would throw, so each item type has to be listed
        // there.
        ++perType.at(static_cast<std::size_t>(
            std::find(allItemTypes.cbegin(), allItemTypes.cend(), item.type)
            - allItemTypes.cbegin()));
        // These three counts overlap: a pinned item in the history adds to both, so they need not
        // add up to the number of items loaded.
        inHistory += item.inHistory ? 1 : 0;
        pinned += item.pinned ? 1 : 0;
        categorized += item.categoryID ? 1 : 0;
    }
    // The section titles start with a newline of their own, which together with the join at the
    // end leaves an empty line before each section.
    QStringList lines {
        QStringLiteral("=== Mopsel Diagnostics ==="),
        u"exported: "_s + now.toUTC().toString(Qt::ISODate),
        QStringLiteral("\n[environment]"),
        u"Linux: "_s + environment.system,
        u"app build: "_s + (environment.appBuild.isEmpty() ? u"dev"_s : environment.appBuild),
        u"hardware: "_s + environment.hardware,
        u"accessibility: "_s + boolText(environment.accessibility),
        QStringLiteral("\n[data]"),
        u"items loaded: "_s + QString::number(items.size()),
    };
    // Types without items get no line; the others follow the order of allItemTypes.
    for (std::size_t i = 0; i < allItemTypes.size(); ++i) {
        if (perType.at(i) > 0)
            lines.append(u"  "_s + toStorageString(allItemTypes.at(i)) + u": "
                         + QString::number(perType.at(i)));
    }
    lines << u"  in history: "_s + QString::number(inHistory)
          << u"  pinned: "_s + QString::number(pinned)
          << u"  categorized: "_s + QString::number(categorized)
          << u"categories: "_s + QString::number(store.boards().categories().size())
          << u"db size: "_s + fileSize(QDir(storage.baseDir()).filePath(u"mopsel.sqlite3"_s))
          << u"files dir: "_s + filesDirSize;
    // The excluded programs appear only as a number, so the report does not name them.
    lines << QStringLiteral("\n[settings]")
          << u"soundEffects: "_s + boolText(settings.soundEffects())
          << u"hoverEffects: "_s + boolText(settings.hoverEffects())
          << u"interfaceAnimations: "_s + boolText(settings.interfaceAnimations())
          << u"pasteToClipboardOnly: "_s + boolText(settings.pasteToClipboardOnly())
          << u"alwaysPlainText: "_s + boolText(settings.alwaysPlainText())
          << u"showDuringScreenSharing: "_s + boolText(settings.showDuringScreenSharing())
          << u"generateLinkPreviews: "_s + boolText(settings.generateLinkPreviews())
          << u"ignoreConfidential: "_s + boolText(settings.ignoreConfidential())
          << u"ignoreTransient: "_s + boolText(settings.ignoreTransient())
          << u"cleanTrackingParams: "_s + boolText(settings.cleanTrackingParams())
          << u"excludedApps: "_s + QString::number(settings.excludedBundleIDs().size())
            + u" app(s)"
          << u"maxHistoryItems: "_s + QString::number(settings.maxHistoryItems())
          << u"retentionDays: "_s + QString::number(settings.retentionDays())
          << u"panelHotkey: "_s + settings.panelHotkey().displayString()
          << u"stackHotkey: "_s + settings.stackHotkey().displayString()
          << u"autoBackup: "_s + boolText(settings.autoBackupEnabled()) + u" (keep "
            + QString::number(settings.autoBackupKeep()) + u')'
          << u"debugMode: "_s + boolText(settings.debugMode());
    return lines.join(u'\n');
}

// --- The diagnostics archive's worker half: the journal's lines, the copies and the ZIP file.

namespace {

constexpr qint64 mebibyte = 1024 * 1024;

bool isCancelled(const std::shared_ptr<const std::atomic<bool>> &cancel)
{
    // A null flag means that the work cannot be cancelled.
    return cancel && cancel->load();
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString sizeLimitText(qint64 bytes)
{
    // Whole mebibytes get the short form: 2,097,152 reads "2 MiB", while 1,500,000 reads "1500000
    // bytes".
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
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The source is left with -1, so exactly one object closes the descriptor. This lets the
    // functions below return a Descriptor by value.
    Descriptor(Descriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) { }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor &operator=(Descriptor &&) = delete;
    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// write() may accept only part of the data: if 4 of 10 bytes are taken, the loop goes on with the
// remaining 6. An interrupted call is repeated; other errors end it and can leave a partial file.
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
    // O_CLOEXEC keeps the descriptor from being inherited by programs started meanwhile, such as
    // the journal tool.
    return Descriptor(::open(QFile::encodeName(path).constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    const Descriptor file = createFile(path);
    return file.isValid() && writeAllToReport(file.get(), bytes.constData(), bytes.size());
}

// Opens a regular file for reading without following a link at its name (and without waiting
// on a FIFO); invalid for anything else, or when it is larger than `limit`.
Descriptor openRegularFile(const QString &path, qint64 limit)
{
    // The type and size are read from the open descriptor, not from the path, so they describe the
    // very file that is read later, even if the name is replaced in between. A negative `limit`
    // means no size limit.
    Descriptor file(::open(QFile::encodeName(path).constData(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status = {};
    if (!file.isValid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)
        || (limit >= 0 && status.st_size > limit))
        return Descriptor(-1);
    return file;
}

bool copyRegularFile(const QString &source, const QString &target,
                     const std::shared_ptr<const std::atomic<bool>> &cancel)
{
    // The source is opened first, so an unusable one leaves no empty target behind.
    const Descriptor in = openRegularFile(source, -1);
    if (!in.isValid())
        return false;
    const Descriptor out = createFile(target);
    if (!out.isValid())
        return false;
    QByteArray buffer(static_cast<qsizetype>(mebibyte), Qt::Uninitialized);
    for (;;) {
        // Checked before each chunk of one mebibyte, so a cancelled copy of a large log ends soon.
        // False then leaves a partial target, which the caller keeps out of the archive.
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
    // The size is checked here and again while reading, since a file may grow after it was opened.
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
        // The end of the file gives the whole content. A chunk that would pass the limit gives
        // nothing, so a report is never returned cut short.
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
    if (decoder.hasError())
        return bytes;
    const QString redacted = redactCrashReport(text);
    // Without a change the original bytes are returned rather than the re-encoded text, so the
    // archived copy stays identical to the file.
    return redacted == text ? bytes : redacted.toUtf8();
}

bool holdsNoEntry(const QByteArray &output)
{
    // journalctl prints this line when nothing matches; trimming removes its newline before the
    // comparison.
    const QByteArray trimmed = output.trimmed();
    return trimmed.isEmpty() || trimmed == "-- No entries --";
}

QString noEntryNote(Logging::Sink sink)
{
    // The note says where this run's messages go, which tells a reader whether an empty journal is
    // to be expected.
    return sink == Logging::Sink::Journal
        ? u"(no journal entries of Mopsel in the last 24 hours; this run logs to the journal)"_s
        : u"(no journal entries of Mopsel in the last 24 hours; this run logs to standard "
          u"error, since no journal socket could be written to)"_s;
}

} // namespace

QStringList systemLogArguments(bool debugMode, const SystemLogOptions &options)
{
    // `since` is in seconds since the epoch, which the "@" announces. The last two are field
    // matches, and journalctl combines matches on different fields with "and": this user's entries
    // of this subsystem.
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
    // Added after the program's own arguments, in either mode.
    arguments += options.extraArguments;
    return arguments;
}

// Always returns text fit for the log file: a failed start, a timeout or a cut becomes a note in
// it, so the export goes on. It blocks the calling thread until the tool ends or is stopped.
QString collectSystemLog(bool debugMode, const SystemLogOptions &options)
{
    QProcess process;
    process.setProgram(options.program);
    process.setArguments(systemLogArguments(debugMode, options));
    process.setStandardInputFile(QProcess::nullDevice());
    // Its messages can name the journal files, whose paths hold the machine id.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted())
        return u"(journalctl failed: "_s + process.errorString() + u')';
    // Kills the tool and waits up to a second for it to end before the QProcess is destroyed.
    const auto stop = [&process] {
        process.kill();
        process.waitForFinished(1000);
    };

    QByteArray output;
    QString note;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Checked on each pass; the wait below lasts at most 100 ms, so a cancel or the time limit
        // is noticed quickly. The empty result is discarded by writeArchive, which tests the same
        // flag next.
        if (isCancelled(options.cancel)) {
            stop();
            return {};
        }
        // The output read so far is kept, and the note follows it. A limit of 20,000 ms reads "20
        // s".
        if (clock.elapsed() >= options.timeLimit.count()) {
            stop();
            note = u"(journalctl stopped after "_s
                + QString::number(options.timeLimit.count() / 1000) + u" s)";
            break;
        }
        // The state is taken before the wait. If the tool ends during the wait, this still says
        // running and another pass collects the rest of its output.
        const bool running = process.state() != QProcess::NotRunning;
        if (running)
            process.waitForReadyRead(100);
        // Asks for one byte beyond the cap, which tells a full output from an excessive one: with
        // a cap of 100 and 40 bytes held, it asks for 61. Exactly 100 bytes are kept whole, 101
        // are cut.
        output += process.read(options.outputCap + 1 - output.size());
        // With a cap of 10 and "abcde", a newline and "fghij", the last newline within the cap is
        // at index 5 and 6 bytes remain. Without a newline in range nothing remains but the note.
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

    // Bytes that are not UTF-8 replace the whole log with a message, but a note about a timeout or
    // a cut still follows. The note about missing entries is added only when there is no other,
    // since a stopped run proves nothing about what the journal holds.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(output);
    if (decoder.hasError())
        text = u"(log decode failed)"_s;
    else if (note.isEmpty() && holdsNoEntry(output))
        note = noEntryNote(options.sink);
    if (!note.isEmpty()) {
        if (!text.isEmpty() && !text.endsWith(u'\n'))
            text += u'\n';
        text += note + u'\n';
    }
    // Sanitized last, so the notes pass through it too.
    return Logging::sanitize(text);
}

QString timestamp(const QDateTime &time)
{
    // Local time to the minute: 9 March 2025, 14:05 gives "20250309-1405". Two exports within one
    // minute get the same text.
    return QLocale::c().toString(time.toLocalTime(), u"yyyyMMdd-HHmm"_s);
}

QString archiveFileName(const QString &timestamp)
{
    // writeArchive passes the same prefix when it removes stale work folders, so the two have to
    // change together.
    return u"Mopsel-diagnostics-"_s + timestamp + u".zip";
}

QString redactCrashReport(const QString &text)
{
    return Logging::sanitize(text);
}

// Collects everything in a private staging folder, then zips it. A part that cannot be read or
// copied is left out and the export goes on; only a missing staging or desktop folder, a cancel or
// a failed ZIP gives none.
std::optional<QString> writeArchive(const ArchiveJob &job)
{
    const auto cancelled = [&job] { return isCancelled(job.log.cancel); };
    const std::optional<QString> parent
        = job.stagingParent.isEmpty() ? PrivateTemp::rootPath() : std::optional(job.stagingParent);
    if (!parent) {
        qCCritical(lcUi).noquote()
            << u"diagnostics staging failed: no private temporary folder"_s;
        return std::nullopt;
    }
    // One name serves both the staging folder and the archive's top folder. The UUID makes it new
    // for each export.
    const QString topName = u"mopsel-diagnostics-"_s
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString staging = QDir(*parent).filePath(topName);
    if (::mkdir(QFile::encodeName(staging).constData(), 0700) != 0) {
        qCCritical(lcUi).noquote() << u"diagnostics staging failed: "_s + systemError();
        return std::nullopt;
    }
    // Set only after mkdir succeeded, so it cannot remove a folder made by someone else. It runs
    // on each return from here on, including the successful one.
    const auto removeStaging = qScopeGuard([&staging] { QDir(staging).removeRecursively(); });

    const QDir stage(staging);
    // An entry with an empty source path stands for a folder; the top folder is listed before its
    // contents.
    QList<ZipArchiveWriter::Entry> entries { { topName, {}, QDateTime::currentSecsSinceEpoch() } };
    // Call it only after the file is complete in the staging folder. The time comes from the
    // staged copy, not from the original log or report, and is 0 when it cannot be read.
    const auto add = [&](const QString &name) {
        const QString path = stage.filePath(name);
        const std::optional<QDateTime> modified = mtime(path);
        entries.append({ topName + u'/' + name, path,
                         modified ? modified->toSecsSinceEpoch() : qint64(0) });
    };

    if (writeFile(stage.filePath(u"info.txt"_s), job.report.toUtf8()))
        add(u"info.txt"_s);
    const QString log = collectSystemLog(job.debugMode, job.log);
    if (cancelled())
        return std::nullopt;
    if (writeFile(stage.filePath(u"log-24h.txt"_s), log.toUtf8()))
        add(u"log-24h.txt"_s);

    if (job.debugLog) {
        // The copies hold every line logged up to the export.
        job.debugLog->flush();
        // Asked for after the flush, and the folder is made only when there is something to copy.
        const QStringList files = job.debugLog->currentLogFiles();
        if (!files.isEmpty() && ::mkdir(QFile::encodeName(stage.filePath(u"debug-logs"_s)).constData(), 0700) == 0) {
            entries.append({ topName + u"/debug-logs"_s, {}, QDateTime::currentSecsSinceEpoch() });
            for (const QString &file : files) {
                const QString name = u"debug-logs/"_s + QFileInfo(file).fileName();
                if (copyRegularFile(file, stage.filePath(name), job.log.cancel))
                    add(name);
                // A failed copy skips just that file. The copy also returns false when cancelled,
                // so the flag is tested here to tell the two apart.
                if (cancelled())
                    return std::nullopt;
            }
        }
    }

    // A report that is too large or unreadable is skipped without an older one taking its place.
    // The "Mopsel-" names cannot collide with the other staged files.
    for (const QString &report : recentCrashReports(job.crashReportsFolder, archivedCrashReports)) {
        const QString name = QFileInfo(report).fileName();
        const std::optional<QByteArray> bytes = readCrashReport(report);
        if (bytes && writeFile(stage.filePath(name), archivedCrashReport(*bytes)))
            add(name);
    }
    if (cancelled())
        return std::nullopt;

    // The desktop folder is touched only from here on, so an export cancelled earlier leaves
    // nothing there.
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
    // The entries refer to the staged files by path, so the staging folder has to last until this
    // call returns.
    const auto written = ZipArchiveWriter::write(target, entries, options);
    if (!written) {
        qCCritical(lcUi).noquote() << u"diagnostics zip failed: "_s + written.error().message;
        return std::nullopt;
    }
    // Logs the file name alone, without the folder it lies in.
    qCInfo(lcUi).noquote() << u"diagnostics exported: "_s + QFileInfo(target).fileName();
    return target;
}

} // namespace mopsel::DiagnosticsService
