// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/PreviewScrollBars.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QStyle>

namespace mopsel::PreviewScrollBars {

namespace {

// A mid grey at part opacity reads on the light and the dark ground alike, so the look needs no
// change when the appearance does.
constexpr QStringView kStyle
    = u"QScrollBar { background: transparent; border: none; margin: 0; }"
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
      u"QScrollBar::add-page, QScrollBar::sub-page { background: none; }"
      // A bar kept on with nothing to scroll shows no handle.
      u"QScrollBar[scrollable=\"false\"]::handle { background: transparent; }";

void markScrollable(QScrollBar &bar)
{
    const bool scrollable = bar.maximum() > bar.minimum();
    if (bar.property("scrollable").toBool() == scrollable && bar.property("scrollable").isValid())
        return;
    bar.setProperty("scrollable", scrollable);
    // A style sheet reads a changed property only when the widget is polished again.
    bar.style()->unpolish(&bar);
    bar.style()->polish(&bar);
    bar.update();
}

} // namespace

void apply(QAbstractScrollArea &area)
{
    const QString style = kStyle.toString();
    for (QScrollBar *bar : { area.verticalScrollBar(), area.horizontalScrollBar() }) {
        bar->setStyleSheet(style);
        markScrollable(*bar);
        QObject::connect(bar, &QScrollBar::rangeChanged, bar, [bar] { markScrollable(*bar); });
    }
}

} // namespace mopsel::PreviewScrollBars
