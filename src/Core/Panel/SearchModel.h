// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QThreadPool>
#include <QTimer>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"
#include "Core/Model/ItemType.h"
#include "Core/Model/SortOption.h"
#include "Core/Model/ViewMode.h"
#include "Core/Panel/FilteredItems.h"
#include "Core/Panel/SearchItemSource.h"
#include "Core/Panel/SearchTextStore.h"
#include "Core/Panel/StoredAnswers.h"
#include "Core/Panel/StoredTextLookups.h"

namespace mopsel {

// Which items the panel shows and in which order: the view (history, pinboard or a category),
// the bar's type filter, the sort option and the debounced query give `filtered()`, the one list
// every card list, the bar's count, the selection and the store's item operations read. A
// non-blank query searches all loaded items whatever the view: "type:" and "app:" terms filter,
// terms of three or more characters go to the full-text index, shorter ones (or all of them when
// the index fails) are matched against each item's search text. Traditional and Simplified
// Chinese are folded together on both sides. The search texts live in a SearchTextStore, built
// on a worker after launch (startBuildingSearchTexts()) from the database's copy; until it is
// ready, and while the history's rest is being read, the terms it would serve go to the
// database's copy of the texts instead, with the same result. The store holds a short text
// whole and the start of a longer one (SearchText::heldBytes): where that start lacks a term,
// the database's whole text of those items decides, and the list shows what it showed until
// the answer comes (isSearchPending()).
//
// The result is cached until something that affects it changes; filteredInvalidated() tells the
// views to read it again. The model knows no store, history model or database: the items reach it
// through a SearchItemSource and the database's copy of the texts through StoredTextLookups (the
// clipboard store implements both), whose answers StoredAnswers keeps; its texts are SearchText's,
// as the database's are. Created first among the panel models; lives on the GUI thread.
class SearchModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchModel)

    Q_PROPERTY(QString searchInput READ searchInput WRITE setSearchInput NOTIFY searchInputChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)

