// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Tabs/TabRailView.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "Core/Localization/L10n.h"
#include "Core/Localization/LanguageGeneration.h"
#include "Core/Model/CategoryPrompt.h"
#include "Core/Model/Color.h"
#include "Core/Model/ViewMode.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/Logging.h"
#include "UI/Panel/Lists/DropGeometry.h"
#include "UI/Panel/Menus/CategoryContextMenu.h"
#include "UI/Panel/Menus/MenuModel.h"
#include "UI/Panel/Session/PanelSession.h"
#include "UI/Shared/AnimationGate.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/ElevatedSurfaceShadow.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/OutsideText.h"
#include "UI/Shared/PaintedBackdrop.h"
#include "UI/Shared/PanelSurface.h"
#include "UI/Shared/SpringEasing.h"

namespace mopsel {

namespace {

// Builds and keeps up to date a vertical, scrollable column of tab pills with a create button at
// its foot. Signals from the store's models drive it: a change of categories or language goes
// through rebuild, which matches pills to tabs by key, while a change of view, search or items
// goes through refresh, which rewrites the pills' active flag and count. updateActiveFill then
// reads those flags to place one shared gold fill behind the pills, so it has to run after
// refresh. The scroll offset and a scrolling hook are shared with the drop geometry registry when
// there is one.
constexpr qreal cornerRadius = 12;
constexpr int padding = 12;
constexpr int rowSpacing = 6;
constexpr std::chrono::milliseconds hookScrollDuration { 80 };

// The dashed capsule of "New Category".
class NewCategoryButton final : public QWidget
{
public:
    explicit NewCategoryButton(QWidget *parent)
        : QWidget(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        setToolTip(OutsideText::toolTip(L10n::text(
            { .en = u"Create a category (Ctrl+Shift+N)", .zh = u"建立新分類（Ctrl+Shift+N）" })));
    }
    std::function<void()> clicked;

    QString label() const { return L10n::text({ .en = u"New Category", .zh = u"新分類" }); }

    // The width is 12 of padding on each side, the 11 wide circle, a gap of 6 and the text;
    // paintEvent starts the text at 12 + 11 + 6 = 29 from the same numbers, so the two must change
    // together. Rounding up keeps a fractional text width from being cut off.
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(Fonts::system(12.5, QFont::Medium));
        return QSize(int(std::ceil(24 + 11 + 6 + metrics.horizontalAdvance(label()))),
                     int(std::ceil(12 + metrics.height())));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The one pixel pen is centred on its path, so the box is drawn in by half a pixel to keep
        // the whole stroke inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath capsule;
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        QPen dash(DynamicColors::resolved(ChromeGray::emphasis(), *this), 1);
        dash.setDashPattern({ 3, 2.5 });
        p.strokePath(capsule, dash);
        const QColor ink = DynamicColors::resolved(DynamicColors::secondaryText(), *this);
        // A filled circle with a plus cut out of it.
        const QRectF circle(12, height() / 2.0 - 5.5, 11, 11);
        QPainterPath plus;
        plus.addEllipse(circle);
        const QPointF c = circle.center();
        QPainterPath cross;
        cross.addRect(QRectF(c.x() - 3, c.y() - 0.7, 6, 1.4));
        cross.addRect(QRectF(c.x() - 0.7, c.y() - 3, 1.4, 6));
        // The two bars of the cross overlap in the middle. Under the path's default odd-even rule
        // that overlap would count as outside, so simplified() merges them into one outline before
        // the cross is cut out of the disc.
        p.fillPath(plus.subtracted(cross.simplified()), ink);
        p.setFont(Fonts::system(12.5, QFont::Medium));
        p.setPen(ink);
        p.drawText(QRectF(12 + 11 + 6, 0, width() - 29, height()), Qt::AlignVCenter, label());
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Acts on the release and only while the pointer is still inside, so a press can be called
        // off by moving away before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
            && clicked)
            clicked();
    }
};

QString tabKeyOf(CategoryId id)
{
    return ViewMode::category(id).key();
}

} // namespace

// One pass in which the three tests are independent: a card that is in the history, pinned and
// filed in a category adds one to each of the three counts. A category without cards gets no entry
// in the hash, which is why refresh reads it with a default of 0.
TabRailView::TabCounts TabRailView::tabCounts(const QList<ClipboardItem> &items)
{
    TabCounts counts;
    for (const ClipboardItem &item : items) {
        if (item.inHistory)
            ++counts.history;
        if (item.pinned)
            ++counts.pinned;
        if (item.categoryID)
            ++counts.byCategory[*item.categoryID];
    }
    return counts;
}

