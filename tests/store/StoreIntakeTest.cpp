// SPDX-License-Identifier: GPL-3.0-or-later
// Construction, the capture intake, background work of new items, pause and reload.
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include "Core/Model/ContentHasher.h"
#include "Core/Model/ItemPreview.h"
#include "Core/Model/TextUtils.h"
#include "Core/Model/ViewMode.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "StoreFixture.h"

namespace mopsel::test {
namespace {

const AppIdentity Editor { QStringLiteral("org.example.Editor"), QStringLiteral("Editor") };

using StoreIntake = StoreFixture;

TEST_F(StoreIntake, PauseDropsCapturesButNotTheUsersOwnAdditions)
{
    makeStore();
    store().setPaused(true);
    EXPECT_FALSE(store().add(CapturedContent::text(QStringLiteral("while paused")), Editor));
    EXPECT_TRUE(m_captures.isEmpty());
    EXPECT_TRUE(m_sounds.isEmpty());
    EXPECT_TRUE(store().history().items().isEmpty());

    const auto dropped = store().add(CapturedContent::text(QStringLiteral("dropped")), SourceApp(),
                                     { .userInitiated = true });
    ASSERT_TRUE(dropped);
    EXPECT_EQ(m_captures.size(), 1);
    EXPECT_EQ(store().history().items().size(), 1);
}

TEST_F(StoreIntake, SearchCacheLetsGoOfTheListBeforeTheHistoryChangesIt)
{
    // Without a filter the search's cached list shares the history's: were it still held when a
    // capture changes the list, every capture would copy the whole history.
    makeStore();
    ASSERT_TRUE(store().add(CapturedContent::text(QStringLiteral("first")), Editor));
    ASSERT_EQ(store().search().filtered().size(), 1);
    ASSERT_TRUE(store().search().hasFilteredCache());
    QList<bool> cachedWhileChanging;
    QObject::connect(&store().history(), &HistoryModel::itemsAboutToChange, &store(),
                     [&] { cachedWhileChanging.append(store().search().hasFilteredCache()); });

    ASSERT_TRUE(store().add(CapturedContent::text(QStringLiteral("second")), Editor));
    ASSERT_FALSE(cachedWhileChanging.isEmpty());
    EXPECT_FALSE(cachedWhileChanging.contains(true));
    // The list seen afterwards is the new one.
    const QList<ClipboardItem> after = store().search().filtered();
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(store().fullItem(after.first())->content, QStringLiteral("second"));
}

TEST_F(StoreIntake, ExcludedApplicationIsDroppedByItsExactIdentifier)
{
    m_settings->setExcludedBundleIDs({ Editor.identifier });
    makeStore();
    EXPECT_FALSE(store().add(CapturedContent::text(QStringLiteral("secret")), Editor));

    // Another identifier that only differs in case, and an application without an identifier,
    // are not excluded.
    const AppIdentity shouting { Editor.identifier.toUpper(), Editor.name };
    EXPECT_TRUE(store().add(CapturedContent::text(QStringLiteral("one")), shouting));
    const auto nameless = store().add(CapturedContent::text(QStringLiteral("two")),
                                      AppIdentity { {}, Editor.name });
    ASSERT_TRUE(nameless);
    EXPECT_FALSE(nameless->appBundleID());
    EXPECT_EQ(nameless->appName(), Editor.name);

    // The user's own additions skip the list.
    EXPECT_TRUE(store().add(CapturedContent::text(QStringLiteral("three")),
                            SourceApp { Editor.identifier, Editor.name },
                            { .userInitiated = true }));
}

TEST_F(StoreIntake, DuplicateRunsCallbackAndSoundButNoBackgroundWork)
{
    makeStore();
    const CapturedContent link = CapturedContent::text(QStringLiteral("https://example.com/a\n"));
    const CapturedContent image = CapturedContent::image(png(8, 6));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(store().add(link, Editor));
        ASSERT_TRUE(store().add(image, Editor));
    }
    EXPECT_EQ(store().history().items().size(), 2);
    EXPECT_EQ(m_captures.size(), 4);
    EXPECT_EQ(m_sounds, QStringList(4, ClipboardStore::copySound));
    ASSERT_EQ(m_links.fetches.size(), 1);
    EXPECT_EQ(m_links.fetches[0].first, QStringLiteral("https://example.com/a"));
    EXPECT_EQ(m_links.fetches[0].second, LinkMetadataProvider::cacheKey(m_links.fetches[0].first));
    EXPECT_EQ(m_links.fetches[0].second.size(), 32);
    ASSERT_EQ(m_recognizer.requests.size(), 1);
    EXPECT_EQ(m_recognizer.requests[0].data, image.asImage()->pngData);
    EXPECT_TRUE(store().selection().clipboardActivitySinceHide());
}

TEST_F(StoreIntake, NoSoundWhenSoundEffectsAreOffAndNoFetchWithoutLinkPreviews)
{
    m_settings->setSoundEffects(false);
    m_settings->setGenerateLinkPreviews(false);
    makeStore();
    const auto item
        = store().add(CapturedContent::text(QStringLiteral("https://example.com")), Editor);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->type, ItemType::url);
    EXPECT_TRUE(m_sounds.isEmpty());
    EXPECT_TRUE(m_links.fetches.isEmpty());
}

