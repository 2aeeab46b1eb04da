// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace mopsel {

// The screen under the pointer, on which windows, overlays, alerts and panels open: the first
// screen in Qt's list whose geometry holds the pointer, else the primary screen, else the first
// screen. None only while the system reports no screen at all; callers then leave their window
// where Qt puts it. GUI thread only.
QScreen *mouseScreen();

// The choice of mouseScreen() over plain values: the index of the first frame holding `point`,
// else `primary`, else 0; none for no frames.
std::optional<qsizetype> screenIndexUnder(QPoint point, const QList<QRect> &frames,
                                          std::optional<qsizetype> primary);

// The top-left corner that centres a window frame of `size` on `area` (halves rounded down).
QPoint centredOrigin(const QRect &area, QSize size);

// Moves the window (its frame) to the centre of the available area of the screen under the
// pointer. Its size does not change. Does nothing without a screen.
void centreOnMouseScreen(QWidget &window);

} // namespace mopsel
