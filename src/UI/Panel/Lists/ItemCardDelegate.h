// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QHash>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPoint>
#include <QRectF>
#include <QStyledItemDelegate>

#include "Core/Model/DynamicColor.h"
#include "Core/Model/ItemId.h"
#include "Core/Settings/AppSettings.h"
#include "UI/Panel/Cards/CardChrome.h"
#include "UI/Panel/Cards/CardFaceCache.h"
#include "UI/Panel/Cards/CardLayerCache.h"
#include "UI/Panel/Cards/CardPaint.h"
#include "UI/Panel/Cards/CardShadow.h"
#include "UI/Panel/Cards/ItemCardCaption.h"

class QAbstractItemView;
class QVariantAnimation;

namespace mopsel {

class CardListModel;
class CardLoaderScheduler;
class CardServices;
class Motion;
struct CardViewState;

// Paints the complete cards of one card list (the grid, the strip or arrange mode's list), so
// that no card needs a widget of its own: the shadow, the card's shape with its ground and
// border, the hover lift, and the style's face: in the classic style the content over the
// caption, in the index style the tab, the paper and the foot. The content is the face its item's
// type and its loaders' findings call for. The inline rename field is its editor, kept open as a
// persistent editor while the edit flow names a card of the list. Painting a card tells the
// loader scheduler that its row is visible.
//
// The lists report the pointer: setHoveredRow() (or setHovered()) with the row under it, which is
// ignored while hover effects are off; the delegate keeps the hover in the card's state and lifts
// the card 3 pixels with the 0.18 spring, or at once when motion is off. The lifted card and its
// shadow reach a little beyond the cell (liftOffset(), shadowMargin()). Tooltips come from
// helpEvent() as plain text (cardToolTip()).
//
// Made by the card list with its view (the parent) and model; the model, the scheduler, the card
// services and the store behind the model must outlive it. GUI thread only.
class ItemCardDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemCardDelegate)

