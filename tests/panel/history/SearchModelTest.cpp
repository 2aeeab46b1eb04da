// SPDX-License-Identifier: GPL-3.0-or-later
// The filtered list: view lists, global search with its terms, Chinese folding, sort options,
// the caches and the debounce. The search model is wired to a history model on a real database
// the way the clipboard store wires them.
#include <map>
#include <random>
#include <set>

#include <QSignalSpy>
#include <QTest>

#include "Core/Localization/ChineseConversion.h"
#include "Core/Localization/L10n.h"
#include "Core/Model/SearchText.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SearchTextStore.h"
#include "FakeItemSource.h"
#include "FakeStoredTexts.h"
#include "HistoryFixture.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

class SearchFixture : public HistoryFixture
{
protected:
    void SetUp() override
    {
        HistoryFixture::SetUp();
        L10n::setLanguage(L10n::Language::en);
    }

    SearchModel &wire()
    {
        HistoryModel &history = makeModel();
        m_search = std::make_unique<SearchModel>();
        SearchModel &search = *m_search;
        m_items = std::make_unique<FakeItemSource>(history, storage());
        m_storedTexts = std::make_unique<FakeStoredTexts>(storage());
        m_storedTexts->index = [this](const QStringList &terms) -> std::optional<QList<ItemId>> {
            ftsTerms.append(terms);
            if (ftsFails)
                return std::nullopt;
            try {
                return storage().ftsMatchIDList(terms);
            } catch (const StorageError &) {
                return std::nullopt;
            }
        };
        search.setBackend(m_items.get(), m_storedTexts.get());
        QObject::connect(&search, &SearchModel::persistBlob, &search,
                         [this](ItemId id, const QString &blob) {
                             try {
                                 storage().updateSearchBlob(id, blob);
                             } catch (const StorageError &) {
                             }
                         });
        QObject::connect(&history, &HistoryModel::itemsAboutToChange, &search,
                         &SearchModel::releaseFilteredCache);
        QObject::connect(&history, &HistoryModel::invalidateFiltered, &search,
                         &SearchModel::invalidateFiltered);
        QObject::connect(&history, &HistoryModel::invalidateSearchBlob, &search,
                         &SearchModel::reindexBlob);
        QObject::connect(&history, &HistoryModel::evictSearchBlob, &search,
                         &SearchModel::evictBlob);
        return search;
    }

    QList<qint64> idsFor(const QString &query)
    {
        m_search->setSearchText(query);
        return idsOf(m_search->filtered());
    }

    ClipboardItem item(qint64 id, const QString &text, double createdAt,
                       const std::optional<QString> &app = std::nullopt)
    {
        ClipboardItem item = textItem(id, text, createdAt);
        item.setAppName(app);
        return item;
    }

    std::unique_ptr<FakeItemSource> m_items;
    std::unique_ptr<FakeStoredTexts> m_storedTexts;
    std::unique_ptr<SearchModel> m_search;
    QList<QStringList> ftsTerms;
    bool ftsFails = false;
};

class SearchModelQueries : public SearchFixture
{
protected:
    void SetUp() override
    {
        SearchFixture::SetUp();
        seed(item(1, u"Hello world"_s, 100, u"Kate"_s));
        ClipboardItem link = item(2, u"https://example.com/report"_s, 200, u"Firefox"_s);
        link.type = ItemType::url;
        seed(link);
        ClipboardItem image = item(3, u"/nowhere/a.png"_s, 300, u"網頁瀏覽器"_s);
        image.type = ItemType::image;
        image.preview = u"Image 3×2"_s;
        seed(image);
        seed(item(4, u"我們學習漢語"_s, 400));
        seed(item(5, u"简体中文测试"_s, 500));
        ClipboardItem pinned = item(6, u"pinned secret"_s, 50);
        pinned.pinned = true;
        pinned.inHistory = false;
        seed(pinned);
        ClipboardItem filed = item(7, u"filed note"_s, 60);
        filed.categoryID = CategoryId { 9 };
        filed.inHistory = false;
        seed(filed);
        wire();
    }

    // The short terms' lookup answered at once from the database, counting the lookups.
    void answerSubstringsFromTheDatabase(int *scans)
    {
        m_storedTexts->substring
            = [this, scans](const QStringList &terms, const StoredTextLookups::Answer &done) {
                  ++*scans;
                  done(m_storedTexts->stored(&Storage::substringMatchIDsAt, terms));
              };
    }
};

TEST_F(SearchModelQueries, TermsFiltersAndFoldingTable)
{
    struct Case
    {
        const char *name;
        QString query;
        QList<qint64> expected;
        bool global;
    };
    const Case cases[] = {
        { "empty query: the history view", u""_s, { 5, 4, 3, 2, 1 }, false },
        { "spaces and tabs only: no search", u" \t  "_s, { 5, 4, 3, 2, 1 }, false },
        { "line breaks only: every loaded item", u"\n"_s, { 5, 4, 3, 2, 1, 7, 6 }, true },
        { "a word found outside the history", u"secret"_s, { 6 }, true },
        { "letter case is ignored", u"HELLO"_s, { 1 }, true },
        { "two terms must both match", u"hello wor"_s, { 1 }, true },
        { "a short term is a substring", u"wo"_s, { 1 }, true },
        { "type: with a raw value", u"type:image"_s, { 3 }, true },
        { "type: in capitals with a raw value in capitals", u"TYPE:IMAGE"_s, { 3 }, true },
        { "type: with the English label", u"type:Link"_s, { 2 }, true },
        { "type: with the label in small letters is a term", u"type:link"_s, {}, true },
        { "type: url", u"type:url"_s, { 2 }, true },
        { "type: plus a word", u"type:text world"_s, { 1 }, true },
        { "type: plus a word of another type", u"type:image world"_s, {}, true },
        { "app: keeps one application", u"app:kat"_s, { 1 }, true },
        { "app: across Chinese scripts", u"app:浏览"_s, { 3 }, true },
        { "app: alone is a term", u"app:"_s, {}, true },
        { "two Traditional characters find Traditional text", u"學習"_s, { 4 }, true },
        { "two Simplified characters find Traditional text", u"学习"_s, { 4 }, true },
        { "three Traditional characters through the index", u"學習漢"_s, { 4 }, true },
        { "three Traditional characters find Simplified text", u"簡體中"_s, { 5 }, true },
        { "two Traditional characters find Simplified text", u"測試"_s, { 5 }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsFor(c.query), c.expected);
        EXPECT_EQ(m_search->isGlobalSearch(), c.global);
    }
}

TEST_F(SearchModelQueries, LongTermsGoToTheIndexAndFallBackToSubstrings)
{
    ftsTerms.clear();
    EXPECT_EQ(idsFor(u"Hello wo"_s), (QList<qint64> { 1 }));
    EXPECT_EQ(ftsTerms, (QList<QStringList> { { u"hello"_s } }));

    ftsTerms.clear();
    EXPECT_EQ(idsFor(u"wo"_s), (QList<qint64> { 1 }));
    EXPECT_TRUE(ftsTerms.isEmpty());

    ftsFails = true;
    EXPECT_EQ(idsFor(u"hello world"_s), (QList<qint64> { 1 }));
    EXPECT_EQ(idsFor(u"學習漢"_s), (QList<qint64> { 4 }));
    EXPECT_EQ(idsFor(u"exam report"_s), (QList<qint64> { 2 }));
}

