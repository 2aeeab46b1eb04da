// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QThreadPool>

#include "Core/Model/CapturedContent.h"
#include "Core/Model/CategoryId.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"
#include "Core/Model/ItemType.h"
#include "Core/Panel/CaptureBacklog.h"
#include "Core/Storage/Storage.h"

namespace mopsel {

class AppSettings;
class CaptureRecorder;
class HistoryDeletes;
class HistoryLoad;

// The application a capture came from; either part may be unknown.
struct SourceApp
{
    std::optional<QString> appBundleID;
    std::optional<QString> appName;

    bool operator==(const SourceApp &) const = default;
};

// The page title of the corporate single-sign-on portal's sign-in page. Link previews fetched
// while a session had expired carry it instead of the page's own title.
inline constexpr QStringView signOnPortalTitle = u"Sign in to your account";

// The in-memory mirror of the items table: every loaded item (in history, pinned or filed),
// newest first (createdAt descending, then id descending). Every change of an item is written to
// the database and applied to this list in the same step, so the list is fetched only at
// creation and after a restore (reloadItems()).
//
// The fetch at creation is staged, so that a launch costs the same whatever the history's size:
// the pinned and filed items and the newest screenful of the history are read at once; the rest
// (only items in the history, neither pinned nor filed) is read by startLoadingRest() on a worker
// with a connection of its own and handed over here in one step, its buffer becoming the list's
// (moving 100,000 items into new memory on the GUI thread held it for a fifth of a second). Until
// isFullyLoaded(), every item that entered the list is remembered, so that the rest brings no
// item twice and none the user deleted meanwhile; operations over the whole history
// (clearHistory(), applyRetention()) first take the rest in (ensureFullyLoaded()).
//
// The model is the list (its items, changeInPlace(), the notifications) and owns three
// collaborators that work on it: the staged load (HistoryLoad: its loader and finder threads),
// the capture recorder (CaptureRecorder: its worker thread and the Inserter) and deletes with
// undo and retention (HistoryDeletes, on this thread). The public operations below forward to
// them. The load and the recorder change the list only through ListAccess, handed to them at
// their creation (the recorder gets the load too); each change is one changeInPlace().
//
// Observers: itemsAboutToChange() / itemsChanged() bracket every real change of the list;
// invalidateFiltered() follows every change (also an equal assignment, which notifies nobody).
// databaseUnavailableChanged() fires only when the flag flips.
//
// Created once by the clipboard store (after the search, selection, UI-state and edit-flow
// models, before the boards model, which keeps a reference); lives on the GUI thread. Storage
// errors never leave this class: they are logged and raise databaseUnavailable.
class HistoryModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryModel)
    // Deletes and undo still work on the list's members directly.

    Q_PROPERTY(bool databaseUnavailable READ databaseUnavailable WRITE setDatabaseUnavailable NOTIFY
                   databaseUnavailableChanged)

