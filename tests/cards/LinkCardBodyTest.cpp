// SPDX-License-Identifier: GPL-3.0-or-later
// The link card's face: which layer a picture gets, the badges' sizes, the address, and the
// local-file link's icon and thumbnail through the link loader.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QTextLayout>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "Services/Icons/AppIconProvider.h"
#include "Services/LinkPreview/LinkMetadataService.h"
#include "Services/Thumbnails/FileThumbnailService.h"
#include "UI/Panel/CardLoading/LinkCardLoader.h"
#include "UI/Panel/Cards/CardBodyPainting.h"
#include "UI/Panel/Cards/CardViewState.h"
#include "UI/Panel/Cards/LinkCardBody.h"
#include "UI/Shared/Fonts.h"
#include "support/TemporaryIconTheme.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using LinkCardBody::Badge;
using LinkCardBody::Layer;

// A solid picture whose pixel format and alpha agree: ARGB32 filled at alpha 128, or RGB32 with no
// alpha channel at all. Code that looks at the format and code that looks at the pixels would both
// reach the same verdict on it.
QImage picture(int width, int height, bool transparent)
{
    QImage image(width, height, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(transparent ? QColor(20, 120, 200, 128) : QColor(20, 120, 200));
    return image;
}

// The content goes in untouched, so a test may pass spaces and line ends. Each item made here
// carries the same id, 11.
ClipboardItem linkItem(const QString &content)
{
    ClipboardItem item;
    item.id = ItemId { 11 };
    item.type = ItemType::url;
    item.content = content;
    return item;
}

TEST(LinkCardBodyLayer, PicturesBadgesAndTheAddress)
{
    // A null image stands for a picture that was not found.
    const QImage none;
    const QImage icon = picture(16, 16, true);
    struct Row
    {
        const char *name;
        QImage preview;
        QImage favicon;
        Layer layer;
    };
    // With a transparent picture the shorter side fits the results: 256 gives the badge, 257 by
    // 300 the full preview, and 600 by 32 the badge again because of its 32. An opaque picture is
    // a preview even at 32 by 32. The favicon counts only when there is no preview picture, and
    // the address is the last resort.
    const Row rows[] = {
        { "transparent 256 square", picture(256, 256, true), icon, Layer::centeredBadge },
        { "transparent 257 by 300", picture(257, 300, true), none, Layer::preview },
        { "transparent wide logo", picture(600, 32, true), none, Layer::centeredBadge },
        { "opaque small", picture(32, 32, false), none, Layer::preview },
        { "opaque large", picture(1200, 630, false), icon, Layer::preview },
        { "icon only", none, icon, Layer::favicon },
        { "nothing", none, none, Layer::address },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LinkCardBody::layer(row.preview, row.favicon), row.layer);
    }
    // Both pictures have the same size, so the transparency alone moves the opacity from 0.32 to
    // 0.82.
    EXPECT_DOUBLE_EQ(LinkCardBody::backdropOpacity(picture(257, 300, true)), 0.82);
    EXPECT_DOUBLE_EQ(LinkCardBody::backdropOpacity(picture(257, 300, false)), 0.32);
}

