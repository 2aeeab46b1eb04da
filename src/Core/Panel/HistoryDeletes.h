// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include "Core/Model/CategoryId.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Storage/Storage.h"

namespace mopsel {

// Deletes with their undo groups, clearing the history, and retention (the age and count passes
// and the cap after a capture) of the history model's list, owned by the model; GUI thread only.
// Operations over the whole history take the staged load's rest in first.
//
// A delete or an undo of a few rows is written at once, through the storage's connection. One of
// more rows (Select All + Delete over a long history) would hold the GUI thread for seconds:
// the list changes at once, and the rows are written on the bulk writer's thread, through a
// connection of its own, one job after another in the order asked (a delete in one transaction,
// an undo in batches of rows, each batch's items back in the list once written). Whatever is asked
// while bulk work waits (another delete, an undo) joins the line behind it. A delete reads the
// stored texts its undo needs in its own transaction before it writes anything: when they
// cannot be read, nothing is deleted and the list keeps its items.
class HistoryDeletes
{
public:
    HistoryDeletes(HistoryModel::ListAccess list, HistoryLoad &load);
    ~HistoryDeletes();
    HistoryDeletes(const HistoryDeletes &) = delete;
    HistoryDeletes &operator=(const HistoryDeletes &) = delete;

    // HistoryModel::deleteItems(), undoDelete(), clearHistory(), applyRetention().
    void deleteItems(const QList<ItemId> &ids, const HistoryModel::ScopeFunction &scopeFor);
    QList<ItemId> undoDelete();
    qsizetype undoGroupCount() const { return m_undoStack.size(); }
    // After a reload: nothing before it can be undone, and bulk work not yet started is dropped.
    void forgetUndo();
    void clearHistory();
    void applyRetention(bool force);
    std::optional<double> lastRetentionAt() const { return m_lastRetentionAt; }
    // Caps the history after a capture (not during the load: the cap counts the whole history).
    void pruneIfNeeded();

    // HistoryModel::bulkWork(), setBulkRows().
    HistoryModel::BulkWork bulkWork() const;
    void setBulkRows(qsizetype rows) { m_bulkRows = std::max<qsizetype>(1, rows); }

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
    struct Group
    {
        QList<DeletedRecord> records;
        // Its delete waits for the bulk writer: its texts are not read yet.
        bool written = true;
        // The database did not take its delete: its items are back in the list.
        bool refused = false;
        // Deleted on the bulk writer, which keeps the deleted rows whole under this key for the
        // undo (its records hold no texts then).
        std::optional<qint64> parkedAs = {};
    };
    using GroupPtr = std::shared_ptr<Group>;

    // What one delete (or a clear) does: the records in the order the items were given, where
    // the items deleted for good stand in the list, and the writes.
    struct Plan
    {
        QList<DeletedRecord> records;
        QList<bool> goes;
        Storage::DeleteWrites writes;
    };
    Plan plan(const QList<ItemId> &ids, const HistoryModel::ScopeFunction &scopeFor) const;
    // The plan's changes of the list, in one change.
    void applyPlanToList(const Plan &plan);
    // Gives the records of deleted items whose texts the list does not hold their stored texts;
    // a record whose row was not found goes (there was nothing to delete, nor to bring back).
    static void keepStoredTexts(QList<DeletedRecord> &records,
                                QHash<ItemId, Storage::StoredTexts> &stored);
    // Writes the plan at once, or hands it to the bulk writer when it is long or bulk work
    // waits; `group` (none for a clear, which cannot be undone) goes on the undo stack.
    enum class Undoable { no, yes };
    void submit(Plan plan, Undoable undoable, const char *what);
    void pushGroup(GroupPtr group);
    // A group that cannot be undone any more: the bulk writer lets go of its rows.
    void forgetParked(const Group &group);
    // A clear is written at once: nothing before it can be undone, and the trash is emptied.
    void forgetGroupsBeforeClear();
    void refuse(const char *what, const StorageError &error);

    // Which records of a group still apply (every deleted row; a list change of an item still
    // loaded).
    QList<bool> applying(const Group &group) const;
    // The records at `places` of the group as writes.
    static Storage::RestoreWrites restoreWrites(const Group &group, const QList<qsizetype> &places);
    // The records at `places` of the group back in the list, in one change.
    void applyRestoredToList(const Group &group, const QList<qsizetype> &places);
    // Attachments that a restore of these records takes out of the trash; put back there when
    // the restore is refused.
    QList<ClipboardItem> takenFromTrash(const Group &group, const QList<qsizetype> &places) const;
    void putBackInTrash(const QList<ClipboardItem> &items) const;
    // Undo of a group through the storage's connection; the restored ids, none when refused.
    QList<ItemId> undoAtOnce(GroupPtr group);

