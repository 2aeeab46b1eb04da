// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/FilePreviews/MarkdownTableView.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include "UI/OverlayWindow/FilePreviews/MDBlocksView.h"
#include "UI/OverlayWindow/FilePreviews/ReadOnlyTextView.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"

namespace mopsel {

namespace {

// Shows a markdown table in one widget and handles selecting, copying and link clicks inside it.
// The constructor fills one text document per cell; layOutCells() then wraps them for a width and
// records where each row starts, and painting, hit tests and height queries all work from those
// row tops. A document holds the layout of one width at a time, so code that draws or hit-tests
// must first lay the cells out for the current width. The mouse handlers keep a single selection,
// a cell plus two text positions, which paintEvent() and selectedText() read back.
constexpr qreal kCellFontSize = 12.5;
constexpr qreal kRadius = 6;
// Space above and below the grid.
constexpr int kMargin = 2;
constexpr int kInsetX = 10;
constexpr int kHeaderInsetY = 6;
constexpr int kBodyInsetY = 5;
// Number of widths whose row tops are kept; one more new width empties the cache first.
constexpr qsizetype kMeasuredWidths = 4;

int insetY(int row)
{
    return row == 0 ? kHeaderInsetY : kBodyInsetY;
}

} // namespace

MarkdownTableView::MarkdownTableView(const MDBlock &block, LinkHandler onLink, QWidget *parent)
    : QWidget(parent)
    , m_onLink(std::move(onLink))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without tracking, moves arrive only while a button is held, and the cursor could not change
    // over a link.
    setMouseTracking(true);
    // A click gives the keyboard to the table, so that the copy key reaches its selection.
    setFocusPolicy(Qt::ClickFocus);
    const auto addRow = [this](const QList<MDText> &cells, bool header) {
        const QFont font = Fonts::system(kCellFontSize, header ? QFont::DemiBold : QFont::Normal);
        std::vector<std::unique_ptr<QTextDocument>> row;
        for (const MDText &cell : cells) {
            auto document = ReadOnlyTextView::newDocument();
            MDBlocksView::fillDocument(*document, cell, font, *this);
            row.push_back(std::move(document));
        }
        // The longest row sets the column count, so a body row longer than the header widens the
        // grid.
        m_columns = std::max(m_columns, int(row.size()));
        m_rows.push_back(std::move(row));
    };
    // The header must go in first, even when it has no cells: insets, fill and selection all take
    // row 0 to be the header.
    addRow(block.header, true);
    for (const QList<MDText> &row : block.rows)
        addRow(row, false);
}

// Defined here because the header only forward-declares QTextDocument, and unique_ptr needs the
// complete type to delete it.
MarkdownTableView::~MarkdownTableView() = default;

const QTextDocument *MarkdownTableView::cellDocument(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= int(m_rows[size_t(row)].size()))
        return nullptr;
    // Laid out as shown, so that its size is the one drawn.
    layOutCells(width());
    return m_rows[size_t(row)][size_t(column)].get();
}

QRect MarkdownTableView::cellRect(int row, int column) const
{
    // rowTops() alone may answer from the cache and leave the documents wrapped for another width.
    layOutCells(width());
    const QList<int> &tops = rowTops(width());
    if (row < 0 || row >= rowCount() || m_columns == 0)
        return {};
    // Multiplying before dividing spreads the rounding so that neighbours share an edge: width 100
    // with 3 columns gives edges 0, 33, 66 and 100. layOutCells() uses the same arithmetic, so the
    // two must change together.
    const int left = width() * column / m_columns;
    const int right = width() * (column + 1) / m_columns;
    return QRect(left, tops[row], right - left, tops[row + 1] - tops[row]);
}

// The reference points into the cache, so a later call for a new width can invalidate it.
const QList<int> &MarkdownTableView::rowTops(int width) const
{
    if (!m_topsByWidth.contains(width))
        layOutCells(width);
    return m_topsByWidth[width];
}

