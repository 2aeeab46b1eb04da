// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Keyboard/PanelKeyboard.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>

#include "Core/Model/CategoryPrompt.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/Logging.h"
#include "UI/Panel/Session/PanelSession.h"

namespace mopsel {

using namespace PanelKeyboardMap;

namespace {

bool ask(const std::function<bool()> &hook)
{
    return hook && hook();
}

// The text field of the program that has the keyboard: the search field, the rename field or
// the category prompt's field.
QLineEdit *focusedLineEdit()
{
    return qobject_cast<QLineEdit *>(QApplication::focusWidget());
}

// Actions that read the cards shown or the selection among them.
bool actsOnList(Do what)
{
    switch (what) {
    case Do::quickPaste:
    case Do::pasteSelected:
    case Do::openPreview:
    case Do::select:
    case Do::deleteSelected:
    case Do::selectAllCards:
    case Do::copyCards:
    case Do::openSelected:
    case Do::editCursorCard:
    case Do::renameCursorCard:
    case Do::saveCursorCard:
        return true;
    default:
        return false;
    }
}

} // namespace

PanelKeyboard::PanelKeyboard(KeyboardHost &panel, ClipboardStore &store,
                             const AppSettings &settings, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_panel(panel)
    , m_store(store)
    , m_settings(settings)
    , m_hooks(std::move(hooks))
{
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { onFocusChanged(now); });
    // The user may switch input methods while the panel is away.
    panel.connectShown(this, [this] {
        m_inputMethodActive.reset();
        m_askingInputMethod = false;
        m_heldChars.clear();
        m_heldKeys.clear();
        ++m_showing;
    });
    // Held keys are given again a turn after the list changed: by then the answer has moved the
    // selection to the list's first card.
    const SearchModel &search = store.search();
    connect(&search, &SearchModel::filteredInvalidated, this, &PanelKeyboard::releaseHeldKeysSoon);
    connect(&search, &SearchModel::pendingSearchAnswered, this,
            &PanelKeyboard::releaseHeldKeysSoon);
    qApp->installEventFilter(this);
}

bool PanelKeyboard::eventFilter(QObject *watched, QEvent *event)
{
    // A line edit keeps its pre-edit text to itself; the input method's events tell it.
    if (event->type() == QEvent::InputMethod) {
        if (auto *field = qobject_cast<QLineEdit *>(watched)) {
            m_preeditField = field;
            m_preedit = static_cast<QInputMethodEvent *>(event)->preeditString();
        }
    } else if (event->type() == QEvent::FocusOut && watched == m_preeditField) {
        m_preedit.clear();
    }
    return QObject::eventFilter(watched, event);
}

PanelKeyboard::~PanelKeyboard() = default;

int PanelKeyboard::navColumns() const
{
    if (m_store.ui().arrangeMode())
        return std::max(1, m_hooks.arrangeColumns ? m_hooks.arrangeColumns() : 0);
    return 3;
}

bool PanelKeyboard::rowNavigable() const
{
    return m_store.ui().arrangeMode()
        || m_settings.panelLayoutMode() == PanelLayoutMode::mopselWindow;
}

QLineEdit *PanelKeyboard::searchField() const
{
    return m_panel.searchField();
}

bool PanelKeyboard::searchFieldFocused() const
{
    QLineEdit *field = searchField();
    return field && QApplication::focusWidget() == field;
}

Snapshot PanelKeyboard::snapshot() const
{
    const PanelUIState &ui = m_store.ui();
    const QLineEdit *field = searchField();
    const bool fieldFocused = searchFieldFocused();
    Snapshot state;
    state.dialogUp = ask(m_hooks.isDialogPresenting);
    state.panelVisible = m_panel.window() && m_panel.window()->isVisible();
    state.editorHasKeyboard = ask(m_hooks.editorHasKeyboard);
    state.renaming = m_store.edit().renamingItemID().has_value();
    state.categoryPrompt = ui.categoryPrompt().has_value();
    state.previewOpen = ui.previewItem().has_value();
    state.emojiPickerOpen = ui.emojiPopoverShown() && !ui.arrangeMode()
        && m_settings.panelLayoutMode() == PanelLayoutMode::mopselWindow;
    state.searchBarExpanded = ui.searchBarExpanded();
    state.searchFieldFocused = fieldFocused;
    state.searchInputEmpty = m_store.search().searchInput().isEmpty();
    state.composing = fieldFocused && field && m_preeditField == field && !m_preedit.isEmpty();
    state.caretHandoffPending = m_caretHandoffPending;
    // Not yet asked in this showing: handleKey asks when the answer matters.
    state.inputMethodActive = m_inputMethodActive.value_or(false);
    state.arrangeMode = ui.arrangeMode();
    state.rowNavigable = rowNavigable();
    state.navColumns = navColumns();
    return state;
}

bool PanelKeyboard::handleKey(QKeyEvent &event)
{
    const KeyInput key = keyInput(event);
    // Keys typed after one that waits, however fast, keep their order.
    if (!m_heldKeys.empty() && &event != m_replayed) {
        holdKey(event);
        return true;
    }
    if (m_askingInputMethod) {
        // Letters typed while the input method is being asked wait with the first one; any
        // other key waits until they are in the query (a Return would act on the list without
        // them).
        if (!key.ctrl && !key.super && isTypingCharacter(key.text))
            m_heldChars += key.text;
        else
            holdKey(event);
        return true;
    }
    // So does a key typed before the search field has taken the keyboard for a search just
    // started: what it does depends on the field (Return leaves it, it does not paste). Letters
    // go on into the search meanwhile.
    if (m_caretHandoffPending && (key.ctrl || key.super || !isTypingCharacter(key.text))) {
        holdKey(event);
        return true;
    }
    const Action action = decide(key, snapshot());
    settleSelectAllBefore(action, key);
    // The answer matters only to a letter that starts a search, and is asked once per showing:
    // it may cross the session bus.
    if (action.what == Do::startSearch && !m_inputMethodActive) {
        askInputMethod(action.chars);
        return true;
    }
    // The debounce only saves work while typing: a key that goes to the cards, or acts on them,
    // takes what is typed in at once, and one that acts on them waits for the list that answers
    // it (Return typed right after a word must not paste the card on top before the search).
    if (action.what == Do::leaveFields || actsOnList(action.what)) {
        m_store.search().applyPendingQuery();
        if (actsOnList(action.what) && listPending()) {
            qCInfo(lcUi, "a key waits for the list of the search");
            holdKey(event);
            return true;
        }
    }
    return perform(action);
}

void PanelKeyboard::settleSelectAllBefore(const Action &action, const KeyInput &key)
{
    // A key after a Select All that still waits for the rest of the history acts on the whole
    // list, as it would once the list is whole: a letter must not search before the delete typed
    // ahead of it. A modifier alone (the hot key's, the next shortcut's) does not wait.
    static constexpr int modifierKeys[]
        = { Qt::Key_Control, Qt::Key_Shift, Qt::Key_Alt,   Qt::Key_AltGr,
            Qt::Key_Meta,    Qt::Key_Super_L, Qt::Key_Super_R };
    if (action.what == Do::selectAllCards || action.what == Do::deleteSelected
        || std::find(std::begin(modifierKeys), std::end(modifierKeys), key.key)
            != std::end(modifierKeys))
        return;
    m_store.selection().settleSelectAll();
}

bool PanelKeyboard::listPending()
{
    SearchModel &search = m_store.search();
    // The list is made when it is first read after a change.
    search.filtered();
    return search.isSearchPending();
}

void PanelKeyboard::holdKey(const QKeyEvent &event)
{
    std::unique_ptr<QKeyEvent> copy(event.clone());
    if (&event == m_replayed)
        m_heldKeys.push_front(std::move(copy));
    else
        m_heldKeys.push_back(std::move(copy));
}

void PanelKeyboard::releaseHeldKeysSoon()
{
    if (m_heldKeys.empty() || m_releaseScheduled)
        return;
    m_releaseScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_releaseScheduled = false;
        releaseHeldKeys();
    });
}

