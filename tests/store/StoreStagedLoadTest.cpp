// SPDX-License-Identifier: GPL-3.0-or-later
// The staged load of a long history: the first stage at once, the rest merged after launch, and
// what the user does in between.
#include <functional>
#include <optional>

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "Core/Model/ContentHasher.h"
#include "Core/Model/ItemPreview.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Store/ItemDeletion.h"
#include "StoreFixture.h"

namespace mopsel::test {
namespace {

constexpr int kRows = 10000;

QList<qint64> idsOf(const QList<ClipboardItem> &items)
{
    QList<qint64> ids;
    ids.reserve(items.size());
    for (const ClipboardItem &item : items)
        ids.append(item.id.value);
    return ids;
}

QString rowText(int i)
{
    // "needle" in every 97th row, "zq" in every 1,013th: spread over the first stage and the rest.
    QString text = QStringLiteral("row %1 of the long history").arg(i);
    if (i % 97 == 0)
        text += QStringLiteral(" needle");
    if (i % 1013 == 0)
        text += QStringLiteral(" zq");
    return text;
}

// Every 50th row a link, every other one from another application.
ItemType rowType(int i)
{
    return i % 50 == 1 ? ItemType::url : ItemType::text;
}

QString rowAppName(int i)
{
    return i % 2 == 0 ? QStringLiteral("Viewer") : QStringLiteral("Editor");
}

class StoreStagedLoad : public StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        m_settings->setMaxHistoryItems(100000);
        seedRows();
    }

    // The same history in a new database, in place of the one the test changed.
    void freshDatabase()
    {
        destroyStore();
        m_storage.reset();
        ASSERT_TRUE(QDir(m_dir.filePath(QStringLiteral("data"))).removeRecursively());
        m_storage = std::make_unique<Storage>(m_dir.filePath(QStringLiteral("data")));
        m_ids.clear();
        m_texts.clear();
        seedRows();
    }

    void seedRows()
    {
        const double base = 1.7e9;
        m_storage->transaction([&] {
            for (int i = 0; i < kRows; ++i) {
                const QString text = rowText(i);
                const ItemId id
                    = m_storage->insert({ .type = rowType(i),
                                          .content = text,
                                          .preview = ItemPreview::text(text),
                                          .hash = ContentHasher::hash(CapturedContent::text(text)),
                                          .createdAt = base + i,
                                          .appBundleID = QStringLiteral("org.example.Editor"),
                                          .appName = rowAppName(i) });
                m_ids.append(id);
                m_texts.insert(id, text);
            }
        });
        // Old rows pinned and filed: the first stage reads them whatever their age.
        m_storage->updatePinned(m_ids.at(3), true);
        const Category category = m_storage->insertCategory({ .name = QStringLiteral("Kept"),
                                                              .colorHex = QStringLiteral("#ff0000"),
                                                              .sortOrder = 0 });
        m_storage->updateCategory(m_ids.at(5), category.id);
    }

    // What a launch that read everything at once holds.
    QList<ClipboardItem> wholeList() { return m_storage->fetchAll(100000); }

    // The item's stored content: the list holds none of a plain text's words.
    QString textOf(const ClipboardItem &item)
    {
        if (!item.contentIsHead)
            return item.content;
        const auto seeded = m_texts.constFind(item.id);
        if (seeded != m_texts.cend())
            return *seeded;
        return QString::fromUtf8(m_storage->fetchContent(item.id).value_or(QByteArray()));
    }

    void waitForTheRest()
    {
        if (store().history().isFullyLoaded())
            return;
        QSignalSpy finished(&store().history(), &HistoryModel::loadingFinished);
        ASSERT_TRUE(finished.wait(60000));
        ASSERT_TRUE(store().history().isFullyLoaded());
    }

    // The list of the search once no lookup is on its way.
    QList<qint64> answeredSearch()
    {
        SearchModel &search = store().search();
        QList<qint64> ids = idsOf(search.filtered());
        while (search.isSearchPending()) {
            QSignalSpy answered(&search, &SearchModel::pendingSearchAnswered);
            if (!answered.wait(60000)) {
                ADD_FAILURE() << "the search was not answered";
                return {};
            }
            ids = idsOf(search.filtered());
        }
        return ids;
    }

    QList<ItemId> m_ids;
    QHash<ItemId, QString> m_texts;
};

