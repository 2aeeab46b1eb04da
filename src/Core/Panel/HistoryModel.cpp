// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Panel/HistoryModel.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <limits>
#include <utility>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include "Core/Localization/L10n.h"
#include "Core/Model/ContentHasher.h"
#include "Core/Model/FilePaths.h"
#include "Core/Model/HeldContent.h"
#include "Core/Model/ItemPreview.h"
#include "Core/Panel/CaptureRecorder.h"
#include "Core/Panel/HistoryDeletes.h"
#include "Core/Panel/HistoryLoad.h"
#include "Core/Panel/HistoryRows.h"
#include "Core/Panel/KeptWrites.h"
#include "Core/Recognition/ContentRecognition.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

double wallClock()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

HistoryModel::HistoryModel(Storage &storage, const AppSettings &settings, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_settings(settings)
    , m_clock(wallClock)
    , m_load(std::make_unique<HistoryLoad>(ListAccess(*this)))
{
    // Made after the load they are handed; the load is destroyed first, and neither reaches it
    // from its destructor.
    m_deletes = std::make_unique<HistoryDeletes>(ListAccess(*this), *m_load);
    m_recorder = std::make_unique<CaptureRecorder>(ListAccess(*this), *m_load);
    try {
        const int limit = historyRows::clampedLimit(m_settings.maxHistoryItems());
        // A negative limit reads the whole history.
        setItems(
            m_storage.fetchAll(limit >= 0 && limit <= firstLoadCount ? limit : firstLoadCount));
    } catch (const StorageError &error) {
        qCCritical(lcStorage).noquote() << u"fetchAll failed at init: " + error.toString();
        setItems({});
        setDatabaseUnavailable(true);
        return;
    }
    m_recorder->prepare();
}

HistoryModel::~HistoryModel() = default;

bool HistoryModel::newerFirst(const ClipboardItem &a, const ClipboardItem &b)
{
    if (a.createdAt != b.createdAt)
        return a.createdAt > b.createdAt;
    return a.id > b.id;
}

// --- the staged load: HistoryLoad ----------------------------------------------------------------

void HistoryModel::startLoadingRest()
{
    m_load->start();
}

bool HistoryModel::isFullyLoaded() const
{
    return !m_load->isLoading();
}

void HistoryModel::ensureFullyLoaded()
{
    m_load->ensureFullyLoaded();
}

void HistoryModel::mergeRestOnceRead()
{
    m_load->mergeOnceRead();
}

qsizetype HistoryModel::unloadedCount() const
{
    return m_load->unloadedCount();
}

void HistoryModel::loadMatching(const Storage::HistoryQuery &query, Keep keep, MatchingDone done)
{
    m_load->loadMatching(query, std::move(keep), std::move(done));
}

void HistoryModel::setMergeHeld(bool held)
{
    m_load->setMergeHeld(held);
}

void HistoryModel::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(wallClock);
}

double HistoryModel::now() const
{
    return m_clock();
}

// --- the list ------------------------------------------------------------------------------------

void HistoryModel::noteWriteFailure(const char *what, const StorageError &error)
{
    if (error.isClosedForRestore()) {
        // The restore reloads the list from the new data when it ends: no banner to leave behind.
        qCInfo(lcStorage).noquote() << QString::fromLatin1(what) + u" skipped: " + error.toString();
        return;
    }
    // The storage layer logged the statement's failure where it arose; this line says what the
    // model was doing. Either way the user must learn that the database is not keeping up.
    qCWarning(lcStorage).noquote() << QString::fromLatin1(what) + u" failed: " + error.toString();
    setDatabaseUnavailable(true);
}

void HistoryModel::noteCaptureNotStored(const QString &line)
{
    if (m_captureFailures++ == 0)
        qCCritical(lcStorage).noquote() << line;
    else
        qCDebug(lcStorage).noquote() << line;
    setDatabaseUnavailable(true);
}

bool HistoryModel::ensureDatabaseFileExists()
{
    if (m_storage.isClosedForRestore())
        return true; // the capture is skipped as such
    if (!m_databaseVanished) {
        // A storage closed for another reason fails the write as it always has.
        if (!m_storage.isOpen() || !m_storage.databaseFileVanished())
            return true;
        m_databaseVanished = true;
        qCCritical(lcStorage) << "the database file was removed while the program ran; a new one "
                                 "is made in its place";
    }
    try {
        m_storage.recreateVanishedDatabase();
    } catch (const StorageError &error) {
        // Tried again at the next copy; until then nothing goes into the removed file.
        noteCaptureNotStored(u"the removed database could not be made again: " + error.toString());
        return false;
    }
    m_databaseVanished = false;
    Logging::notice(lcStorage, QStringLiteral("a new database was made in the data folder"));
    reloadItems();
    Q_EMIT databaseRecreated();
    return true;
}