void PanelKeyboard::releaseHeldKeys()
{
    // A key given again may run an event loop of its own (a question, a drag), where the list
    // may answer again.
    if (m_replayed)
        return;
    while (!m_heldKeys.empty() && !m_askingInputMethod && !m_caretHandoffPending) {
        QWidget *window = m_panel.window();
        if (!window || !window->isVisible()) {
            // The panel went (a held Return pasted): the keys after it were meant for it.
            m_heldKeys.clear();
            return;
        }
        if (listPending())
            return;
        const std::unique_ptr<QKeyEvent> key = std::move(m_heldKeys.front());
        m_heldKeys.pop_front();
        QWidget *receiver = QApplication::focusWidget();
        const QScopedValueRollback<const QKeyEvent *> replaying(m_replayed, key.get());
        QApplication::sendEvent(receiver ? receiver : window, key.get());
    }
}

void PanelKeyboard::askInputMethod(const QString &firstChars)
{
    // An input method answers for the input context that has the focus, or with none for the
    // one that had it last: another program's, on a state of its own. The search field, where
    // the next letters are composed, takes the keyboard first, and the question waits a turn,
    // after the input module has told the input method of the new focus.
    if (QLineEdit *field = searchField(); field && !searchFieldFocused()) {
        m_store.ui().setSearchBarExpanded(true);
        field->setFocus(Qt::OtherFocusReason);
    }
    m_askingInputMethod = true;
    m_heldChars.clear();
    const int showing = m_showing;
    QTimer::singleShot(0, this, [this, showing, firstChars] {
        if (showing != m_showing || !m_panel.window() || !m_panel.window()->isVisible())
            return;
        m_askingInputMethod = false;
        const QString later = std::exchange(m_heldChars, QString());
        const bool composing = ask(m_hooks.isInputMethodActive);
        m_inputMethodActive = composing;
        qCInfo(lcUi, "input method asked: %s", composing ? "composing" : "a plain layout");
        // With an input method composing, the first letter only gave the field the keyboard;
        // letters the input method let through still count.
        const QString chars = composing ? later : firstChars + later;
        if (!chars.isEmpty())
            startSearch(chars);
        else if (composing)
            m_store.ui().requestFocus();
        releaseHeldKeysSoon();
    });
}

