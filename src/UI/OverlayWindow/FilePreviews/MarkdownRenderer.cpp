// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/FilePreviews/MarkdownRenderer.h"

#include <QStringList>

#include "Core/Model/TextUtils.h"
#include "UI/OverlayWindow/FilePreviews/CmarkInlineParser.h"

namespace mopsel::MarkdownRenderer {

namespace {

// Turns markdown into blocks line by line, recognising line forms here and leaving inline markup
// to CmarkInlineParser. run() feeds the lines to addLine(), which collects them as code lines,
// table rows or the text block in progress. Finished code joins that text block as a styled
// stretch, while text and tables become blocks of their own. Text is flushed before a table row is
// stored, and a table before other lines are handled, which keeps the blocks in document order.
const QString bulletMarker = QStringLiteral("  \u2022  ");
const QString quoteMarker = QStringLiteral("\u258E ");
const QString ruleText = QString(12, QChar(0x2500));

// Ranges in `piece` count from its own start, so they move by the length `into` had before. After
// the 5 units of bulletMarker, a range at 2 lands at 7.
void appendPiece(MDText &into, const MDText &piece)
{
    const qsizetype shift = into.text.size();
    into.text += piece.text;
    for (MDStyleRange range : piece.styles) {
        range.start += shift;
        into.styles.append(std::move(range));
    }
    for (CodeHighlighter::Range range : piece.highlights) {
        range.start += shift;
        into.highlights.append(range);
    }
}

// Covers everything from `start` to the present end, so call it after the line's text is appended
// and before its line break. An empty stretch gets no range.
void addStyle(MDText &text, qsizetype start, MDStyle style, const QString &address = {})
{
    if (text.text.size() > start)
        text.styles.append({ start, text.text.size() - start, style, address });
}

// One line or table cell with its inline markup resolved. The parser drops white space around a
// paragraph, so the spaces and tabs at both ends are kept aside and put back.
MDText inlineText(QStringView line)
{
    const QString core = TextUtils::trimmedSpacesAndTabs(line);
    if (core.isEmpty())
        return { line.toString(), {}, {} };
    // The core starts with neither a space nor a tab, so its first occurrence is where it stands.
    const qsizetype begin = line.indexOf(core);
    // For "  a b " the core is "a b", `begin` is 2 and `end` is 5, which leaves one space to put
    // back.
    const qsizetype end = begin + core.size();
    const std::optional<MDText> parsed = CmarkInlineParser::parse(core);
    // Without a parse result the line is shown as typed, markup included.
    if (!parsed)
        return { line.toString(), {}, {} };
    MDText out { line.first(begin).toString(), {}, {} };
    appendPiece(out, *parsed);
    out.text += line.sliced(end);
    return out;
}

// Drops one pipe at each end, then cuts at every other one: "|a||b|" gives "a", "" and "b". Rows
// may therefore differ in length.
QStringList splitTableRow(QStringView line)
{
    if (line.startsWith(u'|'))
        line = line.sliced(1);
    if (line.endsWith(u'|'))
        line.chop(1);
    QStringList cells;
    for (QStringView piece : line.split(u'|'))
        cells.append(TextUtils::trimmedSpacesAndTabs(piece));
    return cells;
}

// True for cells such as "---" and ":-:", made of dashes and colons alone; one empty cell makes it
// an ordinary row.
bool isSeparatorRow(const QStringList &cells)
{
    for (const QString &cell : cells) {
        if (cell.isEmpty())
            return false;
        for (QChar c : cell) {
            if (c != u'-' && c != u':')
                return false;
        }
    }
    return true;
}

// Lines cut at LF, CR LF and lone CR; empty pieces kept, so an empty text is one empty line.
QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n' && text[i] != u'\r')
            continue;
        lines.append(text.sliced(start, i - start));
        // Steps over the LF of a CR LF pair, which would otherwise count as a second, empty line.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    lines.append(text.sliced(start));
    return lines;
}

class Rendering
{
public:
    QList<MDBlock> run(QStringView text)
    {
        for (QStringView raw : splitLines(text))
            addLine(raw);
        // Ends a fence left open at the end of the text. This must come before flushText(),
        // because the code is added to m_text.
        flushCode();
        flushTable();
        flushText();
        // Moves the blocks out, so a Rendering serves one run only.
        return std::move(m_blocks);
    }

private:
    void addLine(QStringView raw)
    {
        const QString trimmed = TextUtils::trimmedSpacesAndTabs(raw);
        // Tested before all else, so a fence can close the code it opened. Whatever follows the
        // backticks on the line is dropped.
        if (trimmed.startsWith(u"```")) {
            flushTable();
            if (m_inCode)
                flushCode();
            m_inCode = !m_inCode;
            return;
        }
        // Code lines are kept raw: their indentation matters, and pipes or hashes in them mean
        // nothing here.
        if (m_inCode) {
            m_codeLines.append(raw.toString());
            return;
        }
        // Needs a second pipe after the leading one, so a line such as "| note" stays text.
        if (trimmed.startsWith(u'|') && QStringView(trimmed).sliced(1).contains(u'|')) {
            const QStringList cells = splitTableRow(trimmed);
            // Skipped before flushText(), so a separator row neither adds a row nor splits the
            // text around it.
            if (isSeparatorRow(cells))
                return;
            flushText();
            m_tableRows.append(cells);
            return;
        }
        flushTable();
        appendLine(raw, trimmed);
    }