public:
    // The list's private side, made by the model alone and handed to the load and the recorder.
    class ListAccess;

    // What add() did with a capture.
    struct AddOutcome
    {
        enum class Kind {
            deduped, // an identical loaded item moved to the top
            inserted, // a new item
        };
        Kind kind = Kind::inserted;
        // The item as it now stands: at index 0, unless the copy waited for the database behind
        // later moves to the top (it keeps the time it was made).
        ClipboardItem item;

        bool operator==(const AddOutcome &) const = default;
    };

    // Which list a delete comes from.
    enum class DeleteScope {
        history,
        category,
        pinboard,
    };
    using ScopeFunction = std::function<DeleteScope(const ClipboardItem &)>;

    // Seconds since 1970 (fractions included); the wall clock unless a test installs another.
    using Clock = std::function<double()>;

    // The newest undo groups kept; older groups lose their trashed attachments.
    static constexpr qsizetype maxUndoGroups = 50;
    // Retention runs from panel showings are at least this far apart.
    static constexpr double retentionThrottleSeconds = 60.0;

    // How many of the newest history items the first stage of the load reads: more than the
    // panel shows at its first showing in either layout.
    static constexpr int firstLoadCount = 200;

    // Loads the first stage of the list (Storage::fetchAll at firstLoadCount, or at
    // settings.maxHistoryItems() when that is smaller). A failing load is logged and leaves an
    // empty, working model with databaseUnavailable set.
    HistoryModel(Storage &storage, const AppSettings &settings, QObject *parent = nullptr);
    ~HistoryModel() override;

    Storage &storage() const { return m_storage; }

    void setClock(Clock clock);
    double now() const;

    // --- the list ----------------------------------------------------------------------------

    const QList<ClipboardItem> &items() const { return m_items; }
    // Replaces the whole list; an element-by-element equal list is stored without notifying.
    // invalidateFiltered() runs either way.
    void setItems(const QList<ClipboardItem> &items);

    bool databaseUnavailable() const { return m_databaseUnavailable; }
    void setDatabaseUnavailable(bool value);

    // Fetches the list again (after a restore) and forgets every undo group. A failing fetch
    // leaves an empty list, is logged and sets databaseUnavailable.
    void reloadItems();

    // --- the staged load ----------------------------------------------------------------------

    // Reads the rest of the list on a worker and merges it here; loadingFinished() follows.
    // Nothing to do (and isFullyLoaded() at once) when the first stage read everything.
    void startLoadingRest();
    bool isFullyLoaded() const;
    // Waits for the worker and merges what it read at once; nothing when fully loaded.
    void ensureFullyLoaded();
    // Merges the rest at once when the worker has read it, else as soon as it has (even while
    // the merge is held), without waiting for it; loadingFinished() follows either way.
    void mergeRestOnceRead();
    // The history items not merged yet (all of them in the history, none pinned or filed), for
    // the counts the panel shows meanwhile.
    qsizetype unloadedCount() const;
    // During the load, reads on a worker the history rows not merged yet that the query and
    // `keep` (run on the worker) hold, and merges them at once, so that a search over the list
    // finds what it finds once the rest is in; the rest brings them no second time. `done` gets
    // true on this thread once they are in (or the whole list is), false when they could not
    // be read, are too many to take in ahead of the rest (thousands), or a reload replaced the
    // list meanwhile. Never called back while the model is destroyed first.
    using Keep = std::function<bool(const ClipboardItem &)>;
    using MatchingDone = std::function<void(bool loaded)>;
    void loadMatching(const Storage::HistoryQuery &query, Keep keep, MatchingDone done);
    // While held, the rest read by the worker waits to be merged (for tests of what happens
    // during the load); ensureFullyLoaded() merges it all the same.
    void setMergeHeld(bool held);

    // A copy of the first item with this id.
    std::optional<ClipboardItem> item(ItemId id) const;
    // Applies `change` to the first item with this id, in memory only. Nothing happens (the
    // function is not called, nobody is notified) when the id is not loaded; otherwise observers
    // are notified even when `change` left the item as it was.
    void updateItem(ItemId id, const std::function<void(ClipboardItem &)> &change);

    // Memory first, then the row; a failing write keeps the memory change and sets
    // databaseUnavailable.
    void updateTitle(ItemId id, const std::optional<QString> &title);
    void updateMediaMeta(ItemId id, const std::optional<QString> &json);
    void updateContent(ItemId id, const Storage::ContentAndPreview &values);
    // The item becomes a rich-text item with the given attachment path, preview and hash.
    void upgradeToRTF(ItemId id, const Storage::RichTextConversion &values);

    // Memory only: the caller has written (or will delete) the row itself. The index is clamped
    // to 0 ... count.
    void insertItem(const ClipboardItem &item, qsizetype index);
    std::optional<ClipboardItem> removeItem(ItemId id);
    // Back into createdAt-descending, id-descending order (stable).
    void sortByCreatedAt();

    // --- captures ----------------------------------------------------------------------------

    // Records a capture: an identical loaded item moves to the top (deduped), anything else
    // becomes a new row and item on top, after which the history is capped. None when the
    // capture could not be recorded (attachment write or insert failed).
    std::optional<AddOutcome> add(const CapturedContent &content, const SourceApp &source = {});
    // add() with its slow parts off the GUI thread: the hash, the attachment, the search text
    // and the row's insert run on a worker (which writes through a connection of its own, kept
    // while the model lives), the list is changed here. Captures are recorded one after another in the order given, each
    // seeing the ones before it; `done` gets what add() would have returned. Nothing is
    // recorded, and `done` is never called, when the model is destroyed first.
    using CaptureDone = std::function<void(const std::optional<AddOutcome> &outcome)>;
    void addInBackground(const CapturedContent &content, const SourceApp &source,
                         CaptureDone done);
    // A capture the user made (a drop): recorded at once like add() while no copy waits;
    // behind waiting copies, or refused for a passing cause (another program's lock, a full
    // disk), it waits in line like a copy (addInBackground()) and `whenWritten` gets its outcome
    // once written. Never both an outcome and a wait; neither when it was not recorded.
    struct AddOrWait
    {
        std::optional<AddOutcome> outcome = {};
        bool waits = false;
    };
    AddOrWait addOrWait(const CapturedContent &content, const SourceApp &source,
                        CaptureDone whenWritten);
    // Captures (and moves to the top) given to the worker and not yet recorded.
    qsizetype pendingCaptureCount() const;
    // Captures the database refused for a passing cause (another program's lock, a full disk),
    // waiting to be written in the order they came; and that cause, none when none waits. Moves
    // to the top (bumpToTop()) refused by a lock wait in the same line, and count for the cause.
    qsizetype waitingCaptureCount() const;
    CaptureWait captureWait() const;
    // Copies dropped, the oldest first, since the database began to refuse them: what waits is
    // bounded in bytes (CaptureBacklog::defaultByteBound unless set).
    qsizetype droppedCaptureCount() const;
    void setWaitingByteBound(qsizetype bytes);
    // The copies not written while the database refuses them (those that wait, and the one being
    // tried): what a quit now would have to keep for the next start.
    qsizetype unwrittenCopyCount() const;

    // At quit: what waits to be written (copies, moves to the top) is tried once more, for at
    // most `budgetMs`, and what still cannot be written is kept in a file in the first of
    // `folders` that takes it (the data folder, then the cache folder), to be written at the next
    // start by takeKeptWrites(). The log says how many and why. Nothing is written after it.
    void keepWaitingWritesAtQuit(const QStringList &folders, int budgetMs);
    // At start: the copies and moves kept at an earlier quit in `folders` are written first, in
    // the order they were made and with their own times; `done` gets each copy's outcome. A file
    // that cannot be read as written is refused (logged and set aside); nothing else is lost.
    void takeKeptWrites(const QStringList &folders, CaptureDone done);

    // A write the user asked for on this thread's connection (a pin, a rename, a move into a
    // category, an editor's save) that must not hold the interface while another program locks
    // the database: it takes the write lock at once, waiting only while the capture worker may
    // be what holds it, or is refused. Everything written while it lives is one transaction,
    // committed when it ends (a failure of the commit is noted like any write's).
    class UserWrite
    {
    public:
        // A refusal is told through userWriteRefused() unless `quiet` (the caller tells it).
        UserWrite(HistoryModel &model, const char *what, bool quiet = false);
        ~UserWrite();
        UserWrite(const UserWrite &) = delete;
        UserWrite &operator=(const UserWrite &) = delete;
        // Another program's lock refused it (logged): nothing may be written, nothing changed.
        bool isRefused() const { return m_refused; }

    private:
        HistoryModel &m_model;
        const char *m_what;
        std::unique_ptr<Storage::WriteNow> m_write;
        bool m_refused = false;
    };
    // The message that tells the user an action was refused for another program's lock.
    static QString lockRefusalText();
    // Moves the loaded item with this item's id to the top of the history (after a paste).
    void bumpToTop(const ClipboardItem &item);
    // Moves the loaded item with this id to the top of the history with `createdAt`, in memory
    // only: its row was moved there already, away from the GUI thread (a long text's paste).
    void placeMovedOnTop(ItemId id, double createdAt);
    // Puts an unpinned or unfiled item back on top of the history.
    void restoreToHistoryTop(ItemId id);

    // --- deletes and undo --------------------------------------------------------------------

    // Takes the items (found by id; others skipped) out of the list of their scope, deleting for
    // good those that belong to no other list. One undo group per call that changed anything.
    // A delete of more rows than bulkRows() changes the list at once and is written on the bulk
    // writer's thread; a refusal of the database (the texts its undo needs cannot be read, the
    // rows cannot be written) changes nothing, or puts the items back, and deleteRefused()
    // follows.
    void deleteItems(const QList<ClipboardItem> &items, const ScopeFunction &scopeFor);
    void deleteItems(const QList<ClipboardItem> &items, DeleteScope scope);
    // The same by id: a delete of the whole history copies none of its items to name them.
    void deleteItems(const QList<ItemId> &ids, const ScopeFunction &scopeFor);
    // Reverses the newest group; the restored ids in the group's order, empty when there was
    // nothing to undo or the database refused the undo (then nothing changes). An undo of more
    // rows than bulkRows(), or asked while bulk work waits, is written on the bulk writer's
    // thread, its items coming back batch by batch: empty then, and undoRestored() follows.
    QList<ItemId> undoDelete();
    qsizetype undoGroupCount() const;
    // Empties the history list (pinned items stay, filed items stay in their category); cannot be
    // undone and ends the undo of earlier deletes. A failure changes nothing.
    void clearHistory();

    // Why a delete did not happen.
    enum class DeleteRefusal {
        textsUnreadable, // the stored texts its undo needs could not be read
        notWritten, // the database did not take it
    };
    Q_ENUM(DeleteRefusal)
    // The items the bulk writer has still to delete and to restore.
    struct BulkWork
    {
        qsizetype deleting = 0;
        qsizetype restoring = 0;

        bool isIdle() const { return deleting == 0 && restoring == 0; }
        bool operator==(const BulkWork &) const = default;
    };
    BulkWork bulkWork() const;
    // Deletes and undos of more rows than this go to the bulk writer, an undo in batches of four
    // times as many rows: 500, or MOPSEL_BULK_ROWS in the environment.
    void setBulkRows(qsizetype rows);

    // --- retention ---------------------------------------------------------------------------

    // The age and count passes over the whole table; unless forced, at most once a minute.
    void applyRetention(bool force);
    std::optional<double> lastRetentionAt() const;
    // Drops the sign-on portal's page title from link items stored with it.
    void purgeSignOnPortalPollution();