TEST_F(StoreIntake, MusicTrackGivesTitleMetadataAndArtworkRequestAfterTheRowExists)
{
    makeStore();
    MusicMetadataService::Track track;
    track.name = QStringLiteral("Song of the Sea");
    track.artist = QStringLiteral("Artist");
    track.storeURL = QStringLiteral("https://music.apple.com/us/album/x/1?i=2");
    const QString text = MusicMetadataService::displayText(track);
    const CapturedContent content = CapturedContent::text(text);
    m_pending.rememberPending(track, ContentHasher::hash(content).toString());

    const auto item = store().add(content, Editor);
    ASSERT_TRUE(item);
    EXPECT_FALSE(m_pending.contains(ContentHasher::hash(content).toString()));
    const auto live = liveItem(item->id);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->title, track.name);
    EXPECT_EQ(live->mediaMeta, MusicMetadataService::encodeMeta(track));
    ASSERT_EQ(m_artwork.fetches.size(), 1);
    EXPECT_EQ(m_artwork.fetches[0], track);

    // Written to the row, so a later load has them too.
    const QList<ClipboardItem> stored = m_storage->fetchAll(100);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].title, track.name);
    EXPECT_EQ(stored[0].mediaMeta, live->mediaMeta);
}

class StoreTextRecognition : public StoreFixture
{
protected:
    bool waitPreview(ItemId id, const QString &preview)
    {
        return QTest::qWaitFor([&] { return liveItem(id) && liveItem(id)->preview == preview; },
                               5000);
    }
};

TEST_F(StoreTextRecognition, RecognisedTextExtendsThePreviewAndTheSearch)
{
    makeStore();
    const QByteArray image = png(40, 30);
    const ClipboardItem item = addUser(CapturedContent::image(image));
    ASSERT_EQ(m_recognizer.requests.size(), 1);
    m_recognizer.finish(0, QStringLiteral("Quarterly invoice"));
    const QString expected = ItemPreview::image(image) + QStringLiteral("\nQuarterly invoice");
    ASSERT_TRUE(waitPreview(item.id, expected));
    EXPECT_EQ(m_storage->fetchAll(10).at(0).preview, expected);
    store().search().setSearchText(QStringLiteral("invoice"));
    const QList<ClipboardItem> found = store().search().filtered();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].id, item.id);
}

TEST_F(StoreTextRecognition, PreviewIsCutAtOneThousandCharacters)
{
    makeStore();
    const ClipboardItem item = addUser(CapturedContent::image(png(4, 4)));
    // Each family emoji is one character of several code units.
    QString long_;
    for (int i = 0; i < 1200; ++i)
        long_ += QStringLiteral("👨‍👩‍👧");
    m_recognizer.finish(0, long_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return liveItem(item.id)->preview != item.preview; }, 5000));
    const QString preview = liveItem(item.id)->preview;
    EXPECT_TRUE(preview.startsWith(item.preview + QLatin1Char('\n')));
    EXPECT_EQ(TextUtils::graphemeCount(preview), 1000);
}

