// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/StatusMenu.h"

#include <QIcon>
#include <QKeySequence>
#include <QVariant>

#include "App/MenuActions.h"
#include "Core/Support/Logging.h"
#include "UI/Shared/PauseEntry.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// The shortcut column is kept beside the title so that re-titling does not lose it.
constexpr const char *shortcutColumnProperty = "mopselShortcutColumn";

// Only stores the column as a property. The visible text changes when setTitle() next runs, so
// callers set the column first and the title after it.
void setShortcutColumn(QAction &action, const QString &column)
{
    action.setProperty(shortcutColumnProperty, column);
}

// Takes a bare title, without a tab, and rebuilds the whole text from it: "Settings…" with the
// stored column "Ctrl+," becomes "Settings…", a tab and "Ctrl+,".
void setTitle(QAction &action, const QString &title)
{
    // An entry that was never given a column has no such property; the invalid variant converts to
    // an empty string, and the text is then the title without a tab.
    const QString column = action.property(shortcutColumnProperty).toString();
    action.setText(column.isEmpty() ? title : title + u'\t' + column);
}

// A fixed key of the menu: Ctrl and one key, working while the menu is open.
void setFixedShortcut(QAction &action, Qt::Key key, const QString &shown)
{
    action.setShortcut(QKeySequence(Qt::CTRL | key));
    setShortcutColumn(action, shown);
    // titleOf() cuts off a column already in the text, so applying a shortcut twice does not
    // append a second one.
    setTitle(action, StatusMenu::titleOf(action));
}

// Freedesktop theme icons for the entries; where the theme has none the entry shows no icon.
QIcon themeIcon(const char *name)
{
    return QIcon::fromTheme(QString::fromLatin1(name));
}

// The emoji entry switches between two titles, which a LocalizedMenuItem with its single pair
// cannot hold. It is therefore a plain action that refreshDynamicTitles() re-titles.
const L10n::Literal showEmojiTitle { .en = u"Show Emoji Picker", .zh = u"顯示 Emoji 快選" };
const L10n::Literal hideEmojiTitle { .en = u"Hide Emoji Picker", .zh = u"隱藏 Emoji 快選" };

// Calling an empty std::function throws, so a source that was not given is tested first and reads
// as false.
bool read(const std::function<bool()> &source)
{
    return source && source();
}

} // namespace

LocalizedMenuItem::LocalizedMenuItem(L10n::Literal title, QObject *parent)
    : QAction(parent)
    , m_en(title.en.toString())
    , m_zh(title.zh.toString())
{
    // No column is stored yet at this point, so the first text is the title alone; a shortcut
    // given later adds its column through setTitle().
    retitle();
}

LocalizedMenuItem::~LocalizedMenuItem() = default;

QString LocalizedMenuItem::title() const
{
    return L10n::text({ .en = m_en, .zh = m_zh });
}

// Goes through setTitle() and not setText(), which would drop the column until something set it
// again.
void LocalizedMenuItem::retitle()
{
    setTitle(*this, title());
}

