// SPDX-License-Identifier: GPL-3.0-or-later
#include "RtfWriter.h"

#include <algorithm>
#include <cmath>

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>

namespace mopsel {

namespace {

// Turns a QTextDocument into RTF bytes in two stages. Writer first walks the blocks and writes
// paragraphs and runs into m_body, handing out numbers for fonts, colours and lists as it meets
// them. The header with the font, colour and list tables is built after that, since the tables are
// complete only once the body is done, and the body is then appended behind it. The numbers in the
// body are positions in those tables, so the order of their entries must not change once given.
// Text passes through appendText, which escapes it.
constexpr int WriterMaxListLevels = 9;
// 360 twips are 18 points or a quarter inch; this is both the step between list levels and the
// width of the hanging marker.
constexpr int ListIndentTwips = 360;

// RTF measures in twentieths of a point: 12.5 points give 250. The clamp keeps the product within
// ±20,000,000, so the conversion to int cannot overflow.
int twips(qreal points)
{
    return int(std::lround(std::clamp(points, -1.0e6, 1.0e6) * 20.0));
}

// Writes no delimiter after the number, so the caller must go on with something that is not a
// digit, such as a backslash, a brace or a space.
void appendWord(QByteArray &out, const char *word, qint64 parameter)
{
    out += '\\';
    out += word;
    out += QByteArray::number(parameter);
}

// Escapes text for the body of an RTF document.
void appendText(QByteArray &out, QStringView text)
{
    bool needsDelimiter = false; // a control word was just written and text follows
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The delimiter is put off until the next character is known: two tabs become "\tab\tab",
        // while a tab and "a" become "\tab a".
        const auto word = [&](const char *w) {
            out += w;
            needsDelimiter = true;
        };
        // A space after a control word also needs the delimiter, because a reader swallows the
        // first one: tab and space are written as "\tab" and two spaces.
        if (u >= 0x20 && u < 0x7F) {
            // A letter, digit or "-" right after a control word would be read as part of it.
            if (needsDelimiter && u != u'\\' && u != u'{' && u != u'}')
                out += ' ';
            needsDelimiter = false;
            if (u == u'\\' || u == u'{' || u == u'}')
                out += '\\';
            out += char(u);
            continue;
        }
        switch (u) {
        case u'\t':
            word("\\tab");
            break;
        // A line separator breaks the line inside a paragraph, so it must not become \par.
        case QChar::LineSeparator:
        case QChar::ParagraphSeparator:
            word("\\line");
            break;
        // A control symbol is one character long and takes no delimiter; a space added here would
        // show up as text.
        case QChar::Nbsp:
            out += "\\~";
            needsDelimiter = false;
            break;
        case QChar::SoftHyphen:
            out += "\\-";
            needsDelimiter = false;
            break;
        case 0x2011:
            out += "\\_";
            needsDelimiter = false;
            break;
        case QChar::ObjectReplacementCharacter:
        case 0xFDD0:
        case 0xFDD1:
            break; // pictures and frame marks are not written
        default:
            // Control characters, CR and LF among them, are dropped. A pending delimiter stays
            // pending for the next character that is written.
            if (u < 0x20 || u == 0x7F)
                break;
            // One \uN per UTF-16 unit, signed as RTF wants, each with a "?" for old readers.
            appendWord(out, "u", u > 0x7FFF ? qint64(u) - 0x10000 : qint64(u));
            out += '?';
            needsDelimiter = false;
            break;
        }
    }
    // Callers append their own bytes next, so a control word at the end is closed here; the reader
    // swallows the space.
    if (needsDelimiter)
        out += ' ';
}

QByteArray escaped(QStringView text)
{
    QByteArray out;
    appendText(out, text);
    return out;
}

// Styles other than circle and square get the round bullet. Callers ask only after numberFormatFor
// has returned 23.
QString bulletFor(QTextListFormat::Style style)
{
    switch (style) {
    case QTextListFormat::ListCircle:
        return QStringLiteral("\u25E6");
    case QTextListFormat::ListSquare:
        return QStringLiteral("\u25AA");
    default:
        return QStringLiteral("\u2022");
    }
}

// Gives the value for \levelnfc. 23 marks a bullet and is compared by number in
// writeParagraphProperties and listTables, so a change here must be made there too.
int numberFormatFor(QTextListFormat::Style style)
{
    switch (style) {
    case QTextListFormat::ListDecimal:
        return 0;
    case QTextListFormat::ListUpperRoman:
        return 1;
    case QTextListFormat::ListLowerRoman:
        return 2;
    case QTextListFormat::ListUpperAlpha:
        return 3;
    case QTextListFormat::ListLowerAlpha:
        return 4;
    default:
        return 23;
    }
}

// Qt counts list indents from 1 and RTF levels from 0: indent 3 gives level 2, indent 0 gives
// level 0 and indent 12 is held at 8.
int listLevel(const QTextList *list)
{
    return std::clamp(list->format().indent() - 1, 0, WriterMaxListLevels - 1);
}

// Serves for one run(): the body and the tables are never cleared. It keeps a reference to the
// document and plain pointers to its lists, so the document must outlive it unchanged.
class Writer
{
public:
    explicit Writer(const QTextDocument &document)
        : m_document(document)
        , m_defaultFont(document.defaultFont())
    {
    }

