// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Panel/HistoryLoad.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include <QTimer>

#include "Core/Panel/HistoryRows.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

// The most items a search takes in ahead of the rest. A search that may find more (a word or
// two letters found in much of the history) waits for the rest instead: merging tens of
// thousands of items at once would hold the GUI thread longer than the rest's own hand-over.
constexpr qsizetype kMaxTakenInAhead = 8000;

} // namespace

HistoryLoad::HistoryLoad(HistoryModel::ListAccess list)
    : m_list(list)
{
    m_loader.setMaxThreadCount(1);
    m_finder.setMaxThreadCount(1);
}

HistoryLoad::~HistoryLoad()
{
    // The workers post to m_context until they end.
    m_finder.waitForDone();
    m_loader.waitForDone();
}

void HistoryLoad::start()
{
    if (m_loading || m_list.model().databaseUnavailable())
        return;
    const int limit = historyRows::clampedLimit(m_list.settings().maxHistoryItems());
    if (limit >= 0 && limit <= HistoryModel::firstLoadCount)
        return; // the first stage read everything
    qsizetype loadedHistory = 0;
    for (const ClipboardItem &item : m_list.items()) {
        if (item.inHistory && !item.pinned)
            ++loadedHistory;
    }
    if (loadedHistory < HistoryModel::firstLoadCount)
        return; // the history had fewer items than the first stage may read
    qsizetype rows = 0;
    try {
        rows = m_list.model().storage().historyRowCount();
    } catch (const StorageError &) {
        // Logged by the storage layer; the count follows the merge instead.
    }
    if (limit >= 0)
        rows = std::min<qsizetype>(rows, limit);
    m_unloadedCount = std::max<qsizetype>(0, rows - loadedHistory);
    m_loading = true;
    m_enteredIds.clear();
    m_enteredIds.reserve(m_list.items().size());
    for (const ClipboardItem &item : m_list.items())
        m_enteredIds.insert(item.id);
    const quint64 generation = ++m_loadGeneration;
    auto read = std::make_shared<RestRead>();
    m_restRead = read;
    const qsizetype room = m_list.items().size() + kMaxTakenInAhead;
    // The worker reaches nothing of this load: it posts the callback made here to the context,
    // and the destructor waits for it before the context goes.
    auto readDone = [this, generation] { onRestRead(generation); };
    m_loader.start([context = &m_context, readDone = std::move(readDone), read, limit, room,
                    path = m_list.model().storage().databasePath(),
                    gate = m_list.model().storage().restoreGate()] {
        {
            const Storage::RestoreGate::Pass pass(*gate);
            std::optional<QList<ClipboardItem>> items;
            QString failure;
            if (pass.storageClosed()) {
                failure = QStringLiteral("db is closed for restore");
            } else {
                try {
                    items = Storage::fetchAllAt(path, limit);
                    // The rest becomes the list: its buffer, made here, gets room for the items
                    // loaded meanwhile, so that the hand-over moves them in instead of moving
                    // the whole history into new memory on the GUI thread.
                    items->reserve(items->size() + room);
                } catch (const StorageError &error) {
                    failure = error.toString();
                }
            }
            const std::lock_guard lock(read->mutex);
            read->items = std::move(items);
            read->failure = std::move(failure);
            read->done = true;
        }
        QMetaObject::invokeMethod(context, readDone, Qt::QueuedConnection);
    });
}

bool HistoryLoad::takeRest()
{
    if (!m_restRead)
        return true; // taken already
    std::optional<QList<ClipboardItem>> items;
    QString failure;
    {
        const std::lock_guard lock(m_restRead->mutex);
        if (!m_restRead->done)
            return false;
        items = std::move(m_restRead->items);
        failure = std::move(m_restRead->failure);
    }
    m_restRead.reset();
    if (!items) {
        // The worker's connection failed: the storage's own reads the rest instead.
        qCWarning(lcStorage).noquote() << u"the history's rest could not be read aside: " + failure;
        try {
            items = m_list.model().storage().fetchAll(historyRows::clampedLimit(m_list.settings().maxHistoryItems()));
        } catch (const StorageError &error) {
            m_list.noteWriteFailure("fetchAll(historyLimit:)", error);
            items.emplace();
        }
    }
    m_rest = std::move(*items);
    return true;
}

void HistoryLoad::onRestRead(quint64 generation)
{
    if (!m_loading || generation != m_loadGeneration || (m_mergeHeld && !m_mergeWanted)
        || !takeRest())
        return;
    mergeRest();
}

void HistoryLoad::setMergeHeld(bool held)
{
    m_mergeHeld = held;
    if (!held && m_loading)
        onRestRead(m_loadGeneration);
}

