// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QPersistentModelIndex>
#include <QRectF>
#include <QStyledItemDelegate>

#include "Core/Model/DynamicColor.h"
#include "UI/Panel/CardShadow.h"

class QAbstractItemView;

namespace mopsel {

class AppSettings;
class CardListModel;
class CardLoaderScheduler;

// Paints the cards of one card list (the grid, the strip or arrange mode's list), so that no card
// needs a widget of its own: the card's shadow, ground and outline, its title, footer and age,
// and the quick-paste badge. The faces of the item types come later, on top of this layout. The
// inline rename field is its editor, kept open as a persistent editor while the edit flow names a
// card of the list. Painting a card tells the loader scheduler that its row is visible.
//
// Made by the card list with its view (the parent) and model; the model, the scheduler and the
// store behind the model must outlive it. GUI thread only.
class ItemCardDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemCardDelegate)

public:
    // The rectangles of one card, in the view's coordinates.
    struct CardLayout
    {
        QRectF card;
        // The content face: the card less its 5-pixel frame and the 62-pixel caption.
        QRectF content;
        QRectF caption;
        QRectF title;
        QRectF footer;
        QRectF time;
        // The quick-paste badge's fixed 34 × 22 frame, at the caption's trailing end.
        QRectF badgeFrame;
    };

    static constexpr qreal cornerRadius = 12;

    // `scheduler` may be null (no loaders); `settings` may be null (classic cards, hover effects
    // on).
    ItemCardDelegate(QAbstractItemView &view, CardListModel &model,
                     CardLoaderScheduler *scheduler, const AppSettings *settings, qreal side);
    ~ItemCardDelegate() override;

    qreal side() const { return m_side; }
    void setSide(qreal side);

    // The card centred in the cell `cell`.
    CardLayout layout(const QRectF &cell) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // The painted shadows kept for reuse (emptied on every palette change).
    const CardShadow &shadows() const { return m_shadow; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followRenaming();

    QAbstractItemView &m_view;
    CardListModel &m_model;
    CardLoaderScheduler *m_scheduler;
    const AppSettings *m_settings;
    qreal m_side;
    mutable CardShadow m_shadow;
    QPersistentModelIndex m_editing;
};

} // namespace mopsel
