// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Lists/CardListView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QEasingCurve>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTimer>

#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/Logging.h"
#include "Platform/CompositingManager.h"
#include "UI/Panel/CardLoading/CardServices.h"
#include "UI/Panel/Lists/CardPointerHandler.h"
#include "UI/Panel/Lists/DragSourceView.h"
#include "UI/Panel/Lists/DropGeometry.h"
#include "UI/Panel/Lists/ItemCardDelegate.h"
#include "UI/Panel/Lists/LightPreviewWindow.h"
#include "UI/Panel/Lists/ViewIdentityKey.h"
#include "UI/Panel/Session/CardListModel.h"
#include "UI/Panel/Session/PanelSession.h"
#include "UI/Shared/AnimationGate.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/SpringEasing.h"

using namespace std::chrono_literals;

namespace mopsel {

namespace {

// Shows the store's filtered cards along one scrolling axis and paints them, their motions and the
// drop line itself. Search changes meet in scheduleRefresh, and refresh hands the new items to
// applyList, which starts a new view at once or animates the difference. The motions, ghosts and
// line fades it leaves are read by paintEvent and aged out by onFrame. Subclasses supply the cell
// geometry and call start() when built; layout and painting wait for that. Scroll bar changes pass
// through feedScrollGeometry, which publishes them and keeps the light preview beside its card.
constexpr std::chrono::milliseconds frameInterval { 16 };
constexpr std::chrono::milliseconds easeOutDuration { 150 };
constexpr std::chrono::milliseconds autoScrollDuration { 80 };
// Room around a card for its shadow, and for the removal ghost's growth.
constexpr int paintMargin = 40;

QEasingCurve easeOut()
{
    // The second control point lies at full height, so the movement slows to a stop at its end.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

qreal seconds(std::chrono::milliseconds duration)
{
    // Spring positions and durations are in seconds, while the timers and the animation clock
    // count milliseconds.
    return qreal(duration.count()) / 1000;
}

} // namespace

CardListView::CardListView(PanelSession &session, Services services, Qt::Orientation axis,
                           qreal cardSide, QWidget *parent)
    : QListView(parent)
    , m_session(session)
    , m_store(session.store())
    , m_services(std::move(services))
    , m_axis(axis)
    , m_model(new CardListModel(m_store, this))
{
    // Without loaders there is no scheduler: the delegate gets a null pointer and paintEvent skips
    // the reading ahead.
    if (m_services.loaders)
        m_scheduler = std::make_unique<CardLoaderScheduler>(*m_model, *m_services.loaders,
                                                            m_services.linkGeneration);
    setModel(m_model);
    m_delegate = new ItemCardDelegate(*this, *m_model, m_scheduler.get(), m_services.settings,
                                      cardSide);
    m_delegate->setServices(m_services.cards);
    m_delegate->setMotion(m_services.motion);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    // The cards lie on the panel's own surface: the list paints no ground of its own.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    // Selection lives in the store's SelectionModel, so the item view keeps none that could
    // disagree with it.
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    // The panel's key map drives the selection; the list never takes the keyboard.
    setFocusPolicy(Qt::NoFocus);
    setUniformItemSizes(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);

    m_clock.start();
    m_frameTimer.setInterval(frameInterval);
    connect(&m_frameTimer, &QTimer::timeout, this, &CardListView::onFrame);
    // The animation only moves the scroll bar, so animated and direct scrolling both reach
    // feedScrollGeometry through the bar's signals.
    connect(&m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { scrollBar().setValue(qRound(value.toReal())); });

    SearchModel &search = m_store.search();
    // One change of view can raise several of these signals; scheduleRefresh joins them.
    for (const auto signal : { &SearchModel::filteredInvalidated, &SearchModel::viewModeChanged,
                               &SearchModel::typeFilterChanged, &SearchModel::sortOptionChanged })
        connect(&search, signal, this, &CardListView::scheduleRefresh);
    connect(&m_store.selection(), &SelectionModel::selectedIDsChanged, this,
            &CardListView::onSelectionChanged);
    connect(&m_store.selection(), &SelectionModel::scrollToSelectionTickChanged, this,
            &CardListView::onScrollTick);
    connect(&m_store.ui(), &PanelUIState::dropIndicatorIndexChanged, this,
            &CardListView::onDropIndicatorChanged);
    connect(&m_store.ui(), &PanelUIState::targetedTabKeyChanged, this,
            &CardListView::noteDragState);
    connect(&m_store.ui(), &PanelUIState::previewItemChanged, this,
            &CardListView::updateLightPreviewTarget);
    connect(m_model, &CardListModel::itemsLeft, this, &CardListView::onItemsLeft);
    // The rows must still be in the model here, since captureGhosts reads and paints them.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) { captureGhosts(first, last); });
    for (QScrollBar *bar : { verticalScrollBar(), horizontalScrollBar() }) {
        connect(bar, &QScrollBar::valueChanged, this, &CardListView::feedScrollGeometry);
        connect(bar, &QScrollBar::rangeChanged, this, &CardListView::feedScrollGeometry);
    }

    m_pointer = new CardPointerHandler(*this, m_store);
    connect(m_pointer, &CardPointerHandler::pasteRequested, this, &CardListView::pasteRequested);
    connect(m_pointer, &CardPointerHandler::hoverChanged, this, &CardListView::onHover);
    m_pointer->setToolTipSource([this](const QModelIndex &index) {
        return m_delegate->cardToolTip(index).value_or(QString());
    });
    m_drag = new DragSourceView(
        *viewport(), session,
        DragSourceView::Services { .thumbnails
                                   = m_services.cards ? &m_services.cards->thumbnails() : nullptr,
                                   .icons = m_services.cards ? &m_services.cards->icons() : nullptr,
                                   .dropGeometry = m_services.dropGeometry,
                                   .compositing = m_services.compositing });
    connect(m_pointer, &CardPointerHandler::dragRequested, m_drag, &DragSourceView::beginDrag);

    // Takes the present view as the one shown, so the first refresh is not mistaken for a change
    // of view.
    m_lastIdentityKey = identityKey();
    m_lineIndex = m_store.ui().dropIndicatorIndex();
}

// The delegate owns the hover state: it ignores reports while hover effects are off and lifts
// the card with its spring.
void CardListView::onHover(ItemId id, bool hovered)
{
    // The hovered card may have left the list by the time the report arrives; it is then ignored.
    if (const std::optional<int> row = m_model->rowOf(id))
        m_delegate->setHovered(m_model->index(*row), hovered);
}

// Subclass constructors call this at their end, because the layout uses virtual functions that do
// not reach the subclass while the base is being built. The flag is set first, as updateGeometries
// returns early without it.
void CardListView::start()
{
    m_started = true;
    m_model->resetItems(m_store.search().filtered().first(CardListModel::itemCap));
    updateGeometries();
    updateLightPreviewTarget();
}

CardListView::~CardListView()
{
    // What the teardown moves (scroll ranges, the model) must not read the list any more, nor
    // close a popover through its card as if the card had scrolled away.
    m_started = false;
    closeLightPreview();
    m_scrollAnimation.stop();
    m_frameTimer.stop();
    // The scheduler reads the model and the delegate reads both: let go of the model first.
    setModel(nullptr);
    m_scheduler.reset();
}

// Without settings or a motion source, motion counts as off and changes show at once.
bool CardListView::isMotionOn() const
{
    return m_services.settings && m_services.motion
        && AnimationGate::isMotionOn(*m_services.settings, *m_services.motion);
}

QString CardListView::identityKey() const
{
    return ViewIdentityKey::of(m_store.search());
}

// The zero timer fires once control is back in the event loop, so any number of signals from one
// change cost one refresh.
void CardListView::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // scrollToSelection may have run the refresh already, which cleared the flag and leaves
        // nothing to do here.
        if (m_refreshPending)
            refresh();
    });
}

