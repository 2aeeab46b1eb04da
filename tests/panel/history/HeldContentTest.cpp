// SPDX-License-Identifier: GPL-3.0-or-later
// The item list holds the head of a huge text, not the whole: memory follows what is shown, not
// what is stored. The whole stays in the database, for whatever gives the text away.
#include "Core/Model/HeldContent.h"
#include "HistoryFixture.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

using HeldContentOfItems = HistoryFixture;

// A text of `bytes` UTF-8 bytes or a few more, made of `unit` repeated, ending in a marker.
QString hugeText(const QString &unit, qsizetype bytes)
{
    const qsizetype unitBytes = unit.toUtf8().size();
    QString text = unit.repeated(bytes / unitBytes + 1);
    text += u"THE END"_s;
    return text;
}

// Whatever its characters (one, three or four bytes each), a huge text is held as what its card
// shows: bounded, a start of the whole and of its preview, one buffer for both; the whole is read
// back on demand. Short texts and other types are held whole.
TEST_F(HeldContentOfItems, AHugeTextIsHeldAsItsHeadAndTheWholeIsReadOnDemand)
{
    struct Case
    {
        const char *name;
        QString unit;
    };
    const QList<Case> cases {
        { "latin", u"line of a log 0123456789\n"_s },
        { "chinese", u"剪貼簿的歷史紀錄"_s },
        { "emoji", u"🐕🐾"_s },
    };
    qint64 id = 1;
    QHash<qint64, QString> wholes;
    for (const Case &c : cases) {
        const QString whole = hugeText(c.unit, HeldContent::maxBytes + 4096);
        ClipboardItem item = textItem(id, whole, 1000.0 + double(id));
        item.preview = whole.left(500);
        item.hash = u"hash-%1"_s.arg(id);
        seed(item);
        wholes.insert(id++, whole);
    }
    seed(textItem(id, u"a short note"_s, 2000.0));
    HistoryModel &history = makeModel();

    for (qint64 i = 1; i < id; ++i) {
        SCOPED_TRACE(cases.at(i - 1).name);
        const std::optional<ClipboardItem> item = history.item(ItemId { i });
        ASSERT_TRUE(item);
        const QByteArray whole = wholes.value(i).toUtf8();
        EXPECT_TRUE(item->contentIsHead);
        EXPECT_LE(item->content.utf8Bytes().size(), HeldContent::maxBytes);
        EXPECT_TRUE(whole.startsWith(item->content.utf8Bytes()));
        const QByteArray storedPreview = wholes.value(i).left(500).toUtf8();
        EXPECT_EQ(item->preview.utf8Bytes(),
                  HeldContent::head(storedPreview, HeldContent::maxBytes).toByteArray());
        EXPECT_EQ(item->content.utf8Bytes().constData(), item->preview.utf8Bytes().constData());
        const std::optional<QByteArray> read = storage().fetchContent(ItemId { i });
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, whole);
    }
    const std::optional<ClipboardItem> note = history.item(ItemId { id });
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->contentIsHead);
    EXPECT_EQ(note->content, u"a short note"_s);
}

// A huge text that comes in while the program runs (a copy, an edit) is held as its head too,
// and one that an edit makes short is held whole again.
TEST_F(HeldContentOfItems, CapturesAndEditsHoldTheHeadOfAHugeText)
{
    HistoryModel &history = makeModel();
    const QString whole = hugeText(u"剪貼簿 clipboard "_s, HeldContent::maxBytes + 100);
    const std::optional<HistoryModel::AddOutcome> added
        = history.add(CapturedContent::fromUtf8(whole.toUtf8()), {});
    ASSERT_TRUE(added);
    const ItemId id = added->item.id;
    for (const ClipboardItem &item : { added->item, *history.item(id) }) {
        EXPECT_TRUE(item.contentIsHead);
        EXPECT_LE(item.content.utf8Bytes().size(), HeldContent::maxBytes);
        EXPECT_TRUE(whole.startsWith(item.content.toString()));
    }
    EXPECT_EQ(storage().fetchContent(id), whole.toUtf8());
    // The same copy again is the same item.
    const std::optional<HistoryModel::AddOutcome> again
        = history.add(CapturedContent::text(whole), {});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, HistoryModel::AddOutcome::Kind::deduped);
    EXPECT_EQ(again->item.id, id);

    history.updateContent(id, { .content = u"edited short"_s, .preview = u"edited short"_s });
    EXPECT_FALSE(history.item(id)->contentIsHead);
    EXPECT_EQ(history.item(id)->content, u"edited short"_s);
    const QString longer = whole + u" and more"_s;
    history.updateContent(id, { .content = longer, .preview = longer.left(500) });
    EXPECT_TRUE(history.item(id)->contentIsHead);
    EXPECT_LE(history.item(id)->content.utf8Bytes().size(), HeldContent::maxBytes);
    EXPECT_EQ(storage().fetchContent(id), longer.toUtf8());
}

} // namespace
} // namespace mopsel::test
