// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/CardStrip.h"

#include <algorithm>
#include <cmath>

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStringBuilder>

#include "Core/Model/ItemType.h"
#include "Core/Model/SortOption.h"
#include "Core/Model/ViewMode.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/Panel/CardListModel.h"
#include "UI/Panel/CardPointerHandler.h"
#include "UI/Panel/ItemCardDelegate.h"
#include "UI/Shared/AnimationGate.h"
#include "UI/Shared/CardMetrics.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/SpringEasing.h"

namespace mopsel {

namespace {

// How far a card's shadow reaches beyond the card: a repaint of one card covers it too.
constexpr int shadowReach = 24;

} // namespace

CardStrip::CardStrip(ClipboardStore &store, const AppSettings &settings, const Motion &motion,
                     QWidget *parent)
    : QListView(parent)
    , m_store(store)
    , m_settings(settings)
    , m_motion(motion)
    , m_model(new CardListModel(store, this))
{
    setFrameShape(QFrame::NoFrame);
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Qt's own auto-scroll would move the offset beside scrollToCursor() and autoScrollBy(), which
    // decide it here.
    setAutoScroll(false);
    setModel(m_model);
    m_delegate = new ItemCardDelegate(*this, *m_model, nullptr, &settings,
                                      CardMetrics::cardSide(settings.compactCards()));
    setItemDelegate(m_delegate);
    m_pointer = new CardPointerHandler(*this, store);
    connect(m_pointer, &CardPointerHandler::pasteRequested, this, &CardStrip::pasteRequested);
    connect(m_pointer, &CardPointerHandler::hoverChanged, this, &CardStrip::onHover);
    // A new drag adds its auto-scroll steps from the real offset.
    connect(m_pointer, &CardPointerHandler::dragRequested, this,
            [this] { m_autoScrollTarget.reset(); });

    // The animation writes only to the scroll bar; the bar's valueChanged then brings the new
    // offset to onScrolled(), the same way as any other scroll.
    connect(&m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) {
                horizontalScrollBar()->setValue(int(std::lround(value.toReal())));
            });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &CardStrip::onScrolled);
    m_lineAnimation.setDuration(int(SpringEasing::duration(lineResponse).count()));
    m_lineAnimation.setEasingCurve(SpringEasing::curve());
    connect(&m_lineAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) {
                m_geometry.lineGrowth = value.toReal();
                relayout();
            });
    // Only a closing line ends at 0. Its index was kept so that the slot could shrink in place;
    // now it is dropped, and the growth returns to its resting value of 1.
    connect(&m_lineAnimation, &QVariantAnimation::finished, this, [this] {
        if (m_lineAnimation.endValue().toReal() == 0) {
            m_geometry.lineIndex.reset();
            m_geometry.lineGrowth = 1;
            relayout();
        }
    });

    connect(m_model, &QAbstractItemModel::rowsInserted, this, &CardStrip::relayout);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &CardStrip::relayout);
    connect(m_model, &QAbstractItemModel::rowsMoved, this, &CardStrip::relayout);
    connect(m_model, &QAbstractItemModel::modelReset, this, &CardStrip::relayout);

    // One change may raise more than one of these signals. That does no harm: the first reload()
    // stores the new key, so a following one only sets the items again.
    SearchModel &search = store.search();
    connect(&search, &SearchModel::filteredInvalidated, this, &CardStrip::reload);
    connect(&search, &SearchModel::viewModeChanged, this, &CardStrip::reload);
    connect(&search, &SearchModel::typeFilterChanged, this, &CardStrip::reload);
    connect(&search, &SearchModel::sortOptionChanged, this, &CardStrip::reload);
    SelectionModel &selection = store.selection();
    connect(&selection, &SelectionModel::selectedIDsChanged, this,
            [this] { scrollToCursor(true); });
    connect(&selection, &SelectionModel::scrollToSelectionTickChanged, this,
            [this] { scrollToCursor(false); });
    connect(&store.ui(), &PanelUIState::dropIndicatorIndexChanged, this,
            &CardStrip::followDropIndicator);
    connect(&settings, &AppSettings::compactCardsChanged, this, &CardStrip::followSide);

    // Stored before anything can call reload(): compared with an empty key, the first refresh
    // would count as a new view and throw the offset away.
    m_identityKey = identityKey(store);
    m_model->resetItems(search.filtered());
    followSide();
}