void CardListView::refresh()
{
    m_refreshPending = false;
    if (!m_started)
        return;
    noteDragState();
    applyList(identityKey(), m_store.search().filtered().first(CardListModel::itemCap));
    updateLightPreviewTarget();
    registerCards();
    viewport()->update();
}

// A changed key means another view, which is reset without motion. With the same key the
// difference is animated: old places are noted, the model is changed, and then each card present
// both times moves from its old place while new ones grow in.
void CardListView::applyList(const QString &key, const QList<ClipboardItem> &items)
{
    if (key != m_lastIdentityKey) {
        // A new view never animates: the list shows its start at once.
        m_rowMotions.clear();
        m_ghosts.clear();
        m_model->resetItems(items);
        updateGeometries();
        returnToStart(key);
        return;
    }
    // A hidden list takes the new items without motion, as nobody would see it.
    const bool animate = isMotionOn() && isVisible();
    if (animate) {
        m_restingBefore = restingPositions();
        // Tells captureGhosts that the removals come from this update and may leave fading
        // pictures; removals at other times leave none.
        m_capturing = true;
    }
    m_model->setItems(items);
    m_capturing = false;
    if (animate) {
        const qint64 now = animationNow();
        for (int row = 0; row < m_model->rowCount(); ++row) {
            const ItemId id = m_model->items().at(row).id;
            // A card without an earlier place is new to the list.
            if (!m_restingBefore.contains(id))
                m_rowMotions.insert(id, { RowMotion::Kind::inserted, {}, now });
        }
        // Also starts the frame timer for the insertions and ghosts gathered above, even when no
        // card has moved.
        animateMovesFrom(m_restingBefore);
        m_restingBefore.clear();
    }
    updateGeometries();
}

