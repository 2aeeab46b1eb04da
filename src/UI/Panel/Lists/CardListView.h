// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QListView>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"
#include "UI/Panel/CardLoading/CardLoaderScheduler.h"
#include "UI/Panel/CardLoading/CardTaskKeys.h"
#include "UI/Panel/Lists/ScrollMetricsBox.h"
#include "UI/Panel/Menus/CardContextMenu.h"

class QContextMenuEvent;
class QScrollBar;

namespace mopsel {

class CardServices;

class AppSettings;
class CardListModel;
class CardPointerHandler;
class ClipboardStore;
class CompositingManager;
class DragSourceView;
class DropGeometry;
class ItemCardDelegate;
class LightPreviewWindow;
class Motion;
class PanelSession;

// What the panel's card lists (the grid of the window layout and the strip of the classic
// layout) share: a QListView over a CardListModel of the first 150 cards of the filtered list,
// painted by one ItemCardDelegate, laid out by the subclass along one scrolling axis without
// scroll bars.
//
// It follows the panel models: a new filtered list arrives as animated row changes, unless the
// view identity key (view, type filter, sort) changed, which shows the new list at once from its
// start; the cursor card is kept in view when the selection moves or asks for it; the gold
// insertion line is painted at the drop indicator's index. It registers itself in the drop
// geometry registry as the provider of the frames of the cards it shows, publishes its offset
// there and installs the drop router's auto-scroll hook. Pointer input on the cards is its
// CardPointerHandler's. Insertions, removals and moves, the
// edge fade, programmatic scrolls and the insertion line animate only while motion is on
// (interfaceAnimations on, reduce motion off), read at the moment of each change.
//
// Made by the panel's root view (or a test window) with the panel session (and through it the
// store) and the panel's services, which must outlive it. GUI thread only.
class CardListView : public QListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardListView)

