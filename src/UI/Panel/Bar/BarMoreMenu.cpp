// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Bar/BarMoreMenu.h"

#include <array>
#include <cmath>

#include <QActionGroup>
#include <QPainter>

#include "Core/Localization/L10n.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/Panel/Bar/BarSquareButton.h"
#include "UI/Panel/Session/PanelSession.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/OutsideText.h"
#include "UI/Shared/PauseEntry.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

// Builds the bar's menu from the current store, session and settings, and paints the button that
// opens it. A press runs open(), which has buildMenu() turn the list from entries() into a QMenu
// and pops it up below the button. Choices act on the store or the session, or call one of the
// supplied commands. Changes to the filter or the sort come back through the search model's
// signals to updateLook(), which refreshes the cached name and accent that sizeHint() and
// paintEvent() read.
bool BarMoreMenu::hasActiveFilter(const std::optional<ItemType> &typeFilter, SortOption sort)
{
    return typeFilter.has_value() || sort != SortOption::defaultOrder;
}

// Titles, symbols and checkmarks are a snapshot taken during this call, so a list kept for later
// would show old state. The actions, in contrast, work on the live store and session when they
// run.
QList<MenuEntry> BarMoreMenu::entries(PanelSession &session, const AppSettings &settings,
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
    // The actions run after this function has returned, so they capture these pointers by value.
    // The store and the session must still exist when an entry is chosen.
    ClipboardStore *s = &store;
    PanelSession *p = &session;
    // The wrapper holds its own copy of the command, so the entry does not depend on the caller's
    // Commands staying alive. The test inside matters because calling an empty std::function
    // throws.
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
    const std::optional<ItemType> filter = store.search().typeFilter();
    MenuEntry all = entry(QStringLiteral("type.all"), L10n::text({ .en = u"All", .zh = u"全部" }),
                          QStringLiteral("tray.full"), [s] {
                              s->search().setTypeFilter(std::nullopt);
                              s->selection().selectFirst();
                          });
    all.checkable = true;
    // An empty filter means that all types are shown, so this choice is checked exactly when none
    // of the types below can be.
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
        // checked.
        e.checked = filter == type;
        types.children.append(e);
    }

    MenuEntry sorts = entry(QStringLiteral("sort"), L10n::text({ .en = u"Sort", .zh = u"排序" }),
                            QStringLiteral("arrow.up.arrow.down"), {});
    sorts.kind = MenuEntry::Kind::submenu;
    // Paired by index with allSortOptions: the order must match, and each option needs a symbol
    // here, as the lookup below is not bounds-checked.
    static constexpr std::array<QStringView, 4> sortSymbols { u"arrow.counterclockwise",
                                                              u"arrow.down", u"arrow.up",
                                                              u"textformat.abc" };
    const SortOption sort = store.search().sortOption();
    for (size_t i = 0; i < allSortOptions.size(); ++i) {
        const SortOption option = allSortOptions[i];
        // The separator goes in just before this option and so sets apart whatever precedes it in
        // allSortOptions.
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
        // Used for the title only. The action asks the session again when it runs, so it flips the
        // state of that moment.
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
    // Fixes the title and the symbol as the menu is built; the action itself is a plain toggle and
    // carries no target state.
    const bool paused = store.isPaused();
    entries.append(entry(
        QStringLiteral("pause"), PauseEntry::title(paused),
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

QMenu *BarMoreMenu::buildMenu(PanelSession &session, const AppSettings &settings,
                              const Commands &commands, QWidget *parent)
{
    QMenu *menu = MenuModel::build(entries(session, settings, commands), parent);
    menu->setObjectName(QStringLiteral("moreMenu"));
    // One checkmark per submenu.
    for (QAction *action : menu->actions()) {
        // Ordinary entries and separators have no submenu and are passed over, so only the type
        // and sort choices are grouped.
        QMenu *sub = action->menu();
        if (!sub)
            continue;
        // The submenu owns the group, so both go together. Being exclusive, the group also keeps
        // the checked choice checked when it is clicked again.
        auto *group = new QActionGroup(sub);
        group->setExclusive(true);
        for (QAction *choice : sub->actions()) {
            // Separators are actions too, but not checkable, and stay out of the group.
            if (choice->isCheckable())
                group->addAction(choice);
        }
    }
    return menu;
}

BarMoreMenu::BarMoreMenu(PanelSession &session, const BarServices &services, QWidget *parent)
    : QToolButton(parent)
    , m_session(session)
    , m_store(session.store())
    , m_services(services)
{
    // Pressing the button leaves the keyboard focus where it was, for instance in a text field
    // being typed in.
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
    setCursor(Qt::ArrowCursor);
    setObjectName(QStringLiteral("moreButton"));
    setToolTip(OutsideText::toolTip(L10n::text(
        { .en = u"More (filter / sort / tools)", .zh = u"更多（過濾 / 排序 / 工具）" })));
    // Opens on the press, as an instant popup does, without a nested event loop.
    connect(this, &QToolButton::pressed, this, [this] { open(); });
    SearchModel &search = m_store.search();
    connect(&search, &SearchModel::typeFilterChanged, this, [this] { updateLook(); });
    connect(&search, &SearchModel::sortOptionChanged, this, [this] { updateLook(); });
    // The signals report only later changes, so a filter or sort already set has to be picked up
    // here.
    updateLook();
}

BarMoreMenu::~BarMoreMenu() = default;

// The bare button is 6 + 11 + 6 = 23 wide: margin, ellipsis, margin. A type name 40 wide adds a
// gap of 3 and itself, making 66. These numbers and the font must stay in step with paintEvent(),
// or the name is cut off or sits unevenly.
QSize BarMoreMenu::sizeHint() const
{
    const QFontMetricsF metrics(Fonts::system(11, QFont::Medium));
    qreal width = 6 + 11 + 6;
    if (!m_typeName.isEmpty())
        width += 3 + metrics.horizontalAdvance(m_typeName);
    // Rounded up, since a fractional text width cut down to an integer would leave the name
    // slightly short of room.
    return QSize(int(std::ceil(width)), BarSquareButton::squareSize.height());
}

// Draws everything itself and does not call the base class, so neither the tool button's own frame
// nor its pressed look appears.
void BarMoreMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = m_active ? palette().color(QPalette::Highlight)
                                : DynamicColors::resolved(DynamicColors::secondaryText(), *this);
    // The symbol is 11 high and centred: in a button 28 high it starts at 8.5.
    p.drawPixmap(QPointF(6, (height() - 11) / 2.0),
                 Symbols::pixmap(u"ellipsis", 11, ink, devicePixelRatioF()));
    if (m_typeName.isEmpty())
        return;
    p.setFont(Fonts::system(11, QFont::Medium));
    p.setPen(ink);
    // The text begins at 6 + 11 + 3 = 20, after the margin, the symbol and the gap, and its box
    // runs to the right edge.
    p.drawText(QRectF(6 + 11 + 3, 0, width() - 20, height()), Qt::AlignVCenter, m_typeName);
}

void BarMoreMenu::open()
{
    // While a menu from an earlier press still exists, another press does nothing. The guarded
    // pointer turns null once that menu is destroyed, which lets the button open again. Without
    // settings there is nothing to build the entries from.
    if (m_menu || !m_services.settings)
        return;
    QMenu *menu = buildMenu(m_session, *m_services.settings, m_commands, this);
    m_menu = menu;
    // Two pixels below the button's lower left corner, in the global coordinates a popup is placed
    // by.
    const QPoint at = mapToGlobal(QPoint(0, height() + 2));
    // The callback may run after the button has been destroyed, so it holds a guarded pointer and
    // checks it before touching any member.
    MenuModel::popUp(menu, at, [self = QPointer(this)] {
        if (!self)
            return;
        // Clears the pressed state here because the menu opened on the press, and the matching
        // release may have gone to the menu instead of the button.
        self->setDown(false);
        if (self->m_services.menuClosed)
            self->m_services.menuClosed();
    });
}

// Recomputes both cached values from the search model, so it can be called at any time and in any
// order with the signals.
void BarMoreMenu::updateLook()
{
    const std::optional<ItemType> filter = m_store.search().typeFilter();
    m_typeName = filter ? label(*filter) : QString();
    // A changed sort alone turns the accent on while the name stays empty, so the button can be
    // coloured without growing wider.
    m_active = hasActiveFilter(filter, m_store.search().sortOption());
    // The layout has to be told that sizeHint() changed; update() alone would repaint the new name
    // within the old width.
    updateGeometry();
    update();
    // Sent on each call, even when the width came out the same, so a listener must tolerate
    // repeats. The call from the constructor comes before anyone can have connected.
    Q_EMIT widthChanged();
}

} // namespace mopsel