// Positions in content coordinates, including the offset of a motion still running, so a card
// interrupted on its way starts its next motion from where it is seen.
QHash<ItemId, QPointF> CardListView::restingPositions() const
{
    QHash<ItemId, QPointF> positions;
    for (int row = 0; row < m_model->rowCount(); ++row)
        positions.insert(m_model->items().at(row).id, cardCell(row).topLeft() + rowLook(row).offset);
    return positions;
}

// Gives each card found in the earlier places a motion from there to its present cell. A positive
// duration, in seconds, selects a timed curve in rowLook; otherwise the list's spring is used.
void CardListView::animateMovesFrom(const QHash<ItemId, QPointF> &before, qreal duration)
{
    if (!isMotionOn() || !isVisible())
        return;
    const qint64 now = animationNow();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const ItemId id = m_model->items().at(row).id;
        const auto place = before.constFind(id);
        if (place == before.cend())
            continue;
        // The offset that puts the card back at its old place. A grid card going from x 12 to x
        // 274 gets -262, which rowLook shrinks to 0.
        const QPointF from = *place - cardCell(row).topLeft();
        // Cards displaced by no more than half a pixel get no motion.
        if (from.manhattanLength() > 0.5)
            m_rowMotions.insert(id, { RowMotion::Kind::moved, from, now, duration });
    }
    startFrames();
}

// Takes the list to offset 0 for a new view. identityChanged runs before the bar moves, so the
// offset reported by the bar already counts towards the new view.
void CardListView::returnToStart(const QString &key)
{
    if (m_axis == Qt::Vertical)
        m_scrollMetrics.y = 0;
    else
        m_scrollMetrics.x = 0;
    publishScrollOffset(0);
    identityChanged();
    // A running animation would carry the bar away from the start again at its next tick.
    m_scrollAnimation.stop();
    scrollBar().setValue(0);
    m_lastIdentityKey = key;
}

void CardListView::setLightPreviewTest(std::function<bool(const ClipboardItem &)> test)
{
    m_lightPreviewTest = std::move(test);
    updateLightPreviewTarget();
}

// The panel's preview becomes this list's light preview only if the test accepts the item; with no
// test or no preview the target is cleared, and the sync then closes an open popover.
void CardListView::updateLightPreviewTarget()
{
    const std::optional<ClipboardItem> &preview = m_store.ui().previewItem();
    if (preview && m_lightPreviewTest && m_lightPreviewTest(*preview))
        m_model->setLightPreviewTarget(preview->id);
    else
        m_model->setLightPreviewTarget(std::nullopt);
    syncLightPreview();
}

void CardListView::setLightPreviewContent(LightPreviewContent make)
{
    m_makeLightPreview = std::move(make);
    syncLightPreview();
}

// The window object is kept after closing for the next use, so the pointer is given out only while
// a card's popover is shown.
LightPreviewWindow *CardListView::lightPreviewWindow() const
{
    return m_lightPreviewShown ? m_lightPreview : nullptr;
}

// Brings the popover in line with the target: closes it, moves it or opens it. It can be called at
// any time and as often as needed, which scrolling, window moves, showing and changes of target
// rely on.
void CardListView::syncLightPreview()
{
    const std::optional<ItemId> target = m_model->lightPreviewTarget();
    if (!target || !m_makeLightPreview || !m_started || !isVisible()) {
        closeLightPreview();
        return;
    }
    const std::optional<int> row = m_model->rowOf(*target);
    // The part of the card in view, in global coordinates.
    QRect card;
    // Both rectangles are in the list's own coordinates, so the popover points at the visible part
    // of a card cut off by the edge.
    if (const std::optional<QRect> frame = cardFrame(*target))
        card = frame->intersected(viewport()->geometry());
    if (!row || card.isEmpty()) {
        // A card scrolled out of view takes its popover with it; one not yet in view (the
        // list still scrolls to it) gets it when it comes.
        if (m_lightPreviewShown == target) {
            closeLightPreview();
            m_delegate->setLightPreviewShown(m_model->index(*row), false);
        }
        return;
    }
    const QRect global(mapToGlobal(card.topLeft()), card.size());
    const QScreen *screen = QGuiApplication::screenAt(global.center());
    // The card's centre can lie outside every screen when the window is partly off the desktop.
    if (!screen)
        screen = this->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // The same card's popover only follows its card; the content is not made again, so its state
    // survives scrolling.
    if (m_lightPreviewShown == target && m_lightPreview) {
        m_lightPreview->moveTo(global, available);
        return;
    }
    QWidget *content = m_makeLightPreview(m_model->items().at(*row), nullptr);
    // The maker may decline an item by returning null; a popover still open for another card is
    // then closed.
    if (!content) {
        closeLightPreview();
        return;
    }
    if (!m_lightPreview) {
        m_lightPreview = new LightPreviewWindow(this);
        connect(m_lightPreview, &LightPreviewWindow::pressedOutside, this, [this] {
            // The binding clears the panel's preview only while it is still this card's.
            if (!m_lightPreviewShown)
                return;
            // Looked up before closing, because closeLightPreview clears the id it is found by.
            const std::optional<int> shownRow = m_model->rowOf(*m_lightPreviewShown);
            closeLightPreview();
            if (shownRow)
                m_delegate->setLightPreviewShown(m_model->index(*shownRow), false);
        });
        connect(m_lightPreview, &LightPreviewWindow::menuClosed, this, [this] {
            if (m_menuHooks.closed)
                m_menuHooks.closed();
        });
    }
    // The list can be put into another window between two openings. The filter goes along, so a
    // former window's moves no longer matter.
    if (QWidget *followed = window(); followed != m_followedWindow) {
        if (m_followedWindow)
            m_followedWindow->removeEventFilter(this);
        m_followedWindow = followed;
        followed->installEventFilter(this);
    }
    m_lightPreviewShown = target;
    m_lightPreview->open(content, global, available,
                         m_services.compositing && m_services.compositing->isRunning());
}

