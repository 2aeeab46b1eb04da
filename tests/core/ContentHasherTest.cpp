// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QUrl>

#include "Core/Model/CapturedContent.h"
#include "Core/Model/ContentHasher.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

// A file that can't be opened is reported without ending the test, since a fatal assertion can't
// be used in a function that returns a value. The result is then empty, and the digest built on it
// fails as well.
QByteArray readData(const QString &name)
{
    QFile file(test::testDataPath(QStringLiteral("core/") + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// Expected digests were computed apart from Mopsel (sha256sum over the byte rule's bytes).
TEST(ContentHasherHash, FollowsTheByteRuleOfEachKindOfCapture)
{
    // The first address is percent-encoded and stands for the path "/tmp/a b"; the hash is taken
    // over decoded paths, not over the address text.
    const QList<QUrl> files = { QUrl(QStringLiteral("file:///tmp/a%20b")),
                                QUrl::fromLocalFile(QStringLiteral("/tmp/c")) };
    struct Case
    {
        const char *name;
        CapturedContent content;
        const char *digest;
    };
    // Several rows work as pairs: the same two files in another order give another digest, and so
    // do two RTF files with the same plain text. The line end in the UTF-8 row stays CR LF;
    // turning it into LF would change the digest.
    const Case cases[] = {
        { "text", CapturedContent::text(QStringLiteral("hello")),
          "eadf732aba96d643feaa39909a300bc8a25b15fabdf41bf20819b8ce8fd3746f" },
        { "empty text", CapturedContent::text(QString()),
          "1658fae457c16fc18f3f2d8e1c2a5b3e06ec32cf5d72e42e1d894f86cd996221" },
        { "text as UTF-8, line end kept", CapturedContent::text(QStringLiteral("héllo 剪貼簿\r\n")),
          "a673599080ec1c70a1a2542af1018d20d48f1791296f606aac7ee9f9f1bf8694" },
        { "decoded paths in capture order", CapturedContent::fileURLs(files),
          "bcb8b730fd46510f60795c93484a336aab302fbbf411fe89efc465a9f5023062" },
        { "the same files in another order", CapturedContent::fileURLs({ files[1], files[0] }),
          "ad555b2a98fb8ff53461adc1c5c662816948d54ca1fd28757c13e0805aabd16e" },
        { "PNG bytes unchanged", CapturedContent::image(readData(QStringLiteral("red-2x1.png"))),
          "ad0296980d1852b61d129d90513b6951c31188d6fab3876be9193a28a2b69e39" },
        { "RTF bytes without the plain text",
          CapturedContent::rtf(readData(QStringLiteral("bold.rtf")), QStringLiteral("Hello world")),
          "5e43e294ce397fe11bf3148707d8bb00d03fb74dc5b6d795542c41f057bd7382" },
        { "RTF with other formatting, same plain text",
          CapturedContent::rtf(readData(QStringLiteral("plain.rtf")),
                               QStringLiteral("Hello world")),
          "51400387767dc8d59ca07dd8ef14d8bbb270c746aaeb97b26abcb1983dd6bbe7" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ContentHasher::hash(c.content).toString(), QLatin1String(c.digest));
    }
}

// A long text is hashed piece by piece, and from the capture's own UTF-8 when it has it: the
// digest stays that of its bytes in one piece, also with a character of two UTF-16 units (or a
// lone half of one) across the border of two pieces.
TEST(ContentHasherHash, LongTextsGiveTheDigestOfTheirWholeBytes)
{
    // The reference: the tag "text:" and the whole UTF-8 text, hashed in a single call. It shares
    // no code with the hasher's handling of pieces.
    const auto wholeDigest = [](const QString &text) {
        return QString::fromLatin1(QCryptographicHash::hash(QByteArray("text:" + text.toUtf8()),
                                                            QCryptographicHash::Sha256)
                                       .toHex());
    };
    // Two UTF-16 units, and four bytes in UTF-8.
    const QString emoji = QStringLiteral("\U0001F600");
    struct Case
    {
        const char *name;
        QString text;
    };
    // With 1048575 letters in front, the emoji's first half is unit 1048575 and its second half
    // unit 1048576, one on each side of a border at 1 << 20. Converting the two halves separately
    // would change the bytes. The last text has 3145728 units of three bytes each, so its byte
    // length is three times its unit count.
    const Case cases[] = {
        { "pair across the first border",
          QString((1 << 20) - 1, u'a') + emoji + QString(1000, u'b') },
        { "lone high half at the border",
          QString((1 << 20) - 1, u'a') + QChar(0xD83D) + QString(1000, u'b') },
        { "three pieces of CJK", QString(3 << 20, QChar(0x526A)) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString expected = wholeDigest(c.text);
        // The first check gives the hasher only the string, the second also its UTF-8 bytes. Both
        // must reach the same digest, or one text could be stored under two identities. For a lone
        // half, whatever toUtf8() makes of it is what counts.
        EXPECT_EQ(ContentHasher::hash(CapturedContent::text(c.text)), expected);
        EXPECT_EQ(ContentHasher::hash(CapturedContent::text(c.text, c.text.toUtf8())), expected);
    }
}

TEST(ContentHasherHash, TextAndFileListSpellingTheSamePathDiffer)
{
    const QString path = QStringLiteral("/tmp/c");
    // The kind of capture is part of what is hashed, so a copied path and a copied file never
    // count as the same item, even when both spell "/tmp/c".
    EXPECT_NE(ContentHasher::hash(CapturedContent::text(path)),
              ContentHasher::hash(CapturedContent::fileURLs({ QUrl::fromLocalFile(path) })));
    // Two captures built separately from one text are equal, so the hash depends on the content
    // alone.
    EXPECT_EQ(ContentHasher::hash(CapturedContent::text(path)),
              ContentHasher::hash(CapturedContent::text(path)));
    // The plain text of a rich-text capture takes no part.
    const QByteArray rtf = readData(QStringLiteral("bold.rtf"));
    EXPECT_EQ(ContentHasher::hash(CapturedContent::rtf(rtf, QStringLiteral("a"))),
              ContentHasher::hash(CapturedContent::rtf(rtf, QStringLiteral("b"))));
}

} // namespace
} // namespace mopsel
