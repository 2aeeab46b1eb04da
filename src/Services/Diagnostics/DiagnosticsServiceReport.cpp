// SPDX-License-Identifier: GPL-3.0-or-later
// The information report of the diagnostics archive and the facts it is built from.
#include "Services/Diagnostics/DiagnosticsService.h"

#include <algorithm>
#include <array>

#include <fts.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <QDir>
#include <QFile>
#include <QLocale>

#include "Core/Model/ItemType.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"

using namespace Qt::StringLiterals;

namespace mopsel::DiagnosticsService {
namespace {

// Gathers facts about the machine and turns them, with item counts and settings, into the plain
// text of "info.txt". The system, hardware and size helpers work on paths and return finished
// text, falling back to "unknown" or a zero size instead of reporting an error. Their results
// reach buildInfoReport() through ReportEnvironment and filesDirSize, so the slow folder walk can
// be done beforehand. buildInfoReport() itself reads the models and settings, and the size of the
// database file.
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
    for (const QByteArray &rawLine : bytes.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (!line.startsWith(u"PRETTY_NAME="))
            continue;
        // 12 is the length of "PRETTY_NAME=".
        QString value = line.mid(12);
        // Quotes are removed only as a matching pair. The size check keeps a lone quote, which is
        // both first and last character, from counting as a pair.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')
            && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        QString unescaped;
        for (qsizetype i = 0; i < value.size(); ++i) {
            // Skips the backslash and takes the next character as it is, so \" becomes ". A
            // backslash at the very end has nothing to escape and is kept.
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
    // The paths below have no leading slash on purpose: QDir::filePath() returns an absolute path
    // unchanged, which would bypass systemRoot.
    const QDir root(systemRoot);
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
    // The kernel ends the value with a newline, which trimming removes; a value of blanks alone
    // counts as missing.
    const QString model = QString::fromUtf8(file.read(4096)).trimmed();
    return model.isEmpty() ? unknown : model;
}

QString byteCountText(qint64 bytes)
{
    // The C locale keeps the decimal point the same whatever the user's language, so reports
    // compare easily: 1500 gives "1.5 kB".
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString fileSize(const QString &path)
{
    struct stat status = {};
    // lstat() describes a link itself, whose size is the length of the path it holds, not the size
    // of the file behind it.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return byteCountText(0);
    return byteCountText(static_cast<qint64>(status.st_size));
}

// Walks the tree with fts and adds up the apparent sizes. A folder holding "sub" with two files of
// 500 and 1000 bytes gives "1.5 kB (3 files)", as "sub" counts too. FTS_NOCHDIR matters on a
// worker thread: the working directory belongs to the whole process, and the walk must not change
// it under other threads.
QString directorySize(const QString &folder)
{
    qint64 total = 0;
    qint64 count = 0;
    QByteArray root = QFile::encodeName(folder);
    // fts_open() takes a null-terminated list of writable strings, hence the local copy of the
    // encoded path.
    char *paths[] = { root.data(), nullptr };
    // Physical: a link is reported as itself and never entered, so no loop can make the walk
    // endless and nothing outside the folder is counted.
    if (FTS *walk = ::fts_open(paths, FTS_PHYSICAL | FTS_NOCHDIR, nullptr)) {
        while (FTSENT *entry = ::fts_read(walk)) {
            // The folder itself is not counted. Its first visit is passed over; anything but a
            // folder ends the walk with zero totals, and so does a link, which is not followed.
            // The closing visit after the contents also ends it here, when everything below has
            // been added.
            if (entry->fts_level == FTS_ROOTLEVEL) {
                if (entry->fts_info != FTS_D)
                    break; // not a folder we can list
                continue;
            }
            // fts reports a folder twice, before and after its contents; counting the first visit
            // alone keeps the number right.
            switch (entry->fts_info) {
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
                // This is the file's length, not the disk space it takes up, so a sparse file
                // counts in full.
                total += static_cast<qint64>(entry->fts_statp->st_size);
            }
        }
        ::fts_close(walk);
    }
    return byteCountText(total) + u" (" + QString::number(count) + u" files)";
}

// Counts the items in one pass, then lists the lines in a fixed order. It must run where the
// models may be read, and filesDirSize comes in as finished text so that no folder is walked here.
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
        // The position of the type in allItemTypes is the index of its counter. A type missing
        // from that list would give an index one past the end, on which at() throws, so a new item
        // type has to be added there too.
        ++perType.at(static_cast<std::size_t>(
            std::find(allItemTypes.cbegin(), allItemTypes.cend(), item.type)
            - allItemTypes.cbegin()));
        // The three counts overlap: a pinned item in the history adds to both, so they need not
        // sum up to the number of items.
        inHistory += item.inHistory ? 1 : 0;
        pinned += item.pinned ? 1 : 0;
        categorized += item.categoryID ? 1 : 0;
    }
    // Section headings begin with a line break of their own, which puts a blank line before them
    // once the lines are joined.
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
    for (std::size_t i = 0; i < allItemTypes.size(); ++i) {
        // Types without any item get no line, so a missing type in the report means zero.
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
    // Excluded programs appear as a number only, since their identifiers would tell which programs
    // the user has.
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
    // Joining puts breaks between the lines and none after the last.
    return lines.join(u'\n');
}

} // namespace mopsel::DiagnosticsService
