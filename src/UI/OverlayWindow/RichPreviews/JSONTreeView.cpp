// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/RichPreviews/JSONTreeView.h"

#include <algorithm>

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>

#include "Core/Localization/L10n.h"
#include "UI/OverlayWindow/PreviewClipboard.h"
#include "UI/OverlayWindow/PreviewScrollBars.h"
#include "UI/OverlayWindow/RichPreviews/JSONTreeModel.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

constexpr qreal kFontSize = 12.5;
constexpr int kJsonTreeInset = 14;
constexpr int kIndentation = 20;
// Each row is padded by 1 at top and bottom, and rows lie 2 apart.
constexpr int kRowPadding = 2;
constexpr int kGap = 6;
constexpr int kMenuIconSize = 16;

QColor keyColor()
{
    return QColor::fromRgbF(0.6f, 0.75f, 0.98f);
}

// There is no default branch, so the compiler can point out a kind added later. Null and the
// containers leave the switch and share the secondary text colour, resolved for the given widget.
QColor valueColor(JSONNode::Kind kind, const QWidget &widget)
{
    switch (kind) {
    case JSONNode::Kind::string:
        return QColor::fromRgbF(0.95f, 0.65f, 0.4f);
    case JSONNode::Kind::number:
        return QColor::fromRgbF(0.9f, 0.85f, 0.5f);
    case JSONNode::Kind::boolean:
        return QColor::fromRgbF(0.75f, 0.55f, 0.95f);
    case JSONNode::Kind::null:
    case JSONNode::Kind::object:
    case JSONNode::Kind::array:
        break;
    }
    return DynamicColors::resolved(DynamicColors::secondaryText(), widget);
}

// Where a row's value starts: after its key label and the gap.
qreal valueLeft(const QFontMetricsF &metrics, const QModelIndex &index, qreal left)
{
    // Painting and placing the field both use this result, so the field opens exactly where the
    // value is drawn. The root has no label, and its value starts at the left edge.
    const QVariant label = index.data(JSONTreeModel::LabelRole);
    if (!label.isValid())
        return left;
    // The colon is measured with the label because it is drawn with it: a label and colon 40 wide
    // from left 0 put the value at 46.
    return left + metrics.horizontalAdvance(label.toString() + u':') + kGap;
}

