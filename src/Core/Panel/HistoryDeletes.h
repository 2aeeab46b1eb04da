// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <utility>

#include <QByteArray>
#include <QList>

#include "Core/Model/CategoryId.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Storage/Storage.h"

namespace mopsel {

// Deletes with their undo groups, clearing the history, and retention (the age and count passes
// and the cap after a capture) of the history model's list, owned by the model; GUI thread only.
// Operations over the whole history take the staged load's rest in first.
class HistoryDeletes
{
public:
    explicit HistoryDeletes(HistoryModel &model);
    HistoryDeletes(const HistoryDeletes &) = delete;
    HistoryDeletes &operator=(const HistoryDeletes &) = delete;

    // HistoryModel::deleteItems(), undoDelete(), clearHistory(), applyRetention().
    void deleteItems(const QList<ClipboardItem> &items,
                     const HistoryModel::ScopeFunction &scopeFor);
    QList<ItemId> undoDelete();
    qsizetype undoGroupCount() const { return m_undoStack.size(); }
    // After a reload: nothing before it can be undone.
    void forgetUndo() { m_undoStack.clear(); }
    void clearHistory();
    void applyRetention(bool force);
    std::optional<double> lastRetentionAt() const { return m_lastRetentionAt; }
    // Caps the history after a capture (not during the load: the cap counts the whole history).
    void pruneIfNeeded();

private:
    // What one delete did to one item, enough to reverse it.
    struct DeletedRecord
    {
        enum class Kind {
            removed, // deleted for good; `item` is the full copy
            markedRemovedFromHistory,
            unfiledFromCategory, // `oldCategoryID` is the category it was filed in
            unpinned,
        };
        Kind kind = Kind::removed;
        ClipboardItem item; // only the id for the three list changes
        std::optional<CategoryId> oldCategoryID;
        // The row's whole texts when `item` does not hold them (contentIsHead): the undo writes
        // the row back from them, or it would store what the list held as the text.
        std::optional<std::pair<QByteArray, QByteArray>> storedTexts;
    };
    // The marked items leave the history, the deleted ones the list: one change of the list.
    void applyPassToList(const Storage::PassResult &result);
    void applyPruneResult(const Storage::PassResult &result);
    void dropTrashedAttachments(const QList<DeletedRecord> &group);
    // Gives the records of deleted items whose texts the list does not hold (contentIsHead)
    // their whole stored texts.
    void keepStoredTexts(QList<std::optional<DeletedRecord>> &slots);

    HistoryModel &m_model;
    QList<QList<DeletedRecord>> m_undoStack;
    std::optional<double> m_lastRetentionAt;
};

} // namespace mopsel
