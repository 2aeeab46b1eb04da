// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Bar/BarTabGroup.h"

#include <algorithm>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHash>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "Core/Localization/L10n.h"
#include "Core/Model/CategoryPrompt.h"
#include "Core/Model/ViewMode.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/Panel/Bar/BarSquareButton.h"
#include "UI/Panel/Menus/CategoryContextMenu.h"
#include "UI/Panel/Menus/MenuModel.h"
#include "UI/Panel/Session/PanelSession.h"
#include "UI/Panel/Tabs/TabPillView.h"
#include "UI/Panel/Tabs/TabRailView.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/OutsideText.h"
#include "UI/Shared/PaintedBackdrop.h"
#include "UI/Shared/SpringEasing.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

// Builds the row of tab pills from the store's categories and paints one gold capsule behind the
// active one. A change of categories goes through rebuildPills, which reuses widgets by tab key,
// marks the active pill, tells the bar that the width changed and places the fill. A change of
// view mode only marks the pills again and moves the fill. The fill's place is one rectangle,
// shared by the painter of the strip, the slide animation and the event filter that follows a
// moving pill. The bar answers by calling fitInto with its room.
constexpr int tabSpacing = 6;

// The "+" of the tab group: a capsule in the border tier.
class PlusCapsule final : public QWidget
{
public:
    explicit PlusCapsule(QWidget *parent)
        : QWidget(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        // 27 by 23 pixels. The glyph of 11 starts at x 8 and at y (23 - 11) / 2 = 6, so a change
        // of the size here must go with paintEvent.
        setFixedSize(8 + 11 + 8, 5 + 11 + 5 + 2);
    }
    std::function<void()> clicked;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        p.fillPath(BarSquareButton::roundedBox(box, box.height() / 2),
                   DynamicColors::resolved(ChromeGray::border(), *this));
        const QColor ink = DynamicColors::resolved(DynamicColors::primary(), *this);
        p.drawPixmap(QPointF(8, (height() - 11) / 2.0),
                     Symbols::pixmap(u"plus", 11, ink, devicePixelRatioF()));
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
            && clicked)
            clicked();
    }
};

} // namespace