// The read-only field over a string or number: the mouse selects, and Ctrl+C copies the
// selection as the menus copy.
class ValueField final : public QPlainTextEdit
{
public:
    // The clipboard is kept by reference and must outlive the field.
    ValueField(PreviewClipboard &clipboard, QWidget *parent)
        : QPlainTextEdit(parent), m_clipboard(clipboard)
    {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Without wrapping, the field breaks lines only where the text does, and with no frame or
        // document margin its text lies close to the painted value.
        setLineWrapMode(QPlainTextEdit::NoWrap);
        setFrameShape(QFrame::NoFrame);
        // With this policy Qt leaves a secondary click to the parent widget, so the field shows no
        // editing menu of its own.
        setContextMenuPolicy(Qt::NoContextMenu);
        document()->setDocumentMargin(0);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Caught before the base class, which would write to the system clipboard itself instead
        // of going through PreviewClipboard.
        if (event->matches(QKeySequence::Copy)) {
            QString text = textCursor().selectedText();
            // selectedText() gives U+2029 between blocks, not a newline, so a selection over two
            // lines would otherwise be pasted with that character in it.
            text.replace(QChar::ParagraphSeparator, u'\n');
            if (!text.isEmpty())
                m_clipboard.writeText(text);
            // Accepted even when nothing is selected: the clipboard then keeps its content, and
            // the key does not travel on to the parent.
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

private:
    PreviewClipboard &m_clipboard;
};

// Draws one row: the key label, then the value in its kind's colour or the container's summary,
// each line of a multi-line string on a line of its own, all as plain text.
class JSONNodeRow final : public QStyledItemDelegate
{
public:
    JSONNodeRow(PreviewClipboard &clipboard, QObject *parent)
        : QStyledItemDelegate(parent), m_clipboard(clipboard)
    {
    }

    // The base class is not called, so no selection, focus or icon is drawn. The vertical steps
    // here must match sizeHint(), or lines would run out of their row.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        painter->save();
        painter->setFont(option.font);
        const QFontMetricsF metrics(option.font);
        const QRectF area = QRectF(option.rect).adjusted(0, kRowPadding / 2.0, 0, 0);
        const QWidget &widget = *option.widget;
        const QVariant label = index.data(JSONTreeModel::LabelRole);
        if (label.isValid()) {
            painter->setPen(keyColor());
            painter->drawText(QRectF(area.left(), area.top(), area.width(), metrics.height()),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                              metrics.elidedText(label.toString() + u':', Qt::ElideRight,
                                                 area.width()));
        }
        const qreal left = valueLeft(metrics, index, area.left());
        // A label as wide as the row would make this negative, so it stops at 0.
        const qreal width = std::max<qreal>(0, area.right() - left);
        const auto kind = JSONNode::Kind(index.data(JSONTreeModel::KindRole).toInt());
        painter->setPen(valueColor(kind, widget));
        const QStringList lines = index.data(JSONTreeModel::LinesRole).toStringList();
        // A string row can be hundreds of lines high while a few of them show. Lines above the
        // clip are skipped, and since the lines run downwards, the first one below it ends the
        // loop.
        const QRectF visible = painter->hasClipping() ? painter->clipBoundingRect() : area;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QRectF line(left, area.top() + i * metrics.lineSpacing(), width,
                              metrics.height());
            if (line.bottom() < visible.top())
                continue;
            if (line.top() > visible.bottom())
                break;
            painter->drawText(line, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                              metrics.elidedText(lines[i], Qt::ElideRight, width));
        }
        painter->restore();
    }

    // The width is 0 because the single column is stretched to the viewport and long lines are
    // elided. With height 15 and line spacing 16, three lines need 15 + 2 * 16 = 47, and the
    // padding makes it 51.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QFontMetricsF metrics(option.font);
        const qsizetype lines = index.data(JSONTreeModel::LinesRole).toStringList().size();
        const qreal height = metrics.height() + (lines - 1) * metrics.lineSpacing();
        return { 0, int(std::ceil(height)) + kRowPadding * 2 };
    }

    // Called by the view after a double click on a row whose flags allow editing. The field
    // belongs to `parent` and takes the row's font so that its text matches the drawing.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &) const override
    {
        auto *field = new ValueField(m_clipboard, parent);
        field->setFont(option.font);
        return field;
    }

    // Filled from ValueRole rather than LinesRole, so text that the drawing cuts can still be
    // selected here. The cast holds because createEditor() makes nothing but a ValueField.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        static_cast<ValueField *>(editor)->setPlainText(
            index.data(JSONTreeModel::ValueRole).toString());
    }

    // Empty on purpose: the base class would hand the editor's content to the model's setData().
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override { }

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override
    {
        const QFontMetricsF metrics(option.font);
        const int left = int(valueLeft(metrics, index, option.rect.left()));
        // QRect::right() is the last pixel inside the rectangle, hence the + 1: from left 46 to
        // right 299 the width is 254.
        editor->setGeometry(QRect(left, option.rect.top(), option.rect.right() - left + 1,
                                  option.rect.height()));
    }

private:
    PreviewClipboard &m_clipboard;
};

} // namespace

