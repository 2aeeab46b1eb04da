// SPDX-License-Identifier: GPL-3.0-or-later
// The information report of the diagnostics archive on a real store, and the facts it is
// built from: the system's name read from an os-release of the test's own, the hardware model,
// file and folder sizes.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/HistoryModel.h"
#include "DiagnosticsFixture.h"
#include "Services/Diagnostics/DiagnosticsService.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

namespace Diagnostics = DiagnosticsService;

// Compares the report with exact text, built from a fixed environment and a fixed export time, so
// that of the values only the database size has to be measured at run time. The store tests write
// rows straight into storage, reload the store and then read the report back, whole or as its data
// section. The facts tests need no store: they pass a temporary folder as the file system's root
// and add files to it step by step, so each expectation depends on the files written before it.
const QDateTime exportedAt(QDate(2026, 3, 7), QTime(14, 5, 9, 250), Qt::UTC);

const Diagnostics::ReportEnvironment environment {
    .system = u"Test OS 1, kernel 6.1.0-test, offscreen, x11 session"_s,
    .appBuild = {},
    .hardware = u"unknown"_s,
    .accessibility = false,
};

class DiagnosticsReport : public test::DiagnosticsFixture
{
protected:
    QString report(const Diagnostics::ReportEnvironment &env = environment)
    {
        return Diagnostics::buildInfoReport(storage(), store(), settings(),
                                            u"0 bytes (0 files)"_s, env, exportedAt);
    }
    // The size depends on how the database was created, so it is taken from the file itself and
    // passed through the same formatter as the report's line.
    QString dbSize() const
    {
        return Diagnostics::byteCountText(
            QFileInfo(QDir(m_storage->baseDir()).filePath(u"mopsel.sqlite3"_s)).size());
    }
    // Cuts from the [data] heading up to the blank line before [settings]. The heading stays as
    // element 0, so the first count is element 1.
    QStringList dataLines()
    {
        const QString text = report();
        const qsizetype from = text.indexOf(u"[data]\n");
        return text.mid(from, text.indexOf(u"\n\n[settings]") - from).split(u'\n');
    }
};

TEST_F(DiagnosticsReport, EmptyStoreGivesTheWholeFixedText)
{
    // The 250 milliseconds of the export time are dropped, an empty build reads as "dev", and an
    // item type without items gets no line. The last line has no newline after it, which the exact
    // comparison also checks.
    const QString expected = u"=== Mopsel Diagnostics ===\n"
                             u"exported: 2026-03-07T14:05:09Z\n"
                             u"\n"
                             u"[environment]\n"
                             u"Linux: Test OS 1, kernel 6.1.0-test, offscreen, x11 session\n"
                             u"app build: dev\n"
                             u"hardware: unknown\n"
                             u"accessibility: false\n"
                             u"\n"
                             u"[data]\n"
                             u"items loaded: 0\n"
                             u"  in history: 0\n"
                             u"  pinned: 0\n"
                             u"  categorized: 0\n"
                             u"categories: 0\n"
                             u"db size: "_s
        + dbSize()
        + u"\n"
          u"files dir: 0 bytes (0 files)\n"
          u"\n"
          u"[settings]\n"
          u"soundEffects: true\n"
          u"hoverEffects: true\n"
          u"interfaceAnimations: true\n"
          u"pasteToClipboardOnly: false\n"
          u"alwaysPlainText: false\n"
          u"showDuringScreenSharing: true\n"
          u"generateLinkPreviews: true\n"
          u"ignoreConfidential: true\n"
          u"ignoreTransient: true\n"
          u"cleanTrackingParams: true\n"
          u"excludedApps: 0 app(s)\n"
          u"maxHistoryItems: 5000\n"
          u"retentionDays: 0\n"
          u"panelHotkey: Ctrl+Alt+V\n"
          u"stackHotkey: Ctrl+Alt+C\n"
          u"autoBackup: false (keep 7)\n"
          u"debugMode: false";
    EXPECT_EQ(report(), expected);
}