    // --- the bulk writer ---------------------------------------------------------------------
    struct Job
    {
        enum class Kind { deleteRows, undo };
        Kind kind = Kind::deleteRows;
        GroupPtr group = {};
        Storage::DeleteWrites writes = {}; // of a delete
        // A clear: it ended the undo of `forgotten`, whose attachments leave the trash once it is
        // written (and which are undoable again when it is refused).
        bool clears = false;
        QList<GroupPtr> forgotten = {};
        const char *what = "delete(items:)";
    };
    // An undo being written in batches.
    struct Restoring
    {
        GroupPtr group;
        QList<bool> applies;
        // Places of the group's deleted rows not written yet, newest first.
        std::deque<qsizetype> rowsLeft;
        bool listChangesWritten = false;
        QList<bool> restored;
        // Rows of the batch being written (the first of `rowsLeft`), and of the last one written.
        qsizetype rowsInFlight = 0;
        qsizetype lastBatchRows = 0;
    };
    struct Outcome
    {
        QHash<ItemId, Storage::StoredTexts> texts = {};
        std::optional<StorageError> error = {};
    };
    bool isBusy() const { return !m_jobs.empty(); }
    void enqueue(Job job);
    // Starts the job in front of the line unless one runs.
    void runNextJob();
    void startDelete(const Job &job);
    void onDeleteWritten(quint64 generation, const Outcome &outcome);
    void startRestore(const Job &job);
    void writeNextBatch();
    void onBatchWritten(quint64 generation, const QList<qsizetype> &batch, qsizetype rows,
                        bool listChanges, const Outcome &outcome);
    // The rows the bulk writer kept for the undo go (`forget`), or stay for what is left of it.
    enum class Parked { keep, forget };
    void endRestore(Parked parked);
    // The front job is done: the next one starts.
    void finishJob();
    // Tries the front job again later (each time later): another program holds the database.
    void retryLater(const StorageError &error);
    void noteWrittenAfterWait();
    // After a delete written on the bulk writer: list changes of its items made meanwhile (a
    // copy of a pinned item's content brings it back to the history) are written again over
    // what the delete wrote.
    void rewriteChangedMeanwhile(const Group &group);
    template<typename Work, typename Done> void runOnWriter(Work &&work, Done &&done);
    void setWaitingForWriter(bool waiting);
    void noteBulkWorkChanged();

    // The entries a bulk delete left in the full-text index for its undo go once no undo needs
    // them (a group forgotten, a reload, a launch after one): a slice of rows at a time on the
    // bulk writer, while no bulk work waits, so that neither that work nor a capture waits long
    // for it, nor quitting (what is left waits for the next launch; searches skip it).
    void cleanStaleIndexLater();
    void cleanNextSlice();

    // From the first bulk write until the writer has had nothing to do for a moment, no
    // connection of the program copies the write-ahead log back (WalCheckpoints): the writer
    // copies it once, after the work, and an undo asked for right after a delete finds the
    // writer free.
    void holdCheckpoints();
    bool writerIsIdle() const;
    void checkpointWhenIdle();
    void checkpointNow();

    void dropTrashedAttachments(const Group &group);
    // The marked items leave the history, the deleted ones the list: one change of the list.
    void applyPassToList(const Storage::PassResult &result);
    void applyPruneResult(const Storage::PassResult &result);

    HistoryModel &m_model;
    HistoryModel::ListAccess m_list;
    HistoryLoad &m_load;
    QList<GroupPtr> m_undoStack;
    std::optional<double> m_lastRetentionAt;
    // Deletes and undos of more rows than this go to the bulk writer.
    qsizetype m_bulkRows = 500;
    // The line of bulk work; its front runs (or waits to be tried again).
    std::deque<Job> m_jobs;
    bool m_jobRunning = false;
    std::optional<Restoring> m_restoring;
    // Moves when a reload drops what runs: its result is dropped with it.
    quint64 m_generation = 0;
    // The last key under which the bulk writer parked a group's rows.
    qint64 m_lastParkKey = 0;
    // The last wait for another program's lock, 0 when the last write went through.
    int m_retryDelayMs = 0;
    bool m_retryPending = false;
    // Retention and the cap asked for while bulk work ran, done once it is over.
    bool m_retentionOwed = false;
    bool m_pruneOwed = false;
    bool m_cleanOwed = false;
    bool m_cleaning = false;
    bool m_checkpointsHeld = false;
    bool m_checkpointing = false;
    QTimer m_checkpointTimer;
    // Used only on the bulk writer's thread.
    std::shared_ptr<Storage::BulkWriter> m_writer;
    // Receives the writer's results on the GUI thread.
    QObject m_context;
    // Last, so that it is the first member destroyed: it waits for the running job.
    QThreadPool m_writerThread;
};

} // namespace mopsel
