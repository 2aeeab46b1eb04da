// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QListView>
#include <QString>
#include <QVariantAnimation>

#include "Core/Model/ClipboardItem.h"
#include "UI/Panel/StripGeometry.h"

namespace mopsel {

class AppSettings;
class CardListModel;
class CardPointerHandler;
class ClipboardStore;
class ItemCardDelegate;
class Motion;

// The classic layout's single row of cards: the first 150 cards of the filtered list side by
// side (StripGeometry: 250 or 280 square with compact cards on or off, 8 above and below, a
// leading gap and a trailing gap after each card), scrolled sideways without scroll bars. It
// keeps the cursor card in view when the selection changes (eased over 0.15 s), when the
// selection's scroll tick grows and when it comes on screen (at once), jumps to the start at once
// when the view, type filter or sort changes, shows the gold insertion line of a card drag
// (its slot widens by 4, so the following cards move), fades cards cut by an edge, and lets the
// panel's drop routing scroll it during a drag (autoScrollBy()). Every animation runs only while
// motion is on; otherwise the same change happens at once. Pointer input on the cards is the
// CardPointerHandler's; the hover it reports becomes the card's hover state.
//
// Made by the panel's content view for the classic layout; the store, settings and motion must
// outlive it. GUI thread only.
class CardStrip final : public QListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardStrip)

public:
    static constexpr int scrollToCursorMs = 150;
    static constexpr int autoScrollStepMs = 80;
    static constexpr qreal edgeFadeOpacity = 0.6;
    // The insertion line's spring (critically damped).
    static constexpr qreal lineResponse = 0.18;

    CardStrip(ClipboardStore &store, const AppSettings &settings, const Motion &motion,
              QWidget *parent = nullptr);
    ~CardStrip() override;

    // The gap after every card and the space before the first one.
    void setGaps(qreal gap, qreal leadingGap);

    CardListModel &cards() const { return *m_model; }
    CardPointerHandler &pointer() const { return *m_pointer; }
    const StripGeometry &geometry() const { return m_geometry; }

    // The horizontal offset as last seen (scroll observation, or a scroll to the cursor card's
    // target before its animation runs).
    qreal lastScrollX() const { return m_scrollX; }
    qreal maxOffset() const;
    // The drop routing's hook: one step of `distance` pixels from the last step's target (else
    // the offset), kept between 0 and the largest offset, over 0.08 s while motion is on.
    void autoScrollBy(qreal distance);
    std::optional<qreal> autoScrollTarget() const { return m_autoScrollTarget; }
    bool isScrollAnimating() const;

    QRect visualRect(const QModelIndex &index) const override;
    QModelIndex indexAt(const QPoint &point) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

    // "history|all|defaultOrder": the view, type filter and sort being shown.
    static QString identityKey(const ClipboardStore &store);

Q_SIGNALS:
    void pasteRequested(const QList<mopsel::ClipboardItem> &items, bool plainText);
    // Every change of the horizontal offset (for the drop routing's registry).
    void scrollXChanged(qreal x);

protected:
    void paintEvent(QPaintEvent *event) override;
    void updateGeometries() override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;

private:
    bool isMotionOn() const;
    void reload();
    void relayout();
    void followSide();
    void followDropIndicator();
    void scrollToCursor(bool animated);
    void scrollToOffset(qreal x, int durationMs, QEasingCurve::Type easing);
    void onScrolled(int value);
    void onHover(ItemId id, bool hovered);
    void paintInsertionLine(QPainter &painter) const;

    ClipboardStore &m_store;
    const AppSettings &m_settings;
    const Motion &m_motion;
    CardListModel *m_model;
    ItemCardDelegate *m_delegate;
    CardPointerHandler *m_pointer;
    StripGeometry m_geometry;
    QString m_identityKey;
    qreal m_scrollX = 0;
    std::optional<qreal> m_autoScrollTarget;
    QVariantAnimation m_scrollAnimation;
    QVariantAnimation m_lineAnimation;
    bool m_shownOnce = false;
};

} // namespace mopsel
