// SPDX-License-Identifier: GPL-3.0-or-later
#include "DocumentDescription.h"

#include <QFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

namespace mopsel::test {

namespace {

// Turns a rich text document into lines of plain text that tests can compare. For each block,
// describeDocument writes a paragraph line from describeBlock and then one indented line per run,
// with the attributes from describeRun. Neighbouring fragments are joined while their descriptions
// are equal, so the way Qt splits the text does not show in the result.
QString describeRun(const QTextCharFormat &format, const QFont &defaultFont)
{
    const QFont font = format.font().resolve(defaultFont);
    const QString family = format.hasProperty(QTextFormat::FontFamilies)
        ? format.fontFamilies().toStringList().value(0)
        : font.families().value(0, font.family());
    QStringList parts { QStringLiteral("font=%1/%2").arg(family).arg(font.pointSizeF()) };
    if (font.bold())
        parts << QStringLiteral("bold");
    if (font.italic())
        parts << QStringLiteral("italic");
    if (format.underlineStyle() != QTextCharFormat::NoUnderline)
        parts << QStringLiteral("underline=%1").arg(int(format.underlineStyle()));
    if (font.strikeOut())
        parts << QStringLiteral("strike");
    if (format.verticalAlignment() != QTextCharFormat::AlignNormal)
        parts << QStringLiteral("valign=%1").arg(int(format.verticalAlignment()));
    if (format.hasProperty(QTextFormat::ForegroundBrush))
        parts << QStringLiteral("fg=") + format.foreground().color().name();
    if (format.hasProperty(QTextFormat::BackgroundBrush))
        parts << QStringLiteral("bg=") + format.background().color().name();
    if (format.isAnchor())
        parts << QStringLiteral("href=") + format.anchorHref();
    return parts.join(u' ');
}

QString describeBlock(const QTextBlock &block)
{
    const QTextBlockFormat format = block.blockFormat();
    // The mask drops vertical flags. The number is Qt's flag value: 1 is left, 2 right, 4 centre
    // and 8 justified.
    QString line = QStringLiteral("paragraph align=%1")
                       .arg(int(format.alignment() & Qt::AlignHorizontal_Mask));
    // A list item reports the list's style and indent in place of its own left margin and
    // first-line indent. Item numbers start at 0.
    if (const QTextList *list = block.textList()) {
        line += QStringLiteral(" list=%1/%2 item=%3")
                    .arg(int(list->format().style()))
                    .arg(list->format().indent())
                    .arg(list->itemNumber(block));
    } else {
        line += QStringLiteral(" left=%1 first=%2")
                    .arg(format.leftMargin())
                    .arg(format.textIndent());
    }
    line += QStringLiteral(" right=%1 before=%2 after=%3")
                .arg(format.rightMargin())
                .arg(format.topMargin())
                .arg(format.bottomMargin());
    // Single line height is left out, so its absence in a line means the default.
    if (format.lineHeightType() != QTextBlockFormat::SingleHeight)
        line += QStringLiteral(" line=%1/%2").arg(format.lineHeightType()).arg(format.lineHeight());
    if (format.layoutDirection() == Qt::RightToLeft)
        line += QStringLiteral(" rtl");
    return line;
}

} // namespace

QStringList describeDocument(const QTextDocument &document)
{
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        lines << describeBlock(block);
        QString runText;
        QString runFormat;
        // Writes the run collected so far with the format it was collected under. It does nothing
        // for empty text, which covers the first fragment and empty blocks.
        const auto flush = [&] {
            if (!runText.isEmpty())
                lines << QStringLiteral("  \"%1\" %2").arg(runText, runFormat);
            runText.clear();
        };
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString format = describeRun(fragment.charFormat(), document.defaultFont());
            // The flush has to come before runFormat is overwritten, or the finished run would be
            // written with the next run's attributes.
            if (format != runFormat)
                flush();
            runFormat = format;
            runText += fragment.text();
        }
        // The last run of a block has no following fragment to trigger its output.
        flush();
    }
    return lines;
}

} // namespace mopsel::test
