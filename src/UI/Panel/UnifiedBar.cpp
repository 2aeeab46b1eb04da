// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/UnifiedBar.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QActionGroup>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include "Core/Localization/L10n.h"
#include "Core/Model/CategoryPrompt.h"
#include "Core/Model/ViewMode.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/Logging.h"
#include "UI/Panel/CategoryContextMenu.h"
#include "UI/Panel/PanelSession.h"
#include "UI/Panel/TabPillView.h"
#include "UI/Panel/TabRailView.h"
#include "UI/Shared/AnimationGate.h"
#include "UI/Shared/AppearancePalette.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/OutsideText.h"
#include "UI/Shared/PaintedBackdrop.h"
#include "UI/Shared/PanelSurface.h"
#include "UI/Shared/SpringEasing.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

namespace {

// Lays out and runs a one-row tool bar with an emoji toggle, a search control, a tab strip, a "…"
// menu and status parts. The pure function arrangement decides from the layout, the arrange mode
// and the pause state which controls show, and applyArrangement carries that out on widgets that
// are built once in the constructor. Clicks change the session or the store rather than the
// widgets, and the models' signals come back to the update methods, which redraw from the current
// state. Whatever changes the width or visibility of a centre control ends in updateTabsFit, which
// decides whether the tab strip fits or has to scroll.
constexpr QSize squareSize { 30, 28 };
constexpr qreal squareRadius = 8;
constexpr int centreSpacing = 10;
constexpr int trailingSpacing = 8;
constexpr int tabSpacing = 6;
constexpr std::chrono::milliseconds bounceDuration { 320 };
constexpr std::chrono::milliseconds pulseDuration { 1600 };

QColor purple(qreal opacity)
{
    QColor color(0xAF, 0x52, 0xDE);
    color.setAlphaF(float(opacity));
    return color;
}

QColor orange()
{
    return QColor(0xFF, 0x95, 0x00);
}

QColor accent(const QWidget &widget)
{
    return widget.palette().color(QPalette::Highlight);
}

// The thin material behind the bar's square buttons and the search field.
QColor thinMaterial(const QWidget &widget)
{
    // The elevated surface colour at 72 percent opacity, so part of the bar's background shows
    // through it.
    QColor fill = DynamicColors::resolved(PanelSurface::elevated(), widget);
    fill.setAlphaF(0.72f);
    return fill;
}

QPainterPath roundedBox(const QRectF &box, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

// A painted, never focused button of the bar: 30 by 28, a symbol on a rounded square.
class SquareButton final : public QWidget
{
public:
    explicit SquareButton(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(squareSize);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }

    // The functions below are asked again at each paint, so the button stores no state of its own;
    // whoever changes what they depend on must call update(). The symbol and the ink are both
    // needed for a glyph, while a missing fill, outline or scale is simply left out.
    std::function<void()> clicked;
    // What is drawn now: the symbol, its size and colour, the fill and the outline.
    std::function<QString()> symbol;
    int symbolSize = 13;
    std::function<QColor()> ink;
    std::function<QColor()> fill;
    std::function<QPen()> outline;
    std::function<qreal()> scale;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPen pen = outline ? outline() : QPen(Qt::NoPen);
        // A pen is centred on its path, so the box is drawn in by half the pen's width: an outline
        // of 1.5 moves it by 0.75 and stays uncut at the widget's edge.
        const qreal half = pen.widthF() / 2;
        const QPainterPath box
            = roundedBox(QRectF(rect()).adjusted(half, half, -half, -half), squareRadius);
        if (fill)
            p.fillPath(box, fill());
        p.strokePath(box, pen);
        if (!symbol || !ink)
            return;
        const QPixmap glyph = Symbols::pixmap(symbol(), symbolSize, ink(), devicePixelRatioF());
        const qreal factor = scale ? scale() : 1.0;
        // Only the drawn size is scaled, around the centre, and the widget keeps its fixed size.
        // At a factor of 1.2 a symbol of 14 is drawn 16.8 wide, with (30 - 16.8) / 2 = 6.6 left on
        // each side.
        const QSizeF size = QSizeF(symbolSize, symbolSize) * factor;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(QRectF(QPointF(width() - size.width(), height() - size.height()) / 2, size),
                     glyph, QRectF(glyph.rect()));
    }
    // Accepting the press keeps it from travelling on to the bar underneath.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
            && clicked)
            clicked();
    }
};

// A small painted symbol that acts on a click and never takes the focus.
class SymbolButton final : public QWidget
{
public:
    SymbolButton(QString name, int size, QWidget *parent)
        : QWidget(parent)
        , m_name(std::move(name))
        , m_size(size)
    {
        // Leaves 3 pixels around the symbol, matching the offset at which paintEvent draws it: a
        // size of 11 makes a square of 17.
        setFixedSize(size + 6, size + 6);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }
    std::function<void()> clicked;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor ink = DynamicColors::resolved(DynamicColors::secondaryText(), *this);
        p.drawPixmap(QPoint(3, 3), Symbols::pixmap(m_name, m_size, ink, devicePixelRatioF()));
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
            && clicked)
            clicked();
    }

private:
    QString m_name;
    int m_size;
};

// The search field's frame: the thin material, outlined in the accent while the field has the
// focus.
class SearchFrame final : public QWidget
{
public:
    using QWidget::QWidget;
    // Set by UnifiedBar::eventFilter when the field gains or loses the focus; the frame does not
    // watch the field itself and needs an update() after each change.
    bool focused = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor stroke = accent(*this);
        stroke.setAlphaF(0.7f);
        const QPen pen = focused ? QPen(stroke, 1.5)
                                 : QPen(DynamicColors::resolved(ChromeGray::border(), *this), 1);
        const qreal half = pen.widthF() / 2;
        const QPainterPath box
            = roundedBox(QRectF(rect()).adjusted(half, half, -half, -half), squareRadius);
        p.fillPath(box, thinMaterial(*this));
        p.strokePath(box, pen);
    }
};