public:
    using StoredMatches = StoredTextLookups::StoredMatches;
    using MatchRequest = SearchItemSource::MatchRequest;

    // A query as typed, taken apart.
    struct ParsedQuery
    {
        std::optional<ItemType> type;
        // Lower-cased and folded.
        std::optional<QString> app;
        // Lower-cased and folded, in query order.
        QStringList terms;

        bool operator==(const ParsedQuery &) const = default;
    };

    static constexpr std::chrono::milliseconds defaultDebounceInterval { 150 };

    explicit SearchModel(QObject *parent = nullptr);
    ~SearchModel() override;

    // The items and the database's copy of the texts; not owned, and kept until replaced. Until
    // set: no items, and lookups that always fail. While the items are incomplete (the
    // history's rest is read after launch), a query's list, and the history's under a type
    // filter, waits (isSearchPending()) until the load-ahead has taken in what it may find;
    // another order of the whole history, or a load-ahead that cannot serve, takes every item in
    // first. Meanwhile the list last handed out stands, never an empty one.
    void setBackend(SearchItemSource *items, StoredTextLookups *storedTexts);
    // The item source gives every item now: a pending query's list is made.
    void itemsCompleted();

    // Reads the held search text of every item the provider gives now from the database's copy,
    // on a worker; texts of items changed meanwhile are read again when next needed. A build
    // already running is dropped. Asked for while a query stands or is being typed, it starts once
    // the query is emptied. Until the texts are here, a query they would serve goes to the
    // substring match; its list is empty (isSearchPending()) until the answer or the texts arrive,
    // then filteredInvalidated is signalled.
    void startBuildingSearchTexts();
    bool isBuildingSearchTexts() const { return m_buildGeneration != m_appliedGeneration; }

    // Every assignment of the view, the type filter, the sort option or the query drops the
    // cached list; only a different value notifies.
    const ViewMode &viewMode() const { return m_viewMode; }
    void setViewMode(const ViewMode &mode);
    const std::optional<ItemType> &typeFilter() const { return m_typeFilter; }
    void setTypeFilter(std::optional<ItemType> filter);
    SortOption sortOption() const { return m_sortOption; }
    void setSortOption(SortOption option);
    // The search field's text; every assignment restarts the debounce that copies it into
    // searchText once it has been left alone for the debounce interval.
    const QString &searchInput() const { return m_searchInput; }
    void setSearchInput(const QString &input);
    // The query that filters.
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);

    bool isSearchDebouncePending() const { return m_debounce.isActive(); }
    // Copies a pending input into the query now. The debounce only saves work while typing: a
    // key or a drag that acts on the list calls this first, so that it never acts on a list
    // that does not answer what is typed.
    void applyPendingQuery();
    // Stops a pending copy of the input into the query. Callers that clear the search cancel,
    // then empty searchInput, then searchText, so the list changes at once.
    void cancelSearchDebounce();
    // Stops the debounce and empties searchInput and searchText, in that order; the list is
    // dropped only when searchText held text. The panel clears its search at every showing and
    // hiding, and the list of a long history costs more to make again than the rest of either.
    void clearSearch();
    std::chrono::milliseconds debounceInterval() const;
    void setDebounceInterval(std::chrono::milliseconds interval);

    // Whether searchText, trimmed of spaces and tabs, is not empty: the list then spans all views.
    bool isGlobalSearch() const;

    // Shares the loaded items: a copy of it is cheap, and so is dropping it.
    FilteredItems filtered();
    bool hasFilteredCache() const { return m_filteredCache.has_value(); }
    // Whether the cached list stands in for the answer of a lookup still running.
    bool isSearchPending() const { return m_filteredCache && m_searchPending; }
    // Drops the cached list (the history model's invalidateFiltered is connected here).
    void invalidateFiltered();
    // Lets go of the cached list without telling anyone, before the history changes its list:
    // a cache that shares the history's list would make every change copy all of it. Also
    // forgets the places of the items' ids, which the change may move.
    void releaseFilteredCache()
    {
        m_filteredCache.reset();
        m_placedIds = {};
        // The list shown stays while a pending list stands in with it (one copy of the history
        // then, at a change during a lookup).
        if (!m_searchPending)
            m_shown.reset();
    }

    // The item's search text changed: recomputed from the current item's whole text, handed to
    // persistBlob() and the cached list dropped. The next search reads the new text's start.
    void reindexBlob(mopsel::ItemId id);
    // The item is gone: its cached search text is forgotten.
    void evictBlob(mopsel::ItemId id);
    // Forgets every cached search text (after a restore replaced the data).
    void clearSearchBlobCache();
    qsizetype searchBlobCacheSize() const { return m_searchTexts.size(); }
    // The bytes the search texts take.
    qsizetype searchTextByteSize() const { return m_searchTexts.byteSize(); }

    static ParsedQuery parseQuery(QStringView query);
    // The type a "type:" token names: a raw value in any letter case, or the type's label in the
    // current interface language exactly as written.
    static std::optional<ItemType> matchType(QStringView name);

Q_SIGNALS:
    void viewModeChanged();
    void typeFilterChanged();
    void sortOptionChanged();
    void searchInputChanged();
    void searchTextChanged();
    // The cached list was dropped; readers of filtered() read it again.
    void filteredInvalidated();
    // Connected by the clipboard store: store this search text in the item's row.
    void persistBlob(mopsel::ItemId id, const QString &blob);
    // The worker's search texts are in use.
    void searchTextsBuilt();
    // The list that stood in for a lookup's answer was dropped: the list of the query is known
    // now (after filteredInvalidated).
    void pendingSearchAnswered();