    QByteArray run();

private:
    int fontIndex(const QString &family);
    int colorIndex(const QColor &color);
    void writeBlock(const QTextBlock &block);
    void writeParagraphProperties(const QTextBlock &block);
    void writeRun(const QTextCharFormat &format, QStringView text);
    QByteArray listTables() const;

    const QTextDocument &m_document;
    QFont m_defaultFont;
    QByteArray m_body;
    // The position in this list is the N of \fN.
    QStringList m_fonts;
    QHash<QString, int> m_fontIndex;
    // Entry i is written as colour i + 1, because 0 means the automatic colour.
    QList<QColor> m_colors;
    QHash<QRgb, int> m_colorIndex;
    // Lists in the order the blocks first name them; entry i has \ls and \listid i + 1.
    QList<const QTextList *> m_lists;
    QHash<const QTextList *, qsizetype> m_listIndex;
};

QByteArray Writer::run()
{
    // Registered before any run, so that the default font gets index 0, the one \deff0 names.
    fontIndex(m_defaultFont.families().value(0, m_defaultFont.family()));
    bool first = true;
    for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
        // \par goes between blocks, not after each: three blocks give two, and no empty paragraph
        // is added at the end.
        if (!first)
            m_body += "\\par\n";
        first = false;
        writeBlock(block);
    }

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (qsizetype i = 0; i < m_fonts.size(); ++i) {
        out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 ";
        QString name = m_fonts.at(i);
        // A semicolon ends the name in a font table entry, so one inside the name would cut it
        // short.
        name.remove(u';');
        appendText(out, name);
        out += ";}";
    }
    // The lone semicolon is the empty entry 0, the automatic colour; the document's colours follow
    // from 1.
    out += "}\n{\\colortbl;";
    for (const QColor &color : std::as_const(m_colors)) {
        appendWord(out, "red", color.red());
        appendWord(out, "green", color.green());
        appendWord(out, "blue", color.blue());
        out += ';';
    }
    out += "}\n";
    out += listTables();
    out += m_body;
    out += "}\n";
    return out;
}

int Writer::fontIndex(const QString &family)
{
    const auto it = m_fontIndex.constFind(family);
    if (it != m_fontIndex.cend())
        return *it;
    const int index = int(m_fonts.size());
    m_fonts.append(family);
    m_fontIndex.insert(family, index);
    return index;
}

// The key leaves out transparency, so colours that differ only in alpha share one entry.
int Writer::colorIndex(const QColor &color)
{
    const QRgb rgb = color.rgb();
    const auto it = m_colorIndex.constFind(rgb);
    if (it != m_colorIndex.cend())
        return *it;
    m_colors.append(QColor::fromRgb(rgb));
    const int index = int(m_colors.size()); // 0 is "automatic"
    m_colorIndex.insert(rgb, index);
    return index;
}

// An empty block writes just its paragraph properties. A field is closed before the block ends, so
// a link that runs over two paragraphs becomes two fields.
void Writer::writeBlock(const QTextBlock &block)
{
    writeParagraphProperties(block);
    // Runs of one hyperlink go into one field, so that the link stays one link.
    QString href;
    bool inField = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const QTextCharFormat format = fragment.charFormat();
        const QString fragmentHref = format.isAnchor() ? format.anchorHref() : QString();
        // Runs linked to A, A and B give one field for the first two and another for the third. A
        // run without a link has an empty target and closes the field as well.
        if (inField && fragmentHref != href) {
            // Closes the inner result group, \fldrslt and \field, the three groups still open
            // after the field's start.
            m_body += "}}}";
            inField = false;
        }
        if (!inField && !fragmentHref.isEmpty()) {
            m_body += "{\\field{\\*\\fldinst{HYPERLINK \"";
            QString target = fragmentHref;
            // The target stands between quotes in the field instruction, so a quote inside it
            // would end it early.
            target.replace(u'"', QStringLiteral("%22"));
            appendText(m_body, target);
            m_body += "\"}}{\\fldrslt{";
            inField = true;
            href = fragmentHref;
        }
        writeRun(format, fragment.text());
    }
    if (inField)
        m_body += "}}}";
}

