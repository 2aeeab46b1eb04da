// SPDX-License-Identifier: GPL-3.0-or-later
// Construction, wiring, the capture intake and drops from other programs, the pause switch, the
// reload, writing items back to the clipboard, text recognition of images and link titles.
#include "Core/Store/ClipboardStore.h"

#include <QFutureWatcher>
#include <QMimeData>
#include <QPointer>

#include "Core/Localization/L10n.h"
#include "Core/Model/ItemType.h"
#include "Core/Model/TextUtils.h"
#include "Core/Model/ViewMode.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardWriter.h"
#include "Core/Store/SearchLookups.h"
#include "Core/Support/Logging.h"

namespace mopsel {
namespace {

constexpr qsizetype recognizedPreviewLimit = 1000;
constexpr qsizetype linkTitleLimit = 120;

QString addedToast(int count)
{
    if (count == 1) {
        const QString zh = QStringLiteral("已收進%1").arg(L10n::chineseProductName);
        return L10n::text({ .en = u"Added to Mopsel", .zh = zh });
    }
    return L10n::text({ .en = u"Added %1 files", .zh = u"已收進 %1 個檔案" }).arg(count);
}

} // namespace

ClipboardStore::ClipboardStore(Storage &storage, const AppSettings &settings,
                               Pasteboard &pasteboard, Workspace &workspace,
                               MusicMetadataService::PendingTracks &pendingTracks,
                               const ContentServices &services, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_pasteboard(pasteboard)
    , m_settings(settings)
    , m_workspace(workspace)
    , m_pendingTracks(pendingTracks)
    , m_linkMetadata(services.linkMetadata ? *services.linkMetadata : m_noLinkMetadata)
    , m_musicArtwork(services.musicArtwork ? *services.musicArtwork : m_noMusicArtwork)
    , m_thumbnails(services.thumbnails ? *services.thumbnails : m_noThumbnails)
    , m_textRecognizer(services.textRecognizer ? *services.textRecognizer : m_noTextRecognizer)
    , m_memos(services.memos ? *services.memos : m_noContentMemos)
    , m_clipboardWriter(std::make_unique<ClipboardWriter>(storage, pasteboard))
    , m_wholeTexts(std::make_unique<WholeTextReader>(storage))
{
    m_search = std::make_unique<SearchModel>();
    m_selection = std::make_unique<SelectionModel>();
    m_ui = std::make_unique<PanelUIState>();
    m_edit = std::make_unique<EditFlow>();

    m_history = std::make_unique<HistoryModel>(m_storage, m_settings);
    m_boards = std::make_unique<BoardsModel>(m_storage, *m_history);
    loadCategories();

    m_imageEdits = std::make_unique<ImageEdits>(
        m_storage,
        ImageEdits::Models { .history = *m_history,
                             .boards = *m_boards,
                             .search = *m_search,
                             .selection = *m_selection,
                             .edit = *m_edit,
                             .ui = *m_ui },
        m_thumbnails, m_memos,
        [this](const CapturedContent &content, const SourceApp &source) {
            return add(content, source, { .userInitiated = true });
        },
        [this](ItemId id, const QByteArray &pngData) { runOCR(id, OCRSource::fromData(pngData)); });
    m_deletion = std::make_unique<ItemDeletion>(*m_history, *m_boards, *m_search, *m_selection,
                                                *m_ui, m_imageEdits->writes());
    m_pins = std::make_unique<ItemPins>(*m_history, *m_boards, *m_search, *m_ui);
    m_opening = std::make_unique<ItemOpening>(m_storage, m_workspace, *m_selection);
    m_textEdits = std::make_unique<TextEdits>(m_storage, *m_history, *m_search, *m_selection,
                                              *m_edit, m_memos);
    connect(m_deletion.get(), &ItemDeletion::itemsDeleted, this, &ClipboardStore::itemsDeleted);
    connect(m_textEdits.get(), &TextEdits::editSaveFailed, this, &ClipboardStore::editSaveFailed);
    connect(m_imageEdits.get(), &ImageEdits::editSaveFailed, this, &ClipboardStore::editSaveFailed);
    connect(m_history.get(), &HistoryModel::userWriteRefused, m_ui.get(),
            [ui = m_ui.get()] { ui->showToast(HistoryModel::lockRefusalText()); });

    m_imageSaver = std::make_unique<ImageSaver>(m_storage, m_settings);
    connect(m_imageSaver.get(), &ImageSaver::singleImageSaved, this, [this](bool playSound) {
        if (playSound && m_soundPlayer)
            m_soundPlayer(savedSound);
    });
    connect(m_imageSaver.get(), &ImageSaver::toastRequested, m_ui.get(),
            &PanelUIState::showToast);

    wireModels();
    m_history->applyRetention(false);
    m_history->purgeSignOnPortalPollution();
    installServiceHandlers();
    m_history->startLoadingRest();
    // The search texts are built from the whole history once it is in.
    if (m_history->isFullyLoaded())
        m_search->startBuildingSearchTexts();
}

ClipboardStore::~ClipboardStore()
{
    // The lookups read the history model, which goes before the search model.
    m_search->setBackend(nullptr, nullptr);
}

AttachmentReader ClipboardStore::attachments() const
{
    return AttachmentReader(m_storage);
}

void ClipboardStore::loadCategories()
{
    QList<Category> categories;
    try {
        categories = m_storage.fetchCategories();
    } catch (const StorageError &) {
        // Logged by the storage layer; the panel works without categories.
    }
    m_boards->setCategories(categories);
    m_boards->repairDuplicateSortOrders();
    m_boards->migrateLegacyPaletteColors();
}

void ClipboardStore::wireModels()
{
    // The history model's notifications. Connections made with the store as context end with
    // it; the models are the store's own and die with it.
    // Without a filter the cached list shares the history's; released first, a capture into
    // 100,000 items changes the list in place instead of copying it twice.
    connect(m_history.get(), &HistoryModel::itemsAboutToChange, this,
            [this] { m_search->releaseFilteredCache(); });
    connect(m_history.get(), &HistoryModel::invalidateFiltered, this,
            [this] { m_search->invalidateFiltered(); });
    connect(m_history.get(), &HistoryModel::loadingFinished, this, [this] {
        // Building first: a query waiting for the rest then goes to the database's texts
        // instead of computing every item's text here.
        m_search->startBuildingSearchTexts();
        m_search->itemsCompleted();
        // Not within the hand-over: what waited for Select All may change the list.
        QMetaObject::invokeMethod(
            this, [this] { m_selection->settleSelectAll(); }, Qt::QueuedConnection);
    });
    connect(m_history.get(), &HistoryModel::loadCancelled, this,
            [this] { m_selection->dropPendingSelectAll(); });
    connect(m_history.get(), &HistoryModel::invalidateSearchBlob, this,
            [this](ItemId id) { m_search->reindexBlob(id); });
    connect(m_history.get(), &HistoryModel::evictSearchBlob, this,
            [this](ItemId id) { m_search->evictBlob(id); });
    connect(m_history.get(), &HistoryModel::linkMetadataStale, this,
            [this](const QString &link) { m_linkMetadata.evict(TextUtils::trimmed(link)); });
    connect(m_history.get(), &HistoryModel::thumbnailsStale, this,
            [this](const QString &path) { m_thumbnails.evict(path); });
    // An undo written on the bulk writer ends later: its items become the selection then.
    connect(m_history.get(), &HistoryModel::undoRestored, m_deletion.get(),
            &ItemDeletion::selectRestored);
    connect(m_history.get(), &HistoryModel::deleteRefused, m_deletion.get(),
            &ItemDeletion::tellDeleteRefused);
    // As after a restore: the lists, categories and memos follow the new (empty) database.
    connect(m_history.get(), &HistoryModel::databaseRecreated, this, &ClipboardStore::reload,
            Qt::QueuedConnection);

    // The edit flow. Its save requests are answered by the edit operations.
    connect(m_edit.get(), &EditFlow::saveImageEditRequested, m_imageEdits.get(),
            qOverload<const ClipboardItem &, const QImage &>(&ImageEdits::saveImageEdit));
    connect(m_edit.get(), &EditFlow::saveEditRequested, m_textEdits.get(), &TextEdits::saveEdit);
    connect(m_edit.get(), &EditFlow::saveRichEditRequested, m_textEdits.get(),
            &TextEdits::saveRichEdit);
    connect(m_edit.get(), &EditFlow::removeEmptyPendingItemRequested, m_textEdits.get(),
            &TextEdits::removeNewItemIfEmpty);

    // The search model reads the loaded items and the database's texts through one object.
    const QPointer<ClipboardStore> store(this);
    m_searchLookups = std::make_unique<SearchLookups>(*m_history, m_storage, m_search.get());
    m_search->setBackend(m_searchLookups.get(), m_searchLookups.get());
    connect(m_search.get(), &SearchModel::persistBlob, this,
            [this](ItemId id, const QString &blob) {
                try {
                    m_storage.updateSearchBlob(id, blob);
                } catch (const StorageError &) {
                    // Logged by the storage layer; the search text is computed again next time.
                }
            });

    // A pending list shows what was shown until its answer comes; the selection and what acts on
    // it (a paste, a delete) see no cards meanwhile, not the cards of the query before.
    m_selection->setFilteredProvider([store]() -> FilteredItems {
        if (!store)
            return FilteredItems();
        const FilteredItems list = store->m_search->filtered();
        return store->m_search->isSearchPending() ? FilteredItems() : list;
    });
    // Select All selects every item of the list, the rows not read yet included.
    m_selection->setWholeList({
        .isWhole = [store] { return !store || store->m_history->isFullyLoaded(); },
        .askSoon =
            [store] {
                if (store)
                    store->m_history->mergeRestOnceRead();
            },
        .makeWhole =
            [store] {
                if (store)
                    store->m_history->ensureFullyLoaded();
            },
    });
}

void ClipboardStore::installServiceHandlers()
{
    // The services outlive the store, so their handlers hold it weakly.
    const QPointer<ClipboardStore> store(this);
    const auto redraw = [store] {
        if (store)
            store->m_ui->bumpLinkPreviewTick();
    };
    m_linkMetadata.setOnUpdate(redraw);
    m_musicArtwork.setOnArtwork(redraw);
    m_linkMetadata.setOnTitle([store](const QString &urlString, const QString &title) {
        if (store)
            store->applyLinkTitle(urlString, title);
    });
}

SourceApp ClipboardStore::sourceOf(const std::optional<AppIdentity> &app)
{
    SourceApp source;
    if (app && !app->identifier.isEmpty())
        source.appBundleID = app->identifier;
    if (app && !app->name.isEmpty())
        source.appName = app->name;
    return source;
}

bool ClipboardStore::takesCapture(const SourceApp &source, IntakeOptions options) const
{
    if (options.userInitiated)
        return true;
    if (m_isPaused)
        return false;
    return !source.appBundleID || !m_settings.excludedBundleIDs().contains(*source.appBundleID);
}

std::optional<ClipboardItem> ClipboardStore::add(const CapturedContent &content,
                                                 const std::optional<AppIdentity> &app)
{
    return add(content, sourceOf(app), { .userInitiated = false });
}

std::optional<ClipboardItem> ClipboardStore::add(const CapturedContent &content,
                                                 const SourceApp &source, IntakeOptions options)
{
    if (!takesCapture(source, options))
        return std::nullopt;
    const std::optional<HistoryModel::AddOutcome> outcome = m_history->add(content, source);
    if (!outcome)
        return std::nullopt;
    didRecord(*outcome, content);
    return outcome->item;
}

bool ClipboardStore::addInBackground(const CapturedContent &content,
                                     const std::optional<AppIdentity> &app)
{
    const SourceApp source = sourceOf(app);
    if (!takesCapture(source, { .userInitiated = false }))
        return false;
    const QPointer<ClipboardStore> store(this);
    m_history->addInBackground(
        content, source,
        [store, content](const std::optional<HistoryModel::AddOutcome> &outcome) {
            if (store && outcome)
                store->didRecord(*outcome, content);
        });
    return true;
}

void ClipboardStore::takeKeptWrites(const QStringList &folders)
{
    const QPointer<ClipboardStore> store(this);
    m_history->takeKeptWrites(
        folders, [store](const std::optional<HistoryModel::AddOutcome> &outcome) {
            if (!store || !outcome || outcome->kind != HistoryModel::AddOutcome::Kind::inserted)
                return;
            const ClipboardItem &item = outcome->item;
            // A picture is read back from its attachment: the file kept its bytes.
            if (const std::optional<QString> path = item.imagePath();
                path && item.type == ItemType::image)
                store->runOCR(item.id, OCRSource::fromFile(*path));
            else
                store->startBackgroundWork(CapturedContent(), item);
        });
}

void ClipboardStore::didRecord(const HistoryModel::AddOutcome &outcome,
                               const CapturedContent &content)
{
    m_selection->setClipboardActivitySinceHide(true);
    const ClipboardItem &item = outcome.item;
    Q_EMIT newCapture(item);
    if (m_settings.soundEffects() && m_soundPlayer)
        m_soundPlayer(copySound);

    if (outcome.kind == HistoryModel::AddOutcome::Kind::inserted)
        startBackgroundWork(content, item);
}

void ClipboardStore::startBackgroundWork(const CapturedContent &content, const ClipboardItem &item)
{
    if (content.asImage() && item.type == ItemType::image) {
        runOCR(item.id, OCRSource::fromData(content.asImage()->pngData));
    } else if (item.type == ItemType::url) {
        if (m_settings.generateLinkPreviews()) {
            const QString link = TextUtils::trimmed(item.content.toString());
            m_linkMetadata.fetch(link, LinkMetadataProvider::cacheKey(link));
        }
    } else if (item.type == ItemType::file) {
        if (const std::optional<QString> imagePath = item.imagePath())
            runOCR(item.id, OCRSource::fromFile(*imagePath));
    }
    adoptPendingTrack(item);
}

void ClipboardStore::adoptPendingTrack(const ClipboardItem &item)
{
    const std::optional<MusicMetadataService::Track> track
        = m_pendingTracks.takePending(item.hash.toString());
    if (!track)
        return;
    // Both writes keep the in-memory value when the row refuses it.
    m_history->updateTitle(item.id, track->name);
    m_history->updateMediaMeta(item.id, MusicMetadataService::encodeMeta(*track));
    // The artwork arrives through the service's handler, which redraws the card.
    m_musicArtwork.fetch(*track);
}

void ClipboardStore::setPaused(bool paused)
{
    const bool changed = m_isPaused != paused;
    m_isPaused = paused;
    if (changed)
        Q_EMIT isPausedChanged();
    Q_EMIT pausedChanged(m_isPaused);
}

void ClipboardStore::togglePause()
{
    setPaused(!m_isPaused);
}

void ClipboardStore::reload()
{
    m_history->reloadItems();
    loadCategories();
    m_search->setViewMode(ViewMode::history());
    m_selection->setSelectedIDs({});
    m_search->invalidateFiltered();
    m_search->clearSearchBlobCache();
    m_search->startBuildingSearchTexts();
    m_selection->selectFirst();
    m_memos.forgetPreviewVerdicts();
    Q_EMIT reloaded();
}

// --- Drops from other programs onto the panel: taken in as captures the user initiated.

int ClipboardStore::handleExternalDrop(const QMimeData &mime)
{
    // The tab shown when the drop happens, not the one under the pointer.
    const ViewMode target = m_search->viewMode();

    QList<QUrl> fileURLs;
    const QList<QUrl> urls = mime.hasUrls() ? mime.urls() : QList<QUrl>();
    for (const QUrl &url : urls) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            fileURLs.append(url);
    }

    if (!fileURLs.isEmpty()) {
        // Last to first, so that the first dropped file ends on top of history and of the tab.
        int added = 0;
        int waiting = 0;
        for (qsizetype i = fileURLs.size() - 1; i >= 0; --i) {
            switch (takeDropped(CapturedContent::fileURLs({ fileURLs.at(i) }), target)) {
            case DropIntake::added:
                ++added;
                break;
            case DropIntake::waits:
                ++waiting;
                break;
            case DropIntake::notTaken:
                break;
            }
        }
        // Counts what was added: a drop whose files could not be stored does not claim success.
        // Those that wait say so when they are stored.
        if (added > 0)
            m_ui->showToast(addedToast(added));
        return added + waiting;
    }

    QString text;
    // QMimeData::hasText() also answers true for links alone, which it joins into one text.
    if (mime.hasFormat(QStringLiteral("text/plain"))) {
        text = mime.text();
    } else {
        if (urls.isEmpty())
            return 0;
        text = QString::fromUtf8(urls.first().toEncoded());
    }
    const QString trimmed = TextUtils::trimmed(text);
    if (trimmed.isEmpty())
        return 0;
    switch (takeDropped(CapturedContent::text(trimmed), target)) {
    case DropIntake::added:
        m_ui->showToast(addedToast(1));
        return 1;
    case DropIntake::waits:
        return 1;
    case DropIntake::notTaken:
        break;
    }
    return 0;
}

ClipboardStore::DropIntake ClipboardStore::takeDropped(const CapturedContent &content,
                                                       const ViewMode &target)
{
    // Taken like a copy the user made: a lock of another program must not lose it.
    const QPointer<ClipboardStore> store(this);
    const HistoryModel::AddOrWait intake = m_history->addOrWait(
        content, SourceApp(),
        [store, content, target](const std::optional<HistoryModel::AddOutcome> &outcome) {
            if (!store || !outcome)
                return;
            store->didRecord(*outcome, content);
            store->applyDropTarget(target, outcome->item);
            store->m_ui->showToast(addedToast(1));
        });
    if (intake.waits)
        return DropIntake::waits;
    if (!intake.outcome)
        return DropIntake::notTaken;
    didRecord(*intake.outcome, content);
    applyDropTarget(target, intake.outcome->item);
    return DropIntake::added;
}

void ClipboardStore::applyDropTarget(const ViewMode &viewMode, const ClipboardItem &item)
{
    switch (viewMode.kind()) {
    case ViewMode::Kind::category:
        if (item.categoryID != viewMode.categoryID())
            m_boards->categorize(item, viewMode.categoryID());
        break;
    case ViewMode::Kind::pinboard:
        if (!item.pinned)
            m_boards->togglePin(item);
        break;
    case ViewMode::Kind::history:
        break;
    }
}

// --- Writing items back to the clipboard: the clipboard writer builds and writes the payload; the
// store adds the toast, the bump and the notice to the monitor. A text transform travels with the
// write that asked for it and with no other.

void ClipboardStore::finishWrite()
{
    Q_EMIT pasteboardWritten();
}

namespace {

// The held item with the start of its content and its whole preview as read.
ClipboardItem withLookedAtTexts(const ClipboardItem &item, QByteArray content, QByteArray preview)
{
    ClipboardItem looked = item;
    looked.content = ItemText::fromUtf8(std::move(content));
    looked.preview = preview == looked.content.utf8Bytes() ? looked.content
                                                           : ItemText::fromUtf8(std::move(preview));
    return looked;
}

void warnUnreadable(ItemId id)
{
    qCWarning(lcStorage).noquote()
        << QStringLiteral("the stored text of item %1 could not be read").arg(id.value);
}

ClipboardStore::WriteStatus statusOf(ClipboardWriter::WriteStatus status)
{
    switch (status) {
    case ClipboardWriter::WriteStatus::full:
        return ClipboardStore::WriteStatus::full;
    case ClipboardWriter::WriteStatus::fallback:
        return ClipboardStore::WriteStatus::fallback;
    case ClipboardWriter::WriteStatus::nothing:
        break;
    }
    return ClipboardStore::WriteStatus::nothing;
}

L10n::Literal unreadableNotice(ClipboardStore::TextUse use)
{
    switch (use) {
    case ClipboardStore::TextUse::copy:
        return { .en = u"The item's text could not be read: nothing was put on the clipboard",
                 .zh = u"無法讀取這個項目的文字：剪貼簿沒有變更" };
    case ClipboardStore::TextUse::edit:
        return { .en = u"The item's text could not be read: it was not opened for editing",
                 .zh = u"無法讀取這個項目的文字：沒有開啟編輯" };
    case ClipboardStore::TextUse::drag:
        return { .en = u"The item's text could not be read: nothing was dragged",
                 .zh = u"無法讀取這個項目的文字：沒有拖出任何內容" };
    case ClipboardStore::TextUse::share:
        return { .en = u"The item's text could not be read: nothing was shared",
                 .zh = u"無法讀取這個項目的文字：沒有分享任何內容" };
    case ClipboardStore::TextUse::preview:
        break;
    }
    return { .en = u"The item's text could not be read: it cannot be previewed",
             .zh = u"無法讀取這個項目的文字：無法預覽" };
}

// Sizes in the message of a text too long to edit: megabytes with one decimal.
QString megabytes(qsizetype bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

} // namespace

std::optional<ClipboardItem> ClipboardStore::fullItem(const ClipboardItem &item) const
{
    return m_wholeTexts->wholeItem(item);
}

void ClipboardStore::readWhole(const QList<ClipboardItem> &items, QObject *context,
                               WholeTextReader::Done done)
{
    m_wholeTexts->readWhole(items, context, std::move(done));
}

void ClipboardStore::tellUnreadable(TextUse use)
{
    m_ui->showToast(L10n::text(unreadableNotice(use)));
}

void ClipboardStore::editText(const ClipboardItem &item)
{
    if (item.type != ItemType::text && item.type != ItemType::rtf && item.type != ItemType::url)
        return;
    const std::optional<qsizetype> bytes = m_wholeTexts->storedBytes(item);
    if (!bytes) {
        tellUnreadable(TextUse::edit);
        return;
    }
    const qsizetype limit = m_wholeTexts->limits().editableBytes;
    if (item.type == ItemType::text && *bytes > limit) {
        qCInfo(lcEdit).noquote() << QStringLiteral("a text of %1 bytes is too long to edit (the "
                                                   "editor opens texts up to %2 bytes)")
                                        .arg(*bytes)
                                        .arg(limit);
        m_ui->showToast(L10n::text({ .en = u"This text is too long to edit: %1 MB (the editor "
                                           u"opens texts up to %2 MB)",
                                     .zh = u"這段文字太長，無法編輯：%1 MB（編輯器最多開啟 %2 MB "
                                           u"的文字）" })
                            .arg(megabytes(*bytes), megabytes(limit)));
        return;
    }
    m_wholeTexts->readWhole({ item }, this, [this](std::optional<QList<ClipboardItem>> whole) {
        if (!whole) {
            tellUnreadable(TextUse::edit);
            return;
        }
        m_edit->setEditingItem(whole->first());
    });
}

ClipboardItem ClipboardStore::withStoredPreview(const ClipboardItem &item) const
{
    if (!item.contentIsHead)
        return item;
    try {
        if (std::optional<QByteArray> preview = m_storage.fetchPreview(item.id)) {
            ClipboardItem shown = item;
            shown.preview = ItemText::fromUtf8(std::move(*preview));
            return shown;
        }
    } catch (const StorageError &) {
        // Logged by the storage layer.
    }
    warnUnreadable(item.id);
    return item;
}

std::optional<ClipboardItem> ClipboardStore::lookedAtItem(const ClipboardItem &item,
                                                          qsizetype maxBytes) const
{
    return lookedAtItems({ item }, maxBytes).first();
}

QList<std::optional<ClipboardItem>> ClipboardStore::lookedAtItems(const QList<ClipboardItem> &items,
                                                                  qsizetype maxBytes) const
{
    QList<ItemId> cut;
    for (const ClipboardItem &item : items) {
        if (item.contentIsHead)
            cut.append(item.id);
    }
    QHash<ItemId, Storage::StoredTexts> stored;
    if (!cut.isEmpty()) {
        try {
            stored = m_storage.fetchTextStarts(cut, maxBytes);
        } catch (const StorageError &) {
            // Logged by the storage layer.
        }
    }
    QList<std::optional<ClipboardItem>> looked;
    looked.reserve(items.size());
    for (const ClipboardItem &item : items) {
        if (!item.contentIsHead) {
            looked.append(item);
            continue;
        }
        const auto found = stored.constFind(item.id);
        if (found == stored.cend()) {
            warnUnreadable(item.id);
            looked.append(std::nullopt);
            continue;
        }
        looked.append(withLookedAtTexts(item, found->content, found->preview));
    }
    return looked;
}

ClipboardStore::WriteStatus ClipboardStore::writeWhole(const QList<ClipboardItem> &items,
                                                       const WriteFinished &finished,
                                                       std::optional<double> moveToTopAt,
                                                       WholeWrite write)
{
    const quint64 generation = ++m_writeGeneration;
    const qint64 changeCount = m_pasteboard.changeCount();
    // Set by a write made before the read returns.
    const auto atOnce = std::make_shared<std::optional<WriteStatus>>();
    const auto written = [this, generation, changeCount, finished, atOnce, items, moveToTopAt,
                          write = std::move(write)](std::optional<QList<ClipboardItem>> whole,
                                                    bool moved) {
        // A row moved while its text was read is on top, whatever comes of the write.
        if (moved)
            m_history->placeMovedOnTop(items.first().id, *moveToTopAt);
        WriteStatus status = WriteStatus::nothing;
        if (!whole) {
            tellUnreadable(TextUse::copy);
            status = WriteStatus::unreadable;
        } else if (generation != m_writeGeneration || m_pasteboard.changeCount() != changeCount) {
            qCInfo(lcClipboard) << "a long text read for the clipboard is not written: a newer "
                                   "write or copy came first";
        } else {
            status = write(*whole, moved);
        }
        *atOnce = status;
        if (finished)
            finished(status);
    };
    if (moveToTopAt && items.size() == 1) {
        m_wholeTexts->readWholeMovingToTop(
            items.first(), *moveToTopAt, this,
            [written](std::optional<ClipboardItem> whole, bool moved) {
                written(whole ? std::optional(QList<ClipboardItem> { std::move(*whole) })
                              : std::nullopt,
                        moved);
            });
    } else {
        m_wholeTexts->readWhole(items, this, [written](std::optional<QList<ClipboardItem>> whole) {
            written(std::move(whole), false);
        });
    }
    return atOnce->value_or(WriteStatus::pending);
}

ClipboardStore::WriteStatus ClipboardStore::writeToPasteboard(const ClipboardItem &item,
                                                              WriteOptions options)
{
    const WriteFinished finished = std::move(options.finished);
    // A paste moves its item to the top: a long text's row is moved before its text is read.
    const std::optional<double> moveToTopAt
        = options.bump ? std::optional(m_history->now()) : std::nullopt;
    return writeWhole(
        { item }, finished, moveToTopAt,
        [this, options = std::move(options), item](const QList<ClipboardItem> &whole, bool moved) {
            WriteOptions once = options;
            once.bump = once.bump && !moved;
            return writeOne(whole.first(), once, item);
        });
}

ClipboardStore::WriteStatus ClipboardStore::writeOne(const ClipboardItem &whole,
                                                     const WriteOptions &options,
                                                     const ClipboardItem &held)
{
    const ClipboardWriter::Outcome outcome = m_clipboardWriter->write(
        whole, { .plainText = options.plainText, .transform = options.transform });
    if (outcome.notice)
        m_ui->showToast(L10n::text(*outcome.notice));
    if (!outcome.written)
        return statusOf(outcome.status);
    if (options.bump)
        m_history->bumpToTop(held);
    finishWrite();
    return statusOf(outcome.status);
}

void ClipboardStore::writeStringToPasteboard(const QString &text)
{
    // A long text still being read for an earlier write must not replace this one.
    ++m_writeGeneration;
    m_clipboardWriter->writeText(text);
    finishWrite();
}

ClipboardStore::WriteStatus ClipboardStore::writeToPasteboard(const QList<ClipboardItem> &items,
                                                              ListWriteOptions options)
{
    if (items.isEmpty()) {
        if (options.finished)
            options.finished(WriteStatus::nothing);
        return WriteStatus::nothing;
    }
    if (items.size() == 1)
        return writeToPasteboard(items.first(),
                                 { .plainText = false,
                                   .bump = options.bump,
                                   .transform = std::move(options.transform),
                                   .finished = std::move(options.finished) });
    const WriteFinished finished = std::move(options.finished);
    return writeWhole(
        items, finished, std::nullopt,
        [this, options = std::move(options), items](const QList<ClipboardItem> &whole, bool) {
            return writeMany(whole, options, items);
        });
}

ClipboardStore::WriteStatus ClipboardStore::writeMany(const QList<ClipboardItem> &whole,
                                                      const ListWriteOptions &options,
                                                      const QList<ClipboardItem> &held)
{
    const ClipboardWriter::Outcome outcome = m_clipboardWriter->write(whole, options.transform);
    if (outcome.notice)
        m_ui->showToast(L10n::text(*outcome.notice));
    if (options.bump) {
        for (qsizetype i = held.size() - 1; i >= 0; --i)
            m_history->bumpToTop(held.at(i));
    }
    finishWrite();
    return statusOf(outcome.status);
}

// --- Text recognition of images: started for new images, applied to the item's preview.

void ClipboardStore::runOCR(ItemId itemID, const OCRSource &source)
{
    std::optional<ContentHash> expectedHash;
    if (const std::optional<ClipboardItem> item = m_history->item(itemID))
        expectedHash = item->hash;

    QFuture<std::optional<QString>> future = source.kind == OCRSource::Kind::data
        ? m_textRecognizer.recognizeText(source.data)
        : m_textRecognizer.recognizeTextInFile(source.path);
    // The watcher is the store's child: when the store goes first, the result goes nowhere.
    auto *watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, itemID, expectedHash] {
        watcher->deleteLater();
        const QFuture<std::optional<QString>> done = watcher->future();
        const std::optional<QString> text
            = done.resultCount() > 0 ? done.result() : std::optional<QString>();
        applyRecognizedText(itemID, expectedHash, text);
    });
    watcher->setFuture(future);
}

