// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include "Core/Model/CapturedContent.h"
#include "Core/Model/ContentHash.h"
#include "Core/Model/ItemId.h"
#include "Core/Model/ItemType.h"
#include "Core/Panel/CaptureBacklog.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/KeptWrites.h"
#include "Core/Storage/Storage.h"

namespace mopsel {

class AppSettings;
class HistoryLoad;

// The history model's capture recorder, owned by the model: add() on the GUI thread, and
// addInBackground(), whose hash, duplicate check, attachment, search text and insert run on the
// worker thread (with the Inserter's connection of its own, kept while the recorder lives), one
// capture after another in the order given; the list is changed on the GUI thread.
//
// The worker's line also holds the moves to the top that could not be written at once (another
// program's lock, or copies before them still in line), so copies and moves reach the database in
// the order they were made, each with the time it was made. What the database refuses for a
// passing cause waits in that order; at quit it is tried once more and what is left is kept in a
// file for the next start (KeptWrites).
//
// Its contract with the staged load (handed to it by the model): a capture's row is committed on
// the worker before its result reaches the GUI thread, and a read of the load may bring it first;
// the load notes such merges (noteMergeDuringCapture()), and the recording then finds the row in
// the list instead of adding it a second time. A duplicate the load has not brought yet is taken
// in through the load.
class CaptureRecorder
{
public:
    using AddOutcome = HistoryModel::AddOutcome;
    using CaptureDone = HistoryModel::CaptureDone;

    CaptureRecorder(HistoryModel::ListAccess list, HistoryLoad &load);
    ~CaptureRecorder();
    CaptureRecorder(const CaptureRecorder &) = delete;
    CaptureRecorder &operator=(const CaptureRecorder &) = delete;

    // A move to the top as its row takes it: the new time, and back into the history. The
    // content's hash, so that a move written late leaves a row that holds other content by then.
    struct RowMove
    {
        ItemId id;
        ContentHash hash;
        double createdAt = 0;
        bool restoreHistory = false;
    };

    // The link without its tracking parameters, when the capture is a web link that had some and
    // cleaning is on.
    static std::optional<QString> cleanedURL(const CapturedContent &content,
                                             const AppSettings &settings);

    // Makes the worker's connection and folding rules ahead of the first copy.
    void prepare();
    // HistoryModel::add() and addInBackground().
    std::optional<AddOutcome> add(const CapturedContent &content, const SourceApp &source);
    void addInBackground(const CapturedContent &content, const SourceApp &source, CaptureDone done);
    // HistoryModel::addOrWait().
    HistoryModel::AddOrWait addOrWait(const CapturedContent &content, const SourceApp &source,
                                      CaptureDone whenWritten);
    // The loaded item at `index` moves to the top of the history (after a paste, or a duplicate
    // copied again), its row written at once or in line (writeOrQueueMove()).
    void moveToTop(qsizetype index, bool alwaysRestoreHistory);
    // How long a write of the GUI thread may wait for the write lock: not at all while the worker
    // is idle (another program holds it), a second while it writes (it may be the one).
    int userWriteWaitMs() const;
    // A move to the top written by the worker, behind what is in line: `heldFor` is the lock
    // that refused it on the GUI thread already (it then waits at once), else none.
    void enqueueMove(const RowMove &move, CaptureWait heldFor,
                     const QString &failure = {});
    // Nothing is in line: no copy or move waits, none is being written.
    bool isIdle() const { return m_pendingCaptures.empty() && m_backlog.isEmpty(); }
    // The worker is writing (or waiting to write) an entry of the line.
    bool isWriting() const { return m_captureRunning; }
    // Captures and moves given to the worker and not yet written, nor waiting.
    qsizetype pendingCount() const { return qsizetype(m_pendingCaptures.size()); }
    // Captures the database refused for a passing cause (another program's lock, a full disk):
    // they wait in the order they came and are written once it takes writes again, the oldest
    // dropped past a bound in bytes. The cause is none once one is written and none waits.
    qsizetype waitingCount() const;
    // The copies in line while the database refuses them: those waiting and the one being tried.
    qsizetype unwrittenCopyCount() const;
    // Copies dropped past the bound since the database began to refuse them.
    qsizetype droppedCount() const { return m_dropped; }
    CaptureWait wait() const { return m_backlog.cause(); }
    // Forgets the moves in line (a restore replaced the rows they move).
    void forgetMoves();
    void setWaitingByteBound(qsizetype bytes) { m_backlog.setByteBound(bytes); }