// \pard\plain clears what the previous paragraph set, which is why zero margins can be left out
// below.
void Writer::writeParagraphProperties(const QTextBlock &block)
{
    const QTextBlockFormat format = block.blockFormat();
    m_body += "\\pard\\plain";
    const Qt::Alignment alignment = format.alignment() & Qt::AlignHorizontal_Mask;
    if (alignment & Qt::AlignHCenter)
        m_body += "\\qc";
    else if (alignment & Qt::AlignJustify)
        m_body += "\\qj";
    else if (alignment & Qt::AlignRight)
        m_body += "\\qr";
    else
        m_body += "\\ql";
    if (format.layoutDirection() == Qt::RightToLeft)
        m_body += "\\rtlpar";

    QTextList *list = block.textList();
    if (list) {
        // A list gets its number when its first block is written; later blocks find it again by
        // pointer.
        auto found = m_listIndex.constFind(list);
        if (found == m_listIndex.cend()) {
            found = m_listIndex.insert(list, m_lists.size());
            m_lists.append(list);
        }
        const qsizetype index = *found;
        const int level = listLevel(list);
        appendWord(m_body, "ls", index + 1);
        appendWord(m_body, "ilvl", level);
        // The negative first-line indent pulls the marker out to the left of the text. At level 1
        // without a margin the text starts at 720 twips and the marker at 360.
        appendWord(m_body, "li", (level + 1) * ListIndentTwips + twips(format.leftMargin()));
        appendWord(m_body, "fi", -ListIndentTwips);
    } else {
        if (format.leftMargin() != 0)
            appendWord(m_body, "li", twips(format.leftMargin()));
        if (format.textIndent() != 0)
            appendWord(m_body, "fi", twips(format.textIndent()));
    }
    if (format.rightMargin() != 0)
        appendWord(m_body, "ri", twips(format.rightMargin()));
    if (format.topMargin() != 0)
        appendWord(m_body, "sb", twips(format.topMargin()));
    if (format.bottomMargin() != 0)
        appendWord(m_body, "sa", twips(format.bottomMargin()));
    switch (format.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
        // With \slmult1, 240 stands for single spacing, so a line height of 150 percent gives
        // \sl360.
        appendWord(m_body, "sl", std::lround(format.lineHeight() * 240.0 / 100.0));
        m_body += "\\slmult1";
        break;
    case QTextBlockFormat::MinimumHeight:
        appendWord(m_body, "sl", twips(format.lineHeight()));
        m_body += "\\slmult0";
        break;
    case QTextBlockFormat::FixedHeight:
        // The sign carries the meaning: a positive \sl is a minimum height, a negative one an
        // exact height.
        appendWord(m_body, "sl", -twips(format.lineHeight()));
        m_body += "\\slmult0";
        break;
    default:
        break;
    }
    // Ends the last control word; without it the first character of the text could be read as part
    // of that word.
    m_body += ' ';

    if (list) {
        // The marker as text, for readers that do not know list tables.
        const QTextListFormat::Style style = list->format().style();
        // Bullets come from the same function as the list table, and numbers from the text Qt
        // works out for this block's place in its list.
        const QString marker
            = numberFormatFor(style) == 23 ? bulletFor(style) : list->itemText(block);
        m_body += "{\\listtext ";
        appendText(m_body, marker);
        m_body += "\\tab}";
    }
}