void MarkdownTableView::layOutCells(int width) const
{
    // Known row tops are not enough to skip the work: the documents must also be wrapped for this
    // width now.
    if (width == m_cellsWidth && m_topsByWidth.contains(width))
        return;
    m_cellsWidth = width;
    QList<int> tops { kMargin };
    for (size_t r = 0; r < m_rows.size(); ++r) {
        qreal tallest = 0;
        for (size_t c = 0; c < m_rows[r].size(); ++c) {
            const int columnWidth = (width * int(c + 1) / std::max(1, m_columns))
                - (width * int(c) / std::max(1, m_columns));
            QTextDocument &document = *m_rows[r][c];
            // A column of 33 pixels leaves 13 for text. The floor of 1 matters in narrow columns,
            // since Qt takes a text width of -1 to mean no wrapping.
            document.setTextWidth(std::max(1, columnWidth - 2 * kInsetX));
            tallest = std::max(tallest, document.size().height());
        }
        // Each entry is the previous top plus the tallest cell rounded up and both insets. A
        // header 15.2 high puts the first body row at 2 + 16 + 12 = 30.
        tops.append(tops.last() + int(std::ceil(tallest)) + 2 * insetY(int(r)));
    }
    if (!m_topsByWidth.contains(width) && m_topsByWidth.size() >= kMeasuredWidths)
        m_topsByWidth.clear();
    m_topsByWidth.insert(width, tops);
}

int MarkdownTableView::heightForWidth(int width) const
{
    return rowTops(width).last() + kMargin;
}

// The layout asks heightForWidth() for the real height; the hints only use the width the table
// already has, so they never lay the cells out for a width it will not get.
QSize MarkdownTableView::sizeHint() const
{
    // The width is -1 until the first layout, which gives a height hint of 0; after that the row
    // tops come from the cache.
    return { 200, m_cellsWidth > 0 ? rowTops(m_cellsWidth).last() + kMargin : 0 };
}

QSize MarkdownTableView::minimumSizeHint() const
{
    return { 0, 0 };
}

void MarkdownTableView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The height depends on the width, so the layout is asked again only when the height it gave
    // does not fit.
    if (heightForWidth(width()) != height())
        updateGeometry();
}

void MarkdownTableView::paintEvent(QPaintEvent *)
{
    layOutCells(width());
    // This reference stays valid through the loops below, because cellRect() asks for the same
    // width and so leaves the cache alone.
    const QList<int> &tops = rowTops(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on whole pixels inside the widget.
    const QRectF frame = QRectF(0, tops.first(), width(), tops.last() - tops.first())
                             .adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(frame, kRadius, kRadius);

    painter.save();
    // The row fills span the full width and would otherwise cover the rounded corners. The outline
    // is drawn after the clip is lifted, so that it keeps its full thickness.
    painter.setClipPath(outline);
    for (int r = 0; r < rowCount(); ++r) {
        // The header, then every second body row (the second, the fourth, ...).
        if (r != 0 && r % 2 == 1)
            continue;
        const DynamicColor tier = r == 0 ? ChromeGray::border() : ChromeGray::sunken();
        painter.fillRect(QRectF(0, tops[r], width(), tops[r + 1] - tops[r]),
                         DynamicColors::resolved(tier, *this));
    }
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // The document layout draws plain text in the Text role, so that role is given the window's
    // text colour.
    context.palette.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    for (int r = 0; r < rowCount(); ++r) {
        for (int c = 0; c < int(m_rows[size_t(r)].size()); ++c) {
            const QRect cell = cellRect(r, c);
            painter.save();
            painter.translate(cell.left() + kInsetX, cell.top() + insetY(r));
            QTextDocument &document = *m_rows[size_t(r)][size_t(c)];
            // A copy per cell keeps the selection from showing up in the cells drawn after it.
            QAbstractTextDocumentLayout::PaintContext cellContext = context;
            if (r == m_selectionRow && c == m_selectionColumn
                && m_selectionAnchor != m_selectionEnd) {
                QAbstractTextDocumentLayout::Selection selection;
                selection.cursor = QTextCursor(&document);
                selection.cursor.setPosition(m_selectionAnchor);
                selection.cursor.setPosition(m_selectionEnd, QTextCursor::KeepAnchor);
                selection.format.setBackground(palette().brush(QPalette::Highlight));
                selection.format.setForeground(palette().brush(QPalette::HighlightedText));
                cellContext.selections.append(selection);
            }
            document.documentLayout()->draw(&painter, cellContext);
            painter.restore();
        }
    }
    painter.restore();
    painter.setPen(QPen(DynamicColors::resolved(ChromeGray::interactive(), *this), 1));
    painter.drawPath(outline);
}

QString MarkdownTableView::anchorAt(const QPoint &position) const
{
    layOutCells(width());
    for (int r = 0; r < rowCount(); ++r) {
        for (int c = 0; c < int(m_rows[size_t(r)].size()); ++c) {
            const QRect cell = cellRect(r, c);
            if (!cell.contains(position))
                continue;
            // Undoes the translation paintEvent() applies before drawing the cell; both must use
            // the same insets.
            const QPointF inside = position - QPointF(cell.left() + kInsetX, cell.top() + insetY(r));
            return m_rows[size_t(r)][size_t(c)]->documentLayout()->anchorAt(inside);
        }
    }
    return {};
}

std::pair<int, int> MarkdownTableView::cellAt(const QPoint &position) const
{
    for (int r = 0; r < rowCount(); ++r) {
        for (int c = 0; c < int(m_rows[size_t(r)].size()); ++c) {
            if (cellRect(r, c).contains(position))
                return { r, c };
        }
    }
    return { -1, -1 };
}

// Needs a selected cell, since the row and column index the cells unchecked. The point may lie
// outside that cell: the fuzzy hit test then picks a near position, so a drag that leaves the cell
// keeps selecting within it.
int MarkdownTableView::positionInSelectedCell(const QPoint &position) const
{
    const QRect cell = cellRect(m_selectionRow, m_selectionColumn);
    const QPointF inside
        = position - QPointF(cell.left() + kInsetX, cell.top() + insetY(m_selectionRow));
    const QTextDocument &document = *m_rows[size_t(m_selectionRow)][size_t(m_selectionColumn)];
    const int at = document.documentLayout()->hitTest(inside, Qt::FuzzyHit);
    return at < 0 ? 0 : at;
}

QString MarkdownTableView::selectedText() const
{
    if (m_selectionRow < 0 || m_selectionAnchor == m_selectionEnd)
        return {};
    QTextCursor cursor(m_rows[size_t(m_selectionRow)][size_t(m_selectionColumn)].get());
    cursor.setPosition(m_selectionAnchor);
    // The end may lie before the anchor after a backward drag; the cursor accepts either order.
    cursor.setPosition(m_selectionEnd, QTextCursor::KeepAnchor);
    // Line breaks inside a cell come out as line feeds, not the document's paragraph marks.
    return cursor.selectedText().replace(QChar::ParagraphSeparator, u'\n');
}

void MarkdownTableView::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const auto [row, column] = cellAt(event->position().toPoint());
    // Any left press drops the old selection, including one on the header or outside the cells.
    m_dragging = false;
    m_selectionRow = -1;
    m_selectionColumn = -1;
    m_selectionAnchor = m_selectionEnd = 0;
    // Header text is not selectable.
    if (row > 0) {
        // The cell must be stored before positionInSelectedCell() is called, which reads it.
        m_selectionRow = row;
        m_selectionColumn = column;
        m_selectionAnchor = m_selectionEnd = positionInSelectedCell(event->position().toPoint());
        m_dragging = true;
    }
    update();
}

