// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/AppearancePalette.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

namespace mopsel {

// Builds the dark palette by laying fixed colours over the style's standard palette, and hands
// that standard palette back unchanged for any other appearance. keepDark() pins the same dark
// palette to one widget, so both draw on a single set of dark values. The style is read through
// QApplication on each call and nothing is kept between calls.
QPalette AppearancePalette::palette(Appearance appearance)
{
    QPalette palette = QApplication::style()->standardPalette();
    if (appearance != Appearance::dark)
        return palette;
    const QColor window(0x2b, 0x2b, 0x2d);
    const QColor base(0x1e, 0x1e, 0x20);
    const QColor text(0xec, 0xec, 0xee);
    const QColor disabledText(0x7a, 0x7a, 0x80);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3d));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4e));
    palette.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x44));
    palette.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x33));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0x7a, 0xd6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x6a, 0xa8, 0xff));
    // setColor() without a group writes the active, inactive and disabled groups alike, so these
    // three lines must come after the general ones, or the dimmed text would be overwritten with
    // the normal text colour.
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    return palette;
}

void AppearancePalette::keepDark(QWidget &widget)
{
    QPalette dark = palette(Appearance::dark);
    // Marks every role of every group as set, so none is taken from the application later.
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = QPalette::ColorGroup(group);
            const auto r = QPalette::ColorRole(role);
            // Writing a colour back unchanged still counts as setting it. Roles that palette()
            // leaves alone, such as LinkVisited, could otherwise go on following the application.
            dark.setColor(g, r, dark.color(g, r));
        }
    }
    widget.setPalette(dark);
}

} // namespace mopsel