// The "+" of the tab group: a capsule in the border tier.
class PlusCapsule final : public QWidget
{
public:
    explicit PlusCapsule(QWidget *parent)
        : QWidget(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        // Gives 27 by 23: the symbol of 11 with 8 on either side, and 5 above and below plus 2
        // more in height. paintEvent centres the symbol vertically, at (23 - 11) / 2 = 6.
        setFixedSize(8 + 11 + 8, 5 + 11 + 5 + 2);
    }
    std::function<void()> clicked;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        p.fillPath(roundedBox(box, box.height() / 2),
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

// The "…" button: the ellipsis and, while a type filter is set, the type's name, in the accent
// while a filter or sort is active.
class MoreButton final : public QToolButton
{
public:
    explicit MoreButton(QWidget *parent)
        : QToolButton(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        setAutoRaise(true);
        setCursor(Qt::ArrowCursor);
    }
    // Both fields are written by updateMoreLook. The name takes part in the size hint, so changing
    // it also calls for updateGeometry().
    QString typeName;
    bool active = false;

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(Fonts::system(11, QFont::Medium));
        // Without a type name the button is 6 + 11 + 6 = 23 wide; a name 40 wide adds 3 + 40 and
        // gives 66. paintEvent starts the name at 6 + 11 + 3 = 20, so the last 6 stay free as
        // right padding.
        qreal width = 6 + 11 + 6;
        if (!typeName.isEmpty())
            width += 3 + metrics.horizontalAdvance(typeName);
        return QSize(int(std::ceil(width)), squareSize.height());
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = active ? accent(*this)
                                  : DynamicColors::resolved(DynamicColors::secondaryText(), *this);
        p.drawPixmap(QPointF(6, (height() - 11) / 2.0),
                     Symbols::pixmap(u"ellipsis", 11, ink, devicePixelRatioF()));
        if (typeName.isEmpty())
            return;
        p.setFont(Fonts::system(11, QFont::Medium));
        p.setPen(ink);
        p.drawText(QRectF(6 + 11 + 3, 0, width() - 20, height()), Qt::AlignVCenter, typeName);
    }
};

// Replaces the style's default margins and spacing, which would otherwise add gaps the bar does
// not count on, and hands the same layout back so that it can be used inline.
template<typename Box> Box *tight(Box *box, int spacing = 0)
{
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    return box;
}

} // namespace

// --- pure parts -----------------------------------------------------------------------------

UnifiedBar::Arrangement UnifiedBar::arrangement(PanelLayoutMode layout, bool arrangeMode,
                                                bool paused, std::optional<qreal> classicInset)
{
    // Works on its arguments alone, so it can be asked without a bar. The window layout outside
    // arrange mode gives the emoji toggle, then search and "…", then the count and the arrange
    // toggle, at an inset of 12. Arrange mode gives the tab group and Done in the centre and the
    // count at the end, at an inset of 20, whatever the layout is.
    Arrangement result;
    if (!arrangeMode)
        result.leading = { Control::emojiToggle };
    if (!arrangeMode)
        result.centre.append(Control::searchControl);
    if (layout == PanelLayoutMode::classic || arrangeMode)
        result.centre.append(Control::tabGroup);
    result.centre.append(arrangeMode ? Control::doneButton : Control::moreMenu);
    // The badge does not depend on the arrange mode: a paused monitor is shown in both, ahead of
    // the count.
    if (paused)
        result.trailing.append(Control::pausedBadge);
    result.trailing.append(Control::count);
    if (!arrangeMode)
        result.trailing.append(Control::arrangeToggle);
    if (!arrangeMode && layout == PanelLayoutMode::mopselWindow)
        result.inset = 12;
    else if (arrangeMode)
        result.inset = 20;
    else
        result.inset = classicInset.value_or(20);
    return result;
}

// A count up to visibleCap is shown plainly, so 42 within the cap reads "42 items"; above it the
// text names the part shown and the total. The 150 is written into both languages and not taken
// from visibleCap, so the two have to be changed together.
QString UnifiedBar::countText(qsizetype n)
{
    const QString number = QString::number(n);
    if (n <= visibleCap)
        return L10n::text({ .en = u"%1 items", .zh = u"%1 項" }).arg(number);
    return L10n::text({ .en = u"Showing 150 of %1", .zh = u"顯示 150 / 共 %1 項" }).arg(number);
}

bool UnifiedBar::hasActiveFilter(const std::optional<ItemType> &typeFilter, SortOption sort)
{
    return typeFilter.has_value() || sort != SortOption::defaultOrder;
}

