// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Panel/HistoryDeletes.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTimer>

#include "Core/Panel/HistoryLoad.h"
#include "Core/Panel/HistoryRows.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Support/Logging.h"

using namespace std::chrono_literals;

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

constexpr int firstRetryMs = 500;
constexpr int longestRetryMs = 8000;
// An undo on the bulk writer writes this many times bulkRows() rows in its first batch, so that
// the top of the list is back at once, and twice as many in each next one, up to the last
// factor. Each batch rewrites most pages of the index of content hashes, whose rows fall
// anywhere in it, whatever the batch's size: fewer, larger batches write far less.
constexpr qsizetype firstUndoBatchFactor = 4;
constexpr qsizetype largestUndoBatchFactor = 32;
// Between two batches of an undo, copies on their way to the database go first.
constexpr auto copiesFirstInterval = 50ms;
// How long the bulk writer stays without work before it copies the write-ahead log back.
constexpr auto checkpointAfterIdle = 1s;

} // namespace

HistoryDeletes::HistoryDeletes(HistoryModel::ListAccess list, HistoryLoad &load)
    : m_model(list.model())
    , m_list(list)
    , m_load(load)
    , m_writer(std::make_shared<Storage::BulkWriter>(m_model.storage().databasePath(),
                                                     m_model.storage().filesDir(),
                                                     m_model.storage().trashDir(),
                                                     m_model.storage().walCheckpoints()))
{
    m_writerThread.setMaxThreadCount(1);
    m_checkpointTimer.setSingleShot(true);
    QObject::connect(&m_checkpointTimer, &QTimer::timeout, &m_context, [this] { checkpointNow(); });
    // A run of the built program takes the bulk writer's road with a few rows.
    bool ok = false;
    const int rows = qEnvironmentVariableIntValue("MOPSEL_BULK_ROWS", &ok);
    if (ok && rows >= 1)
        m_bulkRows = rows;
    // Left by a delete whose undo ended with the last run (or by a crash).
    try {
        if (m_model.storage().isOpen() && m_model.storage().hasStaleIndexEntries())
            QTimer::singleShot(0, &m_context, [this] { cleanStaleIndexLater(); });
    } catch (const StorageError &) {
        // Logged by the storage layer; the entries wait for the next launch.
    }
}

HistoryDeletes::~HistoryDeletes()
{
    // What the user asked for is written before the model goes, or the rows would come back (or
    // stay gone) at the next launch: a delete and its undo that both still wait cancel out, a
    // delete that waits alone is written without keeping its rows for an undo, and an undo
    // brings back in one go what is left of it. The job being written ends first: the writer's
    // thread runs one task at a time.
    // Nothing answers these writes any more: a failure is logged by the storage layer.
    const auto writeAtQuit = [this](auto write) {
        m_writerThread.start([writer = m_writer, write = std::move(write),
                              openCount = m_model.storage().openCount(),
                              gate = m_model.storage().restoreGate()] {
            const Storage::RestoreGate::Pass pass(*gate);
            if (pass.storageClosed())
                return;
            try {
                write(*writer, openCount);
            } catch (const StorageError &) {
            }
        });
    };
    QSet<const Group *> undone;
    for (const Job &job : m_jobs) {
        if (job.kind == Job::Kind::undo)
            undone.insert(job.group.get());
    }
    QSet<const Group *> cancelled;
    for (const Job &job : m_jobs) {
        const bool running = m_jobRunning && &job == &m_jobs.front();
        const Group &group = *job.group;
        if (job.kind == Job::Kind::deleteRows) {
            if (running)
                continue;
            if (undone.contains(&group)) {
                cancelled.insert(&group);
                continue;
            }
            Storage::DeleteWrites writes = job.writes;
            writes.parkAs.reset();
            writeAtQuit([writes = std::move(writes)](Storage::BulkWriter &writer, quint64 openCount) {
                writer.applyDeletes(writes, openCount);
            });
            continue;
        }
        if (cancelled.contains(&group) || group.refused)
            continue;
        QList<qsizetype> places;
        if (m_restoring && m_restoring->group == job.group) {
            // A batch being written holds the list changes not written yet and the first rows
            // left.
            const Restoring &restoring = *m_restoring;
            if (!restoring.listChangesWritten && !running) {
                for (qsizetype i = 0; i < group.records.size(); ++i) {
                    if (group.records.at(i).kind != DeletedRecord::Kind::removed
                        && restoring.applies.at(i))
                        places.append(i);
                }
            }
            const std::size_t inFlight = running ? std::size_t(restoring.rowsInFlight) : 0;
            for (std::size_t i = inFlight; i < restoring.rowsLeft.size(); ++i)
                places.append(restoring.rowsLeft.at(i));
        } else {
            const QList<bool> applies = applying(group);
            for (qsizetype i = 0; i < applies.size(); ++i) {
                if (applies.at(i))
                    places.append(i);
            }
        }
        if (places.isEmpty())
            continue;
        writeAtQuit([writes = restoreWrites(group, places)](Storage::BulkWriter &writer,
                                                            quint64 openCount) {
            writer.applyRestore(writes, openCount);
        });
    }
    m_writerThread.waitForDone();
    // The last connection to close copies what the log holds.
    if (m_checkpointsHeld)
        m_model.storage().walCheckpoints()->release();
}

// --- deletes -------------------------------------------------------------------------------------

