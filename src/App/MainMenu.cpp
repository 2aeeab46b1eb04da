// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

#include "Core/Localization/L10n.h"

namespace mopsel {

namespace {

// Turns key presses into the actions of a menu that is not on screen. One table drives it: the
// constructor makes a QAction from each row, eventFilter() compares a press with the rows' keys,
// and perform() finds the row of an action and carries it out. Quit and Close Window are handled
// by perform() itself, while the editing entries call a slot by name on the focused widget. A
// press is swallowed only when perform() reports it as taken.
struct Entry
{
    MainMenu::Action action;
    L10n::Literal title;
    QKeyCombination keys;
    // The focused widget's slot that carries it out; none for the application's own entries.
    const char *slot;
    // Changes the text: not offered by read-only fields.
    bool edits;
};

// Actions and keys must each be unique, since both searches stop at the first matching row. A slot
// is named without brackets and must be callable without arguments.
const Entry entries[] = {
    { MainMenu::Action::quit,
      { .en = u"Quit Mopsel", .zh = u"結束 Mopsel" },
      Qt::ControlModifier | Qt::Key_Q,
      nullptr,
      false },
    { MainMenu::Action::closeWindow,
      { .en = u"Close Window", .zh = u"關閉視窗" },
      Qt::ControlModifier | Qt::Key_W,
      nullptr,
      false },
    { MainMenu::Action::undo,
      { .en = u"Undo", .zh = u"復原" },
      Qt::ControlModifier | Qt::Key_Z,
      "undo",
      true },
    { MainMenu::Action::redo,
      { .en = u"Redo", .zh = u"重做" },
      Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z,
      "redo",
      true },
    { MainMenu::Action::cut,
      { .en = u"Cut", .zh = u"剪下" },
      Qt::ControlModifier | Qt::Key_X,
      "cut",
      true },
    { MainMenu::Action::copy,
      { .en = u"Copy", .zh = u"拷貝" },
      Qt::ControlModifier | Qt::Key_C,
      "copy",
      false },
    { MainMenu::Action::paste,
      { .en = u"Paste", .zh = u"貼上" },
      Qt::ControlModifier | Qt::Key_V,
      "paste",
      true },
    { MainMenu::Action::selectAll,
      { .en = u"Select All", .zh = u"全選" },
      Qt::ControlModifier | Qt::Key_A,
      "selectAll",
      false },
};

const Entry *entryFor(MainMenu::Action action)
{
    for (const Entry &entry : entries) {
        if (entry.action == action)
            return &entry;
    }
    return nullptr;
}

} // namespace

MainMenu::MainMenu(std::function<void()> quit, QObject *parent)
    : QObject(parent)
    , m_quit(std::move(quit))
{
    for (const Entry &entry : entries) {
        auto *action = new QAction(L10n::text(entry.title), this);
        // The shortcut is only recorded on the action: nothing is connected to it here, and the
        // key itself is handled by eventFilter().
        action->setShortcut(QKeySequence(entry.keys));
        action->setData(int(entry.action));
        m_actions.append(action);
    }
    qApp->installEventFilter(this);
}

MainMenu::~MainMenu()
{
    // qApp is null once the application object is gone, which may happen before this object is
    // destroyed.
    if (qApp)
        qApp->removeEventFilter(this);
}

bool MainMenu::perform(Action action, QWidget *focus)
{
    const Entry *entry = entryFor(action);
    if (!entry)
        return false;
    switch (action) {
    case Action::quit:
        if (m_quit)
            m_quit();
        // Quit counts as taken even with no callback set, so Ctrl+Q does not go on to the focused
        // widget.
        return true;
    case Action::closeWindow:
        if (QWidget *window = QApplication::activeWindow()) {
            window->close();
            return true;
        }
        return false;
    // The actions left are the editing ones, whose rows all have a slot; the code below relies on
    // that.
    default:
        break;
    }
    if (!focus)
        return false;
    // A widget without a readOnly property yields an invalid value, which reads as false, so it is
    // not held back here. Copy and Select All do not edit and still work in read-only fields.
    if (entry->edits && focus->property("readOnly").toBool())
        return false;
    // The lookup needs a full signature, "cut()", while invokeMethod() takes the bare name "cut".
    // Looking first lets a widget without the slot decline quietly, where invokeMethod() would log
    // a warning.
    const QByteArray signature = QByteArray(entry->slot) + "()";
    if (focus->metaObject()->indexOfMethod(signature.constData()) < 0)
        return false;
    return QMetaObject::invokeMethod(focus, entry->slot);
}

bool MainMenu::eventFilter(QObject *watched, QEvent *event)
{
    // A key press reaches the window object first and then the focused widget; only the
    // widget's delivery is looked at, so each press is matched once.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()
        || !QApplication::activeWindow())
        return false;
    auto *keyEvent = static_cast<QKeyEvent *>(event);
    // The keypad flag is masked out so that it cannot spoil a match. The other modifiers must
    // match exactly: Ctrl+Shift+Z is Redo and never Undo, and Ctrl+Alt+C matches no row.
    const QKeyCombination pressed(keyEvent->modifiers() & ~Qt::KeypadModifier,
                                  Qt::Key(keyEvent->key()));
    for (const Entry &entry : entries) {
        if (entry.keys != pressed)
            continue;
        if (perform(entry.action, static_cast<QWidget *>(watched))) {
            keyEvent->accept();
            return true;
        }
        // The keys matched but nothing took the action, so the press goes on to the widget; no
        // other row has these keys.
        return false;
    }
    return false;
}

} // namespace mopsel