TEST(LinkCardBodyBadges, FollowTheContentHeight)
{
    struct Row
    {
        const char *name;
        Badge badge;
        qreal tile;
        qreal icon;
    };
    // The centred badge's icon is the tile less 40, never below zero: 136 gives 96, 72 gives 32,
    // and 30 gives 0. The tile stays within the content height and is otherwise 136 for the 256
    // picture and 72 for the 32 one. The favicon's tile is at most 96 and its icon 0.583 of the
    // tile: 60 gives 34.98.
    const Row rows[] = {
        { "256 square at 178", LinkCardBody::centeredBadge(178, 256), 136, 96 },
        { "256 square at 100", LinkCardBody::centeredBadge(100, 256), 100, 60 },
        { "32 logo at 72", LinkCardBody::centeredBadge(72, 32), 72, 32 },
        { "32 logo at 200", LinkCardBody::centeredBadge(200, 32), 72, 32 },
        { "logo at 30", LinkCardBody::centeredBadge(30, 32), 30, 0 },
        { "logo at 0", LinkCardBody::centeredBadge(0, 32), 0, 0 },
        { "favicon at 178", LinkCardBody::faviconBadge(178), 96, 55.968 },
        { "favicon at 60", LinkCardBody::faviconBadge(60), 60, 34.98 },
        { "favicon at 0", LinkCardBody::faviconBadge(0), 0, 0 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(row.badge.tile, row.tile);
        EXPECT_NEAR(row.badge.icon, row.icon, 1e-9);
    }
    // The corner radius follows the tile by a factor of its own for each badge: 21.76 for a tile
    // of 136, 21.984 for one of 96.
    EXPECT_DOUBLE_EQ(LinkCardBody::centeredBadge(178, 256).tileRadius, 136 * 0.16);
    EXPECT_DOUBLE_EQ(LinkCardBody::faviconBadge(178).tileRadius, 96 * 0.229);
}

TEST(LinkCardBodyAddress, IsTrimmedAndCutInTheMiddleAfterNineLines)
{
    ClipboardItem item = linkItem(u"\n\n  https://example.org/a  \n"_s);
    EXPECT_EQ(LinkCardBody::addressText(item), u"https://example.org/a"_s);

    // 613 characters in all, far more than nine lines of width 206 can hold, so the line limit
    // decides the height.
    QString longAddress = u"https://example.org/"_s;
    for (int i = 0; i < 60; ++i)
        longAddress += u"segment%1/"_s.arg(i);
    longAddress += u"END"_s;
    QImage canvas(230, 400, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    const QFont font = Fonts::monospaced(12.5);
    const qreal drawn = CardBodyPainting::drawLines(p, QPointF(12, 12), 206, longAddress, font,
                                                    Qt::black, LinkCardBody::addressLines);
    // One letter wrapped by the same helper in the same font gives the height of a line, so the
    // expected total of nine lines doesn't depend on which font the machine has.
    QTextLayout one(u"x"_s, font);
    CardBodyPainting::wrapLines(one, 206, 1);
    EXPECT_NEAR(drawn, 9 * one.lineAt(0).height(), 0.5);
}

// Draws each face into an image, so that nothing fails on the way.
TEST(LinkCardBodyPaint, EveryLayerPaintsInsideItsArea)
{
    const QRectF area(10, 10, 230, 178);
    // One pair for each layer, in order: centred badge, preview, favicon and address. The element
    // type comes from the first entry, which is why only that one spells out std::pair.
    for (const auto &[preview, favicon] :
         { std::pair { picture(256, 256, true), QImage() }, { picture(1200, 630, false), QImage() },
           { QImage(), picture(32, 32, true) }, { QImage(), QImage() } }) {
        QImage canvas(250, 200, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            QPainter p(&canvas);
            LinkCardBody::paint(p, area, linkItem(u"https://example.org"_s), preview, favicon,
                                area.height(), Appearance::dark);
        }
        // Nothing outside the area, something inside.
        EXPECT_EQ(qAlpha(canvas.pixel(2, 2)), 0);
        // Every third pixel of the area is enough, and the search stops at the first hit. The
        // bounds are the area's own: 10 + 178 = 188 down and 10 + 230 = 240 across.
        bool painted = false;
        for (int y = 10; y < 188 && !painted; y += 3) {
            for (int x = 10; x < 240 && !painted; x += 3)
                painted = qAlpha(canvas.pixel(x, y)) > 0;
        }
        EXPECT_TRUE(painted);
    }
}

// Gives each test a loader over real services that keep their files in a temporary directory, with
// web previews switched off.
class LinkCardLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, so nothing runs with paths from an invalid
        // directory.
        ASSERT_TRUE(m_dir.isValid());
        m_thumbnails = std::make_unique<FileThumbnailService>(
            FileThumbnailService::Options { .sharedCacheDir = m_dir.filePath(u"shared"_s) });
        LinkMetadataService::Options options;
        options.cacheDir = m_dir.filePath(u"link-previews"_s);
        options.previewsEnabled = [] { return false; };
        m_links = std::make_unique<LinkMetadataService>(std::move(options));
        m_loader = std::make_unique<LinkCardLoader>(*m_thumbnails, m_icons, *m_links);
    }

    // The order of the members matters: the directory exists before the theme that takes its path,
    // and members are destroyed in reverse, so the loader goes before the services and icons it
    // was built from, and the directory goes last.
    QTemporaryDir m_dir;
    test::TemporaryIconTheme m_theme { m_dir.path(), test::TemporaryIconTheme::fileIcons() };
    AppIconProvider m_icons { {} };
    std::unique_ptr<FileThumbnailService> m_thumbnails;
    std::unique_ptr<LinkMetadataService> m_links;
    std::unique_ptr<LinkCardLoader> m_loader;
};

TEST_F(LinkCardLoaderTest, ALocalFileLinkShowsItsIconAtOnceAndItsThumbnailLaterWithPreviewsOff)
{
    const QString file = m_dir.filePath(u"shot.png"_s);
    // The picture is opaque and three times as wide as high, which settles both the layer and the
    // thumbnail size checked below.
    ASSERT_TRUE(picture(900, 300, false).save(file));
    QFuture<CardLoaderScheduler::Apply> future
        = m_loader->load(linkItem(QUrl::fromLocalFile(file).toString()));

    // The icon is there before the event loop has run once.
    ASSERT_EQ(future.resultCount(), 1);
    // Each result is a function that changes a view state. The first one sets the icon and leaves
    // the picture null.
    CardViewState state;
    future.resultAt(0)(state);
    EXPECT_FALSE(state.faviconImage.isNull());
    EXPECT_TRUE(state.ogImage.isNull());

    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 30000));
    ASSERT_EQ(future.resultCount(), 2);
    // The second result is applied to the same state, so the icon from the first is still there
    // beside the thumbnail.
    future.resultAt(1)(state);
    // 900 by 300 brought to a width of 580 keeps its shape: 580 / 3 is 193.3, stored as 193.
    EXPECT_EQ(state.ogImage.size(), QSize(580, 193));
    EXPECT_EQ(LinkCardBody::layer(state.ogImage, state.faviconImage), Layer::preview);
}

TEST_F(LinkCardLoaderTest, AWebLinkWithPreviewsOffAndOtherItemsGetNothing)
{
    // The second item holds a file address but is of type text, so it shows that the type, not the
    // content, makes the loader act. It is built in place because linkItem() always sets the url
    // type.
    for (const ClipboardItem &item :
         { linkItem(u"https://example.org/page"_s), [] {
              ClipboardItem text;
              text.type = ItemType::text;
              text.content = u"file:///etc/hostname"_s;
              return text;
          }() }) {
        QFuture<CardLoaderScheduler::Apply> future = m_loader->load(item);
        // Having nothing to show must still finish the future; one left open would fail here after
        // five seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 5000));
        EXPECT_EQ(future.resultCount(), 0);
    }
}

} // namespace
} // namespace mopsel