TEST_F(StoreStagedLoad, TheFirstStageHoldsTheNewestScreenfulThePinnedAndTheFiledThenTheRest)
{
    const QList<ClipboardItem> whole = wholeList();
    makeStore();
    HistoryModel &history = store().history();
    ASSERT_FALSE(history.isFullyLoaded());
    const QList<ClipboardItem> &first = history.items();
    EXPECT_EQ(first.size(), HistoryModel::firstLoadCount + 2);
    EXPECT_EQ(first.first().id, m_ids.last());
    EXPECT_TRUE(idsOf(first).contains(m_ids.at(3).value));
    EXPECT_TRUE(idsOf(first).contains(m_ids.at(5).value));
    // The history's count is the whole history's from the start.
    qsizetype inHistory = 0;
    for (const ClipboardItem &item : first)
        inHistory += item.inHistory ? 1 : 0;
    EXPECT_EQ(inHistory + history.unloadedCount(), kRows);

    waitForTheRest();
    EXPECT_EQ(history.unloadedCount(), 0);
    EXPECT_EQ(idsOf(history.items()), idsOf(whole));
    EXPECT_EQ(history.items(), whole);
}

TEST_F(StoreStagedLoad, ASearchDuringTheLoadIsAnsweredBeforeTheRestAsItIsAfterwards)
{
    const QList<ClipboardItem> whole = wholeList();
    using Finds = std::function<bool(const ClipboardItem &)>;
    const auto has = [this](const char *word) -> Finds {
        return [this, word](const ClipboardItem &item) {
            return textOf(item).contains(QLatin1StringView(word));
        };
    };
    const Finds isLink = [](const ClipboardItem &item) { return item.type == ItemType::url; };
    struct Case
    {
        QString query;
        std::optional<ItemType> typeFilter;
        Finds finds;
    };
    // A term for the full-text index, one too short for it, both together, an application, a
    // type in the query and the bar's type filter alone.
    const QList<Case> cases = {
        { QStringLiteral("needle"), {}, has("needle") },
        { QStringLiteral("zq"), {}, has("zq") },
        { QStringLiteral("zq needle"), {},
          [&](const ClipboardItem &i) { return has("zq")(i) && has("needle")(i); } },
        { QStringLiteral("app:VIEW needle"), {},
          [&](const ClipboardItem &i) { return *i.appName() == u"Viewer" && has("needle")(i); } },
        { QStringLiteral("type:url ro"), {}, isLink },
        { QString(), ItemType::url, isLink },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        QList<qint64> expected;
        for (const ClipboardItem &item : whole) {
            if (item.inHistory && c.finds(item))
                expected.append(item.id.value);
        }
        // Some of them older than the first stage.
        ASSERT_FALSE(expected.isEmpty());
        ASSERT_LT(expected.last(), m_ids.at(kRows - HistoryModel::firstLoadCount).value);

        makeStore();
        HistoryModel &history = store().history();
        SearchModel &search = store().search();
        history.setMergeHeld(true);
        ASSERT_FALSE(history.isFullyLoaded());
        search.setTypeFilter(c.typeFilter);
        search.setSearchText(c.query);
        EXPECT_EQ(answeredSearch(), expected);
        // Answered while the rest is still out, which the panel's counts still hold.
        EXPECT_FALSE(history.isFullyLoaded());
        qsizetype inHistory = 0;
        for (const ClipboardItem &item : history.items())
            inHistory += item.inHistory ? 1 : 0;
        EXPECT_EQ(inHistory + history.unloadedCount(), kRows);

        // Once the rest is in, the list stays as it was: not pending again, nothing to answer.
        QSignalSpy answered(&search, &SearchModel::pendingSearchAnswered);
        history.setMergeHeld(false);
        waitForTheRest();
        EXPECT_FALSE(search.isSearchPending());
        EXPECT_EQ(idsOf(search.filtered()), expected);
        EXPECT_EQ(answered.count(), 0);
        EXPECT_EQ(idsOf(history.items()), idsOf(whole));
        search.invalidateFiltered();
        EXPECT_EQ(answeredSearch(), expected);
        destroyStore();
    }
}

// A query still waiting for what it may find when the rest comes in at once (Select All takes it
// in) is answered, also when a reader told of the change has made its list already: the panel
// selects the first card the query found on that answer.
TEST_F(StoreStagedLoad, AQueryWaitingWhenTheRestComesInIsAnswered)
{
    makeStore();
    HistoryModel &history = store().history();
    SearchModel &search = store().search();
    history.setMergeHeld(true);
    // As the panel's count does: the list is made again on every change.
    QObject::connect(&search, &SearchModel::filteredInvalidated, &search,
                     [&search] { search.filtered(); });
    search.setSearchText(QStringLiteral("needle"));
    ASSERT_TRUE(search.isSearchPending());
    QSignalSpy answered(&search, &SearchModel::pendingSearchAnswered);
    history.ensureFullyLoaded();
    ASSERT_TRUE(history.isFullyLoaded());
    EXPECT_FALSE(search.isSearchPending());
    EXPECT_EQ(answered.count(), 1);
    QList<qint64> expected;
    for (const ClipboardItem &item : wholeList()) {
        if (item.inHistory && textOf(item).contains(u"needle"))
            expected.append(item.id.value);
    }
    EXPECT_EQ(idsOf(search.filtered()), expected);
}

