// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Panel/SearchModel.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

#ifdef __GLIBC__
#endif

#include <QPointer>

#include "Core/Localization/ChineseConversion.h"
#include "Core/Model/SearchText.h"
#include "Core/Model/TextUtils.h"
#include "Core/Panel/IdMembership.h"
#include "Core/Support/FreedMemory.h"

namespace mopsel {

namespace {

// What the model holds of an item's own text, where the database gives none: what the item holds,
// marked as cut where its stored texts hold more (a plain text holds none of its words), so that a
// term it lacks is looked up in the database's copy.
bool appendOwnHeld(QByteArray &held, const ClipboardItem &item)
{
    QByteArray text;
    SearchText::appendCompact(text, item);
    return SearchText::appendHeld(held, text, !item.contentIsHead);
}

QList<QStringView> whitespaceTokens(QStringView text)
{
    QList<QStringView> tokens;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (space) {
            if (start >= 0)
                tokens.append(text.mid(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
    }
    return tokens;
}

} // namespace

SearchModel::SearchModel(QObject *parent)
    : QObject(parent)
    , m_answers([this] {
        // Answered at once, the list being made uses it; answered later, the list last handed
        // out stood in for the query's (even when a change of the items has dropped it since),
        // and the list is made again.
        if (!m_computingFiltered)
            answerPending();
    })
{
    m_debounce.setSingleShot(true);
    // A coarse timer may end anywhere within 5 % of its interval: up to 7.5 ms more between the
    // last letter typed and its cards, for no saving worth having on a timer started per key.
    m_debounce.setTimerType(Qt::PreciseTimer);
    m_debounce.setInterval(defaultDebounceInterval);
    connect(&m_debounce, &QTimer::timeout, this, &SearchModel::onDebounceElapsed);
    m_builder.setMaxThreadCount(1);
}

void SearchModel::startBuildingSearchTexts()
{
    const quint64 generation = ++m_buildGeneration;
    // Items changed before are kept in the set: the database's answer of a search made while
    // the history's rest was read may hold their old texts.
    if (!m_answers.hasEveryRowLookup())
        m_changedDuringBuild.clear();
    // The build's pass over every item, beside a search being typed, slows the search's list
    // and its frame on this thread (the history's rest often comes in just as the first search
    // of a launch is typed). It waits for the query to be emptied, which the panel does as it
    // hides; the database answers meanwhile, with the same result.
    if (isSearchInUse()) {
        m_deferredBuild = generation;
        return;
    }
    runSearchTextBuild(generation);
}

bool SearchModel::isSearchInUse() const
{
    return !m_searchText.isEmpty() || (m_debounce.isActive() && !m_pendingInput.isEmpty());
}

void SearchModel::startDeferredBuild()
{
    if (!m_deferredBuild || isSearchInUse())
        return;
    const quint64 generation = *std::exchange(m_deferredBuild, std::nullopt);
    // A newer build, or data replaced meanwhile, makes it moot.
    if (generation == m_buildGeneration && m_appliedGeneration != generation)
        runSearchTextBuild(generation);
}

void SearchModel::runSearchTextBuild(quint64 generation)
{
    const QList<ClipboardItem> items = sourceItems();
    StoredTextLookups::HeadReader readHeads
        = m_answers.lookups() ? m_answers.lookups()->headReader() : nullptr;
    // The worker reaches nothing of this model: it posts the texts to the callback made here,
    // through the model's event queue, and the destructor waits for it.
    auto built = [this, generation](SearchTextStore texts) {
        applyBuiltSearchTexts(std::move(texts), generation);
    };
    m_builder.start([context = static_cast<QObject *>(this), built = std::move(built), items,
                     readHeads = std::move(readHeads)] {
        {
            // Each text takes heldBytes at most: reserved once, with a little room for the items
            // copied meanwhile, so that the first of them does not move the buffer on the GUI
            // thread. The pages a history of short texts leaves unwritten are never touched.
            const qsizetype entries = items.size() + items.size() / 64 + 64;
            SearchTextStore texts;
            texts.reserve(entries, entries * (SearchText::heldBytes + 1));
            {
                // The database's texts, so that the model's are the same whatever the items hold
                // of a long text; the rows of items not loaded are left out.
                const IdMembership loaded(ClipboardItem::idsOf(items));
                QByteArray held;
                const bool read
                    = readHeads && readHeads([&](ItemId id, QByteArrayView head, bool whole) {
                          if (!loaded.contains(id))
                              return;
                          held.resize(0);
                          const bool cut = SearchText::appendHeld(held, head, whole);
                          texts.insertUtf8(id, held, cut);
                      });
                // Unreadable (logged by the storage layer): what the items hold of their texts,
                // cut where the database's copy holds more.
                if (!read) {
                    for (const ClipboardItem &item : items) {
                        held.resize(0);
                        const bool cut = appendOwnHeld(held, item);
                        texts.insertUtf8(item.id, held, cut);
                    }
                }
            }
            // The transform's rules take over a megabyte, and the pool keeps this thread for a
            // while: the next build makes them again.
            ChineseConversion::releaseThreadTransforms();
            QMetaObject::invokeMethod(
                context, [built, texts = std::move(texts)]() mutable { built(std::move(texts)); },
                Qt::QueuedConnection);
        }
        // The build's temporaries, and the launch's before them, are free now: tens of
        // megabytes at a large history, which the allocator would otherwise keep.
        returnFreedMemory();
    });
}

void SearchModel::applyBuiltSearchTexts(SearchTextStore texts, quint64 generation)
{
    if (generation != m_buildGeneration)
        return; // a newer build replaces it
    for (const ItemId id : std::as_const(m_changedDuringBuild))
        texts.remove(id);
    m_changedDuringBuild.clear();
    m_searchTexts = std::move(texts);
    m_appliedGeneration = generation;
    m_answers.textsBuilt();
    Q_EMIT searchTextsBuilt();
    // A list waiting for the database's answer is made from the texts instead.
    if (m_answerOwed)
        answerPending();
}

void SearchModel::answerPending()
{
    invalidateFiltered();
    if (!m_answerOwed)
        return;
    // Another answer may still be on its way (the items read ahead and the stored texts are
    // asked for together).
    filtered();
    if (!m_searchPending) {
        m_answerOwed = false;
        Q_EMIT pendingSearchAnswered();
    }
}

std::optional<SearchModel::MatchRequest> SearchModel::matchRequest(QStringView query,
                                                                   bool *findsNothing) const
{
    *findsNothing = false;
    MatchRequest request;
    if (query.isEmpty()) {
        // Another order of the whole history needs all of it.
        if (!m_typeFilter)
            return std::nullopt;
        request.type = m_typeFilter;
        return request;
    }
    const ParsedQuery parsed = parseQuery(query);
    // Two different types: nothing is found, whatever is given.
    if (parsed.type && m_typeFilter && *parsed.type != *m_typeFilter) {
        *findsNothing = true;
        return std::nullopt;
    }
    request.type = parsed.type ? parsed.type : m_typeFilter;
    request.app = parsed.app;
    for (const QString &term : parsed.terms)
        (TextUtils::graphemeCount(term) >= 3 ? request.ftsTerms : request.substringTerms)
            .append(term);
    return request;
}

SearchModel::Readiness SearchModel::matchesLoaded(QStringView query)
{
    bool findsNothing = false;
    const std::optional<MatchRequest> request = matchRequest(query, &findsNothing);
    if (!request)
        return findsNothing ? Readiness::ready : Readiness::needsEveryItem;
    if (loadedAlready(*request))
        return Readiness::ready;
    // On its way (perhaps asked for while the debounce ran), or refused: then every item is
    // taken in.
    const bool onItsWay = m_matchLoad && m_matchLoad->request == *request;
    if (onItsWay && m_matchLoad->failed)
        return Readiness::needsEveryItem;
    if (!onItsWay)
        startMatchLoad(*request);
    // The stored texts' answer for the short terms is read meanwhile.
    if (!request->substringTerms.isEmpty())
        m_answers.everyRow(request->substringTerms);
    return Readiness::pending;
}

bool SearchModel::covers(const MatchRequest &loaded, const MatchRequest &wanted)
{
    if (loaded.type && loaded.type != wanted.type)
        return false;
    if (loaded.app && !(wanted.app && wanted.app->contains(*loaded.app)))
        return false;
    // Every term, the full-text index's too, is found as a part of an item's text: a row holding
    // a term holds each part of it.
    const auto within = [&wanted](const QString &term) {
        const auto holds = [&term](const QString &other) { return other.contains(term); };
        return std::any_of(wanted.ftsTerms.cbegin(), wanted.ftsTerms.cend(), holds)
            || std::any_of(wanted.substringTerms.cbegin(), wanted.substringTerms.cend(), holds);
    };
    return std::all_of(loaded.ftsTerms.cbegin(), loaded.ftsTerms.cend(), within)
        && std::all_of(loaded.substringTerms.cbegin(), loaded.substringTerms.cend(), within);
}

bool SearchModel::loadedAlready(const MatchRequest &request) const
{
    // Text typed on finds a part of what its start found: those rows are in already, and the
    // list shown for the start is not dropped to wait for a load of its own.
    return std::any_of(m_loadedMatches.cbegin(), m_loadedMatches.cend(),
                       [&request](const MatchRequest &loaded) { return covers(loaded, request); });
}

void SearchModel::startMatchLoad(const MatchRequest &request)
{
    const quint64 ticket = ++m_matchTicket;
    m_matchLoad = MatchLoad { .request = request, .ticket = ticket, .failed = false };
    m_items->loadAhead(request, [self = QPointer(this), request, ticket](bool loaded) {
        if (self)
            self->onMatchesLoaded(request, ticket, loaded);
    });
}

void SearchModel::loadMatchesAhead(QStringView input)
{
    if (!itemsIncomplete())
        return;
    // A list waiting for its own load keeps it.
    if (m_searchPending && m_matchLoad && !m_matchLoad->failed)
        return;
    bool findsNothing = false;
    const std::optional<MatchRequest> request
        = matchRequest(TextUtils::trimmedSpacesAndTabs(input), &findsNothing);
    // Only what the full-text index finds is cheap enough to read for text still being typed:
    // short terms alone read every row.
    if (!request || request->ftsTerms.isEmpty() || loadedAlready(*request)
        || (m_matchLoad && m_matchLoad->request == *request))
        return;
    startMatchLoad(*request);
}

void SearchModel::onMatchesLoaded(const MatchRequest &request, quint64 ticket, bool loaded)
{
    // Still true for the rest of the load: the items not given yet do not change.
    if (loaded && !m_loadedMatches.contains(request))
        m_loadedMatches.append(request);
    if (!m_matchLoad || m_matchLoad->ticket != ticket)
        return;
    if (!loaded) {
        // Too many to take in ahead, or unreadable: the list made now takes every item in.
        m_matchLoad->failed = true;
        answerPending();
        return;
    }
    m_matchLoad.reset();
    answerPending();
}

void SearchModel::forgetSearchText(ItemId id)
{
    m_searchTexts.remove(id);
    // The build, or the database's answer in use, may hold its old text.
    if (isBuildingSearchTexts() || m_answers.hasEveryRowLookup())
        m_changedDuringBuild.insert(id);
    m_answers.textChanged(id);
}

SearchModel::~SearchModel()
{
    // A running build posts to this model until it ends.
    m_builder.waitForDone();
}

void SearchModel::setBackend(SearchItemSource *items, StoredTextLookups *storedTexts)
{
    m_items = items;
    m_answers.setLookups(storedTexts);
    invalidateFiltered();
}

void SearchModel::setViewMode(const ViewMode &mode)
{
    const bool changed = mode != m_viewMode;
    m_viewMode = mode;
    if (changed)
        m_answerOwed = false;
    invalidateFiltered();
    if (changed)
        Q_EMIT viewModeChanged();
}

void SearchModel::setTypeFilter(std::optional<ItemType> filter)
{
    const bool changed = filter != m_typeFilter;
    m_typeFilter = filter;
    if (changed)
        m_answerOwed = false;
    invalidateFiltered();
    if (changed)
        Q_EMIT typeFilterChanged();
}

void SearchModel::setSortOption(SortOption option)
{
    const bool changed = option != m_sortOption;
    m_sortOption = option;
    if (changed)
        m_answerOwed = false;
    invalidateFiltered();
    if (changed)
        Q_EMIT sortOptionChanged();
}

void SearchModel::setSearchInput(const QString &input)
{
    const bool changed = input != m_searchInput;
    m_searchInput = input;
    if (changed)
        Q_EMIT searchInputChanged();
    debounceSearch();
}

void SearchModel::setSearchText(const QString &text)
{
    const bool changed = text != m_searchText;
    m_searchText = text;
    // The new list's own notification tells of it; a stand-in for it is owed an answer anew.
    if (changed)
        m_answerOwed = false;
    // The ids of a history's long texts, kept for the next list of the query only.
    if (text.isEmpty())
        m_answers.queryEmptied();
    invalidateFiltered();
    if (changed)
        Q_EMIT searchTextChanged();
    startDeferredBuild();
}

void SearchModel::debounceSearch()
{
    m_debounce.stop();
    if (m_searchInput == m_searchText) {
        startDeferredBuild();
        return;
    }
    m_pendingInput = m_searchInput;
    m_debounce.start();
    readFtsAhead(m_pendingInput);
    // While the history's rest is read, the rows the query may find are read ahead too: the
    // first search after launch would otherwise wait for them after the debounce.
    loadMatchesAhead(m_pendingInput);
}

void SearchModel::readFtsAhead(QStringView input)
{
    const QString query = TextUtils::trimmedSpacesAndTabs(input);
    const ParsedQuery parsed = parseQuery(query);
    QStringList terms;
    for (const QString &term : parsed.terms) {
        if (TextUtils::graphemeCount(term) >= 3)
            terms.append(term);
    }
    // The index is read while the debounce runs, so that its answer is here when the list is
    // made.
    m_answers.readIndexAhead(terms);
}

void SearchModel::onDebounceElapsed()
{
    if (m_searchText != m_pendingInput)
        setSearchText(m_pendingInput);
    else
        startDeferredBuild();
}

void SearchModel::applyPendingQuery()
{
    if (!m_debounce.isActive())
        return;
    m_debounce.stop();
    onDebounceElapsed();
}

void SearchModel::cancelSearchDebounce()
{
    m_debounce.stop();
    startDeferredBuild();
}

void SearchModel::clearSearch()
{
    cancelSearchDebounce();
    if (!m_searchInput.isEmpty())
        setSearchInput(QString());
    if (!m_searchText.isEmpty())
        setSearchText(QString());
    // Emptying the field while a query stood restarted the debounce for nothing.
    cancelSearchDebounce();
}

std::chrono::milliseconds SearchModel::debounceInterval() const
{
    return m_debounce.intervalAsDuration();
}

void SearchModel::setDebounceInterval(std::chrono::milliseconds interval)
{
    m_debounce.setInterval(interval);
}

bool SearchModel::isGlobalSearch() const
{
    return !TextUtils::trimmedSpacesAndTabs(m_searchText).isEmpty();
}

void SearchModel::invalidateFiltered()
{
    m_filteredCache.reset();
    Q_EMIT filteredInvalidated();
}

void SearchModel::reindexBlob(ItemId id)
{
    forgetSearchText(id);
    if (m_items) {
        const QList<ClipboardItem> all = m_items->items();
        const auto found = std::find_if(all.cbegin(), all.cend(),
                                        [id](const ClipboardItem &item) { return item.id == id; });
        // The whole text: the item may hold none of it. One that cannot be read keeps the stored
        // search text it has, rather than one of the few words the item holds.
        if (found != all.cend()) {
            const ClipboardItem whole = m_items->wholeItem(*found);
            if (!whole.contentIsHead)
                Q_EMIT persistBlob(id, SearchText::of(whole));
        }
    }
    invalidateFiltered();
}

void SearchModel::evictBlob(ItemId id)
{
    forgetSearchText(id);
}

void SearchModel::clearSearchBlobCache()
{
    m_placedIds = {};
    m_searchTexts.clear();
    m_changedDuringBuild.clear();
    m_answers.clear();
    m_matchLoad.reset();
    m_loadedMatches.clear();
    // A build of the data that was replaced must not come back.
    m_appliedGeneration = ++m_buildGeneration;
}

std::optional<ItemType> SearchModel::matchType(QStringView name)
{
    const QString lower = name.toString().toLower();
    for (const ItemType type : allItemTypes) {
        if (lower == toStorageString(type) || name == label(type))
            return type;
    }
    return std::nullopt;
}

SearchModel::ParsedQuery SearchModel::parseQuery(QStringView query)
{
    ParsedQuery parsed;
    for (const QStringView token : whitespaceTokens(query)) {
        const QString lower = token.toString().toLower();
        if (lower.startsWith(u"type:")) {
            if (const std::optional<ItemType> type = matchType(token.mid(5))) {
                parsed.type = type;
                continue;
            }
        } else if (lower.startsWith(u"app:") && token.size() >= 5) {
            parsed.app = SearchText::fold(lower.mid(4));
            continue;
        }
        parsed.terms.append(SearchText::fold(lower));
    }
    return parsed;
}

FilteredItems SearchModel::filtered()
{
    if (m_filteredCache)
        return *m_filteredCache;
    QList<ClipboardItem> all = sourceItems();

    const QString query = TextUtils::trimmedSpacesAndTabs(m_searchText);
    m_searchPending = false;
    // A search spans every item, and a filter or another order of the history its whole list:
    // over the part read so far they would show fewer items, or other ones first. What they may
    // find is read ahead, or every item taken in first.
    if (itemsIncomplete()
        && (!query.isEmpty()
            || (m_viewMode.kind() == ViewMode::Kind::history
                && (m_typeFilter || m_sortOption != SortOption::defaultOrder)))) {
        switch (matchesLoaded(query)) {
        case Readiness::ready:
            break;
        case Readiness::pending:
            m_searchPending = true;
            return standIn(all);
        case Readiness::needsEveryItem:
            m_items->completeItems();
            if (itemsIncomplete()) {
                m_searchPending = true;
                return standIn(all);
            }
            // Those who heard of the change made the list already.
            if (m_filteredCache && !m_searchPending)
                return *m_filteredCache;
            m_filteredCache.reset();
            m_searchPending = false;
            all = sourceItems();
            break;
        }
    }
    m_computingFiltered = true;
    std::optional<Positions> positions
        = query.isEmpty() ? viewPositions(all) : globalSearch(all, query);
    m_computingFiltered = false;
    if (m_searchPending)
        return standIn(all);
    if (m_typeFilter) {
        if (!positions)
            positions = allPositions(all);
        positions->removeIf(
            [&all, filter = *m_typeFilter](qsizetype at) { return all.at(at).type != filter; });
    }
    sortBySortOption(all, positions);
    m_filteredCache = positions ? FilteredItems(all, std::move(*positions)) : FilteredItems(all);
    m_shown = m_filteredCache;
    return *m_filteredCache;
}

FilteredItems SearchModel::standIn(const QList<ClipboardItem> &all)
{
    m_answerOwed = true;
    // The list last handed out stands until the answer comes: an empty one would show the empty
    // state ("No results") for a list that is not known yet.
    m_filteredCache = m_shown ? *m_shown : FilteredItems(all, Positions());
    return *m_filteredCache;
}

SearchModel::Positions SearchModel::allPositions(const QList<ClipboardItem> &all)
{
    Positions positions(all.size());
    std::iota(positions.begin(), positions.end(), qsizetype(0));
    return positions;
}

std::optional<SearchModel::Positions>
SearchModel::viewPositions(const QList<ClipboardItem> &all) const
{
    Positions list;
    switch (m_viewMode.kind()) {
    case ViewMode::Kind::history: {
        // Usually every loaded item is in the history: then the list is the provider's own.
        const qsizetype kept = std::count_if(
            all.cbegin(), all.cend(), [](const ClipboardItem &item) { return item.inHistory; });
        if (kept == all.size())
            return std::nullopt;
        list.reserve(kept);
        for (qsizetype at = 0; at < all.size(); ++at) {
            if (all.at(at).inHistory)
                list.append(at);
        }
        break;
    }
    case ViewMode::Kind::pinboard:
        for (qsizetype at = 0; at < all.size(); ++at) {
            if (all.at(at).pinned)
                list.append(at);
        }
        std::stable_sort(list.begin(), list.end(), [&all](qsizetype x, qsizetype y) {
            const ClipboardItem &a = all.at(x);
            const ClipboardItem &b = all.at(y);
            if (a.pinOrder != b.pinOrder)
                return a.pinOrder < b.pinOrder;
            return a.createdAt > b.createdAt;
        });
        break;
    case ViewMode::Kind::category: {
        const std::optional<CategoryId> category = m_viewMode.categoryID();
        for (qsizetype at = 0; at < all.size(); ++at) {
            if (all.at(at).categoryID && all.at(at).categoryID == category)
                list.append(at);
        }
        std::stable_sort(list.begin(), list.end(), [&all](qsizetype x, qsizetype y) {
            const ClipboardItem &a = all.at(x);
            const ClipboardItem &b = all.at(y);
            if (a.sortOrder != b.sortOrder)
                return a.sortOrder < b.sortOrder;
            return a.createdAt > b.createdAt;
        });
        break;
    }
    }
    return list;
}

void SearchModel::itemsCompleted()
{
    m_matchLoad.reset();
    m_loadedMatches.clear();
    // The list last handed out stood in for the query's, even when a merge of the items has
    // dropped it since.
    answerPending();
}

SearchModel::Positions SearchModel::globalSearch(const QList<ClipboardItem> &all, QStringView query)
{
    const ParsedQuery parsed = parseQuery(query);
    QStringList longTerms;
    QStringList shortTerms;
    for (const QString &term : parsed.terms)
        (TextUtils::graphemeCount(term) >= 3 ? longTerms : shortTerms).append(term);

    std::optional<QList<ItemId>> candidates;
    // The answer read ahead covers the rows up to its newest as they were when it was asked for;
    // the items added or changed since are tested against their own text.
    std::optional<ItemId> aheadNewest;
    const QSet<ItemId> *aheadChanged = nullptr;
    QStringList substringTerms = parsed.terms;
    if (!longTerms.isEmpty()) {
        if (const std::optional<StoredAnswers::IndexAhead> ahead
            = m_answers.indexAhead(longTerms)) {
            candidates = ahead->matches->ids;
            aheadNewest = ahead->matches->newest;
            aheadChanged = ahead->changed;
        } else if (StoredTextLookups *lookups = m_answers.lookups()) {
            candidates = lookups->indexAnswer(longTerms);
        }
        if (candidates)
            substringTerms = shortTerms;
    }
    const auto newToIndexAnswer = [&](ItemId id) {
        return aheadNewest
            && (id > *aheadNewest || (!aheadChanged->isEmpty() && aheadChanged->contains(id)));
    };
    // Until the worker's texts are here (or while the history's rest comes in, and with it
    // items without texts), computing them one by one would stall this thread: the database
    // holds the same texts, and is read on another thread. Its answer covers the rows as they
    // were when it was read; items changed or added since are tested here.
    std::optional<IdMembership> storedIds;
    std::optional<ItemId> storedNewest;
    if (!substringTerms.isEmpty() && (isBuildingSearchTexts() || itemsIncomplete())
        && m_answers.lookups()) {
        const StoredAnswers::Reply stored = m_answers.everyRow(substringTerms);
        if (!stored.answered) {
            m_searchPending = true;
            return {};
        }
        if (stored.matches) {
            storedIds.emplace(stored.matches->ids);
            storedNewest = stored.matches->newest;
        }
    }
    const std::optional<IdMembership> candidateIds
        = candidates ? std::optional<IdMembership>(std::in_place, *candidates) : std::nullopt;

    const auto utf8Of = [](const QStringList &terms) {
        QList<QByteArray> utf8;
        for (const QString &term : terms)
            utf8.append(term.toUtf8());
        return utf8;
    };
    const QList<QByteArray> longUtf8 = utf8Of(longTerms);
    const QList<QByteArray> substringUtf8 = utf8Of(substringTerms);
    const QList<QByteArray> bothUtf8 = longUtf8 + substringUtf8;
    // Items tested against their held text one by one (not by the scan of all texts): those new
    // to the index's answer, and those the scan found no text of.
    struct Check
    {
        qsizetype index;
        const QList<QByteArray> *terms;
    };
    // Positions first, then one allocation of the right size: growing a list of items as they
    // are found copies them over and over.
    QList<qsizetype> kept;
    QList<Check> unheld;
    // Cut texts whose start lacks a term: the database's whole text decides.
    QList<qsizetype> pastHead;
    const auto judge
        = [&](qsizetype index, SearchTextStore::Match match, const QList<QByteArray> *terms) {
              switch (match) {
              case SearchTextStore::Match::found:
                  kept.append(index);
                  break;
              case SearchTextStore::Match::missing:
                  break;
              case SearchTextStore::Match::pastHead:
                  pastHead.append(index);
                  break;
              case SearchTextStore::Match::notHeld:
                  unheld.append({ index, terms });
                  break;
              }
          };
    const auto heldMatch = [this](ItemId id, const QList<QByteArray> &terms) {
        const std::optional<SearchTextStore::Held> held = m_searchTexts.held(id);
        return held ? SearchTextStore::matchIn(*held, terms) : SearchTextStore::Match::notHeld;
    };

    // The index's answer alone decides: a common word keeps half the history, and reading every
    // item for its id would cost more than the lookup.
    if (candidateIds && !parsed.type && !parsed.app && substringTerms.isEmpty()) {
        kept.reserve(candidates->size());
        const auto keep = [&](ItemId id, qsizetype at) {
            if (newToIndexAnswer(id))
                judge(at, heldMatch(id, longUtf8), &longUtf8);
            else if (candidateIds->contains(id))
                kept.append(at);
        };
        if (const std::vector<qint64> *ids = placedIds(all)) {
            for (size_t at = 0; at < ids->size(); ++at)
                keep(ItemId { (*ids)[at] }, qsizetype(at));
        } else {
            for (qsizetype at = 0; at < all.size(); ++at)
                keep(all.at(at).id, at);
        }
    } else {
        const SearchTextStore::Matches textMatches = substringTerms.isEmpty() || storedIds
            ? SearchTextStore::Matches()
            : m_searchTexts.matchAll(substringTerms);
        // Many items share a source application: fold each name once per search.
        QHash<QString, bool> appMatches;
        for (qsizetype index = 0; index < all.size(); ++index) {
            const ClipboardItem &item = all.at(index);
            if (parsed.type && item.type != *parsed.type)
                continue;
            if (parsed.app) {
                if (!item.appName())
                    continue;
                auto known = appMatches.constFind(*item.appName());
                if (known == appMatches.cend())
                    known = appMatches.insert(*item.appName(),
                                              SearchText::appHolds(item, *parsed.app));
                if (!*known)
                    continue;
            }
            bool longFromText = false;
            if (candidateIds) {
                longFromText = newToIndexAnswer(item.id);
                if (!longFromText && !candidateIds->contains(item.id))
                    continue;
            }
            bool shortFromText = false;
            if (storedIds && item.id <= *storedNewest && !m_changedDuringBuild.contains(item.id)) {
                if (!storedIds->contains(item.id))
                    continue;
            } else {
                shortFromText = !substringTerms.isEmpty();
            }
            if (longFromText)
                judge(index, heldMatch(item.id, shortFromText ? bothUtf8 : longUtf8),
                      shortFromText ? &bothUtf8 : &longUtf8);
            else if (shortFromText)
                judge(index,
                      storedIds ? heldMatch(item.id, substringUtf8)
                                : textMatches.match(item.id, index),
                      &substringUtf8);
            else
                kept.append(index);
        }
    }
    if (unheld.isEmpty() && pastHead.isEmpty())
        return kept;

    // Texts of items the store does not hold yet (new or changed since it was built), added to
    // it now that the scan's answer is used up: the start of the database's text, or the item's
    // own where the database has none.
    if (!unheld.isEmpty()) {
        QList<ItemId> ids;
        ids.reserve(unheld.size());
        for (const Check &check : std::as_const(unheld))
            ids.append(all.at(check.index).id);
        QByteArray held;
        if (StoredTextLookups *lookups = m_answers.lookups()) {
            lookups->readHeads(ids, [&](ItemId id, QByteArrayView head, bool whole) {
                held.resize(0);
                const bool cut = SearchText::appendHeld(held, head, whole);
                m_searchTexts.insertUtf8(id, held, cut);
            });
        }
        for (const Check &check : std::as_const(unheld)) {
            const ClipboardItem &item = all.at(check.index);
            SearchTextStore::Match match = heldMatch(item.id, *check.terms);
            if (match == SearchTextStore::Match::notHeld) {
                held.resize(0);
                const bool cut = appendOwnHeld(held, item);
                m_searchTexts.insertUtf8(item.id, held, cut);
                match = SearchTextStore::matchIn({ .text = held, .cut = cut }, *check.terms);
            }
            judge(check.index, match, check.terms);
        }
    }
    if (!pastHead.isEmpty()) {
        QList<ItemId> ids;
        ids.reserve(pastHead.size());
        for (const qsizetype index : std::as_const(pastHead))
            ids.append(all.at(index).id);
        const StoredAnswers::Reply stored = m_answers.beyondHeads(parsed.terms, ids);
        if (!stored.answered) {
            m_searchPending = true;
            return {};
        }
        if (stored.matches) {
            const IdMembership found(stored.matches->ids);
            for (const qsizetype index : std::as_const(pastHead)) {
                if (found.contains(all.at(index).id))
                    kept.append(index);
            }
        } else {
            // The database failed (logged there): the words the item holds, its title and
            // source's among them.
            for (const qsizetype index : std::as_const(pastHead)) {
                const QString text = SearchText::compact(all.at(index));
                if (std::all_of(parsed.terms.cbegin(), parsed.terms.cend(),
                                [&text](const QString &term) { return text.contains(term); }))
                    kept.append(index);
            }
        }
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

const std::vector<qint64> *SearchModel::placedIds(const QList<ClipboardItem> &all)
{
    if (m_placedIds.list != all.constData() || m_placedIds.size != all.size()) {
        // A list searched once reads its items once either way; the block would only add its
        // writes (into memory new to the process after a launch) to the first search.
        m_placedIds.list = all.constData();
        m_placedIds.size = all.size();
        m_placedIds.ids.clear();
        m_placedIds.built = false;
        return nullptr;
    }
    if (!m_placedIds.built) {
        m_placedIds.ids.reserve(size_t(all.size()));
        for (const ClipboardItem &item : all)
            m_placedIds.ids.push_back(item.id.value);
        m_placedIds.built = true;
    }
    return &m_placedIds.ids;
}

void SearchModel::sortBySortOption(const QList<ClipboardItem> &all,
                                   std::optional<Positions> &positions) const
{
    if (m_sortOption == SortOption::defaultOrder)
        return;
    const qsizetype count = positions ? positions->size() : all.size();
    const auto itemAt = [&](qsizetype i) -> const ClipboardItem & {
        return positions ? all.at(positions->at(i)) : all.at(i);
    };
    if (m_sortOption == SortOption::newestFirst || m_sortOption == SortOption::oldestFirst) {
        // The loaded items come newest first, so a list is usually in order already, or in the
        // reverse order: a pass over the times, not a sort of tens of thousands of hits.
        struct Keyed
        {
            double createdAt;
            qsizetype at;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(size_t(count));
        bool descending = true;
        bool strictlyDescending = true;
        for (qsizetype i = 0; i < count; ++i) {
            const double time = itemAt(i).createdAt;
            if (!keyed.empty()) {
                descending = descending && keyed.back().createdAt >= time;
                strictlyDescending = strictlyDescending && keyed.back().createdAt > time;
            }
            keyed.push_back({ time, positions ? positions->at(i) : i });
        }
        if (m_sortOption == SortOption::newestFirst) {
            if (descending)
                return;
            std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
                return a.createdAt > b.createdAt;
            });
        } else if (strictlyDescending) {
            std::reverse(keyed.begin(), keyed.end());
        } else {
            std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
                return a.createdAt < b.createdAt;
            });
        }
        Positions sorted;
        sorted.reserve(count);
        for (const Keyed &entry : keyed)
            sorted.append(entry.at);
        positions = std::move(sorted);
        return;
    }
    // By name: titles are computed once, not once per comparison.
    struct Keyed
    {
        QString title;
        qsizetype at;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i)
        keyed.push_back({ itemAt(i).displayTitle(), positions ? positions->at(i) : i });
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        return TextUtils::finderLessThan(a.title, b.title);
    });
    Positions sorted;
    sorted.reserve(count);
    for (const Keyed &entry : keyed)
        sorted.append(entry.at);
    positions = std::move(sorted);
}

} // namespace mopsel