void CardListView::closeLightPreview()
{
    if (!m_lightPreviewShown)
        return;
    // Cleared before the window closes, so a handler that runs during close() finds no popover
    // shown.
    m_lightPreviewShown.reset();
    if (m_lightPreview)
        m_lightPreview->close();
}

// The popover stands at a global position, and a moved window changes that without any scroll
// signal. The event itself goes on as usual.
bool CardListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_followedWindow && m_lightPreviewShown
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        syncLightPreview();
    return QListView::eventFilter(watched, event);
}

void CardListView::hideEvent(QHideEvent *event)
{
    QListView::hideEvent(event);
    closeLightPreview();
}

void CardListView::registerCards()
{
    if (!m_services.dropGeometry)
        return;
    // Runs for the whole list at each refresh, so cards that have just arrived get an anchor too.
    for (const ClipboardItem &item : m_model->items())
        m_services.dropGeometry->registerCardAnchor(item.id, *this);
}

void CardListView::onItemsLeft(const QList<ItemId> &ids)
{
    if (!m_services.dropGeometry)
        return;
    for (const ItemId id : ids)
        m_services.dropGeometry->dropCardAnchor(id, this);
}

void CardListView::onSelectionChanged()
{
    const QList<ItemId> &ids = m_store.selection().selectedIDs();
    // With a changed key a refresh is about to show another view from its start, and scrolling the
    // old one first would be wasted.
    if (!ids.isEmpty() && identityKey() == m_lastIdentityKey)
        scrollToSelection(ids.last(), true);
}

// An explicit request to show the selection: it jumps without animation and does not ask whether
// the view has changed.
void CardListView::onScrollTick()
{
    const QList<ItemId> &ids = m_store.selection().selectedIDs();
    if (!ids.isEmpty())
        scrollToSelection(ids.last(), false);
}

void CardListView::noteDragState()
{
    // The drag's end is a plain field of the store: it is noticed at the next change the list
    // follows, so the next drag starts from the offset really reached.
    if (!m_session.draggingItemID())
        m_autoScrollTarget.reset();
}

// Fades the old line out and the new one in, or swaps them at once when motion is off or the list
// is hidden. A moved index runs both fades side by side, each on its own clock.
void CardListView::onDropIndicatorChanged()
{
    noteDragState();
    const std::optional<int> index = m_store.ui().dropIndicatorIndex();
    if (index == m_lineIndex)
        return;
    if (isMotionOn() && isVisible()) {
        const qint64 now = animationNow();
        const auto replace = [&](int line, bool appearing, qreal before) {
            m_lineFades.removeIf([line](const LineFade &fade) { return fade.index == line; });
            // Start part-way when the line was already on its way, so it never jumps.
            const qreal duration = seconds(SpringEasing::duration(lineSpringResponse));
            qreal elapsed = 0;
            // The spring position at which the fade shows the present opacity. A line at 0.3 that
            // starts to disappear needs 0.7, since it is drawn at 1 - p.
            const qreal target = appearing ? before : 1 - before;
            // Finds that position in steps of 5 ms and gives up at the spring's end. If 0.7 is
            // reached after 60 ms, the fade is entered as begun 60 ms ago.
            while (elapsed < duration && SpringEasing::position(lineSpringResponse, elapsed) < target)
                elapsed += 0.005;
            m_lineFades.append({ line, appearing, now - qint64(elapsed * 1000) });
        };
        // Both lines' opacities as they are now, before the new index counts as shown.
        const qreal oldBefore = m_lineIndex ? insertionLineOpacity(*m_lineIndex) : 0;
        const qreal newBefore = index ? insertionLineOpacity(*index) : 0;
        if (m_lineIndex)
            replace(*m_lineIndex, false, oldBefore);
        m_lineIndex = index;
        if (index)
            replace(*index, true, newBefore);
        startFrames();
    } else {
        m_lineFades.clear();
        m_lineIndex = index;
    }
    // A layout may make room for the line.
    updateGeometries();
    viewport()->update();
}