CardStrip::~CardStrip() = default;

QString CardStrip::identityKey(const ClipboardStore &store)
{
    const SearchModel &search = store.search();
    const std::optional<ItemType> &type = search.typeFilter();
    return search.viewMode().key() % u'|' % (type ? toStorageString(*type) : u"all") % u'|'
        % toStorageString(search.sortOption());
}

void CardStrip::setGaps(qreal gap, qreal leadingGap)
{
    m_geometry.gap = gap;
    m_geometry.leadingGap = leadingGap;
    relayout();
}

bool CardStrip::isMotionOn() const
{
    return AnimationGate::isMotionOn(m_settings, m_motion);
}

// Tells a refresh of the same view from a switch to another by the identity key. A refresh goes
// through setItems() and leaves the offset alone; a switch resets the model and the offset.
void CardStrip::reload()
{
    const QList<ClipboardItem> items = m_store.search().filtered();
    const QString key = identityKey(m_store);
    if (key == m_identityKey) {
        m_model->setItems(items);
        return;
    }
    // A new view starts at its beginning, without animation, whatever the old offset was.
    m_identityKey = key;
    m_model->resetItems(items);
    // Stopped before the bar is set, or its next frame would pull the strip away from the start
    // again.
    m_scrollAnimation.stop();
    // Set and announced by hand, because a bar that already stands at 0 emits nothing, while
    // m_scrollX may hold the target of a scroll that has not run yet.
    m_scrollX = 0;
    horizontalScrollBar()->setValue(0);
    Q_EMIT scrollXChanged(0);
}

void CardStrip::followSide()
{
    const bool compact = m_settings.compactCards();
    m_geometry.side = CardMetrics::cardSide(compact);
    m_delegate->setSide(m_geometry.side);
    setFixedHeight(StripGeometry::height(compact));
    relayout();
}

void CardStrip::followDropIndicator()
{
    const std::optional<int> index = m_store.ui().dropIndicatorIndex();
    // During a drag the indicator may vanish for a while, so the auto-scroll target is given up
    // only when no item is being dragged either.
    if (!index && !m_store.draggingItemID())
        m_autoScrollTarget.reset();
    // The index names a slot between cards, so the count itself is valid: with 3 cards, 0 to 3 are
    // shown, 3 being after the last card, and 4 counts as no line.
    const std::optional<int> shown =
        index && *index >= 0 && *index <= m_geometry.count ? index : std::nullopt;
    m_lineAnimation.stop();
    if (!isMotionOn() || !isVisible()) {
        m_geometry.lineIndex = shown;
        m_geometry.lineGrowth = 1;
        relayout();
        return;
    }
    // The same slot as before keeps its growth: a line that was closing and stands at 0.4 opens
    // again from 0.4, without a jump. With no slot to show, the old index stays for the closing
    // run.
    if (shown && shown != m_geometry.lineIndex) {
        // A line opens from nothing where the drag now points; the one before goes at once.
        m_geometry.lineIndex = shown;
        m_geometry.lineGrowth = 0;
    }
    if (!m_geometry.lineIndex)
        return;
    m_lineAnimation.setStartValue(m_geometry.lineGrowth);
    m_lineAnimation.setEndValue(shown ? 1.0 : 0.0);
    m_lineAnimation.start();
}

void CardStrip::relayout()
{
    // The painting and hit tests go by this count, not by the model, so each change of rows has to
    // come through here.
    m_geometry.count = m_model->rowCount();
    // An empty optional compares as less than any number, so this holds only for a line whose slot
    // went away with removed cards.
    if (m_geometry.lineIndex > m_geometry.count) {
        m_lineAnimation.stop();
        m_geometry.lineIndex.reset();
    }
    updateGeometries();
    viewport()->update();
}

