// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Menus/MenuModel.h"

#include <array>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QPalette>
#include <QStyleOptionMenuItem>
#include <QTimer>

#include "Core/Support/Logging.h"
#include "UI/Panel/Menus/ColorDot.h"

namespace mopsel {

namespace {

// Freedesktop icons for the symbols of the menus; where the theme has none the entry shows
// none, as the status menu does.
constexpr std::array<std::pair<QStringView, QStringView>, 20> themeIcons { {
    { u"doc.on.clipboard", u"edit-paste" },
    { u"doc.plaintext", u"text-plain" },
    { u"doc.on.doc", u"edit-copy" },
    { u"eye", u"document-preview" },
    { u"square.and.arrow.up", u"document-send" },
    { u"square.and.pencil", u"document-edit" },
    { u"slider.horizontal.3", u"image-x-generic" },
    { u"pencil", u"edit-rename" },
    { u"finder", u"system-file-manager" },
    { u"arrow.up.forward.square", u"document-open" },
    { u"music.note", u"audio-x-generic" },
    { u"square.and.arrow.down", u"document-save-as" },
    { u"photo.badge.plus", u"insert-image" },
    { u"pin", u"pin" },
    { u"pin.slash", u"window-unpin" },
    { u"folder.badge.plus", u"folder-new" },
    { u"trash", u"edit-delete" },
    { u"questionmark.folder", u"edit-clear" },
    { u"paintpalette", u"color-management" },
    { u"envelope", u"mail-send" },
} };

// The panel bar's "…" menu.
constexpr std::array<std::pair<QStringView, QStringView>, 15> barThemeIcons { {
    { u"line.3.horizontal.decrease", u"view-filter" },
    { u"arrow.up.arrow.down", u"view-sort-ascending" },
    { u"face.smiling", u"face-smile" },
    { u"square.grid.3x2", u"view-grid" },
    { u"arrow.clockwise", u"view-refresh" },
    { u"pause.circle", u"media-playback-pause" },
    { u"play.circle", u"media-playback-start" },
    { u"gearshape", u"preferences-system" },
    { u"arrow.down.circle", u"system-software-update" },
    { u"info.circle", u"help-about" },
    { u"power", u"application-exit" },
    { u"doc.text", u"text-x-generic" },
    { u"photo", u"image-x-generic" },
    { u"link", u"insert-link" },
    { u"folder", u"folder" },
} };

QIcon iconFor(const MenuEntry &entry)
{
    if (entry.colorDot)
        return QIcon(ColorDot::colorDot(*entry.colorDot));
    for (const auto &[symbol, icon] : themeIcons) {
        if (symbol == entry.symbol)
            return QIcon::fromTheme(icon.toString());
    }
    for (const auto &[symbol, icon] : barThemeIcons) {
        if (symbol == entry.symbol)
            return QIcon::fromTheme(icon.toString());
    }
    return {};
}

constexpr const char *destructiveProperty = "mopselDestructive";

// Every "&" shown as itself, never as a mnemonic ("Convert to Image & Edit", category names).
QString literal(const QString &text)
{
    return QString(text).replace(u'&', QStringLiteral("&&"));
}

// Draws the texts of destructive entries in the warning colour of the menu's appearance.
class EntryMenu final : public QMenu
{
public:
    using QMenu::QMenu;

protected:
    void initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const override
    {
        QMenu::initStyleOption(option, action);
        if (!action || !action->property(destructiveProperty).toBool())
            return;
        const QColor warning = MenuModel::warningColor(palette());
        option->palette.setColor(QPalette::Text, warning);
        option->palette.setColor(QPalette::WindowText, warning);
        option->palette.setColor(QPalette::ButtonText, warning);
    }
};

void fill(QMenu &menu, const QList<MenuEntry> &entries)
{
    for (const MenuEntry &entry : entries) {
        switch (entry.kind) {
        case MenuEntry::Kind::separator:
            menu.addSeparator();
            break;
        case MenuEntry::Kind::submenu: {
            auto *sub = new EntryMenu(&menu);
            sub->setTitle(literal(entry.text));
            sub->setIcon(iconFor(entry));
            menu.addMenu(sub);
            sub->menuAction()->setObjectName(entry.id);
            sub->setEnabled(entry.enabled);
            fill(*sub, entry.children);
            break;
        }
        case MenuEntry::Kind::action: {
            // The shortcut column after a tab is drawn right-aligned and binds nothing.
            QAction *action = menu.addAction(iconFor(entry),
                                             entry.shortcut.isEmpty()
                                                 ? literal(entry.text)
                                                 : literal(entry.text) + u'\t' + entry.shortcut);
            action->setObjectName(entry.id);
            action->setCheckable(entry.checkable);
            action->setChecked(entry.checked);
            action->setEnabled(entry.enabled);
            // Qt menus have no destructive role: the warning colour marks such entries.
            action->setProperty(destructiveProperty, entry.destructive);
            if (entry.action)
                QObject::connect(action, &QAction::triggered, &menu,
                                 [run = entry.action] { run(); });
            break;
        }
        }
    }
}

} // namespace

namespace MenuModel {

QColor warningColor(const QPalette &palette)
{
    const bool dark = palette.color(QPalette::Window).lightness()
        < palette.color(QPalette::WindowText).lightness();
    return dark ? QColor(0xFF, 0x6B, 0x6B) : QColor(0xC6, 0x28, 0x28);
}

const MenuEntry *find(const QList<MenuEntry> &entries, const QString &id)
{
    for (const MenuEntry &entry : entries) {
        if (entry.id == id && entry.kind != MenuEntry::Kind::separator)
            return &entry;
        if (const MenuEntry *inner = find(entry.children, id))
            return inner;
    }
    return nullptr;
}

QStringList ids(const QList<MenuEntry> &entries)
{
    QStringList list;
    for (const MenuEntry &entry : entries)
        list.append(entry.kind == MenuEntry::Kind::separator ? QStringLiteral("-") : entry.id);
    return list;
}

namespace {

// Tells the log when a popped-up menu is first drawn, and so takes the keys: for a session's log
// and for the program-run tests, which work the menu with keys after that.
class DrawnReport final : public QObject
{
public:
    explicit DrawnReport(QMenu &menu)
        : QObject(&menu)
    {
        menu.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            qCDebug(lcUi).noquote() << QStringLiteral("menu %1 drawn").arg(watched->objectName());
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QMenu *build(const QList<MenuEntry> &entries, QWidget *parent)
{
    QMenu *menu = new EntryMenu(parent);
    fill(*menu, entries);
    return menu;
}

void popUp(QMenu *menu, const QPoint &globalPos, std::function<void()> closed)
{
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString name = menu->objectName();
    // After the menu is gone: its grab of the keyboard ends only once it has been hidden.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [closed = std::move(closed), name] {
        QTimer::singleShot(0, qApp, [closed, name] {
            qCDebug(lcUi).noquote() << QStringLiteral("menu %1 closed").arg(name);
            if (closed)
                closed();
        });
    });
    new DrawnReport(*menu);
    menu->popup(globalPos);
}

} // namespace MenuModel
} // namespace mopsel