QScrollBar &CardListView::scrollBar() const
{
    return *(m_axis == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar());
}

qreal CardListView::scrollOffset() const
{
    return scrollBar().value();
}

qreal CardListView::viewportExtent() const
{
    return m_axis == Qt::Vertical ? viewport()->height() : viewport()->width();
}

qreal CardListView::contentExtent() const
{
    return contentExtentFor(m_model->rowCount());
}

qreal CardListView::maxScrollOffset() const
{
    // Content shorter than the viewport gives 0, never a negative offset.
    return std::max<qreal>(0, contentExtent() - viewportExtent());
}

void CardListView::scrollToOffset(qreal target, ScrollAnimation animation)
{
    // A scroll still running would keep writing its own values to the bar.
    m_scrollAnimation.stop();
    if (animation == ScrollAnimation::none || !isMotionOn()) {
        scrollBar().setValue(qRound(target));
        return;
    }
    // The bar limits direct values itself; here the end must be limited too, or the animation
    // would spend its time on offsets the bar cannot show.
    const qreal clamped = std::clamp<qreal>(target, scrollBar().minimum(), scrollBar().maximum());
    // Starting from the offset reached lets a new target take over halfway without a jump.
    m_scrollAnimation.setStartValue(scrollOffset());
    m_scrollAnimation.setEndValue(clamped);
    if (animation == ScrollAnimation::easeOut) {
        m_scrollAnimation.setDuration(int(easeOutDuration.count()));
        m_scrollAnimation.setEasingCurve(easeOut());
    } else {
        m_scrollAnimation.setDuration(int(autoScrollDuration.count()));
        m_scrollAnimation.setEasingCurve(QEasingCurve::Linear);
    }
    m_scrollAnimation.start();
}

bool CardListView::isScrollAnimating() const
{
    return m_scrollAnimation.state() == QAbstractAnimation::Running;
}

void CardListView::scrollToSelection(ItemId id, bool animated)
{
    // A new card and its selection can arrive together: lay the new list out first, so the
    // scroll range holds the target.
    if (m_refreshPending)
        refresh();
    const FilteredItems items = m_store.search().filtered();
    if (items.isEmpty())
        return;
    // Only the cards the model can hold have a cell; a selected card beyond the cap, like one
    // missing from the view, causes no scrolling.
    const int count = int(std::min<qsizetype>(items.size(), CardListModel::itemCap));
    int position = -1;
    for (int i = 0; i < count; ++i) {
        if (items.at(i).id == id) {
            position = i;
            break;
        }
    }
    if (position < 0)
        return;
    const QRectF cell = cardCell(position);
    const bool vertical = m_axis == Qt::Vertical;
    const qreal start = vertical ? cell.top() : cell.left();
    const qreal end = vertical ? cell.bottom() : cell.right();
    const qreal extent = viewportExtent();
    const qreal maxOffset = std::max<qreal>(0, contentExtentFor(count) - extent);
    double &metric = vertical ? m_scrollMetrics.y : m_scrollMetrics.x;
    const qreal current = metric;
    // A card wholly in view leaves the list where it is.
    if (current <= start && end <= current + extent)
        return;
    // A card ending below the view is brought up to its end edge, any other to its start edge,
    // each with the margin. In the grid, card 6 of 9 ends at 782: seen from offset 0 through 528
    // pixels, the target is 782 + 8 - 528 = 262, which is also the greatest offset.
    const qreal target = current + extent < end
        ? std::min(end + selectionMargin() - extent, maxOffset)
        : std::max<qreal>(start - selectionMargin(), 0);
    // Noted before scrolling, so a further selection is measured from where the list is going.
    // feedScrollGeometry puts the real offset here once the bar moves.
    metric = target;
    scrollToOffset(target, animated ? ScrollAnimation::easeOut : ScrollAnimation::none);
}

void CardListView::autoScrollBy(qreal delta)
{
    // Steps add up on the last target, because the bar lags behind during the short animation. Two
    // steps of 30 from 100 aim at 130 and then 160, even if the bar has only come to 110.
    qreal target = m_autoScrollTarget.value_or(publishedScrollOffset()) + delta;
    // Clamping would let NaN through, since all comparisons with it are false.
    if (std::isnan(target))
        target = 0;
    target = std::clamp<qreal>(target, 0, maxScrollOffset());
    m_autoScrollTarget = target;
    scrollToOffset(target, ScrollAnimation::linear);
}

QPointF CardListView::contentOrigin() const
{
    return m_axis == Qt::Vertical ? QPointF(0, scrollOffset()) : QPointF(scrollOffset(), 0);
}

// The card's resting place in viewport coordinates; offsets of running motions are left out, and
// an unknown row gives an empty rectangle.
QRect CardListView::cardRect(int row) const
{
    if (row < 0 || row >= m_model->rowCount())
        return {};
    return cardCell(row).translated(-contentOrigin()).toRect();
}