// Calls the base of QListView rather than QListView itself, whose scroll range would come from its
// own layout and not from the gaps and the widened slot of m_geometry.
void CardStrip::updateGeometries()
{
    // The strip lays out its one row itself; the list view's own layout only decides which
    // rows exist.
    QAbstractItemView::updateGeometries();
    const int viewportWidth = viewport()->width();
    QScrollBar *bar = horizontalScrollBar();
    // Rounded up so that the last fraction of a pixel can be reached: content 1000.4 wide in a
    // viewport of 600 gives a maximum of 401. Content that fits gives 0. A smaller range also
    // pulls the bar's value back into it.
    bar->setRange(0, int(std::max<qreal>(0, std::ceil(m_geometry.contentWidth() - viewportWidth))));
    bar->setPageStep(viewportWidth);
    bar->setSingleStep(20);
    verticalScrollBar()->setRange(0, 0);
    updateEditorGeometries();
}

qreal CardStrip::maxOffset() const
{
    return horizontalScrollBar()->maximum();
}

QRect CardStrip::visualRect(const QModelIndex &index) const
{
    // A row the model already has but relayout() has not yet counted gets an empty rectangle.
    if (!index.isValid() || index.row() >= m_geometry.count)
        return {};
    const QRectF card = m_geometry.cardRect(index.row());
    const int side = int(std::ceil(m_geometry.side));
    // The card's place is rounded before the offset is taken off, so all cards shift by the same
    // whole pixels and their spacing does not flicker while scrolling. At x 266.5 and offset 100
    // the card is drawn at 167.
    return { int(std::lround(card.x())) - horizontalScrollBar()->value(), int(card.y()), side,
             side };
}

// The reverse of visualRect(): takes a viewport point, adds the offset and asks the geometry for
// the card there. Points above or below the row of cards are turned away first, since cardAt() is
// given only x.
QModelIndex CardStrip::indexAt(const QPoint &point) const
{
    const QRect row(0, int(StripGeometry::inset), viewport()->width(), int(m_geometry.side));
    if (!row.contains(point))
        return {};
    const std::optional<int> position =
        m_geometry.cardAt(point.x() + horizontalScrollBar()->value());
    return position ? m_model->index(*position) : QModelIndex();
}

void CardStrip::scrollTo(const QModelIndex &, ScrollHint)
{
    // The strip decides itself when to scroll (the cursor card), never for the current index.
}

void CardStrip::scrollToCursor(bool animated)
{
    const QList<ItemId> &ids = m_store.selection().selectedIDs();
    if (ids.isEmpty())
        return;
    // The last selected id is the cursor. It may have no row in this list, and then the strip
    // stays where it is.
    const std::optional<int> row = m_model->rowOf(ids.last());
    if (!row)
        return;
    const std::optional<qreal> target =
        m_geometry.scrollTarget(*row, viewport()->width(), m_scrollX);
    if (!target)
        return;
    // Written before the animation runs, so that a following call computes from the new place.
    m_scrollX = *target;
    scrollToOffset(*target, animated ? scrollToCursorMs : 0, QEasingCurve::OutCubic);
}

void CardStrip::autoScrollBy(qreal distance)
{
    // Steps add up from the last target, not from the offset, which lags behind while a step is
    // animated. From offset 100, two steps of 20 aim at 120 and then 140, even if the bar has only
    // reached 110.
    const qreal base = m_autoScrollTarget.value_or(m_scrollX);
    const qreal target = StripGeometry::autoScrollTarget(base, distance, maxOffset());
    m_autoScrollTarget = target;
    scrollToOffset(target, autoScrollStepMs, QEasingCurve::Linear);
}

bool CardStrip::isScrollAnimating() const
{
    return m_scrollAnimation.state() == QAbstractAnimation::Running;
}

