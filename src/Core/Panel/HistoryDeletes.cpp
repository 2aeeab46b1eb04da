// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Panel/HistoryDeletes.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include "Core/Panel/HistoryLoad.h"
#include "Core/Panel/HistoryRows.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

QString trashPathFor(const Storage &storage, const ClipboardItem &item)
{
    return QDir(storage.trashDir()).filePath(QFileInfo(item.content).fileName());
}

// Removes the items whose place is marked in `goes`, keeping the order of the rest.
void removeMarked(QList<ClipboardItem> &items, const QList<bool> &goes)
{
    qsizetype kept = 0;
    for (qsizetype index = 0; index < items.size(); ++index) {
        if (goes.at(index))
            continue;
        if (kept != index)
            items[kept] = std::move(items[index]);
        ++kept;
    }
    items.resize(kept);
}

} // namespace

HistoryDeletes::HistoryDeletes(HistoryModel &model)
    : m_model(model)
{
}

void HistoryDeletes::keepStoredTexts(QList<std::optional<DeletedRecord>> &slots)
{
    QList<ItemId> cut;
    for (const std::optional<DeletedRecord> &slot : std::as_const(slots)) {
        if (slot && slot->kind == DeletedRecord::Kind::removed && slot->item.contentIsHead)
            cut.append(slot->item.id);
    }
    if (cut.isEmpty())
        return;
    // One read for the whole group: Select All + Delete over a history of long texts hands over
    // tens of thousands of them.
    QHash<ItemId, Storage::StoredTexts> stored;
    try {
        stored = m_model.m_storage.fetchStoredTexts(cut);
    } catch (const StorageError &) {
        // Logged by the storage layer.
    }
    for (std::optional<DeletedRecord> &slot : slots) {
        if (!slot || slot->kind != DeletedRecord::Kind::removed || !slot->item.contentIsHead)
            continue;
        const auto found = stored.find(slot->item.id);
        if (found == stored.end()) {
            qCWarning(lcStorage).noquote()
                << QStringLiteral("item %1 is deleted, but its whole text could not be read for "
                                  "the undo, which would give back only what the list held")
                       .arg(slot->item.id.value);
            continue;
        }
        // A short text is its own preview: one buffer serves both while the undo waits.
        if (found->preview == found->content)
            found->preview = found->content;
        slot->storedTexts = std::pair { std::move(found->content), std::move(found->preview) };
    }
}