    void appendLine(QStringView raw, const QString &trimmed)
    {
        // Taken before any marker is added, so the style of a quote covers its marker too.
        const qsizetype start = m_text.text.size();
        const auto rest = [&](qsizetype markerLength) {
            return inlineText(QStringView(trimmed).sliced(markerLength));
        };
        // Each marker includes its space, so the order of the heading tests does not matter and
        // "#### x" reaches the last branch. As `trimmed` has no space at its end, a bare "# " does
        // not count as a heading.
        if (trimmed.startsWith(u"### ")) {
            appendPiece(m_text, rest(4));
            addStyle(m_text, start, MDStyle::heading3);
        } else if (trimmed.startsWith(u"## ")) {
            appendPiece(m_text, rest(3));
            addStyle(m_text, start, MDStyle::heading2);
        } else if (trimmed.startsWith(u"# ")) {
            appendPiece(m_text, rest(2));
            addStyle(m_text, start, MDStyle::heading1);
        } else if (trimmed.startsWith(u"- ") || trimmed.startsWith(u"* ")) {
            m_text.text += bulletMarker;
            appendPiece(m_text, rest(2));
        } else if (trimmed.startsWith(u"> ")) {
            m_text.text += quoteMarker;
            appendPiece(m_text, rest(2));
            addStyle(m_text, start, MDStyle::secondary);
        } else if (trimmed == u"---" || trimmed == u"***") {
            m_text.text += ruleText;
            addStyle(m_text, start, MDStyle::secondary);
        } else {
            // Uses the raw line, so that ordinary text keeps its indentation, which the forms
            // above lose.
            appendPiece(m_text, inlineText(raw));
        }
        m_text.text += u'\n';
    }

    void flushText()
    {
        if (m_text.text.isEmpty())
            return;
        MDBlock block;
        block.kind = MDBlock::Kind::text;
        block.text = std::move(m_text);
        m_blocks.append(std::move(block));
        // Leaves text, styles and highlights all empty, so the next block's offsets count from 0
        // again.
        m_text = {};
    }

    void flushCode()
    {
        if (m_codeLines.isEmpty())
            return;
        MDText code { m_codeLines.join(u'\n'), {}, {} };
        // Highlighted on its own, with offsets from the start of the code; appendPiece() then
        // shifts them into m_text.
        code.highlights = CodeHighlighter::highlight(code.text);
        addStyle(code, 0, MDStyle::fencedCode);
        appendPiece(m_text, code);
        // Added after the style, so the closing line break lies outside the code's range.
        m_text.text += u'\n';
        m_codeLines.clear();
    }

    void flushTable()
    {
        if (m_tableRows.isEmpty())
            return;
        MDBlock block;
        block.kind = MDBlock::Kind::table;
        // The first row is the header whether or not a separator followed it; a single row gives a
        // table without body rows.
        for (const QString &cell : m_tableRows.first())
            block.header.append(inlineText(cell));
        for (qsizetype r = 1; r < m_tableRows.size(); ++r) {
            QList<MDText> row;
            for (const QString &cell : m_tableRows[r])
                row.append(inlineText(cell));
            block.rows.append(std::move(row));
        }
        m_blocks.append(std::move(block));
        m_tableRows.clear();
    }

    QList<MDBlock> m_blocks;
    MDText m_text;
    QStringList m_codeLines;
    QList<QStringList> m_tableRows;
    bool m_inCode = false;
};

} // namespace

QList<MDBlock> renderBlocks(QStringView text)
{
    // A new Rendering for each call, so calls share no parsing state. The blocks own their
    // strings, and `text` needs to last only until the return. An empty text gives one block
    // holding a single line break.
    return Rendering().run(text);
}

} // namespace mopsel::MarkdownRenderer