QColor TabRailView::categoryColor(const QString &colorHex)
{
    if (const std::optional<int> index = Category::paletteIndex(colorHex))
        return Color::fromHex(Category::palette().at(size_t(*index))).value_or(Color::blue());
    return Color::fromHex(colorHex).value_or(Color::blue());
}

TabRailView::TabRailView(PanelSession &session, Services services, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_store(session.store())
    , m_services(std::move(services))
{
    setFixedWidth(railWidth);
    m_language = new LanguageGeneration(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, padding);
    column->setSpacing(0);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area stretches the content to its viewport, so the pills take the rail's width,
    // and the stretch that rebuild puts last absorbs spare height.
    m_scroll->setWidgetResizable(true);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *content = new PaintedBackdrop;
    // Runs when the content paints, beneath the pills, with m_fillRect in the content's own
    // coordinates. Nothing is drawn when no tab is active, nor while the active pill is the drop
    // target, so that its targeted look does not lie on top of the gold.
    content->paintBehind = [this](QPainter &painter) {
        if (m_fillRect.isEmpty() || (m_activePill && m_activePill->isTargeted()))
            return;
        QPainterPath capsule;
        const QRectF box = m_fillRect.adjusted(0.75, 0.75, -0.75, -0.75);
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.fillPath(capsule,
                         DynamicColors::resolved(DynamicColors::mopselGoldFill(), *m_content));
    };
    m_content = content;
    m_rows = new QVBoxLayout(m_content);
    m_rows->setContentsMargins(padding, padding, padding, padding);
    m_rows->setSpacing(rowSpacing);
    // The effect sits on the scroll content alone, so a global search dims the pills and the
    // heading but leaves the button at the foot and the rail's surface at full strength.
    m_dim = new QGraphicsOpacityEffect(m_content);
    m_dim->setOpacity(1);
    m_content->setGraphicsEffect(m_dim);
    m_scroll->setWidget(m_content);
    // The scroll area fills the widget it is given with the window's grey, a square block over
    // the rail's rounded surface; the pills lie on the rail's own surface, like its foot.
    m_content->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    column->addSpacing(padding);

    auto *button = new NewCategoryButton(this);
    // The click only puts a create prompt into the UI state; nothing is created here.
    button->clicked = [this] { m_store.ui().setCategoryPrompt(CategoryPrompt::create()); };
    m_button = button;
    column->addWidget(m_button, 0, Qt::AlignHCenter);

    new ElevatedSurfaceShadow(this);

    for (QVariantAnimation *animation : { &m_dimAnimation, &m_fillAnimation })
        animation->setEasingCurve(SpringEasing::curve());
    connect(&m_dimAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_dim->setOpacity(value.toReal()); });
    connect(&m_fillAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) {
                m_fillRect = value.toRectF();
                m_content->update();
            });
    m_scrollAnimation.setEasingCurve(QEasingCurve::Linear);
    connect(&m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) {
                m_scroll->verticalScrollBar()->setValue(qRound(value.toReal()));
            });
    // Reports each change of the offset, whether it comes from the wheel, the scroll animation or
    // a direct setValue, so the registry's offset keeps step with the bar.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_services.dropGeometry)
            m_services.dropGeometry->setRailScrollY(value);
    });

    SearchModel &search = m_store.search();
    // refresh has to come first: updateActiveFill finds its target by the active flags that
    // refresh has just written.
    connect(&search, &SearchModel::viewModeChanged, this, [this] {
        refresh();
        updateActiveFill(true);
    });
    connect(&search, &SearchModel::searchTextChanged, this, [this] {
        refresh();
        updateDimming();
        updateActiveFill(false);
    });
    connect(&m_store.history(), &HistoryModel::itemsChanged, this, [this] {
        recount();
        refresh();
    });
    connect(&m_store.boards(), &BoardsModel::categoriesChanged, this, [this] { rebuild(); });
    // The active fill is left out while its pill is targeted, and that is decided at paint time,
    // so a new target needs a repaint of the content even though no field changed.
    connect(&m_store.ui(), &PanelUIState::targetedTabKeyChanged, m_content,
            [this] { m_content->update(); });
    connect(m_language, &LanguageGeneration::valueChanged, this, [this] { rebuild(); });

    // The counts are taken before the pills are made because rebuild ends in refresh, which copies
    // m_counts into them. The opacity is then set directly, so the rail starts in its right state
    // without a fade.
    recount();
    rebuild();
    m_dim->setOpacity(m_store.search().isGlobalSearch() ? dimmedOpacity : 1);
}