QList<MenuEntry> UnifiedBar::moreMenuEntries(PanelSession &session, const AppSettings &settings,
                                             const Commands &commands)
{
    const auto entry = [](QString id, QString text, QString symbol, std::function<void()> action,
                          QString shortcut = {}) {
        MenuEntry e;
        e.id = std::move(id);
        e.text = std::move(text);
        e.symbol = std::move(symbol);
        e.action = std::move(action);
        e.shortcut = std::move(shortcut);
        return e;
    };
    ClipboardStore &store = session.store();
    // The actions capture these plain pointers, so a menu made from the entries must not outlive
    // the session or its store.
    ClipboardStore *s = &store;
    PanelSession *p = &session;
    // Copies the command into the action, which then no longer depends on the Commands object
    // passed in. An unset command gives an entry that does nothing when chosen.
    const auto call = [](const std::function<void()> &command) {
        return [command] {
            if (command)
                command();
        };
    };

    // Every choice assigns its value, chosen before or not, and selects the first card.
    MenuEntry types = entry(QStringLiteral("filterByType"),
                            L10n::text({ .en = u"Filter by Type", .zh = u"類型過濾" }),
                            QStringLiteral("line.3.horizontal.decrease"), {});
    types.kind = MenuEntry::Kind::submenu;
    // Filter, sort order, emoji visibility and pause state are read while the list is built, so
    // the check marks and labels are a snapshot; openMoreMenu builds a new list for each opening.
    const std::optional<ItemType> filter = store.search().typeFilter();
    MenuEntry all = entry(QStringLiteral("type.all"), L10n::text({ .en = u"All", .zh = u"全部" }),
                          QStringLiteral("tray.full"), [s] {
                              s->search().setTypeFilter(std::nullopt);
                              s->selection().selectFirst();
                          });
    all.checkable = true;
    all.checked = !filter;
    types.children.append(all);
    types.children.append(MenuEntry::separatorEntry());
    for (const ItemType type : allItemTypes) {
        MenuEntry e = entry(QStringLiteral("type.") + toStorageString(type), label(type),
                            typeSymbol(type).toString(), [s, type] {
                                s->search().setTypeFilter(type);
                                s->selection().selectFirst();
                            });
        e.checkable = true;
        // Comparing an empty optional with a type gives false, so without a filter no type is
        // checked and only "All" is.
        e.checked = filter == type;
        types.children.append(e);
    }

    MenuEntry sorts = entry(QStringLiteral("sort"), L10n::text({ .en = u"Sort", .zh = u"排序" }),
                            QStringLiteral("arrow.up.arrow.down"), {});
    sorts.kind = MenuEntry::Kind::submenu;
    // Paired with allSortOptions by index in the loop below. A new or moved sort option needs its
    // symbol at the same place here, and the array must be at least as long as the list of
    // options.
    static constexpr std::array<QStringView, 4> sortSymbols { u"arrow.counterclockwise",
                                                              u"arrow.down", u"arrow.up",
                                                              u"textformat.abc" };
    const SortOption sort = store.search().sortOption();
    for (size_t i = 0; i < allSortOptions.size(); ++i) {
        const SortOption option = allSortOptions[i];
        // Puts the line just before this option, wherever it stands in the list, to set it and
        // those after it apart from the ones before.
        if (option == SortOption::newestFirst)
            sorts.children.append(MenuEntry::separatorEntry());
        MenuEntry e = entry(QStringLiteral("sort.") + toStorageString(option), displayName(option),
                            sortSymbols[i].toString(), [s, option] {
                                s->search().setSortOption(option);
                                s->selection().selectFirst();
                            });
        e.checkable = true;
        e.checked = sort == option;
        sorts.children.append(e);
    }

    QList<MenuEntry> entries;
    entries.append(entry(
        QStringLiteral("newTextItem"),
        L10n::text({ .en = u"New Text Item", .zh = u"新增文字項目" }),
        QStringLiteral("square.and.pencil"), [s] { s->textEdits().createTextItem(); },
        QStringLiteral("Ctrl+N")));
    entries.append(MenuEntry::separatorEntry());
    entries.append(types);
    entries.append(sorts);
    entries.append(MenuEntry::separatorEntry());
    if (settings.panelLayoutMode() == PanelLayoutMode::classic) {
        // The label names what the choice will do, as seen when the menu was built, whereas the
        // action reads the visibility again when it runs and flips whatever it finds then.
        const bool shown = session.emojiVisible();
        entries.append(
            entry(QStringLiteral("emoji"),
                  shown ? L10n::text({ .en = u"Hide Emoji Picker", .zh = u"隱藏 Emoji 快選" })
                        : L10n::text({ .en = u"Show Emoji Picker", .zh = u"顯示 Emoji 快選" }),
                  QStringLiteral("face.smiling"), [p] { p->setEmoji(!p->emojiVisible()); }));
    }
    entries.append(entry(QStringLiteral("arrangeMode"),
                         L10n::text({ .en = u"Arrange Mode", .zh = u"整理模式" }),
                         QStringLiteral("square.grid.3x2"), [s] { s->ui().setArrangeMode(true); }));
    entries.append(MenuEntry::separatorEntry());
    entries.append(entry(QStringLiteral("autoColor"),
                         L10n::text({ .en = u"Auto-Color Categories", .zh = u"分類自動配色" }),
                         QStringLiteral("paintpalette"), [s] { s->pins().autoColorCategories(); }));
    entries.append(entry(QStringLiteral("refreshLinks"),
                         L10n::text({ .en = u"Refresh Link Info", .zh = u"更新連結資訊" }),
                         QStringLiteral("arrow.clockwise"), [s] { s->refreshAllLinks(); }));
    entries.append(entry(QStringLiteral("clearMissingFiles"),
                         L10n::text({ .en = u"Clear Missing File Cards", .zh = u"清除失效檔案卡" }),
                         QStringLiteral("questionmark.folder"),
                         [s] { s->deletion().purgeMissingFileItems(); }));
    entries.append(MenuEntry::separatorEntry());
    const bool paused = store.isPaused();
    entries.append(entry(
        QStringLiteral("pause"),
        paused ? L10n::text({ .en = u"Resume Monitoring", .zh = u"恢復監聽" })
               : L10n::text({ .en = u"Pause Monitoring", .zh = u"暫停監聽" }),
        paused ? QStringLiteral("play.circle") : QStringLiteral("pause.circle"),
        [s] { s->togglePause(); }, QStringLiteral("Ctrl+T")));
    entries.append(entry(
        QStringLiteral("settings"), L10n::text({ .en = u"Settings…", .zh = u"設定…" }),
        QStringLiteral("gearshape"), [p] { p->requestOpenSettings(); }, QStringLiteral("Ctrl+,")));
    entries.append(MenuEntry::separatorEntry());
    entries.append(entry(QStringLiteral("stats"), L10n::text({ .en = u"Stats", .zh = u"統計" }),
                         QStringLiteral("chart.bar"), [p] { p->requestShowStats(); }));
    entries.append(entry(QStringLiteral("checkForUpdates"),
                         L10n::text({ .en = u"Check for Updates…", .zh = u"檢查更新…" }),
                         QStringLiteral("arrow.down.circle"), call(commands.checkForUpdates)));
    entries.append(entry(QStringLiteral("about"),
                         L10n::text({ .en = u"About Mopsel", .zh = u"關於 Mopsel" }),
                         QStringLiteral("info.circle"), [p] { p->requestShowAbout(); }));
    entries.append(entry(QStringLiteral("exportDiagnostics"),
                         L10n::text({ .en = u"Export Diagnostics", .zh = u"導出診斷資訊" }),
                         QStringLiteral("stethoscope"), [p] { p->requestExportDiagnostics(); }));
    entries.append(entry(QStringLiteral("quit"),
                         L10n::text({ .en = u"Quit Mopsel", .zh = u"結束 Mopsel" }),
                         QStringLiteral("power"), call(commands.quit), QStringLiteral("Ctrl+Q")));
    return entries;
}

// --- the widget -----------------------------------------------------------------------------

