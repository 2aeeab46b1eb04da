// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Diagnostics/DiagnosticsService.h"

#include <algorithm>
#include <limits>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "Core/Support/Logging.h"

namespace mopsel::DiagnosticsService {
namespace {

// The name of a report: "Mopsel-" first, "crash" as the whole extension.
bool isReportName(const QString &name)
{
    return name.startsWith(QLatin1String("Mopsel-"))
        && QFileInfo(name).suffix() == QLatin1String("crash");
}

// Only regular files count, so nothing named like a report leads to another file.
bool isRegularFile(const QString &path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

std::optional<QDateTime> storedCheck(const QSettings &settings)
{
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

std::optional<QDateTime> mtime(const QString &path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(status.st_mtim.tv_sec) * 1000
                                              + status.st_mtim.tv_nsec / 1'000'000,
                                          Qt::UTC);
}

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
    const QStringList names
        = dir.entryList(QDir::Files | QDir::Dirs | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDir::Unsorted);
    for (const QString &name : names) {
        if (!isReportName(name))
            continue;
        const QString path = dir.filePath(name);
        if (!isRegularFile(path))
            continue;
        entries.append({ path, dateOf(path) });
    }
    // Undated entries count as the most distant past; stable, so equal dates keep their order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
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

std::optional<QString> detectNewCrash(QSettings &settings, const QString &folder,
                                      const QDateTime &now)
{
    const std::optional<QDateTime> lastCheck = storedCheck(settings);
    // Stored before anything is decided, so the next launch compares against this moment. The
    // store writes its file off the GUI thread.
    settings.setValue(lastCrashCheckKey.toString(), now.toUTC().toString(Qt::ISODateWithMs));
    if (!lastCheck)
        return std::nullopt;
    const QStringList newest = recentCrashReports(folder, 1);
    if (newest.isEmpty())
        return std::nullopt;
    const std::optional<QDateTime> date = mtime(newest.first());
    if (!date || *date <= *lastCheck)
        return std::nullopt;
    const QString name = QFileInfo(newest.first()).fileName();
    qCWarning(lcUi).noquote() << QStringLiteral("crash report detected: ") + name;
    return newest.first();
}

void removeOldReports(const QString &folder, int keep)
{
    const QStringList all = recentCrashReports(folder, std::numeric_limits<int>::max());
    for (qsizetype i = keep; i < all.size(); ++i)
        QFile::remove(all[i]);
}

} // namespace mopsel::DiagnosticsService
