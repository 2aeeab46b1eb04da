// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/OutsideText.h"

#include <QLabel>

#include "Core/Model/TextUtils.h"

namespace mopsel::OutsideText {

namespace {

// Rewrites text so that widgets show it literally. Every public function here goes through
// cleaned(), which works one UTF-16 unit at a time; menuText() and toolTip() escape for their
// target only after that.
constexpr char16_t replacement = 0xFFFD;

// Tab, CR and LF match too, so cleaned() has to test for them before it asks this.
bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// `keepLines`: line breaks become LF (CR LF one LF) and tabs stay; else both become a space.
QString cleaned(QStringView text, bool keepLines)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (TextUtils::isLineBreak(c)) {
            // Skipping the LF makes one break of the pair: "a", CR, LF, "b" comes out as three
            // characters, not four.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out.append(keepLines ? QChar(u'\n') : QChar(u' '));
        } else if (c == u'\t') {
            out.append(keepLines ? QChar(u'\t') : QChar(u' '));
        } else if (isControl(c)) {
            out.append(QChar(replacement));
        } else {
            out.append(QChar(c));
        }
    }
    return out;
}

} // namespace

QString singleLine(QStringView text)
{
    return cleaned(text, false);
}

QString multiLine(QStringView text)
{
    return cleaned(text, true);
}

QString menuText(QStringView text)
{
    return singleLine(text).replace(u'&', QStringLiteral("&&"));
}

QString toolTip(QStringView text)
{
    QString escaped = multiLine(text).toHtmlEscaped();
    // Escaping comes before this step; the other way round the break tags would be escaped too and
    // show up as text.
    escaped.replace(u'\n', QStringLiteral("<br>"));
    return QStringLiteral("<qt>") + escaped + QStringLiteral("</qt>");
}

void setPlainLabel(QLabel &label, QStringView text)
{
    // Set before the text, so that the label never guesses from the new text whether it is rich.
    label.setTextFormat(Qt::PlainText);
    label.setText(singleLine(text));
}

} // namespace mopsel::OutsideText
