// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

class QLabel;

namespace mopsel {

// Text that comes from outside the program (item titles, page titles, file, category and
// application names, the search query) is shown only as plain text: never interpreted as Qt rich
// text, never given a menu mnemonic, and with control characters made visible instead of acting.
// Every window shows such text through these. Pure apart from setPlainLabel(); GUI thread for
// that one.
namespace OutsideText {

// One line: line breaks and tabs become spaces, every other control character U+FFFD.
QString singleLine(QStringView text);
// Several lines: line breaks are kept (CR LF and lone CR become LF), tabs stay, every other
// control character becomes U+FFFD.
QString multiLine(QStringView text);
// For a menu entry or a button: one line with every "&" doubled, so none becomes a mnemonic.
QString menuText(QStringView text);
// For a tooltip, which Qt would take as rich text if it looked like HTML: the escaped text in a
// rich-text wrapper, line breaks as <br>.
QString toolTip(QStringView text);
// Shows the text in the label as plain text on one line.
void setPlainLabel(QLabel &label, QStringView text);

} // namespace OutsideText
} // namespace mopsel