// Typed text has the rows it may find read while the search field's debounce still runs, so that
// the list is made at once when it ends; a term too short for the full-text index reads every row,
// and is left to the query that stands.
TEST_F(StoreStagedLoad, TypedTextHasItsRowsReadAheadDuringTheDebounce)
{
    const QList<ClipboardItem> whole = wholeList();
    const auto oldOnesWith = [&](const QString &word, const QString &without) {
        QList<ClipboardItem> found;
        for (const ClipboardItem &item : whole) {
            const QString text = textOf(item);
            if (item.id < m_ids.at(kRows - HistoryModel::firstLoadCount) && text.contains(word)
                && (without.isEmpty() || !text.contains(without)))
                found.append(item);
        }
        return found;
    };
    const QList<ClipboardItem> needles = oldOnesWith(QStringLiteral("needle"), QString());
    const QList<ClipboardItem> shortOnly
        = oldOnesWith(QStringLiteral(" zq"), QStringLiteral("needle"));
    ASSERT_FALSE(needles.isEmpty());
    ASSERT_FALSE(shortOnly.isEmpty());

    makeStore();
    HistoryModel &history = store().history();
    SearchModel &search = store().search();
    history.setMergeHeld(true);
    ASSERT_FALSE(history.isFullyLoaded());
    for (const ClipboardItem &item : needles)
        ASSERT_FALSE(history.item(item.id).has_value());
    // A debounce that does not end within the test.
    search.setDebounceInterval(std::chrono::hours(1));

    // The short term first: one reader takes the requests in turn, so once the long term's rows
    // are in, the short one's would be too had it been read.
    search.setSearchInput(QStringLiteral("zq"));
    search.setSearchInput(QStringLiteral("needle"));
    const ItemId oldestNeedle = needles.last().id;
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.item(oldestNeedle).has_value(); }, 60000));
    EXPECT_TRUE(search.searchText().isEmpty());
    for (const ClipboardItem &item : needles)
        EXPECT_TRUE(history.item(item.id).has_value());
    for (const ClipboardItem &item : shortOnly)
        EXPECT_FALSE(history.item(item.id).has_value());

    // The debounce's end makes the list at once, before the rest is in.
    search.setSearchText(search.searchInput());
    QList<qint64> expected;
    for (const ClipboardItem &item : whole) {
        if (item.inHistory && textOf(item).contains(u"needle"))
            expected.append(item.id.value);
    }
    EXPECT_EQ(idsOf(search.filtered()), expected);
    EXPECT_FALSE(search.isSearchPending());
    EXPECT_FALSE(history.isFullyLoaded());
}

// Text typed on after its start's list was shown finds a part of what the start found, whose rows
// are in already: the list is made at once instead of standing empty while the longer text's own
// read runs (a Return pressed then chose nothing). Text that is no narrower still waits for its own.
TEST_F(StoreStagedLoad, TextTypedOnKeepsTheListItsStartFound)
{
    const QList<ClipboardItem> whole = wholeList();
    const auto expectedFor = [&whole](const std::function<bool(const ClipboardItem &)> &found) {
        QList<qint64> ids;
        for (const ClipboardItem &item : whole) {
            if (item.inHistory && found(item))
                ids.append(item.id.value);
        }
        return ids;
    };
    const auto holds = [this](const ClipboardItem &item, QStringView word) {
        return textOf(item).contains(word);
    };
    makeStore();
    HistoryModel &history = store().history();
    SearchModel &search = store().search();
    history.setMergeHeld(true);
    search.setDebounceInterval(std::chrono::hours(1));

    search.setSearchText(QStringLiteral("needl"));
    ASSERT_EQ(answeredSearch(), expectedFor([&](const ClipboardItem &item) {
                  return holds(item, u"needl");
              }));

    struct Case
    {
        QString typedOn;
        std::function<bool(const ClipboardItem &)> found;
    };
    const QList<Case> cases {
        { QStringLiteral("needle"), [&](const ClipboardItem &item) { return holds(item, u"needle"); } },
        { QStringLiteral("needle history"),
          [&](const ClipboardItem &item) {
              return holds(item, u"needle") && holds(item, u"history");
          } },
        { QStringLiteral("type:url needle"),
          [&](const ClipboardItem &item) {
              return item.type == ItemType::url && holds(item, u"needle");
          } },
        { QStringLiteral("app:view needle"),
          [&](const ClipboardItem &item) {
              return item.appName() == QStringLiteral("Viewer") && holds(item, u"needle");
          } },
    };
    for (const Case &typed : cases) {
        SCOPED_TRACE(typed.typedOn.toStdString());
        // As the debounce ends: the text's own read, begun as it was typed, is still on its way.
        search.setSearchInput(typed.typedOn);
        search.setSearchText(typed.typedOn);
        EXPECT_EQ(idsOf(search.filtered()), expectedFor(typed.found));
        EXPECT_FALSE(search.isSearchPending());
    }
    EXPECT_FALSE(history.isFullyLoaded());

    // Shorter text may find rows not read yet: meanwhile the list shown stays.
    const QList<qint64> shown = idsOf(search.filtered());
    search.setSearchInput(QStringLiteral("need"));
    search.setSearchText(QStringLiteral("need"));
    EXPECT_EQ(idsOf(search.filtered()), shown);
    EXPECT_TRUE(search.isSearchPending());
    EXPECT_EQ(answeredSearch(), expectedFor([&](const ClipboardItem &item) {
                  return holds(item, u"need");
              }));
}