private:
    void debounceSearch();
    void onDebounceElapsed();
    void forgetSearchText(ItemId id);
    void readFtsAhead(QStringView input);
    // Places in the loaded items; none for all of them in their order.
    using Positions = QList<qsizetype>;
    static Positions allPositions(const QList<ClipboardItem> &all);
    // The pending list: it shows what was shown.
    FilteredItems standIn(const QList<ClipboardItem> &all);
    std::optional<Positions> viewPositions(const QList<ClipboardItem> &all) const;
    Positions globalSearch(const QList<ClipboardItem> &all, QStringView query);
    // The id of each loaded item by its place in `all`, from the second search of the same list
    // on; none for the first.
    const std::vector<qint64> *placedIds(const QList<ClipboardItem> &all);
    void sortBySortOption(const QList<ClipboardItem> &all,
                          std::optional<Positions> &positions) const;
    bool itemsIncomplete() const { return m_items && !m_items->itemsComplete(); }
    QList<ClipboardItem> sourceItems() const
    {
        return m_items ? m_items->items() : QList<ClipboardItem>();
    }
    // Whether the items the query (or the type filter) may find are all given, asking the
    // item source's load-ahead for them when not yet.
    enum class Readiness {
        ready,
        pending, // the load-ahead or the stored texts' answer is on its way
        needsEveryItem, // another order of the whole history, or a load-ahead refused
    };
    Readiness matchesLoaded(QStringView query);
    // What the query (or the type filter) may find among the items not given yet; none when it
    // needs every item (another order of the whole history), or finds nothing whatever is given.
    std::optional<MatchRequest> matchRequest(QStringView query, bool *findsNothing) const;
    // Whether every item `wanted` may find is among those `loaded` may find.
    static bool covers(const MatchRequest &loaded, const MatchRequest &wanted);
    // Whether a load answered already brought in every item `request` may find.
    bool loadedAlready(const MatchRequest &request) const;
    void startMatchLoad(const MatchRequest &request);
    // Asks the match loader, while the search field's debounce runs, for what the typed text
    // will need when it ends.
    void loadMatchesAhead(QStringView input);
    void onMatchesLoaded(const MatchRequest &request, quint64 ticket, bool loaded);
    // The list that stood in for an answer was dropped: pendingSearchAnswered() follows when the
    // list made now is the query's own.
    void answerPending();
    void applyBuiltSearchTexts(SearchTextStore texts, quint64 generation);
    void runSearchTextBuild(quint64 generation);
    // Whether a query stands or text is being typed into the field.
    bool isSearchInUse() const;
    // Starts the build that waited for the query to be emptied, once it is.
    void startDeferredBuild();

    SearchItemSource *m_items = nullptr;
    ViewMode m_viewMode = ViewMode::history();
    QString m_searchInput;
    QString m_searchText;
    std::optional<ItemType> m_typeFilter;
    SortOption m_sortOption = SortOption::defaultOrder;
    QTimer m_debounce;
    QString m_pendingInput;
    std::optional<FilteredItems> m_filteredCache;
    // The last list made (not pending): what a pending list shows meanwhile.
    std::optional<FilteredItems> m_shown;
    SearchTextStore m_searchTexts;
    // Items whose text changed while a build ran: its text of them is stale.
    QSet<ItemId> m_changedDuringBuild;
    quint64 m_buildGeneration = 0;
    quint64 m_appliedGeneration = 0;
    // The build asked for while a query stood.
    std::optional<quint64> m_deferredBuild;
    // The database's answers.
    StoredAnswers m_answers;
    // The match loader's latest request, and those it has answered since the items were last
    // complete.
    struct MatchLoad
    {
        MatchRequest request;
        quint64 ticket = 0;
        bool failed = false;
    };
    std::optional<MatchLoad> m_matchLoad;
    quint64 m_matchTicket = 0;
    QList<MatchRequest> m_loadedMatches;
    // The ids of the loaded items in their order: a search that keeps the full-text index's
    // answer alone tests them as one small block instead of reading 100,000 items for their ids.
    // Kept until releaseFilteredCache(), and only for the list at the same address and length
    // that was searched before.
    struct PlacedIds
    {
        const ClipboardItem *list = nullptr;
        qsizetype size = -1;
        bool built = false;
        std::vector<qint64> ids;
    };
    PlacedIds m_placedIds;
    bool m_searchPending = false;
    // A stand-in list was handed out and pendingSearchAnswered() has not followed yet. Kept
    // apart from m_searchPending, which the next list made clears: a reader told of a change of
    // the items (the rest of the history merged) may make the query's own list before the
    // answer that was waited for is handled, and the answer is still to be told.
    bool m_answerOwed = false;
    bool m_computingFiltered = false;
    // Last, so that it is the first member destroyed: it waits for a running build.
    QThreadPool m_builder;
};

} // namespace mopsel