TEST_F(StoreTextRecognition, StaleEmptyOrOrphanedResultsWriteNothing)
{
    makeStore();
    const ClipboardItem changed = addUser(CapturedContent::image(png(5, 5)));
    const ClipboardItem removed = addUser(CapturedContent::image(png(6, 6)));
    const ClipboardItem empty = addUser(CapturedContent::image(png(7, 7)));
    const ClipboardItem marker = addUser(CapturedContent::image(png(8, 8)));
    ASSERT_EQ(m_recognizer.requests.size(), 4);
    // The image was replaced while its old version was being read.
    store().history().updateItem(changed.id,
                                 [](ClipboardItem &item) { item.hash = QStringLiteral("edited"); });
    store().history().removeItem(removed.id);
    m_recognizer.finish(0, QStringLiteral("old text"));
    m_recognizer.finish(1, QStringLiteral("gone"));
    m_recognizer.finish(2, QString());
    // Results are applied in the order they come: once the last one's is, the others' are done.
    m_recognizer.finish(3, QStringLiteral("marker"));
    ASSERT_TRUE(waitPreview(marker.id, marker.preview.toString() + QStringLiteral("\nmarker")));
    EXPECT_EQ(liveItem(changed.id)->preview, changed.preview);
    EXPECT_EQ(liveItem(empty.id)->preview, empty.preview);
    for (const ClipboardItem &row : m_storage->fetchAll(10)) {
        if (row.id == marker.id)
            continue;
        EXPECT_FALSE(row.preview.toString().contains(QLatin1Char('\n')))
            << row.preview.toString().toStdString();
    }
}

TEST_F(StoreTextRecognition, SingleImageFileIsReadFromItsPath)
{
    makeStore();
    const QString photo = writeFile(QStringLiteral("photo.png"), png(9, 9));
    const QString notes = writeFile(QStringLiteral("notes.txt"), "x");
    addUser(CapturedContent::fileURLs({ QUrl::fromLocalFile(notes) }));
    addUser(CapturedContent::fileURLs({ QUrl::fromLocalFile(photo), QUrl::fromLocalFile(notes) }));
    const ClipboardItem item = addUser(CapturedContent::fileURLs({ QUrl::fromLocalFile(photo) }));
    ASSERT_EQ(m_recognizer.requests.size(), 1);
    EXPECT_EQ(m_recognizer.requests[0].path, photo);
    m_recognizer.finish(0, QStringLiteral("Harbour"));
    EXPECT_TRUE(waitPreview(item.id, QStringLiteral("photo.png\nHarbour")));
}

TEST_F(StoreTextRecognition, ResultAfterTheStoreIsGoneGoesNowhere)
{
    makeStore();
    addUser(CapturedContent::image(png(3, 3)));
    destroyStore();
    m_recognizer.finish(0, QStringLiteral("late"));
    // Whatever the result set off has been delivered by now.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(m_storage->fetchAll(10).at(0).preview.toString().contains(QStringLiteral("late")));
}

TEST_F(StoreIntake, ServiceHandlersRedrawCardsAndDoNothingOnceTheStoreIsGone)
{
    makeStore();
    ASSERT_TRUE(m_links.onUpdate);
    ASSERT_TRUE(m_artwork.onArtwork);
    const int before = store().ui().linkPreviewTick();
    m_links.onUpdate();
    m_artwork.onArtwork();
    EXPECT_EQ(store().ui().linkPreviewTick(), before + 2);

    // The services outlive the store and may still call: the old handlers reach neither the
    // gone store (a sanitizer build sees any touch of it) nor the next one.
    const auto oldUpdate = m_links.onUpdate;
    const auto oldArtwork = m_artwork.onArtwork;
    destroyStore();
    oldUpdate();
    oldArtwork();
    makeStore();
    const int fresh = store().ui().linkPreviewTick();
    oldUpdate();
    oldArtwork();
    EXPECT_EQ(store().ui().linkPreviewTick(), fresh);
}

TEST_F(StoreIntake, PauseCallbackRunsOnEveryAssignmentObserversOnlyOnChange)
{
    makeStore();
    QSignalSpy assigned(&store(), &ClipboardStore::pausedChanged);
    QSignalSpy changed(&store(), &ClipboardStore::isPausedChanged);
    store().setPaused(false);
    store().setPaused(true);
    store().setPaused(true);
    store().togglePause();
    ASSERT_EQ(assigned.size(), 4);
    EXPECT_EQ(assigned[0][0].toBool(), false);
    EXPECT_EQ(assigned[1][0].toBool(), true);
    EXPECT_EQ(assigned[3][0].toBool(), false);
    EXPECT_EQ(changed.size(), 2);
    EXPECT_FALSE(store().isPaused());
}

