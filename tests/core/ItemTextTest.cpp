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
    static_assert(sizeof(ItemText) == sizeof(QByteArray));
    EXPECT_TRUE(QTypeInfo<ItemText>::isRelocatable);
}

} // namespace
} // namespace mopsel
