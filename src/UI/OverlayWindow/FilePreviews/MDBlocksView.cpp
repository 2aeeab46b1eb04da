// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/FilePreviews/MDBlocksView.h"

#include <algorithm>

#include <QElapsedTimer>
#include <QEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "Core/Store/Workspace.h"
#include "UI/OverlayWindow/FilePreviews/MarkdownTableView.h"
#include "UI/OverlayWindow/FilePreviews/ReadOnlyTextView.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"

namespace mopsel {

namespace {

constexpr int kBlockSpacing = 10;
constexpr qreal kLineSpacing = 2;
// The GUI thread's time for one piece of blocks, with their first layout; the rest waits for the
// next turn of the event loop.
constexpr qint64 kPieceBudgetMs = 4;
constexpr int kRunLength = 48;
// The first piece builds this many characters whatever the clock says, so that a short
// document is complete when the view is made even on a busy machine.
constexpr qsizetype kEagerCharacters = 4000;

qsizetype characterCount(const MDBlock &block)
{
    if (block.kind != MDBlock::Kind::table)
        return block.text.text.size();
    qsizetype count = 0;
    for (const MDText &cell : block.header)
        count += cell.text.size();
    for (const QList<MDText> &row : block.rows) {
        for (const MDText &cell : row)
            count += cell.text.size();
    }
    return count;
}

QVBoxLayout *newColumn(QWidget *owner)
{
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kBlockSpacing);
    return column;
}

// Line-wide fonts go first, so that inline styles inside a heading or code line stay on top.
bool isLineStyle(MDStyle style)
{
    return style == MDStyle::heading1 || style == MDStyle::heading2 || style == MDStyle::heading3
        || style == MDStyle::fencedCode;
}

QTextCharFormat formatOf(const MDStyleRange &range, const QWidget &source, Appearance appearance)
{
    QTextCharFormat format;
    switch (range.style) {
    case MDStyle::heading1:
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
            if (c == u'\r' && i + 1 < source.size() && source[i + 1] == u'\n') {
                dropped.append(i);
                continue;
            }
            text += c == u'\r' ? QChar(u'\n') : c;
        }
        if (text.endsWith(u'\n'))
            text.chop(1);
    }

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

// Writes a styled text into a document front to back, in pieces of one format each: formatting
// a finished document range by range costs a layout pass per range. A long text can be written
// over several calls.
class MDDocumentWriter
{
public:
    MDDocumentWriter(QTextDocument &document, const MDText &text, const QFont &base,
                     const QWidget &appearanceSource)
        : m_shown(text.text)
    {
        document.clear();
        document.setDefaultFont(base);
        document.setDocumentMargin(0);
        const Appearance appearance = DynamicColors::appearanceOf(appearanceSource);
        m_cuts = { 0, m_shown.text.size() };
        const auto addSpan
            = [&](qsizetype start, qsizetype length, int layer, QTextCharFormat format) {
                  const qsizetype from = m_shown.map(start);
                  const qsizetype to = m_shown.map(start + length);
                  if (from >= to)
                      return;
                  m_spans.append({ from, to, layer, std::move(format) });
                  m_cuts << from << to;
              };
        for (const MDStyleRange &range : text.styles)
            addSpan(range.start, range.length, isLineStyle(range.style) ? 0 : 1,
                    formatOf(range, appearanceSource, appearance));
        for (const CodeHighlighter::Range &range : text.highlights) {
            QTextCharFormat format;
            format.setForeground(CodeHighlighter::color(range.kind).resolved(appearance));
            addSpan(range.start, range.length, 2, format);
        }
        std::sort(m_cuts.begin(), m_cuts.end());
        m_cuts.erase(std::unique(m_cuts.begin(), m_cuts.end()), m_cuts.end());
        std::stable_sort(
            m_spans.begin(), m_spans.end(),
            [](const FormatSpan &a, const FormatSpan &b) { return a.start < b.start; });

        m_cursor = QTextCursor(&document);
        QTextBlockFormat block;
        block.setLineHeight(kLineSpacing, QTextBlockFormat::LineDistanceHeight);
        m_cursor.setBlockFormat(block);
    }