// The order of the add calls is the order on screen and has to stay in step with Entry. `sources`
// has been moved from by the time the body runs, so the body reads m_sources only.
StatusMenu::StatusMenu(Sources sources, MenuActions &actions, QObject *parent)
    : QObject(parent)
    , m_sources(std::move(sources))
    , m_actions(actions)
{
    // Our own menu: the desktop must not add entries or open it by itself.
    m_menu.setSeparatorsCollapsible(false);

    m_open = addLocalized({ .en = u"Open Mopsel", .zh = u"打開 Mopsel" }, "window-new",
                          &MenuActions::togglePanel);
    m_stack = addLocalized({ .en = u"Paste Stack", .zh = u"Paste Stack" }, "view-list-details",
                           &MenuActions::toggleStack);
    m_emoji = addPlain(L10n::text(read(m_sources.isEmojiVisible) ? hideEmojiTitle : showEmojiTitle),
                       "face-smile", &MenuActions::toggleEmoji);
    m_arrange = addLocalized({ .en = u"Arrange Mode", .zh = u"整理模式" }, "view-grid",
                             &MenuActions::openArrangeMode);
    m_stats = addLocalized({ .en = u"Stats", .zh = u"統計" }, "office-chart-bar",
                           &MenuActions::showStats);
    m_menu.addSeparator();
    // Monitoring is never paused at launch.
    m_pause = addPlain(PauseEntry::title(false), "media-playback-pause", &MenuActions::togglePause);
    setFixedShortcut(*m_pause, Qt::Key_T, u"Ctrl+T"_s);
    m_settings = addLocalized({ .en = u"Settings…", .zh = u"設定…" }, "preferences-system",
                              &MenuActions::openSettings);
    setFixedShortcut(*m_settings, Qt::Key_Comma, u"Ctrl+,"_s);
    m_menu.addSeparator();
    m_clear = addLocalized({ .en = u"Clear History…", .zh = u"清除歷史…" }, "edit-clear-history",
                           &MenuActions::clearHistory);
    m_menu.addSeparator();
    m_update = addLocalized({ .en = u"Check for Updates…", .zh = u"檢查更新…" },
                            "system-software-update", &MenuActions::checkForUpdates);
    m_about = addLocalized({ .en = u"About Mopsel", .zh = u"關於 Mopsel" }, "help-about",
                           &MenuActions::showAbout);
    m_diagnostics = addLocalized({ .en = u"Export Diagnostics", .zh = u"導出診斷資訊" },
                                 "document-export", &MenuActions::exportDiagnostics);
    m_menu.addSeparator();
    m_quit = addLocalized({ .en = u"Quit Mopsel", .zh = u"結束 Mopsel" }, "application-exit",
                          &MenuActions::quit);
    setFixedShortcut(*m_quit, Qt::Key_Q, u"Ctrl+Q"_s);

    // Same step as in refresh(), done here so that the entries carry their hot keys before the
    // menu is first opened.
    if (m_sources.panelHotkey)
        applyHotkey(m_sources.panelHotkey(), *m_open);
    if (m_sources.stackHotkey)
        applyHotkey(m_sources.stackHotkey(), *m_stack);

    // aboutToShow comes before the menu is on screen, so the new titles and columns already count
    // when it is laid out.
    QObject::connect(&m_menu, &QMenu::aboutToShow, this, &StatusMenu::refresh);
    // Show, hide and paint are seen through eventFilter(), which lets m_menu stay a plain QMenu.
    m_menu.installEventFilter(this);
}

StatusMenu::~StatusMenu() = default;

// Has to be called before the entry's own slot is connected: Qt runs directly connected slots in
// the order of their connection, and that is what puts the log line first.
void StatusMenu::noteChoice(QAction &item)
{
    // Logged before the entry's own work, which may open a modal alert: a choice is told apart
    // from a menu that Qt closed under the pointer (see eventFilter()).
    QObject::connect(&item, &QAction::triggered, this,
                     [] { qCDebug(lcApp, "status menu entry chosen"); });
}

// The menu is the item's parent and deletes it; the QPointer members only watch the items and turn
// null if one is deleted earlier.
LocalizedMenuItem *StatusMenu::addLocalized(L10n::Literal title, const char *iconName,
                                            void (MenuActions::*slot)())
{
    auto *item = new LocalizedMenuItem(title, &m_menu);
    item->setIcon(themeIcon(iconName));
    noteChoice(*item);
    QObject::connect(item, &QAction::triggered, &m_actions, slot);
    m_menu.addAction(item);
    return item;
}

// For entries whose title depends on state. The item is no LocalizedMenuItem, so the loop in
// refresh() passes over it and its title must be set elsewhere.
QAction *StatusMenu::addPlain(const QString &title, const char *iconName,
                              void (MenuActions::*slot)())
{
    auto *item = new QAction(title, &m_menu);
    item->setIcon(themeIcon(iconName));
    noteChoice(*item);
    QObject::connect(item, &QAction::triggered, &m_actions, slot);
    m_menu.addAction(item);
    return item;
}

// Null when the entry's action has been deleted or the value is not one of Entry, so callers check
// the result.
QAction *StatusMenu::action(Entry entry) const
{
    switch (entry) {
    case Entry::open:
        return m_open;
    case Entry::pasteStack:
        return m_stack;
    case Entry::emoji:
        return m_emoji;
    case Entry::arrangeMode:
        return m_arrange;
    case Entry::stats:
        return m_stats;
    case Entry::pause:
        return m_pause;
    case Entry::settings:
        return m_settings;
    case Entry::clearHistory:
        return m_clear;
    case Entry::checkForUpdates:
        return m_update;
    case Entry::about:
        return m_about;
    case Entry::exportDiagnostics:
        return m_diagnostics;
    case Entry::quit:
        return m_quit;
    }
    return nullptr;
}

