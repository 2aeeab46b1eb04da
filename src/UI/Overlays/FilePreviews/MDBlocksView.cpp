// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Overlays/FilePreviews/MDBlocksView.h"

#include <algorithm>

#include <QEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "Core/Store/Workspace.h"
#include "UI/Overlays/FilePreviews/MarkdownTableView.h"
#include "UI/Overlays/FilePreviews/ReadOnlyTextView.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"

namespace mopsel {

namespace {

constexpr int kBlockSpacing = 10;
// Extra pixels between lines, not a line height: fillDocument() applies it as LineDistanceHeight,
// so lines in a larger heading font keep their natural height and gain 2.
constexpr qreal kLineSpacing = 2;

// Line-wide fonts go first, so that inline styles inside a heading or code line stay on top.
bool isLineStyle(MDStyle style)
{
    return style == MDStyle::heading1 || style == MDStyle::heading2 || style == MDStyle::heading3
        || style == MDStyle::fencedCode;
}

// Sets just the properties a style is about, since fillDocument() merges the formats of
// overlapping styles and an unset property lets the one below show through. Colours are resolved
// here for the current appearance, so a later palette change needs new formats.
QTextCharFormat formatOf(const MDStyleRange &range, const QWidget &source, Appearance appearance)
{
    QTextCharFormat format;
    switch (range.style) {
    case MDStyle::heading1:
        // setFont() without a second argument writes every font property, which would wipe out a
        // bold or italic merged earlier. That is why the heading and fenced code styles belong in
        // the lowest layer.
        format.setFont(Fonts::system(22, QFont::Bold));
        break;
    case MDStyle::heading2:
        format.setFont(Fonts::system(18, QFont::DemiBold));
        break;
    case MDStyle::heading3:
        format.setFont(Fonts::system(15, QFont::DemiBold));
        break;
    case MDStyle::fencedCode:
        format.setFont(Fonts::monospaced(12));
        break;
    case MDStyle::bold:
        format.setFontWeight(QFont::Bold);
        break;
    case MDStyle::italic:
        format.setFontItalic(true);
        break;
    case MDStyle::inlineCode: {
        // Only the family: a code span keeps the size and weight of its line.
        QFont family;
        family.setFamilies(Fonts::monospaced(12).families());
        family.setStyleHint(QFont::Monospace);
        format.setFont(family, QTextCharFormat::FontPropertiesSpecifiedOnly);
        break;
    }
    case MDStyle::strikethrough:
        format.setFontStrikeOut(true);
        break;
    case MDStyle::link:
        format.setAnchor(true);
        format.setAnchorHref(range.address);
        format.setFontUnderline(true);
        format.setForeground(source.palette().color(QPalette::Link));
        break;
    case MDStyle::secondary:
        format.setForeground(DynamicColors::secondaryText().resolved(appearance));
        break;
    }
    return format;
}

// The text as the document takes it: every line ends in one line feed (a carriage return would
// make a paragraph of its own), and the final line break makes no empty line. The offsets of the
// dropped carriage returns map the styles' positions onto it.
struct ShownText
{
    QString text;
    QList<qsizetype> dropped;

    explicit ShownText(const QString &source)
    {
        text.reserve(source.size());
        for (qsizetype i = 0; i < source.size(); ++i) {
            const QChar c = source[i];
            // Only the carriage return of a CR LF pair is dropped and recorded. A lone one becomes
            // a line feed of the same length, so it shifts no offsets: "a\r\nb\rc" is shown as
            // "a\nb\nc" with dropped = {1}.
            if (c == u'\r' && i + 1 < source.size() && source[i + 1] == u'\n') {
                dropped.append(i);
                continue;
            }
            text += c == u'\r' ? QChar(u'\n') : c;
        }
        // Removes one line break only, so text ending in two still shows an empty last line.
        if (text.endsWith(u'\n'))
            text.chop(1);
    }

    // Turns an offset in the source text into one in the shown text by subtracting the carriage
    // returns dropped before it. The binary search relies on `dropped` being ascending, as the
    // constructor fills it. For "a\r\nb", the b at 3 maps to 2. The upper bound catches offsets
    // behind the chopped final line break.
    qsizetype map(qsizetype position) const
    {
        const auto before = std::lower_bound(dropped.begin(), dropped.end(), position);
        return std::min(position - qsizetype(before - dropped.begin()), text.size());
    }
};

// A format over a stretch of the shown text; `layer` orders the merging: line-wide fonts, then
// inline styles, then the highlighter's colours.
struct FormatSpan
{
    qsizetype start = 0;
    qsizetype end = 0;
    int layer = 0;
    QTextCharFormat format;
};

} // namespace

MDBlocksView::MDBlocksView(QList<MDBlock> blocks, Workspace &workspace, QWidget *parent)
    : QWidget(parent)
    , m_blocks(std::move(blocks))
    , m_workspace(workspace)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kBlockSpacing);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    rebuild();
}

MDBlocksView::~MDBlocksView() = default;

