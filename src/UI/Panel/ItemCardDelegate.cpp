// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/ItemCardDelegate.h"

#include <cmath>

#include <QAbstractItemView>
#include <QDateTime>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "Core/Panel/EditFlow.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/Panel/CardListModel.h"
#include "UI/Panel/CardLoaderScheduler.h"
#include "UI/Panel/CardSurface.h"
#include "UI/Panel/InlineRenameField.h"
#include "UI/Panel/NumberBadge.h"
#include "UI/Panel/RelativeTimeText.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/OutsideText.h"
#include "UI/Shared/PanelSurface.h"

namespace mopsel {

namespace {

// Draws the cards of a list view and keeps a rename editor over the title of the card being
// renamed. One layout function supplies the geometry for both, so the editor covers exactly the
// place where painting leaves the title out. The side length drives that layout and the size hint
// alike. Changes of the renamed item, inserted rows and model resets all lead to one function that
// opens or closes the editor; the view then comes back to the delegate to create and place it.
constexpr qreal frameInset = 5;
constexpr qreal captionHeight = 62;
constexpr qreal captionPadding = 12;
constexpr qreal rowHeight = 22;

QFont titleFont()
{
    return Fonts::system(12.5, QFont::DemiBold);
}

QFont footerFont()
{
    return Fonts::system(11);
}

QColor primaryAt(Appearance appearance, float opacity)
{
    QColor color = DynamicColors::primary(appearance);
    color.setAlphaF(opacity);
    return color;
}

} // namespace

ItemCardDelegate::ItemCardDelegate(QAbstractItemView &view, CardListModel &model,
                                   CardLoaderScheduler *scheduler, const AppSettings *settings,
                                   qreal side)
    : QStyledItemDelegate(&view)
    , m_view(view)
    , m_model(model)
    , m_scheduler(scheduler)
    , m_settings(settings)
    , m_side(side)
{
    view.installEventFilter(this);
    connect(&model.store().edit(), &EditFlow::renamingItemIDChanged, this,
            &ItemCardDelegate::followRenaming);
    // The renamed item may not have a row yet when the edit flow names it, and a reset invalidates
    // the persistent index of the open editor. Both signals therefore look the row up again.
    connect(&model, &QAbstractItemModel::rowsInserted, this, &ItemCardDelegate::followRenaming);
    connect(&model, &QAbstractItemModel::modelReset, this, &ItemCardDelegate::followRenaming);
}

ItemCardDelegate::~ItemCardDelegate() = default;

void ItemCardDelegate::setSide(qreal side)
{
    if (qFuzzyCompare(m_side, side))
        return;
    // Stored before the signal, because the view's new layout asks sizeHint, which reads it. The
    // empty index names no single row, as the side applies to every card.
    m_side = side;
    Q_EMIT sizeHintChanged({});
}

// Works from the card's edges inwards: the caption is measured up from the bottom, and its two
// text rows give way to the fixed widths at their right. With a side of 200 and the card at the
// origin, the content runs from y 5 to 133 and the caption from 138 to 195.
ItemCardDelegate::CardLayout ItemCardDelegate::layout(const QRectF &cell) const
{
    CardLayout out;
    out.card = QRectF(cell.center().x() - m_side / 2, cell.center().y() - m_side / 2, m_side,
                      m_side);
    const QRectF &card = out.card;
    // A side under 72 leaves no room between frame and caption; the height then stays at 0 instead
    // of turning negative.
    out.content = QRectF(card.left() + frameInset, card.top() + frameInset,
                         card.width() - 2 * frameInset,
                         std::max<qreal>(0, m_side - 2 * frameInset - captionHeight));
    out.caption = QRectF(card.left() + captionPadding, card.bottom() - captionHeight,
                         card.width() - 2 * captionPadding, captionHeight - frameInset);
    // Centres the two rows as a block in the caption: for a side of 200 that is 138 + (57 - 44) /
    // 2 = 144.5, with the second row at 166.5.
    const qreal firstRow = out.caption.top() + (out.caption.height() - 2 * rowHeight) / 2;
    out.badgeFrame = QRectF(out.caption.right() - NumberBadge::frameWidth, firstRow,
                            NumberBadge::frameWidth, NumberBadge::frameHeight);
    // The badge's room is kept free even when the card has no badge, so a title is not elided anew
    // when numbers come and go.
    out.title = QRectF(out.caption.left(), firstRow,
                       out.badgeFrame.left() - 6 - out.caption.left(), rowHeight);
    const qreal secondRow = firstRow + rowHeight;
    const qreal timeWidth = 64;
    out.time = QRectF(out.caption.right() - timeWidth, secondRow, timeWidth, rowHeight);
    out.footer = QRectF(out.caption.left(), secondRow,
                        out.time.left() - 6 - out.caption.left(), rowHeight);
    return out;
}

// Paints from back to front: shadow, ground with outline, texts, badge. The card's view state may
// be missing; the card then has no raised shadow and no footer. Everything is read anew from the
// model and settings on each call, only shadows are kept between calls.
void ItemCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    const auto item = index.data(CardListModel::ItemRole).value<ClipboardItem>();
    if (m_scheduler)
        m_scheduler->rowShown(index.row());
    const CardViewState *state = m_model.states().find(item.id);
    const Appearance appearance = DynamicColors::appearanceOf(option.palette);
    const bool indexStyle = m_settings && m_settings->cardStyle() == CardStyle::index;
    const bool hoverEffects = !m_settings || m_settings->hoverEffects();
    const CardLayout rects = layout(option.rect);

    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    if (!CardShadow::isFlat(m_side)) {
        const bool elevated = hoverEffects && state && state->hovered;
        m_shadow.paint(p, rects.card, cornerRadius, CardShadow::style(appearance, elevated));
    }