public:
    // What the list needs from outside the store; every pointer may be null (no settings: classic
    // cards and motion off; no registry: nothing published).
    struct Services
    {
        const AppSettings *settings = nullptr;
        const Motion *motion = nullptr;
        DropGeometry *dropGeometry = nullptr;
        // The cards' background loaders; none at all runs no loader.
        std::optional<CardLoaderScheduler::Loaders> loaders;
        CardTaskKeys::LinkGeneration linkGeneration;
        // The caption's icon look-ups; none draws no source icons.
        CardServices *cards = nullptr;
        // Whether dragged cards may be drawn see-through; none: they are drawn opaque.
        const CompositingManager *compositing = nullptr;
    };

    enum class ScrollAnimation {
        none,
        // 0.15 s, easing out: scrolling to the selection.
        easeOut,
        // 0.08 s, linear: one auto-scroll step of a drag.
        linear,
    };

    // Insertion, removal and move animations: a spring of this response, damping fraction 1.
    static constexpr qreal listSpringResponse = 0.22;
    static constexpr qreal lineSpringResponse = 0.18;
    static constexpr qreal insertedScale = 0.92;
    static constexpr qreal removedScale = 1.14;
    static constexpr qreal edgeFadeOpacity = 0.6;

    ~CardListView() override;

    ClipboardStore &store() const { return m_store; }
    PanelSession &session() const { return m_session; }
    CardListModel &cardModel() const { return *m_model; }
    ItemCardDelegate &cardDelegate() const { return *m_delegate; }
    // Clicks, double clicks, hover, tooltips and the drag threshold on the cards; the hover it
    // reports becomes the card's hover state, its pastes leave as pasteRequested().
    CardPointerHandler &pointer() const { return *m_pointer; }
    // Drags the cards out when a press on one moves past the drag threshold.
    DragSourceView &dragSource() const { return *m_drag; }
    DropGeometry *dropGeometry() const { return m_services.dropGeometry; }
    const AppSettings *settings() const { return m_services.settings; }

    // interfaceAnimations on and reduce motion off, now.
    bool isMotionOn() const;

    // Reads the filtered list now (changes of the panel models are otherwise taken up once
    // control returns to the event loop, several changes at once).
    void refresh();
    bool isRefreshPending() const { return m_refreshPending; }
    // The key of what the panel models select now, and the one the list last settled on.
    QString identityKey() const;
    const QString &lastIdentityKey() const { return m_lastIdentityKey; }

    // Whether an item opens in the light preview popover (the card holding it is marked). Unset:
    // no item does.
    void setLightPreviewTest(std::function<bool(const ClipboardItem &)> test);
    // For tests: the clock the list's motions are timed by, in milliseconds, instead of the real
    // one, so that a motion lasts until the test moves the clock on.
    void setAnimationClock(std::function<qint64()> now);
    // Makes the light preview's content for an item; unset, the marked card shows no popover.
    using LightPreviewContent
        = std::function<QWidget *(const ClipboardItem &item, QWidget *parent)>;
    void setLightPreviewContent(LightPreviewContent make);
    // The popover beside the marked card, while this list shows one; null otherwise.
    LightPreviewWindow *lightPreviewWindow() const;

    // Scrolling, in pixels along the axis from the start of the content.
    ScrollMetricsBox &scrollMetrics() { return m_scrollMetrics; }
    const ScrollMetricsBox &scrollMetrics() const { return m_scrollMetrics; }
    qreal scrollOffset() const;
    // The content's length for the cards shown now.
    qreal contentExtent() const;
    // The largest offset: the content's length less the viewport's, at least 0.
    qreal maxScrollOffset() const;
    // Scrolls to `target` (the scroll bar stops it at the ends), animated only while motion is on.
    void scrollToOffset(qreal target, ScrollAnimation animation);
    bool isScrollAnimating() const;
    // Brings the card of `id` wholly into view with the subclass's margin, when it is among the
    // first 150 of the filtered list; its target goes into scrollMetrics() at once.
    void scrollToSelection(ItemId id, bool animated);
    std::optional<qreal> autoScrollTarget() const { return m_autoScrollTarget; }

    // The card at `row`, in the viewport's coordinates, where it rests (no animation applied).
    QRect cardRect(int row) const;
    // The card of `id` in this widget's coordinates, when the list shows it.
    std::optional<QRect> cardFrame(ItemId id) const;
    // The insertion line of drop index `index` in the viewport's coordinates; empty when the
    // index has no line.
    QRect insertionLineRect(int index) const;
    // The opacity the insertion line of `index` is drawn at now (0: not drawn).
    qreal insertionLineOpacity(int index) const;
    // The opacity, scale and offset a row is drawn with now, animations and edge fade included.
    struct RowLook
    {
        qreal opacity = 1;
        qreal scale = 1;
        QPointF offset;
    };
    RowLook rowLook(int row) const;
    // Whether an insertion, removal, move or line animation is running.
    bool isAnimatingList() const;

    // What the card menu needs from the panel: its paste, what follows the menu's closing (the
    // panel takes its keyboard back) and the sharing services (the process-wide list unless
    // set). Without a paste the menu's paste entries do nothing.
    struct MenuHooks
    {
        CardContextMenu::PasteHandler paste = {};
        std::function<void()> closed = {};
        SharingServiceList *sharing = nullptr;
    };
    void setMenuHooks(MenuHooks hooks) { m_menuHooks = std::move(hooks); }
    // The menu of the card at `row`, from its item and view state now; empty for no card.
    QList<MenuEntry> menuEntries(int row) const;

    QRect visualRect(const QModelIndex &index) const override;
    QModelIndex indexAt(const QPoint &point) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

Q_SIGNALS:
    // A double click on a card: that card, as plain text with Shift.
    void pasteRequested(const QList<mopsel::ClipboardItem> &items, bool plainText);