bool PanelKeyboard::perform(const Action &action)
{
    PanelUIState &ui = m_store.ui();
    SelectionModel &selection = m_store.selection();
    switch (action.what) {
    case Do::passOn:
        return false;
    case Do::consume:
        return true;
    case Do::endRenameAndPrompt:
        m_store.edit().setRenamingItemID(std::nullopt);
        ui.setCategoryPrompt(std::nullopt);
        leaveFields();
        return true;
    case Do::dismissOverlays:
        ui.setPreviewItem(std::nullopt);
        m_store.edit().setRenamingItemID(std::nullopt);
        ui.setCategoryPrompt(std::nullopt);
        leaveFields();
        return true;
    case Do::textAction:
        return dispatchTextAction(action.text);
    case Do::switchView:
        m_panel.session().switchView(action.delta);
        return true;
    case Do::switchViewFromPreview:
        switchView(action.delta, true);
        return true;
    case Do::logAndSwitchView:
        switchView(action.delta, false);
        return true;
    case Do::clearSearch:
        clearSearch();
        return true;
    case Do::leaveFields:
        qCInfo(lcUi, "the search field hands the keys to the cards");
        leaveFields();
        return true;
    case Do::appendToSearch:
        m_store.search().setSearchInput(m_store.search().searchInput() + action.chars);
        return true;
    case Do::copyPreview:
        if (const std::optional<ClipboardItem> item = ui.previewItem()) {
            m_store.writeToPasteboard(*item, { .plainText = false, .bump = true });
            if (m_settings.soundEffects())
                m_store.playSound(ClipboardStore::copySound);
        }
        return true;
    case Do::openSelected:
        m_store.opening().openSelected();
        return true;
    case Do::savePreview:
        if (const std::optional<ClipboardItem> item = ui.previewItem())
            m_store.saveImageAs(*item);
        return true;
    case Do::closePreview:
        ui.setPreviewItem(std::nullopt);
        return true;
    case Do::openPreview:
        ui.setPreviewItem(selection.primarySelectedItem());
        return true;
    case Do::quickPaste:
        m_panel.quickPaste(action.delta, action.plainText);
        return true;
    case Do::pasteSelected:
        m_panel.pasteSelected(action.plainText);
        return true;
    case Do::select:
        select(action);
        return true;
    case Do::deleteSelected:
        // After a Select All pressed while the history is still being read, every card goes
        // once the rest is in; the panel answers meanwhile.
        selection.afterSelectAll([store = QPointer<ClipboardStore>(&m_store)] {
            if (store)
                store->deletion().deleteItems(store->selection().selectedListedIDs());
        });
        return true;
    case Do::collapseSearchBar:
        ui.setSearchBarExpanded(false);
        leaveFields();
        return true;
    case Do::leaveArrangeMode:
        ui.setArrangeMode(false);
        selection.bumpScrollToSelectionTick();
        return true;
    case Do::hide:
        m_panel.hide();
        return true;
    case Do::closeEmojiPicker:
        ui.setEmojiPopoverShown(false);
        return true;
    case Do::selectAllCards:
        selection.selectAll();
        return true;
    case Do::copyCards:
        copyCards();
        return true;
    case Do::focusSearch:
        ui.requestFocus();
        return true;
    case Do::editCursorCard:
        editCursorCard();
        return true;
    case Do::renameCursorCard: {
        leaveFields();
        const std::optional<ClipboardItem> cursor = selection.primarySelectedItem();
        m_store.edit().setRenamingItemID(cursor ? std::optional(cursor->id) : std::nullopt);
        return true;
    }
    case Do::saveCursorCard:
        if (const std::optional<ClipboardItem> cursor = selection.primarySelectedItem())
            m_store.saveImageAs(*cursor);
        return true;
    case Do::newCategory:
        ui.setCategoryPrompt(CategoryPrompt::create());
        return true;
    case Do::newTextItem:
        m_store.textEdits().createTextItem();
        return true;
    case Do::undoDelete:
        m_store.deletion().undoDelete();
        return true;
    case Do::togglePause:
        m_store.togglePause();
        return true;
    case Do::hideAndOpenSettings:
        m_panel.hide();
        m_panel.session().requestOpenSettings();
        return true;
    case Do::startSearch:
        startSearch(action.chars);
        return true;
    }
    return false;
}

