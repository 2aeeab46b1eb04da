// SPDX-License-Identifier: GPL-3.0-or-later
// Construction, wiring, the capture intake, the pause switch and the reload.
#include "Core/Store/ClipboardStore.h"

#include <QPointer>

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
#include "Core/Store/SearchLookups.h"
#include "Core/Support/Logging.h"

namespace mopsel {

ClipboardStore::ClipboardStore(Storage &storage, const AppSettings &settings,
                               Pasteboard &pasteboard, Workspace &workspace,
                               MusicMetadataService::PendingTracks &pendingTracks,
                               const ContentServices &services, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_settings(settings)
    , m_workspace(workspace)
    , m_pendingTracks(pendingTracks)
    , m_linkMetadata(services.linkMetadata ? *services.linkMetadata : m_noLinkMetadata)
    , m_musicArtwork(services.musicArtwork ? *services.musicArtwork : m_noMusicArtwork)
    , m_thumbnails(services.thumbnails ? *services.thumbnails : m_noThumbnails)
    , m_textRecognizer(services.textRecognizer ? *services.textRecognizer : m_noTextRecognizer)
    , m_memos(services.memos ? *services.memos : m_noContentMemos)
    , m_clipboardWriter(std::make_unique<ClipboardWriter>(storage, pasteboard))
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
    m_textEdits = std::make_unique<TextEdits>(m_storage, *m_history, *m_search, *m_selection,
                                              *m_edit, m_memos);
    connect(m_deletion.get(), &ItemDeletion::itemsDeleted, this, &ClipboardStore::itemsDeleted);
    connect(m_textEdits.get(), &TextEdits::editSaveFailed, this, &ClipboardStore::editSaveFailed);
    connect(m_imageEdits.get(), &ImageEdits::editSaveFailed, this, &ClipboardStore::editSaveFailed);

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

ClipboardStore::~ClipboardStore() = default;

void ClipboardStore::deleteItems(const QList<ClipboardItem> &items)
{
    m_deletion->deleteItems(items);
}

void ClipboardStore::setPinned(const QList<ClipboardItem> &items, bool pinned)
{
    m_pins->setPinned(items, pinned);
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
    });
    connect(m_history.get(), &HistoryModel::invalidateSearchBlob, this,
            [this](ItemId id) { m_search->reindexBlob(id); });
    connect(m_history.get(), &HistoryModel::evictSearchBlob, this,
            [this](ItemId id) { m_search->evictBlob(id); });
    connect(m_history.get(), &HistoryModel::linkMetadataStale, this,
            [this](const QString &link) { m_linkMetadata.evict(TextUtils::trimmed(link)); });
    connect(m_history.get(), &HistoryModel::thumbnailsStale, this,
            [this](const QString &path) { m_thumbnails.evict(path); });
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

    // The search model reads the loaded items and the full-text index, and stores search texts.
    const QPointer<ClipboardStore> store(this);
    m_search->setItemsProvider([store]() -> QList<ClipboardItem> {
        return store ? store->m_history->items() : QList<ClipboardItem>();
    });
    m_search->setItemsComplete([store] { return !store || store->m_history->isFullyLoaded(); });
    m_search->setFtsMatch([store](const QStringList &terms) -> std::optional<QList<ItemId>> {
        if (!store)
            return std::nullopt;
        try {
            return store->m_storage.ftsMatchIDList(terms);
        } catch (const StorageError &) {
            return std::nullopt;
        }
    });
    // A search during the history's load takes in ahead the rows of the rest it may find.
    m_search->setMatchLoader([store](const SearchModel::MatchRequest &request,
                                     std::function<void(bool)> done) {
        if (!store)
            return;
        HistoryModel::Keep keep;
        if (request.app) {
            keep = [app = *request.app](const ClipboardItem &item) {
                return item.appName && SearchModel::fold(*item.appName).contains(app);
            };
        }
        store->m_history->loadMatching({ .ftsTerms = request.ftsTerms,
                                         .substringTerms = request.substringTerms,
                                         .type = request.type },
                                       std::move(keep), std::move(done));
    });
    m_searchLookups = std::make_unique<SearchLookups>(m_storage.databasePath());
    m_search->setSubstringMatch(m_searchLookups->match(m_search.get()));
    connect(m_search.get(), &SearchModel::persistBlob, this,
            [this](ItemId id, const QString &blob) {
                try {
                    m_storage.updateSearchBlob(id, blob);
                } catch (const StorageError &) {
                    // Logged by the storage layer; the search text is computed again next time.
                }
            });

    m_selection->setFilteredProvider([store]() -> FilteredItems {
        return store ? store->m_search->filtered() : FilteredItems();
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

} // namespace mopsel
