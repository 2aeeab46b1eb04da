// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/StatusItemController.h"

#include <array>

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

#include "App/MenuActions.h"
#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

constexpr std::array iconSizes { 16, 22, 24, 32, 48, 64 };
// Paused: the same glyph at this opacity, the look of a disabled control.
constexpr qreal pausedOpacity = 0.38;

bool paletteIsDark()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

StatusItemController::StatusItemController(StatusMenu::Sources sources, MenuActions &actions,
                                           QObject *parent)
    : QObject(parent)
    , m_actions(actions)
    , m_menu(std::move(sources), actions)
    , m_darkPanel(paletteIsDark())
{
}

StatusItemController::~StatusItemController() = default;

QImage StatusItemController::iconImage(int size, bool forDarkPanel, bool paused)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (paused) {
        // Dimmed as one layer, so that overlapping strokes do not add up.
        QPainter painter(&image);
        painter.setOpacity(pausedOpacity);
        painter.drawImage(0, 0, iconImage(size, forDarkPanel, false));
        return image;
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = forDarkPanel ? QColor(0xF2, 0xF2, 0xF2) : QColor(0x1E, 0x1E, 0x1E);

    // A clipboard: the board as an outline, the clip on top as a solid tab, three text lines.
    const qreal s = size;
    const qreal stroke = qMax(1.0, s / 12.0);
    QPen pen(ink, stroke);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF board(s * 0.19 + stroke / 2, s * 0.14 + stroke / 2, s * 0.62 - stroke,
                       s * 0.80 - stroke);
    painter.drawRoundedRect(board, s * 0.09, s * 0.09);

    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    const QRectF clip(s * 0.34, s * 0.06, s * 0.32, s * 0.17);
    painter.drawRoundedRect(clip, s * 0.05, s * 0.05);

    painter.setPen(pen);
    const qreal left = s * 0.33;
    const std::array<qreal, 3> rights { s * 0.67, s * 0.67, s * 0.55 };
    for (int line = 0; line < 3; ++line) {
        const qreal y = s * (0.42 + 0.15 * line);
        painter.drawLine(QPointF(left, y), QPointF(rights.at(line), y));
    }
    painter.end();
    return image;
}

QIcon StatusItemController::icon(bool forDarkPanel, bool paused)
{
    QIcon icon;
    for (const int size : iconSizes)
        icon.addPixmap(QPixmap::fromImage(iconImage(size, forDarkPanel, paused)));
    return icon;
}

void StatusItemController::setupStatusItem()
{
    if (m_tray)
        return;
    m_tray = std::make_unique<QSystemTrayIcon>();
    m_tray->setToolTip(QStringLiteral("Mopsel"));
    m_tray->setContextMenu(&m_menu.menu());
    QObject::connect(m_tray.get(), &QSystemTrayIcon::activated, this,
                     &StatusItemController::onActivated);
    updateStatusIcon(false);
    if (!hasTray()) {
        Logging::notice(lcApp,
                        QStringLiteral("no system tray on this desktop: the status menu is "
                                       "not shown until one appears; the hot keys still "
                                       "work"));
    }
    m_tray->show();
}

void StatusItemController::updateStatusIcon(bool paused)
{
    m_paused = paused;
    m_menu.setPaused(paused);
    applyIcon();
}

void StatusItemController::setDarkPanel(bool dark)
{
    if (m_darkPanel == dark)
        return;
    m_darkPanel = dark;
    applyIcon();
}

void StatusItemController::applyIcon()
{
    if (m_tray)
        m_tray->setIcon(icon(m_darkPanel, m_paused));
}

void StatusItemController::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    // The right click opens the context menu by itself (which refreshes it as it shows). A
    // double click arrives after its first click's Trigger and must not toggle again.
    if (reason == QSystemTrayIcon::Trigger)
        m_actions.togglePanel();
}

} // namespace mopsel
