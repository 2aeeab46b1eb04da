// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>

class QColor;
class QMenu;
class QPalette;
class QPoint;
class QWidget;

namespace mopsel {

// One entry of a context menu as data: what the menu shows and what choosing it does. The card
// menu and the category menu are built as lists of these, which tests read, and turned into a
// QMenu only when shown.
struct MenuEntry
{
    enum class Kind {
        action,
        submenu,
        separator,
    };

    Kind kind = Kind::action;
    // A stable name for tests and logs ("paste", "color.6", "category.12").
    QString id;
    // Shown literally, "&" included; texts from outside the program come through
    // OutsideText::singleLine.
    QString text;
    // The symbol name beside the entry; shown where the desktop's theme has a fitting icon.
    QString symbol;
    // A category colour, drawn as the entry's dot (takes the place of the symbol).
    std::optional<QString> colorDot;
    // The key the panel's key map handles for the same thing, shown beside the entry ("Ctrl+C");
    // shown only, never bound here.
    QString shortcut;
    bool checkable = false;
    bool checked = false;
    bool enabled = true;
    // Drawn in the desktop's warning colour: the entry removes something.
    bool destructive = false;
    std::function<void()> action;
    QList<MenuEntry> children;

    static MenuEntry separatorEntry()
    {
        MenuEntry entry;
        entry.kind = Kind::separator;
        return entry;
    }
};

namespace MenuModel {

// The entry of that id, searched depth first; none when absent.
const MenuEntry *find(const QList<MenuEntry> &entries, const QString &id);
// The ids of the entries in order, separators as "-" (submenus not opened).
QStringList ids(const QList<MenuEntry> &entries);

// The text colour of destructive entries on a menu of that palette.
QColor warningColor(const QPalette &palette);

// A menu of the entries, to be shown by popUp(); `parent` owns it until it closes.
QMenu *build(const QList<MenuEntry> &entries, QWidget *parent);

// Shows the menu at `globalPos` without a nested event loop; it deletes itself when it closes,
// after calling `closed` (the panel takes its keyboard back there, since the menu's own grab
// ended the panel's).
void popUp(QMenu *menu, const QPoint &globalPos, std::function<void()> closed = {});

} // namespace MenuModel
} // namespace mopsel