void HistoryModel::setItems(const QList<ClipboardItem> &items)
{
    if (items == m_items) {
        m_items = items;
        Q_EMIT invalidateFiltered();
        return;
    }
    changeInPlace([&] { m_items = items; });
}

void HistoryModel::setDatabaseUnavailable(bool value)
{
    if (m_databaseUnavailable == value)
        return;
    m_databaseUnavailable = value;
    Q_EMIT databaseUnavailableChanged(value);
}

void HistoryModel::reloadItems()
{
    m_load->cancel();
    // The rows they would move were replaced.
    m_recorder->forgetMoves();
    try {
        setItems(m_storage.fetchAll(historyRows::clampedLimit(m_settings.maxHistoryItems())));
    } catch (const StorageError &error) {
        // An empty list that looks like a real, empty history would hide the failure: the panel
        // shows its database banner instead.
        qCCritical(lcStorage).noquote() << u"fetchAll failed at reload: " + error.toString();
        setItems({});
        setDatabaseUnavailable(true);
    }
    m_deletes->forgetUndo();
}

qsizetype HistoryModel::indexOf(ItemId id) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).id == id)
            return i;
    }
    return -1;
}

std::optional<ClipboardItem> HistoryModel::item(ItemId id) const
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return std::nullopt;
    return m_items.at(index);
}

void HistoryModel::updateItem(ItemId id, const std::function<void(ClipboardItem &)> &change)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    changeInPlace([&] { change(m_items[index]); });
}

void HistoryModel::updateTitle(ItemId id, const std::optional<QString> &title)
{
    // A row not merged yet: the rest, perhaps read before this write, is taken in first, or it
    // would bring the row as it was.
    if (m_load->isLoading() && indexOf(id) < 0)
        ensureFullyLoaded();
    updateItem(id, [&](ClipboardItem &item) { item.title = title; });
    write("updateTitle(id:title:)", [&] { m_storage.updateTitle(id, title); });
    Q_EMIT invalidateSearchBlob(id);
}

void HistoryModel::updateMediaMeta(ItemId id, const std::optional<QString> &json)
{
    // A row not merged yet: the rest, perhaps read before this write, is taken in first, or it
    // would bring the row as it was.
    if (m_load->isLoading() && indexOf(id) < 0)
        ensureFullyLoaded();
    updateItem(id, [&](ClipboardItem &item) { item.mediaMeta = json; });
    write("updateMediaMeta(id:json:)", [&] { m_storage.updateMediaMeta(id, json); });
}

void HistoryModel::updateContent(ItemId id, const Storage::ContentAndPreview &values)
{
    // A row not merged yet: the rest, perhaps read before this write, is taken in first, or it
    // would bring the row as it was.
    if (m_load->isLoading() && indexOf(id) < 0)
        ensureFullyLoaded();
    updateItem(id, [&](ClipboardItem &item) {
        HeldContent::assign(item, values.content, values.preview);
    });
    write("updateContent(id:content:preview:)", [&] { m_storage.updateContent(id, values); });
    Q_EMIT invalidateSearchBlob(id);
}

void HistoryModel::upgradeToRTF(ItemId id, const Storage::RichTextConversion &values)
{
    // A row not merged yet: the rest, perhaps read before this write, is taken in first, or it
    // would bring the row as it was.
    if (m_load->isLoading() && indexOf(id) < 0)
        ensureFullyLoaded();
    updateItem(id, [&](ClipboardItem &item) {
        item.type = ItemType::rtf;
        HeldContent::assign(item, values.content, values.preview);
        item.hash = values.hash;
    });
    write("upgradeToRTF(id:path:preview:hash:)", [&] { m_storage.convertToRichText(id, values); });
    Q_EMIT invalidateSearchBlob(id);
}

void HistoryModel::insertItem(const ClipboardItem &item, qsizetype index)
{
    const qsizetype at = std::clamp<qsizetype>(index, 0, m_items.size());
    m_load->noteEntered(item.id);
    changeInPlace([&] { m_items.insert(at, item); });
}

std::optional<ClipboardItem> HistoryModel::removeItem(ItemId id)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return std::nullopt;
    ClipboardItem removed = m_items.at(index);
    changeInPlace([&] { m_items.removeAt(index); });
    return removed;
}

void HistoryModel::sortByCreatedAt()
{
    changeInPlace([&] { std::stable_sort(m_items.begin(), m_items.end(), newerFirst); });
}