    const QColor ground = (indexStyle ? CardSurface::indexPaper() : PanelSurface::elevated())
                              .resolved(appearance);
    const bool selected = index.data(CardListModel::SelectedRole).toBool();
    QPen outline(selected ? DynamicColors::mopselGold().resolved(appearance)
                          : (indexStyle ? CardSurface::indexBorder() : ChromeGray::border())
                                .resolved(appearance));
    outline.setWidthF(selected ? 2 : 1);
    p.setBrush(ground);
    p.setPen(outline);
    // A pen is centred on its path, so the path moves in by half the pen's width. The outline thus
    // stays inside the card at either width: by 1 for a selected card, by 0.5 otherwise.
    const qreal half = outline.widthF() / 2;
    p.drawRoundedRect(rects.card.adjusted(half, half, -half, -half), cornerRadius, cornerRadius);

    const QColor ink = indexStyle ? CardSurface::indexInk().resolved(appearance)
                                  : primaryAt(appearance, 0.85f);
    const QColor secondary = indexStyle ? CardSurface::indexInkSecondary().resolved(appearance)
                                        : primaryAt(appearance, 0.5f);
    // While the card is being renamed the editor lies on this rectangle, and a title painted here
    // would lie beneath it.
    if (!index.data(CardListModel::RenamingRole).toBool()) {
        p.setFont(titleFont());
        p.setPen(ink);
        const QString title = OutsideText::singleLine(item.displayTitle());
        p.drawText(rects.title, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(titleFont()).elidedText(title, Qt::ElideRight,
                                                         rects.title.width()));
    }
    p.setFont(footerFont());
    p.setPen(secondary);
    if (state && !state->footerText.isEmpty()) {
        const QString footer = OutsideText::singleLine(state->footerText);
        // Elided in the middle, so that both the start and the end of a long footer stay readable,
        // unlike the title, which loses its end.
        p.drawText(rects.footer, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(footerFont()).elidedText(footer, Qt::ElideMiddle,
                                                          rects.footer.width()));
    }
    // createdAt counts seconds with a fraction, while Qt wants whole milliseconds: 1.5 becomes
    // 1500.
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(qint64(item.createdAt * 1000));
    p.drawText(rects.time, Qt::AlignRight | Qt::AlignVCenter,
               RelativeTimeText::shortText(created, QDateTime::currentDateTime()));

    const QVariant number = index.data(CardListModel::QuickPasteIndexRole);
    // An invalid value means that the card has no quick-paste number. Even with a number the
    // badge's layout may come back empty, and then nothing is drawn.
    if (number.isValid()) {
        const bool cmdHeld = index.data(CardListModel::CmdHeldRole).toBool();
        if (const auto badge =
                NumberBadge::layout(rects.badgeFrame.center(), number.toInt(), cmdHeld))
            NumberBadge::paint(p, *badge, cmdHeld, appearance);
    }
    p.restore();
}

QSize ItemCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Rounded up so that a fractional side still fits: 151.2 gives a cell of 152, in which layout
    // centres the card with 0.4 to spare on each side.
    const int side = int(std::ceil(m_side));
    return { side, side };
}

// Called by the view when followRenaming opens the persistent editor. The field gets the font and
// ink that paint uses for the title, so the text keeps its look when editing starts. It receives
// the store as well, since saving does not pass through setModelData.
QWidget *ItemCardDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                        const QModelIndex &index) const
{
    const auto item = index.data(CardListModel::ItemRole).value<ClipboardItem>();
    auto *field = new InlineRenameField(item, m_model.store(), parent);
    const Appearance appearance = DynamicColors::appearanceOf(m_view);
    const bool indexStyle = m_settings && m_settings->cardStyle() == CardStyle::index;
    field->setLook(titleFont(), indexStyle ? CardSurface::indexInk().resolved(appearance)
                                           : primaryAt(appearance, 0.85f));
    return field;
}

void ItemCardDelegate::setEditorData(QWidget *, const QModelIndex &) const
{
    // The field takes the item's title once, when it opens; later data changes of the row must
    // not overwrite what the user types.
}

void ItemCardDelegate::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const
{
    // Saving goes through the store (Return or focus loss), never through the item model.
}

void ItemCardDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                            const QModelIndex &) const
{
    // Rounds outwards to whole pixels, so no part of the title's place stays uncovered: a row from
    // 144.5 to 166.5 gives an editor from 144 to 167.
    editor->setGeometry(layout(option.rect).title.toAlignedRect());
}

bool ItemCardDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // The view's own events are only looked at; the base class treats what it filters as an
    // editor.
    if (watched == &m_view) {
        if (event->type() == QEvent::PaletteChange) {
            // Cached shadows were painted for the old appearance. They must go before the repaint,
            // which takes its other colours from the new palette anyway.
            m_shadow.clear();
            m_view.viewport()->update();
        }
        return false;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

// Brings the open editor in line with the edit flow and may be called at any time. If the renamed
// item still has the same row index, nothing happens and the typed text survives. If the name
// passes from one card to another, the first editor closes and the second opens in the same call.
// An item without a row in this list gets no editor.
void ItemCardDelegate::followRenaming()
{
    const std::optional<ItemId> id = m_model.store().edit().renamingItemID();
    const std::optional<int> row = id ? m_model.rowOf(*id) : std::nullopt;
    const QModelIndex target = row ? m_model.index(*row) : QModelIndex();
    if (m_editing.isValid() && m_editing != target) {
        m_view.closePersistentEditor(m_editing);
        // Cleared so that the check below sees no open editor and can open the next one.
        m_editing = QPersistentModelIndex();
    }
    if (target.isValid() && !m_editing.isValid()) {
        m_editing = target;
        m_view.openPersistentEditor(target);
    }
}

} // namespace mopsel
