// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include "Core/Localization/L10n.h"
#include "Core/Model/HotkeyCombo.h"

namespace mopsel {

class MenuActions;

// A menu entry that carries its English and Traditional Chinese title and is re-titled in the
// current interface language every time the status menu opens. The text after a tab is the
// shortcut column; it belongs to the menu, not to the title.
class LocalizedMenuItem final : public QAction
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalizedMenuItem)

public:
    LocalizedMenuItem(L10n::Literal title, QObject *parent);
    ~LocalizedMenuItem() override;

    // The title in the current language, keeping the shortcut column.
    void retitle();
    QString title() const;

private:
    const QString m_en;
    const QString m_zh;
};

// The status menu: every application-level command, in a fixed order, with the panel and
// paste-stack hot keys shown beside their entries. Built once by the status item's owner; each
// time it is about to show it re-titles its entries, sets the emoji and pause titles, the two hot
// keys and the update entry's enabled state from the given sources. GUI thread only.
class StatusMenu final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusMenu)

public:
    // What the menu reads when it opens; an empty function reads as false or as no hot key.
    struct Sources
    {
        std::function<bool()> isEmojiVisible {};
        std::function<bool()> isPaused {};
        std::function<HotkeyCombo()> panelHotkey {};
        std::function<HotkeyCombo()> stackHotkey {};
        std::function<bool()> isUpdateAvailable {};
        std::function<bool()> canCheckForUpdatesNow {};
    };

    // The entries, in menu order.
    enum class Entry {
        open,
        pasteStack,
        emoji,
        arrangeMode,
        stats,
        pause,
        settings,
        clearHistory,
        checkForUpdates,
        about,
        exportDiagnostics,
        quit,
    };

    // `actions` must outlive the menu; the entries call its operations.
    StatusMenu(Sources sources, MenuActions &actions, QObject *parent = nullptr);
    ~StatusMenu() override;

    QMenu &menu() { return m_menu; }
    QAction *action(Entry entry) const;
    QAction *warningAction() const { return m_warning; }

    // Puts "Hotkey conflict — open Settings" and a separator in front of the entries, in the
    // language of this moment (it is not re-titled later). Only the first call does anything.
    void insertHotkeyWarning();

    // The pause entry's title and icon for the pause state (from the store's pause signal).
    void setPaused(bool paused);

    // What opening does before the menu shows: titles, dynamic titles, hot keys, update entry.
    void refresh();

    // An action's title without its shortcut column, and the column alone.
    static QString titleOf(const QAction &action);
    static QString shortcutOf(const QAction &action);
    // The entry's name in the log ("settings", "stats", …), the same in every language.
    static QString entryName(Entry entry);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Shows a hot key beside an entry when its key has a one-character ASCII name (Ctrl for
    // Command, Alt for Option, Super for Control, Shift); otherwise the entry shows no shortcut.
    static void applyHotkey(const HotkeyCombo &combo, QAction &action);
    // The shortcut column's text for a combo; empty when the key's name is not one ASCII
    // character.
    static QString hotkeyText(const HotkeyCombo &combo);

    LocalizedMenuItem *addLocalized(L10n::Literal title, const char *iconName,
                                    void (MenuActions::*slot)());
    QAction *addPlain(const QString &title, const char *iconName, void (MenuActions::*slot)());
    void refreshDynamicTitles();
    void logEntryPlaces() const;
    // Logs the entry's choice, ahead of its own work.
    void noteChoice(QAction &item);

    Sources m_sources;
    MenuActions &m_actions;
    QMenu m_menu;
    QPointer<QAction> m_open;
    QPointer<QAction> m_stack;
    QPointer<QAction> m_emoji;
    QPointer<QAction> m_arrange;
    QPointer<QAction> m_stats;
    QPointer<QAction> m_pause;
    QPointer<QAction> m_settings;
    QPointer<QAction> m_clear;
    QPointer<QAction> m_update;
    QPointer<QAction> m_about;
    QPointer<QAction> m_diagnostics;
    QPointer<QAction> m_quit;
    QPointer<QAction> m_warning;
    // Shown and not painted yet: the first paint logs where the entries lie.
    bool m_placesPending = false;
};

} // namespace mopsel