qsizetype HistoryLoad::mergeRead(QList<ClipboardItem> &items, QList<ClipboardItem>::iterator first,
                                 QList<ClipboardItem>::iterator last, QList<ItemId> &polluted)
{
    m_list.noteMergeDuringCapture();
    QList<ClipboardItem> incoming;
    incoming.reserve(last - first);
    for (auto it = first; it != last; ++it) {
        if (isEntered(it->id))
            continue;
        // Entered, so that what a search took in ahead comes no second time with the rest, nor
        // the other way round.
        m_enteredIds.insert(it->id);
        if (hasSignOnPortalTitle(*it))
            polluted.append(it->id);
        incoming.append(std::move(*it));
    }
    const qsizetype count = incoming.size();
    if (count == 0)
        return 0;
    // What is read is older than nearly everything loaded: usually appended. Otherwise (a search
    // took older items in ahead) it is merged with the loaded items it goes between, in one pass
    // instead of one insert into the middle per item.
    qsizetype at = items.size();
    while (at > 0 && HistoryModel::ListAccess::newerFirst(incoming.first(), items.at(at - 1)))
        --at;
    if (at == items.size()) {
        items.append(std::move(incoming));
        return count;
    }
    QList<ClipboardItem> tail;
    tail.reserve(items.size() - at + count);
    std::merge(std::make_move_iterator(items.begin() + at),
               std::make_move_iterator(items.end()),
               std::make_move_iterator(incoming.begin()), std::make_move_iterator(incoming.end()),
               std::back_inserter(tail), HistoryModel::ListAccess::newerFirst);
    items.resize(at);
    items.append(std::move(tail));
    return count;
}

void HistoryLoad::loadMatching(const Storage::HistoryQuery &query, HistoryModel::Keep keep,
                               HistoryModel::MatchingDone done)
{
    if (!m_loading) {
        QTimer::singleShot(0, &m_context, [done = std::move(done)] { done(true); });
        return;
    }
    int limit = historyRows::clampedLimit(m_list.settings().maxHistoryItems());
    if (limit > 0) {
        // Finding the oldest row within the limit walks the whole history's index (a tenth of a
        // second and more at 100,000 items, beside the rest's read); it cuts nothing while the
        // history holds no more rows than the limit, as it usually does.
        qsizetype loadedHistory = 0;
        for (const ClipboardItem &item : m_list.items()) {
            if (item.inHistory && !item.pinned)
                ++loadedHistory;
        }
        if (loadedHistory + m_unloadedCount <= limit)
            limit = -1;
    }
    // As the loader's worker: only the context's address, and a callback made here.
    auto matchingRead = [this, generation = m_loadGeneration,
                         done = std::move(done)](std::optional<QList<ClipboardItem>> items) {
        onMatchingRead(generation, std::move(items), done);
    };
    m_finder.start([context = &m_context, matchingRead = std::move(matchingRead), query,
                    keep = std::move(keep), limit, path = m_list.model().storage().databasePath(),
                    gate = m_list.model().storage().restoreGate()]() mutable {
        std::optional<QList<ClipboardItem>> items;
        {
            const Storage::RestoreGate::Pass pass(*gate);
            if (!pass.storageClosed()) {
                try {
                    items = Storage::fetchHistoryMatchingAt(path, limit, query);
                } catch (const StorageError &) {
                    // Logged by the storage layer; the search waits for the rest instead.
                }
            }
        }
        if (items && keep)
            items->removeIf([&keep](const ClipboardItem &item) { return !keep(item); });
        if (items && items->size() > kMaxTakenInAhead)
            items.reset();
        QMetaObject::invokeMethod(
            context,
            [matchingRead = std::move(matchingRead), items = std::move(items)]() mutable {
                matchingRead(std::move(items));
            },
            Qt::QueuedConnection);
    });
}

void HistoryLoad::onMatchingRead(quint64 generation, std::optional<QList<ClipboardItem>> items,
                                 const HistoryModel::MatchingDone &done)
{
    if (generation != m_loadGeneration) {
        done(false); // a reload replaced the list
        return;
    }
    if (!m_loading || !items) {
        done(!m_loading);
        return;
    }
    QList<ItemId> polluted;
    m_list.noteMergeDuringCapture();
    const auto isNew = [this](const ClipboardItem &item) { return !isEntered(item.id); };
    if (std::any_of(items->cbegin(), items->cend(), isNew)) {
        m_list.changeInPlace([&](QList<ClipboardItem> &list) {
            const qsizetype merged = mergeRead(list, items->begin(), items->end(), polluted);
            m_unloadedCount = std::max<qsizetype>(0, m_unloadedCount - merged);
        });
    }
    for (const ItemId id : std::as_const(polluted))
        purgeSignOnPortalTitle(m_list.indexOf(id));
    done(true);
}

