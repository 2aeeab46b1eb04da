// SPDX-License-Identifier: GPL-3.0-or-later
// The item list holds none of a plain text's words: memory follows what is shown, not what is
// stored. The texts stay in the database, for whatever shows or gives them away.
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

// Whatever its length and characters (one, three or four bytes each), a plain text is loaded
// holding neither its content nor its preview, marked as holding less than is stored; the
// database gives both back whole. A new empty note holds what it stores: nothing. Links and
// files hold theirs whole.
TEST_F(HeldContentOfItems, APlainTextIsLoadedHoldingNoneOfItsWords)
{
    struct Case
    {
        const char *name;
        ItemType type;
        QString content;
        QString preview;
        bool held;
    };
    const QList<Case> cases {
        { "one letter", ItemType::text, u"a"_s, u"a"_s, false },
        { "short note", ItemType::text, u"a short note"_s, u"a short note"_s, false },
        { "latin log", ItemType::text, hugeText(u"line of a log 0123456789\n"_s, 8192),
          hugeText(u"line of a log 0123456789\n"_s, 8192).left(500), false },
        { "chinese", ItemType::text, hugeText(u"剪貼簿的歷史紀錄"_s, 8192),
          hugeText(u"剪貼簿的歷史紀錄"_s, 8192).left(500), false },
        { "emoji", ItemType::text, hugeText(u"🐕🐾"_s, 8192), hugeText(u"🐕🐾"_s, 8192).left(500),
          false },
        { "new empty note", ItemType::text, QString(), QString(), true },
        { "link", ItemType::url, u"https://example.org/a?b=c"_s, u"https://example.org/a?b=c"_s,
          true },
        { "files", ItemType::file, u"/tmp/a.txt\n/tmp/b.txt"_s, u"a.txt\nb.txt"_s, true },
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        ClipboardItem item = textItem(i + 1, c.content, 1000.0 + double(i));
        item.type = c.type;
        item.preview = c.preview;
        item.hash = u"hash-%1"_s.arg(i);
        seed(item);
    }
    HistoryModel &history = makeModel();

    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        SCOPED_TRACE(c.name);
        const ItemId id { i + 1 };
        const std::optional<ClipboardItem> item = history.item(id);
        ASSERT_TRUE(item);
        if (c.held) {
            EXPECT_FALSE(item->contentIsHead);
            EXPECT_EQ(item->content, c.content);
            EXPECT_EQ(item->preview, c.preview);
        } else {
            EXPECT_TRUE(item->contentIsHead);
            EXPECT_TRUE(item->content.isEmpty());
            EXPECT_TRUE(item->preview.isEmpty());
        }
        EXPECT_EQ(storage().fetchContent(id), c.content.toUtf8());
        EXPECT_EQ(storage().fetchPreview(id), c.preview.toUtf8());
    }
}

// A text that comes in while the program runs (a copy, an edit) holds none of its words either,
// and one that an edit empties holds what it stores again.
TEST_F(HeldContentOfItems, CapturesAndEditsHoldNoneOfAText)
{
    HistoryModel &history = makeModel();
    const QString whole = hugeText(u"剪貼簿 clipboard "_s, 4096);
    const std::optional<HistoryModel::AddOutcome> added
        = history.add(CapturedContent::fromUtf8(whole.toUtf8()), {});
    ASSERT_TRUE(added);
    const ItemId id = added->item.id;
    for (const ClipboardItem &item : { added->item, *history.item(id) }) {
        EXPECT_TRUE(item.contentIsHead);
        EXPECT_TRUE(item.content.isEmpty());
        EXPECT_TRUE(item.preview.isEmpty());
    }
    EXPECT_EQ(storage().fetchContent(id), whole.toUtf8());
    // The same copy again is the same item: copies are told apart by their hash.
    const std::optional<HistoryModel::AddOutcome> again
        = history.add(CapturedContent::text(whole), {});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, HistoryModel::AddOutcome::Kind::deduped);
    EXPECT_EQ(again->item.id, id);

    history.updateContent(id, { .content = u"edited short"_s, .preview = u"edited short"_s });
    EXPECT_TRUE(history.item(id)->contentIsHead);
    EXPECT_TRUE(history.item(id)->content.isEmpty());
    EXPECT_EQ(storage().fetchContent(id), "edited short");
    history.updateContent(id, { .content = QString(), .preview = QString() });
    EXPECT_FALSE(history.item(id)->contentIsHead);
    EXPECT_EQ(storage().fetchContent(id), QByteArray());
}

} // namespace
} // namespace mopsel::test
