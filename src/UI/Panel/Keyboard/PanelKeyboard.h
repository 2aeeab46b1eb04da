// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>

#include "UI/Panel/Keyboard/KeyboardHost.h"
#include "UI/Panel/Keyboard/PanelKeyboardMap.h"

class QKeyEvent;
class QLineEdit;

namespace mopsel {

class AppSettings;
struct ClipboardItem;
class ClipboardStore;

// Performs the panel's keyboard map: reads the panel's state at each key, asks
// PanelKeyboardMap::decide and carries the action out on the panel models, the store and the
// panel (its host). Its one state is the typing hand-off: characters typed before the search
// field has the focus go into the search input in order, and the caret ends after the last one
// once the field has it.
//
// Created by the panel's owner and installed as the controller's key handler; lives as long as
// the controller. GUI thread only.
class PanelKeyboard final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PanelKeyboard)

public:
    // What the map learns from pieces built elsewhere; each absent one answers no (0 columns).
    struct Hooks
    {
        // An editor dialog or the image save dialog is up.
        std::function<bool()> isDialogPresenting;
        // The editor window has the keyboard.
        std::function<bool()> editorHasKeyboard;
        // The column count the arrange grid last reported.
        std::function<int()> arrangeColumns;
        // A composing input method (not a plain layout) is the current input source; asked
        // while the search field has the keyboard.
        std::function<bool()> isInputMethodActive;
        // Asks whether an image file card becomes an image card to be edited.
        std::function<bool(const mopsel::ClipboardItem &item)> askConvertToImage;
    };

    // How long the hand-off waits for the search field to take the focus.
    static constexpr std::chrono::milliseconds handoffLimit { 320 };

    // Every reference must outlive this object.
    PanelKeyboard(KeyboardHost &panel, ClipboardStore &store, const AppSettings &settings,
                  Hooks hooks, QObject *parent = nullptr);
    ~PanelKeyboard() override;

    // True consumes the key.
    bool handleKey(QKeyEvent &event);

    PanelKeyboardMap::Snapshot snapshot() const;
    // Carries out one decision; false passes the key on.
    bool perform(const PanelKeyboardMap::Action &action);

    bool caretHandoffPending() const { return m_caretHandoffPending; }
    // Up and Down move by this many cards: the arrange grid's columns (at least 1) in arrange
    // mode, else the window layout's 3.
    int navColumns() const;
    // Whether Up and Down move by rows (not in the classic strip outside arrange mode).
    bool rowNavigable() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Gives the search field the keyboard and, a turn later, asks whether an input method
    // composes there; then starts the search with `firstChars` or, composing, only focuses it.
    // The answer holds for the rest of the showing.
    void askInputMethod(const QString &firstChars);
    QLineEdit *searchField() const;
    bool searchFieldFocused() const;
    bool dispatchTextAction(PanelKeyboardMap::TextAction action);
    void clearSearch();
    void leaveFields();
    void select(const PanelKeyboardMap::Action &action);
    void switchView(int delta, bool fromPreview);
    void copyCards();
    void editCursorCard();
    void startSearch(const QString &chars);
    void onFocusChanged(QWidget *now);
    void endHandoff();

    KeyboardHost &m_panel;
    ClipboardStore &m_store;
    const AppSettings &m_settings;
    Hooks m_hooks;
    bool m_caretHandoffPending = false;
    // The input method's answer for this showing of the panel: asked at the first letter that
    // starts a search, since the question may cross the session bus.
    std::optional<bool> m_inputMethodActive;
    // The question is on its way; letters typed meanwhile wait in m_heldChars.
    bool m_askingInputMethod = false;
    QString m_heldChars;
    // Counts the showings, so that a question from an earlier one is dropped.
    int m_showing = 0;
    // The pre-edit text an input method last gave a line edit.
    QPointer<QLineEdit> m_preeditField;
    QString m_preedit;
    int m_handoffGeneration = 0;
};

} // namespace mopsel