void StatusMenu::insertHotkeyWarning()
{
    if (m_warning)
        return;
    // The first entry is looked up before anything is inserted. Both insertions go in front of it,
    // which gives warning, separator, then the old first entry; with an empty menu, the null
    // position makes both append.
    const QList<QAction *> entries = m_menu.actions();
    QAction *first = entries.isEmpty() ? nullptr : entries.first();
    auto *warning = new QAction(L10n::text({ .en = u"Hotkey conflict — open Settings",
                                             .zh = u"熱鍵註冊失敗 — 點此打開設定" }),
                                &m_menu);
    warning->setIcon(themeIcon("dialog-warning"));
    noteChoice(*warning);
    QObject::connect(warning, &QAction::triggered, &m_actions, &MenuActions::openSettings);
    m_menu.insertAction(first, warning);
    m_menu.insertSeparator(first);
    m_warning = warning;
}

// The icon shows what choosing the entry would do: start while paused, pause while running.
// Opening the menu sets the title again from the isPaused source but leaves the icon alone, so the
// icon follows calls of this method only.
void StatusMenu::setPaused(bool paused)
{
    if (!m_pause)
        return;
    setTitle(*m_pause, PauseEntry::title(paused));
    m_pause->setIcon(themeIcon(paused ? "media-playback-start" : "media-playback-pause"));
}

// Safe to run at any time and repeatedly, since each step sets its value afresh from the sources.
// A hot key changed in the meantime shows up at the next opening.
void StatusMenu::refresh()
{
    for (QAction *entry : m_menu.actions()) {
        // The cast gives null for separators, the warning and the plain entries, which keep their
        // text here.
        if (auto *localized = qobject_cast<LocalizedMenuItem *>(entry))
            localized->retitle();
    }
    refreshDynamicTitles();
    if (m_open && m_sources.panelHotkey)
        applyHotkey(m_sources.panelHotkey(), *m_open);
    if (m_stack && m_sources.stackHotkey)
        applyHotkey(m_sources.stackHotkey(), *m_stack);
    if (m_update) {
        // Without update checks the entry stays enabled: choosing it explains why.
        const bool available = read(m_sources.isUpdateAvailable);
        // Disabled in one case only: checks are available but cannot run now. Available and ready
        // gives enabled; not available gives enabled whatever the second source says.
        m_update->setEnabled(!available || read(m_sources.canCheckForUpdatesNow));
    }
}

void StatusMenu::refreshDynamicTitles()
{
    if (m_emoji)
        setTitle(*m_emoji,
                 L10n::text(read(m_sources.isEmojiVisible) ? hideEmojiTitle : showEmojiTitle));
    if (m_pause)
        setTitle(*m_pause, PauseEntry::title(read(m_sources.isPaused)));
}

QString StatusMenu::hotkeyText(const HotkeyCombo &combo)
{
    const QString name = HotkeyCombo::keyName(combo.keyCode);
    // The length is tested first, so at(0) is never reached for an empty name. A name such as "F5"
    // fails on length, and "é" (0xE9) fails on the ASCII limit.
    if (name.size() != 1 || name.at(0).unicode() >= 0x80)
        return {};
    // displayString() names the modifiers as Linux users read them (Ctrl, Alt, Shift, Super).
    return combo.displayString();
}

void StatusMenu::applyHotkey(const HotkeyCombo &combo, QAction &action)
{
    const QString column = hotkeyText(combo);
    // Taken without the old column, so that the new one replaces it instead of following it.
    const QString title = titleOf(action);
    if (column.isEmpty()) {
        // Clears the key as well as the text; otherwise a former hot key would go on working in
        // the open menu without being shown.
        action.setShortcut(QKeySequence());
        setShortcutColumn(action, {});
        setTitle(action, title);
        return;
    }
    // A column that is not empty means hotkeyText() found a one-character name, so at(0) is valid.
    // Qt's key codes for letters are the upper-case ASCII values: "v" (0x76) becomes "V" (0x56),
    // which is Qt::Key_V.
    const QChar key = HotkeyCombo::keyName(combo.keyCode).at(0).toUpper();
    Qt::KeyboardModifiers modifiers;
    // Each flag is tested by itself, so they combine: command and shift with V give Ctrl+Shift+V.
    if (combo.modifiers & HotkeyCombo::command)
        modifiers |= Qt::ControlModifier;
    if (combo.modifiers & HotkeyCombo::option)
        modifiers |= Qt::AltModifier;
    if (combo.modifiers & HotkeyCombo::shift)
        modifiers |= Qt::ShiftModifier;
    if (combo.modifiers & HotkeyCombo::control)
        modifiers |= Qt::MetaModifier;
    action.setShortcut(QKeySequence(QKeyCombination(modifiers, Qt::Key(key.unicode()))));
    setShortcutColumn(action, column);
    setTitle(action, title);
}