void HistoryDeletes::deleteItems(const QList<ClipboardItem> &items,
                                 const HistoryModel::ScopeFunction &scopeFor)
{
    if (items.isEmpty())
        return;
    // One pass over the list whatever the number of items: Select All + Delete hands over the
    // whole history, and a lookup, a change and a notification per item made that quadratic.
    // The group keeps the order the items were given in; an id given twice counts once.
    QHash<ItemId, qsizetype> givenAt;
    givenAt.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!givenAt.contains(items.at(i).id))
            givenAt.insert(items.at(i).id, i);
    }

    QList<std::optional<DeletedRecord>> slots(items.size());
    QList<bool> goes(m_model.m_items.size(), false);
    Storage::DeleteWrites writes;
    qsizetype found = 0;
    for (qsizetype index = 0; index < m_model.m_items.size() && found < givenAt.size(); ++index) {
        const ClipboardItem &item = m_model.m_items.at(index);
        const auto given = givenAt.constFind(item.id);
        if (given == givenAt.cend())
            continue;
        ++found;
        const HistoryModel::DeleteScope scope = scopeFor(item);
        bool forGood = false;
        switch (scope) {
        case HistoryModel::DeleteScope::history:
            forGood = !item.categoryID && !item.pinned;
            break;
        case HistoryModel::DeleteScope::category:
            forGood = !item.inHistory && !item.pinned;
            break;
        case HistoryModel::DeleteScope::pinboard:
            forGood = !item.inHistory && !item.categoryID;
            break;
        }
        if (forGood) {
            goes[index] = true;
            writes.deleted.append(item);
            slots[*given]
                = DeletedRecord { DeletedRecord::Kind::removed, item, std::nullopt, std::nullopt };
            continue;
        }
        DeletedRecord record { DeletedRecord::Kind::markedRemovedFromHistory, {}, std::nullopt,
                               std::nullopt };
        record.item.id = item.id;
        switch (scope) {
        case HistoryModel::DeleteScope::history:
            writes.removedFromHistory.append(item.id);
            break;
        case HistoryModel::DeleteScope::category:
            record.kind = DeletedRecord::Kind::unfiledFromCategory;
            record.oldCategoryID = item.categoryID;
            writes.unfiled.append(item.id);
            break;
        case HistoryModel::DeleteScope::pinboard:
            record.kind = DeletedRecord::Kind::unpinned;
            writes.unpinned.append(item.id);
            break;
        }
        slots[*given] = record;
    }
    if (found == 0)
        return;
    keepStoredTexts(slots);

    for (const ClipboardItem &item : std::as_const(writes.deleted)) {
        Q_EMIT m_model.evictSearchBlob(item.id);
        m_model.evictServiceCaches(item);
    }
    m_model.changeInPlace([&] {
        for (qsizetype index = 0; index < m_model.m_items.size(); ++index) {
            if (goes.at(index))
                continue;
            const auto given = givenAt.constFind(m_model.m_items.at(index).id);
            if (given == givenAt.cend())
                continue;
            const DeletedRecord &record = *slots.at(*given);
            ClipboardItem &item = m_model.m_items[index];
            switch (record.kind) {
            case DeletedRecord::Kind::markedRemovedFromHistory:
                item.inHistory = false;
                break;
            case DeletedRecord::Kind::unfiledFromCategory:
                item.categoryID.reset();
                break;
            case DeletedRecord::Kind::unpinned:
                item.pinned = false;
                break;
            case DeletedRecord::Kind::removed:
                break;
            }
        }
        if (!writes.deleted.isEmpty())
            removeMarked(m_model.m_items, goes);
    });
    m_model.write("delete(items:)", [&] { m_model.m_storage.applyDeletes(writes); });

    QList<DeletedRecord> group;
    group.reserve(found);
    for (std::optional<DeletedRecord> &slot : slots) {
        if (slot)
            group.append(std::move(*slot));
    }
    m_undoStack.append(group);
    if (m_undoStack.size() > HistoryModel::maxUndoGroups)
        dropTrashedAttachments(m_undoStack.takeFirst());
}

void HistoryDeletes::dropTrashedAttachments(const QList<DeletedRecord> &group)
{
    for (const DeletedRecord &record : group) {
        if (record.kind != DeletedRecord::Kind::removed || !historyRows::isAttachmentType(record.item.type))
            continue;
        // The attachment itself lives in the trash now, so ask whether its path names the
        // attachments folder, not whether the file is there.
        const QString filesDir = QDir(m_model.m_storage.filesDir()).absolutePath();
        const QFileInfo info(record.item.content);
        if (QDir(info.absolutePath()).absolutePath() != filesDir)
            continue;
        QFile::remove(trashPathFor(m_model.m_storage, record.item));
    }
}