TEST_F(StoreIntake, ConstructionRepairsCategoriesAndPurgesPortalTitles)
{
    const Category first
        = m_storage->insertCategory({ QStringLiteral("Work"), QStringLiteral("#FF3B30"), 3 });
    const Category second
        = m_storage->insertCategory({ QStringLiteral("Home"), QStringLiteral("#34C759"), 3 });
    const ItemId link = m_storage->insert({ .type = ItemType::url,
                                            .content = QStringLiteral("https://sso.example.com"),
                                            .preview = QStringLiteral("https://sso.example.com"),
                                            .hash = QStringLiteral("h"),
                                            .createdAt = 1000.0,
                                            .appBundleID = {},
                                            .appName = {} });
    m_storage->updateTitle(link, signOnPortalTitle.toString());

    makeStore();
    const QList<Category> categories = store().boards().categories();
    ASSERT_EQ(categories.size(), 2);
    EXPECT_EQ(categories[0].sortOrder + 1, categories[1].sortOrder);
    EXPECT_TRUE(categories[0].id == first.id || categories[0].id == second.id);
    EXPECT_FALSE(liveItem(link)->title);
    EXPECT_TRUE(m_links.evicted.contains(QStringLiteral("https://sso.example.com")));
}

TEST_F(StoreIntake, ReloadShowsTheHistoryWithItsFirstCardSelected)
{
    makeStore();
    const ClipboardItem older = addUser(CapturedContent::text(QStringLiteral("older")));
    store().search().setViewMode(ViewMode::pinboard());
    store().selection().setSelectedIDs({ older.id });
    // A restore replaced the data behind the store's back.
    const ItemId restored = m_storage->insert({ .type = ItemType::text,
                                                .content = QStringLiteral("restored"),
                                                .preview = QStringLiteral("restored"),
                                                .hash = QStringLiteral("r"),
                                                .createdAt = 4e9,
                                                .appBundleID = {},
                                                .appName = {} });
    m_storage->insertCategory({ QStringLiteral("Restored"), QStringLiteral("#FF3B30"), 0 });

    store().reload();
    EXPECT_EQ(store().search().viewMode(), ViewMode::history());
    EXPECT_EQ(store().history().items().size(), 2);
    EXPECT_EQ(store().boards().categories().size(), 1);
    EXPECT_EQ(store().selection().selectedIDs(), QList<ItemId> { restored });
}

// Between a restore's close and reopen the data folder's entries move: the program's own writers
// must write nothing and leave no database banner behind.
TEST_F(StoreIntake, WritesWhileARestoreHasTheStorageClosedLeaveNoBannerAndNoFile)
{
    makeStore();
    const ClipboardItem text = addUser(CapturedContent::text(QStringLiteral("kept")));
    const ClipboardItem image = addUser(CapturedContent::image(png(4, 4)));
    const auto filesNow = [this] {
        return QDir(m_storage->filesDir()).entryList(QDir::Files | QDir::Hidden);
    };
    const QStringList filesBefore = filesNow();
    HistoryModel &history = store().history();

    m_storage->close();
    history.updateTitle(text.id, QStringLiteral("renamed"));
    history.deleteItems({ image }, HistoryModel::DeleteScope::history);
    EXPECT_FALSE(history.add(CapturedContent::image(png(5, 5))));
    std::optional<std::optional<HistoryModel::AddOutcome>> background;
    history.addInBackground(CapturedContent::image(png(6, 6)), SourceApp(),
                            [&](const auto &outcome) { background.emplace(outcome); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return background.has_value(); }, 10000));
    EXPECT_FALSE(*background);
    EXPECT_FALSE(history.databaseUnavailable());
    EXPECT_EQ(filesNow(), filesBefore);
    EXPECT_TRUE(QFileInfo::exists(image.content));

    m_storage->reopen();
    store().reload();
    EXPECT_FALSE(history.databaseUnavailable());
    ASSERT_EQ(history.items().size(), 2);
    EXPECT_FALSE(history.item(text.id)->title);
    EXPECT_TRUE(history.add(CapturedContent::text(QStringLiteral("after"))));
}

} // namespace
} // namespace mopsel::test
