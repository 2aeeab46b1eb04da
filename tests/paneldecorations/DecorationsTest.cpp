// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's decorations: the artwork cache, the mascot band and what a click there reaches,
// the wave of glyphs, and the body's surface with and without a compositing manager.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "UI/Panel/Decorations/BrandImage.h"
#include "UI/Panel/Decorations/MascotPeek.h"
#include "UI/Panel/Decorations/PanelBackground.h"
#include "UI/Panel/Decorations/WaveInText.h"

namespace mopsel {
namespace {

// Counts every look-up that reaches the resources.
class CountingArtwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BrandImage::setLoader([this](QStringView name) {
            ++loads[name.toString()];
            return missing.contains(name.toString()) ? QImage()
                                                     : BrandImage::loadFromResources(name);
        });
    }
    void TearDown() override { BrandImage::setLoader({}); }

    QHash<QString, int> loads;
    QStringList missing;
};

TEST(BrandImageResources, EveryPanelArtworkNameDecodes)
{
    for (const QStringView name :
         { u"PanelMascot", u"Empty-search", u"Empty-organize", u"Empty-pin", u"Empty-sleep" }) {
        SCOPED_TRACE(name.toString().toStdString());
        const QImage image = BrandImage::loadFromResources(name);
        ASSERT_FALSE(image.isNull());
        // Sharp at 110 logical pixels on a screen of twice the density.
        EXPECT_GE(image.height(), 220);
    }
    EXPECT_TRUE(BrandImage::loadFromResources(u"NoSuchArtwork").isNull());
}

TEST_F(CountingArtwork, EachNameIsReadOnceFoundOrNot)
{
    const QImage *first = BrandImage::image(u"Empty-pin");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(BrandImage::image(u"Empty-pin"), first);
    EXPECT_EQ(BrandImage::image(u"NoSuchArtwork"), nullptr);
    EXPECT_EQ(BrandImage::image(u"NoSuchArtwork"), nullptr);
    EXPECT_EQ(loads.value(QStringLiteral("Empty-pin")), 1);
    EXPECT_EQ(loads.value(QStringLiteral("NoSuchArtwork")), 1);
}

// The band over a body holding one button, as the root view stacks them.
struct BandOverBody
{
    QWidget window;
    MascotPeek *band = nullptr;
    QPushButton *button = nullptr;

    BandOverBody()
    {
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        band = new MascotPeek(&window);
        column->addWidget(band);
        button = new QPushButton(QStringLiteral("below"), &window);
        button->setFixedHeight(60);
        column->addWidget(button);
        column->addStretch(1);
        window.resize(600, 200);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

TEST_F(CountingArtwork, TheMascotReachesTwelveIntoTheBodyAndClicksThereReachTheBodysControl)
{
    BandOverBody panel;
    ASSERT_NE(panel.band->picture(), nullptr);
    const QRect band = panel.band->geometry();
    const QRect picture = panel.band->picture()->geometry();
    EXPECT_EQ(band.height(), MascotPeek::bandHeight);
    EXPECT_EQ(picture.height(), MascotPeek::pictureHeight);
    EXPECT_EQ(picture.top(), band.top());
    EXPECT_EQ(picture.bottom(), band.bottom() + 12);
    EXPECT_EQ(picture.left(), MascotPeek::leadingInset);
    EXPECT_TRUE(panel.band->picture()->isVisible());

    // Over the body's top the picture is drawn above the button, yet the click goes through.
    const QPoint overlap(picture.center().x(), band.bottom() + 6);
    ASSERT_TRUE(panel.button->geometry().contains(overlap));
    EXPECT_EQ(panel.window.childAt(overlap), panel.button);
    int clicks = 0;
    QObject::connect(panel.button, &QPushButton::clicked, [&clicks] { ++clicks; });
    QTest::mouseClick(panel.window.childAt(overlap), Qt::LeftButton, {},
                      panel.button->mapFrom(&panel.window, overlap));
    EXPECT_EQ(clicks, 1);
    // Over the band itself nothing takes the click either.
    EXPECT_EQ(panel.window.childAt(QPoint(picture.center().x(), band.top() + 10)), nullptr);

    panel.band->hide();
    EXPECT_FALSE(panel.band->picture()->isVisible());
}

TEST_F(CountingArtwork, WithoutTheArtworkTheBandStaysEmptyAndLetsClicksThrough)
{
    missing = QStringList { QStringLiteral("PanelMascot") };
    BandOverBody panel;
    EXPECT_EQ(panel.band->picture(), nullptr);
    EXPECT_EQ(panel.band->height(), MascotPeek::bandHeight);
    EXPECT_TRUE(panel.band->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(panel.window.childAt(panel.band->geometry().center()), nullptr);
}

TEST(WaveInTextArrival, GlyphsStartOverTheFirstSixtyPercentAndTakeFortyToArrive)
{
    // One glyph arrives at 0.4, long before the animation ends.
    EXPECT_DOUBLE_EQ(WaveInText::arrival(0, 0, 1), 0);
    EXPECT_DOUBLE_EQ(WaveInText::arrival(0.2, 0, 1), 0.5);
    EXPECT_LT(WaveInText::arrival(0.399, 0, 1), 1);
    EXPECT_DOUBLE_EQ(WaveInText::arrival(0.4, 0, 1), 1);

    for (const int n : { 2, 7, 40 }) {
        SCOPED_TRACE(n);
        for (int i = 0; i < n; ++i) {
            const qreal start = 0.6 * i / n;
            EXPECT_DOUBLE_EQ(WaveInText::arrival(start, i, n), 0);
            EXPECT_GT(WaveInText::arrival(start + 0.01, i, n), 0);
            EXPECT_NEAR(WaveInText::arrival(start + 0.4, i, n), 1, 1e-12);
        }
        // The last glyph arrives at 1 - 0.6 / n; the text is whole at 1.
        EXPECT_LT(WaveInText::arrival(1 - 0.6 / n - 0.01, n - 1, n), 1);
        EXPECT_NEAR(WaveInText::arrival(1 - 0.6 / n, n - 1, n), 1, 1e-12);
        EXPECT_DOUBLE_EQ(WaveInText::arrival(1, n - 1, n), 1);
    }
}

TEST(WaveInTextPlaying, RestartsOnANewTextAndShowsAtOnceWithMotionOff)
{
    bool motion = true;
    WaveInText wave([&motion] { return motion; });
    wave.setText(QStringLiteral("ab\ncd"));
    EXPECT_EQ(wave.glyphCount(), 4);
    wave.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wave));
    EXPECT_TRUE(wave.isPlaying());
    ASSERT_TRUE(QTest::qWaitFor([&] { return wave.progress() > 0.3; }, 2000));

    // Plain text: markup characters are glyphs of their own.
    wave.setText(QStringLiteral("<b>&"));
    EXPECT_EQ(wave.glyphCount(), 4);
    EXPECT_LT(wave.progress(), 0.3);
    EXPECT_TRUE(wave.isPlaying());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wave.isPlaying(); }, 3000));
    EXPECT_DOUBLE_EQ(wave.progress(), 1);

    motion = false;
    wave.setText(QStringLiteral("still"));
    EXPECT_FALSE(wave.isPlaying());
    EXPECT_DOUBLE_EQ(wave.progress(), 1);
    wave.hide();
    wave.show();
    EXPECT_DOUBLE_EQ(wave.progress(), 1);
}

