// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QHash>
#include <QList>
#include <QWidget>

#include "UI/OverlayWindow/FilePreviews/MDBlock.h"

class QTextDocument;
class QUrl;

namespace mopsel {

// The grid of one markdown table, drawn as one widget: rows of cells with no spacing, as many
// columns as the longest row (shorter rows leave their last columns empty), every column of
// equal width across the full width given. The header row lies on the border grey tier, every
// second body row on the sunken tier, and the grid is clipped to a rounded outline. A table of
// hundreds of cells stays one widget: the cells are laid-out documents, not text views. The text
// of a body cell is selected with the mouse (a drag, or a double click for a word) and copied
// with the copy key; header text is not selectable; links can be clicked. GUI thread only.
class MarkdownTableView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MarkdownTableView)

public:
    using LinkHandler = std::function<void(const QUrl &)>;

    // Header cells in the semibold cell font, body cells in the regular one; colours follow the
    // appearance of the palette inherited from `parent`.
    MarkdownTableView(const MDBlock &block, LinkHandler onLink, QWidget *parent);
    ~MarkdownTableView() override;

    int columnCount() const { return m_columns; }
    int rowCount() const { return int(m_rows.size()); }
    // The cell's document, or null where a short row leaves the column empty.
    const QTextDocument *cellDocument(int row, int column) const;
    // The cell's rectangle at the current width, insets included.
    QRect cellRect(int row, int column) const;
    // The selected part of a body cell's text, empty when nothing is selected.
    QString selectedText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // The rows' tops at `width` (one more entry for the bottom), measured once per width.
    const QList<int> &rowTops(int width) const;
    // Lays the cells' documents out for `width`, as painting and hit tests need them.
    void layOutCells(int width) const;
    QString anchorAt(const QPoint &position) const;
    // The cell under `position` as row and column, or -1 and -1.
    std::pair<int, int> cellAt(const QPoint &position) const;
    // The text position in the selected cell nearest to `position`.
    int positionInSelectedCell(const QPoint &position) const;

    std::vector<std::vector<std::unique_ptr<QTextDocument>>> m_rows;
    int m_columns = 0;
    LinkHandler m_onLink;
    // The layout asks for the height at several widths in one pass (the hint's width, the
    // viewport's with and without its scroll bar); laying every cell out again for each of them
    // made a long document's layout passes quadratic.
    mutable QHash<int, QList<int>> m_topsByWidth;
    mutable int m_cellsWidth = -1;
    // The body cell holding the selection, with its anchor and moving end.
    int m_selectionRow = -1;
    int m_selectionColumn = -1;
    int m_selectionAnchor = 0;
    int m_selectionEnd = 0;
    bool m_dragging = false;
};

} // namespace mopsel