TEST_F(SearchFixture, IndexAnswersKeepExactlyTheirItemsWhateverTheSpreadOfIds)
{
    // The index's answer is tested per item through a bit per id of its range when the ids lie
    // within a million of each other, through a hash set when they are spread farther: both must
    // keep the items at either end of the range and nothing between. Each is searched twice:
    // the first search of a list reads its items, the next the block of their ids.
    struct Case
    {
        const char *name;
        QString word;
        QList<qint64> ids;
    };
    const Case cases[] = {
        { "dense", u"densehit"_s, { 100, 101, 102, 103, 150, 151, 300 } },
        { "one", u"lonehit"_s, { 42 } },
        { "few and apart", u"aparthit"_s, { 7, 500'000, 900'000 } },
        { "spread far", u"farhit"_s, { 1, 2, 5'000'000'000, 5'000'000'001 } },
    };
    QList<QList<qint64>> expected;
    for (const Case &c : cases) {
        expected.append(QList<qint64>());
        for (qsizetype i = 0; i < c.ids.size(); ++i) {
            const qint64 id = c.ids.at(i);
            const bool hit = i % 2 == 0 || i == c.ids.size() - 1;
            seed(textItem(id, (hit ? c.word : u"miss"_s) + u' ' + QString::number(id), double(id)));
            if (hit)
                expected.last().prepend(id);
        }
    }
    SearchModel &search = wire();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        search.releaseFilteredCache();
        for (const char *pass : { "first search", "again" }) {
            SCOPED_TRACE(pass);
            search.setSearchText(QString());
            search.setSearchText(cases[i].word);
            EXPECT_EQ(idsOf(search.filtered()), expected.at(qsizetype(i)));
        }
    }
}

// The index's answer is placed through the ids of the loaded items, kept from query to query:
// a copy moved to the top, a new item and a deleted one move them, also when the list was let
// go of before the change (the search field emptied first).
TEST_F(SearchModelQueries, IndexHitsFollowTheListAsItChanges)
{
    HistoryModel &history = model();
    ASSERT_TRUE(history.add(CapturedContent::text(u"hello again"_s)));
    ASSERT_TRUE(history.add(CapturedContent::text(u"hello there"_s)));
    const QList<qint64> added = idsFor(u"hello"_s);
    ASSERT_EQ(added.size(), 3);
    const qint64 there = added.at(0);
    const qint64 again = added.at(1);
    EXPECT_EQ(added.at(2), 1);

    for (const bool emptiedFirst : { false, true }) {
        SCOPED_TRACE(emptiedFirst);
        if (emptiedFirst)
            m_search->setSearchText(QString());
        ASSERT_TRUE(history.add(CapturedContent::text(u"hello again"_s)));
        EXPECT_EQ(idsFor(u"hello"_s), (QList<qint64> { again, there, 1 }));
        EXPECT_EQ(idsFor(u"hello"_s), (QList<qint64> { again, there, 1 })) << "searched again";
        if (emptiedFirst)
            m_search->setSearchText(QString());
        ASSERT_TRUE(history.add(CapturedContent::text(u"hello there"_s)));
        EXPECT_EQ(idsFor(u"hello"_s), (QList<qint64> { there, again, 1 }));
        EXPECT_EQ(idsFor(u"hello"_s), (QList<qint64> { there, again, 1 })) << "searched again";
    }

    const QList<ClipboardItem> items = history.items();
    const auto found = std::find_if(items.cbegin(), items.cend(),
                                    [&](const ClipboardItem &i) { return i.id.value == there; });
    ASSERT_NE(found, items.cend());
    history.deleteItems({ *found }, HistoryModel::DeleteScope::history);
    EXPECT_EQ(idsFor(u"hello"_s), (QList<qint64> { again, 1 }));
}

TEST_F(SearchModelQueries, AnIndexAnswerReadAheadDuringTheDebounceFindsWhatTheIndexWouldFind)
{
    // The index is asked while the debounce runs; meanwhile an item is edited away from the
    // term and another one holding it is added. The answer then comes before the debounce ends,
    // after it, or fails: the lists are the same each time.
    enum class Answer { beforeTheEnd, afterTheEnd, failed };
    SearchModel &search = *m_search;
    HistoryModel &history = model();
    search.setDebounceInterval(std::chrono::milliseconds(1));
    QList<QStringList> asked;
    StoredTextLookups::Answer pending;
    m_storedTexts->indexAhead = [&](const QStringList &terms, StoredTextLookups::Answer done) {
        asked.append(terms);
        pending = std::move(done);
    };
    const auto newest = [&history] { return history.items().first().id.value; };
    for (const auto &[answer, word] : { std::pair { Answer::beforeTheEnd, u"alpha"_s },
                                        std::pair { Answer::afterTheEnd, u"bravo"_s },
                                        std::pair { Answer::failed, u"charlie"_s } }) {
        SCOPED_TRACE(word.toStdString());
        ASSERT_TRUE(history.add(CapturedContent::text(word + u" before"_s)));
        const qint64 before = newest();

        search.setSearchInput(word);
        ASSERT_FALSE(asked.isEmpty());
        ASSERT_EQ(asked.last(), QStringList { word });
        // What the index held when asked.
        const SearchModel::StoredMatches heldThen { storage().ftsMatchIDList({ word }),
                                                    ItemId { before } };
        history.updateContent(ItemId { before }, { u"goodbye"_s, u"goodbye"_s });
        ASSERT_TRUE(history.add(CapturedContent::text(word + u" after"_s)));
        const qint64 after = newest();
        ftsTerms.clear();

        if (answer == Answer::beforeTheEnd)
            pending(heldThen);
        else if (answer == Answer::failed)
            pending(std::nullopt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !search.isSearchDebouncePending(); }, 5000));
        ASSERT_EQ(search.searchText(), word);
        EXPECT_EQ(idsOf(search.filtered()), (QList<qint64> { after }));
        // The answer read ahead stands in for a second lookup.
        EXPECT_EQ(ftsTerms.isEmpty(), answer == Answer::beforeTheEnd);
        if (answer == Answer::afterTheEnd)
            pending(heldThen);

        // Later lists of the same query follow further changes: an item added, an older one
        // edited to hold the term.
        ASSERT_TRUE(history.add(CapturedContent::text(u"one more "_s + word)));
        const qint64 more = newest();
        EXPECT_EQ(idsOf(search.filtered()), (QList<qint64> { more, after }));
        history.updateContent(ItemId { 2 }, { word + u" into"_s, word + u" into"_s });
        search.setSearchText(QString());
        search.setSearchInput(QString());
        EXPECT_EQ(idsFor(word), (QList<qint64> { more, after, 2 }));
        search.setSearchText(QString());
    }
}

