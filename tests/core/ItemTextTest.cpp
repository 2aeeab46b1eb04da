// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QHash>
#include <QList>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemText.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

struct Sample
{
    const char *name;
    QString text;
};

QList<Sample> samples()
{
    return {
        { "ASCII", QStringLiteral("Plain text, Mixed Case #42") },
        { "Latin-1 and beyond", QStringLiteral("Ünïcödé façade — ß") },
        { "Chinese", QStringLiteral("剪貼簿的歷史 and 繁體中文") },
        { "surrogate pairs", QStringLiteral("emoji 👍🏽 𠜎") },
        { "line ends", QStringLiteral("one\r\ntwo\nthree\r") },
        { "NUL inside", QString(QStringLiteral("a%1b")).arg(QChar(0)) },
        { "empty", QString() },
    };
}

TEST(ItemText, ReadsBackAsTheTextItWasMadeFrom)
{
    const QList<Sample> all = samples();
    for (const Sample &s : all) {
        SCOPED_TRACE(s.name);
        const ItemText text(s.text);
        const ItemText fromBytes = ItemText::fromUtf8(s.text.toUtf8());
        for (const ItemText &t : { text, fromBytes }) {
            EXPECT_EQ(t.toString(), s.text);
            EXPECT_EQ(QString(t), s.text);
            EXPECT_EQ(t.utf8Bytes(), s.text.toUtf8());
            EXPECT_EQ(t.isEmpty(), s.text.isEmpty());
            EXPECT_TRUE(t == s.text);
            EXPECT_TRUE(s.text == t);
            EXPECT_EQ(t, text);
            EXPECT_EQ(qHash(t), qHash(text));
        }
        // Read into a concatenation the way a search text or a new preview is put together.
        const QString joined = text + u'\n' + s.text;
        EXPECT_EQ(joined, s.text + u'\n' + s.text);
        for (const Sample &other : all)
            EXPECT_EQ(ItemText(s.text) == ItemText(other.text), s.text == other.text) << other.name;
        for (const Sample &other : all)
            EXPECT_EQ(text == other.text, s.text == other.text) << other.name;
    }
}

// UTF-8 cannot carry half a surrogate pair: the text keeps a "?" in its place, as the stored row
// always did, instead of losing the rest of the text.
TEST(ItemText, AHalfSurrogatePairBecomesAReplacementCharacter)
{
    const QString broken = u"before "_s + QChar(0xD83D) + u" after"_s;
    const ItemText text(broken);
    EXPECT_EQ(text.toString(), u"before ? after"_s);
    EXPECT_EQ(text.toString().toUtf8(), broken.toUtf8());
}

// A history holds its items' texts once: an item's preview that is its content shares the bytes,
// and copies of an item share them too.
TEST(ItemText, CopiesShareTheirBytes)
{
    ClipboardItem item;
    item.content = ItemText::fromUtf8(QByteArray("shared text"));
    item.preview = item.content;
    const ClipboardItem copy = item;
    EXPECT_EQ(item.preview.utf8Bytes().constData(), item.content.utf8Bytes().constData());
    EXPECT_EQ(copy.content.utf8Bytes().constData(), item.content.utf8Bytes().constData());
    static_assert(sizeof(ItemText) == sizeof(void *));
    EXPECT_TRUE(QTypeInfo<ItemText>::isRelocatable);
}

// A text read whole for a paste can be hundreds of megabytes: the array it was read into is kept,
// not copied, and handed on shared; a text of a few bytes is copied into a block of its size.
TEST(ItemText, AHugeTextKeepsTheArrayItWasReadInto)
{
    QByteArray huge(1 << 20, 'x');
    huge.append("\xe5\x89\xaa"); // 剪
    const char *read = huge.constData();
    const ItemText text = ItemText::fromUtf8(std::move(huge));
    EXPECT_EQ(text.utf8Bytes().data(), read);
    EXPECT_EQ(text.toUtf8().constData(), read);
    EXPECT_EQ(text.utf8Bytes().size(), (1 << 20) + 3);
    EXPECT_TRUE(text.toString().endsWith(u"x剪"_s));
    EXPECT_EQ(text, ItemText::fromUtf8(QByteArrayView(text.utf8Bytes())));

    QByteArray small("a few words");
    const ItemText copied = ItemText::fromUtf8(std::move(small));
    EXPECT_EQ(copied.utf8Bytes(), QByteArrayView("a few words"));
    EXPECT_EQ(copied.utf8Bytes().data()[copied.utf8Bytes().size()], '\0');
    EXPECT_TRUE(ItemText::fromUtf8(QByteArray()).isEmpty());
    EXPECT_TRUE(ItemText(u""_s).isEmpty());
}

} // namespace
} // namespace mopsel