QList<ItemId> HistoryDeletes::undoDelete()
{
    if (m_undoStack.isEmpty())
        return {};
    const QList<DeletedRecord> &group = m_undoStack.last();

    // Which records still apply, decided before anything is written so that the database and
    // the list follow the same plan: every deleted row, and the list changes of items still
    // loaded (found in one pass over the list).
    QHash<ItemId, qsizetype> changedAt;
    for (const DeletedRecord &record : group) {
        if (record.kind != DeletedRecord::Kind::removed)
            changedAt.insert(record.item.id, -1);
    }
    if (!changedAt.isEmpty()) {
        for (qsizetype index = 0; index < m_model.m_items.size(); ++index) {
            const auto found = changedAt.find(m_model.m_items.at(index).id);
            if (found != changedAt.end() && *found < 0)
                *found = index;
        }
    }
    QList<bool> applies;
    applies.reserve(group.size());
    for (const DeletedRecord &record : group)
        applies.append(record.kind == DeletedRecord::Kind::removed
                       || changedAt.value(record.item.id, -1) >= 0);

    // Attachments that reinsert() will take out of the trash; put back if the undo fails.
    QList<ClipboardItem> fromTrash;
    for (const DeletedRecord &record : group) {
        if (record.kind == DeletedRecord::Kind::removed && historyRows::isAttachmentType(record.item.type)
            && !QFileInfo::exists(record.item.content)
            && QFileInfo(trashPathFor(m_model.m_storage, record.item)).isFile()) {
            fromTrash.append(record.item);
        }
    }

    // All or nothing: the list on screen changes only when the database took the whole group.
    const bool written = m_model.write("undoDelete()", [&] {
        m_model.m_storage.transaction([&] {
            for (qsizetype i = 0; i < group.size(); ++i) {
                if (!applies.at(i))
                    continue;
                const DeletedRecord &record = group.at(i);
                const ItemId id = record.item.id;
                switch (record.kind) {
                case DeletedRecord::Kind::removed:
                    if (record.storedTexts) {
                        ClipboardItem whole = record.item;
                        whole.content = ItemText::fromUtf8(record.storedTexts->first);
                        whole.preview = ItemText::fromUtf8(record.storedTexts->second);
                        m_model.m_storage.reinsert(whole);
                    } else {
                        m_model.m_storage.reinsert(record.item);
                    }
                    break;
                case DeletedRecord::Kind::markedRemovedFromHistory:
                    m_model.m_storage.restoreToHistory(id);
                    break;
                case DeletedRecord::Kind::unfiledFromCategory:
                    m_model.m_storage.updateCategory(id, record.oldCategoryID);
                    break;
                case DeletedRecord::Kind::unpinned:
                    m_model.m_storage.updatePinned(id, true);
                    break;
                }
            }
        });
    });
    if (!written) {
        for (const ClipboardItem &item : std::as_const(fromTrash)) {
            if (QFileInfo(item.content).isFile()
                && !QFileInfo::exists(trashPathFor(m_model.m_storage, item)))
                QFile::rename(item.content, trashPathFor(m_model.m_storage, item));
        }
        return {};
    }

    const QList<DeletedRecord> done = m_undoStack.takeLast();
    QList<ItemId> restored;
    restored.reserve(done.size());
    QList<ClipboardItem> back;
    for (qsizetype i = 0; i < done.size(); ++i) {
        if (!applies.at(i))
            continue;
        const DeletedRecord &record = done.at(i);
        if (record.kind == DeletedRecord::Kind::removed) {
            m_model.m_load->noteEntered(record.item.id);
            back.append(record.item);
        }
        restored.append(record.item.id);
    }
    // One change of the list: the flags back in place, the deleted items merged back into the
    // list's order.
    m_model.changeInPlace([&] {
        for (qsizetype i = 0; i < done.size(); ++i) {
            const DeletedRecord &record = done.at(i);
            if (!applies.at(i) || record.kind == DeletedRecord::Kind::removed)
                continue;
            ClipboardItem &item = m_model.m_items[changedAt.value(record.item.id)];
            switch (record.kind) {
            case DeletedRecord::Kind::markedRemovedFromHistory:
                item.inHistory = true;
                break;
            case DeletedRecord::Kind::unfiledFromCategory:
                item.categoryID = record.oldCategoryID;
                break;
            case DeletedRecord::Kind::unpinned:
                item.pinned = true;
                break;
            case DeletedRecord::Kind::removed:
                break;
            }
        }
        QList<ClipboardItem> &list = m_model.m_items;
        const qsizetype kept = list.size();
        const bool wasOrdered = std::is_sorted(list.cbegin(), list.cend(), HistoryModel::newerFirst);
        std::stable_sort(back.begin(), back.end(), HistoryModel::newerFirst);
        list.reserve(kept + back.size());
        for (ClipboardItem &item : back)
            list.append(std::move(item));
        if (wasOrdered)
            std::inplace_merge(list.begin(), list.begin() + kept, list.end(),
                               HistoryModel::newerFirst);
        else
            std::stable_sort(list.begin(), list.end(), HistoryModel::newerFirst);
    });
    return restored;
}

void HistoryDeletes::clearHistory()
{
    m_model.ensureFullyLoaded();
    Storage::PassResult result;
    // A failed clear was rolled back: nothing was cleared, so earlier deletes stay undoable and
    // their attachments stay in the trash.
    if (!m_model.write("clearHistory(allItems:)",
                       [&] { result = m_model.m_storage.clearHistory(m_model.m_items); }))
        return;

    applyPassToList(result);
    m_undoStack.clear();
    m_model.m_storage.emptyTrash();
}