// Cuts the text at every start and end of a style or highlight, so that the set of formats is
// constant between two neighbouring cuts, then inserts each piece once with its merged format. For
// ten characters with bold on 0 to 6 and italic on 4 to 10, the cuts 0, 4, 6, 10 give a bold, a
// bold italic and an italic piece.
void MDBlocksView::fillDocument(QTextDocument &document, const MDText &text, const QFont &base,
                                const QWidget &appearanceSource)
{
    document.clear();
    document.setDefaultFont(base);
    document.setDocumentMargin(0);
    const ShownText shown(text.text);
    const Appearance appearance = DynamicColors::appearanceOf(appearanceSource);

    QList<FormatSpan> spans;
    // Both ends of the text are cuts from the start, so unstyled text before, between and after
    // the spans is inserted too. With empty text they collapse into one cut and the loop below
    // inserts nothing.
    QList<qsizetype> cuts { 0, shown.text.size() };
    const auto addSpan = [&](qsizetype start, qsizetype length, int layer, QTextCharFormat format) {
        const qsizetype from = shown.map(start);
        const qsizetype to = shown.map(start + length);
        // A range can become empty by the mapping, for instance when it covers just the chopped
        // final line break.
        if (from >= to)
            return;
        spans.append({ from, to, layer, std::move(format) });
        cuts << from << to;
    };
    for (const MDStyleRange &range : text.styles)
        addSpan(range.start, range.length, isLineStyle(range.style) ? 0 : 1,
                formatOf(range, appearanceSource, appearance));
    for (const CodeHighlighter::Range &range : text.highlights) {
        QTextCharFormat format;
        format.setForeground(CodeHighlighter::color(range.kind).resolved(appearance));
        addSpan(range.start, range.length, 2, format);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // Stable, so spans with the same start keep their order in the lists; within a layer the later
    // one wins where both set the same property.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const FormatSpan &a, const FormatSpan &b) { return a.start < b.start; });

    // Written front to back in pieces of one format each: formatting a finished document range by
    // range costs a layout pass per range.
    QTextCursor cursor(&document);
    QTextBlockFormat block;
    // Set before the first insertion, because the paragraphs that line feeds open while inserting
    // take over the current block format.
    block.setLineHeight(kLineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    // Points into `spans`, which must not grow or be reordered from here on.
    QList<const FormatSpan *> active;
    qsizetype next = 0;
    for (qsizetype i = 0; i + 1 < cuts.size(); ++i) {
        const qsizetype from = cuts[i];
        while (next < spans.size() && spans[next].start <= from)
            active.append(&spans[next++]);
        // Ends are exclusive: a span ending at this cut has no part in the piece that starts here.
        active.removeIf([from](const FormatSpan *span) { return span->end <= from; });
        QTextCharFormat format;
        // A later merge overrides what it sets, so a highlight colour replaces a link's colour but
        // leaves its underline.
        for (int layer = 0; layer < 3; ++layer) {
            for (const FormatSpan *span : active) {
                if (span->layer == layer)
                    format.merge(span->format);
            }
        }
        cursor.insertText(shown.text.sliced(from, cuts[i + 1] - from), format);
    }
}

// Decides by scheme alone. Relative addresses such as "#part" or "notes.md" are refused, and so
// are other schemes such as file.
bool MDBlocksView::opensLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return !url.isRelative()
        && (scheme == u"http" || scheme == u"https" || scheme == u"mailto");
}

void MDBlocksView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The documents hold resolved colours and the font they were filled with, so neither change
    // would reach them without building the views again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        rebuild();
}

void MDBlocksView::rebuild()
{
    // A nested call must not empty the layout while the outer one is still filling it.
    if (m_rebuilding)
        return;
    m_rebuilding = true;
    QLayout *column = layout();
    // takeAt() hands over the item but deleting it leaves its widget alive, so both are deleted.
    // The trailing stretch has no widget, and deleting null does nothing.
    while (QLayoutItem *item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const MDBlock &block : m_blocks) {
        if (block.kind == MDBlock::Kind::table)
            column->addWidget(table(block));
        else
            column->addWidget(textView(block.text));
    }
    // Blocks keep their own heights; space beyond them stays below the last one.
    static_cast<QVBoxLayout *>(column)->addStretch(1);
    m_rebuilding = false;
}

ReadOnlyTextView *MDBlocksView::textView(const MDText &text)
{
    auto document = ReadOnlyTextView::newDocument();
    fillDocument(*document, text, font(), *this);
    auto *view = new ReadOnlyTextView(std::move(document), this);
    connect(view, &QTextBrowser::anchorClicked, this, &MDBlocksView::openLink);
    return view;
}

QWidget *MDBlocksView::table(const MDBlock &block)
{
    // The table reports clicks through a callback instead of a signal, so its links pass the same
    // check in openLink() as those of the text views.
    return new MarkdownTableView(block, [this](const QUrl &url) { openLink(url); }, this);
}

void MDBlocksView::openLink(const QUrl &url)
{
    if (opensLink(url))
        m_workspace.openURL(url);
}

} // namespace mopsel