TabRailView::~TabRailView() = default;

// The first two entries are null until the first rebuild has made them. rebuild checks for that;
// the other callers dereference each entry and may run only afterwards.
QList<TabPillView *> TabRailView::pills() const
{
    QList<TabPillView *> list { m_history, m_pinboard };
    list += m_categoryPills;
    return list;
}

TabPillView *TabRailView::pill(const QString &tabKey) const
{
    for (TabPillView *pill : pills()) {
        if (pill->fields().tabKey == tabKey)
            return pill;
    }
    return nullptr;
}

qreal TabRailView::contentOpacity() const
{
    return m_dim->opacity();
}

bool TabRailView::motionOn() const
{
    return m_services.settings && m_services.motion
        && AnimationGate::isMotionOn(*m_services.settings, *m_services.motion);
}

// Adding the unread items keeps the total steady while they load: 40 loaded history cards and 60
// unread give 100, and so do 60 and 40. The log line is written only when that total differs from
// the last one.
void TabRailView::recount()
{
    const int before = m_counts.history;
    m_counts = tabCounts(m_store.history().items());
    // The history items still being read at launch are all in the history tab alone.
    m_counts.history += int(m_store.history().unloadedCount());
    if (m_counts.history != before)
        qCInfo(lcUi, "history tab counts %d item(s)", m_counts.history);
}

void TabRailView::rebuild()
{
    // The pills keep their identity: a tab that stays keeps its widget and only its fields and
    // place change. Dragging a category pill reorders the categories live, and that pill runs
    // its drag loop while this is called, so it must neither be deleted nor remade under it.
    QHash<QString, TabPillView *> kept;
    for (TabPillView *pill : pills()) {
        if (pill)
            kept.insert(pill->fields().tabKey, pill);
    }
    m_categoryPills.clear();
    while (m_rows->count() > 0)
        delete m_rows->takeAt(0); // the layout's items only; the widgets stay

    const TabPillView::Services pillServices { .settings = m_services.settings,
                                               .motion = m_services.motion,
                                               .dropGeometry = m_services.dropGeometry };
    const auto place = [&](TabPillView::Fields fields, const ViewMode &mode) {
        fields.railStyle = true;
        fields.sharedActiveFill = true;
        // take() removes the pill from the hash, so whatever is left in kept after all tabs are
        // placed belongs to tabs that no longer exist.
        TabPillView *pill = kept.take(fields.tabKey);
        if (pill) {
            // The caller's fields carry neither the active flag nor the count. Both are copied
            // from the pill so that it does not briefly turn inactive and lose its number before
            // refresh runs at the end.
            fields.isActive = pill->fields().isActive;
            fields.count = pill->fields().count;
            pill->setFields(fields);
        } else {
            pill = new TabPillView(m_session, pillServices, fields, m_content);
            // Set once, when the pill is made. The captured mode stays right because pills are
            // reused by tab key, and a key stands for the same view for as long as the pill lives.
            pill->setAction([this, mode] { m_session.selectTab(mode); });
            pill->installEventFilter(this);
        }
        m_rows->addWidget(pill);
        // A child made after its parent is on screen stays hidden until it is shown explicitly.
        pill->show();
        return pill;
    };
    m_history = place({ .title = L10n::text({ .en = u"History", .zh = u"歷史" }),
                        .systemIcon = QStringLiteral("clock.arrow.circlepath"),
                        .tabKey = QStringLiteral("history"),
                        .acceptsItems = false },
                      ViewMode::history());
    // "Pinboard" is the tab's name in every language.
    m_pinboard = place({ .title = QStringLiteral("Pinboard"),
                         .systemIcon = QStringLiteral("pin.fill"),
                         .tabKey = QStringLiteral("pinboard"),
                         .acceptsItems = true },
                       ViewMode::pinboard());

    // The heading is made once but placed in each rebuild, since the layout was emptied above; its
    // text is set again too, so that it follows the language. Its top margin of 12 - 6 = 6 adds to
    // the row spacing of 6 for a gap of 12 under the Pinboard pill.
    if (!m_heading) {
        m_heading = new QLabel(m_content);
        m_heading->setTextFormat(Qt::PlainText);
        m_heading->setFont(Fonts::system(10, QFont::DemiBold));
        m_heading->setContentsMargins(padding, padding - rowSpacing, padding, 0);
        DynamicColors::follow(*m_heading, QPalette::WindowText, DynamicColors::tertiaryText());
    }
    m_heading->setText(L10n::text({ .en = u"Categories", .zh = u"分類" }).toUpper());
    m_rows->addWidget(m_heading);
    m_heading->show();

    for (const Category &category : m_store.boards().categories()) {
        TabPillView *pill = place({ .title = category.name,
                                    .dotColor = categoryColor(category.colorHex),
                                    .tabKey = tabKeyOf(category.id),
                                    .categoryID = category.id,
                                    .acceptsItems = true },
                                  ViewMode::category(category.id));
        // The menu acts on the category as it is now (its name and colour may have changed).
        pill->setContextMenuHandler(
            [this, category](const QPoint &at) { openCategoryMenu(category, at); });
        m_categoryPills.append(pill);
    }
    m_rows->addStretch(1);

    // Tabs of deleted categories go; while a pill is dragged they wait for a later rebuild, so
    // that the dragged one is never deleted from inside its own drag loop.
    const bool dragging = m_session.draggingCategoryID().has_value();
    if (!dragging) {
        for (const QPointer<QWidget> &widget : std::as_const(m_retired)) {
            if (widget)
                widget->deleteLater();
        }
        m_retired.clear();
    }
    for (TabPillView *gone : std::as_const(kept)) {
        gone->hide();
        // A pill that is going away drops its handler, so it cannot open a menu for a category
        // that no longer exists.
        gone->setContextMenuHandler({});
        if (dragging)
            m_retired.append(gone);
        else
            gone->deleteLater();
    }
    refresh();
    m_activePill.clear();
    updateActiveFill(false);
    if (isVisible())
        reportTabPlaces();
}