Q_SIGNALS:
    void itemsAboutToChange();
    void itemsChanged();
    void databaseUnavailableChanged(bool unavailable);
    // The rest of the list is in (after the hand-over's itemsChanged()).
    void loadingFinished();
    // The list was read again in full while its rest was still being read: no loadingFinished()
    // comes for that load.
    void loadCancelled();
    // A new, empty database replaced one that was removed while the program ran.
    void databaseRecreated();
    // captureWait() changed, or the number of copies dropped while it lasts.
    void captureWaitChanged(mopsel::CaptureWait cause);
    // Another program's lock refused a write the user asked for (UserWrite): nothing changed.
    void userWriteRefused();
    // bulkWork() changed.
    void bulkWorkChanged();
    // An undo written on the bulk writer is done: the ids it restored, in the group's order.
    void undoRestored(const QList<mopsel::ItemId> &ids);
    void deleteRefused(mopsel::HistoryModel::DeleteRefusal because);

    // Connected by the clipboard store to the search model: the filtered list is stale; an item's
    // search text changed; an item left the database for good.
    void invalidateFiltered();
    void invalidateSearchBlob(mopsel::ItemId id);
    void evictSearchBlob(mopsel::ItemId id);

    // Caches of the content services that belong to an item that is gone or changed: the link's
    // preview data, the image's thumbnails.
    void linkMetadataStale(const QString &link);
    void thumbnailsStale(const QString &imagePath);