// The database's texts (the index and the substring scan) and the search model's own texts
// find the same items for terms of one, two and more characters, also in texts longer than the
// search text's cut and in Chinese ones.
TEST_F(SearchFixture, BothRoadsOfASearchFindTheSameItemsPastTheCutAndInChinese)
{
    const qsizetype cut = SearchText::contentLimit;
    // Filled to just before the cut, then a word across it and words beyond it.
    const auto longText = [cut](const QString &head, const QString &tail) -> QString {
        QString text = head + u' ';
        text += QString(cut - text.size() - 3, u'.');
        return text + tail;
    };
    // A card's preview holds a short start only.
    const auto longItem = [&](qint64 id, const QString &head, const QString &tail, double at) {
        ClipboardItem item = textItem(id, longText(head, tail), at);
        item.preview = head;
        return item;
    };
    seed(longItem(1, u"alpha 甲"_s, u"straddle beyond 後來"_s, 100));
    seed(longItem(2, u"bravo 學習"_s, u"👍 past 學習"_s, 200));
    seed(textItem(3, u"我們學習漢語 繁體"_s, 300));
    seed(textItem(4, u"简体中文 学习 past"_s, 400));
    seed(textItem(5, u"short alpha 後"_s, 500));
    // Longer than the start the model holds of a text, far shorter than the cut: the words past
    // that start are found only in the database's whole text.
    const auto pastHeld
        = [](const QString &head, const QString &filler, const QString &tail) -> QString {
        QString text = head + u' ';
        while (text.toUtf8().size() <= SearchText::heldBytes)
            text += filler;
        return text + u' ' + tail;
    };
    seed(textItem(6, pastHeld(u"charlie"_s, u"word "_s, u"zq quokka"_s), 600));
    seed(textItem(7, pastHeld(u"丙"_s, u"中文"_s, u"鯨魚遊過 丁"_s), 700));
    // Across the held start's end: a match of the whole text, never of the held start.
    seed(textItem(8,
                  QString(SearchText::cutHeldBytes - 2, u'-') + u"xyz 戊己庚 "_s
                      + QString(SearchText::heldBytes, u'.'),
                  800));
    SearchModel &search = wire();

    const QStringList queries = {
        u"a"_s,        u"al"_s,     u"alpha"_s,      u"st"_s,     u"straddle"_s, u"beyond"_s,
        u"past"_s,     u"pa"_s,     u"後"_s,         u"后来"_s,   u"學"_s,       u"学习"_s,
        u"學習漢語"_s, u"繁体"_s,   u"👍"_s,          u"... st"_s, u"bravo 学"_s, u"甲"_s,
        u"q"_s,        u"zq"_s,     u"quokka"_s,     u"鯨"_s,     u"鲸鱼"_s,     u"鯨魚遊過"_s,
        u"丁"_s,       u"丙 丁"_s,  u"charlie zq"_s, u"xy"_s,     u"xyz"_s,      u"戊己"_s,
        u"z"_s,        u"word q"_s,
    };
    const auto answers = [&] {
        QList<QList<qint64>> result;
        for (const QString &query : queries)
            result.append(idsFor(query));
        search.setSearchText(QString());
        return result;
    };
    // The database's road: the texts are being built, short terms go to the scan, longer ones
    // to the index.
    search.startBuildingSearchTexts();
    ASSERT_TRUE(search.isBuildingSearchTexts());
    const QList<QList<qint64>> stored = answers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !search.isBuildingSearchTexts(); }, 30000));
    // The model's own texts, for every term: the index fails.
    ftsFails = true;
    int amongLookups = 0;
    m_storedTexts->substringAmongNow = [&](const QStringList &terms, const QList<ItemId> &among) {
        ++amongLookups;
        return std::optional(storage().substringMatchIDsAmong(terms, among));
    };
    const QList<QList<qint64>> held = answers();
    EXPECT_GT(amongLookups, 0) << "words past the held start are looked up";
    // Texts read one by one for items the model holds no text of.
    for (qint64 id = 1; id <= 8; ++id)
        search.evictBlob(ItemId { id });
    const QList<QList<qint64>> computed = answers();
    for (qsizetype i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE(queries.at(i).toStdString());
        EXPECT_EQ(held.at(i), stored.at(i));
        EXPECT_EQ(computed.at(i), stored.at(i));
    }
    EXPECT_EQ(held.at(queries.indexOf(u"beyond"_s)), QList<qint64> {});
    EXPECT_EQ(held.at(queries.indexOf(u"past"_s)), QList<qint64> { 4 });
    EXPECT_EQ(held.at(queries.indexOf(u"学习"_s)), (QList<qint64> { 4, 3, 2 }));
    EXPECT_EQ(held.at(queries.indexOf(u"後"_s)), (QList<qint64> { 5 }));
    EXPECT_EQ(held.at(queries.indexOf(u"zq"_s)), (QList<qint64> { 6 }));
    EXPECT_EQ(held.at(queries.indexOf(u"鲸鱼"_s)), (QList<qint64> { 7 }));
    EXPECT_EQ(held.at(queries.indexOf(u"丙 丁"_s)), (QList<qint64> { 7 }));
    EXPECT_EQ(held.at(queries.indexOf(u"xy"_s)), (QList<qint64> { 8 }));
    EXPECT_EQ(held.at(queries.indexOf(u"戊己"_s)), (QList<qint64> { 8 }));
}

// A term the held start of long texts lacks is looked up in the database among those texts
// alone; until the answer comes the list shows what it showed, then the query's own list. Texts
// copied or changed while the query stands are looked up by themselves, at once.
TEST_F(SearchFixture, AQueryPastTheHeldStartOfLongTextsShowsWhatItShowedUntilTheDatabaseAnswers)
{
    const QString filler = QString(SearchText::heldBytes, u'-');
    const auto longText
        = [&](const QString &tail) -> QString { return u"alpha "_s + filler + tail; };
    constexpr qint64 longItems = 40;
    QList<qint64> everyItem;
    for (qint64 id = longItems + 1; id >= 1; --id) {
        seed(textItem(id, id > longItems ? u"beta zq"_s : longText(id == 5 ? u" zq"_s : u""_s),
                      double(id)));
        everyItem.append(id);
    }
    SearchModel &search = wire();
    search.startBuildingSearchTexts();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !search.isBuildingSearchTexts(); }, 10000));

    QList<QList<ItemId>> asked;
    QList<StoredTextLookups::Answer> answers;
    m_storedTexts->substringAmong
        = [&](const QStringList &, const QList<ItemId> &among, StoredTextLookups::Answer done) {
              asked.append(among);
              answers.append(std::move(done));
          };
    QList<QList<ItemId>> askedAtOnce;
    m_storedTexts->substringAmongNow = [&](const QStringList &terms, const QList<ItemId> &among) {
        askedAtOnce.append(among);
        return std::optional(storage().substringMatchIDsAmong(terms, among));
    };
    // Found in every held start: no lookup.
    EXPECT_EQ(idsFor(u"a"_s), everyItem);
    EXPECT_TRUE(asked.isEmpty() && askedAtOnce.isEmpty());

    QSignalSpy answered(&search, &SearchModel::pendingSearchAnswered);
    EXPECT_EQ(idsFor(u"zq"_s), everyItem);
    EXPECT_TRUE(search.isSearchPending());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).size(), longItems) << "only the cut texts whose start lacks the term";
    EXPECT_FALSE(asked.at(0).contains(ItemId { longItems + 1 }));
    const Storage::SubstringMatches found
        = Storage::substringMatchIDsAmongAt(storage().databasePath(), { u"zq"_s }, asked.at(0));
    answers.at(0)(SearchModel::StoredMatches { found.ids, found.newest });
    EXPECT_EQ(answered.count(), 1);
    EXPECT_FALSE(search.isSearchPending());
    EXPECT_EQ(idsOf(search.filtered()), (QList<qint64> { longItems + 1, 5 }));

    // The answer stands for the query's next lists; a changed and a new text are read alone.
    model().updateContent(ItemId { 7 }, { .content = longText(u" zq"_s), .preview = u"a"_s });
    EXPECT_EQ(idsOf(search.filtered()), (QList<qint64> { longItems + 1, 7, 5 }));
    EXPECT_FALSE(search.isSearchPending());
    ASSERT_TRUE(model().add(CapturedContent::text(longText(u" zq new"_s))));
    const qint64 added = model().items().first().id.value;
    EXPECT_EQ(idsOf(search.filtered()), (QList<qint64> { added, longItems + 1, 7, 5 }));
    model().updateContent(ItemId { 5 }, { .content = longText(u""_s), .preview = u"a"_s });
    EXPECT_EQ(idsOf(search.filtered()), (QList<qint64> { added, longItems + 1, 7 }));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(askedAtOnce,
              (QList<QList<ItemId>> { { ItemId { 7 } }, { ItemId { added } }, { ItemId { 5 } } }));
}

