// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QMetaObject>

class QLineEdit;
class QObject;
class QWidget;

namespace mopsel {

class PanelSession;

// The panel as its keyboard map drives it: its window and search field, its session, hiding,
// pasting and taking the keyboard back. The panel's controller answers; the keyboard owns the
// question, so it needs nothing from the room above it.
class KeyboardHost
{
public:
    KeyboardHost() = default;
    virtual ~KeyboardHost() = default;
    KeyboardHost(const KeyboardHost &) = delete;
    KeyboardHost &operator=(const KeyboardHost &) = delete;

    // Calls `slot` after each showing of the panel, while `context` lives.
    virtual QMetaObject::Connection connectShown(QObject *context, std::function<void()> slot) = 0;
    virtual PanelSession &session() const = 0;
    // The panel's window; null before it was made.
    virtual QWidget *window() const = 0;
    // The bar's search field; null before the panel's views were made.
    virtual QLineEdit *searchField() const = 0;
    virtual void hide() = 0;
    // The selected cards, in selection order.
    virtual void pasteSelected(bool plainText) = 0;
    // The `number`-th shown card (from 1; only the first nine).
    virtual void quickPaste(int number, bool plainText) = 0;
    // Takes the keyboard again after a dialog of the program had it.
    virtual void reclaimKeyboard() = 0;
};

} // namespace mopsel
