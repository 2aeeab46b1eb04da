// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "PreviewFixture.h"
#include "UI/OverlayWindow/FilePreviews/FileTextLoader.h"
#include "UI/OverlayWindow/MediaPreviews/VideoPlayerView.h"

namespace mopsel {
namespace {

using test::PreviewFixture;

// Covers the extension lists that sort files into media, Markdown and text, and the loader that
// turns a file into a string. The lists hold bare lower-case extensions and share none, so a
// caller has to lower-case an extension before looking it up. The load tests write files at the
// limits of size, length and encoding and compare both the text and the flag for a cut. What is
// not a regular file is loaded on a separate thread, because reading it could block.
TEST(PreviewFileTypeLists, MembershipIsTestedOnTheLowerCasedExtension)
{
    const QSet<QString> &media = VideoPlayerView::supportedExtensions();
    const QSet<QString> &markdown = FileTextLoader::markdownExtensions();
    const QSet<QString> &text = FileTextLoader::textExtensions();
    // The counts are exact, so an extension added or removed has to be matched here. As the lists
    // are disjoint, they cover 9 + 2 + 30 = 41 extensions.
    EXPECT_EQ(media.size(), 9);
    EXPECT_EQ(markdown.size(), 2);
    EXPECT_EQ(text.size(), 30);

    // The set compares exactly: "MP3" misses and only its lower-cased form is found.
    EXPECT_FALSE(media.contains(QStringLiteral("MP3")));
    EXPECT_TRUE(media.contains(QStringLiteral("MP3").toLower()));
    for (const char *ext : { "md", "markdown" }) {
        EXPECT_TRUE(markdown.contains(QLatin1String(ext))) << ext;
        EXPECT_FALSE(text.contains(QLatin1String(ext))) << ext;
    }
    // These belong to no list. The empty string stands for a name without an extension.
    for (const char *ext : { "htm", "html", "css", "flac", "mts", "" }) {
        const QString e = QLatin1String(ext);
        EXPECT_FALSE(media.contains(e) || markdown.contains(e) || text.contains(e)) << ext;
    }
    EXPECT_FALSE(media.intersects(markdown));
    EXPECT_FALSE(media.intersects(text));
    EXPECT_FALSE(markdown.intersects(text));
    for (const QSet<QString> *set : { &media, &markdown, &text }) {
        for (const QString &e : *set)
            EXPECT_TRUE(e == e.toLower() && !e.startsWith(u'.') && !e.isEmpty()) << e.toStdString();
    }
}

// Bytes of `text` in `encoding`, made by the iconv program rather than by the code under test.
QByteArray encodedByIconv(const QString &text, const QString &encoding)
{
    QProcess iconv;
    iconv.start(QStringLiteral("iconv"), { QStringLiteral("-f"), QStringLiteral("UTF-8"),
                                           QStringLiteral("-t"), encoding });
    EXPECT_TRUE(iconv.waitForStarted());
    iconv.write(text.toUtf8());
    // iconv reads until its input ends. Without closing the channel it would keep waiting, and
    // waitForFinished would run into its timeout.
    iconv.closeWriteChannel();
    EXPECT_TRUE(iconv.waitForFinished());
    // iconv ends with an error code when the target encoding lacks a character, so an unsuitable
    // sample is noticed here and not as a loader failure.
    EXPECT_EQ(iconv.exitCode(), 0);
    return iconv.readAllStandardOutput();
}

// "a", an emoji with a skin tone and a CR LF pair: three user-perceived characters.
const QString kHeavyUnit = QStringLiteral("a\U0001F44D\U0001F3FD\r\n");

using FileTextLoaderLoad = PreviewFixture;

TEST_F(FileTextLoaderLoad, ReadsRegularFilesWithinTheCapInFourEncodings)
{
    const QString traditional = QStringLiteral("剪貼簿的歷史紀錄，中文測試");
    // The emoji becomes a four-byte sequence that Big5 cannot hold, so only GB 18030 reads it.
    const QString simplified = QStringLiteral("剪贴板的历史记录，中文测试😀");
    const QByteArray big5 = encodedByIconv(traditional, QStringLiteral("BIG5"));
    const QByteArray gb = encodedByIconv(simplified, QStringLiteral("GB18030"));
    // The 0x80 after "A" is a continuation byte without a lead byte, which already rules out
    // UTF-8. Latin-1 maps each byte to one character, so the expected text has six.
    const QByteArray invalidEverywhere("A\x80\xff\xfe\x81z", 6);
    // 33,333 units and "a" make 100,000 characters; the emoji after them is the 100,001st.
    const QString heavyKept = kHeavyUnit.repeated(33'333) + u'a';
    // One unit is 7 UTF-16 units long, so the kept text has 33,333 * 7 + 1 = 233,332 of them. A
    // cut that counted UTF-16 units would stop far too early.
    const QString heavy = heavyKept + QStringLiteral("\U0001F44D\U0001F3FD");
    // Six UTF-16 units per character: the cut lies beyond the first 400,000 units.
    const QString accented = QStringLiteral("e\u0301\u0301\u0301\u0301\u0301");

    write(QStringLiteral("big.txt"), QByteArray(3'000'000, 'x'));
    write(QStringLiteral("small.txt"), "small file");
    // The link itself is tiny; the cap has to be measured on the file it points to.
    ASSERT_EQ(::symlink(qPrintable(path(QStringLiteral("big.txt"))),
                        qPrintable(path(QStringLiteral("to-big")))), 0);
    ASSERT_EQ(::symlink(qPrintable(path(QStringLiteral("small.txt"))),
                        qPrintable(path(QStringLiteral("to-small")))), 0);

    // No expected value means that the load is refused. At 2,000,000 bytes the file is read and
    // cut to 100,000 characters; one byte more gives nothing at all, not a shorter text. An empty
    // file is a success with an empty text.
    const struct
    {
        const char *name;
        QString path;
        std::optional<QString> expected;
        bool wasCut = false;
    } cases[] = {
        { "exactly 2,000,000 bytes", write(QStringLiteral("cap.log"), QByteArray(2'000'000, 'k')),
          QString(100'000, u'k'), true },
        { "2,000,001 bytes", write(QStringLiteral("over.log"), QByteArray(2'000'001, 'k')),
          std::nullopt },
        { "empty file", write(QStringLiteral("empty.txt"), {}), QString() },
        { "Big5, not UTF-8", write(QStringLiteral("big5.txt"), big5), traditional },
        { "GB 18030, neither UTF-8 nor Big5", write(QStringLiteral("gb.txt"), gb), simplified },
        { "valid in none of UTF-8, Big5, GB 18030", write(QStringLiteral("bytes.bin"), invalidEverywhere),
          QString::fromLatin1(invalidEverywhere) },
        { "100,001 characters with emoji and CR LF", write(QStringLiteral("heavy.txt"), heavy.toUtf8()),
          heavyKept, true },
        { "100,001 characters of six units each",
          write(QStringLiteral("accents.txt"), accented.repeated(100'001).toUtf8()),
          accented.repeated(100'000), true },
        { "symbolic link to a 3 MB file", path(QStringLiteral("to-big")), std::nullopt },
        { "symbolic link to a small file", path(QStringLiteral("to-small")), QStringLiteral("small file") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = FileTextLoader::loadText(c.path);
        // Stops the test on a mismatch, so the expected value is dereferenced below only when both
        // sides have one.
        ASSERT_EQ(loaded.has_value(), c.expected.has_value());
        // Comparing inside EXPECT_TRUE keeps a failure from printing texts of 100,000 characters
        // and more.
        EXPECT_TRUE(FileTextLoader::load(c.path) == c.expected);
        if (!loaded)
            continue;
        EXPECT_TRUE(loaded->text == *c.expected);
        EXPECT_EQ(loaded->wasCut, c.wasCut);
    }
    // The encodings were really needed: the fixtures are not UTF-8, and the GB 18030 one is
    // not Big5 either.
    EXPECT_NE(QString::fromUtf8(big5), traditional);
    EXPECT_NE(FileTextLoader::load(path(QStringLiteral("gb.txt"))), QString::fromLatin1(gb));
}

TEST_F(FileTextLoaderLoad, GivesNothingAtOnceForWhatIsNotARegularFile)
{
    const QString fifo = path(QStringLiteral("pipe"));
    // Opening a FIFO for reading normally blocks until someone opens it for writing, which nobody
    // does here.
    ASSERT_EQ(::mkfifo(qPrintable(fifo), 0600), 0);
    QDir(m_dir.path()).mkdir(QStringLiteral("folder"));
    // /dev/zero never reaches an end, and its reported size is no guide to that, so a size check
    // alone would not stop the read.
    const struct
    {
        const char *name;
        QString path;
    } cases[] = {
        { "FIFO without a writer", fifo },
        { "/dev/zero", QStringLiteral("/dev/zero") },
        { "a folder", path(QStringLiteral("folder")) },
        { "a missing path", path(QStringLiteral("missing.txt")) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A blocking open or an endless read would never return; the bound only ends a failure.
        auto loading = std::async(std::launch::async, [p = c.path] { return FileTextLoader::load(p); });
        // launch::async starts the load on its own thread. A deferred launch would report
        // "deferred" here and run only in get().
        ASSERT_EQ(loading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(loading.get(), std::nullopt);
    }
}

} // namespace
} // namespace mopsel