// The card's place in the list's own coordinates, whether or not it is scrolled into view; callers
// cut it to the viewport themselves.
std::optional<QRect> CardListView::cardFrame(ItemId id) const
{
    const std::optional<int> row = m_model->rowOf(id);
    if (!row)
        return std::nullopt;
    const QRect rect = cardRect(*row).translated(viewport()->geometry().topLeft());
    if (rect.isEmpty())
        return std::nullopt;
    return rect;
}

QRect CardListView::insertionLineRect(int index) const
{
    const int count = m_model->rowCount();
    // The index may equal the count: that line stands after the last card.
    if (index < 0 || index > count)
        return {};
    const QRectF cell = insertionLineCell(index, count);
    if (cell.isEmpty())
        return {};
    return cell.translated(-contentOrigin()).toRect();
}

// Replaces the source of milliseconds for motions and fades, so they can be stepped by hand; an
// empty function brings the built-in clock back.
void CardListView::setAnimationClock(std::function<qint64()> now)
{
    m_animationClock = std::move(now);
}

qint64 CardListView::animationNow() const
{
    return m_animationClock ? m_animationClock() : m_clock.elapsed();
}

qreal CardListView::animationSeconds(qint64 start) const
{
    return qreal(animationNow() - start) / 1000;
}

// A line in transition follows its spring; otherwise the current line is opaque and any other
// invisible. The two agree at the end of a fade, so onFrame can drop it without a visible step.
qreal CardListView::insertionLineOpacity(int index) const
{
    for (const LineFade &fade : m_lineFades) {
        if (fade.index != index)
            continue;
        const qreal p = SpringEasing::position(lineSpringResponse, animationSeconds(fade.start));
        return fade.appearing ? p : 1 - p;
    }
    return m_lineIndex == index ? 1 : 0;
}

// How a row looks at this moment: its motion first, then the edge fade on top. A row at rest gets
// the defaults. paintEvent, captureGhosts and restingPositions share it, so pictures and new
// motions start from what is on screen.
CardListView::RowLook CardListView::rowLook(int row) const
{
    RowLook look;
    if (row < 0 || row >= m_model->rowCount())
        return look;
    const auto motion = m_rowMotions.constFind(m_model->items().at(row).id);
    if (motion != m_rowMotions.cend()) {
        const qreal t = animationSeconds(motion->start);
        // With a duration of 0.2 s, 0.05 s in is progress 0.25, which the curve turns into 0.125;
        // an offset of -262 then stands at about -229.
        const qreal p = motion->duration > 0
            ? QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(std::min<qreal>(1, t / motion->duration))
            : SpringEasing::position(listSpringResponse, t);
        if (motion->kind == RowMotion::Kind::inserted) {
            look.scale = insertedScale + (1 - insertedScale) * p;
            look.opacity = p;
        } else {
            look.offset = motion->from * (1 - p);
        }
    }
    if (fadesEdges()) {
        const QRectF rect = QRectF(cardRect(row)).translated(look.offset);
        const bool vertical = m_axis == Qt::Vertical;
        const qreal start = vertical ? rect.top() : rect.left();
        const qreal end = vertical ? rect.bottom() : rect.right();
        const qreal length = end - start;
        // The length inside the viewport, negative for a card wholly outside, hence the clamp
        // below. A 250-pixel card showing 100 gets the fraction 0.4.
        const qreal visible = std::min(end, viewportExtent()) - std::max<qreal>(start, 0);
        if (length > 0 && visible < length) {
            const qreal fraction = std::clamp<qreal>(visible / length, 0, 1);
            // Multiplied rather than set, so a card growing in at the edge keeps both effects.
            look.opacity *= edgeFadeOpacity + (1 - edgeFadeOpacity) * fraction;
        }
    }
    return look;
}

bool CardListView::isAnimatingList() const
{
    return !m_rowMotions.isEmpty() || !m_ghosts.isEmpty() || !m_lineFades.isEmpty();
}

void CardListView::startFrames()
{
    // Starting an active timer again would restart its interval and delay the frame due.
    if (isAnimatingList() && !m_frameTimer.isActive())
        m_frameTimer.start();
}

// Drops what has run its time, then repaints. The repaint also follows the timer's stop, so the
// last frame shows the cards at rest.
void CardListView::onFrame()
{
    const qreal listDone = seconds(SpringEasing::duration(listSpringResponse));
    const qreal lineDone = seconds(SpringEasing::duration(lineSpringResponse));
    m_rowMotions.removeIf([&](const QHash<ItemId, RowMotion>::iterator it) {
        return animationSeconds(it->start) >= (it->duration > 0 ? it->duration : listDone);
    });
    m_ghosts.removeIf(
        [&](const Ghost &ghost) { return animationSeconds(ghost.start) >= listDone; });
    m_lineFades.removeIf(
        [&](const LineFade &fade) { return animationSeconds(fade.start) >= lineDone; });
    if (!isAnimatingList())
        m_frameTimer.stop();
    viewport()->update();
}