void MarkdownTableView::mouseMoveEvent(QMouseEvent *event)
{
    // Moves also arrive with no button held, and a press on the header starts no drag.
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        m_selectionEnd = positionInSelectedCell(event->position().toPoint());
        update();
    }
    const bool overLink = !anchorAt(event->position().toPoint()).isEmpty();
    setCursor(overLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void MarkdownTableView::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    // A drag that selected text is no click on a link.
    const QString anchor = anchorAt(event->position().toPoint());
    // A press on the header leaves both positions at 0, so links there open too. The release after
    // a double click that selected a word opens nothing.
    if (event->button() == Qt::LeftButton && !anchor.isEmpty() && m_onLink
        && m_selectionAnchor == m_selectionEnd)
        m_onLink(QUrl(anchor));
    QWidget::mouseReleaseEvent(event);
}

void MarkdownTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt's base implementation calls mousePressEvent(), so the old selection is already cleared
    // here and a drag may have begun.
    QWidget::mouseDoubleClickEvent(event);
    const auto [row, column] = cellAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || row <= 0)
        return;
    m_selectionRow = row;
    m_selectionColumn = column;
    QTextCursor cursor(m_rows[size_t(row)][size_t(column)].get());
    cursor.setPosition(positionInSelectedCell(event->position().toPoint()));
    cursor.select(QTextCursor::WordUnderCursor);
    m_selectionAnchor = cursor.anchor();
    m_selectionEnd = cursor.position();
    // Ends the drag begun by the press handling above, so that a small move does not shrink the
    // selected word.
    m_dragging = false;
    update();
}

void MarkdownTableView::keyPressEvent(QKeyEvent *event)
{
    // With nothing selected the key goes on to the base class, which leaves it for the parent.
    if (event->matches(QKeySequence::Copy) && !selectedText().isEmpty()) {
        QGuiApplication::clipboard()->setText(selectedText());
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MarkdownTableView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // The selection is kept; the repaint lets its highlight follow the palette, whose colours can
    // differ in an inactive window.
    update();
}

} // namespace mopsel
