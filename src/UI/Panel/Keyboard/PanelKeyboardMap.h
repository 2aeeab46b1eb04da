// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QString>

class QKeyEvent;

namespace mopsel {

// The panel's keyboard map as a pure decision: one key and the panel's state in, one action out.
// Eight groups of tests in a fixed order (the gate, inline rename and the category prompt, Tab,
// the search field, the open preview, the card list, the Ctrl shortcuts, typing); the first group
// whose condition holds decides. PanelKeyboard performs the action.
//
// Keys follow the desktop's mapping of the Mac keys: Ctrl for Command, Alt for Option, Super for
// Control. Letter shortcuts follow the keyboard layout, falling back to the US letter of the same
// physical key on layouts without Latin letters; quick-paste digits are read from the physical
// key (the digit row or the keypad), so that Shift and layouts such as AZERTY keep them.
namespace PanelKeyboardMap {

// One key press as the map reads it.
struct KeyInput
{
    int key = 0; // Qt::Key
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    // What the key types (empty for keys without text and for control characters).
    QString text;
    // The shortcut letter (lower case "a".."z" or ","), null when the key has none.
    QChar letter;
    // The digit of the physical key (0..9), -1 for other keys.
    int digit = -1;
};

// What the panel's models, windows and settings say at the moment of the key.
struct Snapshot
{
    bool dialogUp = false; // an editor dialog or the image save dialog
    bool panelVisible = true;
    bool editorHasKeyboard = false;
    bool renaming = false;
    bool categoryPrompt = false;
    bool previewOpen = false;
    // The bar's emoji popover is on screen (the window layout outside arrange mode).
    bool emojiPickerOpen = false;
    bool searchBarExpanded = false;
    bool searchFieldFocused = false;
    bool searchInputEmpty = true;
    // The search field holds pre-edit text of an input method.
    bool composing = false;
    bool caretHandoffPending = false;
    bool inputMethodActive = false;
    bool arrangeMode = false;
    bool rowNavigable = true;
    int navColumns = 3;
};

enum class Do {
    passOn,
    consume, // nothing to do; the key is taken
    endRenameAndPrompt,
    dismissOverlays,
    textAction, // consumed when a focused text field took it, else passed on
    switchView,
    switchViewFromPreview,
    logAndSwitchView,
    clearSearch,
    leaveFields,
    appendToSearch,
    copyPreview,
    openSelected,
    savePreview,
    closePreview,
    openPreview,
    quickPaste,
    pasteSelected,
    select,
    deleteSelected,
    collapseSearchBar,
    leaveArrangeMode,
    hide,
    closeEmojiPicker,
    selectAllCards,
    copyCards,
    focusSearch,
    editCursorCard,
    renameCursorCard,
    saveCursorCard,
    newCategory,
    newTextItem,
    undoDelete,
    togglePause,
    hideAndOpenSettings,
    startSearch,
};

enum class TextAction { selectAll, copy, paste, cut, undo, redo };

enum class Move {
    previous,
    next,
    first,
    last,
    rowUp,
    rowDown,
    extendPrevious,
    extendNext,
    extendToFirst,
    extendToLast,
    extendRowUp,
    extendRowDown,
};

struct Action
{
    Do what = Do::passOn;
    int delta = 0; // switchView*: -1 or 1; quickPaste: the number from 1
    bool plainText = false;
    TextAction text = TextAction::selectAll;
    Move move = Move::next;
    int columns = 1; // row moves
    bool previewFollows = false;
    QString chars = QString(); // appendToSearch, startSearch

    bool operator==(const Action &) const = default;
};

Action decide(const KeyInput &key, const Snapshot &state);

// Whether the text may start a search: it holds a letter, digit, mark, symbol or punctuation
// character (so space, Tab, Return and other control characters never do).
bool isTypingCharacter(const QString &text);

// The shortcut letter of a key: the layout's Latin letter or comma, else the US letter of the
// physical key (X11 key code `nativeScanCode`).
QChar shortcutLetter(int qtKey, quint32 nativeScanCode);
// The digit of the physical key: the digit row or the keypad, by X11 key code; without a key code
// (a synthetic event), the digit Qt reports.
int physicalDigit(int qtKey, quint32 nativeScanCode, bool keypad);

KeyInput keyInput(const QKeyEvent &event);

} // namespace PanelKeyboardMap
} // namespace mopsel
