// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Overlays/PreviewScrollBars.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace mopsel::PreviewScrollBars {

namespace {

// A mid grey at part opacity reads on the light and the dark ground alike, so the look needs no
// change when the appearance does.
constexpr QStringView kStyle = u"QScrollBar { background: transparent; border: none; margin: 0; }"
                               u"QScrollBar:vertical { width: 10px; }"
                               u"QScrollBar:horizontal { height: 10px; }"
                               u"QScrollBar::handle { background: rgba(128, 128, 128, 110);"
                               u" border-radius: 3px; margin: 2px; }"
                               u"QScrollBar::handle:hover, QScrollBar::handle:pressed {"
                               u" background: rgba(128, 128, 128, 170); }"
                               u"QScrollBar::handle:vertical { min-height: 28px; }"
                               u"QScrollBar::handle:horizontal { min-width: 28px; }"
                               u"QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0;"
                               u" border: none; background: none; }"
                               u"QScrollBar::add-page, QScrollBar::sub-page { background: none; }";

} // namespace

void apply(QAbstractScrollArea &area)
{
    const QString style = kStyle.toString();
    area.verticalScrollBar()->setStyleSheet(style);
    area.horizontalScrollBar()->setStyleSheet(style);
}

} // namespace mopsel::PreviewScrollBars