BarTabGroup::BarTabGroup(PanelSession &session, const BarServices &services, QWidget *parent)
    : QScrollArea(parent)
    , m_session(session)
    , m_store(session.store())
    , m_services(services)
{
    setObjectName(QStringLiteral("tabGroup"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->installEventFilter(this);
    auto *strip = new PaintedBackdrop;
    strip->paintBehind = [this](QPainter &painter) {
        // An empty rectangle means that no pill is active. While the active pill is targeted the
        // gold is left out.
        if (m_fillRect.isEmpty() || (m_activePill && m_activePill->isTargeted()))
            return;
        const QRectF box = m_fillRect.adjusted(0.75, 0.75, -0.75, -0.75);
        painter.fillPath(BarSquareButton::roundedBox(box, box.height() / 2),
                         DynamicColors::resolved(DynamicColors::mopselGoldFill(), *m_tabs));
    };
    m_tabs = strip;
    m_tabs->setAutoFillBackground(false);
    m_tabRow = new QHBoxLayout(m_tabs);
    m_tabRow->setContentsMargins(0, 0, 0, 0);
    m_tabRow->setSpacing(tabSpacing);
    m_tabDim = new QGraphicsOpacityEffect(m_tabs);
    m_tabDim->setOpacity(1);
    m_tabs->setGraphicsEffect(m_tabDim);
    setWidget(m_tabs);
    // The scroll area fills the widget it is given; the pills lie on the bar's own surface.
    m_tabs->setAutoFillBackground(false);

    m_fillAnimation.setEasingCurve(SpringEasing::curve());
    connect(&m_fillAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) {
                m_fillRect = value.toRectF();
                m_tabs->update();
            });
    // The painter above reads isTargeted(), so the strip must be repainted when the targeted tab
    // changes.
    connect(&m_store.ui(), &PanelUIState::targetedTabKeyChanged, m_tabs,
            [this] { m_tabs->update(); });

    SearchModel &search = m_store.search();
    connect(&search, &SearchModel::searchTextChanged, this, [this] { updateDimming(); });
    connect(&search, &SearchModel::viewModeChanged, this, [this] {
        // In this order: updateActiveFill looks for the pill that refreshPills has just marked.
        refreshPills();
        updateActiveFill(true);
    });
    connect(&m_store.boards(), &BoardsModel::categoriesChanged, this, [this] { rebuildPills(); });

    rebuildPills();
    updateDimming();
}

BarTabGroup::~BarTabGroup() = default;

void BarTabGroup::rebuildPills()
{
    // The pills keep their identity: a tab that stays keeps its widget and only its fields and
    // place change. Dragging a category pill reorders the categories live, and that pill runs
    // its drag loop while this is called, so it must neither be deleted nor remade under it.
    QHash<QString, TabPillView *> kept;
    // The old pills go into the map by their key; place() takes out those still wanted, so what is
    // left at the end belongs to deleted categories.
    for (TabPillView *pill : std::as_const(m_pills))
        kept.insert(pill->fields().tabKey, pill);
    m_pills.clear();
    while (m_tabRow->count() > 0)
        delete m_tabRow->takeAt(0); // the layout's items only; the widgets stay

    const TabPillView::Services pillServices { .settings = m_services.settings,
                                               .motion = m_services.motion,
                                               .dropGeometry = m_services.dropGeometry };
    const auto place = [&](TabPillView::Fields fields, const ViewMode &mode) {
        // The group draws the active fill itself, so that it can slide.
        fields.sharedActiveFill = true;
        TabPillView *pill = kept.take(fields.tabKey);
        if (pill) {
            // The old active mark is carried over, as the fresh fields do not bring one;
            // refreshPills below sets the right one.
            fields.isActive = pill->fields().isActive;
            pill->setFields(fields);
        } else {
            // Filter and action are set once per widget. The captured mode stays right for a
            // reused pill because pills are reused only under the same key.
            pill = new TabPillView(m_session, pillServices, fields, m_tabs);
            pill->installEventFilter(this);
            pill->setAction([this, mode] { m_session.selectTab(mode); });
        }
        m_tabRow->addWidget(pill);
        // Shown at once, so that the group's width counts it now.
        pill->show();
        m_pills.append(pill);
        return pill;
    };
    place({ .title = L10n::text({ .en = u"History", .zh = u"歷史" }),
            .systemIcon = QStringLiteral("clock.arrow.circlepath"),
            .tabKey = QStringLiteral("history"),
            .acceptsItems = false },
          ViewMode::history());
    // "Pinboard" is the tab's name in every language.
    place({ .title = QStringLiteral("Pinboard"),
            .systemIcon = QStringLiteral("pin.fill"),
            .tabKey = QStringLiteral("pinboard"),
            .acceptsItems = true },
          ViewMode::pinboard());
    for (const Category &category : m_store.boards().categories()) {
        TabPillView *pill = place({ .title = category.name,
                                    .dotColor = TabRailView::categoryColor(category.colorHex),
                                    .tabKey = ViewMode::category(category.id).key(),
                                    .categoryID = category.id,
                                    .acceptsItems = true },
                                  ViewMode::category(category.id));
        // The menu acts on the category as it is now (its name and colour may have changed).
        pill->setContextMenuHandler([this, category](const QPoint &at) {
            QMenu *menu = MenuModel::build(CategoryContextMenu::entries(m_store, category), this);
            menu->setObjectName(QStringLiteral("categoryMenu"));
            MenuModel::popUp(menu, at, m_services.menuClosed);
        });
    }
    // Tabs of deleted categories go; while a pill is dragged they wait for a later rebuild, so
    // that the dragged one is never deleted from inside its own drag loop.
    const bool dragging = m_session.draggingCategoryID().has_value();
    if (!dragging) {
        for (const QPointer<TabPillView> &retired : std::as_const(m_retiredPills)) {
            if (retired)
                retired->deleteLater();
        }
        m_retiredPills.clear();
    }
    // Out of the row and hidden at once, so that a deleted category leaves no gap; without the
    // handler its menu can no longer open for a category that is gone. Only the deletion may be
    // delayed.
    for (TabPillView *gone : std::as_const(kept)) {
        gone->hide();
        gone->setContextMenuHandler({});
        if (dragging)
            m_retiredPills.append(gone);
        else
            gone->deleteLater();
    }

    // Made once and then reused. Only its place in the row is renewed, since the loop above
    // removed the layout items and the button must come after the last pill.
    if (!m_newCategory) {
        auto *plus = new PlusCapsule(m_tabs);
        plus->setObjectName(QStringLiteral("newCategoryButton"));
        plus->clicked = [this] { m_store.ui().setCategoryPrompt(CategoryPrompt::create()); };
        m_newCategory = plus;
    }
    m_newCategory->setToolTip(OutsideText::toolTip(
        L10n::text({ .en = u"New Category (Ctrl+Shift+N)", .zh = u"新增分類（Ctrl+Shift+N）" })));
    m_tabRow->addWidget(m_newCategory, 0, Qt::AlignVCenter);
    m_newCategory->show();
    refreshPills();
    m_tabs->adjustSize();
    // The bar answers by calling fitInto, so the strip has its new size before the fill is placed
    // below, which happens without a slide.
    Q_EMIT contentChanged();
    m_activePill.clear();
    updateActiveFill(false);
}

void BarTabGroup::refreshPills()
{
    const ViewMode mode = m_store.search().viewMode();
    for (TabPillView *pill : std::as_const(m_pills)) {
        // Only the active flag changes; the other fields are handed back as they were. Category
        // pills match by id, so a renamed category stays active.
        TabPillView::Fields fields = pill->fields();
        if (fields.tabKey == u"history")
            fields.isActive = mode == ViewMode::history();
        else if (fields.tabKey == u"pinboard")
            fields.isActive = mode == ViewMode::pinboard();
        else
            fields.isActive = mode.categoryID() == fields.categoryID;
        pill->setFields(fields);
    }
}

// Finds the active pill and brings the fill to it, sliding or at once. A slide needs a rectangle
// at both ends: from or to nothing, the fill appears or vanishes in place.
void BarTabGroup::updateActiveFill(bool animate)
{
    TabPillView *active = nullptr;
    for (TabPillView *pill : std::as_const(m_pills)) {
        if (pill->fields().isActive)
            active = pill;
    }
    m_activePill = active;
    const QRectF target = active ? QRectF(active->geometry()) : QRectF();
    // Stopping leaves m_fillRect where the slide had got to, so a second switch in the middle of a
    // slide starts from there and not from the old pill.
    m_fillAnimation.stop();
    if (animate && m_services.motionOn() && isVisible() && !m_fillRect.isEmpty()
        && !target.isEmpty()) {
        m_fillAnimation.setStartValue(m_fillRect);
        m_fillAnimation.setEndValue(target);
        m_fillAnimation.setDuration(int(SpringEasing::duration(tabSlideResponse).count()));
        m_fillAnimation.start();
        return;
    }
    m_fillRect = target;
    m_tabs->update();
}

bool BarTabGroup::isTabFillSliding() const
{
    return m_fillAnimation.state() == QAbstractAnimation::Running;
}

// Looks through the current pills only: a pill waiting in m_retiredPills is not found, and an
// unknown key gives null.
TabPillView *BarTabGroup::tabPill(const QString &tabKey) const
{
    for (TabPillView *pill : m_pills) {
        if (pill->fields().tabKey == tabKey)
            return pill;
    }
    return nullptr;
}

qreal BarTabGroup::tabGroupOpacity() const
{
    return m_tabDim->opacity();
}

void BarTabGroup::updateDimming()
{
    // Still clickable while dimmed: a click switches the view and so ends the search.
    m_tabDim->setOpacity(m_store.search().isGlobalSearch() ? dimmedOpacity : 1);
}

void BarTabGroup::fitInto(int room)
{
    // With pills 500 wide and a room of 400 the group shows 330 and the strip keeps 500, leaving
    // 170 to scroll. With pills 300 wide both get 300. A width equal to the room still counts as
    // fitting.
    const int ideal = m_tabs->sizeHint().width();
    m_tabsOverflow = ideal > room;
    const int shown = m_tabsOverflow ? tabsFallbackWidth : ideal;
    setFixedSize(shown, m_tabs->sizeHint().height());
    m_tabs->resize(std::max(ideal, shown), m_tabs->sizeHint().height());
}

bool BarTabGroup::eventFilter(QObject *watched, QEvent *event)
{
    // The fill follows its pill when the layout moves it (categories added, a new width).
    if (m_activePill && watched == m_activePill.data()
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        && m_fillAnimation.state() != QAbstractAnimation::Running) {
        // A running slide is left alone, as its next step would overwrite the rectangle.
        m_fillRect = QRectF(m_activePill->geometry());
        m_tabs->update();
    }
    if (watched == viewport() && event->type() == QEvent::Wheel && m_tabsOverflow) {
        // The strip scrolls sideways under an ordinary wheel.
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint delta = wheel->angleDelta();
        // A sideways delta wins over a vertical one. A usual wheel notch of 120 moves the strip by
        // 60 pixels, towards the start when turned up; the scroll bar clamps the value to its
        // range.
        const int step = delta.x() != 0 ? delta.x() : delta.y();
        QScrollBar *bar = horizontalScrollBar();
        bar->setValue(bar->value() - step / 2);
        return true;
    }
    // QScrollArea watches its own widget through this function to keep the scroll range right, so
    // the base must see whatever is not handled here.
    return QScrollArea::eventFilter(watched, event);
}

} // namespace mopsel