void CardStrip::scrollToOffset(qreal x, int durationMs, QEasingCurve::Type easing)
{
    // Stopped in both cases, so that an older run cannot overwrite a jump made at once.
    m_scrollAnimation.stop();
    QScrollBar *bar = horizontalScrollBar();
    if (durationMs <= 0 || !isMotionOn() || !isVisible()) {
        bar->setValue(int(std::lround(x)));
        return;
    }
    // Starts from the bar, not from m_scrollX, which scrollToCursor() has already set to the
    // target; from there nothing would move.
    m_scrollAnimation.setStartValue(qreal(bar->value()));
    m_scrollAnimation.setEndValue(std::clamp<qreal>(x, 0, bar->maximum()));
    m_scrollAnimation.setDuration(durationMs);
    m_scrollAnimation.setEasingCurve(easing);
    m_scrollAnimation.start();
}

void CardStrip::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                            const QList<int> &roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        // The repaint is wider than the card, since its shadow may change with its state: a card
        // 250 square repaints 298 by 298.
        viewport()->update(visualRect(m_model->index(row))
                               .adjusted(-shadowReach, -shadowReach, shadowReach, shadowReach));
    }
}

void CardStrip::onScrolled(int value)
{
    m_scrollX = value;
    Q_EMIT scrollXChanged(value);
}

void CardStrip::onHover(ItemId id, bool hovered)
{
    // Looks the state up without making one, so a late hover report for a card that has left the
    // list is ignored.
    if (CardViewState *state = m_model->states().find(id)) {
        state->hovered = hovered;
        m_model->notifyStateChanged(id);
    }
}

void CardStrip::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    // Comes before the scroll to the cursor, which needs the range for the real viewport width; a
    // bar with an outdated range would cut the target short.
    relayout();
    if (!m_shownOnce) {
        m_shownOnce = true;
        scrollToCursor(false);
    }
}

void CardStrip::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    relayout();
}

void CardStrip::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const qreal width = viewport()->width();
    const bool fade = isMotionOn();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Goes through all rows and skips those whose card and shadow lie outside the area to repaint.
    for (int row = 0; row < m_geometry.count; ++row) {
        const QModelIndex index = m_model->index(row);
        const QRect rect = visualRect(index);
        if (!rect.adjusted(-shadowReach, -shadowReach, shadowReach, shadowReach)
                 .intersects(event->rect()))
            continue;
        qreal opacity = 1;
        if (fade) {
            // The share of the card inside the strip eases it from 0.6 at an edge to 1 within.
            const qreal shown = std::min<qreal>(rect.right() + 1, width) - std::max(rect.left(), 0);
            // A card 250 wide with its left edge at -150 shows 100 pixels, a share of 0.4, and
            // gets 0.6 + 0.4 * 0.4 = 0.76. The clamp covers a card of which only the shadow
            // reaches in, where the share is negative.
            opacity = edgeFadeOpacity
                + (1 - edgeFadeOpacity) * std::clamp<qreal>(shown / rect.width(), 0, 1);
        }
        painter.setOpacity(opacity);
        option.rect = rect;
        m_delegate->paint(&painter, option, index);
    }
    // The last card may have left a faded opacity on the painter, which would dim the line too.
    painter.setOpacity(1);
    paintInsertionLine(painter);
}

void CardStrip::paintInsertionLine(QPainter &painter) const
{
    if (!m_geometry.lineIndex)
        return;
    const QRectF line =
        m_geometry.lineRect(*m_geometry.lineIndex).translated(-horizontalScrollBar()->value(), 0);
    QColor gold = DynamicColors::mopselGold().resolved(DynamicColors::appearanceOf(*this));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A soft glow of radius 5 at 0.8, in rings of falling strength.
    for (int ring = 5; ring >= 1; --ring) {
        QColor glow = gold;
        // Ring 5 gets an alpha of about 0.029 and ring 1 gets 0.144. The rings are filled shapes
        // drawn one over another from the outside in, so the glow adds up towards the line.
        glow.setAlphaF(0.8f * 0.18f * float(6 - ring) / 5);
        painter.setBrush(glow);
        painter.drawRoundedRect(line.adjusted(-ring, -ring, ring, ring), 2 + ring, 2 + ring);
    }
    painter.setBrush(gold);
    painter.drawRoundedRect(line, 2, 2);
    painter.restore();
}

} // namespace mopsel