UnifiedBar::UnifiedBar(PanelSession &session, Services services, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_store(session.store())
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("unifiedBar"));
    setFixedHeight(barHeight);
    // The bar lies on the panel's heads-up surface, dark in both appearances.
    AppearancePalette::keepDark(*this);
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(20, 0, 20, 0);
    m_grid->setSpacing(0);
    m_leadingRow = tight(new QHBoxLayout);
    m_centreRow = tight(new QHBoxLayout, centreSpacing);
    m_trailingRow = tight(new QHBoxLayout, trailingSpacing);
    // The three rows share one grid cell and so overlap across the full width. That centres the
    // middle row on the bar itself, however wide the sides are; in three separate columns a longer
    // count would push it aside. The stretches inside the rows hold the outer two to their edges.
    for (QHBoxLayout *row : { m_leadingRow, m_centreRow, m_trailingRow })
        m_grid->addLayout(row, 0, 0, Qt::AlignVCenter);

    buildSideControls();
    // The order of the build calls is the order in the centre row: search, tabs, "…" and Done,
    // held together in the middle by a stretch at either end.
    m_centreRow->addStretch(1);
    buildSearchControl();
    buildTabGroup();
    buildMoreButton();
    m_done = new QPushButton(this);
    m_done->setObjectName(QStringLiteral("arrangeDone"));
    m_done->setFocusPolicy(Qt::NoFocus);
    m_done->setFont(Fonts::system(12, QFont::DemiBold));
    m_done->setText(L10n::text({ .en = u"Done", .zh = u"完成" }));
    m_done->setIcon(QIcon(Symbols::pixmap(u"checkmark", 12, Qt::white, devicePixelRatioF())));
    m_done->setToolTip(OutsideText::toolTip(
        L10n::text({ .en = u"Back to normal (Esc)", .zh = u"收回正常模式（Esc）" })));
    {
        // The prominent look: the accent filled, white text, at the small control size.
        const QColor fill = palette().color(QPalette::Highlight);
        m_done->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: "
                                             "none; border-radius: 6px; padding: 3px 10px; }"
                                             "QPushButton:pressed { background: %2; }")
                                  .arg(fill.name(), fill.darker(120).name()));
    }
    connect(m_done, &QPushButton::clicked, this, [this] {
        // Arrange mode ends first; the tick then asks for the list to be scrolled to the selected
        // card.
        m_store.ui().setArrangeMode(false);
        m_store.selection().bumpScrollToSelectionTick();
    });
    m_centreRow->addWidget(m_done);
    m_centreRow->addStretch(1);

    for (QVariantAnimation *animation : { &m_searchAnimation })
        animation->setEasingCurve(SpringEasing::curve());
    // One value drives both the place and the opacity. With a field width of 200, 0 puts the frame
    // at -200, outside the slot that clips it, 0.25 at -150 and 1 at 0.
    connect(&m_searchAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) {
                const qreal shown = value.toReal();
                m_searchFrame->move(int(std::round((shown - 1) * searchFieldWidth)), 0);
                m_searchFade->setOpacity(shown);
            });
    // Comes when a slide runs to its end, not when stop() breaks it off. After a collapse the slot
    // could not be hidden earlier without cutting the slide short, so it is swapped for the button
    // here, and the tabs are measured again because that changes the room.
    connect(&m_searchAnimation, &QVariantAnimation::finished, this, [this] {
        m_searchFade->setEnabled(false);
        if (!m_searchShown) {
            m_searchSlot->hide();
            m_searchButton->show();
            updateTabsFit();
        }
    });

    PanelUIState &ui = m_store.ui();
    SearchModel &search = m_store.search();
    connect(&ui, &PanelUIState::searchBarExpandedChanged, this,
            [this] { applySearchExpanded(true); });
    connect(&ui, &PanelUIState::arrangeModeChanged, this, [this] { applyArrangement(); });
    connect(&ui, &PanelUIState::emojiPopoverShownChanged, this, [this] { updateEmojiToggle(); });
    // Typing goes into the model and comes back through this signal. Setting the same text again
    // would move the caret to the end, so it is skipped. setText does not emit textEdited, so a
    // change made by the program does not loop back into the model.
    connect(&search, &SearchModel::searchInputChanged, this, [this] {
        if (m_field->text() != m_store.search().searchInput())
            m_field->setText(m_store.search().searchInput());
    });
    connect(&search, &SearchModel::searchTextChanged, this, [this] { updateDimming(); });
    // The pills' active flags must be new before updateActiveFill looks for its target among them.
    connect(&search, &SearchModel::viewModeChanged, this, [this] {
        refreshPills();
        updateActiveFill(true);
    });
    connect(&search, &SearchModel::filteredInvalidated, this, [this] { updateCount(); });
    connect(&search, &SearchModel::typeFilterChanged, this, [this] { updateMoreLook(); });
    connect(&search, &SearchModel::sortOptionChanged, this, [this] { updateMoreLook(); });
    connect(&m_store.boards(), &BoardsModel::categoriesChanged, this, [this] { rebuildPills(); });
    connect(&m_store, &ClipboardStore::isPausedChanged, this, [this] { updatePaused(); });
    if (m_services.settings) {
        connect(m_services.settings, &AppSettings::panelLayoutModeChanged, this, [this] {
            applyArrangement();
            updateEmojiToggle();
        });
        connect(m_services.settings, &AppSettings::emojiShownChanged, this,
                [this] { updateEmojiToggle(); });
    }

    // The signals above report only later changes, so the present state is brought in once by
    // hand. m_emojiOn is filled before updateEmojiToggle, which would otherwise take a picker that
    // is already open for a change.
    m_field->setText(search.searchInput());
    rebuildPills();
    updateDimming();
    updateCount();
    updateMoreLook();
    m_emojiOn = m_session.emojiVisible();
    updateEmojiToggle();
    applySearchExpanded(false);
    applyArrangement();
    updatePaused();
}

UnifiedBar::~UnifiedBar() = default;

bool UnifiedBar::motionOn() const
{
    return m_services.settings && m_services.motion
        && AnimationGate::isMotionOn(*m_services.settings, *m_services.motion);
}

// Without settings the bar behaves as in the window layout, which has no tab group outside arrange
// mode.
PanelLayoutMode UnifiedBar::layoutMode() const
{
    return m_services.settings ? m_services.settings->panelLayoutMode()
                               : PanelLayoutMode::mopselWindow;
}

void UnifiedBar::buildSideControls()
{
    auto *emoji = new SquareButton(this);
    emoji->setObjectName(QStringLiteral("emojiToggle"));
    emoji->symbolSize = 14;
    // The symbol, ink, fill and outline all read m_emojiOn, the state last taken over by
    // updateEmojiToggle, so the four change together in one repaint.
    emoji->symbol = [this] {
        return m_emojiOn ? QStringLiteral("face.smiling.inverse") : QStringLiteral("face.smiling");
    };
    emoji->ink = [this, emoji] {
        return DynamicColors::resolved(
            m_emojiOn ? DynamicColors::primary() : DynamicColors::secondaryText(), *emoji);
    };
    emoji->fill = [this, emoji] {
        return m_emojiOn ? DynamicColors::resolved(DynamicColors::mopselGoldFill(), *emoji)
                         : thinMaterial(*emoji);
    };
    emoji->outline = [this, emoji] {
        if (!m_emojiOn)
            return QPen(DynamicColors::resolved(ChromeGray::border(), *emoji), 1);
        QColor gold = DynamicColors::resolved(DynamicColors::mopselGold(), *emoji);
        gold.setAlphaF(0.7f);
        return QPen(gold, 1.5);
    };
    emoji->scale = [this] { return m_bounceScale; };
    // Changes only the session. The button's look follows from the signals that lead to
    // updateEmojiToggle, so a change made elsewhere, such as from the menu, shows in the same way.
    emoji->clicked = [this] { m_session.setEmoji(!m_session.emojiVisible()); };
    emoji->setToolTip(OutsideText::toolTip(
        L10n::text({ .en = u"Emoji picker (click to paste)", .zh = u"Emoji 快選（點一下貼上）" })));
    m_emojiToggle = emoji;
    m_leadingRow->addWidget(emoji);
    m_leadingRow->addStretch(1);
    // A short bounce: up to 1.2 and back.
    m_bounce.setDuration(int(bounceDuration.count()));
    m_bounce.setStartValue(0.0);
    m_bounce.setEndValue(1.0);
    connect(&m_bounce, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Half a sine wave: the scale is 1 at 0, 1 + 0.2 = 1.2 at 0.5 and back to 1 at the end.
        m_bounceScale = 1 + 0.2 * std::sin(value.toReal() * std::numbers::pi);
        m_emojiToggle->update();
    });
    // Sets the scale to exactly 1, since the sine of a rounded pi leaves a tiny remainder.
    connect(&m_bounce, &QVariantAnimation::finished, this, [this] {
        m_bounceScale = 1;
        m_emojiToggle->update();
    });

    m_trailingRow->addStretch(1);
    m_paused = new QWidget(this);
    m_paused->setObjectName(QStringLiteral("pausedBadge"));
    m_paused->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *badge = tight(new QHBoxLayout(m_paused), 4);
    m_pausedSymbol = new QLabel(m_paused);
    m_pausedSymbol->setPixmap(
        Symbols::pixmap(u"pause.circle.fill", 11, orange(), devicePixelRatioF()));
    m_pulseEffect = new QGraphicsOpacityEffect(m_pausedSymbol);
    m_pulseEffect->setOpacity(1);
    m_pausedSymbol->setGraphicsEffect(m_pulseEffect);
    auto *pausedText = new QLabel(L10n::text({ .en = u"Paused", .zh = u"已暫停" }), m_paused);
    pausedText->setFont(Fonts::system(11));
    QPalette orangeInk = pausedText->palette();
    orangeInk.setColor(QPalette::WindowText, orange());
    pausedText->setPalette(orangeInk);
    badge->addWidget(m_pausedSymbol);
    badge->addWidget(pausedText);
    m_trailingRow->addWidget(m_paused);
    // The pulse: the symbol fades to 0.35 and back, for as long as the badge shows.
    m_pulse.setDuration(int(pulseDuration.count()));
    m_pulse.setStartValue(0.0);
    m_pulse.setEndValue(1.0);
    // Repeats until stopped; updatePaused starts and stops it.
    m_pulse.setLoopCount(-1);
    connect(&m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Half a sine wave again: the opacity is 1 at both ends of a round and 1 - 0.65 = 0.35 in
        // the middle, so one round runs into the next without a jump.
        m_pulseEffect->setOpacity(1 - 0.65 * std::sin(value.toReal() * std::numbers::pi));
    });

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("itemCount"));
    m_count->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_count->setFont(Fonts::system(12));
    QPalette secondary = m_count->palette();
    secondary.setColor(QPalette::WindowText,
                       DynamicColors::resolved(DynamicColors::secondaryText(), *this));
    m_count->setPalette(secondary);
    m_trailingRow->addWidget(m_count);

    auto *arrange = new SquareButton(this);
    arrange->setObjectName(QStringLiteral("arrangeToggle"));
    arrange->symbol = [] { return QStringLiteral("square.grid.3x2"); };
    arrange->ink = [] { return purple(0.9); };
    arrange->fill = [arrange] { return thinMaterial(*arrange); };
    arrange->outline = [] { return QPen(purple(0.35), 1); };
    arrange->clicked = [this] { m_store.ui().setArrangeMode(true); };
    arrange->setToolTip(OutsideText::toolTip(
        L10n::text({ .en = u"Arrange Mode (full screen)", .zh = u"整理模式（全螢幕排序）" })));
    m_arrangeToggle = arrange;
    m_trailingRow->addWidget(arrange);
}