private:
    qsizetype indexOf(ItemId id) const;
    // The canonical order of the list and of the database: later createdAt first, then larger
    // id.
    static bool newerFirst(const ClipboardItem &a, const ClipboardItem &b);
    // One in-place change: notify, change, invalidateFiltered(), notify.
    template<typename Change> void changeInPlace(Change &&change)
    {
        Q_EMIT itemsAboutToChange();
        std::forward<Change>(change)();
        Q_EMIT invalidateFiltered();
        Q_EMIT itemsChanged();
    }
    void noteWriteFailure(const char *what, const StorageError &error);
    // A capture that could not be stored: raises databaseUnavailable; only the first failure of
    // a run reaches the log at error level, the rest at debug level.
    void noteCaptureNotStored(const QString &line);
    // Runs a storage write; a failure is logged and raises databaseUnavailable. True on success.
    template<typename Write> bool write(const char *what, Write &&write)
    {
        try {
            std::forward<Write>(write)();
            return true;
        } catch (const StorageError &error) {
            noteWriteFailure(what, error);
            return false;
        }
    }
    // Before a capture is written: when the data folder or the database file was removed while
    // the program ran, a new one is made and the list reloaded from it (empty), so that the
    // copy is not written into a file that is gone. False when there is no database to write
    // to; the failure is noted as a capture not stored.
    bool ensureDatabaseFileExists();

    // Where a moved item goes among items of its own time: in the list's order (by id), or
    // above them all, as a paste's move puts it.
    enum class TimeTie {
        byId,
        onTop,
    };
    // The item at `index` moved in the history to this time (a later one it has stays), in its
    // place by time, in memory only: its row was moved already.
    void placeByTime(qsizetype index, double createdAt, TimeTie tie = TimeTie::byId);
    void pruneIfNeeded();
    void evictServiceCaches(const ClipboardItem &item);

    Storage &m_storage;
    const AppSettings &m_settings;
    Clock m_clock;
    QList<ClipboardItem> m_items;
    bool m_databaseUnavailable = false;
    // The database file was found removed and no new one could be made yet.
    bool m_databaseVanished = false;
    // Captures not stored since the last one that was.
    int m_captureFailures = 0;
    // Last, so that they are the first destroyed: each waits for its running step, whose result
    // is then dropped with it. Deletes, undo and retention (on this thread), the capture
    // recorder, with its worker thread.
    std::unique_ptr<HistoryDeletes> m_deletes;
    std::unique_ptr<CaptureRecorder> m_recorder;
    // The staged load, with its loader and finder threads.
    std::unique_ptr<HistoryLoad> m_load;
};