void TabRailView::reportTabPlaces()
{
    // Where the category tabs lie in the panel's window: for a session's log and for the
    // program-run tests, which click them there. By their place in the rail, counted from 1:
    // a category's name is the user's own and stays out of the log.
    QTimer::singleShot(0, this, [rail = QPointer<TabRailView>(this)] {
        // The timer lets the pending layout pass finish before the places are read. By then the
        // rail may have been hidden or destroyed, so both are checked again.
        if (!rail || !rail->isVisible())
            return;
        if (const QLabel *heading = rail->m_heading; heading && heading->isVisible()) {
            const QRect text = heading->contentsRect().translated(
                heading->mapTo(heading->window(), QPoint(0, 0)));
            qCDebug(lcUi, "rail heading at %d,%d size %dx%d in its window", text.x(), text.y(),
                    text.width(), text.height());
        }
        for (qsizetype i = 0; i < rail->m_categoryPills.size(); ++i) {
            const TabPillView *pill = rail->m_categoryPills.at(i);
            if (!pill || !pill->isVisible())
                continue;
            const QPoint centre = pill->mapTo(pill->window(), pill->rect().center());
            qCDebug(lcUi, "category tab %d at %d,%d in its window", int(i + 1), centre.x(),
                    centre.y());
        }
    });
}

void TabRailView::refresh()
{
    const SearchModel &search = m_store.search();
    const bool global = search.isGlobalSearch();
    const ViewMode mode = search.viewMode();
    // During a global search each pill is made inactive, which leaves updateActiveFill without a
    // target. A category pill is always placed with an id, so the dereference below has a value,
    // and a view without a category cannot match it.
    for (TabPillView *pill : pills()) {
        TabPillView::Fields fields = pill->fields();
        if (pill == m_history) {
            fields.isActive = !global && mode == ViewMode::history();
            fields.count = m_counts.history;
        } else if (pill == m_pinboard) {
            fields.isActive = !global && mode == ViewMode::pinboard();
            fields.count = m_counts.pinned;
        } else {
            fields.isActive = !global && mode.categoryID() == fields.categoryID;
            fields.count = m_counts.byCategory.value(*fields.categoryID, 0);
        }
        pill->setFields(fields);
    }
}

void TabRailView::updateDimming()
{
    const qreal target = m_store.search().isGlobalSearch() ? dimmedOpacity : 1;
    m_dimAnimation.stop();
    if (!motionOn() || !isVisible()) {
        m_dim->setOpacity(target);
        return;
    }
    // Starts from the opacity shown now, not from the old end: a fade towards 0.4 that is reversed
    // at 0.7 goes back up from 0.7 without a jump.
    m_dimAnimation.setStartValue(m_dim->opacity());
    m_dimAnimation.setEndValue(target);
    m_dimAnimation.setDuration(int(SpringEasing::duration(dimResponse).count()));
    m_dimAnimation.start();
}