void UnifiedBar::buildSearchControl()
{
    auto *button = new SquareButton(this);
    button->setObjectName(QStringLiteral("searchButton"));
    button->symbol = [] { return QStringLiteral("magnifyingglass"); };
    button->ink
        = [button] { return DynamicColors::resolved(DynamicColors::secondaryText(), *button); };
    button->fill = [button] { return thinMaterial(*button); };
    button->outline
        = [button] { return QPen(DynamicColors::resolved(ChromeGray::border(), *button), 1); };
    // Asks the UI state for the focus and leaves the widgets alone; the field opens through
    // searchBarExpandedChanged, or when it receives the focus.
    button->clicked = [this] { m_store.ui().requestFocus(); };
    button->setToolTip(OutsideText::toolTip(
        L10n::text({ .en = u"Search (Ctrl+F or just type)", .zh = u"搜尋（Ctrl+F 或直接打字）" })));
    m_searchButton = button;
    m_centreRow->addWidget(button);

    // The slot keeps the field's width in the row and clips the frame while it slides.
    m_searchSlot = new QWidget(this);
    m_searchSlot->setObjectName(QStringLiteral("searchSlot"));
    // Kept disabled except during a slide, so the resting field is drawn without the opacity
    // effect.
    m_searchFade = new QGraphicsOpacityEffect(m_searchSlot);
    m_searchFade->setEnabled(false);
    m_searchSlot->setGraphicsEffect(m_searchFade);
    // The frame is a plain child of the slot, which has no layout. That lets the slide move it
    // freely; a layout would put it back in place.
    auto *frame = new SearchFrame(m_searchSlot);
    frame->setObjectName(QStringLiteral("searchFrame"));
    m_searchFrame = frame;
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(6);
    m_searchGlass = new QLabel(frame);
    row->addWidget(m_searchGlass, 0, Qt::AlignVCenter);
    m_field = new QLineEdit(frame);
    m_field->setObjectName(QStringLiteral("panelSearchField"));
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->setFont(Fonts::system(13));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // Only asked for (the button, Ctrl+F, a typed letter, a click): given the keys on the panel's
    // activation, it would keep the card list's keys from the map.
    m_field->setFocusPolicy(Qt::ClickFocus);
    m_field->setPlaceholderText(L10n::text({ .en = u"Search everything…", .zh = u"搜尋全部…" }));
    m_field->installEventFilter(this);
    // textEdited reports only what the user types, not the setText calls that copy the model's
    // text into the field.
    connect(m_field, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_store.search().setSearchInput(text); });
    row->addWidget(m_field, 1);
    auto *clear = new SymbolButton(QStringLiteral("xmark.circle.fill"), 11, frame);
    clear->setObjectName(QStringLiteral("searchClear"));
    clear->clicked = [this] { clearSearch(); };
    m_clearButton = clear;
    row->addWidget(clear, 0, Qt::AlignVCenter);
    // Measured once the glass, the field and the clear button are in the row, since the height
    // comes from them. The slot gets the same size, so it shows exactly the frame when the slide
    // is over.
    const int height = frame->sizeHint().height();
    frame->setFixedSize(searchFieldWidth, height);
    m_searchSlot->setFixedSize(searchFieldWidth, height);
    m_centreRow->addWidget(m_searchSlot);

    m_searchAnimation.setStartValue(0.0);
    m_searchAnimation.setEndValue(1.0);
}

void UnifiedBar::clearSearch()
{
    // The debounce goes first: a late one would write the old query back.
    SearchModel &search = m_store.search();
    search.cancelSearchDebounce();
    // The typed input and the applied search text are two separate values in the model. Emptying
    // both ends the search at once instead of after a debounce.
    search.setSearchInput(QString());
    search.setSearchText(QString());
    m_store.ui().setSearchBarExpanded(false);
    // The field receives the keys only while it has the focus, so it gives the focus up once the
    // bar has been told to collapse.
    if (m_field->hasFocus())
        m_field->clearFocus();
}

// Also false while the bar itself is hidden, because isVisible() takes the parents into account.
// During a collapse it is false from the start, although the slot is still on the screen.
bool UnifiedBar::isSearchExpanded() const
{
    return m_searchShown && m_searchSlot->isVisible();
}

bool UnifiedBar::isSearchAnimating() const
{
    return m_searchAnimation.state() == QAbstractAnimation::Running;
}