bool PanelKeyboard::dispatchTextAction(TextAction action)
{
    QLineEdit *field = focusedLineEdit();
    if (!field)
        return false;
    switch (action) {
    case TextAction::selectAll:
        field->selectAll();
        break;
    case TextAction::copy:
        field->copy();
        break;
    case TextAction::paste:
        field->paste();
        break;
    case TextAction::cut:
        field->cut();
        break;
    case TextAction::undo:
        field->undo();
        break;
    case TextAction::redo:
        field->redo();
        break;
    }
    return true;
}

void PanelKeyboard::leaveFields()
{
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
}

void PanelKeyboard::clearSearch()
{
    SearchModel &search = m_store.search();
    search.cancelSearchDebounce();
    search.setSearchInput(QString());
    search.setSearchText(QString());
    m_store.ui().setSearchBarExpanded(false);
    leaveFields();
}

void PanelKeyboard::select(const Action &action)
{
    SelectionModel &selection = m_store.selection();
    switch (action.move) {
    case Move::previous:
        selection.moveSelection(-1);
        break;
    case Move::next:
        selection.moveSelection(1);
        break;
    case Move::first:
        selection.selectFirst();
        break;
    case Move::last:
        selection.selectLast();
        break;
    case Move::rowUp:
        selection.moveSelectionByRow(-1, action.columns);
        break;
    case Move::rowDown:
        selection.moveSelectionByRow(1, action.columns);
        break;
    case Move::extendPrevious:
        selection.extendSelection(-1);
        break;
    case Move::extendNext:
        selection.extendSelection(1);
        break;
    case Move::extendToFirst:
        selection.extendSelectionToFirst();
        break;
    case Move::extendToLast:
        selection.extendSelectionToLast();
        break;
    case Move::extendRowUp:
        selection.extendSelectionByRow(-1, action.columns);
        break;
    case Move::extendRowDown:
        selection.extendSelectionByRow(1, action.columns);
        break;
    }
    if (action.previewFollows)
        m_store.ui().setPreviewItem(selection.primarySelectedItem());
}