void ClipboardStore::applyRecognizedText(ItemId itemID,
                                         const std::optional<ContentHash> &expectedHash,
                                         const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return;
    const std::optional<ClipboardItem> item = m_history->item(itemID);
    // An image replaced meanwhile is not described by the old result.
    if (!item || !expectedHash || item->hash != *expectedHash)
        return;

    const QString extended = item->preview.toString() + QLatin1Char('\n') + *text;
    const QString preview = TextUtils::graphemePrefix(extended, recognizedPreviewLimit);
    m_history->updateItem(itemID, [&](ClipboardItem &stored) { stored.preview = preview; });
    try {
        m_storage.updatePreview(itemID, preview);
    } catch (const StorageError &) {
        // Logged by the storage layer; the loaded item keeps the text until the next load.
    }
    m_search->reindexBlob(itemID);
}

// --- Page titles of link cards: a fetched title fills an empty title, and after
// "Refresh Link Info" replaces the title once.

void ClipboardStore::refreshAllLinks()
{
    int count = 0;
    m_history->ensureFullyLoaded();
    for (const ClipboardItem &item : m_history->items()) {
        if (item.type != ItemType::url)
            continue;
        ++count;
        m_linkMetadata.invalidateForRefresh(item.content);
        const QString link = TextUtils::trimmed(item.content.toString());
        m_refreshingURLs.insert(link);
        if (m_settings.generateLinkPreviews())
            m_linkMetadata.fetch(link, LinkMetadataProvider::cacheKey(link));
    }

    if (count == 0) {
        m_ui->showToast(L10n::text({ .en = u"No link cards to refresh", .zh = u"沒有連結卡" }));
        return;
    }
    const QString n = QString::number(count);
    const QString english = u"Refreshing " + n + (count == 1 ? u" link…" : u" links…");
    const QString chinese = u"正在更新 " + n + u" 個連結…";
    m_ui->showToast(L10n::text({ .en = english, .zh = chinese }));
}

void ClipboardStore::applyLinkTitle(const QString &urlString, const QString &title)
{
    std::optional<ClipboardItem> target;
    for (const ClipboardItem &item : m_history->items()) {
        if (item.type == ItemType::url
            && TextUtils::trimmed(item.content.toString()) == urlString) {
            target = item;
            break;
        }
    }
    if (!target)
        return;

    // A refresh mark is used up by the first title that arrives for the address.
    const bool refreshing = m_refreshingURLs.remove(urlString);
    if (!refreshing && target->title)
        return;
    m_history->updateTitle(target->id, TextUtils::graphemePrefix(title, linkTitleLimit));
}

} // namespace mopsel
