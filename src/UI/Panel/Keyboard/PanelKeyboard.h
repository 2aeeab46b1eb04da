// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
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
// panel (its host). Its state is the typing hand-off: characters typed before the search
// field has the focus go into the search input in order, and the caret ends after the last one
// once the field has it; and the keys held back until the list answers what is typed. A key
// that acts on the list (Return, Ctrl+1..9, Space, the arrows, …) applies a query still waiting
// for its debounce first; while the list of the query is not known yet (its answer on its way),
// or what a key does is not known yet (the input method being asked before the first letters
// reach the query, the search field still to take the keyboard), that key and every key after
// it wait, and are given again in order once it is.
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
    // Whether the list shown stands in for the answer of a query still on its way.
    void settleSelectAllBefore(const PanelKeyboardMap::Action &action,
                               const PanelKeyboardMap::KeyInput &key);
    bool listPending();
    // Keeps a copy of the key to give again; a key given again that must wait once more goes
    // back to the front.
    void holdKey(const QKeyEvent &event);
    void releaseHeldKeysSoon();
    void releaseHeldKeys();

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
    std::deque<std::unique_ptr<QKeyEvent>> m_heldKeys;
    // The held key being given again.
    const QKeyEvent *m_replayed = nullptr;
    bool m_releaseScheduled = false;
};

} // namespace mopsel
