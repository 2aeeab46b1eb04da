// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/URLCleaner.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

// Checks how text from the clipboard is told apart as a web link, a local file URL, a bare path or
// plain text, and how tracking parameters are cut out of a link. Most of it is tables of a text
// and its expected answer. The bare-path cases depend on what exists on disk, so their fixture
// builds a small home folder and points the environment at it before the test body runs. The last
// test covers the same path rules as seen through a ClipboardItem, where the item's type decides
// how its content is read.
TEST(URLCleanerLooksLikeURL, OnlySingleHttpLinksWithAHost)
{
    struct Case
    {
        const char *name;
        QString text;
        bool expected;
    };
    // Blanks around a link are tolerated, but a blank or line break inside it is not. The longest
    // link is exactly at the limit: sizeof counts the closing NUL, so it is 21 for the 20
    // characters of the prefix, and maxLinkLength - 21 + 1 letters fill up the rest. The last row
    // is 20 characters over.
    const Case cases[] = {
        { "plain link", QStringLiteral("https://example.com/a?b=c"), true },
        { "blanks around", QStringLiteral("  http://example.com/ \n"), true },
        { "scheme in capitals", QStringLiteral("HTTPS://example.com"), true },
        { "non-ASCII path", QStringLiteral("https://zh.wikipedia.org/wiki/剪貼簿"), true },
        { "space inside", QStringLiteral("https://example.com/a b"), false },
        { "two lines", QStringLiteral("https://example.com/\nhttps://example.org/"), false },
        { "CR LF inside", QStringLiteral("https://example.com/\r\nx"), false },
        { "other scheme", QStringLiteral("ftp://example.com/file"), false },
        { "mail link", QStringLiteral("mailto:someone@example.com"), false },
        { "no host", QStringLiteral("https:///path"), false },
        { "no scheme", QStringLiteral("example.com"), false },
        { "file URL", QStringLiteral("file:///tmp/a"), false },
        { "plain words", QStringLiteral("hello"), false },
        { "longest link",
          u"https://example.com/"_s
              + QString(URLCleaner::maxLinkLength - qsizetype(sizeof("https://example.com/")) + 1,
                        u'a'),
          true },
        { "longer than any link",
          u"https://example.com/"_s + QString(URLCleaner::maxLinkLength, u'a'), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(URLCleaner::looksLikeURL(c.text), c.expected);
    }
}

TEST(URLCleanerLocalFileURL, NeedsAPathOfTwoCharacters)
{
    struct Case
    {
        const char *name;
        QString text;
        // No value means that the text is not taken as a local file URL; the yes-or-no function is
        // checked against the same field.
        std::optional<QString> path;
    };
    const Case cases[] = {
        { "single slash", QStringLiteral("file:///"), std::nullopt },
        { "two characters", QStringLiteral("file:///a"), QStringLiteral("/a") },
        { "decoded, blanks around", QStringLiteral(" file:///tmp/a%20b.txt\t"),
          QStringLiteral("/tmp/a b.txt") },
        { "scheme in capitals", QStringLiteral("FILE:///tmp/x"), QStringLiteral("/tmp/x") },
        { "folder with trailing slash", QStringLiteral("file:///tmp/dir/"),
          QStringLiteral("/tmp/dir") },
        { "web link", QStringLiteral("https://example.com/a"), std::nullopt },
        { "two lines", QStringLiteral("file:///tmp/a\nfile:///tmp/b"), std::nullopt },
        { "bare path", QStringLiteral("/tmp/a"), std::nullopt },
        { "longer than any link", u"file:///"_s + QString(URLCleaner::maxLinkLength, u'a'),
          std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both functions must agree: a text that looks like a file URL also yields a path, and the
        // other way round.
        EXPECT_EQ(URLCleaner::looksLikeLocalFileURL(c.text), c.path.has_value());
        EXPECT_EQ(URLCleaner::localFilePath(c.text), c.path);
    }
}

TEST(URLCleanerStrippedTrackingParams, RemovesTrackersAndKeepsTheRestAsReceived)
{
    struct Case
    {
        const char *name;
        QString text;
        // No value means that there was nothing to strip or that the text does not parse, so a
        // caller can tell this from a changed link.
        std::optional<QString> expected;
    };
    // Kept parameters must come back byte for byte: "%7e" stays in lower case and "+" is not
    // turned into "%20", which rebuilding the query from decoded values would not ensure. Names
    // are compared decoded and without case, so "%67clid" counts as "gclid". Just the names count:
    // "ref=fbclid" stays. Whatever follows "#" is no query, even if it reads "utm_source=x".
    const Case cases[] = {
        { "only trackers leave no question mark",
          QStringLiteral("https://example.com/p?utm_source=x&fbclid=1"),
          QStringLiteral("https://example.com/p") },
        { "kept parameters keep their encoding",
          QStringLiteral(
              "https://example.com/s?q=a%20b+c%2Fd&utm_medium=mail&lang=%E4%B8%AD&x=%7e"),
          QStringLiteral("https://example.com/s?q=a%20b+c%2Fd&lang=%E4%B8%AD&x=%7e") },
        { "upper-case utm prefix", QStringLiteral("https://example.com/?UTM_Campaign=s&id=3"),
          QStringLiteral("https://example.com/?id=3") },
        { "percent-encoded tracker name", QStringLiteral("https://example.com/?%67clid=z&id=3"),
          QStringLiteral("https://example.com/?id=3") },
        { "every listed name",
          QStringLiteral("https://e.com/"
                         "?gclid=1&dclid=2&msclkid=3&mc_eid=4&igshid=5&ttclid=6&spm=7&vero_id=8&"
                         "yclid=9&wickedid=10&twclid=11&a=b"),
          QStringLiteral("https://e.com/?a=b") },
        { "fragment kept", QStringLiteral("https://example.com/p?fbclid=1#section?x=1"),
          QStringLiteral("https://example.com/p#section?x=1") },
        { "item without value kept", QStringLiteral("https://example.com/?flag&utm_id=1"),
          QStringLiteral("https://example.com/?flag") },
        { "nothing to remove", QStringLiteral("https://example.com/?id=3&b=%20"), std::nullopt },
        { "no query", QStringLiteral("https://example.com/p#utm_source=x"), std::nullopt },
        { "empty query", QStringLiteral("https://example.com/?"), std::nullopt },
        { "does not parse", QStringLiteral("https://example.com/a b?utm_source=x"), std::nullopt },
        { "untrimmed text does not parse", QStringLiteral(" https://example.com/?utm_source=x"),
          std::nullopt },
        { "tracker-like value is kept", QStringLiteral("https://example.com/?ref=fbclid"),
          std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(URLCleaner::strippedTrackingParams(c.text), c.expected);
    }
}

// Points the home folder at a temporary one for the bare-path tests.
class BarePathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // Documents exists but stays empty, and Downloads is not made at all; the table needs both
        // to be so.
        ASSERT_TRUE(QDir(m_home.path()).mkpath(QStringLiteral("Documents")));
        ASSERT_TRUE(QDir(m_home.path()).mkpath(QStringLiteral("Music")));
        // Opening for writing is enough to create the empty file.
        QFile file(m_home.filePath(QStringLiteral("Music/song.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // This file really exists, so its refusal in the table can come from the colon alone.
        QFile colon(m_home.filePath(QStringLiteral("a:b")));
        ASSERT_TRUE(colon.open(QIODevice::WriteOnly));
    }

    QString home() const { return m_home.path(); }

    // Must stay above the two guards: members are initialised in the order of declaration, and
    // both guards read this path. They are also destroyed before the folder is removed.
    QTemporaryDir m_home;
    test::EnvGuard m_homeGuard { "HOME", m_home.path().toUtf8() };
    // On Linux, Qt looks up folders such as Documents through the configuration folder, so the
    // settings of the account running the tests must stay out of reach.
    test::EnvGuard m_configGuard { "XDG_CONFIG_HOME",
                                   (m_home.path() + QStringLiteral("/.config")).toUtf8() };
};

TEST_F(BarePathTest, VerdictTellsFilesMissingProtectedPathsAndTextApart)
{
    using Kind = URLCleaner::BarePathVerdict::Kind;
    struct Case
    {
        const char *name;
        QString text;
        Kind kind;
        // The full path with "~" replaced and blanks trimmed; empty for notAFile.
        QString path;
    };
    // A missing path below Documents or Downloads gives needsPermission, while one in Music is
    // notAFile. "DocumentsOld" shows that the comparison ends at a folder's border, not at a
    // common prefix. The full-width comma row lies in Documents on purpose: without the rule
    // against such punctuation it would be needsPermission.
    const Case cases[] = {
        { "existing file under ~", QStringLiteral(" ~/Music/song.txt "), Kind::file,
          home() + QStringLiteral("/Music/song.txt") },
        { "existing folder, absolute", home() + QStringLiteral("/Music"), Kind::file,
          home() + QStringLiteral("/Music") },
        { "missing in Documents", QStringLiteral("~/Documents/gone.pdf"), Kind::needsPermission,
          home() + QStringLiteral("/Documents/gone.pdf") },
        { "the protected folder itself", home() + QStringLiteral("/Downloads"),
          Kind::needsPermission, home() + QStringLiteral("/Downloads") },
        { "similar name is not protected", QStringLiteral("~/DocumentsOld/x"), Kind::notAFile,
          QString() },
        { "missing elsewhere", QStringLiteral("~/Music/gone.txt"), Kind::notAFile, QString() },
        { "colon even when it exists", home() + QStringLiteral("/a:b"), Kind::notAFile, QString() },
        { "two lines", QStringLiteral("~/Music/song.txt\n~/Music"), Kind::notAFile, QString() },
        { "full-width comma", QStringLiteral("~/Documents/a，b"), Kind::notAFile, QString() },
        { "relative", QStringLiteral("Music/song.txt"), Kind::notAFile, QString() },
        { "too short", QStringLiteral("/"), Kind::notAFile, QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const URLCleaner::BarePathVerdict verdict = URLCleaner::barePathVerdict(c.text);
        EXPECT_EQ(verdict.kind, c.kind);
        EXPECT_EQ(verdict.path, c.path);
        // A path that needs permission is not reported as existing, although the verdict carries
        // it.
        EXPECT_EQ(URLCleaner::barePathIfExists(c.text).has_value(), c.kind == Kind::file);
    }
}

TEST(ClipboardItemLocalFilePaths, ByType)
{
    ClipboardItem item;
    item.type = ItemType::url;
    // The type alone is not enough: a web link is of type url too, but has no local path.
    item.content = QStringLiteral("https://example.com/a");
    EXPECT_TRUE(item.localFilePaths().isEmpty());
    item.content = QStringLiteral("file:///tmp/a%20b");
    EXPECT_EQ(item.localFilePaths(), QStringList { QStringLiteral("/tmp/a b") });

    item.type = ItemType::file;
    // One path per line. Empty lines are dropped, but the blanks around "/b" are kept, since they
    // can be part of a file name.
    item.content = QStringLiteral("/a\n\n /b \n");
    EXPECT_EQ(item.localFilePaths(),
              (QStringList { QStringLiteral("/a"), QStringLiteral(" /b ") }));

    // Text gives no paths even if it reads like one.
    item.type = ItemType::text;
    item.content = QStringLiteral("/a");
    EXPECT_TRUE(item.localFilePaths().isEmpty());
}

} // namespace
} // namespace mopsel