void UnifiedBar::applySearchExpanded(bool animate)
{
    // Arrange mode overrides the wish for an open field without erasing it, so a search left open
    // comes back when the mode ends.
    const bool expanded = m_store.ui().searchBarExpanded() && !m_store.ui().arrangeMode();
    // Nothing to slide, but the widgets' visibility is still brought into line: on entering
    // arrange mode with the field already collapsed, the expanded state stays false and yet the
    // button has to disappear.
    if (expanded == m_searchShown && !isSearchAnimating()) {
        m_searchButton->setVisible(!expanded && !m_store.ui().arrangeMode());
        m_searchSlot->setVisible(expanded);
        return;
    }
    // Set before the animation starts, because the finished handler reads it to tell an opening
    // from a collapse.
    m_searchShown = expanded;
    m_searchAnimation.stop();
    const bool slide = animate && motionOn() && isVisible() && !m_store.ui().arrangeMode();
    // Opening swaps the button for the slot at once, so there is something to slide. Closing
    // leaves the slot in place until the slide has finished.
    if (expanded) {
        m_searchButton->hide();
        m_searchSlot->show();
    }
    if (!slide) {
        m_searchFade->setEnabled(false);
        m_searchFrame->move(0, 0);
        m_searchSlot->setVisible(expanded);
        m_searchButton->setVisible(!expanded && !m_store.ui().arrangeMode());
    } else {
        const qreal from = expanded ? 0.0 : 1.0;
        // The opacity and the frame's place are put at the starting end before the effect is
        // enabled and the animation runs, so an opening field does not flash up complete for one
        // frame.
        m_searchFade->setOpacity(from);
        m_searchFade->setEnabled(true);
        m_searchAnimation.setStartValue(from);
        m_searchAnimation.setEndValue(expanded ? 1.0 : 0.0);
        m_searchAnimation.setDuration(int(SpringEasing::duration(searchResponse).count()));
        m_searchFrame->move(int(std::round((from - 1) * searchFieldWidth)), 0);
        m_searchAnimation.start();
    }
    // On an animated collapse the slot still takes its place here; the finished handler measures
    // once more after it is gone.
    updateTabsFit();
}

void UnifiedBar::buildTabGroup()
{
    m_tabScroll = new QScrollArea(this);
    m_tabScroll->setObjectName(QStringLiteral("tabGroup"));
    m_tabScroll->setFrameShape(QFrame::NoFrame);
    m_tabScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tabScroll->setFocusPolicy(Qt::NoFocus);
    m_tabScroll->setAutoFillBackground(false);
    m_tabScroll->viewport()->setAutoFillBackground(false);
    // The wheel events arrive at the viewport rather than the scroll area, so the filter that
    // turns them into sideways scrolling is installed there.
    m_tabScroll->viewport()->installEventFilter(this);
    auto *strip = new PaintedBackdrop;
    // Painted beneath the pills, in the strip's coordinates. It is left out while the active pill
    // is the drop target, so the targeted look is not laid over the gold; the repaint on
    // targetedTabKeyChanged below brings it back.
    strip->paintBehind = [this](QPainter &painter) {
        if (m_fillRect.isEmpty() || (m_activePill && m_activePill->isTargeted()))
            return;
        const QRectF box = m_fillRect.adjusted(0.75, 0.75, -0.75, -0.75);
        painter.fillPath(roundedBox(box, box.height() / 2),
                         DynamicColors::resolved(DynamicColors::mopselGoldFill(), *m_tabs));
    };
    m_tabs = strip;
    m_tabs->setAutoFillBackground(false);
    m_tabRow = tight(new QHBoxLayout(m_tabs), tabSpacing);
    m_tabDim = new QGraphicsOpacityEffect(m_tabs);
    m_tabDim->setOpacity(1);
    m_tabs->setGraphicsEffect(m_tabDim);
    // The strip is not made resizable by the scroll area, so its size is given by hand in
    // updateTabsFit. That lets it stay wider than the viewport and scroll.
    m_tabScroll->setWidget(m_tabs);
    // The scroll area fills the widget it is given; the pills lie on the bar's own surface.
    m_tabs->setAutoFillBackground(false);
    m_centreRow->addWidget(m_tabScroll);

    m_fillAnimation.setEasingCurve(SpringEasing::curve());
    connect(&m_fillAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) {
                m_fillRect = value.toRectF();
                m_tabs->update();
            });
    connect(&m_store.ui(), &PanelUIState::targetedTabKeyChanged, m_tabs,
            [this] { m_tabs->update(); });
}