// What the staged load and the capture recorder may do to the list beyond its public side: each
// change of the items is one changeInPlace() (one notification), as the model's own are. Made by
// the model alone; a handle, copied freely.
class HistoryModel::ListAccess
{
public:
    HistoryModel &model() const { return m_model; }
    const AppSettings &settings() const { return m_model.m_settings; }
    const QList<ClipboardItem> &items() const { return m_model.m_items; }
    qsizetype indexOf(ItemId id) const { return m_model.indexOf(id); }
    static bool newerFirst(const ClipboardItem &a, const ClipboardItem &b)
    {
        return HistoryModel::newerFirst(a, b);
    }

    // One change of the items, notified once: `change` gets the list to change (reorder, merge,
    // replace it whole).
    template<typename Change> void changeInPlace(Change &&change)
    {
        m_model.changeInPlace([&] { std::forward<Change>(change)(m_model.m_items); });
    }
    void insertAt(qsizetype index, const ClipboardItem &item)
    {
        changeInPlace([&](QList<ClipboardItem> &items) { items.insert(index, item); });
    }
    void prepend(const ClipboardItem &item)
    {
        changeInPlace([&](QList<ClipboardItem> &items) { items.prepend(item); });
    }
    void removeAt(qsizetype index)
    {
        changeInPlace([&](QList<ClipboardItem> &items) { items.removeAt(index); });
    }
    // The item at `index`, its row moved by the worker already, in its place by that time.
    void placeByTime(qsizetype index, double createdAt) { m_model.placeByTime(index, createdAt); }

    // The model's bookkeeping of writes and captures.
    template<typename Write> bool write(const char *what, Write &&write)
    {
        return m_model.write(what, std::forward<Write>(write));
    }
    void noteWriteFailure(const char *what, const StorageError &error)
    {
        m_model.noteWriteFailure(what, error);
    }
    void noteCaptureNotStored(const QString &line) { m_model.noteCaptureNotStored(line); }
    // A capture was stored: the captures not stored before it, counted from now again.
    int takeCaptureFailures() { return std::exchange(m_model.m_captureFailures, 0); }
    bool ensureDatabaseFileExists() { return m_model.ensureDatabaseFileExists(); }
    void pruneIfNeeded() { m_model.pruneIfNeeded(); }
    // Caches of the content services that belong to an item that is gone or changed.
    void evictServiceCaches(const ClipboardItem &item) { m_model.evictServiceCaches(item); }
    // Before a merge of rows read by the load: a capture being written may be among them.
    void noteMergeDuringCapture();

private:
    friend class HistoryModel;
    explicit ListAccess(HistoryModel &model)
        : m_model(model)
    {
    }

    HistoryModel &m_model;
};

} // namespace mopsel
