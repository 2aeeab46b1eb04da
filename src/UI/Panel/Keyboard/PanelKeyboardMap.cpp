// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Keyboard/PanelKeyboardMap.h"

#include <array>

#include <QKeyEvent>

namespace mopsel::PanelKeyboardMap {

namespace {

// X11 key codes (evdev + 8) of the US layout's letter rows and comma.
constexpr quint32 qRowFirst = 24; // q w e r t y u i o p
// Each row holds consecutive key codes, so shortcutLetter finds a letter by its distance from the
// row's first code.
constexpr quint32 aRowFirst = 38; // a s d f g h j k l
constexpr quint32 zRowFirst = 52; // z x c v b n m
constexpr quint32 commaCode = 59;
// The order within a row is that of the physical keys, since the index is the key code minus the
// row's first code: 26 - 24 = 2 gives 'e'. A letter out of place would move its shortcut to
// another key.
constexpr std::array<char, 10> qRow { 'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p' };
constexpr std::array<char, 9> aRow { 'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l' };
constexpr std::array<char, 7> zRow { 'z', 'x', 'c', 'v', 'b', 'n', 'm' };

// The digit row: key codes 10..18 are 1..9, 19 is 0. The keypad's digits by key code.
constexpr quint32 digitRowFirst = 10;
// Also the exclusive end of the run of codes for 1..9 in physicalDigit.
constexpr quint32 digitRowZero = 19;
struct KeypadDigit
{
    quint32 code;
    int digit;
};
// The keypad's codes do not run in digit order (79 is 7, 83 is 4, 87 is 1), so they are looked up
// one by one instead of being computed.
constexpr std::array<KeypadDigit, 10> keypadDigits { {
    { 90, 0 }, { 87, 1 }, { 88, 2 }, { 89, 3 }, { 83, 4 },
    { 84, 5 }, { 85, 6 }, { 79, 7 }, { 80, 8 }, { 81, 9 },
} };

bool isReturn(int key)
{
    // Qt reports the main key as Key_Return and the keypad's as Key_Enter.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool isDelete(int key)
{
    return key == Qt::Key_Backspace || key == Qt::Key_Delete;
}

bool isQuickPasteDigit(const KeyInput &key)
{
    // Shuts out 0 as well as the -1 of keys without a digit, since quick-paste numbers start at 1.
    return key.digit >= 1 && key.digit <= 9;
}

Action act(Do what)
{
    // The fields not named keep their defaults, so two actions of the same kind compare equal.
    return { .what = what };
}

Action text(TextAction action)
{
    return { .what = Do::textAction, .text = action };
}

// The column count matters to the row moves alone; the others keep 1. The preview group passes
// true for previewFollows, the card list leaves it false.
Action select(Move move, bool previewFollows = false, int columns = 1)
{
    return { .what = Do::select, .move = move, .columns = columns,
             .previewFollows = previewFollows };
}

// Callers check isQuickPasteDigit first, so delta is 1..9 here. Shift asks for plain text, as in
// pasteSelected.
Action quickPaste(const KeyInput &key)
{
    return { .what = Do::quickPaste, .delta = key.digit, .plainText = key.shift };
}

Action pasteSelected(const KeyInput &key)
{
    return { .what = Do::pasteSelected, .plainText = key.shift };
}

// Group 2: the rename field or the category prompt has the keys, Ctrl shortcuts act on its text.
Action decideInField(const KeyInput &key)
{
    // Tested before Ctrl, so Escape ends the rename or prompt whatever modifiers are held.
    if (key.key == Qt::Key_Escape)
        return act(Do::endRenameAndPrompt);
    if (!key.ctrl)
        return act(Do::passOn);
    // A key without a shortcut letter has a null QChar, whose code 0 matches no case and passes
    // on.
    switch (key.letter.unicode()) {
    case 'w':
        return act(Do::dismissOverlays);
    case 'a':
        return text(TextAction::selectAll);
    case 'c':
        return text(TextAction::copy);
    case 'v':
        return text(TextAction::paste);
    case 'x':
        return text(TextAction::cut);
    case 'z':
        return text(key.shift ? TextAction::redo : TextAction::undo);
    default:
        return act(Do::passOn);
    }
}

// Group 4: the focused search field without Ctrl.
Action decideInSearchField(const KeyInput &key, const Snapshot &state)
{
    if (key.key == Qt::Key_Escape)
        return act(Do::clearSearch);
    // During composition Return belongs to the input method, which uses it on its pre-edit text,
    // so the field must receive it.
    if (isReturn(key.key))
        return act(state.composing ? Do::passOn : Do::leaveFields);
    // The query can count as empty while pre-edit text stands in the field. Backspace then edits
    // that text; with no composition there is nothing left to erase and the search is cleared.
    if (key.key == Qt::Key_Backspace && state.searchInputEmpty)
        return act(state.composing ? Do::passOn : Do::clearSearch);
    // While the handoff is pending the character travels in the action itself instead of going
    // through the field. An active input method needs the raw key, so that case passes on.
    if (state.caretHandoffPending && !state.inputMethodActive && isTypingCharacter(key.text))
        return { .what = Do::appendToSearch, .chars = key.text };
    return act(Do::passOn);
}

// Group 5: a preview is open.
Action decideInPreview(const KeyInput &key, const Snapshot &state)
{
    if (key.ctrl) {
        switch (key.letter.unicode()) {
        case 'c':
            return act(Do::copyPreview);
        case 'o':
            return act(Do::openSelected);
        case 's':
            return act(Do::savePreview);
        case 'w':
            return act(Do::closePreview);
        default:
            // Leaves the letter switch without an answer, so that Ctrl+3 can still quick-paste and
            // Ctrl+Left can still reach the key switch below.
            break;
        }
        if (isQuickPasteDigit(key))
            return quickPaste(key);
    }
    switch (key.key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return pasteSelected(key);
    case Qt::Key_Space:
    case Qt::Key_Escape:
        return act(Do::closePreview);
    case Qt::Key_Left:
        if (key.ctrl)
            return { .what = Do::switchViewFromPreview, .delta = -1 };
        return select(Move::previous, true);
    case Qt::Key_Right:
        if (key.ctrl)
            return { .what = Do::switchViewFromPreview, .delta = 1 };
        return select(Move::next, true);
    case Qt::Key_Home:
        return select(Move::first, true);
    case Qt::Key_End:
        return select(Move::last, true);
    case Qt::Key_Up:
        if (key.ctrl)
            return select(Move::first, true);
        // Passes on where decideInList would answer nothing: this group is final, so no key goes
        // from an open preview to the list, the shortcuts or typing.
        return state.rowNavigable ? select(Move::rowUp, true, state.navColumns) : act(Do::passOn);
    case Qt::Key_Down:
        if (key.ctrl)
            return select(Move::last, true);
        return state.rowNavigable ? select(Move::rowDown, true, state.navColumns)
                                  : act(Do::passOn);
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return act(Do::deleteSelected);
    default:
        return act(Do::passOn);
    }
}

// The Escape of the card list: the search first, then arrange mode, then the panel.
Action escapeCascade(const Snapshot &state)
{
    // One Escape undoes one layer. With a query typed in arrange mode, the first press clears the
    // search, the second leaves arrange mode and the third hides the panel, provided each action
    // has changed the state. An expanded bar counts as a search even when its input is empty.
    if (!state.searchInputEmpty || state.searchBarExpanded)
        return act(Do::clearSearch);
    if (state.arrangeMode)
        return act(Do::leaveArrangeMode);
    return act(Do::hide);
}

// Group 6: the card list. Answers nothing for keys that go on to group 7.
std::optional<Action> decideInList(const KeyInput &key, const Snapshot &state)
{
    // Needs Ctrl: a bare digit finds no case below and goes on to group 8, where it starts a
    // search.
    if (key.ctrl && isQuickPasteDigit(key))
        return quickPaste(key);
    const bool shift = key.shift;
    switch (key.key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return pasteSelected(key);
    case Qt::Key_Space:
        return act(Do::openPreview);
    case Qt::Key_Escape:
        return escapeCascade(state);
    case Qt::Key_Left:
        if (key.ctrl)
            return Action { .what = Do::logAndSwitchView, .delta = -1 };
        return select(shift ? Move::extendPrevious : Move::previous);
    case Qt::Key_Right:
        if (key.ctrl)
            return Action { .what = Do::logAndSwitchView, .delta = 1 };
        return select(shift ? Move::extendNext : Move::next);
    case Qt::Key_Up:
        if (key.ctrl)
            return select(Move::first);
        // The arrow goes on to the later groups; as it types no character, it ends as passOn in
        // group 8.
        if (!state.rowNavigable)
            return std::nullopt;
        return select(shift ? Move::extendRowUp : Move::rowUp, false, state.navColumns);
    case Qt::Key_Down:
        if (key.ctrl)
            return select(Move::last);
        if (!state.rowNavigable)
            return std::nullopt;
        return select(shift ? Move::extendRowDown : Move::rowDown, false, state.navColumns);
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // With the bar open and nothing typed, the key closes the bar first, so erasing past the
        // start of a query does not go straight on to deleting cards.
        return act(state.searchBarExpanded && state.searchInputEmpty ? Do::collapseSearchBar
                                                                     : Do::deleteSelected);
    case Qt::Key_End:
        return select(shift ? Move::extendToLast : Move::last);
    case Qt::Key_Home:
        return select(shift ? Move::extendToFirst : Move::first);
    default:
        return std::nullopt;
    }
}

// Group 7: the Ctrl shortcuts. Answers nothing for keys that go on to group 8.
std::optional<Action> decideShortcut(const KeyInput &key, const Snapshot &state)
{
    // decide calls this only with Ctrl held and a letter present.
    switch (key.letter.unicode()) {
    case 'a':
        // A query in the search input takes select-all and cut for its own text; without one,
        // Ctrl+A means the cards and Ctrl+X passes on.
        return state.searchInputEmpty ? act(Do::selectAllCards) : text(TextAction::selectAll);
    case 'v':
        return text(TextAction::paste);
    case 'x':
        return state.searchInputEmpty ? act(Do::passOn) : text(TextAction::cut);
    case 'c':
        return act(Do::copyCards);
    case 'f':
        // Arrange mode takes the key without acting, so nothing further along the event's path
        // sees it as a find shortcut.
        return act(state.arrangeMode ? Do::consume : Do::focusSearch);
    case 'e':
        return act(Do::editCursorCard);
    case 'r':
        return act(Do::renameCursorCard);
    case 'o':
        return act(Do::openSelected);
    case 's':
        return act(Do::saveCursorCard);
    case 'n':
        return act(key.shift ? Do::newCategory : Do::newTextItem);
    case 'z':
        return act(Do::undoDelete);
    case 't':
        return act(Do::togglePause);
    case 'w':
        return act(Do::hide);
    case ',':
        return act(Do::hideAndOpenSettings);
    default:
        return std::nullopt;
    }
}

} // namespace

// The returns make the order of the tests their priority, so moving a group changes what a key
// means. Groups 6 and 7 may answer nothing and let the key go on; the other groups are final once
// entered. A plain 'x' over the card list, for example, finds no case in decideInList, skips the
// shortcuts for want of Ctrl and becomes startSearch with "x".
Action decide(const KeyInput &key, const Snapshot &state)
{
    // 1. A dialog, the editor window or a hidden panel owns the keyboard.
    if (state.dialogUp || !state.panelVisible || state.editorHasKeyboard)
        return act(Do::passOn);
    // 2.
    if (state.renaming || state.categoryPrompt)
        return decideInField(key);
    // 3. Shift+Tab arrives as Backtab.
    const bool tab = key.key == Qt::Key_Tab || key.key == Qt::Key_Backtab;
    // With a preview open Tab falls through to decideInPreview, which passes it on.
    if (tab && !key.ctrl && !key.alt && !state.previewOpen)
        return { .what = Do::switchView,
                 .delta = key.shift || key.key == Qt::Key_Backtab ? -1 : 1 };
    // The emoji popover is the layer in front of the bar and the cards: Escape closes it alone.
    if (key.key == Qt::Key_Escape && state.emojiPickerOpen && !state.previewOpen)
        return act(Do::closeEmojiPicker);
    // The field's own word and undo keys: with Ctrl standing for Command they are everyday keys,
    // and the card list's meaning of them (delete cards, switch tabs, undo a delete) would act
    // behind the user's back while a query is being edited.
    if (state.searchFieldFocused && key.ctrl
        && (isDelete(key.key) || key.key == Qt::Key_Left || key.key == Qt::Key_Right
            || key.letter == u'z'))
        return act(Do::passOn);
    // 4.
    if (state.searchBarExpanded && state.searchFieldFocused && !key.ctrl)
        return decideInSearchField(key, state);
    // 5.
    if (state.previewOpen)
        return decideInPreview(key, state);
    // 6.
    if (std::optional<Action> action = decideInList(key, state))
        return *action;
    // 7.
    if (key.ctrl && !key.letter.isNull()) {
        // A letter with no shortcut goes on to group 8, where the held Ctrl turns it into passOn
        // rather than a search.
        if (std::optional<Action> action = decideShortcut(key, state))
            return *action;
    }
    // 8. Alt may type (AltGr is no modifier here); Super may not.
    if (state.arrangeMode || key.ctrl || key.super || !isTypingCharacter(key.text))
        return act(Do::passOn);
    // No characters are sent along, unlike startSearch: text from an input method has to be
    // composed in the field itself.
    if (state.inputMethodActive)
        return act(Do::focusSearch);
    return { .what = Do::startSearch, .chars = key.text };
}

bool isTypingCharacter(const QString &text)
{
    // Works on whole code points, so a character outside the basic plane, such as most emoji, is
    // judged as one symbol and not as two surrogates. Empty text yields no code points and returns
    // false.
    const QList<uint> codePoints = text.toUcs4();
    for (const uint c : codePoints) {
        const auto point = char32_t(c);
        if (QChar::isLetterOrNumber(point) || QChar::isMark(point) || QChar::isSymbol(point)
            || QChar::isPunct(point))
            return true;
    }
    return false;
}

QChar shortcutLetter(int qtKey, quint32 nativeScanCode)
{
    // Qt numbers its letter keys in alphabetical order, so Key_C - Key_A = 2 gives 'c'.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return QChar(u'a' + (qtKey - Qt::Key_A));
    if (qtKey == Qt::Key_Comma)
        return QChar(u',');
    const auto inRow = [&](quint32 first, const auto &row) -> QChar {
        // The lower bound must be tested first, because the subtraction is unsigned and would wrap
        // below it. Code 54 in the bottom row gives index 54 - 52 = 2, which is 'c'.
        if (nativeScanCode >= first && nativeScanCode < first + row.size())
            return QChar::fromLatin1(row[nativeScanCode - first]);
        return {};
    };
    // The rows cover codes 24..33, 38..46 and 52..58 without overlap, so at most one of them
    // answers.
    for (const QChar letter : { inRow(qRowFirst, qRow), inRow(aRowFirst, aRow),
                                inRow(zRowFirst, zRow) }) {
        if (!letter.isNull())
            return letter;
    }
    return nativeScanCode == commaCode ? QChar(u',') : QChar();
}

int physicalDigit(int qtKey, quint32 nativeScanCode, bool keypad)
{
    // Code 12 gives 12 - 10 + 1 = 3, whatever character the layout or Shift puts on that key.
    if (nativeScanCode >= digitRowFirst && nativeScanCode < digitRowZero)
        return int(nativeScanCode - digitRowFirst) + 1;
    if (nativeScanCode == digitRowZero)
        return 0;
    for (const KeypadDigit &entry : keypadDigits) {
        if (entry.code == nativeScanCode)
            return entry.digit;
    }
    // Qt's key counts only without a key code or with the keypad flag. Any other key with a real
    // code falls to -1, even when its layout types a digit there.
    if (nativeScanCode == 0 || keypad) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return qtKey - Qt::Key_0;
    }
    return -1;
}

// Gathers what decide needs from the Qt event, so the decision itself never touches one and can be
// fed hand-made input.
KeyInput keyInput(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    KeyInput key;
    key.key = event.key();
    key.ctrl = modifiers & Qt::ControlModifier;
    key.shift = modifiers & Qt::ShiftModifier;
    key.alt = modifiers & Qt::AltModifier;
    key.super = modifiers & Qt::MetaModifier;
    const QString typed = event.text();
    // Control characters (Return, Tab, Ctrl+letter) type nothing into a search.
    if (!typed.isEmpty() && !(typed.size() == 1 && typed.front().category() == QChar::Other_Control))
        key.text = typed;
    key.letter = shortcutLetter(event.key(), event.nativeScanCode());
    key.digit = physicalDigit(event.key(), event.nativeScanCode(),
                              modifiers & Qt::KeypadModifier);
    return key;
}

} // namespace mopsel::PanelKeyboardMap