void TabRailView::updateActiveFill(bool animate)
{
    TabPillView *active = nullptr;
    for (TabPillView *pill : pills()) {
        if (pill->fields().isActive)
            active = pill;
    }
    m_activePill = active;
    // A pill made just now (a category created and chosen at once) has its place only once the
    // rows are laid out: the fill must not head for where a new widget starts out.
    m_rows->activate();
    const QRectF target = active ? QRectF(active->geometry()) : QRectF();
    // A slide still running would overwrite m_fillRect at its next step, so it is stopped before
    // either branch sets the new place.
    m_fillAnimation.stop();
    // Sliding needs a real rectangle at both ends. With no tab active before or after, an empty
    // one would make the fill grow out of, or shrink into, the corner, so the fill appears or
    // vanishes at once instead.
    if (animate && motionOn() && isVisible() && !m_fillRect.isEmpty() && !target.isEmpty()) {
        m_fillAnimation.setStartValue(m_fillRect);
        m_fillAnimation.setEndValue(target);
        m_fillAnimation.setDuration(int(SpringEasing::duration(slideResponse).count()));
        m_fillAnimation.start();
        return;
    }
    m_fillRect = target;
    m_content->update();
}

bool TabRailView::eventFilter(QObject *watched, QEvent *event)
{
    // The fill follows its pill when the layout moves it (a new width, categories added); a
    // slide under way heads for the pill's new place.
    if (m_activePill && watched == m_activePill.data()
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        if (m_fillAnimation.state() == QAbstractAnimation::Running) {
            m_fillAnimation.setEndValue(QRectF(m_activePill->geometry()));
        } else {
            m_fillRect = QRectF(m_activePill->geometry());
            m_content->update();
        }
    }
    // The event is only observed; passing it on lets the pill handle its own move or resize.
    return QWidget::eventFilter(watched, event);
}

// The new place is counted from the published offset and clamped: from 90 with a delta of 30 and a
// maximum of 100 it ends at 100. When the content fits, the maximum is 0 and nothing moves. A call
// during a running scroll stops it and goes on from where the bar is.
void TabRailView::scrollBy(qreal delta)
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const qreal from
        = m_services.dropGeometry ? m_services.dropGeometry->railScrollY() : qreal(bar->value());
    // Beyond the end the rail would only show empty space: the end is a bound as well as 0.
    const qreal target = std::clamp(from + delta, qreal(0), qreal(bar->maximum()));
    m_scrollAnimation.stop();
    if (!motionOn()) {
        bar->setValue(qRound(target));
        return;
    }
    m_scrollAnimation.setStartValue(qreal(bar->value()));
    m_scrollAnimation.setEndValue(target);
    m_scrollAnimation.setDuration(int(hookScrollDuration.count()));
    m_scrollAnimation.start();
}

void TabRailView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    reportTabPlaces();
    if (!m_services.dropGeometry)
        return;
    m_services.dropGeometry->setRailScrollY(0);
    // The registry keeps this function and may outlive the rail, so it holds a guarded pointer and
    // does nothing once the rail is gone.
    m_services.dropGeometry->setRailScrollBy([rail = QPointer<TabRailView>(this)](qreal delta) {
        if (rail)
            rail->scrollBy(delta);
    });
    // The scroll bar signals only changes, so an offset kept from an earlier showing has to be
    // published here by hand, after the reset to 0.
    m_services.dropGeometry->setRailScrollY(m_scroll->verticalScrollBar()->value());
    updateActiveFill(false);
}

void TabRailView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    shape.addRoundedRect(box, cornerRadius, cornerRadius);
    p.fillPath(shape, DynamicColors::resolved(PanelSurface::elevated(), *this));
    p.strokePath(shape, QPen(DynamicColors::resolved(ChromeGray::border(), *this), 1));
}

void TabRailView::openCategoryMenu(const Category &category, const QPoint &globalPos)
{
    // The entries are built anew for each opening, from the category copy that the last rebuild
    // gave the pill.
    QMenu *menu = MenuModel::build(CategoryContextMenu::entries(m_store, category), this);
    menu->setObjectName(QStringLiteral("categoryMenu"));
    MenuModel::popUp(menu, globalPos, m_services.menuClosed);
}

} // namespace mopsel