// A history holding more rows than its limit (the limit lowered since): a search during the load
// finds none of the rows beyond it, as the list made after the load holds none of them.
TEST_F(StoreStagedLoad, ASearchDuringTheLoadKeepsToTheHistoryLimit)
{
    constexpr int limit = kRows - 1000;
    QList<qint64> expected;
    const QList<ClipboardItem> whole = wholeList();
    for (const ClipboardItem &item : whole) {
        if (item.inHistory && !item.pinned && textOf(item).contains(u"needle")
            && item.id >= m_ids.at(kRows - limit))
            expected.append(item.id.value);
    }
    ASSERT_FALSE(expected.isEmpty());
    m_settings->setMaxHistoryItems(limit);
    makeStore();
    HistoryModel &history = store().history();
    SearchModel &search = store().search();
    history.setMergeHeld(true);
    ASSERT_FALSE(history.isFullyLoaded());
    search.setSearchText(QStringLiteral("needle"));
    EXPECT_EQ(answeredSearch(), expected);
    EXPECT_FALSE(history.isFullyLoaded());
    history.setMergeHeld(false);
    waitForTheRest();
    search.invalidateFiltered();
    EXPECT_EQ(answeredSearch(), expected);
}

// Another order of the whole history, and a search that finds more than may be taken in ahead of
// the rest, take the rest in first (which the held merge would otherwise keep out); meanwhile the
// list shown stays, never an empty one.
TEST_F(StoreStagedLoad, ListsOfMostOfTheHistoryTakeTheRestInFirst)
{
    struct Case
    {
        const char *name;
        SortOption sort;
        std::optional<ItemType> typeFilter;
        QString query;
        qsizetype count;
    };
    const QList<Case> cases = {
        { "oldest first", SortOption::oldestFirst, {}, QString(), kRows },
        { "by name", SortOption::byName, {}, QString(), kRows },
        { "texts", SortOption::defaultOrder, ItemType::text, QString(), kRows - kRows / 50 },
        { "a term in every row", SortOption::defaultOrder, {}, QStringLiteral("ro"), kRows },
        { "a word in every row", SortOption::defaultOrder, {}, QStringLiteral("history"), kRows },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeStore();
        HistoryModel &history = store().history();
        SearchModel &search = store().search();
        history.setMergeHeld(true);
        const QList<qint64> shown = idsOf(search.filtered());
        ASSERT_FALSE(shown.isEmpty());
        search.setSortOption(c.sort);
        search.setTypeFilter(c.typeFilter);
        search.setSearchText(c.query);
        if (search.isSearchPending()) {
            EXPECT_EQ(idsOf(search.filtered()), shown);
        }
        const QList<qint64> list = answeredSearch();
        EXPECT_TRUE(history.isFullyLoaded());
        ASSERT_EQ(list.size(), c.count);
        if (c.sort == SortOption::oldestFirst) {
            EXPECT_EQ(list.first(), m_ids.first().value);
        }
        destroyStore();
    }
}

TEST_F(StoreStagedLoad, ACopyDuringTheLoadIsInTheHistoryOnce)
{
    struct Case
    {
        const char *name;
        QString text;
        bool isNew;
    };
    const QList<Case> cases = {
        { "a new text", QStringLiteral("copied while loading"), true },
        { "the text of an item not loaded yet", rowText(20), false },
        { "the text of an item of the first stage", rowText(kRows - 3), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeStore();
        ASSERT_FALSE(store().history().isFullyLoaded());
        const qsizetype capturesBefore = m_captures.size();
        ASSERT_TRUE(store().addInBackground(
            CapturedContent::text(c.text),
            AppIdentity { QStringLiteral("org.example.Editor"), QStringLiteral("Editor") }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_captures.size() > capturesBefore; }, 60000));
        waitForTheRest();

        const QList<ClipboardItem> &items = store().history().items();
        ASSERT_FALSE(items.isEmpty());
        EXPECT_EQ(textOf(items.first()), c.text);
        const auto copies
            = std::count_if(items.cbegin(), items.cend(),
                            [&](const ClipboardItem &i) { return textOf(i) == c.text; });
        EXPECT_EQ(copies, 1);
        // Nothing lost either: the list is the one a launch now would read.
        EXPECT_EQ(idsOf(items), idsOf(wholeList()));
        destroyStore();
    }
    // One row was added in all.
    EXPECT_EQ(wholeList().size(), kRows + 1);
}