void HistoryLoad::mergeRest()
{
    if (!m_loading)
        return;
    // The rest is a read of the whole table: the items loaded meanwhile (the first stage, copies,
    // what searches took in ahead) are taken from the list instead, as they stand now, and those
    // the user deleted meanwhile stay out. The rest's buffer becomes the list: the list's own
    // few items are moved into it, not the other way round, and no step moves the rest into new
    // memory.
    QList<ClipboardItem> merged = std::move(m_rest);
    m_rest = {};
    m_list.noteMergeDuringCapture();
    QList<ItemId> polluted;
    m_list.changeInPlace([&](QList<ClipboardItem> &items) {
        const auto entered = [this](const ClipboardItem &item) { return isEntered(item.id); };
        // The first stage leads the read: its places are refilled below instead of closed.
        const qsizetype lead
            = std::find_if_not(merged.begin(), merged.end(), entered) - merged.begin();
        const auto kept
            = std::remove_if(merged.begin() + lead, merged.end(), [&](const ClipboardItem &item) {
                  if (entered(item))
                      return true;
                  if (hasSignOnPortalTitle(item))
                      polluted.append(item.id);
                  return false;
              });
        merged.erase(kept, merged.end());
        // Usually the loaded items are newer than the rest (the newest screenful, copies); the
        // others (pinned or filed long ago, found by a search) are merged into their places.
        qsizetype newer = 0;
        while (newer < items.size()
               && (merged.size() == lead
                   || HistoryModel::ListAccess::newerFirst(items.at(newer), merged.at(lead))))
            ++newer;
        if (newer > lead)
            merged.insert(lead, newer - lead, ClipboardItem());
        else if (newer < lead)
            merged.remove(0, lead - newer);
        std::move(items.begin(), items.begin() + newer, merged.begin());
        if (newer < items.size()) {
            const qsizetype restCount = merged.size();
            merged.append(
                QList<ClipboardItem>(std::make_move_iterator(items.begin() + newer),
                                     std::make_move_iterator(items.end())));
            std::inplace_merge(merged.begin() + newer, merged.begin() + restCount, merged.end(),
                               HistoryModel::ListAccess::newerFirst);
        }
        items = std::move(merged);
        // Ended within the change: whoever counts or filters on its notification sees the whole
        // list as loaded, not the rest's size a second time.
        endLoadingState();
    });
    for (const ItemId id : std::as_const(polluted))
        purgeSignOnPortalTitle(m_list.indexOf(id));
    finishLoading();
}

void HistoryLoad::endLoadingState()
{
    m_mergeWanted = false;
    m_loading = false;
    m_unloadedCount = 0;
    m_enteredIds = {};
    m_rest = {};
}

void HistoryLoad::finishLoading()
{
    const qsizetype count = m_list.items().size();
    // The captures made meanwhile were not held to the cap.
    m_list.pruneIfNeeded();
    Logging::notice(lcStorage, QStringLiteral("history loaded (%1 items)").arg(count));
    Q_EMIT m_list.model().loadingFinished();
}

void HistoryLoad::cancel()
{
    if (!m_loading)
        return;
    ++m_loadGeneration;
    endLoadingState();
    m_restRead.reset();
    Q_EMIT m_list.model().loadCancelled();
}

void HistoryLoad::mergeOnceRead()
{
    if (!m_loading)
        return;
    m_mergeWanted = true;
    if (takeRest())
        mergeRest();
}

void HistoryLoad::ensureFullyLoaded()
{
    if (!m_loading)
        return;
    if (!takeRest()) {
        m_loader.waitForDone();
        takeRest();
    }
    mergeRest();
}

void HistoryLoad::insertInOrder(const ClipboardItem &item)
{
    noteEntered(item.id);
    if (m_loading && item.inHistory && !item.pinned && !item.categoryID)
        m_unloadedCount = std::max<qsizetype>(0, m_unloadedCount - 1);
    qsizetype at = m_list.items().size();
    while (at > 0 && HistoryModel::ListAccess::newerFirst(item, m_list.items().at(at - 1)))
        --at;
    m_list.insertAt(at, item);
}

bool HistoryLoad::hasSignOnPortalTitle(const ClipboardItem &item)
{
    return item.type == ItemType::url && item.title && *item.title == signOnPortalTitle;
}

void HistoryLoad::purgeSignOnPortalPollution()
{
    for (qsizetype i = 0; i < m_list.items().size(); ++i)
        purgeSignOnPortalTitle(i);
}

void HistoryLoad::purgeSignOnPortalTitle(qsizetype index)
{
    const QList<ClipboardItem> &items = m_list.items();
    if (index < 0 || index >= items.size() || !hasSignOnPortalTitle(items.at(index)))
        return;
    const ItemId id = items.at(index).id;
    const QString link = items.at(index).content;
    m_list.changeInPlace([&](QList<ClipboardItem> &list) { list[index].title.reset(); });
    HistoryModel &model = m_list.model();
    m_list.write("updateTitle(id:title:)", [&] { model.storage().updateTitle(id, std::nullopt); });
    Q_EMIT model.invalidateSearchBlob(id);
    Q_EMIT model.linkMetadataStale(link);
}

} // namespace mopsel