// What the model holds of a stored text: a short one whole and once, a longer one's start.
TEST(SearchTextDefinition, HoldsAShortTextOnceAndTheStartOfALongerOne)
{
    const QByteArray fill(SearchText::heldBytes - 2, 'x');
    const QByteArray start = fill.first(SearchText::cutHeldBytes);
    struct Case
    {
        const char *name;
        QByteArray head;
        bool whole;
        QByteArray held;
        bool cut;
    };
    const Case cases[] = {
        { "a short text, kept as preview and content", "note 甲\n\nkate\nnote 甲", true,
          "note 甲\n\nkate", false },
        { "a short text with a title", "a\ntitle\n\nb", true, "a\ntitle\n\nb", false },
        { "the start of a text not read whole", "abc", false, "abc", true },
        { "exactly the bound", fill + "yz", true, fill + "yz", false },
        { "one byte more: the start alone", fill + "yzw", true, start, true },
        { "a character across the start's end is left out",
          start.first(SearchText::cutHeldBytes - 1) + "甲" + fill, true,
          start.first(SearchText::cutHeldBytes - 1), true },
        { "repeated only once the copy is dropped", fill + "\n" + fill, true, fill, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray held = "kept";
        EXPECT_EQ(SearchText::appendHeld(held, c.head, c.whole), c.cut);
        EXPECT_EQ(held, "kept" + c.held);
        EXPECT_LE(held.size() - 4, SearchText::heldBytes);
    }
}

TEST_F(SearchModelQueries, QueriesDuringTheBuildOfTheSearchTextsFindTheSameCards)
{
    SearchModel &search = *m_search;
    int databaseScans = 0;
    // Answered at once, so that every answer here is the database's.
    answerSubstringsFromTheDatabase(&databaseScans);
    const QStringList queries = {
        u"o"_s, u"wo"_s, u"WO"_s, u"學"_s, u"学习"_s, u"測試"_s, u"简"_s, u"hello wo"_s,
        u"world o"_s, u"type:url ex"_s, u"app:kat l"_s, u"3×"_s, u"zz"_s, u"hello"_s, u"\n"_s,
    };
    const auto answers = [&] {
        QList<QList<qint64>> result;
        for (const QString &query : queries)
            result.append(idsFor(query));
        return result;
    };

    // The worker's texts come back through the event loop, which does not run here.
    search.startBuildingSearchTexts();
    ASSERT_TRUE(search.isBuildingSearchTexts());
    const QList<QList<qint64>> during = answers();
    EXPECT_GT(databaseScans, 0);
    EXPECT_EQ(search.searchBlobCacheSize(), 0) << "no text computed on this thread";

    QSignalSpy built(&search, &SearchModel::searchTextsBuilt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !search.isBuildingSearchTexts(); }, 10000));
    EXPECT_EQ(built.count(), 1);
    EXPECT_EQ(search.searchBlobCacheSize(), 7);
    databaseScans = 0;
    const QList<QList<qint64>> after = answers();
    EXPECT_EQ(databaseScans, 0);
    for (qsizetype i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE(queries.at(i).toStdString());
        EXPECT_EQ(during.at(i), after.at(i));
    }
    EXPECT_EQ(after.at(0), (QList<qint64> { 2, 1, 7 }));
    EXPECT_EQ(after.at(3), (QList<qint64> { 4 }));
    EXPECT_EQ(after.at(4), (QList<qint64> { 4 }));
    EXPECT_EQ(after.at(12), (QList<qint64> {}));

    // An item edited while a build runs is not given the build's stale text.
    search.setSearchText(QString());
    search.startBuildingSearchTexts();
    model().updateContent(ItemId { 1 }, { .content = u"quiet"_s, .preview = u"quiet"_s });
    EXPECT_EQ(idsFor(u"qu"_s), (QList<qint64> { 1 }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !search.isBuildingSearchTexts(); }, 10000));
    EXPECT_EQ(idsFor(u"qu"_s), (QList<qint64> { 1 }));
    EXPECT_EQ(idsFor(u"wo"_s), (QList<qint64> {}));
}