protected:
    // The list is empty and inert until the subclass calls start() at the end of its own
    // constructor, once the layout below can be asked.
    CardListView(PanelSession &session, Services services, Qt::Orientation axis, qreal cardSide,
                 QWidget *parent);
    // Takes up the filtered list and begins following the panel models.
    void start();
    // Takes up the filtered list `items` of the view named `key`. By default a new key shows the
    // list at once from its start, and otherwise the row changes animate while motion is on.
    virtual void applyList(const QString &key, const QList<ClipboardItem> &items);
    // Goes back to the start of the content and settles on `key`.
    void returnToStart(const QString &key);
    // Where each card rests now, in content coordinates, with the offset of a running move.
    QHash<ItemId, QPointF> restingPositions() const;
    // Moves the cards whose resting place differs from `before` there from their old place,
    // easing in and out over `duration` (a spring when zero), while motion is on.
    void animateMovesFrom(const QHash<ItemId, QPointF> &before, qreal duration = 0);

    // The layout, in content coordinates (the scrolling axis from the content's start).
    virtual QRectF cardCell(int position) const = 0;
    // The content's length along the axis for `count` cards.
    virtual qreal contentExtentFor(int count) const = 0;
    // The space kept between a card brought into view and the viewport's edge.
    virtual qreal selectionMargin() const = 0;
    // The line of drop index `index` (0 to `count`), in content coordinates; empty for none.
    virtual QRectF insertionLineCell(int index, int count) const = 0;
    // Writes the offset into the registry's field of this list (gridScrollY, stripScrollX).
    virtual void publishScrollOffset(qreal offset) = 0;
    // The offset this list last published in the registry.
    virtual qreal publishedScrollOffset() const = 0;
    // Installs `hook` as the registry's auto-scroll hook of this list.
    virtual void installScrollHook(std::function<void(qreal)> hook) = 0;
    // Whether partly scrolled-out cards are faded now.
    virtual bool fadesEdges() const { return false; }

    // After the list went back to its start for a new identity key.
    virtual void identityChanged() { }
    // After the scroll geometry changed (offset, viewport or content length along the axis).
    virtual void scrollGeometryChanged(qreal offset, qreal viewport, qreal content);

    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A secondary click on a card opens its menu (positions are the viewport's).
    void contextMenuEvent(QContextMenuEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;

private:
    Qt::Orientation axis() const { return m_axis; }
    qreal viewportExtent() const;
    // The drop router's auto-scroll step: heads for the last target (or the published offset
    // when there is none) plus `delta`, kept between 0 and the largest offset, so steps faster
    // than their animations add up and a drag held at an end never piles up targets past it.
    void autoScrollBy(qreal delta);

    struct RowMotion
    {
        enum class Kind { inserted, moved } kind = Kind::moved;
        QPointF from; // offset at the start of a move
        qint64 start = 0;
        qreal duration = 0; // eased over this many seconds; zero: the list's spring
    };
    struct Ghost
    {
        QPixmap pixmap;
        QRectF cell; // content coordinates
        QPointF offset; // of the pixmap from the cell's corner
        qint64 start = 0;
    };
    struct LineFade
    {
        int index = -1;
        bool appearing = true;
        qint64 start = 0;
    };

    void scheduleRefresh();
    void onHover(ItemId id, bool hovered);
    void registerCards();
    void onItemsLeft(const QList<ItemId> &ids);
    void onSelectionChanged();
    void onScrollTick();
    void onDropIndicatorChanged();
    void noteDragState();
    void updateLightPreviewTarget();
    // Opens, moves or closes the popover after the marked card: shown beside it while the list
    // is on screen and the card is in view; closed through the card's binding when the card
    // scrolls out of view.
    void syncLightPreview();
    void closeLightPreview();
    void feedScrollGeometry();
    void captureGhosts(int first, int last);
    void startFrames();
    void onFrame();
    qint64 animationNow() const;
    qreal animationSeconds(qint64 start) const;
    QPointF contentOrigin() const;
    QScrollBar &scrollBar() const;

    PanelSession &m_session;
    ClipboardStore &m_store;
    Services m_services;
    Qt::Orientation m_axis;
    CardListModel *m_model;
    std::unique_ptr<CardLoaderScheduler> m_scheduler;
    ItemCardDelegate *m_delegate;
    CardPointerHandler *m_pointer;
    DragSourceView *m_drag;
    std::function<bool(const ClipboardItem &)> m_lightPreviewTest;
    LightPreviewContent m_makeLightPreview;
    LightPreviewWindow *m_lightPreview = nullptr;
    // The item the popover shows now.
    std::optional<ItemId> m_lightPreviewShown;
    // The window whose moves the popover follows.
    QPointer<QWidget> m_followedWindow;
    MenuHooks m_menuHooks;

    bool m_started = false;
    QString m_lastIdentityKey;
    bool m_refreshPending = false;
    ScrollMetricsBox m_scrollMetrics;
    std::optional<qreal> m_autoScrollTarget;
    QVariantAnimation m_scrollAnimation;
    struct Snapshot
    {
        qreal offset = -1;
        qreal viewport = -1;
        qreal content = -1;
        bool operator==(const Snapshot &) const = default;
    };
    Snapshot m_lastSnapshot;

    // List animations.
    QElapsedTimer m_clock;
    std::function<qint64()> m_animationClock;
    QTimer m_frameTimer;
    QHash<ItemId, RowMotion> m_rowMotions;
    QHash<ItemId, QPointF> m_restingBefore; // content positions before the change being applied
    bool m_capturing = false;
    QList<Ghost> m_ghosts;
    std::optional<int> m_lineIndex;
    QList<LineFade> m_lineFades;
};

} // namespace mopsel