TEST_F(DiagnosticsReport, CountsEachTypeOnceAndAHiddenFiledPinnedItemOutsideTheHistory)
{
    for (const QString &text : { u"one"_s, u"two"_s, u"three"_s })
        insert(ItemType::text, text);
    // The rows went into storage directly, so the store has to load them before the report can
    // count them.
    store().reload();
    // Skips the heading and takes the three lines after it. With text items only, the "in history"
    // line follows the text line at once, as types with a count of zero are left out.
    EXPECT_EQ(dataLines().mid(1, 3),
              QStringList({ u"items loaded: 3"_s, u"  text: 3"_s, u"  in history: 3"_s }));

    insert(ItemType::rtf, u"/x/a.rtf"_s);
    insert(ItemType::image, u"/x/b.png"_s);
    insert(ItemType::url, u"https://example.com"_s);
    insert(ItemType::file, u"/x/c.txt"_s);
    // Inserted last on purpose: the SQL below finds this item again by the highest id. It is the
    // second url and the eighth item.
    const ItemId kept = insert(ItemType::url, u"https://example.org"_s);
    const Category category = storage().insertCategory({ u"Work"_s, u"#F08E8E"_s, 0 });
    storage().insertCategory({ u"Home"_s, u"#68E7CD"_s, 1 });
    storage().updatePinned(kept, true);
    storage().updateCategory(kept, category.id);
    // Takes the pinned and filed item out of the history. It must still count as loaded, pinned
    // and categorized, so the types add up to 3 + 1 + 1 + 2 + 1 = 8 while the history has 7.
    storage().exec("UPDATE items SET in_history = 0 WHERE id = (SELECT MAX(id) FROM items)");
    store().reload();

    EXPECT_EQ(dataLines(), QStringList({
                               u"[data]"_s,
                               u"items loaded: 8"_s,
                               u"  text: 3"_s,
                               u"  rtf: 1"_s,
                               u"  image: 1"_s,
                               u"  url: 2"_s,
                               u"  file: 1"_s,
                               u"  in history: 7"_s,
                               u"  pinned: 1"_s,
                               u"  categorized: 1"_s,
                               u"categories: 2"_s,
                               u"db size: "_s + dbSize(),
                               u"files dir: 0 bytes (0 files)"_s,
                           }));
    // Counts only: nothing of what the items hold, nor the categories' names.
    for (const QString &held : { u"three"_s, u"example"_s, u"Work"_s, u"/x/"_s })
        EXPECT_FALSE(report().contains(held)) << held.toStdString();
}

TEST_F(DiagnosticsReport, SettingsBuildAndEnvironmentLines)
{
    // Two entries, of which the report may give the number but not the names; the last check of
    // this test looks for one of them.
    settings().setExcludedBundleIDs({ u"org.keepassxc.KeePassXC"_s, u"firefox"_s });
    settings().setAutoBackupEnabled(true);
    settings().setAutoBackupKeep(30);
    // A copy, so the shared environment stays as the other tests expect it.
    Diagnostics::ReportEnvironment configured = environment;
    configured.appBuild = u"1234"_s;
    configured.hardware = u"ThinkPad X1"_s;
    configured.accessibility = true;
    // Split into lines so that each expected text has to match a whole line, not just a part of
    // one.
    const QStringList lines = report(configured).split(u'\n');
    for (const QString &line : { u"app build: 1234"_s, u"hardware: ThinkPad X1"_s,
                                 u"accessibility: true"_s, u"excludedApps: 2 app(s)"_s,
                                 u"autoBackup: true (keep 30)"_s }) {
        EXPECT_TRUE(lines.contains(line)) << line.toStdString();
    }
    EXPECT_FALSE(report(configured).contains(u"KeePassXC"));
}