// A copy during the load of a text that a pinned item holds as well, whose newest row is still to
// come with the rest: the row the database named, which the capture's worker moved to the top, is
// the card on top; the pinned item stays where it was, not a second card with the same text there.
TEST_F(StoreStagedLoad, ACopyDuringTheLoadMovesTheRowTheDatabaseNamedNotAnotherWithItsText)
{
    const QString text = rowText(3);
    ASSERT_TRUE(m_storage->fetchItem(m_ids.at(3))->pinned);
    // Newer than the pinned row, older than the first stage.
    const ItemId newest
        = m_storage->insert({ .type = ItemType::text,
                              .content = text,
                              .preview = ItemPreview::text(text),
                              .hash = ContentHasher::hash(CapturedContent::text(text)),
                              .createdAt = 1.7e9 + 20.5,
                              .appBundleID = QStringLiteral("org.example.Editor"),
                              .appName = QStringLiteral("Editor") });
    m_texts.insert(newest, text);
    makeStore();
    HistoryModel &history = store().history();
    history.setMergeHeld(true);
    ASSERT_FALSE(history.item(newest));
    const qsizetype capturesBefore = m_captures.size();
    ASSERT_TRUE(store().addInBackground(CapturedContent::text(text), std::nullopt));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_captures.size() > capturesBefore; }, 60000));
    EXPECT_EQ(m_captures.last().id, newest);
    EXPECT_EQ(history.items().first().id, newest);
    EXPECT_EQ(history.item(m_ids.at(3))->createdAt, 1.7e9 + 3);

    history.setMergeHeld(false);
    waitForTheRest();
    const QList<ClipboardItem> &items = history.items();
    EXPECT_EQ(items.first().id, newest);
    EXPECT_NE(textOf(items.at(1)), text);
    // The list is the one a launch now would read, times included.
    EXPECT_EQ(idsOf(items), idsOf(wholeList()));
    EXPECT_EQ(items.first().createdAt, m_storage->fetchItem(newest)->createdAt);
    EXPECT_EQ(m_storage->fetchItem(m_ids.at(3))->createdAt, 1.7e9 + 3);
}

// A capture recorded at once (an image file's card made an image item) while a copy's row is
// committed and merged with the rest, the copy's recording still on its way: the copy's card is
// in the list once, and deleting it leaves no second one behind.
TEST_F(StoreStagedLoad, ACaptureRecordedAtOnceLeavesACopyMergedMeanwhileInTheListOnce)
{
    // A model of the test's own, whose load starts only once the copy's row is committed.
    HistoryModel history(*m_storage, *m_settings);
    const QString copied = QStringLiteral("copied while loading\n第二行 of the copy");
    const ContentHash hash = ContentHasher::hash(CapturedContent::text(copied));
    bool recorded = false;
    history.addInBackground(CapturedContent::text(copied), {},
                            [&](const std::optional<HistoryModel::AddOutcome> &outcome) {
                                EXPECT_TRUE(outcome);
                                recorded = true;
                            });
    std::optional<ItemId> copy;
    while (!(copy = m_storage->newestWithHash(hash)))
        QThread::yieldCurrentThread();
    // The rest, read now, holds the copy's row; its recording waits in this thread's queue.
    history.startLoadingRest();
    ASSERT_FALSE(history.isFullyLoaded());
    history.ensureFullyLoaded();
    ASSERT_TRUE(history.item(*copy));
    ASSERT_FALSE(recorded);
    ASSERT_TRUE(history.add(CapturedContent::text(QStringLiteral("added at once")), {}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorded; }, 60000));

    const auto copies = [&] {
        return std::count_if(history.items().cbegin(), history.items().cend(),
                             [&](const ClipboardItem &item) { return item.id == *copy; });
    };
    EXPECT_EQ(copies(), 1);
    EXPECT_EQ(idsOf(history.items()), idsOf(wholeList()));
    history.deleteItems({ *history.item(*copy) }, HistoryModel::DeleteScope::history);
    EXPECT_EQ(copies(), 0);
    EXPECT_EQ(idsOf(history.items()), idsOf(wholeList()));
}