    // At quit: the line is written in order once more, each write waiting for a lock at most
    // until `budgetMs` has passed from now; it stops at the first refusal. True when nothing is
    // left. Nothing is started by itself from now on.
    bool writeLineBeforeQuit(int budgetMs);
    // What is left in line, in order, out of it (after writeLineBeforeQuit()).
    QList<KeptWrites::Entry> takeLineForKeeping();
    // At start: the entries kept at the last quit join the line first, in their order, with their
    // own times; once they are written (or the database refused them for good), `written` runs.
    // `done` gets each copy's outcome.
    void takeKept(const QList<KeptWrites::Entry> &entries, CaptureDone done,
                  std::function<void()> written);
    // Rows read by the load were merged: while a capture is being written, its row may be among
    // them.
    void noteMergeDuringCapture()
    {
        m_mergedDuringCapture = m_mergedDuringCapture || m_captureRunning;
    }

private:
    struct Materialized
    {
        ItemType type = ItemType::text;
        // Null for a text still undecoded (CapturedContent::Text::isUndecoded()).
        QString content;
        QString preview;
        // Of such a text: its start, as much of it as the search text holds.
        QString searchHead;
    };
    // An entry of the line: a copy, or a move to the top.
    struct PendingCapture
    {
        CapturedContent content; // links already cleaned
        SourceApp source;
        HistoryModel::CaptureDone done;
        // When the copy (or the move) was made: the time its row gets.
        double madeAt = 0;
        std::optional<RowMove> move = {};
        // From the file kept at the last quit.
        bool kept = false;
    };
    // What the worker's part of a new capture gave: the row's id, the item already holding the
    // content, or why there is neither.
    struct WrittenCapture
    {
        std::optional<Storage::NewItem> row = {};
        std::optional<ItemId> id = {};
        QString failure = {};
        // Nothing was written: a restore had the storage closed.
        bool closedForRestore = false;
        // Nothing was written: the newest item with the capture's hash.
        ContentHash hash = {};
        std::optional<ItemId> duplicateOf = {};
        // The time the worker gave the duplicate's row, moving it to the top.
        std::optional<double> movedToTopAt = {};
        // Nothing was written, for a cause that passes: the capture waits and is tried again.
        CaptureWait wait = CaptureWait::none;
        // A move of the line was written.
        bool moved = false;
    };

    // Writes an attachment for images and rich text; any thread. Nothing when the content is
    // refused or its attachment could not be written; the latter also fills `writeFailure`.
    // A text known by its UTF-8 alone: its preview and start, the bytes left undecoded.
    static Materialized materializedUndecoded(const QByteArray &utf8);
    static std::optional<Materialized> materialize(const CapturedContent &content,
                                                   const QString &filesDir,
                                                   QString *writeFailure = nullptr);
    CapturedContent withCleanedLink(const CapturedContent &captured) const;
    // Moves the item `found` (the database's answer for this hash) to the top, taken in first
    // when the load has not brought it yet; another loaded item with this hash only when `found`
    // changed or went meanwhile; nothing when none has it.
    // `movedToTopAt`: the worker has written `found`'s row to the top already, at that time.
    std::optional<AddOutcome> moveDuplicateToTop(ItemId found, const ContentHash &hash,
                                                 std::optional<double> movedToTopAt = {});
    // Puts a freshly inserted row in its place by time (on top, unless it waited behind later
    // moves) and caps the history. `committedAside`: the worker wrote the row, so a merge of the
    // load may have brought it meanwhile.
    AddOutcome recordInserted(const Storage::NewItem &row, ItemId id, bool committedAside);
    void startNextCapture();
    // Starts the next entry of the line on the worker; `now` ignores the wait between tries.
    void startNext(bool now);
    // Runs the front capture on the worker: hashed and checked for a duplicate, unless
    // `knownNew` gives the hash of a capture already known to be new, then written.
    void writeCapture(const std::optional<ContentHash> &knownNew);
    void writeMove(const RowMove &move);
    // Writes the move at once, or hands it to the worker's line when copies or moves wait before
    // it or another program's lock refuses it: a paste never stalls on the lock and never loses
    // its move.
    void writeOrQueueMove(const RowMove &move);
    void onCaptureWritten(const WrittenCapture &written);
    // `entry` (out of the line already) waits in the backlog for `cause` (see waitingCount()).
    void hold(PendingCapture entry, CaptureWait cause, const QString &failure);
    void holdCapture(const WrittenCapture &written);
    void noteCaptureStored();
    // The front entry is done: `stored` when it was written (or found written).
    void finishCapture(const std::optional<AddOutcome> &outcome, bool stored = false);
    // How long the worker's writes wait for a lock now.
    int busyWaitMs() const;
    // An entry kept at the last quit left the line (written, or given up).
    void noteKeptDone();
    Storage &storage() const { return m_list.model().storage(); }
    // Runs `work` on the capture worker and hands its result to `apply` on this thread.
    template<typename Work, typename Apply> void runOnCaptureWorker(Work &&work, Apply &&apply);

    HistoryModel::ListAccess m_list;
    HistoryLoad &m_load;
    std::deque<PendingCapture> m_pendingCaptures;
    CaptureBacklog<PendingCapture> m_backlog;
    bool m_captureRunning = false;
    qsizetype m_dropped = 0;
    // Entries of the file kept at the last quit still in line, and what runs once none is.
    qsizetype m_keptLeft = 0;
    std::function<void()> m_keptWritten;
    // At quit: the line is written by writeLineBeforeQuit() alone, until this deadline.
    std::optional<QDeadlineTimer> m_quitDeadline;
    // At quit: an entry was refused again.
    bool m_refusedAtQuit = false;
    // Set by addOrWait() around its add(): an insert refused for a passing cause is no failure
    // then, and its cause is kept here.
    bool m_addMayWait = false;
    CaptureWait m_addWait = CaptureWait::none;
    // Rows read by the load were merged while the running capture was being written: its row,
    // committed before its result reached this thread, may be among them.
    bool m_mergedDuringCapture = false;
    // Used only on the capture worker's thread.
    std::shared_ptr<Storage::Inserter> m_inserter;
    // Receives the worker's results on the GUI thread.
    QObject m_context;
    // Last, so that it is the first member destroyed: it waits for its running step, whose
    // result is then dropped with the context.
    QThreadPool m_captureWorker;
};

} // namespace mopsel