void UnifiedBar::rebuildPills()
{
    // The pills keep their identity: a tab that stays keeps its widget and only its fields and
    // place change. Dragging a category pill reorders the categories live, and that pill runs
    // its drag loop while this is called, so it must neither be deleted nor remade under it.
    QHash<QString, TabPillView *> kept;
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
        // Taking a pill out of the hash marks its tab as still there; the pills that remain in it
        // at the end are those of deleted categories.
        TabPillView *pill = kept.take(fields.tabKey);
        if (pill) {
            // The active flag is not part of the caller's fields, so it is carried over; the pill
            // would otherwise look inactive until refreshPills runs.
            fields.isActive = pill->fields().isActive;
            pill->setFields(fields);
        } else {
            pill = new TabPillView(m_store, pillServices, fields, m_tabs);
            pill->installEventFilter(this);
            // Set only on creation. A kept pill has the same tab key and therefore the same view,
            // so its captured mode stays right.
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
    const bool dragging = m_store.draggingCategoryID().has_value();
    if (!dragging) {
        // Held through guarded pointers, since a retired pill may have been destroyed with its
        // parent before this point.
        for (const QPointer<TabPillView> &retired : std::as_const(m_retiredPills)) {
            if (retired)
                retired->deleteLater();
        }
        m_retiredPills.clear();
    }
    for (TabPillView *gone : std::as_const(kept)) {
        gone->hide();
        // Removes the captured category with the handler, so a hidden pill waiting for deletion
        // cannot open a menu for it.
        gone->setContextMenuHandler({});
        if (dragging)
            m_retiredPills.append(gone);
        else
            gone->deleteLater();
    }

    // Made once and kept, but put back into the row on each rebuild because the row was emptied
    // above; adding it after the pills keeps it at the end.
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
    // The order matters: the flags are set first, then the strip gets its size, and only then is
    // the active pill's place read for the fill. If the layout moves that pill later, the event
    // filter corrects the fill.
    refreshPills();
    m_tabs->adjustSize();
    updateTabsFit();
    m_activePill.clear();
    updateActiveFill(false);
}

// Depends on the view alone and not on a search: during a global search the tab of the current
// view keeps its fill and the whole strip is dimmed around it.
void UnifiedBar::refreshPills()
{
    const ViewMode mode = m_store.search().viewMode();
    for (TabPillView *pill : std::as_const(m_pills)) {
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

void UnifiedBar::updateActiveFill(bool animate)
{
    TabPillView *active = nullptr;
    for (TabPillView *pill : std::as_const(m_pills)) {
        if (pill->fields().isActive)
            active = pill;
    }
    m_activePill = active;
    const QRectF target = active ? QRectF(active->geometry()) : QRectF();
    m_fillAnimation.stop();
    // A slide needs a visible strip, which the window layout lacks outside arrange mode, and a
    // real rectangle at both ends. In the other cases the fill is set down at its new place, or
    // removed, in one step.
    if (animate && motionOn() && m_tabScroll->isVisible() && !m_fillRect.isEmpty()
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

bool UnifiedBar::isTabFillSliding() const
{
    return m_fillAnimation.state() == QAbstractAnimation::Running;
}

TabPillView *UnifiedBar::tabPill(const QString &tabKey) const
{
    for (TabPillView *pill : m_pills) {
        if (pill->fields().tabKey == tabKey)
            return pill;
    }
    return nullptr;
}

qreal UnifiedBar::tabGroupOpacity() const
{
    return m_tabDim->opacity();
}

void UnifiedBar::updateDimming()
{
    // Still clickable while dimmed: a click switches the view and so ends the search.
    m_tabDim->setOpacity(m_store.search().isGlobalSearch() ? dimmedOpacity : 1);
}

void UnifiedBar::updateTabsFit()
{
    // A resize can arrive while the constructor is still building, before there is a tab strip.
    if (!m_tabScroll)
        return;
    const int ideal = m_tabs->sizeHint().width();
    // The room the centre row leaves once its other controls have theirs.
    const QMargins margins = m_grid->contentsMargins();
    int room = width() - margins.left() - margins.right();
    for (QWidget *other : { m_searchButton, m_searchSlot, static_cast<QWidget *>(m_more),
                            static_cast<QWidget *>(m_done) }) {
        // isHidden() looks at the widget's own state. isVisible() would be false for each of them
        // until the bar is on the screen, and the first measurement would count none.
        if (!other->isHidden())
            room -= other->sizeHint().width() + centreSpacing;
    }
    // The search slot's own hint is its fixed size; the button's is its fixed size.
    m_tabsOverflow = ideal > room;
    const int shown = m_tabsOverflow ? tabsFallbackWidth : ideal;
    m_tabScroll->setFixedSize(shown, m_tabs->sizeHint().height());
    m_tabs->resize(std::max(ideal, shown), m_tabs->sizeHint().height());
}

void UnifiedBar::buildMoreButton()
{
    auto *more = new MoreButton(this);
    more->setObjectName(QStringLiteral("moreButton"));
    more->setToolTip(OutsideText::toolTip(L10n::text(
        { .en = u"More (filter / sort / tools)", .zh = u"更多（過濾 / 排序 / 工具）" })));
    // Opens on the press, as an instant popup does, without a nested event loop.
    connect(more, &QToolButton::pressed, this, [this] { openMoreMenu(); });
    m_more = more;
    m_centreRow->addWidget(more);
}

QMenu *UnifiedBar::buildMoreMenu(PanelSession &session, const AppSettings &settings,
                                 const Commands &commands, QWidget *parent)
{
    QMenu *menu = MenuModel::build(moreMenuEntries(session, settings, commands), parent);
    menu->setObjectName(QStringLiteral("moreMenu"));
    // One checkmark per submenu.
    for (QAction *action : menu->actions()) {
        QMenu *sub = action->menu();
        if (!sub)
            continue;
        // The exclusive group belongs to its submenu and goes away with it. Separators are not
        // checkable and stay out.
        auto *group = new QActionGroup(sub);
        group->setExclusive(true);
        for (QAction *choice : sub->actions()) {
            if (choice->isCheckable())
                group->addAction(choice);
        }
    }
    return menu;
}

void UnifiedBar::openMoreMenu()
{
    // A press while m_moreMenu is still set opens no second menu, and without settings the entries
    // cannot be built.
    if (m_moreMenu || !m_services.settings)
        return;
    QMenu *menu = buildMoreMenu(m_session, *m_services.settings, m_commands, this);
    m_moreMenu = menu;
    const QPoint at = m_more->mapToGlobal(QPoint(0, m_more->height() + 2));
    // The callback can come after the bar has been destroyed, so it checks a guarded pointer
    // before touching any member.
    MenuModel::popUp(menu, at, [self = QPointer(this)] {
        if (!self)
            return;
        // The press opened the menu, and the popup may take the matching release, so the button is
        // raised here by hand.
        if (self->m_more)
            self->m_more->setDown(false);
        if (self->m_services.menuClosed)
            self->m_services.menuClosed();
    });
}

QString UnifiedBar::moreButtonTypeName() const
{
    return static_cast<const MoreButton *>(m_more)->typeName;
}

bool UnifiedBar::isMoreButtonAccented() const
{
    return static_cast<const MoreButton *>(m_more)->active;
}

// The new name changes the button's size hint. updateGeometry tells the row, and updateTabsFit
// then divides the room again, so it must come after the name is set.
void UnifiedBar::updateMoreLook()
{
    auto *more = static_cast<MoreButton *>(m_more);
    const std::optional<ItemType> filter = m_store.search().typeFilter();
    more->typeName = filter ? label(*filter) : QString();
    more->active = hasActiveFilter(filter, m_store.search().sortOption());
    more->updateGeometry();
    more->update();
    updateTabsFit();
}

void UnifiedBar::updateCount()
{
    // Unread items are added only to the unfiltered history view, where they will turn up: 30
    // loaded cards and 70 unread count as 100. In another view, a global search or a type filter
    // they are not known to match and are left out.
    const SearchModel &search = m_store.search();
    qsizetype count = m_store.search().filtered().size();
    // The history items still being read at launch belong to the plain history list.
    if (search.viewMode().kind() == ViewMode::Kind::history && !search.isGlobalSearch()
        && !search.typeFilter())
        count += m_store.history().unloadedCount();
    m_count->setText(countText(count));
}

void UnifiedBar::updatePaused()
{
    const bool paused = m_store.isPaused();
    const bool shown = paused && currentArrangement().trailing.contains(Control::pausedBadge);
    m_paused->setVisible(shown);
    // The badge shows regardless of motion, but the pulse needs motion allowed and a visible bar,
    // which is why showEvent calls this again. A running pulse is left alone, so repeated calls do
    // not throw it back to its start.
    if (shown && motionOn() && isVisible()) {
        if (m_pulse.state() != QAbstractAnimation::Running)
            m_pulse.start();
    } else {
        m_pulse.stop();
        // Stopping can catch the symbol half faded, so full opacity is restored.
        m_pulseEffect->setOpacity(1);
    }
}

bool UnifiedBar::isPausePulsing() const
{
    return m_pulse.state() == QAbstractAnimation::Running;
}

void UnifiedBar::updateEmojiToggle()
{
    const bool on = m_session.emojiVisible();
    // Several signals lead here, some for the same change. Comparing with the last state makes one
    // change give one bounce, and the stop and reset let a quick second change bounce from the
    // normal size.
    if (on != m_emojiOn) {
        m_emojiOn = on;
        // The bounce marks each change, only where motion is allowed.
        m_bounce.stop();
        m_bounceScale = 1;
        if (motionOn() && isVisible())
            m_bounce.start();
    }
    m_emojiToggle->update();
}

bool UnifiedBar::isEmojiToggleOn() const
{
    return m_emojiOn;
}

bool UnifiedBar::isEmojiBouncing() const
{
    return m_bounce.state() == QAbstractAnimation::Running;
}

void UnifiedBar::setClassicInset(std::optional<qreal> inset)
{
    // Skips the new layout when the inset is unchanged, so callers may repeat the same value
    // freely.
    if (inset == m_classicInset)
        return;
    m_classicInset = inset;
    applyArrangement();
}

UnifiedBar::Arrangement UnifiedBar::currentArrangement() const
{
    return arrangement(layoutMode(), m_store.ui().arrangeMode(), m_store.isPaused(),
                       m_classicInset);
}

QWidget *UnifiedBar::control(Control which) const
{
    switch (which) {
    case Control::emojiToggle:
        return m_emojiToggle;
    case Control::searchControl:
        // The search control is two widgets of which one stands in the row. m_searchShown picks
        // it, so during a collapse the answer is already the button.
        return m_searchShown ? m_searchSlot : m_searchButton;
    case Control::tabGroup:
        return m_tabScroll;
    case Control::moreMenu:
        return m_more;
    case Control::doneButton:
        return m_done;
    case Control::pausedBadge:
        return m_paused;
    case Control::count:
        return m_count;
    case Control::arrangeToggle:
        return m_arrangeToggle;
    }
    return nullptr;
}

void UnifiedBar::applyArrangement()
{
    const Arrangement now = currentArrangement();
    // Whether a control shows depends on its being listed in any of the three groups. The order
    // within a group is fixed by the build calls and is not changed here.
    const auto has = [&](Control which) {
        return now.leading.contains(which) || now.centre.contains(which)
            || now.trailing.contains(which);
    };
    const int inset = int(std::round(now.inset));
    m_grid->setContentsMargins(inset, 0, inset, 0);
    m_emojiToggle->setVisible(has(Control::emojiToggle));
    m_tabScroll->setVisible(has(Control::tabGroup));
    m_more->setVisible(has(Control::moreMenu));
    m_done->setVisible(has(Control::doneButton));
    m_count->setVisible(has(Control::count));
    m_arrangeToggle->setVisible(has(Control::arrangeToggle));
    // Search is left to applySearchExpanded because it has two widgets to choose from, and it is
    // switched without a slide here. The tabs are measured last, when the margins and the
    // visibility of the other controls are settled.
    applySearchExpanded(false);
    updatePaused();
    updateTabsFit();
}

bool UnifiedBar::eventFilter(QObject *watched, QEvent *event)
{
    // The pointer comparison matters after the bar has moved to another window: the old one still
    // has this filter installed, and its moves are ignored here.
    if (watched == m_watchedWindow.data() && event->type() == QEvent::Move && isVisible())
        reportEmojiTogglePosition();
    // The fill follows its pill when the layout moves it (categories added, a new width).
    if (m_activePill && watched == m_activePill.data()
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        && m_fillAnimation.state() != QAbstractAnimation::Running) {
        m_fillRect = QRectF(m_activePill->geometry());
        m_tabs->update();
    }
    if (watched == m_field) {
        switch (event->type()) {
        case QEvent::FocusIn:
            // A field with the keys is an expanded field: the key map reads the bar's state,
            // and a collapsed bar would let Backspace delete cards while the caret blinks here.
            m_store.ui().setSearchBarExpanded(true);
            static_cast<SearchFrame *>(m_searchFrame)->focused = true;
            m_searchGlass->setPixmap(
                Symbols::pixmap(u"magnifyingglass", 12, accent(*this), devicePixelRatioF()));
            // Focusing again must not stack a second effect. The frame owns the glow, and
            // setGraphicsEffect(nullptr) on focus out deletes it, so the next focus makes a new
            // one.
            if (!m_searchFrame->graphicsEffect()) {
                auto *glow = new QGraphicsDropShadowEffect(m_searchFrame);
                QColor color = accent(*this);
                color.setAlphaF(0.25f);
                glow->setColor(color);
                glow->setBlurRadius(10);
                glow->setOffset(0, 0);
                m_searchFrame->setGraphicsEffect(glow);
            }
            m_searchFrame->update();
            break;
        case QEvent::FocusOut:
            static_cast<SearchFrame *>(m_searchFrame)->focused = false;
            m_searchGlass->setPixmap(
                Symbols::pixmap(u"magnifyingglass", 12,
                                DynamicColors::resolved(DynamicColors::secondaryText(), *this),
                                devicePixelRatioF()));
            m_searchFrame->setGraphicsEffect(nullptr);
            m_searchFrame->update();
            break;
        default:
            break;
        }
    } else if (m_tabScroll && watched == m_tabScroll->viewport() && event->type() == QEvent::Wheel
               && m_tabsOverflow) {
        // The strip scrolls sideways under an ordinary wheel.
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint delta = wheel->angleDelta();
        // A sideways movement is preferred where the device reports one, and half the angle is
        // used as pixels: a notch of 120 moves the strip 60 to the left, one of -120 moves it 60
        // to the right. The scroll bar keeps the value within its range.
        const int step = delta.x() != 0 ? delta.x() : delta.y();
        QScrollBar *bar = m_tabScroll->horizontalScrollBar();
        bar->setValue(bar->value() - step / 2);
        // Consumed here, so the scroll area does not handle the same wheel turn a second time.
        // When the tabs fit, the event takes its usual way.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void UnifiedBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateTabsFit();
}

void UnifiedBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The glass gets its picture on focus changes, none of which has happened at the first
    // showing, so it is drawn here. A field that already has the focus keeps its accent coloured
    // one.
    if (!m_field->hasFocus())
        m_searchGlass->setPixmap(Symbols::pixmap(
            u"magnifyingglass", 12, DynamicColors::resolved(DynamicColors::secondaryText(), *this),
            devicePixelRatioF()));
    // The pulse is started only on a visible bar, so a pause that began while it was hidden takes
    // effect now.
    updatePaused();
    updateTabsFit();
    // The window can still be placed after it shows, so its moves report the toggle again.
    if (QWidget *top = window(); top != this && m_watchedWindow != top) {
        // Remembering the window keeps the filter from being installed again at each showing. A
        // bar that is its own window is left out.
        m_watchedWindow = top;
        top->installEventFilter(this);
    }
    reportEmojiTogglePosition();
}

void UnifiedBar::reportEmojiTogglePosition()
{
    // Where the toggle and the "…" button land on the screen, for runs of the built program that
    // click them.
    QTimer::singleShot(0, this, [self = QPointer(this)] {
        // Runs after the pending layout work, so the coordinates are the settled ones; by then the
        // bar may be gone.
        if (!self)
            return;
        if (self->m_more->isVisible()) {
            const QPoint more = self->m_more->mapToGlobal(self->m_more->rect().center());
            qCInfo(lcUi, "bar more button at %d,%d", more.x(), more.y());
        }
        if (!self->m_emojiToggle->isVisible())
            return;
        const QPoint centre
            = self->m_emojiToggle->mapToGlobal(self->m_emojiToggle->rect().center());
        qCInfo(lcUi, "bar emoji toggle at %d,%d", centre.x(), centre.y());
    });
}

} // namespace mopsel