TEST(DiagnosticsFacts, SystemLineAndHardwareFromTheGivenRoot)
{
    QTemporaryDir root;
    // The kernel release comes from the running system and not from the test's root, so the
    // expected text asks uname for it as well.
    struct utsname names = {};
    ASSERT_EQ(::uname(&names), 0);
    const QString kernel = QString::fromUtf8(names.release);
    // Reads the root anew at each call, so the same expression gives a different name after each
    // file written below.
    const auto line = [&] {
        return Diagnostics::systemDescription(root.path(), u"xcb"_s, u"x11"_s);
    };
    // Without an os-release file the name falls back to "unknown", and the rest of the line stays.
    EXPECT_EQ(line(), u"unknown, kernel "_s + kernel + u", xcb, x11 session");
    // PRETTY_NAME is taken even though NAME comes first in the file.
    test::writeFile(root.filePath(u"usr/lib/os-release"_s),
                    "NAME=Fallback\nPRETTY_NAME=Fallback OS\n");
    EXPECT_EQ(line(), u"Fallback OS, kernel "_s + kernel + u", xcb, x11 session");
    // With both files present the one in etc wins over the one in usr/lib, and the quotes around
    // the value are removed.
    test::writeFile(root.filePath(u"etc/os-release"_s),
                    "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    EXPECT_EQ(line(), u"Debian GNU/Linux 12 (bookworm), kernel "_s + kernel + u", xcb, x11 session");
    // An empty platform and an empty session type are each written as "unknown".
    EXPECT_EQ(Diagnostics::systemDescription(root.path(), {}, {}),
              u"Debian GNU/Linux 12 (bookworm), kernel "_s + kernel + u", unknown, unknown session");
    // The node name never appears.
    EXPECT_FALSE(line().contains(QString::fromUtf8(names.nodename)));

    EXPECT_EQ(Diagnostics::hardwareModel(root.path()), u"unknown"_s);
    const QString product = root.filePath(u"sys/class/dmi/id/product_name"_s);
    // A product name of nothing but white space counts as none.
    test::writeFile(product, "  \n");
    EXPECT_EQ(Diagnostics::hardwareModel(root.path()), u"unknown"_s);
    // The leading space and the line break are trimmed, while the spaces inside the name stay.
    test::writeFile(product, " ThinkPad X1 Carbon Gen 9\n");
    EXPECT_EQ(Diagnostics::hardwareModel(root.path()), u"ThinkPad X1 Carbon Gen 9"_s);
}

TEST(DiagnosticsFacts, SizesOfMissingAndLinkedFilesAndFolders)
{
    QTemporaryDir dir;
    // A missing file or folder has size zero and is no error.
    EXPECT_EQ(Diagnostics::fileSize(dir.filePath(u"mopsel.sqlite3"_s)), u"0 bytes"_s);
    EXPECT_EQ(Diagnostics::directorySize(dir.filePath(u"files"_s)), u"0 bytes (0 files)"_s);
    // Units are decimal: 1500 / 1000 gives 1.5 kB, where steps of 1024 would give another figure.
    EXPECT_EQ(Diagnostics::byteCountText(1500), u"1.5 kB"_s);

    const QString files = dir.filePath(u"files"_s);
    test::writeFile(files + u"/a.png", QByteArray(1000, 'a'));
    // Hidden files count too, both here and in the subfolder. The three regular files add up to
    // 1000 + 200 + 300 = 1500 bytes.
    test::writeFile(files + u"/.hidden", QByteArray(200, 'h'));
    test::writeFile(files + u"/sub/.deep.rtf", QByteArray(300, 'd'));
    // A large file outside, reached through a link: the link counts with its own size only.
    const QString outside = dir.filePath(u"outside.bin"_s);
    test::writeFile(outside, QByteArray(5'000'000, 'x'));
    ASSERT_TRUE(QFile::link(outside, files + u"/link"));
    // A loop of links cannot make the walk endless.
    ASSERT_TRUE(QFile::link(files, files + u"/sub/loop"));
    // On Linux the size of a symbolic link is the length of its target path in bytes, hence the
    // UTF-8 length. The temporary folder's name goes into both paths, so the sum is worked out
    // here. The subfolder counts as an entry but adds no bytes.
    const qint64 links = outside.toUtf8().size() + files.toUtf8().size();
    // a.png, .hidden, sub, .deep.rtf, link, loop.
    EXPECT_EQ(Diagnostics::directorySize(files),
              Diagnostics::byteCountText(1500 + links) + u" (6 files)");
    // Asked for directly, the same file gives its full 5'000'000 bytes.
    EXPECT_EQ(Diagnostics::fileSize(outside), u"5.0 MB"_s);
}

} // namespace
} // namespace mopsel