// Keeps a picture of each removed card in view, for paintEvent to fade out after the rows are
// gone. It acts only while applyList is setting items.
void CardListView::captureGhosts(int first, int last)
{
    if (!m_capturing)
        return;
    const qreal dpr = devicePixelRatioF();
    const QRect visible = viewport()->rect();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (int row = first; row <= last; ++row) {
        const QRect rect = cardRect(row).translated(rowLook(row).offset.toPoint());
        if (!rect.intersects(visible))
            continue;
        const QRect area = rect.adjusted(-paintMargin, -paintMargin, paintMargin, paintMargin);
        // Kept in content coordinates, so the ghost scrolls along with the cards around it.
        const QRectF cell = QRectF(area).translated(contentOrigin());
        option.rect = rect;
        // The card as just painted is the copy that fades: no new picture to make, at a moment
        // when a search replaces the whole screenful.
        if (const std::optional<ItemCardDelegate::KeptCard> kept
            = m_delegate->keptCard(option, m_model->index(row), dpr)) {
            m_ghosts.append(
                { kept->pixmap, cell, QPointF(kept->topLeft - area.topLeft()), animationNow() });
            continue;
        }
        // Sized in device pixels, with the ratio set on the pixmap, so the ghost is as sharp as
        // the card on a scaled screen.
        QPixmap pixmap(area.size() * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // The margin on all sides leaves room for the shadow, which would otherwise be cut off at
        // the pixmap's edge.
        option.rect = QRect(QPoint(paintMargin, paintMargin), rect.size());
        m_delegate->paint(&painter, option, m_model->index(row));
        painter.end();
        m_ghosts.append({ pixmap, cell, {}, animationNow() });
    }
    startFrames();
}

// Paints in layers: cards, the ghosts of removed cards, then the insertion lines above both.
// Nothing is drawn before start().
void CardListView::paintEvent(QPaintEvent *event)
{
    if (!m_started)
        return;
    QPainter painter(viewport());
    // Widened because a card outside the exposed area can still throw its shadow into it.
    const QRect area = event->rect().adjusted(-paintMargin, -paintMargin, paintMargin, paintMargin);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QList<int> rows;
    QList<RowLook> looks;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        // The looks are kept for the drawing loop, so a card is drawn exactly as it was judged
        // visible, even if the clock moves on in between.
        const RowLook look = rowLook(row);
        if (look.opacity <= 0 || !cardRect(row).translated(look.offset.toPoint()).intersects(area))
            continue;
        rows.append(row);
        looks.append(look);
    }
    // What the frame's new cards show of their long texts is read in one go, not card by card.
    if (m_scheduler)
        m_scheduler->rowsToBePainted(rows);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const int row = rows.at(i);
        const QRect rect = cardRect(row);
        const RowLook &look = looks.at(i);
        painter.save();
        painter.setOpacity(look.opacity);
        // Scales about the card's centre, so it grows in place. Cards at rest skip the transform.
        if (look.scale != 1 || !look.offset.isNull()) {
            const QPointF centre = QRectF(rect).center() + look.offset;
            painter.translate(centre);
            painter.scale(look.scale, look.scale);
            painter.translate(-QRectF(rect).center());
        }
        option.rect = rect;
        m_delegate->paint(&painter, option, m_model->index(row));
        painter.restore();
    }

    const qreal listDone = seconds(SpringEasing::duration(listSpringResponse));
    for (const Ghost &ghost : std::as_const(m_ghosts)) {
        const qreal t = animationSeconds(ghost.start);
        // A finished ghost stays in the list until the next onFrame, but must not be drawn again.
        if (t >= listDone)
            continue;
        const qreal p = SpringEasing::position(listSpringResponse, t);
        const QRectF rect = ghost.cell.translated(-contentOrigin());
        painter.save();
        painter.setOpacity(1 - p);
        // Runs from 1 to removedScale while the opacity falls from 1 to 0.
        const qreal scale = 1 + (removedScale - 1) * p;
        painter.translate(rect.center());
        painter.scale(scale, scale);
        painter.translate(-rect.center());
        painter.drawPixmap(rect.topLeft() + ghost.offset, ghost.pixmap);
        painter.restore();
    }

    QList<int> lines;
    if (m_lineIndex)
        lines.append(*m_lineIndex);
    for (const LineFade &fade : std::as_const(m_lineFades)) {
        // The current line is usually also in the fades while it appears; drawing it twice would
        // make it too strong.
        if (!lines.contains(fade.index))
            lines.append(fade.index);
    }
    const QColor gold = DynamicColors::mopselGold().resolved(DynamicColors::appearanceOf(*this));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const int index : std::as_const(lines)) {
        const QRectF line = insertionLineRect(index);
        const qreal opacity = insertionLineOpacity(index);
        if (line.isEmpty() || opacity <= 0)
            continue;
        painter.save();
        painter.setOpacity(opacity);
        // The glow: the line's gold at 0.8, spread over 5 pixels.
        for (int spread = 5; spread >= 1; --spread) {
            QColor glow = gold;
            // Each of the five shapes adds an alpha of 0.096. Next to the line all five overlap to
            // about 0.4, while the outermost pixel has only one, which gives the soft edge.
            glow.setAlphaF(0.8f * 0.12f);
            painter.setBrush(glow);
            painter.drawRoundedRect(line.adjusted(-spread, -spread, spread, spread), 2 + spread,
                                    2 + spread);
        }
        painter.setBrush(gold);
        painter.drawRoundedRect(line, 2, 2);
        painter.restore();
    }
}

