// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's keyboard map as a pure decision: tables of keys and panel states over the eight
// groups and their precedence, the physical digits and letters, and what may start a search.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "UI/Panel/Keyboard/PanelKeyboardMap.h"

namespace mopsel {
namespace {

using namespace PanelKeyboardMap;

// These tests build a key and a panel state by hand, pass both to decide() and compare the
// returned action, with no window or event loop involved. Small helpers make the keys and the
// expected actions, and each test lists its cases as rows that expectRows() runs. The shared
// constant snapshots describe the common panel states; a test that needs a variation copies one
// and changes a field or two, so the copy shows what the rule depends on. The digit, letter,
// typing and event helpers that feed decide() are also checked directly, as the tables mostly
// bypass them.
struct Mods
{
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
};

// Letter and digit are worked out with key code 0, so they come from the Qt key alone. Text stays
// empty unless it is given, so a row about typing has to pass it: the key by itself types nothing.
KeyInput key(int qtKey, Mods mods = {}, QString text = {})
{
    KeyInput input;
    input.key = qtKey;
    input.ctrl = mods.ctrl;
    input.shift = mods.shift;
    input.alt = mods.alt;
    input.super = mods.super;
    input.text = std::move(text);
    input.letter = shortcutLetter(qtKey, 0);
    input.digit = physicalDigit(qtKey, 0, false);
    return input;
}

KeyInput ctrl(char letter, bool shift = false)
{
    // The letter is an offset from Key_A: 'w' is 22 past 'a' and gives Key_W. The comma lies below
    // 'a' and would give a meaningless negative offset, hence its own branch. Other arguments must
    // be lower-case a to z.
    const int qtKey = letter == ',' ? int(Qt::Key_Comma) : int(Qt::Key_A) + (letter - 'a');
    return key(qtKey, { .ctrl = true, .shift = shift });
}

// The text must not be empty, as its first character picks the key.
KeyInput typed(const QString &text, Mods mods = {})
{
    const QChar first = text.front();
    // Qt has one key value for both cases of a letter, so "h" and "H" both give Key_H while the
    // text keeps its case. Anything outside ASCII letters uses its code unit, so "å" gives 0xe5.
    // Shift is not inferred from a capital; the row passes it.
    const int qtKey = first.isLetter() && first.unicode() < 128
        ? int(Qt::Key_A) + (first.toLower().unicode() - u'a')
        : int(first.unicode());
    return key(qtKey, mods, text);
}

Action act(Do what)
{
    // The other fields keep their defaults, and since rows compare the whole action, a stray
    // delta, text or plain-text flag in the answer fails the row.
    return { .what = what };
}

Action text(TextAction action)
{
    return { .what = Do::textAction, .text = action };
}

// Columns matter to the row moves; for the others the default of 1 must still match, because the
// comparison covers that field as well.
Action moveTo(Move to, bool follows = false, int columns = 1)
{
    return { .what = Do::select, .move = to, .columns = columns, .previewFollows = follows };
}

struct Row
{
    const char *name;
    KeyInput key;
    Snapshot state;
    Action expected;
};

void expectRows(const std::vector<Row> &rows)
{
    // The checks are non-fatal, so one wrong row does not hide the ones after it, and the trace
    // puts the row's name in each failure.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Action got = decide(row.key, row.state);
        // Checked apart from the full comparison so that a failure shows the two kinds of action
        // as numbers.
        EXPECT_EQ(int(got.what), int(row.expected.what));
        EXPECT_EQ(got, row.expected);
    }
}

// All defaults: a visible panel with row navigation, nothing open and an empty search. The other
// states are described as differences from this one.
const Snapshot list {};
const Snapshot renaming { .renaming = true };
const Snapshot prompt { .categoryPrompt = true };
const Snapshot preview { .previewOpen = true };
// This state and emptyField differ in the input alone, which is what separates Backspace editing
// the text from Backspace clearing the search.
const Snapshot field { .searchBarExpanded = true, .searchFieldFocused = true,
                       .searchInputEmpty = false };
const Snapshot emptyField { .searchBarExpanded = true, .searchFieldFocused = true };
// Four columns, unlike the three expected in the window, so a row that used the wrong step would
// show.
const Snapshot arrange { .arrangeMode = true, .navColumns = 4 };
// Without row navigation Up and Down have no target and are passed on, while the keys that need no
// rows work as in the list.
const Snapshot classic { .rowNavigable = false };

// Each key chosen here does something in the plain list: Return pastes, Escape and Ctrl+W hide, a
// letter starts a search. An answer of passOn therefore shows that the gate came first.
TEST(PanelKeyboardMap, TheGatePassesEveryKeyToDialogsTheEditorAndAHiddenPanel)
{
    std::vector<Row> rows;
    // The last state also has a preview open, which would claim Escape for itself. The dialog has
    // to win, so the gate ranks above the preview.
    for (const Snapshot &gate : { Snapshot { .dialogUp = true }, Snapshot { .panelVisible = false },
                                  Snapshot { .editorHasKeyboard = true },
                                  Snapshot { .dialogUp = true, .previewOpen = true } }) {
        rows.push_back({ "Return", key(Qt::Key_Return), gate, act(Do::passOn) });
        rows.push_back({ "Escape", key(Qt::Key_Escape), gate, act(Do::passOn) });
        rows.push_back({ "Ctrl+W", ctrl('w'), gate, act(Do::passOn) });
        rows.push_back({ "a letter", typed(QStringLiteral("a")), gate, act(Do::passOn) });
    }
    expectRows(rows);
}

// The rename and prompt fields come before the preview and the card list, so keys meant for a name
// cannot paste, delete or search.
TEST(PanelKeyboardMap, RenameAndPromptFieldsKeepTheirKeysAndCtrlActsOnTheirText)
{
    std::vector<Row> rows;
    // In the third state a preview is open behind the rename field. Ctrl+W must still dismiss the
    // overlays rather than close the preview, and Ctrl+C must take the field's text rather than
    // the previewed card.
    for (const Snapshot &state : { renaming, prompt, Snapshot { .renaming = true, .previewOpen = true } }) {
        rows.push_back({ "Esc ends both", key(Qt::Key_Escape), state, act(Do::endRenameAndPrompt) });
        rows.push_back({ "Shift+Esc too", key(Qt::Key_Escape, { .shift = true }), state,
                         act(Do::endRenameAndPrompt) });
        rows.push_back({ "Return goes to the field", key(Qt::Key_Return), state, act(Do::passOn) });
        rows.push_back({ "a letter goes to the field", typed(QStringLiteral("x")), state,
                         act(Do::passOn) });
        rows.push_back({ "Backspace goes to the field", key(Qt::Key_Backspace), state,
                         act(Do::passOn) });
        rows.push_back({ "Ctrl+W", ctrl('w'), state, act(Do::dismissOverlays) });
        rows.push_back({ "Ctrl+A", ctrl('a'), state, text(TextAction::selectAll) });
        rows.push_back({ "Ctrl+C copies the field's text", ctrl('c'), state, text(TextAction::copy) });
        rows.push_back({ "Ctrl+V", ctrl('v'), state, text(TextAction::paste) });
        rows.push_back({ "Ctrl+X", ctrl('x'), state, text(TextAction::cut) });
        rows.push_back({ "Ctrl+Z", ctrl('z'), state, text(TextAction::undo) });
        rows.push_back({ "Ctrl+Shift+Z", ctrl('z', true), state, text(TextAction::redo) });
        // Outside these fields Ctrl+T toggles the pause and Ctrl+1 quick-pastes. Passing them on
        // keeps both from firing while a name is being typed.
        rows.push_back({ "Ctrl+T passes on", ctrl('t'), state, act(Do::passOn) });
        rows.push_back({ "Ctrl+1 passes on", key(Qt::Key_1, { .ctrl = true }), state,
                         act(Do::passOn) });
    }
    expectRows(rows);
}

// Ctrl holds Tab back as well as Alt and a preview do; Super does not. Tab switches even from the
// search field, so this group is decided before the field gets its keys.
TEST(PanelKeyboardMap, TabSwitchesTabsUnlessAltOrAPreviewHoldsIt)
{
    // Shift sets the sign of the step. Qt usually reports Shift+Tab as Backtab, but Tab with the
    // Shift flag has to give the same answer, so both forms have a row.
    const Action next { .what = Do::switchView, .delta = 1 };
    const Action previous { .what = Do::switchView, .delta = -1 };
    expectRows({
        { "Tab", key(Qt::Key_Tab), list, next },
        { "Tab in the search field", key(Qt::Key_Tab), field, next },
        { "Backtab", key(Qt::Key_Backtab, { .shift = true }), list, previous },
        { "Shift+Tab as Tab", key(Qt::Key_Tab, { .shift = true }), list, previous },
        { "Alt+Tab", key(Qt::Key_Tab, { .alt = true }), list, act(Do::passOn) },
        { "Ctrl+Tab", key(Qt::Key_Tab, { .ctrl = true }), list, act(Do::passOn) },
        { "Tab with a preview", key(Qt::Key_Tab), preview, act(Do::passOn) },
        { "Super+Tab still switches", key(Qt::Key_Tab, { .super = true }), list, next },
    });
}

// The focused field comes before the card list. Many of its rows expect passOn, which leaves the
// key for the field itself to handle.
TEST(PanelKeyboardMap, TheSearchFieldKeepsItsEditingKeys)
{
    // Pre-edit text is not part of the input yet, so the input still counts as empty. Without the
    // composing flag, Backspace here would clear the search instead of shortening the composition.
    Snapshot composing = emptyField;
    composing.composing = true;
    // Return would normally leave the field; during a composition it has to reach the input
    // method, which uses it to accept the text.
    Snapshot composingText = field;
    composingText.composing = true;
    // While the hand-off is pending, a typed letter travels in the action's characters instead of
    // being passed on, so "b" is appended to the query. Space is left out of this.
    Snapshot handoff = field;
    handoff.caretHandoffPending = true;
    // An active input method overrides the hand-off: appending the raw letter would bypass its
    // composition.
    Snapshot handoffIME = handoff;
    handoffIME.inputMethodActive = true;
    // Focus alone decides here. If the rule also asked for an expanded bar, Ctrl+Backspace in this
    // state would fall through to the list and delete cards.
    Snapshot focusedCollapsed = field;
    focusedCollapsed.searchBarExpanded = false;
    // Some chords appear twice, in the field and in the list, because the meaning changes:
    // Ctrl+Backspace and Ctrl+Z are passed on in the field, but delete cards and undo a delete
    // outside it. Ctrl+3 still quick-pastes from the field, so focus does not take over every Ctrl
    // chord.
    expectRows({
        { "Esc clears", key(Qt::Key_Escape), field, act(Do::clearSearch) },
        { "Return leaves the field, pasting nothing", key(Qt::Key_Return), field,
          act(Do::leaveFields) },
        { "keypad Enter too", key(Qt::Key_Enter), field, act(Do::leaveFields) },
        { "Return while composing goes to the input method", key(Qt::Key_Return), composingText,
          act(Do::passOn) },
        { "Backspace on an empty field clears", key(Qt::Key_Backspace), emptyField,
          act(Do::clearSearch) },
        { "Backspace on pre-edit text goes to the input method", key(Qt::Key_Backspace),
          composing, act(Do::passOn) },
        { "Backspace with text edits it", key(Qt::Key_Backspace), field, act(Do::passOn) },
        { "Delete with an empty input goes to the field", key(Qt::Key_Delete), emptyField,
          act(Do::passOn) },
        { "letters go to the field", typed(QStringLiteral("q")), field, act(Do::passOn) },
        { "arrows move the caret", key(Qt::Key_Left), field, act(Do::passOn) },
        { "Space is typed", key(Qt::Key_Space, {}, QStringLiteral(" ")), field, act(Do::passOn) },
        { "a letter during the hand-off joins the input", typed(QStringLiteral("b")), handoff,
          { .what = Do::appendToSearch, .chars = QStringLiteral("b") } },
        { "not with an input method", typed(QStringLiteral("b")), handoffIME, act(Do::passOn) },
        { "Space never joins it", key(Qt::Key_Space, {}, QStringLiteral(" ")), handoff,
          act(Do::passOn) },
        // With Ctrl standing for Command, these are the field's word and undo keys.
        { "Ctrl+Backspace deletes a word", key(Qt::Key_Backspace, { .ctrl = true }), field,
          act(Do::passOn) },
        { "Ctrl+Delete", key(Qt::Key_Delete, { .ctrl = true }), field, act(Do::passOn) },
        { "Ctrl+Left", key(Qt::Key_Left, { .ctrl = true }), field, act(Do::passOn) },
        { "Ctrl+Shift+Right", key(Qt::Key_Right, { .ctrl = true, .shift = true }), field,
          act(Do::passOn) },
        { "Ctrl+Z", ctrl('z'), field, act(Do::passOn) },
        { "Ctrl+Shift+Z", ctrl('z', true), field, act(Do::passOn) },
        { "also in a collapsed but focused field", key(Qt::Key_Backspace, { .ctrl = true }),
          focusedCollapsed, act(Do::passOn) },
        { "Ctrl+Backspace outside the field deletes cards", key(Qt::Key_Backspace, { .ctrl = true }),
          list, act(Do::deleteSelected) },
        { "Ctrl+Z outside the field undoes a delete", ctrl('z'), list, act(Do::undoDelete) },
        { "Ctrl+3 in the field quick-pastes",
          key(Qt::Key_3, { .ctrl = true }),
          field,
          { .what = Do::quickPaste, .delta = 3 } },
        { "Ctrl+A in the field selects its text", ctrl('a'), field, text(TextAction::selectAll) },
    });
}

// An open preview replaces the list's meaning of several keys: Space closes instead of opening,
// Ctrl+C copies the previewed card, and Ctrl+W closes the preview instead of hiding the panel.
TEST(PanelKeyboardMap, AnOpenPreviewTakesPasteNavigationAndItsCommands)
{
    Snapshot previewInArrange = preview;
    previewInArrange.arrangeMode = true;
    // Five differs from both the window's 3 and the arrange state's 4, so the expected step of 5
    // can come from nowhere but this snapshot.
    previewInArrange.navColumns = 5;
    Snapshot previewClassic = preview;
    previewClassic.rowNavigable = false;
    // Escape has two candidates here, the preview and the query. The preview goes first, and the
    // query is left for another Escape, which the list then answers with clearSearch.
    Snapshot previewWithQuery = preview;
    previewWithQuery.searchInputEmpty = false;
    // Moves carry the follow flag so the preview changes with the cursor. Shift is ignored on the
    // arrows, as a preview shows no extended selection, but on Return and the digits it still asks
    // for plain text. Ctrl+E, which edits a card in the list, is passed on.
    expectRows({
        { "Ctrl+C copies the previewed card", ctrl('c'), preview, act(Do::copyPreview) },
        { "Ctrl+O", ctrl('o'), preview, act(Do::openSelected) },
        { "Ctrl+S", ctrl('s'), preview, act(Do::savePreview) },
        { "Ctrl+W", ctrl('w'), preview, act(Do::closePreview) },
        { "Ctrl+Shift+2",
          key(Qt::Key_2, { .ctrl = true, .shift = true }),
          preview,
          { .what = Do::quickPaste, .delta = 2, .plainText = true } },
        { "Return", key(Qt::Key_Return), preview, { .what = Do::pasteSelected } },
        { "Shift+Enter",
          key(Qt::Key_Enter, { .shift = true }),
          preview,
          { .what = Do::pasteSelected, .plainText = true } },
        { "Space closes", key(Qt::Key_Space, {}, QStringLiteral(" ")), preview,
          act(Do::closePreview) },
        { "Esc closes and leaves the query alone", key(Qt::Key_Escape), previewWithQuery,
          act(Do::closePreview) },
        { "Ctrl+Left",
          key(Qt::Key_Left, { .ctrl = true }),
          preview,
          { .what = Do::switchViewFromPreview, .delta = -1 } },
        { "Ctrl+Right",
          key(Qt::Key_Right, { .ctrl = true }),
          preview,
          { .what = Do::switchViewFromPreview, .delta = 1 } },
        { "Left follows", key(Qt::Key_Left), preview, moveTo(Move::previous, true) },
        { "Shift+Right does not extend", key(Qt::Key_Right, { .shift = true }), preview,
          moveTo(Move::next, true) },
        { "Home", key(Qt::Key_Home), preview, moveTo(Move::first, true) },
        { "Ctrl+Up", key(Qt::Key_Up, { .ctrl = true }), preview, moveTo(Move::first, true) },
        { "End", key(Qt::Key_End), preview, moveTo(Move::last, true) },
        { "Ctrl+Down", key(Qt::Key_Down, { .ctrl = true }), preview, moveTo(Move::last, true) },
        { "Up by 3 in the window", key(Qt::Key_Up), preview, moveTo(Move::rowUp, true, 3) },
        { "Down by the arrange columns", key(Qt::Key_Down), previewInArrange,
          moveTo(Move::rowDown, true, 5) },
        { "Down in the classic strip passes on", key(Qt::Key_Down), previewClassic,
          act(Do::passOn) },
        { "Delete", key(Qt::Key_Delete), preview, act(Do::deleteSelected) },
        { "Backspace", key(Qt::Key_Backspace), preview, act(Do::deleteSelected) },
        { "a letter passes on", typed(QStringLiteral("k")), preview, act(Do::passOn) },
        { "Ctrl+E passes on", ctrl('e'), preview, act(Do::passOn) },
    });
}

// The list is the last stop for plain keys. Shift turns a move into its extending form, while
// Ctrl+Up and Ctrl+Down give the same actions as Home and End.
TEST(PanelKeyboardMap, TheCardListPastesMovesDeletesAndRunsTheEscapeCascade)
{
    // The query has text but the field has no focus, so Escape clears the text while Delete still
    // acts on the cards.
    Snapshot query = list;
    query.searchInputEmpty = false;
    // With the bar expanded and empty, Backspace collapses it and leaves the cards alone, so
    // someone who has just erased a query does not go on to delete a card with the next press.
    Snapshot expandedEmpty = list;
    expandedEmpty.searchBarExpanded = true;
    Snapshot arrangeWithQuery = arrange;
    arrangeWithQuery.searchInputEmpty = false;
    // In arrange mode the step follows the snapshot's column count even when it is 1; it does not
    // fall back to the window's 3.
    Snapshot arrangeNoColumns = arrange;
    arrangeNoColumns.navColumns = 1;
    Snapshot emoji = list;
    emoji.emojiPickerOpen = true;
    // Focus and text are both set so that the search field's own Escape rule would apply as well.
    // The picker has to be checked before the field, or the query would be lost first.
    Snapshot emojiWithQuery = query;
    emojiWithQuery.emojiPickerOpen = true;
    emojiWithQuery.searchBarExpanded = true;
    emojiWithQuery.searchFieldFocused = true;
    // The preview lies in front of the picker, so it closes first and the picker waits for the
    // next Escape.
    Snapshot emojiUnderPreview = emoji;
    emojiUnderPreview.previewOpen = true;
    // Escape undoes one layer per press, in the order preview, emoji picker, query or expanded
    // bar, arrange mode, panel. From arrange mode with a query, three presses give clearSearch,
    // leaveArrangeMode and hide. Reordering these checks would skip or lose a layer.
    expectRows({
        { "Esc with the emoji picker open closes it alone", key(Qt::Key_Escape), emoji,
          act(Do::closeEmojiPicker) },
        { "Esc in the search field closes the emoji picker before the query", key(Qt::Key_Escape),
          emojiWithQuery, act(Do::closeEmojiPicker) },
        { "Esc closes a preview in front of the emoji picker first", key(Qt::Key_Escape),
          emojiUnderPreview, act(Do::closePreview) },
        { "Return with the emoji picker open still pastes",
          key(Qt::Key_Return),
          emoji,
          { .what = Do::pasteSelected } },
        { "Return", key(Qt::Key_Return), list, { .what = Do::pasteSelected } },
        { "keypad Enter", key(Qt::Key_Enter), list, { .what = Do::pasteSelected } },
        { "Shift+Return as plain text",
          key(Qt::Key_Return, { .shift = true }),
          list,
          { .what = Do::pasteSelected, .plainText = true } },
        { "Space previews", key(Qt::Key_Space, {}, QStringLiteral(" ")), list,
          act(Do::openPreview) },
        { "Esc with a query clears it", key(Qt::Key_Escape), query, act(Do::clearSearch) },
        { "Esc with an expanded empty bar collapses it", key(Qt::Key_Escape), expandedEmpty,
          act(Do::clearSearch) },
        { "Esc in arrange mode with a query clears first", key(Qt::Key_Escape), arrangeWithQuery,
          act(Do::clearSearch) },
        { "Esc in arrange mode leaves it", key(Qt::Key_Escape), arrange,
          act(Do::leaveArrangeMode) },
        { "Esc otherwise hides", key(Qt::Key_Escape), list, act(Do::hide) },
        { "Ctrl+Left", key(Qt::Key_Left, { .ctrl = true }), list,
          { .what = Do::logAndSwitchView, .delta = -1 } },
        { "Ctrl+Right", key(Qt::Key_Right, { .ctrl = true }), list,
          { .what = Do::logAndSwitchView, .delta = 1 } },
        { "Left", key(Qt::Key_Left), list, moveTo(Move::previous) },
        { "Shift+Left", key(Qt::Key_Left, { .shift = true }), list, moveTo(Move::extendPrevious) },
        { "Right", key(Qt::Key_Right), list, moveTo(Move::next) },
        { "Shift+Right", key(Qt::Key_Right, { .shift = true }), list, moveTo(Move::extendNext) },
        { "Ctrl+Up", key(Qt::Key_Up, { .ctrl = true }), list, moveTo(Move::first) },
        { "Ctrl+Down", key(Qt::Key_Down, { .ctrl = true }), list, moveTo(Move::last) },
        { "Down by 3 in the window", key(Qt::Key_Down), list, moveTo(Move::rowDown, false, 3) },
        { "Shift+Up by 3", key(Qt::Key_Up, { .shift = true }), list,
          moveTo(Move::extendRowUp, false, 3) },
        { "Up by the arrange grid's columns", key(Qt::Key_Up), arrange,
          moveTo(Move::rowUp, false, 4) },
        { "Down by 1 when the grid reports none", key(Qt::Key_Down), arrangeNoColumns,
          moveTo(Move::rowDown, false, 1) },
        { "Up in the classic strip passes on", key(Qt::Key_Up), classic, act(Do::passOn) },
        { "Down in the classic strip passes on", key(Qt::Key_Down), classic, act(Do::passOn) },
        { "Backspace deletes", key(Qt::Key_Backspace), list, act(Do::deleteSelected) },
        { "Delete deletes", key(Qt::Key_Delete), list, act(Do::deleteSelected) },
        { "with a query but no focus, Delete deletes", key(Qt::Key_Delete), query,
          act(Do::deleteSelected) },
        { "with the bar expanded and empty, it only collapses", key(Qt::Key_Backspace),
          expandedEmpty, act(Do::collapseSearchBar) },
        { "Home", key(Qt::Key_Home), list, moveTo(Move::first) },
        { "Shift+Home", key(Qt::Key_Home, { .shift = true }), list, moveTo(Move::extendToFirst) },
        { "End", key(Qt::Key_End), list, moveTo(Move::last) },
        { "Shift+End", key(Qt::Key_End, { .shift = true }), list, moveTo(Move::extendToLast) },
        { "F5 passes on", key(Qt::Key_F5), list, act(Do::passOn) },
    });
}

// These are the chords that reach the list after the fields and the preview have had their turn.
TEST(PanelKeyboardMap, CtrlShortcutsActOnCardsTheSearchAndThePanel)
{
    // Text in the input is enough to change Ctrl+A from all cards to the query's text, and Ctrl+X
    // from passing on to cutting; the field need not have focus.
    Snapshot query = list;
    query.searchInputEmpty = false;
    // Shift separates Ctrl+Shift+N, a new category, from Ctrl+N, a new text item, but makes no
    // difference to Ctrl+Z, as the list has no redo. Ctrl+F in arrange mode expects consume, not
    // passOn, so the two answers must stay distinct.
    expectRows({
        { "Ctrl+A selects all cards", ctrl('a'), list, act(Do::selectAllCards) },
        { "Ctrl+A with a query selects its text", ctrl('a'), query, text(TextAction::selectAll) },
        { "Ctrl+V pastes into a focused field", ctrl('v'), list, text(TextAction::paste) },
        { "Ctrl+X without a query passes on", ctrl('x'), list, act(Do::passOn) },
        { "Ctrl+X with a query cuts", ctrl('x'), query, text(TextAction::cut) },
        { "Ctrl+C", ctrl('c'), list, act(Do::copyCards) },
        { "Ctrl+F", ctrl('f'), list, act(Do::focusSearch) },
        { "Ctrl+F in arrange mode does nothing", ctrl('f'), arrange, act(Do::consume) },
        { "Ctrl+E", ctrl('e'), list, act(Do::editCursorCard) },
        { "Ctrl+R", ctrl('r'), list, act(Do::renameCursorCard) },
        { "Ctrl+O", ctrl('o'), list, act(Do::openSelected) },
        { "Ctrl+S", ctrl('s'), list, act(Do::saveCursorCard) },
        { "Ctrl+Shift+N", ctrl('n', true), list, act(Do::newCategory) },
        { "Ctrl+N", ctrl('n'), list, act(Do::newTextItem) },
        { "Ctrl+Z", ctrl('z'), list, act(Do::undoDelete) },
        { "Ctrl+Shift+Z like Ctrl+Z", ctrl('z', true), list, act(Do::undoDelete) },
        { "Ctrl+T", ctrl('t'), list, act(Do::togglePause) },
        { "Ctrl+W", ctrl('w'), list, act(Do::hide) },
        { "Ctrl+,", ctrl(','), list, act(Do::hideAndOpenSettings) },
        { "Ctrl+Q passes on to the main menu", ctrl('q'), list, act(Do::passOn) },
        { "Ctrl+0 passes on", key(Qt::Key_0, { .ctrl = true }), list, act(Do::passOn) },
    });
}

// Going by the key's position lets the same finger movement paste the same card on each layout,
// whatever character the key prints.
TEST(PanelKeyboardMap, QuickPasteDigitsComeFromThePhysicalKeyOnAnyLayout)
{
    // X11 key codes of the digit row: 10 is "1" (US) and "&" (French, unshifted).
    struct Case
    {
        const char *name;
        int qtKey;
        quint32 code;
        bool keypad;
        int digit;
    };
    // The digit row's codes run from 10 for 1 to 18 for 9, with 19 for 0, so code 14 gives 5 even
    // though the French key reads "(". The keypad has its own codes, and its digit holds without
    // Num Lock, where Qt reports End for 1. Code 0 means no physical key is known, so the Qt key
    // decides; -1 means no digit.
    const Case cases[] = {
        { "US 1", Qt::Key_1, 10, false, 1 },
        { "US Shift+1 reads !", Qt::Key_Exclam, 10, false, 1 },
        { "French & is 1", Qt::Key_Ampersand, 10, false, 1 },
        { "French é is 2", Qt::Key_Eacute, 11, false, 2 },
        { "French ( is 5", Qt::Key_ParenLeft, 14, false, 5 },
        { "French ç is 9", Qt::Key_Ccedilla, 18, false, 9 },
        { "French à is 0", Qt::Key_Agrave, 19, false, 0 },
        { "keypad 7", Qt::Key_7, 79, true, 7 },
        { "keypad 3", Qt::Key_3, 89, true, 3 },
        { "keypad End without Num Lock", Qt::Key_End, 87, true, 1 },
        { "a letter", Qt::Key_A, 38, false, -1 },
        { "synthetic 4", Qt::Key_4, 0, false, 4 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(physicalDigit(c.qtKey, c.code, c.keypad), c.digit);
    }

    // On a French layout Shift is what produces "1" on this key, yet Ctrl+Shift must still mean
    // plain text. The digit is replaced in these inputs because key() works with code 0 and cannot
    // see the position.
    KeyInput frenchShift1 = key(Qt::Key_1, { .ctrl = true, .shift = true });
    frenchShift1.digit = physicalDigit(Qt::Key_1, 10, false);
    KeyInput frenchAmp = key(Qt::Key_Ampersand, { .ctrl = true });
    frenchAmp.digit = physicalDigit(Qt::Key_Ampersand, 10, false);
    KeyInput ninth = key(Qt::Key_Ccedilla, { .ctrl = true });
    ninth.digit = physicalDigit(Qt::Key_Ccedilla, 18, false);
    // Zero is a valid digit, unlike -1, but there is no card 0: quick paste covers 1 to 9, so the
    // key is passed on.
    KeyInput zero = key(Qt::Key_Agrave, { .ctrl = true });
    zero.digit = physicalDigit(Qt::Key_Agrave, 19, false);
    KeyInput plainDigit = key(Qt::Key_1, {}, QStringLiteral("1"));
    // Set outright so the row shows that a known digit does nothing without Ctrl; the typed text
    // decides, and "1" becomes the query.
    plainDigit.digit = 1;
    expectRows({
        { "Ctrl+Shift+1 pastes card 1 as plain text", frenchShift1, list,
          { .what = Do::quickPaste, .delta = 1, .plainText = true } },
        { "Ctrl+& on AZERTY pastes card 1", frenchAmp, list, { .what = Do::quickPaste, .delta = 1 } },
        { "Ctrl+ç pastes card 9", ninth, list, { .what = Do::quickPaste, .delta = 9 } },
        { "Ctrl+à (0) passes on", zero, list, act(Do::passOn) },
        { "1 without Ctrl starts a search", plainDigit, list,
          { .what = Do::startSearch, .chars = QStringLiteral("1") } },
    });
}

// A Latin letter from the layout wins; the key's position counts only when the layout gives none.
// This keeps Ctrl shortcuts on the printed letter for Latin layouts and still usable on others.
TEST(PanelKeyboardMap, ShortcutLettersFollowTheLayoutAndFallBackToTheUSKey)
{
    // Code 29 is the Y key on a US keyboard, so a lookup by position would have returned "y".
    EXPECT_EQ(shortcutLetter(Qt::Key_Z, 29), QChar(u'z')); // QWERTZ: the layout's Z
    EXPECT_EQ(shortcutLetter(Qt::Key_Q, 38), QChar(u'q')); // AZERTY: the layout's A key is Q
    // The comma is handled alongside the letters because Ctrl+, opens the settings; it needs the
    // same fallback by position for layouts that print a letter there.
    EXPECT_EQ(shortcutLetter(Qt::Key_Comma, 59), QChar(u','));
    // Cyrillic: с on the US C key, ф on A, б on the comma key.
    EXPECT_EQ(shortcutLetter(0x0441, 54), QChar(u'c'));
    // Code 38 gave "q" for the AZERTY key above and gives "a" here: the same position yields
    // different letters depending on whether the layout's own key is Latin.
    EXPECT_EQ(shortcutLetter(0x0444, 38), QChar(u'a'));
    EXPECT_EQ(shortcutLetter(0x0431, 59), QChar(u','));
    EXPECT_EQ(shortcutLetter(0x03c9, 25), QChar(u'w')); // Greek ω on W
    // Keys that stand for no letter give a null character, so they match no letter shortcut.
    EXPECT_TRUE(shortcutLetter(Qt::Key_F1, 67).isNull());
    EXPECT_TRUE(shortcutLetter(Qt::Key_Return, 36).isNull());
}

// Typing comes after the list's own keys, so Space opens a preview and is not taken as the start
// of a query.
TEST(PanelKeyboardMap, TypingStartsASearchWithAltAndAltGrButNotWithSuperOrInArrangeMode)
{
    // With an input method the action names no characters: the field takes focus and the
    // composition happens there, rather than a raw letter being put into the query.
    Snapshot ime = list;
    ime.inputMethodActive = true;
    // The characters are part of the comparison, so the Shift row also proves that "H" stays a
    // capital though its key is the same as for "h".
    const auto start = [](const QString &chars) {
        return Action { .what = Do::startSearch, .chars = chars };
    };
    // The emoji row gives its key directly, because the text is a surrogate pair and typed() would
    // look at its first half alone. The Tab row carries a tab character as text to show that text
    // alone does not start a search.
    expectRows({
        { "a letter", typed(QStringLiteral("h")), list, start(QStringLiteral("h")) },
        { "Shift+letter", typed(QStringLiteral("H"), { .shift = true }), list,
          start(QStringLiteral("H")) },
        { "Alt+letter types what the layout gives", typed(QStringLiteral("å"), { .alt = true }),
          list, start(QStringLiteral("å")) },
        // AltGr is no modifier of the map: "@" on a German layout arrives as plain text.
        { "AltGr+Q on German", key(Qt::Key_At, {}, QStringLiteral("@")), list,
          start(QStringLiteral("@")) },
        { "punctuation", key(Qt::Key_Period, {}, QStringLiteral(".")), list,
          start(QStringLiteral(".")) },
        { "an emoji", key(0x1f600, {}, QStringLiteral("😀")), list, start(QStringLiteral("😀")) },
        { "Super+letter passes on", typed(QStringLiteral("h"), { .super = true }), list,
          act(Do::passOn) },
        { "in arrange mode passes on", typed(QStringLiteral("h")), arrange, act(Do::passOn) },
        { "with an input method only focuses", typed(QStringLiteral("n")), ime,
          act(Do::focusSearch) },
        { "Space never searches", key(Qt::Key_Space, {}, QStringLiteral(" ")), classic,
          act(Do::openPreview) },
        { "Tab in a preview goes nowhere", key(Qt::Key_Tab, {}, QStringLiteral("\t")), preview,
          act(Do::passOn) },
    });
    // Empty text, a space and control characters start nothing, while any other script or symbol
    // may: the test is about the character, not about a list of Latin letters.
    EXPECT_FALSE(isTypingCharacter({}));
    EXPECT_FALSE(isTypingCharacter(QStringLiteral(" ")));
    EXPECT_FALSE(isTypingCharacter(QStringLiteral("\r")));
    EXPECT_FALSE(isTypingCharacter(QStringLiteral("\t")));
    EXPECT_TRUE(isTypingCharacter(QStringLiteral("中")));
    EXPECT_TRUE(isTypingCharacter(QStringLiteral("+")));
    EXPECT_TRUE(isTypingCharacter(QStringLiteral("€")));
}

// Here the input comes from real Qt events, which checks the modifiers, key code and text that the
// tables fill in by hand.
TEST(PanelKeyboardMap, KeyInputReadsQtsEvent)
{
    // Ctrl+Shift+1 on a US keyboard: Qt reports "!" and the digit row's first key.
    const QKeyEvent shifted(QEvent::KeyPress, Qt::Key_Exclam,
                            Qt::ControlModifier | Qt::ShiftModifier, 10, 0, 0, {});
    // The event's key is "!" and says nothing about a digit; the 1 comes from key code 10. Its
    // text is empty, so nothing can be typed from it.
    const KeyInput a = keyInput(shifted);
    EXPECT_TRUE(a.ctrl && a.shift && !a.alt && !a.super);
    EXPECT_EQ(a.digit, 1);
    EXPECT_TRUE(a.text.isEmpty());

    const QKeyEvent control(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, 54, 0, 0,
                            QStringLiteral("\x03"));
    // For Ctrl+C the event carries the control character U+0003 as text. It has to be dropped,
    // leaving the letter "c" as the part that shortcuts use.
    const KeyInput c = keyInput(control);
    EXPECT_EQ(c.letter, QChar(u'c'));
    EXPECT_TRUE(c.text.isEmpty());

    const QKeyEvent super(QEvent::KeyPress, Qt::Key_K, Qt::MetaModifier, 45, 0, 0,
                          QStringLiteral("k"));
    // Qt's Meta modifier becomes the super flag, and the text "k" is kept. Since the text looks
    // like ordinary typing, it is the flag that stops decide() from starting a search.
    EXPECT_TRUE(keyInput(super).super);
    EXPECT_EQ(keyInput(super).text, QStringLiteral("k"));
}

} // namespace
} // namespace mopsel