// The database's answer comes later through the event loop: until then the list is empty and
// says so; a newer query overtakes an older one; items changed or added after the rows were
// read are tested by their own text.
TEST_F(SearchModelQueries, ADatabaseAnswerArrivingLaterFillsTheListOfTheNewestQuery)
{
    SearchModel &search = *m_search;
    struct Request
    {
        QStringList terms;
        StoredTextLookups::Answer done;
        Storage::SubstringMatches found;
    };
    QList<Request> requests;
    m_storedTexts->substring = [&](const QStringList &terms, StoredTextLookups::Answer done) {
        requests.append({ terms, std::move(done),
                          Storage::substringMatchIDsAt(storage().databasePath(), terms) });
    };
    const auto answer = [&](qsizetype i) {
        requests[i].done(
            SearchModel::StoredMatches { requests.at(i).found.ids, requests.at(i).found.newest });
    };
    QSignalSpy invalidated(&search, &SearchModel::filteredInvalidated);

    search.startBuildingSearchTexts(); // its texts arrive only when the event loop runs
    EXPECT_EQ(idsFor(u"wo"_s), QList<qint64> {});
    EXPECT_TRUE(search.isSearchPending());
    EXPECT_EQ(idsFor(u"o"_s), QList<qint64> {});
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(1).terms, QStringList { u"o"_s });
    // A type filter over the same query asks no second time.
    search.setTypeFilter(ItemType::text);
    EXPECT_EQ(idsOf(search.filtered()), QList<qint64> {});
    search.setTypeFilter(std::nullopt);
    EXPECT_EQ(requests.size(), 2);

    invalidated.clear();
    answer(0);
    EXPECT_EQ(invalidated.count(), 0) << "the overtaken answer is dropped";
    EXPECT_EQ(idsOf(search.filtered()), QList<qint64> {});
    EXPECT_TRUE(search.isSearchPending());

    // Changed and added after the rows were read: not in the answer, found all the same.
    model().updateContent(ItemId { 5 }, { .content = u"now with o"_s, .preview = u"now with o"_s });
    const std::optional<HistoryModel::AddOutcome> added
        = model().add(CapturedContent::text(u"brand new o"_s));
    ASSERT_TRUE(added);
    invalidated.clear();
    answer(1);
    EXPECT_GE(invalidated.count(), 1);
    EXPECT_EQ(idsOf(search.filtered()), (QList<qint64> { added->item.id.value, 5, 2, 1, 7 }));
    EXPECT_FALSE(search.isSearchPending());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !search.isBuildingSearchTexts(); }, 10000));
    EXPECT_EQ(idsFor(u"o"_s), (QList<qint64> { added->item.id.value, 5, 2, 1, 7 }));
    EXPECT_EQ(requests.size(), 2) << "the texts answer once they are here";
}

// A build asked for while a query stands (the history's rest coming in as the first search is
// typed) waits until the query is emptied; the database answers the query meanwhile.
TEST_F(SearchModelQueries, ABuildAskedForDuringASearchStartsWhenTheQueryIsEmptied)
{
    SearchModel &search = *m_search;
    int databaseScans = 0;
    answerSubstringsFromTheDatabase(&databaseScans);
    // Each way the field is emptied: as the panel's keys and empty state do it (the debounce
    // then runs for the empty input), as the panel does at its showing and hiding, and text typed
    // and taken back before the debounce ends.
    const std::function<void()> emptyings[] = {
        [&] {
            search.cancelSearchDebounce();
            search.setSearchInput(QString());
            search.setSearchText(QString());
        },
        [&] { search.clearSearch(); },
        [&] {
            search.setSearchText(QString());
            search.setSearchInput(u"x"_s);
            search.setSearchInput(QString());
        },
    };
    for (size_t i = 0; i < std::size(emptyings); ++i) {
        SCOPED_TRACE(i);
        search.clearSearchBlobCache();
        search.setSearchInput(u"wo"_s);
        search.startBuildingSearchTexts();
        ASSERT_TRUE(search.isBuildingSearchTexts());
        databaseScans = 0;
        EXPECT_EQ(idsFor(u"wo"_s), (QList<qint64> { 1 }));
        EXPECT_EQ(databaseScans, 1);
        emptyings[i]();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !search.isBuildingSearchTexts(); }, 10000));
        EXPECT_EQ(search.searchBlobCacheSize(), 7);
    }
}

// A list waiting for the database's answer is made from the texts when they come first.
TEST_F(SearchModelQueries, TheBuiltTextsAnswerAQueryStillWaitingForTheDatabase)
{
    SearchModel &search = *m_search;
    int asked = 0;
    m_storedTexts->substring
        = [&](const QStringList &, const StoredTextLookups::Answer &) { ++asked; };
    search.startBuildingSearchTexts();
    EXPECT_EQ(idsFor(u"學"_s), QList<qint64> {});
    EXPECT_TRUE(search.isSearchPending());
    QSignalSpy invalidated(&search, &SearchModel::filteredInvalidated);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !search.isBuildingSearchTexts(); }, 10000));
    EXPECT_GE(invalidated.count(), 1);
    EXPECT_EQ(idsOf(search.filtered()), QList<qint64> { 4 });
    EXPECT_EQ(asked, 1);
}

TEST(SearchTextStoreMatch, TermsMatchWithinOneTextOnly)
{
    SearchTextStore store;
    store.insert(ItemId { 1 }, u"ab"_s);
    store.insert(ItemId { 2 }, u"cd 學習"_s);
    store.insert(ItemId { 3 }, u"abcd"_s);
    const auto matching = [&](const QStringList &terms) {
        const SearchTextStore::Matches matches = store.matchAll(terms);
        QList<qint64> ids;
        for (const qint64 id : { 1, 2, 3, 4 }) {
            if (matches.matches(ItemId { id }).value_or(false))
                ids.append(id);
        }
        return ids;
    };
    EXPECT_EQ(matching({ u"bc"_s }), (QList<qint64> { 3 })); // never across two texts
    EXPECT_EQ(matching({ u"b"_s, u"d"_s }), (QList<qint64> { 3 }));
    EXPECT_EQ(matching({ u"習"_s }), (QList<qint64> { 2 }));
    EXPECT_EQ(matching({ QString(QChar(0)) }), (QList<qint64> {}));
    EXPECT_FALSE(store.matchAll({ u"a"_s }).matches(ItemId { 4 }).has_value());

    // Replaced texts are dropped from matching and, once they are most of it, from memory.
    const QString big(5000, u'x');
    for (int i = 0; i < 4; ++i)
        store.insert(ItemId { 1 }, big);
    EXPECT_EQ(matching({ u"ab"_s }), (QList<qint64> { 3 }));
    EXPECT_EQ(matching({ u"xx"_s }), (QList<qint64> { 1 }));
    EXPECT_LT(store.byteSize(), 2 * big.size());
    store.remove(ItemId { 1 });
    EXPECT_EQ(matching({ u"x"_s }), (QList<qint64> {}));
    EXPECT_EQ(store.size(), 2);
}

TEST(SearchTextStoreMatch, AgreesWithAPlainSubstringTestAtEveryPlace)
{
    // The scan tests sixteen places at a time and finishes the last stretch of the buffer on
    // its own; a needle at any offset, across the stretch's edge, or one whose first and last
    // bytes agree with a place where the middle does not, must be found exactly where a plain
    // substring test finds it.
    QStringList texts;
    for (int length = 0; length < 70; ++length) {
        QString text;
        for (int i = 0; i < length; ++i)
            text += QChar(u'a' + (i * 7 + length) % 5);
        if (length % 9 == 4)
            text += u"會議x"_s;
        texts.append(text);
    }
    texts.append(u"axxb axb ab"_s);
    const QStringList needles = { u"a"_s,     u"ab"_s,   u"ba"_s,      u"cda"_s, u"axb"_s,
                                  u"eabcd"_s, u"議x"_s,  u"會議"_s,    u"ee"_s,  u"dddd"_s,
                                  u"xb a"_s,  u"ab\n"_s, u"abcdeabc"_s };
    for (const bool backwards : { false, true }) {
        SearchTextStore store;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const qsizetype index = backwards ? texts.size() - 1 - i : i;
            store.insert(ItemId { index + 1 }, texts.at(index));
        }
        for (const QString &needle : needles) {
            SCOPED_TRACE(needle.toStdString());
            const SearchTextStore::Matches matches = store.matchAll({ needle });
            for (qsizetype i = 0; i < texts.size(); ++i) {
                EXPECT_EQ(matches.matches(ItemId { i + 1 }), texts.at(i).contains(needle))
                    << texts.at(i).toStdString();
            }
        }
    }
}

