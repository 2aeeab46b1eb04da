// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Panel/HistoryDeletes.h"

#include <algorithm>
#include <limits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

} // namespace

HistoryDeletes::HistoryDeletes(HistoryModel &model)
    : m_model(model)
{
}

void HistoryDeletes::deleteItems(const QList<ClipboardItem> &items,
                                 const HistoryModel::ScopeFunction &scopeFor)
{
    if (items.isEmpty())
        return;
    QList<DeletedRecord> group;
    QList<ClipboardItem> batch;
    for (const ClipboardItem &given : items) {
        const qsizetype index = m_model.indexOf(given.id);
        if (index < 0)
            continue;
        const ClipboardItem copy = m_model.m_items.at(index);
        const ItemId id = copy.id;
        const HistoryModel::DeleteScope scope = scopeFor(copy);
        bool forGood = false;
        switch (scope) {
        case HistoryModel::DeleteScope::history:
            forGood = !copy.categoryID && !copy.pinned;
            break;
        case HistoryModel::DeleteScope::category:
            forGood = !copy.inHistory && !copy.pinned;
            break;
        case HistoryModel::DeleteScope::pinboard:
            forGood = !copy.inHistory && !copy.categoryID;
            break;
        }

        if (forGood) {
            Q_EMIT m_model.evictSearchBlob(id);
            m_model.evictServiceCaches(copy);
            m_model.changeInPlace([&] { m_model.m_items.removeAt(index); });
            batch.append(copy);
            group.append({ DeletedRecord::Kind::removed, copy, std::nullopt });
            continue;
        }

        DeletedRecord record { DeletedRecord::Kind::markedRemovedFromHistory, {}, std::nullopt };
        record.item.id = id;
        switch (scope) {
        case HistoryModel::DeleteScope::history:
            m_model.changeInPlace([&] { m_model.m_items[index].inHistory = false; });
            m_model.write("markRemovedFromHistory(id:)",
                          [&] { m_model.m_storage.markRemovedFromHistory(id); });
            break;
        case HistoryModel::DeleteScope::category:
            record.kind = DeletedRecord::Kind::unfiledFromCategory;
            record.oldCategoryID = copy.categoryID;
            m_model.changeInPlace([&] { m_model.m_items[index].categoryID.reset(); });
            m_model.write("updateCategory(id:categoryID:)",
                          [&] { m_model.m_storage.updateCategory(id, std::nullopt); });
            break;
        case HistoryModel::DeleteScope::pinboard:
            record.kind = DeletedRecord::Kind::unpinned;
            m_model.changeInPlace([&] { m_model.m_items[index].pinned = false; });
            m_model.write("updatePinned(id:pinned:)",
                          [&] { m_model.m_storage.updatePinned(id, false); });
            break;
        }
        group.append(record);
    }

    if (!batch.isEmpty())
        m_model.write("delete(items:)", [&] { m_model.m_storage.deleteItems(batch); });
    if (group.isEmpty())
        return;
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
    // the list follow the same plan.
    QList<bool> applies;
    applies.reserve(group.size());
    for (const DeletedRecord &record : group)
        applies.append(record.kind == DeletedRecord::Kind::removed
                       || m_model.indexOf(record.item.id) >= 0);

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
                    m_model.m_storage.reinsert(record.item);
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
    for (qsizetype i = 0; i < done.size(); ++i) {
        if (!applies.at(i))
            continue;
        const DeletedRecord &record = done.at(i);
        const ItemId id = record.item.id;
        if (record.kind == DeletedRecord::Kind::removed) {
            m_model.m_load->noteEntered(record.item.id);
            m_model.changeInPlace([&] { m_model.m_items.append(record.item); });
        } else {
            const qsizetype index = m_model.indexOf(id);
            m_model.changeInPlace([&] {
                ClipboardItem &item = m_model.m_items[index];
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
            });
        }
        restored.append(id);
    }
    m_model.sortByCreatedAt();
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

    for (const ItemId id : std::as_const(result.marked)) {
        const qsizetype index = m_model.indexOf(id);
        if (index >= 0)
            m_model.changeInPlace([&] { m_model.m_items[index].inHistory = false; });
    }
    const QSet<ItemId> deleted(result.deleted.cbegin(), result.deleted.cend());
    m_model.changeInPlace([&] {
        m_model.m_items.removeIf(
            [&](const ClipboardItem &item) { return deleted.contains(item.id); });
    });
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

void HistoryDeletes::applyPruneResult(const Storage::PassResult &result)
{
    if (result.marked.isEmpty() && result.deleted.isEmpty())
        return;
    for (const ItemId id : result.marked) {
        const qsizetype index = m_model.indexOf(id);
        if (index >= 0)
            m_model.changeInPlace([&] { m_model.m_items[index].inHistory = false; });
    }
    if (result.deleted.isEmpty())
        return;
    const QSet<ItemId> deleted(result.deleted.cbegin(), result.deleted.cend());
    m_model.changeInPlace([&] {
        m_model.m_items.removeIf(
            [&](const ClipboardItem &item) { return deleted.contains(item.id); });
    });
    for (const ItemId id : deleted)
        Q_EMIT m_model.evictSearchBlob(id);
}

void HistoryDeletes::pruneIfNeeded()
{
    // The cap counts the whole history: it runs again once the rest is in.
    if (m_model.m_load->isLoading())
        return;
    const qint64 setting = m_model.m_settings.maxHistoryItems();
    const qint64 cap = setting < 1 ? 5000 : setting;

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

    for (qsizetype i = qsizetype(cap); i < candidates.size(); ++i) {
        const ItemId id = candidates.at(i);
        const qsizetype index = m_model.indexOf(id);
        if (index < 0)
            continue;
        const ClipboardItem item = m_model.m_items.at(index);
        if (!item.categoryID) {
            m_model.changeInPlace([&] { m_model.m_items.removeAt(index); });
            Q_EMIT m_model.evictSearchBlob(id);
            m_model.evictServiceCaches(item);
            m_model.write("delete(items:)", [&] { m_model.m_storage.deleteItems({ item }); });
        } else {
            m_model.changeInPlace([&] { m_model.m_items[index].inHistory = false; });
            m_model.write("markRemovedFromHistory(id:)",
                          [&] { m_model.m_storage.markRemovedFromHistory(id); });
        }
    }
}

} // namespace mopsel