HistoryDeletes::Plan HistoryDeletes::plan(const QList<ItemId> &ids,
                                          const HistoryModel::ScopeFunction &scopeFor) const
{
    // One pass over the list whatever the number of items: Select All + Delete hands over the
    // whole history, and a lookup, a change and a notification per item made that quadratic.
    // The records keep the order the items were given in; an id given twice counts once.
    QHash<ItemId, qsizetype> givenAt;
    givenAt.reserve(ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (!givenAt.contains(ids.at(i)))
            givenAt.insert(ids.at(i), i);
    }

    Plan plan;
    plan.goes = QList<bool>(m_list.items().size(), false);
    plan.writes.deleted.reserve(givenAt.size());
    plan.records.reserve(givenAt.size());
    // Where each record's item was given. Select All gives them in the list's order, which the
    // records then have already; any other order is restored at the end.
    QList<qsizetype> givenIndex;
    givenIndex.reserve(givenAt.size());
    bool inGivenOrder = true;
    for (qsizetype index = 0; index < m_list.items().size() && givenIndex.size() < givenAt.size();
         ++index) {
        const ClipboardItem &item = m_list.items().at(index);
        const auto given = givenAt.constFind(item.id);
        if (given == givenAt.cend())
            continue;
        if (!givenIndex.isEmpty() && *given < givenIndex.last())
            inGivenOrder = false;
        givenIndex.append(*given);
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
            plan.goes[index] = true;
            plan.writes.deleted.append(item);
            if (item.contentIsHead)
                plan.writes.keepTexts.append(item.id);
            plan.records.append(
                DeletedRecord { DeletedRecord::Kind::removed, item, std::nullopt, std::nullopt });
            continue;
        }
        DeletedRecord record {
            DeletedRecord::Kind::markedRemovedFromHistory, {}, std::nullopt, std::nullopt
        };
        record.item.id = item.id;
        switch (scope) {
        case HistoryModel::DeleteScope::history:
            plan.writes.removedFromHistory.append(item.id);
            break;
        case HistoryModel::DeleteScope::category:
            record.kind = DeletedRecord::Kind::unfiledFromCategory;
            record.oldCategoryID = item.categoryID;
            plan.writes.unfiled.append(item.id);
            break;
        case HistoryModel::DeleteScope::pinboard:
            record.kind = DeletedRecord::Kind::unpinned;
            plan.writes.unpinned.append(item.id);
            break;
        }
        plan.records.append(std::move(record));
    }
    if (!inGivenOrder) {
        QList<qsizetype> order(plan.records.size());
        std::iota(order.begin(), order.end(), qsizetype(0));
        std::sort(order.begin(), order.end(),
                  [&](qsizetype a, qsizetype b) { return givenIndex.at(a) < givenIndex.at(b); });
        QList<DeletedRecord> records;
        records.reserve(plan.records.size());
        for (const qsizetype at : std::as_const(order))
            records.append(std::move(plan.records[at]));
        plan.records = std::move(records);
    }
    return plan;
}