// The store against a plain map of the same operations: after each case every id, held or not,
// must answer as the map does, looked up on its own and at a place in a list.
TEST(SearchTextStoreMatch, FindsEachItemsTextWhateverTheOrderAndHistoryOfItsEntries)
{
    struct Op
    {
        qint64 id;
        std::optional<QString> text; // none: remove
    };
    const auto descending = [](qint64 from, qint64 to) {
        std::vector<Op> ops;
        for (qint64 id = from; id >= to; --id)
            ops.push_back({ id, u"t%1 %2"_s.arg(id).arg(id % 7 == 0 ? u"seven"_s : u""_s) });
        return ops;
    };
    const auto join = [](std::vector<Op> a, const std::vector<Op> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Many replacements and removals over few ids: long probe runs in the table, removals in
    // their middle, and enough dropped text to make the buffer compact itself several times.
    // Scattered ids, as many as keep the table three quarters full, some of them beyond 32 bits
    // or negative.
    std::vector<Op> churn;
    std::mt19937_64 random(7);
    std::vector<qint64> pool;
    for (int i = 0; i < 460; ++i)
        pool.push_back(i % 3 ? qint64(random() >> 33) : qint64(random() >> 20) - (qint64(1) << 43));
    quint32 state = 12345;
    for (int i = 0; i < 8000; ++i) {
        state = state * 1103515245 + 12345;
        const qint64 id = pool[(state >> 16) % pool.size()];
        if ((state >> 8) % 5 == 0)
            churn.push_back({ id, std::nullopt });
        else
            churn.push_back({ id, QString((state >> 4) % 200, u'a') + u"seven"_s.left(i % 6) });
    }
    std::vector<Op> outOfOrder;
    for (const qint64 id : { 5LL, 1LL, 0LL, -3LL, 1LL << 40, 9LL, (1LL << 40) + 1, 2LL, 7LL,
                             0xfffffffeLL, 0xffffffffLL, 0xfffffffdLL })
        outOfOrder.push_back({ id, u"t%1 seven"_s.arg(id) });
    outOfOrder.push_back({ 9, std::nullopt });
    outOfOrder.push_back({ 2, u"two"_s });

    const struct
    {
        const char *name;
        std::vector<Op> ops;
    } cases[] = {
        { "a build in list order", descending(2000, 1) },
        { "new items after a build", join(descending(500, 1), descending(510, 501)) },
        { "texts replaced and removed after a build",
          join(descending(300, 1),
               { { 150, u"replaced seven"_s },
                 { 1, std::nullopt },
                 { 300, std::nullopt },
                 { 42, u"x"_s },
                 { 42, u"y seven"_s },
                 { 1, u"back seven"_s } }) },
        { "ids out of order", outOfOrder },
        { "churn", churn },
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        SearchTextStore store;
        std::map<qint64, QString> expected;
        std::vector<qint64> order; // the ids as a list would show them: newest insert first
        for (const Op &op : testCase.ops) {
            std::erase(order, op.id);
            if (op.text) {
                store.insert(ItemId { op.id }, *op.text);
                expected[op.id] = *op.text;
                order.insert(order.begin(), op.id);
            } else {
                store.remove(ItemId { op.id });
                expected.erase(op.id);
            }
        }
        ASSERT_EQ(store.size(), qsizetype(expected.size()));
        const SearchTextStore::Matches matches = store.matchAll({ u"seven"_s });
        std::set<qint64> ids;
        for (const Op &op : testCase.ops)
            ids.insert(op.id);
        ids.insert(-1000);
        for (const qint64 id : ids) {
            const auto found = expected.find(id);
            EXPECT_EQ(store.contains(ItemId { id }), found != expected.end()) << id;
            const std::optional<bool> answer = matches.matches(ItemId { id });
            if (found == expected.end())
                EXPECT_FALSE(answer.has_value()) << id;
            else
                EXPECT_EQ(answer, found->second.contains(u"seven"_s)) << id;
        }
        for (size_t position = 0; position < order.size(); ++position) {
            EXPECT_EQ(matches.matches(ItemId { order[position] }, qsizetype(position)),
                      expected.at(order[position]).contains(u"seven"_s))
                << order[position];
        }
    }
}

TEST(SearchTextStoreMatch, TextsFarIntoTheBufferAndTextsBeyondItsLimit)
{
    SearchTextStore store;
    store.insert(ItemId { 1 }, QString((1 << 24) + 3, u'a')); // past 16- and 24-bit offsets
    store.insert(ItemId { 2 }, u"needle"_s);
    store.insert(ItemId { 3 }, u"bb"_s);
    SearchTextStore::Matches matches = store.matchAll({ u"ee"_s });
    EXPECT_EQ(matches.matches(ItemId { 2 }), true);
    EXPECT_EQ(matches.matches(ItemId { 3 }), false);
    EXPECT_EQ(store.matchAll({ u"ab"_s }).matches(ItemId { 1 }), false);
    store.remove(ItemId { 1 }); // compacts: the others move to the front
    EXPECT_LT(store.byteSize(), 64);
    EXPECT_EQ(store.matchAll({ u"bb"_s }).matches(ItemId { 3 }), true);

    // A text that would pass the limit is not held, so its item is tested from the item itself;
    // its earlier text is dropped, not left to answer for it.
    SearchTextStore small(16);
    small.insert(ItemId { 1 }, u"abcdef"_s);
    small.insert(ItemId { 2 }, u"ghijklmnopq"_s);
    EXPECT_TRUE(small.contains(ItemId { 1 }));
    EXPECT_FALSE(small.contains(ItemId { 2 }));
    small.insert(ItemId { 1 }, u"abcdefghijklmnopqrstu"_s);
    EXPECT_FALSE(small.contains(ItemId { 1 }));
    EXPECT_FALSE(small.matchAll({ u"a"_s }).matches(ItemId { 1 }).has_value());
    small.insert(ItemId { 2 }, u"gh"_s);
    EXPECT_EQ(small.matchAll({ u"g"_s }).matches(ItemId { 2 }), true);
}

TEST_F(SearchModelQueries, TypeFilterAppliesToViewsAndSearchAlike)
{
    SearchModel &search = *m_search;
    search.setTypeFilter(ItemType::url);
    EXPECT_EQ(idsFor(u""_s), (QList<qint64> { 2 }));
    EXPECT_EQ(idsFor(u"type:image"_s), (QList<qint64> {}));
    EXPECT_EQ(idsFor(u"type:url"_s), (QList<qint64> { 2 }));

    QSignalSpy changed(&search, &SearchModel::typeFilterChanged);
    search.filtered();
    ASSERT_TRUE(search.hasFilteredCache());
    search.setTypeFilter(ItemType::url);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(search.hasFilteredCache());
}

// Clearing the search empties the field and the query; the list is made again only when the
// query held text (text typed in the field only has not filtered it yet).
TEST_F(SearchModelQueries, ClearingTheSearchDropsTheListOnlyWhenTheQueryHeldText)
{
    struct Case
    {
        const char *name;
        QString input;
        QString text;
        bool listDropped;
    };
    const Case cases[] = {
        { "already clear", u""_s, u""_s, false },
        { "typed, not yet searched", u"hello"_s, u""_s, false },
        { "searched", u"hello"_s, u"hello"_s, true },
        { "field emptied, debounce pending", u""_s, u"hello"_s, true },
    };
    SearchModel &search = *m_search;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        search.setSearchText(c.text);
        search.setSearchInput(c.input);
        search.filtered();
        ASSERT_TRUE(search.hasFilteredCache());
        QSignalSpy invalidated(&search, &SearchModel::filteredInvalidated);
        search.clearSearch();
        EXPECT_TRUE(search.searchInput().isEmpty());
        EXPECT_TRUE(search.searchText().isEmpty());
        EXPECT_FALSE(search.isSearchDebouncePending());
        EXPECT_EQ(search.hasFilteredCache(), !c.listDropped);
        EXPECT_EQ(invalidated.count() > 0, c.listDropped);
        EXPECT_EQ(search.filtered().size(), 5); // the history's five items
    }
}