// The braces confine the formatting to the run, so each run states its font and size anew and
// nothing has to be switched off afterwards.
void Writer::writeRun(const QTextCharFormat &format, QStringView text)
{
    // What the run sets wins; the default font fills the rest.
    const QFont font = format.font().resolve(m_defaultFont);
    const QString family = format.hasProperty(QTextFormat::FontFamilies)
        ? format.fontFamilies().toStringList().value(0, font.family())
        : font.families().value(0, font.family());
    // A font sized in pixels has no point size. It is converted at 96 pixels per inch, so 16
    // pixels become 12 points; 12 is also the last resort.
    qreal points = font.pointSizeF();
    if (points <= 0)
        points = font.pixelSize() > 0 ? font.pixelSize() * 0.75 : 12.0;

    m_body += '{';
    appendWord(m_body, "f", fontIndex(family));
    // \fs counts half points: 10.5 points give \fs21.
    appendWord(m_body, "fs", std::clamp<qint64>(std::lround(points * 2), 1, 3276));
    if (font.bold())
        m_body += "\\b";
    if (font.italic())
        m_body += "\\i";
    switch (format.underlineStyle()) {
    case QTextCharFormat::NoUnderline:
    // Spell-check marks are decoration of the editor, not formatting, and are left out.
    case QTextCharFormat::SpellCheckUnderline:
        break;
    case QTextCharFormat::DashUnderline:
        m_body += "\\uldash";
        break;
    case QTextCharFormat::DotLine:
        m_body += "\\uld";
        break;
    case QTextCharFormat::DashDotLine:
        m_body += "\\uldashd";
        break;
    case QTextCharFormat::DashDotDotLine:
        m_body += "\\uldashdd";
        break;
    case QTextCharFormat::WaveUnderline:
        m_body += "\\ulwave";
        break;
    default:
        m_body += "\\ul";
        break;
    }
    if (font.strikeOut())
        m_body += "\\strike";
    if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        m_body += "\\super";
    else if (format.verticalAlignment() == QTextCharFormat::AlignSubScript)
        m_body += "\\sub";
    if (format.hasProperty(QTextFormat::ForegroundBrush)
        && format.foreground().style() != Qt::NoBrush)
        appendWord(m_body, "cf", colorIndex(format.foreground().color()));
    if (format.hasProperty(QTextFormat::BackgroundBrush)
        && format.background().style() != Qt::NoBrush) {
        // Word and LibreOffice read \chcbpat, older readers \cb.
        const int index = colorIndex(format.background().color());
        appendWord(m_body, "chcbpat", index);
        appendWord(m_body, "cb", index);
    }
    // Without the space, text beginning with "5" after \fs24 would be read as \fs245.
    m_body += ' ';
    appendText(m_body, text);
    m_body += '}';
}

// Must run after the blocks are written, because writeBlock is what fills m_lists.
QByteArray Writer::listTables() const
{
    if (m_lists.isEmpty())
        return {};
    QByteArray out = "{\\*\\listtable";
    for (qsizetype i = 0; i < m_lists.size(); ++i) {
        const QTextListFormat::Style style = m_lists.at(i)->format().style();
        const int numberFormat = numberFormatFor(style);
        out += "\n{\\list\\listtemplateid" + QByteArray::number(i + 1) + "\\listsimple0";
        // Levels up to the one the list uses; the list's paragraphs name it with \ilvl.
        for (int level = 0, last = listLevel(m_lists.at(i)); level <= last; ++level) {
            out += "{\\listlevel";
            appendWord(out, "levelnfc", numberFormat);
            appendWord(out, "levelnfcn", numberFormat);
            out += "\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat1";
            if (numberFormat == 23) {
                // \'01 is the length of the level text, one character; \levelnumbers is empty as a
                // bullet holds no number.
                out += "{\\leveltext\\'01" + escaped(bulletFor(style)) + ";}{\\levelnumbers;}";
            } else {
                // The level text is two characters long, a placeholder holding the level's number
                // and a full stop. \levelnumbers says that the placeholder is the first character.
                // Level 2 gives "\'02\'02.".
                out += "{\\leveltext\\'02\\'" + QByteArray::number(level, 16).rightJustified(2, '0')
                    + ".;}{\\levelnumbers\\'01;}";
            }
            // These indents must match those writeParagraphProperties gives the list's paragraphs.
            appendWord(out, "fi", -ListIndentTwips);
            appendWord(out, "li", (level + 1) * ListIndentTwips);
            out += '}';
        }
        appendWord(out, "listid", i + 1);
        out += '}';
    }
    // Paragraphs name an override by \ls, and the override names the list by \listid. Both are i +
    // 1 here, so the mapping is one to one.
    out += "}\n{\\*\\listoverridetable";
    for (qsizetype i = 0; i < m_lists.size(); ++i) {
        out += "{\\listoverride";
        appendWord(out, "listid", i + 1);
        out += "\\listoverridecount0";
        appendWord(out, "ls", i + 1);
        out += '}';
    }
    out += "}\n";
    return out;
}

} // namespace

namespace RtfWriter {

QByteArray write(const QTextDocument &document)
{
    return Writer(document).run();
}

// The fragment is placed in a temporary document, so attributes it leaves open come from that
// document's default font, not from the one the fragment was cut from.
QByteArray write(const QTextDocumentFragment &fragment)
{
    QTextDocument document;
    QTextCursor(&document).insertFragment(fragment);
    return write(document);
}

} // namespace RtfWriter

} // namespace mopsel
