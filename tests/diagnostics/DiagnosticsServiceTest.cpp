// SPDX-License-Identifier: GPL-3.0-or-later
// The listing of the program's crash reports, the check at launch against the stored date of
// the last check, and how many reports are kept.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "Services/Diagnostics/DiagnosticsService.h"
#include "support/LogCapture.h"

namespace mopsel {
namespace {

namespace Diagnostics = DiagnosticsService;

// Fills a temporary folder with crash reports of chosen modification dates and checks which of
// them are listed, offered at launch or removed. Dates are offsets from one base time, so the
// order does not depend on when the files were really written. Results come back as full paths and
// are reduced to file names before they are compared. The launch check also reads and writes a
// settings file, which is emptied along with the folder before each case.
const QDateTime base = QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9, 250), Qt::UTC);

class Diagnostics_ : public ::testing::Test
{
protected:
    QString folder() const { return m_dir.filePath(QStringLiteral("crash-reports")); }
    // Creates the folder when needed and returns the full path of the new file. Without a date the
    // file keeps the time of its writing.
    QString report(const QString &name, std::optional<QDateTime> modified = std::nullopt)
    {
        QDir().mkpath(folder());
        QFile file(QDir(folder()).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Mopsel crash report\n");
        // The text has to reach the file before its date is set: a buffered write at close would
        // move the modification time back to the present.
        file.flush();
        if (modified) {
            EXPECT_TRUE(file.setFileTime(*modified, QFileDevice::FileModificationTime));
        }
        file.close();
        return file.fileName();
    }
    static QStringList names(const QStringList &paths)
    {
        QStringList result;
        for (const QString &path : paths)
            result.append(QFileInfo(path).fileName());
        return result;
    }

    QTemporaryDir m_dir;
};

using RecentCrashReports = Diagnostics_;
using DetectNewCrash = Diagnostics_;

TEST_F(RecentCrashReports, KeepsOnlyRegularFilesNamedLikeOurReports)
{
    report(QStringLiteral("Mopsel-a.crash"), base);
    // These are a minute newer than the real report, so one accepted by mistake would even come
    // first. They differ from the pattern in the case of the prefix or suffix, an added ending,
    // another prefix or no suffix.
    for (const char *name :
         { "mopsel-a.crash", "Mopsel-a.CRASH", "Mopsel-a.crash.gz", "Other-a.crash", "Mopsel-a" })
        report(QString::fromLatin1(name), base.addSecs(60));
    // Named like a report, but a link (to a private file of the user) and a folder.
    const QString secret = m_dir.filePath(QStringLiteral("id_ed25519"));
    // The target really exists, so the link is left out for being a link and not for being broken.
    QFile(secret).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(secret, QDir(folder()).filePath(QStringLiteral("Mopsel-link.crash"))));
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("Mopsel-folder.crash")));

    EXPECT_EQ(names(Diagnostics::recentCrashReports(folder(), 10)),
              QStringList { QStringLiteral("Mopsel-a.crash") });
}

TEST_F(RecentCrashReports, NewestFirstUndatedLastEqualDatesInListingOrderAndTheLimit)
{
    // On disk this is the newest file. Coming last in the result shows that the order follows the
    // date function passed in, which gives no date for it.
    const QString undated = QStringLiteral("Mopsel-undated.crash");
    report(undated, base.addSecs(500));
    report(QStringLiteral("Mopsel-old.crash"), base);
    report(QStringLiteral("Mopsel-new.crash"), base.addSecs(300));
    report(QStringLiteral("Mopsel-same1.crash"), base.addSecs(100));
    report(QStringLiteral("Mopsel-same2.crash"), base.addSecs(100));
    // The date of one entry cannot be read.
    const auto dateOf = [&](const QString &path) -> std::optional<QDateTime> {
        if (path.endsWith(undated))
            return std::nullopt;
        // The others get their real date from the service's own function.
        return Diagnostics::mtime(path);
    };
    // The two of equal date come in the order the folder lists them.
    QStringList same;
    // The order of an unsorted listing is up to the file system, so the expected order of the two
    // is read from the folder instead of being written down.
    for (const QString &name : QDir(folder()).entryList(QDir::Files, QDir::Unsorted)) {
        if (name.startsWith(u"Mopsel-same"))
            same.append(name);
    }

    // By offset from the base time: 300, then the two at 100, then 0, then the one without a date.
    const QStringList expected = QStringList { QStringLiteral("Mopsel-new.crash") } + same
        + QStringList { QStringLiteral("Mopsel-old.crash"), undated };
    EXPECT_EQ(names(Diagnostics::recentCrashReports(folder(), 99, dateOf)), expected);
    // The limit applies after sorting: two gives the newest and the first of the equal pair.
    EXPECT_EQ(names(Diagnostics::recentCrashReports(folder(), 2, dateOf)), expected.mid(0, 2));
    EXPECT_TRUE(Diagnostics::recentCrashReports(folder(), 0, dateOf).isEmpty());
    // A folder that does not exist gives an empty list.
    EXPECT_TRUE(
        Diagnostics::recentCrashReports(m_dir.filePath(QStringLiteral("none")), 5).isEmpty());
}