TEST_F(SearchModelQueries, SearchTextsFollowTheItems)
{
    SearchModel &search = *m_search;
    HistoryModel &history = model();
    EXPECT_EQ(idsFor(u"fr"_s), (QList<qint64> {}));
    EXPECT_GT(search.searchBlobCacheSize(), 0);

    QSignalSpy persisted(&search, &SearchModel::persistBlob);
    history.updateContent(ItemId { 1 },
                          { .content = u"fresh words"_s, .preview = u"fresh words"_s });
    ASSERT_EQ(persisted.count(), 1);
    // Made of the stored preview and content, not of what the list holds.
    EXPECT_EQ(persisted.first().at(1).toString(), u"fresh words\n\nkate\nfresh words"_s);
    EXPECT_EQ(idsFor(u"fr"_s), (QList<qint64> { 1 }));
    EXPECT_EQ(idsFor(u"fresh"_s), (QList<qint64> { 1 })); // the index has the stored text
    history.updateTitle(ItemId { 1 }, u"Renamed"_s);
    EXPECT_EQ(column(ItemId { 1 }, "search_blob").toString(),
              u"fresh words\nrenamed\nkate\nfresh words"_s);
    EXPECT_EQ(idsFor(u"fresh renamed"_s), (QList<qint64> { 1 }));

    // Forgetting a search text keeps the list; deleting the item drops both.
    search.filtered();
    search.evictBlob(ItemId { 1 });
    EXPECT_TRUE(search.hasFilteredCache());
    history.deleteItems({ *history.item(ItemId { 1 }) }, HistoryModel::DeleteScope::history);
    EXPECT_FALSE(search.hasFilteredCache());
    EXPECT_EQ(idsFor(u"fr"_s), (QList<qint64> {}));
}

TEST_F(SearchFixture, ViewListsAndTheirOrders)
{
    const auto pinnedAt = [this](qint64 id, qint64 order, double at) {
        ClipboardItem pinned = item(id, u"p"_s + QString::number(id), at);
        pinned.pinned = true;
        pinned.pinOrder = order;
        return pinned;
    };
    const auto filedAt = [this](qint64 id, qint64 order, double at, qint64 category) {
        ClipboardItem filed = item(id, u"f"_s + QString::number(id), at);
        filed.categoryID = CategoryId { category };
        filed.sortOrder = order;
        filed.inHistory = false;
        return filed;
    };
    seed(pinnedAt(1, 2, 100));
    seed(pinnedAt(2, -1, 50));
    seed(pinnedAt(3, 2, 300));
    seed(filedAt(4, 5, 100, 8));
    seed(filedAt(5, 1, 100, 8));
    seed(filedAt(6, 5, 200, 8));
    seed(filedAt(7, 0, 200, 9));
    SearchModel &search = wire();

    struct Case
    {
        const char *name;
        ViewMode view;
        QList<qint64> expected;
    };
    const Case cases[] = {
        { "history", ViewMode::history(), { 3, 1, 2 } },
        { "pinboard", ViewMode::pinboard(), { 2, 3, 1 } },
        { "category", ViewMode::category(CategoryId { 8 }), { 5, 6, 4 } },
        { "other category", ViewMode::category(CategoryId { 9 }), { 7 } },
        { "empty category", ViewMode::category(CategoryId { 10 }), {} },
    };
    QSignalSpy viewChanged(&search, &SearchModel::viewModeChanged);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        search.setViewMode(c.view);
        EXPECT_EQ(idsOf(search.filtered()), c.expected);
    }
    EXPECT_EQ(viewChanged.count(), 4);
}