TEST(WaveInTextPainting, AGlyphOnItsWayIsFaintAndLow)
{
    WaveInText wave([] { return false; });
    wave.setFont(QFont(wave.font().family(), 20));
    wave.setText(QStringLiteral("W"));
    const auto render = [&](qreal progress) {
        wave.setProgress(progress);
        QImage image(wave.sizeHint(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        wave.paintText(painter);
        return image;
    };
    const auto inkTopAndAlpha = [](const QImage &image) {
        int top = image.height();
        int alpha = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int a = qAlpha(image.pixel(x, y));
                if (a > 0)
                    top = std::min(top, y);
                alpha = std::max(alpha, a);
            }
        return std::pair(top, alpha);
    };
    const auto [restTop, restAlpha] = inkTopAndAlpha(render(1));
    const auto [wayTop, wayAlpha] = inkTopAndAlpha(render(0.2));
    EXPECT_EQ(inkTopAndAlpha(render(0)).second, 0);
    EXPECT_EQ(wayTop, restTop + 3);
    EXPECT_LT(wayAlpha, restAlpha);
}

// Opaque with or without a compositing manager: nothing blurs what lies behind the window.
TEST(PanelBackgroundPaint, OpaqueRoundedAndLit)
{
    QImage opaque(400, 200, QImage::Format_ARGB32_Premultiplied);
    opaque.fill(Qt::transparent);
    {
        QPainter painter(&opaque);
        PanelBackground::paint(painter, QRectF(0, 0, 400, 200));
    }
    for (const QPoint inside : { QPoint(200, 100), QPoint(200, 3), QPoint(200, 197) })
        EXPECT_EQ(qAlpha(opaque.pixel(inside)), 255) << inside.x() << "," << inside.y();
    // The corners are cut round.
    EXPECT_EQ(qAlpha(opaque.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(opaque.pixel(398, 198)), 0);
    // The highlight line lights the top at the middle, not at its ends; the shade darkens the
    // bottom more than the middle.
    EXPECT_GT(qGray(opaque.pixel(200, 0)), qGray(opaque.pixel(200, 5)) + 20);
    EXPECT_LE(qGray(opaque.pixel(17, 0)), qGray(opaque.pixel(17, 5)) + 2);
    EXPECT_LT(qGray(opaque.pixel(200, 195)), qGray(opaque.pixel(200, 100)));
}

} // namespace
} // namespace mopsel
