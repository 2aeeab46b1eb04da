// SPDX-License-Identifier: GPL-3.0-or-later
// The kept drop shadow draws what Qt's own draws, and is blurred again only when the surface's
// size, outline or shadow changes.
#include <gtest/gtest.h>

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTest>
#include <QWidget>

#include "UI/Shared/CachedDropShadow.h"

namespace mopsel {
namespace {

class RoundedSurface final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(shape, QColor(240, 240, 245));
        painter.setPen(QColor(20, 20, 20));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("rail"));
    }
};

struct Scene
{
    QWidget backdrop;
    RoundedSurface *surface = nullptr;

    explicit Scene(QGraphicsDropShadowEffect *shadow)
    {
        backdrop.resize(200, 140);
        backdrop.setAutoFillBackground(true);
        QPalette palette = backdrop.palette();
        palette.setColor(QPalette::Window, QColor(180, 200, 220));
        backdrop.setPalette(palette);
        surface = new RoundedSurface(&backdrop);
        surface->setGeometry(40, 30, 120, 70);
        // A part with an effect of its own, as the tab rail's dimmed pills.
        auto *part = new QWidget(surface);
        part->setGeometry(10, 10, 30, 20);
        part->setAutoFillBackground(true);
        QPalette partColours = part->palette();
        partColours.setColor(QPalette::Window, QColor(200, 30, 30));
        part->setPalette(partColours);
        auto *dim = new QGraphicsOpacityEffect(part);
        dim->setOpacity(0.5);
        part->setGraphicsEffect(dim);
        shadow->setColor(QColor(0, 0, 0, 77));
        shadow->setBlurRadius(5);
        shadow->setOffset(0, 2);
        surface->setGraphicsEffect(shadow);
    }

    QImage image() { return backdrop.grab().toImage().convertToFormat(QImage::Format_ARGB32); }
};

// Qt blurs its own shadow inside a pixmap just large enough for it, so near that pixmap's edge
// the two blurs differ by a few levels; nowhere by more, and on average by nothing visible.
void expectAlike(const QImage &a, const QImage &b)
{
    ASSERT_EQ(a.size(), b.size());
    int largest = 0;
    double total = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int difference
                = std::max({ std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)) });
            largest = std::max(largest, difference);
            total += difference;
        }
    }
    EXPECT_LE(largest, 8);
    EXPECT_LT(total / (a.width() * a.height()), 0.25);
}

TEST(CachedDropShadow, DrawsWhatQtsOwnShadowDraws)
{
    Scene qts(new QGraphicsDropShadowEffect);
    auto *kept = new CachedDropShadow;
    Scene ours(kept);
    const QImage expected = qts.image();
    const QImage drawn = ours.image();
    expectAlike(drawn, expected);
    // The shadow is there: below the surface the backdrop is darker than far from it.
    EXPECT_LT(qGray(drawn.pixel(100, 101)), qGray(drawn.pixel(100, 130)));
    // So is the dimmed part, half over the surface.
    EXPECT_NEAR(qRed(drawn.pixel(60, 50)), (200 + 240) / 2, 3);
    EXPECT_NEAR(qGreen(drawn.pixel(60, 50)), (30 + 240) / 2, 3);

    // Painted again, the shadow is not made again, and looks the same.
    ASSERT_EQ(kept->shadowsMade(), 1);
    EXPECT_EQ(ours.image(), drawn);
    EXPECT_EQ(kept->shadowsMade(), 1);
}

QStringList warnings;

void keepWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type >= QtWarningMsg)
        warnings.append(message);
}

// On screen the window is painted through its backing store with one shared painter, where a
// part with an effect of its own, drawn straight, found that painter taken.
TEST(CachedDropShadow, PaintsOnScreenWithPartsThatHaveEffectsOfTheirOwn)
{
    Scene ours(new CachedDropShadow);
    ours.backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ours.backdrop));
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    ours.backdrop.repaint();
    ours.surface->repaint();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(u'\n'));
}

TEST(CachedDropShadow, IsMadeAgainWhenTheSurfaceOrTheShadowChanges)
{
    auto *kept = new CachedDropShadow;
    Scene ours(kept);
    ours.image();
    ASSERT_EQ(kept->shadowsMade(), 1);

    ours.surface->resize(140, 70);
    Scene wider(new QGraphicsDropShadowEffect);
    wider.surface->resize(140, 70);
    expectAlike(ours.image(), wider.image());
    EXPECT_EQ(kept->shadowsMade(), 2);

    kept->setBlurRadius(3);
    ours.image();
    EXPECT_EQ(kept->shadowsMade(), 3);

    kept->outlineChanged();
    ours.image();
    EXPECT_EQ(kept->shadowsMade(), 4);

    // Moving the surface keeps its shadow.
    ours.surface->move(20, 20);
    ours.image();
    EXPECT_EQ(kept->shadowsMade(), 4);
}

} // namespace
} // namespace mopsel