// The list holds none of a plain text's words, so a term too short for the full-text index is
// looked up in the database's search texts, during the load as after it: a copy made meanwhile (a
// new text, and the text of a row not loaded yet, which moves that row up) is found by one
// character, and no item is found for what it does not hold.
TEST_F(StoreStagedLoad, AOneCharacterSearchFindsTheSameItemsDuringTheLoadAndAfterIt)
{
    makeStore();
    HistoryModel &history = store().history();
    SearchModel &search = store().search();
    history.setMergeHeld(true);
    ASSERT_FALSE(history.isFullyLoaded());
    const std::optional<ClipboardItem> copied
        = store().add(CapturedContent::text(QStringLiteral("жёлудь copied while loading")),
                      SourceApp(), { .userInitiated = true });
    ASSERT_TRUE(copied);
    // Row 1013 holds "zq" and is older than the first stage.
    ASSERT_FALSE(history.item(m_ids.at(1013)));
    const std::optional<ClipboardItem> moved
        = store().add(CapturedContent::text(rowText(1013)), SourceApp(), { .userInitiated = true });
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->id, m_ids.at(1013));

    const QStringList queries { QStringLiteral("ж"), QStringLiteral("7"), QStringLiteral("q"),
                                QStringLiteral("ё") };
    QHash<QString, QList<qint64>> during;
    for (const QString &query : queries) {
        search.setSearchText(query);
        during.insert(query, answeredSearch());
    }
    EXPECT_FALSE(history.isFullyLoaded());
    history.setMergeHeld(false);
    waitForTheRest();
    for (const QString &query : queries) {
        SCOPED_TRACE(query.toStdString());
        QList<qint64> expected;
        for (const ClipboardItem &item : history.items()) {
            if (item.inHistory && textOf(item).contains(query))
                expected.append(item.id.value);
        }
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(during.value(query), expected);
        search.setSearchText(QString());
        search.setSearchText(query);
        EXPECT_EQ(answeredSearch(), expected);
    }
    EXPECT_EQ(during.value(QStringLiteral("ж")), QList<qint64> { copied->id.value });
    EXPECT_EQ(during.value(QStringLiteral("q")).first(), m_ids.at(1013).value);
}

// A huge text's row is written, then decoded for the list: a search's read of the rest that
// starts between the two finds the row before the capture is recorded. Whichever of the two
// reaches the list first, the item is in it once, during the load and after it.
TEST_F(StoreStagedLoad, AHugeCaptureRacingASearchsReadEntersTheListOnce)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        makeStore();
        HistoryModel &history = store().history();
        history.setMergeHeld(true);
        const QString word = QStringLiteral("racer%1").arg(QChar(u'a' + attempt));
        QByteArray utf8 = word.toUtf8() + ' ';
        utf8 += QStringLiteral("漢字").repeated(6 * 1024 * 1024).toUtf8();
        bool recorded = false;
        history.addInBackground(CapturedContent::fromUtf8(std::move(utf8)), {},
                                [&](const std::optional<HistoryModel::AddOutcome> &outcome) {
                                    EXPECT_TRUE(outcome);
                                    recorded = true;
                                });
        // The row is committed; the capture's result is on its way, not taken yet.
        while (Storage::substringMatchIDsAt(m_storage->databasePath(), { word }).ids.isEmpty())
            QThread::yieldCurrentThread();
        std::optional<bool> read;
        history.loadMatching({ .ftsTerms = { word } }, {}, [&](bool loaded) { read = loaded; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorded && read; }, 60000));
        const auto copies = [&] {
            return std::count_if(history.items().cbegin(), history.items().cend(),
                                 [&](const ClipboardItem &item) {
                                     // A start of the stored text: each is megabytes long.
                                     return !m_texts.contains(item.id)
                                         && m_storage->fetchContentHead(item.id, 64)
                                                .value_or(QByteArray())
                                                .startsWith(word.toUtf8());
                                 });
        };
        EXPECT_EQ(copies(), 1);
        history.setMergeHeld(false);
        waitForTheRest();
        EXPECT_EQ(copies(), 1);
        EXPECT_EQ(history.items().size(), kRows + attempt + 1);
        destroyStore();
    }
}

TEST_F(StoreStagedLoad, AnItemDeletedDuringTheLoadStaysDeletedAndUndoBringsItBackOnce)
{
    makeStore();
    HistoryModel &history = store().history();
    ASSERT_FALSE(history.isFullyLoaded());
    const ClipboardItem victim = history.items().at(2);
    store().deletion().deleteItems({ victim });
    EXPECT_FALSE(history.item(victim.id));

    waitForTheRest();
    EXPECT_FALSE(history.item(victim.id));
    EXPECT_EQ(history.items().size(), kRows - 1);
    EXPECT_EQ(idsOf(history.items()), idsOf(wholeList()));

    store().deletion().undoDelete();
    const auto copies = std::count_if(history.items().cbegin(), history.items().cend(),
                                      [&](const ClipboardItem &i) { return i.id == victim.id; });
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(idsOf(history.items()), idsOf(wholeList()));
}