// Fixed words and not the titles, so log lines can be matched whatever the interface language is.
QString StatusMenu::entryName(Entry entry)
{
    switch (entry) {
    case Entry::open:
        return u"open"_s;
    case Entry::pasteStack:
        return u"pasteStack"_s;
    case Entry::emoji:
        return u"emoji"_s;
    case Entry::arrangeMode:
        return u"arrangeMode"_s;
    case Entry::stats:
        return u"stats"_s;
    case Entry::pause:
        return u"pause"_s;
    case Entry::settings:
        return u"settings"_s;
    case Entry::clearHistory:
        return u"clearHistory"_s;
    case Entry::checkForUpdates:
        return u"checkForUpdates"_s;
    case Entry::about:
        return u"about"_s;
    case Entry::exportDiagnostics:
        return u"exportDiagnostics"_s;
    case Entry::quit:
        return u"quit"_s;
    }
    return {};
}

// Only watches: every event is passed on to the base class, and the menu handles it as usual.
bool StatusMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_menu) {
        if (event->type() == QEvent::Show) {
            // Set at each showing and cleared by the first paint or by hiding. A flag still set at
            // Hide therefore means that no paint came in between.
            m_placesPending = true;
        } else if (event->type() == QEvent::Hide) {
            // Qt closes every popup when the program loses the focus, and on X11 it learns that
            // some time after the fact: a menu opened just after another of the program's
            // windows gave the focus away can close at once, before it is drawn.
            qCDebug(lcApp, m_placesPending ? "status menu closed before it was drawn"
                                           : "status menu closed");
            m_placesPending = false;
        } else if (event->type() == QEvent::Paint && m_placesPending) {
            // Later paints of the same showing, such as those for a moving highlight, find the
            // flag cleared and do not log the places again.
            m_placesPending = false;
            logEntryPlaces();
        }
    }
    return QObject::eventFilter(watched, event);
}

void StatusMenu::logEntryPlaces() const
{
    // Where the entries lie on the screen once the menu is mapped and drawn: for a session's log
    // and for the program-run tests, which click them there.
    const auto place = [this](const QString &name, QAction *action) {
        // The warning's pointer is null until insertHotkeyWarning() has run.
        if (!action)
            return;
        const QRect area = m_menu.actionGeometry(action);
        // An action the menu does not display has an empty rectangle, and its centre would be no
        // place to click.
        if (area.isEmpty())
            return;
        const QPoint centre = m_menu.mapToGlobal(area.center());
        qCDebug(lcApp).noquote() << u"status menu entry %1 at %2,%3 on the screen"_s.arg(name)
                                        .arg(centre.x())
                                        .arg(centre.y());
    };
    // The warning is not part of Entry, so it is logged by hand under a name of its own.
    place(u"hotkeyWarning"_s, m_warning);
    for (const Entry entry :
         { Entry::open, Entry::pasteStack, Entry::emoji, Entry::arrangeMode, Entry::stats,
           Entry::pause, Entry::settings, Entry::clearHistory, Entry::checkForUpdates, Entry::about,
           Entry::exportDiagnostics, Entry::quit })
        place(entryName(entry), action(entry));
}

// Undoes what setTitle() joined: the text up to the first tab, or the whole text when there is
// none.
QString StatusMenu::titleOf(const QAction &action)
{
    const QString text = action.text();
    const qsizetype tab = text.indexOf(u'\t');
    return tab < 0 ? text : text.left(tab);
}

QString StatusMenu::shortcutOf(const QAction &action)
{
    const QString text = action.text();
    const qsizetype tab = text.indexOf(u'\t');
    // Skips the tab itself, so "Settings…", a tab and "Ctrl+," yields "Ctrl+,".
    return tab < 0 ? QString() : text.mid(tab + 1);
}

} // namespace mopsel