// --- captures ------------------------------------------------------------------------------------

std::optional<HistoryModel::AddOutcome> HistoryModel::add(const CapturedContent &content,
                                                          const SourceApp &source)
{
    return m_recorder->add(content, source);
}

void HistoryModel::addInBackground(const CapturedContent &content, const SourceApp &source,
                                   CaptureDone done)
{
    m_recorder->addInBackground(content, source, std::move(done));
}

HistoryModel::AddOrWait HistoryModel::addOrWait(const CapturedContent &content,
                                                const SourceApp &source, CaptureDone whenWritten)
{
    return m_recorder->addOrWait(content, source, std::move(whenWritten));
}

qsizetype HistoryModel::pendingCaptureCount() const
{
    return m_recorder->pendingCount();
}

qsizetype HistoryModel::waitingCaptureCount() const
{
    return m_recorder->waitingCount();
}

CaptureWait HistoryModel::captureWait() const
{
    return m_recorder->wait();
}

qsizetype HistoryModel::droppedCaptureCount() const
{
    return m_recorder->droppedCount();
}

void HistoryModel::setWaitingByteBound(qsizetype bytes)
{
    m_recorder->setWaitingByteBound(bytes);
}

qsizetype HistoryModel::unwrittenCopyCount() const
{
    return m_recorder->unwrittenCopyCount();
}

void HistoryModel::keepWaitingWritesAtQuit(const QStringList &folders, int budgetMs)
{
    const CaptureWait cause = m_recorder->wait();
    if (!m_recorder->isIdle()) {
        qCInfo(lcStorage).noquote()
            << QStringLiteral("at quit, what waits to be written is tried once more, for up to %1 "
                              "ms (%2)")
                   .arg(budgetMs)
                   .arg(cause == CaptureWait::none ? QStringLiteral("copies being written")
                                                   : captureWait::describe(cause));
    }
    if (m_recorder->writeLineBeforeQuit(budgetMs))
        return;
    const CaptureWait still = m_recorder->wait();
    const QList<KeptWrites::Entry> entries = m_recorder->takeLineForKeeping();
    qsizetype kept = 0;
    for (const KeptWrites::Entry &entry : entries)
        kept += entry.isMove() ? 0 : 1;
    const qsizetype moves = entries.size() - kept;
    const KeptWrites::Saved saved = KeptWrites::save(entries, folders);
    const QString what = QStringLiteral("%1 cop%2 and %3 move%4 to the top")
                             .arg(kept)
                             .arg(kept == 1 ? QStringLiteral("y") : QStringLiteral("ies"))
                             .arg(moves)
                             .arg(moves == 1 ? QString() : QStringLiteral("s"));
    if (saved.path.isEmpty()) {
        qCCritical(lcStorage).noquote()
            << QStringLiteral("at quit, %1 could not be written (%2) nor kept for the next start: "
                              "%3")
                   .arg(what, captureWait::describe(still), saved.failures.join(u"; "));
        return;
    }
    for (const QString &failure : saved.failures)
        qCWarning(lcStorage).noquote() << u"the waiting writes could not be kept in " + failure;
    Logging::notice(lcStorage,
                    QStringLiteral("at quit, %1 could not be written (%2): kept in %3 and written "
                                   "at the next start")
                        .arg(what, captureWait::describe(still), saved.path));
}

void HistoryModel::takeKeptWrites(const QStringList &folders, CaptureDone done)
{
    const KeptWrites::Loaded loaded = KeptWrites::load(folders);
    if (loaded.entries.isEmpty()) {
        KeptWrites::remove(loaded.files);
        return;
    }
    qsizetype copies = 0;
    for (const KeptWrites::Entry &entry : loaded.entries)
        copies += entry.isMove() ? 0 : 1;
    Logging::notice(lcStorage,
                    QStringLiteral("%1 copies and %2 moves to the top kept at the last quit are "
                                   "written first, in order (%3)")
                        .arg(copies)
                        .arg(loaded.entries.size() - copies)
                        .arg(loaded.files.join(u", ")));
    m_recorder->takeKept(loaded.entries, std::move(done), [files = loaded.files] {
        // Until then a quit or a crash leaves them to be written again: a copy written twice
        // finds its row and moves it, a move keeps the later time.
        KeptWrites::remove(files);
        Logging::notice(lcStorage, QStringLiteral("the writes kept at the last quit are written"));
    });
}