TEST_F(StoreStagedLoad, ClearingTheHistoryDuringTheLoadClearsAllOfIt)
{
    makeStore();
    ASSERT_FALSE(store().history().isFullyLoaded());
    store().history().clearHistory();
    EXPECT_TRUE(store().history().isFullyLoaded());
    // The pinned and the filed items stay; nothing else, now or once the event loop runs (and
    // the bulk writer has written the clear of so many rows).
    EXPECT_EQ(store().history().items().size(), 2);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return store().history().bulkWork().isIdle(); }, 60000));
    EXPECT_EQ(store().history().items().size(), 2);
    EXPECT_EQ(wholeList().size(), 2);
}

// Select All during the load answers at once with the cards listed so far; a delete asked
// meanwhile waits for the rest and deletes every item, as it would once the load is over. Anything
// else that reads the selection first takes the rest in, so keys keep their order; a list read
// again in full (a restore) drops what waited for the old one.
TEST_F(StoreStagedLoad, SelectAllDuringTheLoadAnswersAtOnceAndWhatActsOnItSeesEveryItem)
{
    const auto inHistory = [](const QList<ClipboardItem> &items) {
        return std::count_if(items.cbegin(), items.cend(),
                             [](const ClipboardItem &item) { return item.inHistory; });
    };
    {
        SCOPED_TRACE("a delete waiting for the rest");
        makeStore();
        SelectionModel &selection = store().selection();
        ASSERT_FALSE(store().history().isFullyLoaded());
        const qsizetype listed = store().search().filtered().size();
        ASSERT_LT(listed, kRows);
        selection.selectAll();
        EXPECT_TRUE(selection.isSelectAllPending());
        EXPECT_EQ(selection.selectedIDs().size(), listed);
        bool deleted = false;
        selection.afterSelectAll([&] {
            store().deletion().deleteItems(selection.selectedItems());
            deleted = true;
        });
        EXPECT_FALSE(deleted);
        ASSERT_TRUE(QTest::qWaitFor([&] { return deleted; }, 60000));
        EXPECT_EQ(inHistory(store().history().items()), 0);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return store().history().bulkWork().isIdle(); }, 60000));
        EXPECT_EQ(inHistory(wholeList()), 0);
    }
    {
        SCOPED_TRACE("a read of the selection before the rest is in");
        freshDatabase();
        makeStore();
        SelectionModel &selection = store().selection();
        ASSERT_FALSE(store().history().isFullyLoaded());
        selection.selectAll();
        EXPECT_EQ(selection.selectedItems().size(), kRows);
        EXPECT_FALSE(selection.isSelectAllPending());
    }
    {
        SCOPED_TRACE("a list read again in full");
        freshDatabase();
        makeStore();
        SelectionModel &selection = store().selection();
        ASSERT_FALSE(store().history().isFullyLoaded());
        selection.selectAll();
        bool ran = false;
        selection.afterSelectAll([&] { ran = true; });
        store().history().reloadItems();
        EXPECT_FALSE(selection.isSelectAllPending());
        QCoreApplication::processEvents();
        EXPECT_FALSE(ran);
        EXPECT_EQ(inHistory(wholeList()), kRows);
    }
}

