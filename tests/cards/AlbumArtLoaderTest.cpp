// SPDX-License-Identifier: GPL-3.0-or-later
// The cards' album-art loader over a real artwork folder: what it reads for a music card, what it
// leaves alone, and a card finding its cover once the store announces new artwork.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <QThreadPool>

#include "CardsFixture.h"
#include "Core/Panel/PanelUIState.h"
#include "Services/Artwork/MusicArtworkService.h"
#include "UI/Panel/CardLoading/AlbumArtLoader.h"
#include "UI/Panel/Cards/CardViewState.h"
#include "UI/Panel/Session/CardListModel.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

using Apply = CardLoaderScheduler::Apply;

class AlbumArtLoaderTest : public CardsFixture
{
protected:
    void SetUp() override
    {
        CardsFixture::SetUp();
        m_service = std::make_unique<MusicArtworkService>(MusicArtworkService::Options {
            .cacheDir = QDir(m_dir.path()).filePath(u"music-artwork"_s), .enabled = {} });
    }
    void TearDown() override
    {
        m_pool.waitForDone();
        m_service.reset();
        CardsFixture::TearDown();
    }

    static ClipboardItem track(qint64 id, const QString &title, const QString &preview)
    {
        ClipboardItem item = card(id, ItemType::text, preview);
        item.preview = preview;
        item.title = title;
        return item;
    }

    // Keeps a cover for the query a card of that title and preview stands for.
    void keepCover(const QString &title, const QString &preview, const QColor &color)
    {
        const auto query = MusicArtworkService::cardQuery(title, preview);
        ASSERT_TRUE(query);
        QImage cover(300, 300, QImage::Format_RGB32);
        cover.fill(color);
        ASSERT_TRUE(cover.save(m_service->cacheFile(*query), "JPG"));
    }

    Apply load(const ClipboardItem &item)
    {
        QFuture<Apply> future = albumArtLoader(*m_service, m_pool)(item);
        future.waitForFinished();
        return future.result();
    }

    QThreadPool m_pool;
    std::unique_ptr<MusicArtworkService> m_service;
};

const QString kPreview
    = u"Blue in Green\nMiles Davis · Kind of Blue · 5:37\nhttps://music.example/1"_s;

TEST_F(AlbumArtLoaderTest, ReadsTheKeptCoverAndReplacesArtWithNothingWhenThereIsNone)
{
    keepCover(u"Blue in Green"_s, kPreview, Qt::blue);
    CardViewState state;
    const Apply found = load(track(1, u"Blue in Green"_s, kPreview));
    ASSERT_TRUE(found);
    found(state);
    ASSERT_FALSE(state.albumArt.isNull());
    EXPECT_EQ(state.albumArt.size(), QSize(300, 300));
    EXPECT_LT(state.albumArt.pixelColor(150, 150).red(), 40);

    // Another track has no cover kept: its loader clears what the card showed.
    const Apply missing = load(track(1, u"So What"_s, u"So What\nMiles Davis · Kind of Blue"_s));
    ASSERT_TRUE(missing);
    missing(state);
    EXPECT_TRUE(state.albumArt.isNull());

    // A music card that stands for no query (no artist on its second line) also shows none.
    state.albumArt = QImage(4, 4, QImage::Format_RGB32);
    load(track(1, u"Blue in Green"_s, u"Blue in Green\n"_s))(state);
    EXPECT_TRUE(state.albumArt.isNull());
    // A text that is no music card draws no art: its loader has nothing to say.
    EXPECT_FALSE(load(track(1, u"Note"_s, u"Note"_s)));
}

TEST_F(AlbumArtLoaderTest, LeavesColoursAndOtherItemsAlone)
{
    keepCover(u"Blue in Green"_s, kPreview, Qt::blue);
    CardViewState colour;
    colour.swatchColor = QColor(Qt::yellow);
    load(track(1, u"Blue in Green"_s, kPreview))(colour);
    EXPECT_TRUE(colour.albumArt.isNull());

    for (const ItemType type : { ItemType::rtf, ItemType::url, ItemType::image, ItemType::file }) {
        ClipboardItem item = track(2, u"Blue in Green"_s, kPreview);
        item.type = type;
        EXPECT_FALSE(load(item)) << int(type);
    }
}

TEST_F(AlbumArtLoaderTest, ACardFindsItsCoverWhenTheStoreAnnouncesArtwork)
{
    CardListModel model(store());
    CardLoaderScheduler scheduler(model,
                                  { .content = {},
                                    .fileExistence = {},
                                    .linkImage = {},
                                    .albumArt = albumArtLoader(*m_service, m_pool) },
                                  {});
    model.setItems({ track(5, u"Blue in Green"_s, kPreview), card(6) });
    scheduler.rowShown(0);
    scheduler.rowShown(1);
    EXPECT_EQ(scheduler.startCount(ItemId { 5 }, CardLoaderKind::albumArt), 1);
    m_pool.waitForDone();
    EXPECT_TRUE(model.states().find(ItemId { 5 })->albumArt.isNull());

    // The fetch wrote the cover and told the store, which raises the link-preview tick.
    keepCover(u"Blue in Green"_s, kPreview, Qt::blue);
    ASSERT_TRUE(m_artwork.onArtwork);
    m_artwork.onArtwork();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !model.states().find(ItemId { 5 })->albumArt.isNull(); }, 5000));
    EXPECT_EQ(scheduler.startCount(ItemId { 5 }, CardLoaderKind::albumArt), 2);
}

} // namespace
} // namespace mopsel::test