TEST_F(SearchFixture, SortOptions)
{
    ClipboardItem ten = item(1, u"a"_s, 300);
    ten.title = u"Item 10"_s;
    ClipboardItem two = item(2, u"b"_s, 100);
    two.title = u"item 2"_s;
    ClipboardItem twoAgain = item(3, u"c"_s, 200);
    twoAgain.title = u"item 2"_s;
    ClipboardItem untitled = item(4, u"d"_s, 400, u"Zed"_s);
    for (const ClipboardItem &i : { ten, two, twoAgain, untitled })
        seed(i);
    SearchModel &search = wire();

    struct Case
    {
        SortOption option;
        QList<qint64> expected;
    };
    const Case cases[] = {
        { SortOption::defaultOrder, { 4, 1, 3, 2 } },
        { SortOption::newestFirst, { 4, 1, 3, 2 } },
        { SortOption::oldestFirst, { 2, 3, 1, 4 } },
        // Numbers by value, letter case ignored, equal titles in the default order.
        { SortOption::byName, { 3, 2, 1, 4 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(toStorageString(c.option).toString().toStdString());
        search.setSortOption(c.option);
        EXPECT_EQ(idsOf(search.filtered()), c.expected);
    }
}

// Lists come newest first and are usually put in time order by a pass over them; lists that
// are not in order (the pinboard's own order) or hold equal times are sorted, equal times
// keeping the list's order, the search's hits as well as the views.
TEST_F(SearchFixture, TimeOrdersOfListsOutOfOrderOrWithEqualTimes)
{
    const auto pinned = [this](qint64 id, double createdAt, qint64 pinOrder) {
        ClipboardItem pin = item(id, u"note %1"_s.arg(id), createdAt);
        pin.pinned = true;
        pin.pinOrder = pinOrder;
        return pin;
    };
    for (const ClipboardItem &i :
         { item(1, u"note one"_s, 200), item(2, u"note two"_s, 100), item(3, u"note three"_s, 100),
           pinned(4, 100, 2), pinned(5, 300, 1), pinned(6, 100, 0) })
        seed(i);
    SearchModel &search = wire();
    search.setSortOption(SortOption::defaultOrder);
    const QList<qint64> history = idsOf(search.filtered());
    // Newest first; the four of equal time in the order they were loaded.
    ASSERT_EQ(history.size(), 6);
    ASSERT_EQ(history.first(2), (QList<qint64> { 5, 1 }));

    struct Case
    {
        ViewMode view;
        QString query;
        SortOption option;
        QList<qint64> expected;
    };
    const Case cases[] = {
        { ViewMode::pinboard(), u""_s, SortOption::defaultOrder, { 6, 5, 4 } },
        { ViewMode::pinboard(), u""_s, SortOption::newestFirst, { 5, 6, 4 } },
        { ViewMode::pinboard(), u""_s, SortOption::oldestFirst, { 6, 4, 5 } },
        { ViewMode::history(), u"note"_s, SortOption::newestFirst, history },
        // Equal times keep their order: not the list turned round.
        { ViewMode::history(), u"note"_s, SortOption::oldestFirst,
          { history.at(2), history.at(3), history.at(4), history.at(5), history.at(1),
            history.at(0) } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString() + " "
                     + toStorageString(c.option).toString().toStdString());
        search.setViewMode(c.view);
        search.setSearchText(c.query);
        search.setSortOption(c.option);
        EXPECT_EQ(idsOf(search.filtered()), c.expected);
    }
}

TEST_F(SearchFixture, TypingIsDebounced)
{
    SearchModel &search = wire();
    EXPECT_EQ(search.debounceInterval(), std::chrono::milliseconds(150));
    QSignalSpy text(&search, &SearchModel::searchTextChanged);

    search.setSearchInput(u"a"_s);
    search.setSearchInput(u"ab"_s);
    search.setSearchInput(u"abc"_s);
    EXPECT_TRUE(search.isSearchDebouncePending());
    EXPECT_EQ(search.searchText(), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !search.isSearchDebouncePending(); }, 5000));
    EXPECT_EQ(search.searchText(), u"abc"_s);
    EXPECT_EQ(text.count(), 1);

    // Typing back to the current query leaves nothing pending.
    search.setSearchInput(u"abcd"_s);
    search.setSearchInput(u"abc"_s);
    EXPECT_FALSE(search.isSearchDebouncePending());

    // Clearing while a debounce is pending empties the query at once and for good.
    search.setSearchInput(u"xyz"_s);
    search.cancelSearchDebounce();
    search.setSearchInput(QString());
    search.setSearchText(QString());
    EXPECT_EQ(search.searchText(), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !search.isSearchDebouncePending(); }, 5000));
    EXPECT_EQ(search.searchText(), QString());
    EXPECT_EQ(text.count(), 2);
}

TEST(SearchModelParse, TokensAndTypeNames)
{
    L10n::setLanguage(L10n::Language::en);
    const auto parsed = SearchModel::parseQuery(u"type:FILE app:漢字 Foo\u3000type:nope app: 體"_s);
    EXPECT_EQ(parsed.type, ItemType::file);
    EXPECT_EQ(parsed.app, u"汉字"_s);
    EXPECT_EQ(parsed.terms, (QStringList { u"foo"_s, u"type:nope"_s, u"app:"_s, u"体"_s }));

    EXPECT_EQ(SearchModel::matchType(u"Rich"_s), std::nullopt);
    EXPECT_EQ(SearchModel::matchType(u"rtf"_s), ItemType::rtf);
    EXPECT_EQ(SearchModel::matchType(u"連結"_s), std::nullopt);
    L10n::setLanguage(L10n::Language::hant);
    EXPECT_EQ(SearchModel::matchType(u"連結"_s), ItemType::url);
    EXPECT_EQ(SearchModel::matchType(u"Link"_s), std::nullopt);
    L10n::setLanguage(L10n::Language::en);
}

TEST(SearchTextDefinition, FoldsRunByRunAsTheWholeTextWouldFold)
{
    // The search text folds the runs of other than ASCII characters one by one; the index's
    // tokenizer and the search model's byte scan both rely on that giving what folding the
    // whole text gives, whatever the script mix.
    const QString texts[] = {
        u"Plain ASCII, Mixed Case"_s,
        u"我們學習漢語 and 繁體中文"_s,
        u"abc漢字def體，「引號」。"_s,
        u"Ünïcödé façade — ÄÖÜ ß"_s,
        u"emoji 👍🏽 後 臺 發 髮"_s,
        u"ＦＵＬＬＷＩＤＴＨ 全形"_s,
        u"İstanbul ΣΊΣΥΦΟΣ"_s,
        u""_s,
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        for (const ItemType type : allItemTypes) {
            ClipboardItem item;
            item.type = type;
            item.content = text;
            item.preview = text.left(5);
            item.title = u"Title 標題"_s;
            item.setAppName(u"應用程式"_s);
            QString whole = text.left(5) + u"\nTitle 標題\n應用程式"_s;
            if (type == ItemType::text || type == ItemType::url)
                whole += u'\n' + text;
            EXPECT_EQ(SearchText::of(item), ChineseConversion::toSimplified(whole.toLower()));
            // The worker writes the compact text as UTF-8 run by run; it must equal the text
            // the search computes for an item it finds without one.
            for (const bool shortText : { false, true }) {
                ClipboardItem compact = item;
                compact.preview = shortText ? text : text.left(5);
                compact.title = shortText ? std::nullopt : std::optional(u"KELVIN \u212A 標題"_s);
                compact.setAppName(shortText ? OptionalText(QString()) : item.appName());
                QByteArray utf8 = "kept";
                SearchText::appendCompact(utf8, compact);
                EXPECT_EQ(utf8, "kept" + SearchText::compact(compact).toUtf8());
            }
        }
    }
}

TEST(SearchTextDefinition, TakesTheSameStartOfALongContentInEveryForm)
{
    // At the cut: a plain character, a Chinese one (three UTF-8 bytes), and a surrogate pair
    // whose second half would lie past it (then neither half is taken).
    const QString pair = u"👍"_s;
    const QString ends[] = { u"ab"_s, u"學習"_s, pair + pair };
    for (const QString &end : ends) {
        SCOPED_TRACE(end.toStdString());
        for (const qsizetype shift : { qsizetype(-1), qsizetype(0), qsizetype(1) }) {
            QString content(SearchText::contentLimit - 2 + shift, u'x');
            content += end + u" 漢字 beyond"_s;
            const QStringView cut = SearchText::searchablePart(QStringView(content));
            EXPECT_LE(cut.size(), SearchText::contentLimit);
            EXPECT_FALSE(cut.last().isHighSurrogate());
            const QByteArray utf8 = content.toUtf8();
            EXPECT_EQ(SearchText::searchablePart(QUtf8StringView(utf8)).toString(), cut.toString());

            ClipboardItem item;
            item.type = ItemType::text;
            item.content = content;
            item.preview = u"x"_s;
            QByteArray compact;
            SearchText::appendCompact(compact, item);
            EXPECT_EQ(QString::fromUtf8(compact), SearchText::of(item));
            EXPECT_FALSE(SearchText::of(item).contains(u"beyond"_s));
        }
    }
}

TEST(SearchModelUnwired, YieldsAnEmptyList)
{
    SearchModel search;
    search.setSearchText(u"anything"_s);
    EXPECT_TRUE(search.filtered().isEmpty());
}

} // namespace
} // namespace mopsel::test
