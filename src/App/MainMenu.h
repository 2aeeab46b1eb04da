// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QList>
#include <QObject>

class QAction;
class QKeyEvent;
class QWidget;

namespace mopsel {

// The program's key equivalents. An accessory program on Linux has no menu bar, so the menu's
// entries (Quit, Close Window, Undo, Redo, Cut, Copy, Paste, Select All) are application-wide
// shortcuts: while a window of the program is active, their keys act as the menu would. Quit
// goes through the quit rules, Close Window closes the active window, and the editing entries
// go to the focused widget when it offers the action (a text field or text view), like a
// responder chain; a key nobody takes goes on to the widget as usual.
//
// Built once at launch with the titles of the launch language, and never re-titled. GUI thread.
class MainMenu final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainMenu)

public:
    enum class Action { quit, closeWindow, undo, redo, cut, copy, paste, selectAll };

    // Installs itself as an event filter of the application; `quit` asks to quit.
    explicit MainMenu(std::function<void()> quit, QObject *parent = nullptr);
    ~MainMenu() override;

    // The entries in menu order, each with its title and shortcut; for tests and the record.
    const QList<QAction *> &actions() const { return m_actions; }

    // Performs an entry as if its key was pressed with `focus` focused; false when nothing took
    // it.
    bool perform(Action action, QWidget *focus);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_quit;
    QList<QAction *> m_actions;
};

} // namespace mopsel