public:
    // The rectangles of one card, in the view's coordinates, before the hover lift. Parts a card
    // does not show are empty.
    struct CardLayout
    {
        QRectF card;
        // The content face: in the classic style set in by 10 on top and at the sides over the
        // 62-pixel caption; in the index style the paper.
        QRectF content;
        // The classic caption strip, or the index foot.
        QRectF caption;
        // The title text (classic caption or index tab).
        QRectF title;
        QRectF footer;
        // The age: the classic meta line's first text, the index foot's time stamp (before it is
        // turned by −2°).
        QRectF time;
        // The quick-paste badge's fixed 34 × 22 frame, at the caption's trailing end.
        QRectF badgeFrame;
        QRectF dot;
        QRectF titleLine;
        QRectF favicon;
        QRectF pin;
        QRectF category;
        QRectF sourceIcon;
        // Where the rename field lies while the card is renamed.
        QRectF renameField;
        // The index tab.
        QRectF tab;
    };

    static constexpr qreal cornerRadius = 10;
    static constexpr qreal hoverLift = 3;
    static constexpr qreal liftResponse = 0.18;

    // `scheduler` may be null (no loaders); `settings` may be null (classic cards, hover effects
    // on, no animation).
    ItemCardDelegate(QAbstractItemView &view, CardListModel &model,
                     CardLoaderScheduler *scheduler, const AppSettings *settings, qreal side);
    ~ItemCardDelegate() override;

    qreal side() const { return m_side; }
    void setSide(qreal side);

    // The source icons of the captions; none without services.
    void setServices(CardServices *services) { m_services = services; }
    // The desktop's reduce-motion flag, read with the animation setting for the hover lift.
    void setMotion(const Motion *motion) { m_motion = motion; }

    // The frame of a card centred in the cell `cell`, with a numbered caption.
    CardLayout layout(const QRectF &cell) const;
    // The card of `index` centred in `cell`, with the parts it shows.
    CardLayout layout(const QRectF &cell, const QModelIndex &index) const;

    // The pointer is over the card in `row`, or over none; the previous card is left.
    void setHoveredRow(std::optional<int> row);
    void setHovered(const QModelIndex &index, bool hovered);
    // Hover effects on and the card hovered.
    bool isHovered(const QModelIndex &index) const;
    // How far the card is lifted now: 0 to −3 (upwards).
    qreal liftOffset(const QModelIndex &index) const;
    // How far the lift and the shadow reach beyond a card's cell.
    static qreal shadowMargin();

    // What the caption (classic) or the tab and foot (index) of the card show.
    ItemCardCaption::Content captionContent(const QModelIndex &index) const;

    // The full title when the card cuts it; none while renaming.
    std::optional<QString> cardToolTip(const QModelIndex &index) const;

    // The light preview's binding (shown while the card list names this card): closing it clears
    // the panel's preview item when that is still this card's.
    void setLightPreviewShown(const QModelIndex &index, bool shown);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    // The card of `index` as paint() would draw it into `option.rect` on a device of
    // `devicePixelRatio`, when that painting is kept and the card is not lifted: the kept pixmap
    // (shadow included) and where its top-left corner lies. A removed card's fading copy is
    // taken from it instead of being painted again.
    struct KeptCard
    {
        QPixmap pixmap;
        QPoint topLeft;
    };
    std::optional<KeptCard> keptCard(const QStyleOptionViewItem &option, const QModelIndex &index,
                                     qreal devicePixelRatio) const;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The painted shadows kept for reuse (emptied on every palette change).
    const CardShadow &shadows() const { return m_shadow; }
    // The painted faces kept for reuse.
    const CardFaceCache &faces() const { return m_faces; }
    // The painted cards kept for reuse.
    const CardLayerCache &layers() const { return m_layers; }
    // The shadows, surfaces and borders the kept cards were painted with.
    const CardChrome &chrome() const { return m_chrome; }
    // Drops every kept painting (shadows, chrome, faces, cards): the next paint starts from
    // nothing.
    void dropPaintings();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CardStyle style() const;
    bool hoverEffects() const;
    bool motionOn() const;
    ItemCardCaption::Content captionContent(const QModelIndex &index, const ClipboardItem &item,
                                            const CardViewState &state) const;
    static CardLayout layoutOf(const QRectF &cell, const ItemCardCaption::Content &content,
                               CardStyle cardStyle, qreal side);
    // What the card of `index` is painted from in a cell of `cell` on a device of
    // `devicePixelRatio`: the one place that reads the row, its view state and the settings.
    CardPaint cardPaint(const QModelIndex &index, const ClipboardItem &item,
                        const CardViewState &state, const QSize &cell, qreal devicePixelRatio,
                        Appearance appearance) const;
    // Paints `card` into the cell whose top-left corner is `cellTopLeft`, reading nothing but
    // `card` (and the caches of paintings it is known by). With `keptChrome` the painter draws
    // a card's own pixmap from its origin, and the shadow, surface and border come from the
    // chrome kept for the card's look; otherwise they are painted here.
    void paintCard(QPainter &p, const QPointF &cellTopLeft, const CardPaint &card,
                   bool keptChrome = false) const;
    void paintChromeUnder(QPainter &p, const QRectF &rect, const CardPaint &card) const;
    void paintBorder(QPainter &p, const QRectF &rect, const CardPaint &card) const;
    // Sets the face on `setting`'s ground within its rounded corners.
    void paintFace(QPainter &p, const QRectF &area, const CardPaint &card,
                   const CardFaceCache::Setting &setting = {}) const;
    void animateLift(ItemId id, qreal target);
    void updateCard(ItemId id);
    void dropHover();
    void followRenaming();

    QAbstractItemView &m_view;
    CardListModel &m_model;
    CardLoaderScheduler *m_scheduler;
    const AppSettings *m_settings;
    CardServices *m_services = nullptr;
    const Motion *m_motion = nullptr;
    qreal m_side;
    mutable CardShadow m_shadow;
    mutable CardChrome m_chrome;
    mutable CardFaceCache m_faces;
    mutable CardLayerCache m_layers;
    QPersistentModelIndex m_editing;
    std::optional<ItemId> m_hoveredId;
    QHash<ItemId, qreal> m_lift;
    QHash<ItemId, QVariantAnimation *> m_liftAnimations;
};

} // namespace mopsel