TEST_F(RecentCrashReports, StartKeepsTheTenNewestOfTwelve)
{
    // Twelve reports a minute apart, Mopsel-00 the oldest and Mopsel-11 the newest.
    for (int i = 0; i < 12; ++i)
        report(QStringLiteral("Mopsel-%1.crash").arg(i, 2, 10, QLatin1Char('0')),
               base.addSecs(i * 60));
    // As old as the oldest report, yet it must survive, since only files named like reports may be
    // removed.
    report(QStringLiteral("notes.txt"), base);
    Diagnostics::removeOldReports(folder());
    QStringList expected;
    // From 11 down to 2 makes ten names, newest first; 00 and 01 are the ones removed.
    for (int i = 11; i >= 2; --i)
        expected.append(QStringLiteral("Mopsel-%1.crash").arg(i, 2, 10, QLatin1Char('0')));
    // The limit is far above twelve, so a report left behind by mistake would show up here.
    EXPECT_EQ(names(Diagnostics::recentCrashReports(folder(), 99)), expected);
    EXPECT_TRUE(QFile::exists(QDir(folder()).filePath(QStringLiteral("notes.txt"))));
}

TEST_F(DetectNewCrash, ReportsOnlyWhatIsNewerThanTheLastCheckOnce)
{
    const QString key = Diagnostics::lastCrashCheckKey.toString();
    // Kept with milliseconds, since a report exactly as old as the check must compare as equal and
    // not as newer.
    const QString stored = base.toString(Qt::ISODateWithMs);
    struct Case
    {
        const char *name;
        QVariant storedValue; // invalid: none stored
        QList<QDateTime> reports; // named Mopsel-0.crash, Mopsel-1.crash, …
        bool withFolder;
        std::optional<QString> expected; // the report's file name
    };
    // Only a report strictly newer than a readable stored date is offered. With no stored date, or
    // one that cannot be read, nothing is offered, although the report is there. Of several new
    // ones the newest is chosen: the offsets 10, 30 and 20 give index 1.
    const QList<Case> cases {
        { "first launch with reports", {}, { base.addSecs(10) }, true, std::nullopt },
        { "newer report", stored, { base.addSecs(10) }, true, QStringLiteral("Mopsel-0.crash") },
        { "report as old as the check", stored, { base }, true, std::nullopt },
        { "older report", stored, { base.addSecs(-10) }, true, std::nullopt },
        { "a word stored", QStringLiteral("yesterday"), { base.addSecs(10) }, true, std::nullopt },
        { "a number stored", 1234567, { base.addSecs(10) }, true, std::nullopt },
        { "three new reports",
          stored,
          { base.addSecs(10), base.addSecs(30), base.addSecs(20) },
          true,
          QStringLiteral("Mopsel-1.crash") },
        { "no folder", stored, {}, false, std::nullopt },
    };
    // An hour after the base time, which is the 15:05:09.250 expected in the settings below.
    const QDateTime now = base.addSecs(3600);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reports of the case before would otherwise still be found. The settings file is reused
        // as well and is cleared for the same reason.
        QDir(folder()).removeRecursively();
        if (c.withFolder)
            QDir().mkpath(folder());
        for (int i = 0; i < c.reports.size(); ++i)
            report(QStringLiteral("Mopsel-%1.crash").arg(i), c.reports[i]);
        QSettings settings(m_dir.filePath(QStringLiteral("Mopsel.conf")), QSettings::IniFormat);
        settings.clear();
        // An invalid value leaves the key out altogether, which stands for a first launch.
        if (c.storedValue.isValid())
            settings.setValue(key, c.storedValue);

        // Set up before the check, so that the warning it logs is captured.
        const test::LogCapture log;
        const std::optional<QString> found = Diagnostics::detectNewCrash(settings, folder(), now);
        EXPECT_EQ(found ? std::optional(QFileInfo(*found).fileName()) : std::nullopt, c.expected);
        // The check is stored first, whatever was found.
        EXPECT_EQ(settings.value(key).toString(), QStringLiteral("2026-03-07T15:05:09.250Z"));
        if (c.expected) {
            // Exactly one warning, even with three new reports, and it gives the file name without
            // the folder.
            EXPECT_EQ(log.messages(QtWarningMsg),
                      QStringList { QStringLiteral("crash report detected: ") + *c.expected });
            // Offered once: the next launch finds nothing newer than this check.
            EXPECT_FALSE(Diagnostics::detectNewCrash(settings, folder(), now.addSecs(60)));
        } else {
            EXPECT_TRUE(log.messages(QtWarningMsg).isEmpty())
                << log.messages(QtWarningMsg).join(u'|').toStdString();
        }
    }
}

} // namespace
} // namespace mopsel