// --- retention -----------------------------------------------------------------------------------

void HistoryDeletes::applyRetention(bool force)
{
    const double current = m_model.now();
    // A clock set back gives a negative difference, which holds the run back too.
    if (!force && m_lastRetentionAt
        && current - *m_lastRetentionAt < HistoryModel::retentionThrottleSeconds)
        return;
    m_lastRetentionAt = current;
    // The passes go over the whole table, and their results apply to the whole list.
    m_model.ensureFullyLoaded();

    const qint64 days = m_model.m_settings.retentionDays();
    if (days >= 1) {
        Storage::PassResult result;
        if (m_model.write("pruneExpired(days:)",
                          [&] { result = m_model.m_storage.pruneExpired(historyRows::clampedLimit(days)); })) {
            applyPruneResult(result);
        }
    }
    const qint64 maxItems = m_model.m_settings.maxHistoryItems();
    if (maxItems >= 1) {
        Storage::PassResult result;
        if (m_model.write("pruneOverflow(maxItems:)", [&] {
                result = m_model.m_storage.pruneOverflow(historyRows::clampedLimit(maxItems));
            })) {
            applyPruneResult(result);
        }
    }
}

void HistoryDeletes::applyPassToList(const Storage::PassResult &result)
{
    const QSet<ItemId> marked(result.marked.cbegin(), result.marked.cend());
    const QSet<ItemId> deleted(result.deleted.cbegin(), result.deleted.cend());
    m_model.changeInPlace([&] {
        if (!marked.isEmpty()) {
            for (ClipboardItem &item : m_model.m_items) {
                if (marked.contains(item.id))
                    item.inHistory = false;
            }
        }
        if (!deleted.isEmpty()) {
            m_model.m_items.removeIf(
                [&](const ClipboardItem &item) { return deleted.contains(item.id); });
        }
    });
}

void HistoryDeletes::applyPruneResult(const Storage::PassResult &result)
{
    if (result.marked.isEmpty() && result.deleted.isEmpty())
        return;
    applyPassToList(result);
    for (const ItemId id : result.deleted)
        Q_EMIT m_model.evictSearchBlob(id);
}

void HistoryDeletes::pruneIfNeeded()
{
    // The cap counts the whole history: it runs again once the rest is in.
    if (m_model.m_load->isLoading())
        return;
    const qint64 setting = m_model.m_settings.maxHistoryItems();
    const qint64 cap = setting < 1 ? AppSettings::defaultMaxHistoryItems : setting;

    // Counted before anything is collected: nearly always the history is within its cap, and
    // this runs after every copy.
    const auto inHistory = [](const ClipboardItem &item) { return item.inHistory && !item.pinned; };
    if (std::count_if(m_model.m_items.cbegin(), m_model.m_items.cend(), inHistory) <= cap)
        return;
    QList<ItemId> candidates;
    for (const ClipboardItem &item : std::as_const(m_model.m_items)) {
        if (inHistory(item))
            candidates.append(item.id);
    }

    // One change and one transaction however many items the cap takes (a lowered cap takes
    // thousands at once).
    const QSet<ItemId> over(candidates.cbegin() + qsizetype(cap), candidates.cend());
    Storage::DeleteWrites writes;
    for (const ClipboardItem &item : std::as_const(m_model.m_items)) {
        if (!over.contains(item.id))
            continue;
        if (item.categoryID)
            writes.removedFromHistory.append(item.id);
        else
            writes.deleted.append(item);
    }
    const QSet<ItemId> marked(writes.removedFromHistory.cbegin(), writes.removedFromHistory.cend());
    m_model.changeInPlace([&] {
        m_model.m_items.removeIf([&](const ClipboardItem &item) {
            return over.contains(item.id) && !marked.contains(item.id);
        });
        for (ClipboardItem &item : m_model.m_items) {
            if (marked.contains(item.id))
                item.inHistory = false;
        }
    });
    for (const ClipboardItem &item : std::as_const(writes.deleted)) {
        Q_EMIT m_model.evictSearchBlob(item.id);
        m_model.evictServiceCaches(item);
    }
    m_model.write("delete(items:)", [&] { m_model.m_storage.applyDeletes(writes); });
}

} // namespace mopsel
