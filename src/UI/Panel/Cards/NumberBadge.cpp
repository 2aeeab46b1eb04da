// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/NumberBadge.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QCache>
#include <QFontMetricsF>
#include <QHashFunctions>
#include <QPainter>
#include <QPixmap>
#include <QtMath>

#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel::NumberBadge {

namespace {

constexpr qreal pawSize = 9;
constexpr qreal pawSpacing = 2;

QFont textFont(bool cmdHeld)
{
    return Fonts::system(11, cmdHeld ? QFont::Bold : QFont::Medium);
}

QRectF centred(QPointF center, QSizeF size)
{
    return QRectF(center.x() - size.width() / 2, center.y() - size.height() / 2, size.width(),
                  size.height());
}

// A painted badge: its label and form, the appearance, the device pixel ratio and where it
// falls within a device pixel, in 64ths.
struct KeptBadge
{
    QString label;
    bool cmdHeld = false;
    int appearance = 0;
    qreal ratio = 1;
    int phaseX = 0;
    int phaseY = 0;

    bool operator==(const KeptBadge &) const = default;
};

size_t qHash(const KeptBadge &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.label, key.cmdHeld, key.appearance, key.ratio, key.phaseX,
                      key.phaseY);
}

} // namespace

qreal reservedWidth(bool cmdHeld)
{
    // Room for the Ctrl form only while it shows: kept at all times, it cut every caption's
    // footer short beside an empty stretch of card.
    if (!cmdHeld)
        return frameWidth;
    // Every card's layout asks; the badge's font does not change while the program runs.
    static const qreal widest = [] {
        qreal width = frameWidth;
        for (int number = 1; number <= 9; ++number)
            width = std::max(width, layout({}, number, true)->capsule.width());
        return std::ceil(width);
    }();
    return widest;
}

QPointF frameCenter(const QRectF &reserved)
{
    return { reserved.right() - frameWidth / 2, reserved.center().y() };
}

std::optional<Layout> layout(QPointF center, int number, bool cmdHeld)
{
    if (number < 1 || number > 9)
        return std::nullopt;
    Layout out;
    out.frame = centred(center, { frameWidth, frameHeight });
    out.label = cmdHeld ? QStringLiteral("Ctrl+%1").arg(number) : QString::number(number);
    const QFontMetricsF metrics(textFont(cmdHeld));
    const QSizeF textSize(metrics.horizontalAdvance(out.label), metrics.height());
    if (cmdHeld) {
        const QSizeF capsule = textSize + QSizeF(14, 8);
        out.capsule = QRectF(out.frame.right() - capsule.width(),
                             center.y() - capsule.height() / 2, capsule.width(), capsule.height());
        out.text = centred(out.capsule.center(), textSize);
        return out;
    }
    const QSizeF content(pawSize + pawSpacing + textSize.width(),
                         std::max(pawSize, textSize.height()));
    out.capsule = centred(center, content + QSizeF(12, 6));
    const qreal left = center.x() - content.width() / 2;
    out.symbol = QRectF(left, center.y() - pawSize / 2, pawSize, pawSize);
    out.text = QRectF(left + pawSize + pawSpacing, center.y() - textSize.height() / 2,
                      textSize.width(), textSize.height());
    return out;
}

void paintInPlace(QPainter &p, const Layout &layout, bool cmdHeld, Appearance appearance)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = layout.capsule.height() / 2;
    QColor text;
    p.setPen(Qt::NoPen);
    if (cmdHeld) {
        p.setBrush(DynamicColors::mopselGold().resolved(appearance));
        text = QColor::fromRgbF(0, 0, 0, 0.85f);
    } else {
        p.setBrush(ChromeGray::interactive().resolved(appearance));
        text = DynamicColors::primary(appearance);
        text.setAlphaF(0.85f);
    }
    p.drawRoundedRect(layout.capsule, radius, radius);
    if (!cmdHeld) {
        const QColor gold = DynamicColors::mopselGold().resolved(appearance);
        p.drawPixmap(layout.symbol.topLeft(),
                     Symbols::pixmap(u"pawprint.fill", int(pawSize), gold,
                                     p.device() ? p.device()->devicePixelRatioF() : 1.0));
    }
    p.setFont(textFont(cmdHeld));
    p.setPen(text);
    p.drawText(layout.text, Qt::AlignCenter, layout.label);
    p.restore();
}

void paint(QPainter &p, const Layout &layout, bool cmdHeld, Appearance appearance)
{
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    if (p.worldTransform().type() > QTransform::TxTranslate || p.viewTransformEnabled()) {
        paintInPlace(p, layout, cmdHeld, appearance);
        return;
    }
    // Kept at its position within a device pixel, so that the blit is the badge painted in place.
    const QRectF bounds = layout.capsule.united(layout.frame).adjusted(-1, -1, 1, 1);
    // In the painter's own device pixels: a widget's offset in its window, which the device
    // transform also holds, stays with the painter when its transform is reset below.
    const QPointF at = p.worldTransform().map(bounds.topLeft()) * ratio;
    const QPoint whole(qFloor(at.x()), qFloor(at.y()));
    const QPointF phase = at - QPointF(whole);
    const KeptBadge key { layout.label,           cmdHeld,
                          int(appearance),        ratio,
                          qRound(phase.x() * 64), qRound(phase.y() * 64) };
    static QCache<KeptBadge, QPixmap> kept(64);
    QPixmap *badge = kept.object(key);
    if (!badge) {
        badge = new QPixmap(QSize(qCeil(bounds.width() * ratio), qCeil(bounds.height() * ratio))
                            + QSize(1, 1));
        badge->setDevicePixelRatio(ratio);
        badge->fill(Qt::transparent);
        QPainter painter(badge);
        painter.translate(phase / ratio - bounds.topLeft());
        paintInPlace(painter, layout, cmdHeld, appearance);
        painter.end();
        kept.insert(key, badge);
    }
    p.save();
    p.resetTransform();
    p.drawPixmap(QPointF(whole) / ratio, *badge);
    p.restore();
}

} // namespace mopsel::NumberBadge
