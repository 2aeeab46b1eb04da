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
#include "Core/Panel/SearchTextStore.h"

namespace mopsel {

// Which items the panel shows and in which order: the view (history, pinboard or a category),
// the bar's type filter, the sort option and the debounced query give `filtered()`, the one list
// every card list, the bar's count, the selection and the store's item operations read. A
// non-blank query searches all loaded items whatever the view: "type:" and "app:" terms filter,
// terms of three or more characters go to the full-text index, shorter ones (or all of them when
// the index fails) are matched against each item's search text. Traditional and Simplified
// Chinese are folded together on both sides. The search texts live in a SearchTextStore, built
// on a worker after launch (startBuildingSearchTexts()); until it is ready, and while the
// history's rest is being read, the terms it would serve go to the database's copy of the texts
// instead, with the same result.
//
// The result is cached until something that affects it changes; filteredInvalidated() tells the
// views to read it again. The model knows no store, history model or database: items, the
// full-text lookup and the storing of search texts reach it through what the clipboard store
// installs. Created first among the panel models; lives on the GUI thread.
class SearchModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchModel)

    Q_PROPERTY(QString searchInput READ searchInput WRITE setSearchInput NOTIFY searchInputChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)

public:
    using ItemsProvider = std::function<QList<ClipboardItem>()>;
    // The ids whose stored search text contains every (lower-cased, folded) term, each once, in
    // any order; none when the lookup failed.
    using FtsMatch = std::function<std::optional<QList<ItemId>>(const QStringList &terms)>;
    // The answer of a plain substring search over the stored search texts, for terms of any
    // length: the ids of the rows up to `newest` whose text contains every term.
    struct StoredMatches
    {
        QList<ItemId> ids;
        ItemId newest;
    };
    using SubstringMatchDone = std::function<void(std::optional<StoredMatches>)>;
    // Starts that search and hands its answer (none when it failed) to `done`, on this model's
    // thread and while the model lives: at once, or later through the event loop.
    using SubstringMatch = std::function<void(const QStringList &terms, SubstringMatchDone done)>;

    // The full-text lookup on another thread: the ids the index holds for the terms among the
    // rows up to `newest` (none when it failed), handed to `done` on this model's thread while
    // the model lives, or never when a later lookup overtook it.
    using FtsLookupDone = std::function<void(std::optional<StoredMatches>)>;
    using FtsLookup = std::function<void(const QStringList &terms, FtsLookupDone done)>;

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

    // Until set: no items, and a full-text lookup that always fails.
    void setItemsProvider(ItemsProvider provider);
    void setFtsMatch(FtsMatch match);
    void setSubstringMatch(SubstringMatch match) { m_substringMatch = std::move(match); }
    // Asked, while the search field's debounce runs, for what the full-text lookup will answer
    // when it ends; its answer stands in for setFtsMatch()'s, for the rows it covers.
    void setFtsLookup(FtsLookup lookup) { m_ftsLookup = std::move(lookup); }
    // Whether the provider gives every item yet (the history's rest is read after launch).
    // Until it does, a query's list, and the history's under a type filter or in another order,
    // is pending (isSearchPending()) until the match loader has read ahead what it may find
    // (another order of the whole history waits for every item); itemsCompleted() answers it.
    using ItemsComplete = std::function<bool()>;
    void setItemsComplete(ItemsComplete complete) { m_itemsComplete = std::move(complete); }
    // The provider gives every item now: a pending query's list is made.
    void itemsCompleted();

    // What a list made before every item is given may find among the items not given yet.
    struct MatchRequest
    {
        // Lower-cased and folded: those the full-text index serves (three characters or more),
        // and the others.
        QStringList ftsTerms;
        QStringList substringTerms;
        std::optional<ItemType> type;
        // Lower-cased and folded.
        std::optional<QString> app;

        bool operator==(const MatchRequest &) const = default;
    };
    // Makes the provider give every item `request` may find (more is harmless), then calls
    // `done`, later and on this model's thread: true once they are given, false when they could
    // not be read or are too many to read ahead (the list then waits for every item).
    using MatchLoader
        = std::function<void(const MatchRequest &request, std::function<void(bool)> done)>;
    void setMatchLoader(MatchLoader loader) { m_matchLoader = std::move(loader); }

    // Computes the search text of every item the provider gives now, on a worker; texts of items
    // changed meanwhile are computed again when next needed. A build already running is dropped.
    // Asked for while a query stands or is being typed, it starts once the query is emptied.
    // Until the texts are here, a query they would serve goes to the substring match; its list
    // is empty (isSearchPending()) until the answer or the texts arrive, then filteredInvalidated
    // is signalled.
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
    }

    // The item's search text changed: recomputed from the current item, handed to persistBlob()
    // and the cached list dropped. The new text is computed again by the next search.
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
    // Lower-cased, then Traditional Chinese folded to Simplified.
    static QString fold(QStringView text);
    // The item's search text, as ContentRecognition::computedSearchBlob() gives it (the form the
    // full-text index holds), computed faster for texts that are mostly not Chinese.
    static QString computeSearchBlob(const ClipboardItem &item);
    // The same text without the content when it equals the preview (short texts): a term holds
    // no white space, so it is found in the one exactly when in the other.
    static QString compactSearchText(const ClipboardItem &item);
    // compactSearchText() appended as UTF-8, without building it as a QString first.
    static void appendCompactSearchText(QByteArray &utf8, const ClipboardItem &item);
    // The same, keeping the folded form of short runs of other than ASCII characters in `memo`
    // for the next items.
    static void appendCompactSearchText(QByteArray &utf8, const ClipboardItem &item,
                                        QHash<QString, QByteArray> *memo);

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
    std::optional<Positions> viewPositions(const QList<ClipboardItem> &all) const;
    Positions globalSearch(const QList<ClipboardItem> &all, QStringView query);
    // The id of each loaded item by its place in `all`, from the second search of the same list
    // on; none for the first.
    const std::vector<qint64> *placedIds(const QList<ClipboardItem> &all);
    void sortBySortOption(const QList<ClipboardItem> &all,
                          std::optional<Positions> &positions) const;
    // The database's answer for `terms`, asked for when not yet; none while it is on its way or
    // when the lookup failed.
    const StoredMatches *storedMatches(const QStringList &terms);
    void onStoredMatches(quint64 ticket, std::optional<StoredMatches> answer);
    bool itemsIncomplete() const { return m_itemsComplete && !m_itemsComplete(); }
    // Whether the items the query (or the type filter) may find are all given, asking the match
    // loader for them when not yet.
    bool matchesLoaded(QStringView query);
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
    void answerPending(bool wasPending);
    void applyBuiltSearchTexts(SearchTextStore texts, quint64 generation);
    void runSearchTextBuild(quint64 generation);
    // Whether a query stands or text is being typed into the field.
    bool isSearchInUse() const;
    // Starts the build that waited for the query to be emptied, once it is.
    void startDeferredBuild();

    ItemsProvider m_itemsProvider;
    ItemsComplete m_itemsComplete;
    FtsMatch m_ftsMatch;
    ViewMode m_viewMode = ViewMode::history();
    QString m_searchInput;
    QString m_searchText;
    std::optional<ItemType> m_typeFilter;
    SortOption m_sortOption = SortOption::defaultOrder;
    QTimer m_debounce;
    QString m_pendingInput;
    std::optional<FilteredItems> m_filteredCache;
    SubstringMatch m_substringMatch;
    SearchTextStore m_searchTexts;
    // Items whose text changed while a build ran: its text of them is stale.
    QSet<ItemId> m_changedDuringBuild;
    quint64 m_buildGeneration = 0;
    quint64 m_appliedGeneration = 0;
    // The build asked for while a query stood.
    std::optional<quint64> m_deferredBuild;
    // The latest substring match asked for while the texts are being built.
    struct Lookup
    {
        QStringList terms;
        quint64 ticket = 0;
        bool answered = false;
        std::optional<StoredMatches> answer;
    };
    std::optional<Lookup> m_lookup;
    quint64 m_lookupTicket = 0;
    // The latest full-text lookup read ahead, and the items whose text changed since it was
    // asked for: its answer may hold their old texts.
    struct FtsAhead
    {
        QStringList terms;
        quint64 ticket = 0;
        std::optional<StoredMatches> answer;
        QSet<ItemId> changed;
    };
    FtsLookup m_ftsLookup;
    std::optional<FtsAhead> m_ftsAhead;
    quint64 m_ftsTicket = 0;
    // The match loader's latest request, and those it has answered since the items were last
    // complete.
    struct MatchLoad
    {
        MatchRequest request;
        quint64 ticket = 0;
        bool failed = false;
    };
    MatchLoader m_matchLoader;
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
    bool m_computingFiltered = false;
    // Last, so that it is the first member destroyed: it waits for a running build.
    QThreadPool m_builder;
};

} // namespace mopsel