// The model and the delegate are children of the view and go with it. The clipboard is only
// referred to, by the view, the delegate and the fields, so it must outlive them.
JSONTreeView::JSONTreeView(JSONNode::Ptr root, PreviewClipboard &clipboard, QWidget *parent)
    : QTreeView(parent)
    , m_clipboard(clipboard)
    , m_model(new JSONTreeModel(std::move(root), this))
{
    setFont(Fonts::monospaced(kFontSize));
    setHeaderHidden(true);
    // The one column takes the whole viewport width. This goes with the zero width from sizeHint()
    // and the horizontal scroll bar being off.
    header()->setStretchLastSection(true);
    // A string with line breaks makes its row higher than the others, so heights have to be asked
    // for row by row.
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Containers are not editable, so a double click on one falls through to the tree's own
    // expanding and collapsing.
    setEditTriggers(QAbstractItemView::DoubleClicked);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setIndentation(kIndentation);
    viewport()->setAutoFillBackground(false);
    PreviewScrollBars::apply(*this);
    setItemDelegate(new JSONNodeRow(clipboard, this));
    // Must come before expandToDepth(), which needs the rows to exist; setting a model also
    // forgets what was expanded.
    setModel(m_model);
    // The root and its children start open; everything deeper starts closed.
    expandToDepth(1);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &JSONTreeView::showContextMenu);
}

JSONTreeView::~JSONTreeView() = default;

// The actions use the menu as their context object, so their connections end with it. They capture
// what they need and not `this`, because the menu may belong to another parent than the view.
QMenu *JSONTreeView::contextMenuFor(const QModelIndex &index, QWidget *parent)
{
    const JSONNode *node = m_model->nodeAt(index);
    if (!node)
        return nullptr;
    auto *menu = new QMenu(parent);
    const QColor ink = menu->palette().color(QPalette::WindowText);
    const auto icon = [&](QStringView name) {
        return QIcon(Symbols::pixmap(name, kMenuIconSize, ink, devicePixelRatioF()));
    };
    // The tree is kept alive by the command, whatever happens to the view meanwhile.
    const JSONNode::Ptr root = m_model->root();
    // A local name for the clipboard lets the commands capture the object itself; naming
    // m_clipboard in them would capture the view.
    PreviewClipboard &clipboard = m_clipboard;
    if (node->isContainer()) {
        menu->addAction(icon(u"curlybraces"),
                        L10n::text({ .en = u"Copy JSON", .zh = u"複製 JSON" }), menu,
                        [&clipboard, root, node] { clipboard.writeText(node->serialized(0)); });
    } else {
        menu->addAction(icon(u"doc.on.doc"), L10n::text({ .en = u"Copy Value", .zh = u"複製值" }),
                        menu, [&clipboard, root, node] {
                            clipboard.writeText(node->leafValue().value_or(QString()));
                        });
    }
    // The root has no label and so gets no Copy Key. For an array element the copied text is its
    // position, such as "2".
    if (const std::optional<QString> label = m_model->labelAt(index)) {
        menu->addAction(icon(u"key.horizontal"),
                        L10n::text({ .en = u"Copy Key", .zh = u"複製鍵名" }), menu,
                        [&clipboard, key = *label] { clipboard.writeText(key); });
    }
    return menu;
}

// The position is in viewport coordinates, as a scroll area reports it, which suits indexAt() and
// is why the viewport maps it to the screen. Empty space below the rows gives no menu.
void JSONTreeView::showContextMenu(const QPoint &position)
{
    QMenu *menu = contextMenuFor(indexAt(position), this);
    if (!menu)
        return;
    // popup() returns at once, so the menu has to delete itself when closed; otherwise each click
    // would leave one behind until the view goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(viewport()->mapToGlobal(position));
}

void JSONTreeView::updateGeometries()
{
    // The base class goes first, since it sets the viewport margins itself and would otherwise
    // overwrite the inset.
    QTreeView::updateGeometries();
    // The tree sets its margins here for its header, which is hidden: the inset replaces them.
    setViewportMargins(kJsonTreeInset, kJsonTreeInset, kJsonTreeInset, kJsonTreeInset);
}

void JSONTreeView::changeEvent(QEvent *event)
{
    QTreeView::changeEvent(event);
    // Summaries are chosen in the interface language when drawn.
    if (event->type() == QEvent::LanguageChange)
        viewport()->update();
}

} // namespace mopsel