// Each operation a user has, run on a launch during the load and on one after it, over the same
// history changed by the same operations before: the results are the same.
TEST_F(StoreStagedLoad, EveryOperationGivesDuringTheLoadWhatItGivesAfterIt)
{
    const auto firstIds = [](const QList<qint64> &ids) {
        QStringList shown { QString::number(ids.size()) };
        for (qsizetype i = 0; i < std::min<qsizetype>(ids.size(), 3); ++i)
            shown.append(QString::number(ids.at(i)));
        return shown.join(u' ');
    };
    const auto list = [&](SortOption sort, std::optional<ItemType> type, const QString &query) {
        store().search().setSortOption(sort);
        store().search().setTypeFilter(type);
        store().search().setSearchText(query);
        return firstIds(answeredSearch());
    };
    const auto search
        = [&](const QString &query) { return list(SortOption::defaultOrder, std::nullopt, query); };
    const auto capture = [&](const QString &text) {
        const qsizetype before = m_captures.size();
        EXPECT_TRUE(store().addInBackground(CapturedContent::text(text), std::nullopt));
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_captures.size() > before; }, 60000));
        const ClipboardItem &top = store().history().items().first();
        return QStringLiteral("%1 %2").arg(top.id.value).arg(textOf(top));
    };
    const auto counts = [&] {
        HistoryModel &history = store().history();
        qsizetype inHistory = 0;
        qsizetype pinned = 0;
        for (const ClipboardItem &item : history.items()) {
            inHistory += item.inHistory ? 1 : 0;
            pinned += item.pinned ? 1 : 0;
        }
        // As the bar counts: the items not read yet belong to the plain history list alone.
        SearchModel &search = store().search();
        qsizetype bar = search.filtered().size();
        if (search.viewMode().kind() == ViewMode::Kind::history && !search.isGlobalSearch()
            && !search.typeFilter())
            bar += history.unloadedCount();
        return QStringLiteral("history %1, pinned %2, bar %3")
            .arg(inHistory + history.unloadedCount())
            .arg(pinned)
            .arg(bar);
    };
    // The oldest item the query finds.
    const auto oldestFound = [&](const QString &query) {
        store().search().setSearchText(query);
        const QList<qint64> ids = answeredSearch();
        EXPECT_FALSE(ids.isEmpty());
        const std::optional<ClipboardItem> item = store().history().item(ItemId { ids.last() });
        EXPECT_TRUE(item);
        return item.value_or(ClipboardItem());
    };
    struct Operation
    {
        const char *name;
        std::function<QString()> run;
    };
    const QList<Operation> operations = {
        { "counts", counts },
        { "oldest first", [&] { return list(SortOption::oldestFirst, {}, QString()); } },
        { "newest first", [&] { return list(SortOption::newestFirst, {}, QString()); } },
        { "by name", [&] { return list(SortOption::byName, {}, QString()); } },
        { "links", [&] { return list(SortOption::defaultOrder, ItemType::url, QString()); } },
        { "texts, oldest first",
          [&] { return list(SortOption::oldestFirst, ItemType::text, QString()); } },
        { "one character", [&] { return search(QStringLiteral("9")); } },
        { "two characters", [&] { return search(QStringLiteral("zq")); } },
        { "a word", [&] { return search(QStringLiteral("needle")); } },
        { "a word in every row", [&] { return search(QStringLiteral("history")); } },
        { "two words", [&] { return search(QStringLiteral("needle 97")); } },
        { "an application and a type",
          [&] { return search(QStringLiteral("app:edit type:url")); } },
        // During the load the rest joins the selection once it is read, without a wait.
        { "select all",
          [&] {
              store().selection().selectAll();
              EXPECT_TRUE(QTest::qWaitFor(
                  [&] { return !store().selection().isSelectAllPending(); }, 30000));
              return QString::number(store().selection().selectedIDs().size());
          } },
        { "select all found",
          [&] {
              store().search().setSearchText(QStringLiteral("needle"));
              answeredSearch();
              store().selection().selectAll();
              EXPECT_TRUE(QTest::qWaitFor(
                  [&] { return !store().selection().isSelectAllPending(); }, 30000));
              return QString::number(store().selection().selectedIDs().size());
          } },
        { "delete and undo",
          [&] {
              const ClipboardItem victim = oldestFound(QStringLiteral("zq"));
              store().deletion().deleteItems({ victim });
              const QString deleted = counts();
              store().deletion().undoDelete();
              store().search().setSearchText(QString());
              return QStringList { deleted, counts(), search(QStringLiteral("zq")) }.join(u" / ");
          } },
        { "pin",
          [&] {
              store().pins().setPinned({ oldestFound(QStringLiteral("needle")) }, true);
              store().search().setSearchText(QString());
              store().search().setViewMode(ViewMode::pinboard());
              return QStringList { firstIds(idsOf(store().search().filtered())), counts() }.join(
                  u" / ");
          } },
        { "a capture",
          [&] {
              return QStringList { capture(QStringLiteral("copied now")), counts() }.join(u" / ");
          } },
        { "a copy of an old item",
          [&] {
              return QStringList { capture(rowText(20)), counts() }.join(u" / ");
          } },
        { "counts at the end", counts },
    };

    const auto runAll = [&](bool duringTheLoad) {
        QStringList results;
        for (const Operation &operation : operations) {
            makeStore();
            if (duringTheLoad) {
                store().history().setMergeHeld(true);
                EXPECT_FALSE(store().history().isFullyLoaded()) << operation.name;
            } else {
                waitForTheRest();
            }
            results.append(operation.run());
            destroyStore();
        }
        return results;
    };
    const QStringList during = runAll(true);
    freshDatabase();
    const QStringList after = runAll(false);
    ASSERT_EQ(during.size(), operations.size());
    ASSERT_EQ(after.size(), operations.size());
    for (qsizetype i = 0; i < operations.size(); ++i) {
        SCOPED_TRACE(operations.at(i).name);
        EXPECT_EQ(during.at(i).toStdString(), after.at(i).toStdString());
    }
    // The table means something: the lists are not empty, the operations changed the history.
    EXPECT_EQ(after.first().toStdString(),
              QStringLiteral("history %1, pinned 1, bar %1").arg(kRows).toStdString());
    EXPECT_EQ(after.last().toStdString(),
              QStringLiteral("history %1, pinned 2, bar %1").arg(kRows + 1).toStdString());
}

} // namespace
} // namespace mopsel::test