void HistoryDeletes::applyPlanToList(const Plan &plan)
{
    for (const ClipboardItem &item : plan.writes.deleted) {
        Q_EMIT m_model.evictSearchBlob(item.id);
        m_list.evictServiceCaches(item);
    }
    QHash<ItemId, const DeletedRecord *> changes;
    for (const DeletedRecord &record : plan.records) {
        if (record.kind != DeletedRecord::Kind::removed)
            changes.insert(record.item.id, &record);
    }
    m_list.changeInPlace([&](QList<ClipboardItem> &items) {
        for (qsizetype index = 0; !changes.isEmpty() && index < items.size(); ++index) {
            if (plan.goes.at(index))
                continue;
            ClipboardItem &item = items[index];
            const auto change = changes.constFind(item.id);
            if (change == changes.cend())
                continue;
            switch ((*change)->kind) {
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
        if (!plan.writes.deleted.isEmpty())
            removeMarked(items, plan.goes);
    });
}

void HistoryDeletes::keepStoredTexts(QList<DeletedRecord> &records,
                                     QHash<ItemId, Storage::StoredTexts> &stored)
{
    qsizetype kept = 0;
    for (qsizetype i = 0; i < records.size(); ++i) {
        DeletedRecord &record = records[i];
        if (record.kind == DeletedRecord::Kind::removed && record.item.contentIsHead) {
            const auto found = stored.find(record.item.id);
            if (found == stored.end()) {
                qCWarning(lcStorage).noquote()
                    << QStringLiteral("item %1 was not in the database: its delete cannot be "
                                      "undone")
                           .arg(record.item.id.value);
                continue;
            }
            record.storedTexts = std::pair { std::move(found->content), std::move(found->preview) };
        }
        if (kept != i)
            records[kept] = std::move(record);
        ++kept;
    }
    records.resize(kept);
}

void HistoryDeletes::deleteItems(const QList<ItemId> &ids,
                                 const HistoryModel::ScopeFunction &scopeFor)
{
    if (ids.isEmpty())
        return;
    Plan planned = plan(ids, scopeFor);
    if (planned.records.isEmpty())
        return;
    submit(std::move(planned), Undoable::yes, "delete(items:)");
}

void HistoryDeletes::submit(Plan plan, Undoable undoable, const char *what)
{
    if (!isBusy() && plan.writes.rowCount() <= m_bulkRows) {
        std::optional<QHash<ItemId, Storage::StoredTexts>> texts;
        try {
            texts = m_model.storage().applyDeletes(plan.writes);
        } catch (const StorageError &error) {
            // Another program's lock: the delete waits in line for it, as a long one does.
            if (!Storage::isLockError(error)) {
                refuse(what, error);
                return;
            }
        }
        if (texts) {
            applyPlanToList(plan);
            if (undoable == Undoable::no) {
                forgetGroupsBeforeClear();
            } else {
                keepStoredTexts(plan.records, *texts);
                if (!plan.records.isEmpty())
                    pushGroup(std::make_shared<Group>(Group { std::move(plan.records) }));
            }
            return;
        }
    }
    applyPlanToList(plan);
    auto group = std::make_shared<Group>(Group { std::move(plan.records), false });
    QList<GroupPtr> forgotten;
    if (undoable == Undoable::yes) {
        // The writer keeps the rows whole for the undo: no texts to hold here, and the undo
        // writes back each row's stored search text instead of making it again.
        plan.writes.keepTexts.clear();
        plan.writes.parkAs = ++m_lastParkKey;
        group->parkedAs = plan.writes.parkAs;
        pushGroup(group);
    } else {
        forgotten = std::exchange(m_undoStack, {});
    }
    enqueue({ .kind = Job::Kind::deleteRows,
              .group = std::move(group),
              .writes = std::move(plan.writes),
              .clears = undoable == Undoable::no,
              .forgotten = std::move(forgotten),
              .what = what });
}

void HistoryDeletes::forgetParked(const Group &group)
{
    if (!group.parkedAs)
        return;
    m_writerThread.start([writer = m_writer, key = *group.parkedAs] {
        try {
            writer->forgetParked(key);
        } catch (const StorageError &) {
            // Logged by the storage layer; the rows go with the writer's connection.
        }
    });
    cleanStaleIndexLater();
}

void HistoryDeletes::cleanStaleIndexLater()
{
    m_cleanOwed = true;
    cleanNextSlice();
}

void HistoryDeletes::cleanNextSlice()
{
    if (!m_cleanOwed || m_cleaning || m_jobRunning || !m_jobs.empty() || m_retryPending
        || !m_model.storage().isOpen())
        return;
    m_cleaning = true;
    holdCheckpoints();
    setWaitingForWriter(true);
    const quint64 generation = m_generation;
    m_writerThread.start([context = &m_context, this, generation, writer = m_writer,
                          openCount = m_model.storage().openCount(),
                          gate = m_model.storage().restoreGate(), rows = m_bulkRows] {
        std::optional<bool> more;
        bool locked = false;
        {
            const Storage::RestoreGate::Pass pass(*gate);
            if (!pass.storageClosed()) {
                try {
                    more = writer->cleanStaleIndex(openCount, rows);
                } catch (const StorageError &error) {
                    // Logged by the storage layer.
                    locked = Storage::isLockError(error);
                }
            }
        }
        QMetaObject::invokeMethod(
            context,
            [this, generation, more, locked] {
                m_cleaning = false;
                setWaitingForWriter(m_jobRunning);
                if (locked) {
                    // Another program holds the database: tried again when it may be free.
                    QTimer::singleShot(longestRetryMs, &m_context, [this] { cleanNextSlice(); });
                    return;
                }
                // Ended, failed, or the database was replaced meanwhile (which asks again).
                if (generation == m_generation && !more.value_or(false))
                    m_cleanOwed = false;
                cleanNextSlice();
                checkpointWhenIdle();
            },
            Qt::QueuedConnection);
    });
}

void HistoryDeletes::forgetGroupsBeforeClear()
{
    for (const GroupPtr &group : std::as_const(m_undoStack))
        forgetParked(*group);
    m_undoStack.clear();
    try {
        m_model.storage().emptyTrash();
    } catch (const StorageError &) {
        // Closed for a restore, which empties it with the rest of the data folder.
    }
}

void HistoryDeletes::pushGroup(GroupPtr group)
{
    m_undoStack.append(std::move(group));
    if (m_undoStack.size() > HistoryModel::maxUndoGroups) {
        const GroupPtr oldest = m_undoStack.takeFirst();
        dropTrashedAttachments(*oldest);
        forgetParked(*oldest);
    }
}

void HistoryDeletes::refuse(const char *what, const StorageError &error)
{
    m_list.noteWriteFailure(what, error);
    if (error.isClosedForRestore())
        return;
    Q_EMIT m_model.deleteRefused(Storage::isStoredTextsReadError(error)
                                     ? HistoryModel::DeleteRefusal::textsUnreadable
                                     : HistoryModel::DeleteRefusal::notWritten);
}

void HistoryDeletes::dropTrashedAttachments(const Group &group)
{
    for (const DeletedRecord &record : group.records) {
        if (record.kind != DeletedRecord::Kind::removed
            || !historyRows::isAttachmentType(record.item.type))
            continue;
        // The attachment itself lives in the trash now, so ask whether its path names the
        // attachments folder, not whether the file is there.
        const QString filesDir = QDir(m_model.storage().filesDir()).absolutePath();
        const QFileInfo info(record.item.content);
        if (QDir(info.absolutePath()).absolutePath() != filesDir)
            continue;
        QFile::remove(trashPathFor(m_model.storage(), record.item));
    }
}

// --- undo ----------------------------------------------------------------------------------------

QList<ItemId> HistoryDeletes::undoDelete()
{
    if (m_undoStack.isEmpty())
        return {};
    // Rows the bulk writer keeps come back through it.
    if (!isBusy() && !m_undoStack.last()->parkedAs
        && m_undoStack.last()->records.size() <= m_bulkRows)
        return undoAtOnce(m_undoStack.last());
    GroupPtr group = m_undoStack.takeLast();
    enqueue({ .kind = Job::Kind::undo, .group = std::move(group) });
    return {};
}

QList<bool> HistoryDeletes::applying(const Group &group) const
{
    // Every deleted row, and the list changes of items still loaded (found in one pass over the
    // list), decided before anything is written so that the database and the list follow the
    // same plan.
    QSet<ItemId> changed;
    for (const DeletedRecord &record : group.records) {
        if (record.kind != DeletedRecord::Kind::removed)
            changed.insert(record.item.id);
    }
    QSet<ItemId> loaded;
    if (!changed.isEmpty()) {
        for (const ClipboardItem &item : std::as_const(m_list.items())) {
            if (changed.contains(item.id))
                loaded.insert(item.id);
        }
    }
    QList<bool> applies;
    applies.reserve(group.records.size());
    for (const DeletedRecord &record : group.records)
        applies.append(record.kind == DeletedRecord::Kind::removed
                       || loaded.contains(record.item.id));
    return applies;
}

Storage::RestoreWrites HistoryDeletes::restoreWrites(const Group &group,
                                                     const QList<qsizetype> &places)
{
    Storage::RestoreWrites writes;
    writes.parkedAs = group.parkedAs;
    for (const qsizetype place : places) {
        const DeletedRecord &record = group.records.at(place);
        const ItemId id = record.item.id;
        switch (record.kind) {
        case DeletedRecord::Kind::removed:
            if (group.parkedAs) {
                writes.unparked.append(id);
                if (historyRows::isAttachmentType(record.item.type))
                    writes.attachments.append(record.item);
            } else if (record.storedTexts) {
                ClipboardItem whole = record.item;
                whole.content = ItemText::fromUtf8(record.storedTexts->first);
                whole.preview = ItemText::fromUtf8(record.storedTexts->second);
                writes.reinserted.append(std::move(whole));
            } else {
                writes.reinserted.append(record.item);
            }
            break;
        case DeletedRecord::Kind::markedRemovedFromHistory:
            writes.toHistory.append(id);
            break;
        case DeletedRecord::Kind::unfiledFromCategory:
            writes.refiled.append({ id, record.oldCategoryID });
            break;
        case DeletedRecord::Kind::unpinned:
            writes.repinned.append(id);
            break;
        }
    }
    return writes;
}

void HistoryDeletes::applyRestoredToList(const Group &group, const QList<qsizetype> &places)
{
    QHash<ItemId, const DeletedRecord *> changes;
    QList<ClipboardItem> back;
    for (const qsizetype place : places) {
        const DeletedRecord &record = group.records.at(place);
        if (record.kind == DeletedRecord::Kind::removed) {
            m_load.noteEntered(record.item.id);
            back.append(record.item);
        } else {
            changes.insert(record.item.id, &record);
        }
    }
    // One change of the list: the flags back in place, the deleted items merged back into the
    // list's order.
    m_list.changeInPlace([&](QList<ClipboardItem> &list) {
        for (qsizetype index = 0; !changes.isEmpty() && index < list.size(); ++index) {
            const auto change = changes.constFind(list.at(index).id);
            if (change == changes.cend())
                continue;
            ClipboardItem &item = list[index];
            switch ((*change)->kind) {
            case DeletedRecord::Kind::markedRemovedFromHistory:
                item.inHistory = true;
                break;
            case DeletedRecord::Kind::unfiledFromCategory:
                item.categoryID = (*change)->oldCategoryID;
                break;
            case DeletedRecord::Kind::unpinned:
                item.pinned = true;
                break;
            case DeletedRecord::Kind::removed:
                break;
            }
        }
        const qsizetype kept = list.size();
        const bool wasOrdered
            = std::is_sorted(list.cbegin(), list.cend(), HistoryModel::ListAccess::newerFirst);
        std::stable_sort(back.begin(), back.end(), HistoryModel::ListAccess::newerFirst);
        list.reserve(kept + back.size());
        for (ClipboardItem &item : back)
            list.append(std::move(item));
        if (wasOrdered)
            std::inplace_merge(list.begin(), list.begin() + kept, list.end(),
                               HistoryModel::ListAccess::newerFirst);
        else
            std::stable_sort(list.begin(), list.end(), HistoryModel::ListAccess::newerFirst);
    });
}

QList<ClipboardItem> HistoryDeletes::takenFromTrash(const Group &group,
                                                    const QList<qsizetype> &places) const
{
    QList<ClipboardItem> taken;
    for (const qsizetype place : places) {
        const DeletedRecord &record = group.records.at(place);
        if (record.kind == DeletedRecord::Kind::removed
            && historyRows::isAttachmentType(record.item.type)
            && !QFileInfo::exists(record.item.content)
            && QFileInfo(trashPathFor(m_model.storage(), record.item)).isFile()) {
            taken.append(record.item);
        }
    }
    return taken;
}

void HistoryDeletes::putBackInTrash(const QList<ClipboardItem> &items) const
{
    for (const ClipboardItem &item : items) {
        if (QFileInfo(item.content).isFile()
            && !QFileInfo::exists(trashPathFor(m_model.storage(), item)))
            QFile::rename(item.content, trashPathFor(m_model.storage(), item));
    }
}

QList<ItemId> HistoryDeletes::undoAtOnce(GroupPtr group)
{
    const QList<bool> applies = applying(*group);
    QList<qsizetype> places;
    for (qsizetype i = 0; i < applies.size(); ++i) {
        if (applies.at(i))
            places.append(i);
    }
    const QList<ClipboardItem> fromTrash = takenFromTrash(*group, places);
    // All or nothing: the list on screen changes only when the database took the whole group.
    if (!m_list.write("undoDelete()",
                      [&] { m_model.storage().applyRestore(restoreWrites(*group, places)); })) {
        putBackInTrash(fromTrash);
        return {};
    }
    m_undoStack.removeOne(group);
    applyRestoredToList(*group, places);
    QList<ItemId> restored;
    restored.reserve(places.size());
    for (const qsizetype place : std::as_const(places))
        restored.append(group->records.at(place).item.id);
    return restored;
}

// --- the bulk writer -----------------------------------------------------------------------------

HistoryModel::BulkWork HistoryDeletes::bulkWork() const
{
    HistoryModel::BulkWork work;
    for (const Job &job : m_jobs) {
        if (job.kind == Job::Kind::deleteRows)
            work.deleting += job.group->records.size();
        else if (m_restoring && job.group == m_restoring->group)
            work.restoring += qsizetype(m_restoring->rowsLeft.size());
        else
            work.restoring += job.group->records.size();
    }
    return work;
}

void HistoryDeletes::noteBulkWorkChanged()
{
    Q_EMIT m_model.bulkWorkChanged();
}

template<typename Work, typename Done> void HistoryDeletes::runOnWriter(Work &&work, Done &&done)
{
    m_jobRunning = true;
    holdCheckpoints();
    // While the writer holds the database, a write of this thread waits for it rather than
    // failing as it would on another program's lock.
    setWaitingForWriter(true);
    // The writer reaches nothing of this object: it posts `done` to the context, and the
    // destructor waits for it before the context goes.
    m_writerThread.start([context = &m_context, work = std::forward<Work>(work),
                          done = std::forward<Done>(done)]() mutable {
        Outcome outcome = work();
        QMetaObject::invokeMethod(
            context, [done = std::move(done), outcome = std::move(outcome)] { done(outcome); },
            Qt::QueuedConnection);
    });
}

void HistoryDeletes::setWaitingForWriter(bool waiting)
{
    if (!m_model.storage().isOpen())
        return;
    try {
        m_model.storage().setWaitingForBulkWrite(waiting);
    } catch (const StorageError &) {
        // Logged by the storage layer; writes then wait as long as before.
    }
}

void HistoryDeletes::enqueue(Job job)
{
    m_jobs.push_back(std::move(job));
    noteBulkWorkChanged();
    runNextJob();
}

void HistoryDeletes::runNextJob()
{
    if (m_jobRunning || m_retryPending || m_jobs.empty())
        return;
    const Job &job = m_jobs.front();
    if (job.kind == Job::Kind::deleteRows)
        startDelete(job);
    else if (m_restoring)
        writeNextBatch();
    else
        startRestore(job);
}

void HistoryDeletes::startDelete(const Job &job)
{
    if (m_retryDelayMs == 0) {
        qCInfo(lcStorage).noquote() << QStringLiteral("deleting %1 item(s) on the bulk writer")
                                           .arg(job.group->records.size());
    }
    const quint64 generation = m_generation;
    runOnWriter(
        [writer = m_writer, writes = job.writes, openCount = m_model.storage().openCount(),
         gate = m_model.storage().restoreGate()]() -> Outcome {
            // Held until the rows are gone, so a restore never moves the folder under it.
            const Storage::RestoreGate::Pass pass(*gate);
            if (pass.storageClosed())
                return { .error = StorageError(StorageError::Kind::ClosedForRestore,
                                               QStringLiteral("db is closed for restore")) };
            try {
                return { .texts = writer->applyDeletes(writes, openCount) };
            } catch (const StorageError &error) {
                return { .error = error };
            }
        },
        [this, generation](const Outcome &outcome) { onDeleteWritten(generation, outcome); });
}

void HistoryDeletes::onDeleteWritten(quint64 generation, const Outcome &outcome)
{
    if (generation != m_generation)
        return;
    m_jobRunning = false;
    setWaitingForWriter(false);
    const Job &job = m_jobs.front();
    Group &group = *job.group;
    if (outcome.error && Storage::isLockError(*outcome.error)) {
        retryLater(*outcome.error);
        return;
    }
    if (!outcome.error)
        noteWrittenAfterWait();
    else
        m_retryDelayMs = 0;
    if (outcome.error) {
        // Nothing was written: the items come back as they were.
        group.refused = true;
        m_undoStack.removeOne(job.group);
        // A clear that did not happen leaves what came before it undoable.
        for (auto it = job.forgotten.crbegin(); it != job.forgotten.crend(); ++it)
            m_undoStack.prepend(*it);
        while (m_undoStack.size() > HistoryModel::maxUndoGroups)
            dropTrashedAttachments(*m_undoStack.takeFirst());
        QList<qsizetype> places;
        for (qsizetype i = 0; i < group.records.size(); ++i)
            places.append(i);
        applyRestoredToList(group, places);
        refuse(job.what, *outcome.error);
        finishJob();
        return;
    }
    if (!job.clears && !group.parkedAs) {
        QHash<ItemId, Storage::StoredTexts> texts = outcome.texts;
        keepStoredTexts(group.records, texts);
    }
    group.written = true;
    qCInfo(lcStorage).noquote()
        << QStringLiteral("%1 item(s) deleted by the bulk writer").arg(group.records.size());
    rewriteChangedMeanwhile(group);
    if (job.clears) {
        for (const GroupPtr &forgotten : job.forgotten)
            forgetParked(*forgotten);
        try {
            m_model.storage().emptyTrash();
        } catch (const StorageError &) {
            // Closed for a restore, which empties it with the rest of the data folder.
        }
    }
    finishJob();
}

void HistoryDeletes::rewriteChangedMeanwhile(const Group &group)
{
    QHash<ItemId, const DeletedRecord *> changes;
    for (const DeletedRecord &record : group.records) {
        if (record.kind != DeletedRecord::Kind::removed)
            changes.insert(record.item.id, &record);
    }
    if (changes.isEmpty())
        return;
    Storage &storage = m_model.storage();
    for (const ClipboardItem &item : std::as_const(m_list.items())) {
        const auto change = changes.constFind(item.id);
        if (change == changes.cend())
            continue;
        switch ((*change)->kind) {
        case DeletedRecord::Kind::markedRemovedFromHistory:
            if (item.inHistory)
                m_list.write("restoreToHistory(id:)", [&] { storage.restoreToHistory(item.id); });
            break;
        case DeletedRecord::Kind::unfiledFromCategory:
            if (item.categoryID)
                m_list.write("updateCategory(id:categoryID:)",
                             [&] { storage.updateCategory(item.id, item.categoryID); });
            break;
        case DeletedRecord::Kind::unpinned:
            if (item.pinned)
                m_list.write("updatePinned(id:pinned:)",
                             [&] { storage.updatePinned(item.id, true); });
            break;
        case DeletedRecord::Kind::removed:
            break;
        }
    }
}

void HistoryDeletes::startRestore(const Job &job)
{
    const Group &group = *job.group;
    // Refused meanwhile: its items are back in the list already.
    if (group.refused) {
        finishJob();
        return;
    }
    Restoring restoring;
    restoring.group = job.group;
    restoring.applies = applying(group);
    restoring.restored = QList<bool>(group.records.size(), false);
    QList<qsizetype> rows;
    for (qsizetype i = 0; i < group.records.size(); ++i) {
        if (group.records.at(i).kind == DeletedRecord::Kind::removed)
            rows.append(i);
    }
    // The newest first: the top of the list fills first.
    std::stable_sort(rows.begin(), rows.end(), [&](qsizetype a, qsizetype b) {
        return HistoryModel::ListAccess::newerFirst(group.records.at(a).item,
                                                    group.records.at(b).item);
    });
    restoring.rowsLeft.assign(rows.cbegin(), rows.cend());
    qCInfo(lcStorage).noquote()
        << QStringLiteral("restoring %1 item(s) on the bulk writer").arg(group.records.size());
    m_restoring = std::move(restoring);
    writeNextBatch();
}

void HistoryDeletes::writeNextBatch()
{
    Restoring &restoring = *m_restoring;
    // The copies on their way are written before the next batch takes the database again.
    if (m_model.pendingCaptureCount() > 0) {
        const quint64 generation = m_generation;
        QTimer::singleShot(copiesFirstInterval, &m_context, [this, generation] {
            if (generation == m_generation && m_restoring && !m_jobRunning)
                writeNextBatch();
        });
        return;
    }
    const Group &group = *restoring.group;
    QList<qsizetype> batch;
    const bool listChanges = !restoring.listChangesWritten;
    if (listChanges) {
        for (qsizetype i = 0; i < group.records.size(); ++i) {
            if (group.records.at(i).kind != DeletedRecord::Kind::removed && restoring.applies.at(i))
                batch.append(i);
        }
    }
    const qsizetype rows = std::min<qsizetype>(
        std::max(restoring.lastBatchRows * 2, firstUndoBatchFactor * m_bulkRows),
        std::min(largestUndoBatchFactor * m_bulkRows, qsizetype(restoring.rowsLeft.size())));
    restoring.rowsInFlight = rows;
    for (qsizetype i = 0; i < rows; ++i)
        batch.append(restoring.rowsLeft.at(std::size_t(i)));
    const quint64 generation = m_generation;
    const QList<ClipboardItem> fromTrash = takenFromTrash(group, batch);
    runOnWriter(
        [writer = m_writer, writes = restoreWrites(group, batch),
         openCount = m_model.storage().openCount(),
         gate = m_model.storage().restoreGate()]() -> Outcome {
            const Storage::RestoreGate::Pass pass(*gate);
            if (pass.storageClosed())
                return { .error = StorageError(StorageError::Kind::ClosedForRestore,
                                               QStringLiteral("db is closed for restore")) };
            try {
                writer->applyRestore(writes, openCount);
                return {};
            } catch (const StorageError &error) {
                return { .error = error };
            }
        },
        [this, generation, batch, rows, listChanges, fromTrash](const Outcome &outcome) {
            if (outcome.error)
                putBackInTrash(fromTrash);
            onBatchWritten(generation, batch, rows, listChanges, outcome);
        });
}

void HistoryDeletes::onBatchWritten(quint64 generation, const QList<qsizetype> &batch,
                                    qsizetype rows, bool listChanges, const Outcome &outcome)
{
    if (generation != m_generation || !m_restoring)
        return;
    m_jobRunning = false;
    setWaitingForWriter(false);
    Restoring &restoring = *m_restoring;
    if (outcome.error && Storage::isLockError(*outcome.error)) {
        retryLater(*outcome.error);
        return;
    }
    if (outcome.error) {
        m_retryDelayMs = 0;
        // What is not written stays undoable, as the newest group.
        auto rest = std::make_shared<Group>();
        rest->parkedAs = restoring.group->parkedAs;
        for (qsizetype i = 0; i < restoring.group->records.size(); ++i) {
            if (!restoring.restored.at(i) && restoring.applies.at(i))
                rest->records.append(restoring.group->records.at(i));
        }
        m_list.noteWriteFailure("undoDelete()", *outcome.error);
        const bool undoable = !rest->records.isEmpty() && !outcome.error->isClosedForRestore();
        if (undoable)
            pushGroup(std::move(rest));
        endRestore(undoable ? Parked::keep : Parked::forget);
        return;
    }
    noteWrittenAfterWait();
    if (listChanges)
        restoring.listChangesWritten = true;
    for (const qsizetype place : batch)
        restoring.restored[place] = true;
    // The batch's rows are the first of those left.
    restoring.rowsLeft.erase(restoring.rowsLeft.begin(), restoring.rowsLeft.begin() + rows);
    restoring.lastBatchRows = rows;
    restoring.rowsInFlight = 0;
    applyRestoredToList(*restoring.group, batch);
    if (restoring.rowsLeft.empty()) {
        endRestore(Parked::forget);
        return;
    }
    noteBulkWorkChanged();
    writeNextBatch();
}

void HistoryDeletes::endRestore(Parked parked)
{
    const Restoring restoring = std::move(*m_restoring);
    m_restoring.reset();
    if (parked == Parked::forget)
        forgetParked(*restoring.group);
    QList<ItemId> restored;
    for (qsizetype i = 0; i < restoring.restored.size(); ++i) {
        if (restoring.restored.at(i))
            restored.append(restoring.group->records.at(i).item.id);
    }
    qCInfo(lcStorage).noquote()
        << QStringLiteral("%1 item(s) restored by the bulk writer").arg(restored.size());
    finishJob();
    if (!restored.isEmpty())
        Q_EMIT m_model.undoRestored(restored);
}

void HistoryDeletes::retryLater(const StorageError &error)
{
    const bool first = m_retryDelayMs == 0;
    m_retryDelayMs = first ? firstRetryMs : std::min(m_retryDelayMs * 2, longestRetryMs);
    const QString line = QStringLiteral("bulk writes wait: %1 (%2); tried again in %3 ms")
                             .arg(captureWait::describe(CaptureWait::locked), error.toString())
                             .arg(m_retryDelayMs);
    if (first)
        qCWarning(lcStorage).noquote() << line;
    else
        qCDebug(lcStorage).noquote() << line;
    m_retryPending = true;
    const quint64 generation = m_generation;
    QTimer::singleShot(m_retryDelayMs, &m_context, [this, generation] {
        if (generation != m_generation)
            return;
        m_retryPending = false;
        runNextJob();
    });
}

void HistoryDeletes::noteWrittenAfterWait()
{
    if (m_retryDelayMs == 0)
        return;
    m_retryDelayMs = 0;
    Logging::notice(lcStorage, QStringLiteral("the database takes the bulk writes again"));
}

void HistoryDeletes::finishJob()
{
    m_jobs.pop_front();
    if (m_jobs.empty()) {
        if (m_retentionOwed) {
            m_retentionOwed = false;
            applyRetention(true);
        }
        if (m_pruneOwed) {
            m_pruneOwed = false;
            pruneIfNeeded();
        }
    }
    noteBulkWorkChanged();
    runNextJob();
    cleanNextSlice();
    checkpointWhenIdle();
}

void HistoryDeletes::holdCheckpoints()
{
    if (m_checkpointsHeld)
        return;
    m_checkpointsHeld = true;
    m_model.storage().walCheckpoints()->hold();
}

bool HistoryDeletes::writerIsIdle() const
{
    return !m_jobRunning && m_jobs.empty() && !m_retryPending && !m_cleaning && !m_cleanOwed
        && !m_checkpointing;
}

void HistoryDeletes::checkpointWhenIdle()
{
    if (m_checkpointsHeld && writerIsIdle())
        m_checkpointTimer.start(checkpointAfterIdle);
}

void HistoryDeletes::checkpointNow()
{
    // Work that came meanwhile asks again when it ends.
    if (!m_checkpointsHeld || !writerIsIdle())
        return;
    m_checkpointing = true;
    m_writerThread.start([context = &m_context, this, writer = m_writer,
                          openCount = m_model.storage().openCount(),
                          gate = m_model.storage().restoreGate()] {
        bool whole = true;
        {
            const Storage::RestoreGate::Pass pass(*gate);
            if (!pass.storageClosed())
                whole = writer->checkpoint(openCount);
        }
        QMetaObject::invokeMethod(
            context,
            [this, whole] {
                m_checkpointing = false;
                // Work that came during the copy keeps the hold until it is over.
                if (!writerIsIdle())
                    return;
                // A reader still on older pages (a long search, another program) kept part of
                // the log, which the next commit of the interface's connection would copy on its
                // thread if the hold ended now: it stays, and the copy is tried again, less
                // often each time.
                if (!whole) {
                    const auto next = std::min(m_checkpointTimer.intervalAsDuration() * 2,
                                               std::chrono::milliseconds(longestRetryMs));
                    qCDebug(lcStorage).noquote()
                        << QStringLiteral("a reader keeps part of the write-ahead log; copied "
                                          "again in %1 ms")
                               .arg(next.count());
                    m_checkpointTimer.start(next);
                    return;
                }
                m_checkpointsHeld = false;
                m_model.storage().walCheckpoints()->release();
            },
            Qt::QueuedConnection);
    });
}

void HistoryDeletes::forgetUndo()
{
    m_undoStack.clear();
    // Only closes the writer's connection, which throws nothing.
    m_writerThread.start([writer = m_writer] { writer->forgetParked(std::nullopt); });
    // What runs writes into the database that was replaced; its result is dropped.
    ++m_generation;
    m_jobs.clear();
    m_jobRunning = false;
    m_restoring.reset();
    m_retryDelayMs = 0;
    m_retryPending = false;
    setWaitingForWriter(false);
    noteBulkWorkChanged();
    // The rows kept for the undo went with the writer's connection.
    cleanStaleIndexLater();
    checkpointWhenIdle();
}

void HistoryDeletes::clearHistory()
{
    m_model.ensureFullyLoaded();
    // The items in the history and not pinned: those filed in a category only leave the
    // history, the others are deleted.
    Plan planned;
    planned.goes = QList<bool>(m_list.items().size(), false);
    for (qsizetype index = 0; index < m_list.items().size(); ++index) {
        const ClipboardItem &item = m_list.items().at(index);
        if (!item.inHistory || item.pinned)
            continue;
        DeletedRecord record {
            DeletedRecord::Kind::markedRemovedFromHistory, {}, std::nullopt, std::nullopt
        };
        if (item.categoryID) {
            record.item.id = item.id;
            planned.writes.removedFromHistory.append(item.id);
        } else {
            record.kind = DeletedRecord::Kind::removed;
            record.item = item;
            planned.goes[index] = true;
            planned.writes.deleted.append(item);
        }
        planned.records.append(std::move(record));
    }
    // A failed clear is rolled back: nothing was cleared, so earlier deletes stay undoable and
    // their attachments stay in the trash.
    submit(std::move(planned), Undoable::no, "clearHistory(allItems:)");
}

// --- retention -----------------------------------------------------------------------------------

void HistoryDeletes::applyRetention(bool force)
{
    // The passes go over the whole table: they wait for the rows being written.
    if (isBusy()) {
        m_retentionOwed = m_retentionOwed || force;
        return;
    }
    const double current = m_model.now();
    // A clock set back gives a negative difference, which holds the run back too.
    if (!force && m_lastRetentionAt
        && current - *m_lastRetentionAt < HistoryModel::retentionThrottleSeconds)
        return;
    m_lastRetentionAt = current;
    // The passes go over the whole table, and their results apply to the whole list.
    m_model.ensureFullyLoaded();

    const qint64 days = m_list.settings().retentionDays();
    if (days >= 1) {
        Storage::PassResult result;
        if (m_list.write("pruneExpired(days:)", [&] {
                result = m_model.storage().pruneExpired(historyRows::clampedLimit(days));
            })) {
            applyPruneResult(result);
        }
    }
    const qint64 maxItems = m_list.settings().maxHistoryItems();
    if (maxItems >= 1) {
        Storage::PassResult result;
        if (m_list.write("pruneOverflow(maxItems:)", [&] {
                result = m_model.storage().pruneOverflow(historyRows::clampedLimit(maxItems));
            })) {
            applyPruneResult(result);
        }
    }
}

void HistoryDeletes::applyPassToList(const Storage::PassResult &result)
{
    const QSet<ItemId> marked(result.marked.cbegin(), result.marked.cend());
    const QSet<ItemId> deleted(result.deleted.cbegin(), result.deleted.cend());
    m_list.changeInPlace([&](QList<ClipboardItem> &items) {
        if (!marked.isEmpty()) {
            for (ClipboardItem &item : items) {
                if (marked.contains(item.id))
                    item.inHistory = false;
            }
        }
        if (!deleted.isEmpty()) {
            items.removeIf([&](const ClipboardItem &item) { return deleted.contains(item.id); });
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
    // The cap counts the whole history: it runs again once the rest is in, and once the rows
    // being written are.
    if (m_load.isLoading())
        return;
    if (isBusy()) {
        m_pruneOwed = true;
        return;
    }
    const qint64 setting = m_list.settings().maxHistoryItems();
    const qint64 cap = setting < 1 ? AppSettings::defaultMaxHistoryItems : setting;

    // Counted before anything is collected: nearly always the history is within its cap, and
    // this runs after every copy.
    const auto inHistory = [](const ClipboardItem &item) { return item.inHistory && !item.pinned; };
    if (std::count_if(m_list.items().cbegin(), m_list.items().cend(), inHistory) <= cap)
        return;
    QList<ItemId> candidates;
    for (const ClipboardItem &item : std::as_const(m_list.items())) {
        if (inHistory(item))
            candidates.append(item.id);
    }

    // One change and one transaction however many items the cap takes (a lowered cap takes
    // thousands at once).
    const QSet<ItemId> over(candidates.cbegin() + qsizetype(cap), candidates.cend());
    Storage::DeleteWrites writes;
    for (const ClipboardItem &item : std::as_const(m_list.items())) {
        if (!over.contains(item.id))
            continue;
        if (item.categoryID)
            writes.removedFromHistory.append(item.id);
        else
            writes.deleted.append(item);
    }
    // As every delete: the rows first, then the list, so that a refused write leaves on screen
    // what the database still holds (the cap is tried again after the next copy).
    if (!m_list.write("delete(items:)", [&] { m_model.storage().applyDeletes(writes); }))
        return;
    const QSet<ItemId> marked(writes.removedFromHistory.cbegin(), writes.removedFromHistory.cend());
    m_list.changeInPlace([&](QList<ClipboardItem> &items) {
        items.removeIf([&](const ClipboardItem &item) {
            return over.contains(item.id) && !marked.contains(item.id);
        });
        for (ClipboardItem &item : items) {
            if (marked.contains(item.id))
                item.inHistory = false;
        }
    });
    for (const ClipboardItem &item : std::as_const(writes.deleted)) {
        Q_EMIT m_model.evictSearchBlob(item.id);
        m_list.evictServiceCaches(item);
    }
}

} // namespace mopsel