// Sets the scroll range from the subclass's content extent, since the cards do not follow
// QListView's own layout.
void CardListView::updateGeometries()
{
    if (!m_started)
        return;
    const int extent = int(viewportExtent());
    // Rounded up, so a fractional last pixel of the content can still be reached.
    const int maximum = int(std::ceil(std::max<qreal>(0, contentExtent() - extent)));
    QScrollBar &bar = scrollBar();
    bar.setRange(0, maximum);
    bar.setPageStep(std::max(1, extent));
    bar.setSingleStep(40);
    QScrollBar &across = *(m_axis == Qt::Vertical ? horizontalScrollBar() : verticalScrollBar());
    across.setRange(0, 0);
    // Skips QListView's version on purpose: that one would set the ranges again from its own item
    // layout.
    QAbstractItemView::updateGeometries();
    // Needed even when the range has not changed: content that grows within the viewport raises no
    // scroll bar signal.
    feedScrollGeometry();
}

void CardListView::scrollContentsBy(int, int)
{
    // Cards fade by their place in the viewport, so a scrolled picture cannot be reused.
    viewport()->update();
    updateEditorGeometries();
}

// Catches up with what happened while the list was hidden: range, published offset, anchors,
// selection and popover. The scroll hook is installed at each showing, so the list shown last
// receives the auto-scroll.
void CardListView::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    if (!m_started)
        return;
    updateGeometries();
    publishScrollOffset(scrollOffset());
    // The registry can keep the hook longer than the list lives; the guarded pointer then makes it
    // do nothing.
    installScrollHook([list = QPointer<CardListView>(this)](qreal delta) {
        if (list)
            list->autoScrollBy(delta);
    });
    registerCards();
    const QList<ItemId> &ids = m_store.selection().selectedIDs();
    if (!ids.isEmpty())
        scrollToSelection(ids.last(), false);
    syncLightPreview();
    // Where the first card lies in the window once laid out: for a session's log and for the
    // program-run tests, which click it there.
    QTimer::singleShot(0, this, [list = QPointer<CardListView>(this)] {
        if (!list || !list->isVisible() || list->m_model->rowCount() == 0)
            return;
        const QPoint centre = list->viewport()->mapTo(list->window(), list->cardRect(0).center());
        qCDebug(lcUi, "first card at %d,%d in its window", centre.x(), centre.y());
    });
}

void CardListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    updateGeometries();
}

int CardListView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int CardListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool CardListView::isIndexHidden(const QModelIndex &) const
{
    return false;
}

QRect CardListView::visualRect(const QModelIndex &index) const
{
    // An index of another model has no card here.
    if (!index.isValid() || index.model() != m_model)
        return {};
    return cardRect(index.row());
}

// Compares resting places, so a card in motion is hit where it will come to rest. Points in the
// gaps give an invalid index.
QModelIndex CardListView::indexAt(const QPoint &point) const
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (cardRect(row).contains(point))
            return m_model->index(row);
    }
    return {};
}

void CardListView::scrollTo(const QModelIndex &, ScrollHint)
{
    // The list scrolls only by the selection's cursor (scrollToSelection) and by its owner;
    // the item view's own requests (a current index, an opened editor) are ignored.
}

// Tells the subclass, the stored metrics and the registry about the offset, viewport and content
// lengths whenever one of them changes.
void CardListView::feedScrollGeometry()
{
    if (!m_started)
        return;
    // Comes before the comparison below, so the popover is checked on each call, even when the
    // numbers are the same.
    if (m_model->lightPreviewTarget())
        syncLightPreview();
    const Snapshot now { scrollOffset(), viewportExtent(), contentExtent() };
    // Both bars' signals and updateGeometries can report the same change; it is passed on once.
    if (now == m_lastSnapshot)
        return;
    m_lastSnapshot = now;
    if (m_axis == Qt::Vertical)
        m_scrollMetrics.y = now.offset;
    else
        m_scrollMetrics.x = now.offset;
    publishScrollOffset(now.offset);
    scrollGeometryChanged(now.offset, now.viewport, now.content);
}

// Does nothing by default; a list that follows its scroll position overrides it, as the grid does.
void CardListView::scrollGeometryChanged(qreal, qreal, qreal) { }

} // namespace mopsel