    // Writes until the whole text is in or, with a clock, until it has run for `budgetMs`; true
    // when the whole text is in.
    bool write(const QElapsedTimer *clock = nullptr, qint64 budgetMs = 0)
    {
        for (; m_cut + 1 < m_cuts.size(); ++m_cut) {
            if (clock && clock->elapsed() >= budgetMs)
                return false;
            const qsizetype from = m_cuts[m_cut];
            while (m_nextSpan < m_spans.size() && m_spans[m_nextSpan].start <= from)
                m_active.append(&m_spans[m_nextSpan++]);
            m_active.removeIf([from](const FormatSpan *span) { return span->end <= from; });
            QTextCharFormat format;
            for (int layer = 0; layer < 3; ++layer) {
                for (const FormatSpan *span : std::as_const(m_active)) {
                    if (span->layer == layer)
                        format.merge(span->format);
                }
            }
            m_cursor.insertText(m_shown.text.sliced(from, m_cuts[m_cut + 1] - from), format);
        }
        return true;
    }

private:
    const ShownText m_shown;
    QList<FormatSpan> m_spans;
    QList<qsizetype> m_cuts;
    QTextCursor m_cursor;
    QList<const FormatSpan *> m_active;
    qsizetype m_nextSpan = 0;
    qsizetype m_cut = 0;
};

MDBlocksView::MDBlocksView(QList<MDBlock> blocks, Workspace &workspace, QWidget *parent)
    : QWidget(parent)
    , m_blocks(std::move(blocks))
    , m_workspace(workspace)
{
    QVBoxLayout *column = newColumn(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // Blocks keep their own heights; space beyond them stays below the last one.
    column->addStretch(1);
    m_nextPiece.setSingleShot(true);
    m_nextPiece.setInterval(0);
    connect(&m_nextPiece, &QTimer::timeout, this, &MDBlocksView::buildPiece);
    rebuild();
}

MDBlocksView::~MDBlocksView() = default;

void MDBlocksView::fillDocument(QTextDocument &document, const MDText &text, const QFont &base,
                                const QWidget &appearanceSource)
{
    MDDocumentWriter(document, text, base, appearanceSource).write();
}

bool MDBlocksView::opensLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return !url.isRelative()
        && (scheme == u"http" || scheme == u"https" || scheme == u"mailto");
}

void MDBlocksView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        rebuild();
}

void MDBlocksView::rebuild()
{
    if (m_rebuilding)
        return;
    m_rebuilding = true;
    m_nextPiece.stop();
    QLayout *column = layout();
    while (column->count() > 1) {
        QLayoutItem *item = column->takeAt(0);
        delete item->widget();
        delete item;
    }
    m_run = nullptr;
    m_next = 0;
    m_writer.reset();
    m_writing.reset();
    buildPiece();
    m_rebuilding = false;
}

void MDBlocksView::buildPiece()
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    QElapsedTimer clock;
    clock.start();
    qsizetype eagerLeft = m_next == 0 && !m_writer ? kEagerCharacters : 0;
    // Every piece writes something, so that any budget finishes; a long text block may take
    // several pieces to write.
    while (!isComplete()) {
        const MDBlock &block = m_blocks[m_next];
        const qsizetype characters = characterCount(block);
        const bool eager = characters <= eagerLeft;
        eagerLeft = eager ? eagerLeft - characters : 0;
        if (block.kind != MDBlock::Kind::table) {
            if (!m_writer) {
                m_writing = ReadOnlyTextView::newDocument();
                m_writer
                    = std::make_unique<MDDocumentWriter>(*m_writing, block.text, font(), *this);
            }
            if (!m_writer->write(eager ? nullptr : &clock, kPieceBudgetMs))
                break;
            m_writer.reset();
        }
        ++m_next;
        if (!m_run || m_run->layout()->count() == kRunLength) {
            m_run = new QWidget(this);
            newColumn(m_run);
            // Before the stretch, which keeps the space beyond the blocks below the last one.
            column->insertWidget(column->count() - 1, m_run);
            if (isVisible()) {
                m_run->resize(width(), 0);
                m_run->show();
            }
        }
        QWidget *widget = block.kind == MDBlock::Kind::table
            ? table(block)
            : static_cast<QWidget *>(textView(std::move(m_writing)));
        m_run->layout()->addWidget(widget);
        // Laid out at the column's width at once when the view is already shown, so that the
        // piece's whole cost falls inside its budget.
        if (isVisible()) {
            widget->resize(width(),
                           widget->hasHeightForWidth() ? widget->heightForWidth(width())
                                                       : widget->sizeHint().height());
            widget->show();
        }
        if (!eager && clock.elapsed() >= kPieceBudgetMs)
            break;
    }
    if (isComplete())
        Q_EMIT built();
    else
        m_nextPiece.start();
}

ReadOnlyTextView *MDBlocksView::textView(std::unique_ptr<QTextDocument> document)
{
    auto *view = new ReadOnlyTextView(std::move(document), m_run);
    connect(view, &QTextBrowser::anchorClicked, this, &MDBlocksView::openLink);
    return view;
}

QWidget *MDBlocksView::table(const MDBlock &block)
{
    return new MarkdownTableView(
        block, [this](const QUrl &url) { openLink(url); }, m_run);
}

void MDBlocksView::openLink(const QUrl &url)
{
    if (opensLink(url))
        m_workspace.openURL(url);
}

} // namespace mopsel
