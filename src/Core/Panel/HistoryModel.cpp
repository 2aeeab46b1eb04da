// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/CaptureRecorder.h"
#include "Core/Panel/HistoryLoad.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include <malloc.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include "Core/Model/ContentHasher.h"
#include "Core/Model/FilePaths.h"
#include "Core/Model/ItemPreview.h"
#include "Core/Model/TextUtils.h"
#include "Core/Model/URLCleaner.h"
#include "Core/Model/ViewMode.h"
#include "Core/Recognition/ContentRecognition.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

double wallClock()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

int clampedLimit(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

bool isAttachmentType(ItemType type)
{
    return type == ItemType::rtf || type == ItemType::image;
}

QString trashPathFor(const Storage &storage, const ClipboardItem &item)
{
    return QDir(storage.trashDir()).filePath(QFileInfo(item.content).fileName());
}

} // namespace

HistoryModel::HistoryModel(Storage &storage, const AppSettings &settings, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_settings(settings)
    , m_clock(wallClock)
    , m_recorder(std::make_unique<CaptureRecorder>(*this))
    , m_load(std::make_unique<HistoryLoad>(*this))
{
    try {
        const int limit = clampedLimit(m_settings.maxHistoryItems());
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

template<typename Write> bool HistoryModel::write(const char *what, Write &&write)
{
    try {
        std::forward<Write>(write)();
        return true;
    } catch (const StorageError &error) {
        noteWriteFailure(what, error);
        return false;
    }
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
    try {
        setItems(m_storage.fetchAll(clampedLimit(m_settings.maxHistoryItems())));
    } catch (const StorageError &error) {
        // An empty list that looks like a real, empty history would hide the failure: the panel
        // shows its database banner instead.
        qCCritical(lcStorage).noquote() << u"fetchAll failed at reload: " + error.toString();
        setItems({});
        setDatabaseUnavailable(true);
    }
    m_undoStack.clear();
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
        item.content = values.content;
        item.preview = values.preview;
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
        item.content = values.content;
        item.preview = values.preview;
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

std::optional<QString> HistoryModel::cleanedURL(const CapturedContent &content,
                                                const AppSettings &settings)
{
    const CapturedContent::Text *text = content.asText();
    // A text still undecoded is longer than any link.
    if (!text || text->isUndecoded() || !settings.cleanTrackingParams()
        || !URLCleaner::looksLikeURL(text->text))
        return std::nullopt;
    const QString trimmed = TextUtils::trimmed(text->text);
    const std::optional<QString> stripped = URLCleaner::strippedTrackingParams(trimmed);
    if (!stripped || *stripped == trimmed)
        return std::nullopt;
    return stripped;
}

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

qsizetype HistoryModel::pendingCaptureCount() const
{
    return m_recorder->pendingCount();
}

void HistoryModel::noteMergeDuringCapture()
{
    m_recorder->noteMergeDuringCapture();
}

void HistoryModel::moveToTop(qsizetype index, bool alwaysRestoreHistory)
{
    ClipboardItem moved = m_items.at(index);
    changeInPlace([&] { m_items.removeAt(index); });
    moved.createdAt = now();
    if (alwaysRestoreHistory || !moved.inHistory) {
        moved.inHistory = true;
        write("restoreToHistory(id:)", [&] { m_storage.restoreToHistory(moved.id); });
    }
    write("touch(id:date:)", [&] { m_storage.touch(moved.id, moved.createdAt); });
    changeInPlace([&] { m_items.prepend(moved); });
}

void HistoryModel::bumpToTop(const ClipboardItem &item)
{
    const qsizetype index = indexOf(item.id);
    if (index >= 0)
        moveToTop(index, false);
}

void HistoryModel::restoreToHistoryTop(ItemId id)
{
    const qsizetype index = indexOf(id);
    if (index >= 0)
        moveToTop(index, true);
}

// --- deletes and undo ----------------------------------------------------------------------------

HistoryModel::DeleteScope HistoryModel::deleteScope(const ClipboardItem &item, const ViewMode &view,
                                                    bool isGlobalSearch)
{
    switch (view.kind()) {
    case ViewMode::Kind::history:
        return DeleteScope::history;
    case ViewMode::Kind::pinboard:
        return !isGlobalSearch || item.pinned ? DeleteScope::pinboard : DeleteScope::history;
    case ViewMode::Kind::category:
        return !isGlobalSearch || item.categoryID == view.categoryID() ? DeleteScope::category
                                                                       : DeleteScope::history;
    }
    return DeleteScope::history;
}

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
    if (items.isEmpty())
        return;
    QList<DeletedRecord> group;
    QList<ClipboardItem> batch;
    for (const ClipboardItem &given : items) {
        const qsizetype index = indexOf(given.id);
        if (index < 0)
            continue;
        const ClipboardItem copy = m_items.at(index);
        const ItemId id = copy.id;
        const DeleteScope scope = scopeFor(copy);
        bool forGood = false;
        switch (scope) {
        case DeleteScope::history:
            forGood = !copy.categoryID && !copy.pinned;
            break;
        case DeleteScope::category:
            forGood = !copy.inHistory && !copy.pinned;
            break;
        case DeleteScope::pinboard:
            forGood = !copy.inHistory && !copy.categoryID;
            break;
        }

        if (forGood) {
            Q_EMIT evictSearchBlob(id);
            evictServiceCaches(copy);
            changeInPlace([&] { m_items.removeAt(index); });
            batch.append(copy);
            group.append({ DeletedRecord::Kind::removed, copy, std::nullopt });
            continue;
        }

        DeletedRecord record { DeletedRecord::Kind::markedRemovedFromHistory, {}, std::nullopt };
        record.item.id = id;
        switch (scope) {
        case DeleteScope::history:
            changeInPlace([&] { m_items[index].inHistory = false; });
            write("markRemovedFromHistory(id:)", [&] { m_storage.markRemovedFromHistory(id); });
            break;
        case DeleteScope::category:
            record.kind = DeletedRecord::Kind::unfiledFromCategory;
            record.oldCategoryID = copy.categoryID;
            changeInPlace([&] { m_items[index].categoryID.reset(); });
            write("updateCategory(id:categoryID:)",
                  [&] { m_storage.updateCategory(id, std::nullopt); });
            break;
        case DeleteScope::pinboard:
            record.kind = DeletedRecord::Kind::unpinned;
            changeInPlace([&] { m_items[index].pinned = false; });
            write("updatePinned(id:pinned:)", [&] { m_storage.updatePinned(id, false); });
            break;
        }
        group.append(record);
    }

    if (!batch.isEmpty())
        write("delete(items:)", [&] { m_storage.deleteItems(batch); });
    if (group.isEmpty())
        return;
    m_undoStack.append(group);
    if (m_undoStack.size() > maxUndoGroups)
        dropTrashedAttachments(m_undoStack.takeFirst());
}

void HistoryModel::dropTrashedAttachments(const QList<DeletedRecord> &group)
{
    for (const DeletedRecord &record : group) {
        if (record.kind != DeletedRecord::Kind::removed || !isAttachmentType(record.item.type))
            continue;
        // The attachment itself lives in the trash now, so ask whether its path names the
        // attachments folder, not whether the file is there.
        const QString filesDir = QDir(m_storage.filesDir()).absolutePath();
        const QFileInfo info(record.item.content);
        if (QDir(info.absolutePath()).absolutePath() != filesDir)
            continue;
        QFile::remove(trashPathFor(m_storage, record.item));
    }
}

QList<ItemId> HistoryModel::undoDelete()
{
    if (m_undoStack.isEmpty())
        return {};
    const QList<DeletedRecord> &group = m_undoStack.last();

    // Which records still apply, decided before anything is written so that the database and
    // the list follow the same plan.
    QList<bool> applies;
    applies.reserve(group.size());
    for (const DeletedRecord &record : group)
        applies.append(record.kind == DeletedRecord::Kind::removed || indexOf(record.item.id) >= 0);

    // Attachments that reinsert() will take out of the trash; put back if the undo fails.
    QList<ClipboardItem> fromTrash;
    for (const DeletedRecord &record : group) {
        if (record.kind == DeletedRecord::Kind::removed && isAttachmentType(record.item.type)
            && !QFileInfo::exists(record.item.content)
            && QFileInfo(trashPathFor(m_storage, record.item)).isFile()) {
            fromTrash.append(record.item);
        }
    }

    // All or nothing: the list on screen changes only when the database took the whole group.
    const bool written = write("undoDelete()", [&] {
        m_storage.transaction([&] {
            for (qsizetype i = 0; i < group.size(); ++i) {
                if (!applies.at(i))
                    continue;
                const DeletedRecord &record = group.at(i);
                const ItemId id = record.item.id;
                switch (record.kind) {
                case DeletedRecord::Kind::removed:
                    m_storage.reinsert(record.item);
                    break;
                case DeletedRecord::Kind::markedRemovedFromHistory:
                    m_storage.restoreToHistory(id);
                    break;
                case DeletedRecord::Kind::unfiledFromCategory:
                    m_storage.updateCategory(id, record.oldCategoryID);
                    break;
                case DeletedRecord::Kind::unpinned:
                    m_storage.updatePinned(id, true);
                    break;
                }
            }
        });
    });
    if (!written) {
        for (const ClipboardItem &item : std::as_const(fromTrash)) {
            if (QFileInfo(item.content).isFile()
                && !QFileInfo::exists(trashPathFor(m_storage, item)))
                QFile::rename(item.content, trashPathFor(m_storage, item));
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
            m_load->noteEntered(record.item.id);
            changeInPlace([&] { m_items.append(record.item); });
        } else {
            const qsizetype index = indexOf(id);
            changeInPlace([&] {
                ClipboardItem &item = m_items[index];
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
    sortByCreatedAt();
    return restored;
}

void HistoryModel::clearHistory()
{
    ensureFullyLoaded();
    Storage::PassResult result;
    // A failed clear was rolled back: nothing was cleared, so earlier deletes stay undoable and
    // their attachments stay in the trash.
    if (!write("clearHistory(allItems:)", [&] { result = m_storage.clearHistory(m_items); }))
        return;

    for (const ItemId id : std::as_const(result.marked)) {
        const qsizetype index = indexOf(id);
        if (index >= 0)
            changeInPlace([&] { m_items[index].inHistory = false; });
    }
    const QSet<ItemId> deleted(result.deleted.cbegin(), result.deleted.cend());
    changeInPlace([&] {
        m_items.removeIf([&](const ClipboardItem &item) { return deleted.contains(item.id); });
    });
    m_undoStack.clear();
    m_storage.emptyTrash();
}

// --- retention -----------------------------------------------------------------------------------

void HistoryModel::applyRetention(bool force)
{
    const double current = now();
    // A clock set back gives a negative difference, which holds the run back too.
    if (!force && m_lastRetentionAt && current - *m_lastRetentionAt < retentionThrottleSeconds)
        return;
    m_lastRetentionAt = current;
    // The passes go over the whole table, and their results apply to the whole list.
    ensureFullyLoaded();

    const qint64 days = m_settings.retentionDays();
    if (days >= 1) {
        Storage::PassResult result;
        if (write("pruneExpired(days:)",
                  [&] { result = m_storage.pruneExpired(clampedLimit(days)); })) {
            applyPruneResult(result);
        }
    }
    const qint64 maxItems = m_settings.maxHistoryItems();
    if (maxItems >= 1) {
        Storage::PassResult result;
        if (write("pruneOverflow(maxItems:)",
                  [&] { result = m_storage.pruneOverflow(clampedLimit(maxItems)); })) {
            applyPruneResult(result);
        }
    }
}

void HistoryModel::applyPruneResult(const Storage::PassResult &result)
{
    if (result.marked.isEmpty() && result.deleted.isEmpty())
        return;
    for (const ItemId id : result.marked) {
        const qsizetype index = indexOf(id);
        if (index >= 0)
            changeInPlace([&] { m_items[index].inHistory = false; });
    }
    if (result.deleted.isEmpty())
        return;
    const QSet<ItemId> deleted(result.deleted.cbegin(), result.deleted.cend());
    changeInPlace([&] {
        m_items.removeIf([&](const ClipboardItem &item) { return deleted.contains(item.id); });
    });
    for (const ItemId id : deleted)
        Q_EMIT evictSearchBlob(id);
}

void HistoryModel::pruneIfNeeded()
{
    // The cap counts the whole history: it runs again once the rest is in.
    if (m_load->isLoading())
        return;
    const qint64 setting = m_settings.maxHistoryItems();
    const qint64 cap = setting < 1 ? 5000 : setting;

    // Counted before anything is collected: nearly always the history is within its cap, and
    // this runs after every copy.
    const auto inHistory = [](const ClipboardItem &item) { return item.inHistory && !item.pinned; };
    if (std::count_if(m_items.cbegin(), m_items.cend(), inHistory) <= cap)
        return;
    QList<ItemId> candidates;
    for (const ClipboardItem &item : std::as_const(m_items)) {
        if (inHistory(item))
            candidates.append(item.id);
    }

    for (qsizetype i = qsizetype(cap); i < candidates.size(); ++i) {
        const ItemId id = candidates.at(i);
        const qsizetype index = indexOf(id);
        if (index < 0)
            continue;
        const ClipboardItem item = m_items.at(index);
        if (!item.categoryID) {
            changeInPlace([&] { m_items.removeAt(index); });
            Q_EMIT evictSearchBlob(id);
            evictServiceCaches(item);
            write("delete(items:)", [&] { m_storage.deleteItems({ item }); });
        } else {
            changeInPlace([&] { m_items[index].inHistory = false; });
            write("markRemovedFromHistory(id:)", [&] { m_storage.markRemovedFromHistory(id); });
        }
    }
}

bool HistoryModel::hasSignOnPortalTitle(const ClipboardItem &item)
{
    return item.type == ItemType::url && item.title && *item.title == signOnPortalTitle;
}

void HistoryModel::purgeSignOnPortalPollution()
{
    for (qsizetype i = 0; i < m_items.size(); ++i)
        purgeSignOnPortalTitle(i);
}

void HistoryModel::purgeSignOnPortalTitle(qsizetype index)
{
    if (index < 0 || index >= m_items.size() || !hasSignOnPortalTitle(m_items.at(index)))
        return;
    const ItemId id = m_items.at(index).id;
    const QString link = m_items.at(index).content;
    changeInPlace([&] { m_items[index].title.reset(); });
    write("updateTitle(id:title:)", [&] { m_storage.updateTitle(id, std::nullopt); });
    Q_EMIT invalidateSearchBlob(id);
    Q_EMIT linkMetadataStale(link);
}

} // namespace mopsel