void PanelKeyboard::switchView(int delta, bool fromPreview)
{
    const QString arrow = delta < 0 ? QStringLiteral("←") : QStringLiteral("→");
    const QString from = m_store.search().viewMode().key();
    if (fromPreview) {
        m_store.ui().setPreviewItem(std::nullopt);
        qCInfo(lcUi).noquote() << u"key: Ctrl" + arrow + u" (preview open) → switchView("
                + QString::number(delta) + u") from " + from;
    } else {
        qCInfo(lcUi).noquote() << u"key: Ctrl" + arrow + u" → switchView(" + QString::number(delta)
                + u") from " + from;
    }
    m_panel.session().switchView(delta);
}

void PanelKeyboard::copyCards()
{
    SelectionModel &selection = m_store.selection();
    QList<ClipboardItem> cards = selection.selectedItems();
    if (cards.isEmpty()) {
        if (const std::optional<ClipboardItem> cursor = selection.primarySelectedItem())
            cards.append(*cursor);
    }
    qCInfo(lcUi).noquote() << u"Ctrl+C copy: selectedIDs="
            + QString::number(selection.selectedIDs().size()) + u" group="
            + QString::number(cards.size());
    if (cards.isEmpty())
        return;
    m_store.writeToPasteboard(cards, { .bump = true });
    if (m_settings.soundEffects())
        m_store.playSound(ClipboardStore::copySound);
}

void PanelKeyboard::editCursorCard()
{
    const std::optional<ClipboardItem> cursor = m_store.selection().primarySelectedItem();
    if (!cursor)
        return;
    EditFlow &edit = m_store.edit();
    switch (cursor->type) {
    case ItemType::text:
    case ItemType::rtf:
    case ItemType::url:
        m_store.editText(*cursor);
        return;
    case ItemType::image:
        edit.setImageEditingItem(*cursor);
        return;
    case ItemType::file:
        if (!cursor->imagePath())
            return;
        if (m_hooks.askConvertToImage && m_hooks.askConvertToImage(*cursor))
            m_store.imageEdits().convertFileToImage(*cursor, true);
        else
            m_panel.reclaimKeyboard();
        return;
    }
}

void PanelKeyboard::startSearch(const QString &chars)
{
    m_store.search().setSearchInput(m_store.search().searchInput() + chars);
    // A field that has the keyboard already (the input method was asked there) is not asked to
    // take it: the request, carried out a turn later, would take it back from the cards after a
    // Return typed at once had left the field.
    if (searchFieldFocused())
        m_store.ui().setSearchBarExpanded(true);
    else
        m_store.ui().requestFocus();
    m_caretHandoffPending = true;
    // The field normally takes the focus one event-loop turn later; a field that never does
    // lets the hand-off end by itself.
    const int generation = ++m_handoffGeneration;
    QTimer::singleShot(handoffLimit, this, [this, generation] {
        if (generation != m_handoffGeneration)
            return;
        m_caretHandoffPending = false;
        releaseHeldKeysSoon();
    });
    if (searchFieldFocused())
        endHandoff();
}

void PanelKeyboard::onFocusChanged(QWidget *now)
{
    if (m_caretHandoffPending && now && now == searchField())
        endHandoff();
}

void PanelKeyboard::endHandoff()
{
    QLineEdit *field = searchField();
    if (!field)
        return;
    // The field shows the whole input once it takes the focus; the caret goes after the last
    // character typed, with nothing selected.
    if (field->text() != m_store.search().searchInput())
        field->setText(m_store.search().searchInput());
    field->deselect();
    field->setCursorPosition(int(field->text().size()));
    m_caretHandoffPending = false;
    ++m_handoffGeneration;
    releaseHeldKeysSoon();
}

} // namespace mopsel