HistoryModel::UserWrite::UserWrite(HistoryModel &model, const char *what, bool quiet)
    : m_model(model)
    , m_what(what)
{
    try {
        m_write = std::make_unique<Storage::WriteNow>(m_model.m_storage,
                                                       m_model.m_recorder->userWriteWaitMs());
    } catch (const StorageError &error) {
        if (Storage::isLockError(error)) {
            qCWarning(lcStorage).noquote()
                << QStringLiteral("%1 refused: %2 (%3)")
                       .arg(QLatin1String(what), captureWait::describe(CaptureWait::locked),
                            error.message());
            m_refused = true;
            if (!quiet)
                Q_EMIT m_model.userWriteRefused();
        }
        // Another failure (a closed or broken database) fails the writes themselves, as it
        // always has: they run outside a transaction then.
    }
}

HistoryModel::UserWrite::~UserWrite()
{
    if (!m_write)
        return;
    if (std::uncaught_exceptions() > 0)
        return; // rolled back with the write
    try {
        m_write->commit();
    } catch (const StorageError &error) {
        m_model.noteWriteFailure(m_what, error);
    }
}

QString HistoryModel::lockRefusalText()
{
    return L10n::text({ .en = u"Another program has locked the database — nothing was changed. "
                              u"Try again once it lets go.",
                        .zh = u"另一個程式鎖住了資料庫 —— 這次沒有變更，等它放開後再試一次。" });
}

void HistoryModel::ListAccess::noteMergeDuringCapture()
{
    m_model.m_recorder->noteMergeDuringCapture();
}

void HistoryModel::placeByTime(qsizetype index, double createdAt, TimeTie tie)
{
    ClipboardItem moved = m_items.at(index);
    moved.createdAt = std::max(moved.createdAt, createdAt);
    moved.inHistory = true;
    const auto goesBelow = [&](const ClipboardItem &other) {
        return tie == TimeTie::onTop ? other.createdAt > moved.createdAt : newerFirst(other, moved);
    };
    changeInPlace([&] {
        m_items.removeAt(index);
        qsizetype at = 0;
        while (at < m_items.size() && goesBelow(m_items.at(at)))
            ++at;
        m_items.insert(at, moved);
    });
}

void HistoryModel::bumpToTop(const ClipboardItem &item)
{
    const qsizetype index = indexOf(item.id);
    if (index >= 0)
        m_recorder->moveToTop(index, false);
}

void HistoryModel::placeMovedOnTop(ItemId id, double createdAt)
{
    // On top as a paste's move puts it, yet below a copy made while the text was read: its
    // time is later than the move's.
    if (const qsizetype index = indexOf(id); index >= 0)
        placeByTime(index, createdAt, TimeTie::onTop);
}

void HistoryModel::restoreToHistoryTop(ItemId id)
{
    const qsizetype index = indexOf(id);
    if (index >= 0)
        m_recorder->moveToTop(index, true);
}

// --- deletes and undo ----------------------------------------------------------------------------

void HistoryModel::evictServiceCaches(const ClipboardItem &item)
{
    if (item.type == ItemType::url)
        Q_EMIT linkMetadataStale(item.content);
    if (const std::optional<QString> path = item.imagePath())
        Q_EMIT thumbnailsStale(*path);
}

void HistoryModel::deleteItems(const QList<ClipboardItem> &items, DeleteScope scope)
{
    deleteItems(items, [scope](const ClipboardItem &) { return scope; });
}

void HistoryModel::deleteItems(const QList<ClipboardItem> &items, const ScopeFunction &scopeFor)
{
    m_deletes->deleteItems(ClipboardItem::idsOf(items), scopeFor);
}

void HistoryModel::deleteItems(const QList<ItemId> &ids, const ScopeFunction &scopeFor)
{
    m_deletes->deleteItems(ids, scopeFor);
}

QList<ItemId> HistoryModel::undoDelete()
{
    return m_deletes->undoDelete();
}

qsizetype HistoryModel::undoGroupCount() const
{
    return m_deletes->undoGroupCount();
}

void HistoryModel::clearHistory()
{
    m_deletes->clearHistory();
}

HistoryModel::BulkWork HistoryModel::bulkWork() const
{
    return m_deletes->bulkWork();
}

void HistoryModel::setBulkRows(qsizetype rows)
{
    m_deletes->setBulkRows(rows);
}

void HistoryModel::applyRetention(bool force)
{
    m_deletes->applyRetention(force);
}

std::optional<double> HistoryModel::lastRetentionAt() const
{
    return m_deletes->lastRetentionAt();
}

void HistoryModel::pruneIfNeeded()
{
    m_deletes->pruneIfNeeded();
}

void HistoryModel::purgeSignOnPortalPollution()
{
    m_load->purgeSignOnPortalPollution();
}

} // namespace mopsel
