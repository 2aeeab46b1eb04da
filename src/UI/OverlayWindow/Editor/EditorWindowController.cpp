// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/Editor/EditorWindowController.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>
#include <QWidget>

#include "Core/Localization/L10n.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/Logging.h"
#include "UI/Dialogs/ImageEditDialogs.h"
#include "UI/OverlayWindow/Editor/ImageEditToolbar.h"
#include "UI/Shared/Alert.h"
#include "UI/Shared/MouseScreen.h"
#include "UI/Shared/WindowPlacement.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// Space kept under the toast, as in the panel.
constexpr int toastBottomMargin = 14;

// One wording for two places: the alert over an editor that stays open and the panel's toast when
// no editor waits for the save.
L10n::Literal saveFailedTitle()
{
    return { .en = u"Couldn't save the edit", .zh = u"無法儲存這次的編輯" };
}

// The work area's size on the screen that mouseScreen() names. Without a screen it is the default
// text size plus the margin, so initialSize(), which takes the margin off again, leaves that
// default uncut.
QSize availableSize()
{
    if (const QScreen *screen = mouseScreen())
        return screen->availableGeometry().size();
    return EditorWindowController::textDefaultSize
        + QSize(EditorWindowController::screenMargin, EditorWindowController::screenMargin);
}

// A widget that edits text takes Delete and Backspace itself.
bool editsText(const QWidget &widget)
{
    return widget.testAttribute(Qt::WA_InputMethodEnabled)
        && widget.inputMethodQuery(Qt::ImEnabled).toBool();
}

} // namespace

// The editor window. Its close button (and Ctrl+W) ask the controller first; a window put away
// by a teardown is detached and asks nobody.
class EditorWindowController::Window final : public QWidget
{
public:
    // False keeps the window open. An empty function counts as consent.
    std::function<bool()> shouldClose;
    std::function<void()> willClose;
    std::function<void()> resized;

    Window()
        : QWidget(nullptr,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                      | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                      | Qt::WindowMaximizeButtonHint)
    {
    }

    // After this the window no longer reaches the controller, so it can be hidden, closed or
    // deleted without starting another round of questions or saves.
    void detach()
    {
        shouldClose = {};
        willClose = {};
        resized = {};
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // Copies: the controller may detach this window while they run.
        if (const std::function<bool()> ask = shouldClose; ask && !ask()) {
            event->ignore();
            return;
        }
        event->accept();
        // Read only now, after the question: a teardown while it was up has emptied willClose, and
        // then nothing more is reported.
        if (const std::function<void()> closing = willClose)
            closing();
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (const std::function<void()> notify = resized)
            notify();
    }
};

EditorWindowController::EditorWindowController(ClipboardStore &store, AppSettings &settings,
                                               Options options, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_settings(settings)
    , d(std::move(options))
{
    // Each resize restarts the timer, so dragging the window's edge writes the size to the
    // settings once, after it has rested, and not at every step.
    m_resizeRest.setSingleShot(true);
    m_resizeRest.setInterval(d.resizeRest);
    connect(&m_resizeRest, &QTimer::timeout, this, [this] { saveSize(); });
    connect(&m_store, &ClipboardStore::editSaveFailed, this,
            &EditorWindowController::onEditSaveFailed);
    // An image save finishes after the commit has returned, so the end of the edit is learned from
    // this signal.
    connect(&m_store.edit(), &EditFlow::imageEditingItemChanged, this,
            &EditorWindowController::onImageEditingItemChanged);
    connect(&m_store.ui(), &PanelUIState::toastMessageChanged, this,
            &EditorWindowController::updateToast);
}

// The event filter goes first and the window is detached before it is deleted, so neither can call
// into a controller that is being destroyed.
EditorWindowController::~EditorWindowController()
{
    removeKeyMonitor();
    if (m_window) {
        static_cast<Window *>(m_window.data())->detach();
        delete m_window;
    }
}

bool EditorWindowController::hasWindow() const
{
    return !m_window.isNull();
}

QWidget *EditorWindowController::window() const
{
    return m_window.data();
}

// The cast relies on show(), which puts a QLabel into m_toast.
QLabel *EditorWindowController::toastLabel() const
{
    return static_cast<QLabel *>(m_toast.data());
}

// Image and text windows remember their sizes apart. Changing a key loses the size users have
// stored under it.
QString EditorWindowController::sizeKey(Kind::Case kind)
{
    return kind == Kind::Case::image ? u"editorWindowSize.image"_s : u"editorWindowSize.text"_s;
}

// Reads "{width, height}", with optional spaces and decimals, rounded to whole pixels: "{640.5,
// 480}" gives 641 × 480. The pattern takes no sign, so a parsed size is never negative; 0 is
// possible and is left to initialSize() to refuse.
std::optional<QSize> EditorWindowController::parseSize(const QString &text)
{
    static const QRegularExpression pattern(
        uR"(^\{\s*(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)\s*\}$)"_s);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const double width = match.captured(1).toDouble();
    const double height = match.captured(2).toDouble();
    // Keeps the rounded values well inside the range of int before the casts below.
    if (width > 1e6 || height > 1e6)
        return std::nullopt;
    return QSize(int(std::lround(width)), int(std::lround(height)));
}

// Must stay readable by parseSize(), which gets this text back from the settings.
QString EditorWindowController::formatSize(QSize size)
{
    return u"{%1, %2}"_s.arg(size.width()).arg(size.height());
}

// Picks the remembered size if both sides reach the minimum, else the whole fallback; the two are
// never mixed. With a minimum of 480 × 340, a remembered 300 × 900 is dropped for its width alone.
QSize EditorWindowController::initialSize(const QString &saved, QSize minimum, QSize fallback,
                                          QSize available)
{
    // Anything unreadable reads as 0 × 0, which fails the minimum.
    const QSize remembered = parseSize(saved).value_or(QSize(0, 0));
    QSize size = remembered.width() >= minimum.width() && remembered.height() >= minimum.height()
        ? remembered
        : fallback;
    // The cut to the screen comes last and may go below the minimum on a small screen. The minimum
    // size set on the window then wins, as QWidget::resize() respects it.
    size.setWidth(std::min(size.width(), available.width() - screenMargin));
    size.setHeight(std::min(size.height(), available.height() - screenMargin));
    return size;
}

// Opens the editor for an item, replacing an open one of another kind or item. The old window is
// put away completely before the new one is built, since both use the same members.
void EditorWindowController::show(const Kind &kind)
{
    // The open window is only brought forward, so its editor and unsaved work stay as they are.
    if (m_window && m_currentKind && *m_currentKind == kind) {
        WindowPlacement::raiseAndActivate(*m_window);
        return;
    }
    const bool image = kind.kind == Kind::Case::image;
    const ContentFactory &factory = image ? d.imageContent : d.textContent;
    // Checked before the teardown: without a factory an open window is left alone and only the
    // requested edit ends.
    if (!factory) {
        endStandIn(kind);
        return;
    }
    if (m_window && holdsUnsavedWork()) {
        qCWarning(lcEdit) << "editor window replaced while its editor held unsaved work (item"
                          << m_currentKind->item.id.value << ")";
    }
    // Must run before the stored size is read below: it saves the old window's size, which the new
    // window takes over if it is of the same kind.
    teardownWindow();

    QSize minimum = image ? imageMinimumSize : textMinimumSize;
    const QSize available = availableSize();
    QSize fallback
        = image ? ImageEditOverlay::windowSize(kind.item, d.imageInfo, available) : textDefaultSize;

    auto *window = new Window;
    window->setWindowTitle(image ? L10n::text({ .en = u"Edit Image", .zh = u"編輯圖片" })
                                 : L10n::text({ .en = u"Edit Text", .zh = u"編輯文字" }));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *content = factory(kind, window);
    layout->addWidget(content);
    if (const auto *editor = qobject_cast<const ImageEditOverlay *>(content)) {
        // The image editor's toolbar is never cut: the window opens, and stays, at least as wide
        // as its compact row in the language of the moment.
        minimum.setWidth(std::max(minimum.width(), editor->toolbar()->compactWidth()));
        // initialSize() does not raise the fallback itself. With a compact row of 700, a fallback
        // width of 600 becomes 700 here.
        fallback.setWidth(std::max(fallback.width(), minimum.width()));
    }
    window->setMinimumSize(minimum);
    auto *toast = new QLabel(window);
    toast->setObjectName(u"editorToast"_s);
    toast->setAlignment(Qt::AlignCenter);
    // The toast lies over the content outside the layout, so clicks on it must go through to the
    // editor below.
    toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    toast->setStyleSheet(u"QLabel#editorToast { background: rgba(30, 30, 30, 220); color: white; "
                         u"border-radius: 10px; padding: 6px 14px; }"_s);
    toast->hide();
    m_toast = toast;

    window->shouldClose = [this] { return windowShouldClose(); };
    window->willClose = [this] { windowWillClose(); };
    window->resized = [this] {
        m_resizeRest.start();
        placeToast();
    };
    window->resize(initialSize(m_settings.store().value(sizeKey(kind.kind)).toString(), minimum,
                               fallback, available));

    // Both members are set before the window is shown: the first resize event arrives with the
    // show, and placeToast() and saveSize() do nothing without them.
    m_currentKind = kind;
    m_window = window;
    WindowPlacement::showCentredOnMouseScreen(*window);
    installKeyMonitor();
    // A message already on display in the panel's state appears in the new window at once.
    updateToast();
}

// Ends an edit that has no content factory, so the item does not stay marked as being edited with
// no window for it.
void EditorWindowController::endStandIn(const Kind &kind)
{
    Logging::notice(lcEdit,
                    u"the %1 editor is not part of this build yet: the edit ends"_s.arg(
                        kind.kind == Kind::Case::image ? u"image"_s : u"text"_s));
    // Not inside the assignment that asked for the window: the routing runs again on the clear.
    QTimer::singleShot(0, this, [this, kind] {
        // The ids are compared when the timer fires: by then another item may be in the editor,
        // and its edit must not be ended.
        EditFlow &edit = m_store.edit();
        if (kind.kind == Kind::Case::image) {
            if (edit.imageEditingItem() && edit.imageEditingItem()->id == kind.item.id)
                edit.setImageEditingItem(std::nullopt);
        } else if (edit.editingItem() && edit.editingItem()->id == kind.item.id) {
            edit.setEditingItem(std::nullopt);
        }
    });
}

// For an image the dirty flag decides. For text the presence of a rich draft is enough, while a
// plain draft counts only if it differs from the item: the text editor sets its loaded text as the
// first draft, so "abc" over content "abc" is no unsaved work.
bool EditorWindowController::holdsUnsavedWork() const
{
    const EditFlow &edit = m_store.edit();
    if (!m_currentKind)
        return false;
    if (m_currentKind->kind == Kind::Case::image)
        return edit.imageEditDirty();
    return edit.editingRichDraft().has_value()
        || (edit.editingDraft() && *edit.editingDraft() != m_currentKind->item.content);
}

// Puts the window away without asking and without ending the edit; clearing the edited item is
// left to windowWillClose() or to whoever called. Does nothing when no window is open.
void EditorWindowController::teardownWindow()
{
    if (!m_window)
        return;
    m_isTearingDown = true;
    auto *window = static_cast<Window *>(m_window.data());
    window->detach();
    // Needs m_window and m_currentKind, so it comes before both are cleared. It also stops a
    // resize timer still running for this window.
    saveSize();
    window->hide();
    m_window = nullptr;
    m_currentKind.reset();
    m_imageSave.reset();
    removeKeyMonitor();
    // Later: the window may be inside its own close event, or own a dialog that is still
    // returning.
    window->deleteLater();
    m_isTearingDown = false;
}

void EditorWindowController::saveSize()
{
    // A direct call makes the waiting write needless, and the timer must not fire later for
    // another window.
    m_resizeRest.stop();
    if (!m_window || !m_currentKind)
        return;
    m_settings.store().setValue(sizeKey(m_currentKind->kind), formatSize(m_window->size()));
}

// Climbs from a window to the window holding its parent widget, and so on up. A popover or dialog
// parented inside the editor therefore counts as part of it; a null pointer or an unrelated window
// gives false.
bool EditorWindowController::belongsToEditor(const QWidget *window) const
{
    for (const QWidget *w = window; w;
         w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        if (w == m_window)
            return true;
    }
    return false;
}

// Also true while a popover belonging to the editor is the active window, not only the editor
// itself.
bool EditorWindowController::isKeyWindow() const
{
    return m_window && belongsToEditor(QApplication::activeWindow());
}

bool EditorWindowController::isDialogPresenting() const
{
    return ImageEditDialogs::isPresenting() || m_store.isPresentingSavePanel();
}

// Filters the whole application, since keys may go to popovers as well as to the window. Removing
// first clears the key and composing state left from an earlier window.
void EditorWindowController::installKeyMonitor()
{
    removeKeyMonitor();
    qApp->installEventFilter(this);
    m_keyMonitorInstalled = true;
}

void EditorWindowController::removeKeyMonitor()
{
    // qApp is null if the application object went before the controller.
    if (m_keyMonitorInstalled && qApp)
        qApp->removeEventFilter(this);
    m_keyMonitorInstalled = false;
    m_lastKeyEvent = nullptr;
    m_lastKeyReceiver = nullptr;
    m_composing = false;
}

// Returning true swallows the event. Input method events are only observed, and a key press is
// handed to handleKey() once, however many widgets Qt offers it to.
bool EditorWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // An application filter sees events for other objects too, such as the QWindow that gets a key
    // before the widget does.
    if (!watched->isWidgetType())
        return false;
    if (event->type() == QEvent::InputMethod) {
        // A non-empty preedit text means a composition is under way; the event that commits or
        // cancels it carries an empty one.
        m_composing = !static_cast<QInputMethodEvent *>(event)->preeditString().isEmpty();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    // Qt offers a key that a widget ignored to its parent, with the same event object. The address
    // alone proves nothing, as a later event may reuse it, so the widget must also be an ancestor
    // of the last receiver.
    const bool offeredToParent = event == m_lastKeyEvent && m_lastKeyReceiver
        && widget != m_lastKeyReceiver && widget->isAncestorOf(m_lastKeyReceiver);
    // Updated for a repeated offer too: the grandparent is then compared with the parent, and the
    // chain is followed up to the window.
    m_lastKeyEvent = event;
    m_lastKeyReceiver = widget;
    if (offeredToParent)
        return false;
    return handleKey(*widget, static_cast<QKeyEvent &>(*event));
}

// Takes two things from the image editor's keys, Delete or Backspace and Escape, and passes them
// on as requests to the edit flow. Other keys return false and go on to their widget.
bool EditorWindowController::handleKey(QWidget &receiver, QKeyEvent &event)
{
    if (!m_window || !m_currentKind)
        return false;
    const bool imageKind = m_currentKind->kind == Kind::Case::image;
    if (event.key() != Qt::Key_Escape) {
        if (isDialogPresenting() || !isKeyWindow())
            return false;
        const bool deleteKey = event.key() == Qt::Key_Backspace || event.key() == Qt::Key_Delete;
        // Ctrl with Delete or Backspace goes on to the widget, as does either key in a text field,
        // where it must remove characters and not the image editor's selection.
        if (deleteKey && imageKind && !event.modifiers().testFlag(Qt::ControlModifier)
            && !editsText(receiver)) {
            m_store.edit().requestImageEditDelete();
            return true;
        }
        return false;
    }
    // A held Escape would otherwise close one thing after another.
    if (event.isAutoRepeat())
        return true;
    // In the text editor Escape passes through to its own shortcut, which cancels. During a
    // composition it belongs to the input method, and under a dialog it belongs to the dialog.
    if (isDialogPresenting() || !imageKind || !belongsToEditor(receiver.window()) || m_composing)
        return false;
    // After the key has been handled, as the editor expects its requests.
    QTimer::singleShot(0, this, [this] { m_store.edit().requestImageEditEscape(); });
    return true;
}

// The answer to the window's close event. True lets it close, which leads on to windowWillClose();
// false leaves it open, either for good or until an image save has finished.
bool EditorWindowController::windowShouldClose()
{
    if (!m_currentKind)
        return true;
    // Saving, from this road or the editor's own Save: the window closes once the store has the
    // image, and a second save of the same edit is never started.
    if (m_imageSave || m_store.edit().imageEditSaving())
        return false;
    // A copy, because the dialogs opened further on run an event loop in which m_currentKind may
    // be cleared.
    const ClipboardItem item = m_currentKind->item;
    return m_currentKind->kind == Kind::Case::text ? shouldCloseText(item) : shouldCloseImage(item);
}

// Commits the drafts while the close event waits. The result comes by a side road:
// onEditSaveFailed() sets the m_committed flags when the store reports a failure during the
// commit.
bool EditorWindowController::shouldCloseText(const ClipboardItem &item)
{
    EditFlow &edit = m_store.edit();
    edit.bringDraftsUpToDate();
    // Copies of both drafts, taken after the view has delivered its latest text and before the
    // commit, so a failed save can put them back.
    const std::optional<QString> draft = edit.editingDraft();
    const std::optional<EditFlow::RichDraft> richDraft = edit.editingRichDraft();
    // A new empty item about to get its text is not handed to the removal of empty items: if
    // the save fails, the editor stays open on it. A saved item is no longer empty anyway.
    const std::optional<ItemId> newItem = edit.pendingNewItemID();
    if (richDraft || (draft && *draft != item.content))
        edit.setPendingNewItemID(std::nullopt);
    // While this is set, onEditSaveFailed() only records a failure of this item. Without it the
    // failure would be announced there and again below.
    m_committing = item.id;
    m_committedSaveFailed = false;
    m_committedLockedOut = false;
    const EditFlow::Committed committed = edit.commitPendingEdits();
    m_committing.reset();
    // The window closes if no text was committed or no failure was reported; only a committed text
    // that failed keeps it open.
    if (!committed.text || !m_committedSaveFailed)
        return true;
    // The store did not take the text: the window stays with it.
    edit.setEditingDraft(draft);
    edit.setEditingRichDraft(richDraft);
    edit.setPendingNewItemID(newItem);
    showSaveFailure(m_committedLockedOut);
    return false;
}

// Asks about unsaved changes and never answers true for a save: the store finishes that later, and
// onImageEditingItemChanged() then puts the window away.
bool EditorWindowController::shouldCloseImage(const ClipboardItem &item)
{
    EditFlow &edit = m_store.edit();
    if (!edit.imageEditDirty())
        return true;
    switch (ImageEditDialogs::askClose()) {
    case CloseChoice::saveAndClose:
        break;
    case CloseChoice::discard:
        // With the edits dropped the close goes ahead, and windowWillClose() clears the edited
        // item.
        edit.discardPendingEdits();
        return true;
    case CloseChoice::keepEditing:
        return false;
    }
    // The window may have been put away while the question was up.
    if (!m_window || !m_currentKind || !(*m_currentKind == Kind::image(item)))
        return false;

    // Recorded before the commit, so the end of the edit is recognised whenever it comes and the
    // composer is at hand to be restored after a failure.
    m_imageSave = PendingImageSave { item.id, edit.imageEditComposer() };
    setAwaitingImageSave(true);
    m_committing = item.id;
    m_committedSaveFailed = false;
    m_committedLockedOut = false;
    const EditFlow::Committed committed = edit.commitPendingEdits();
    // Must be reset before the direct call to onEditSaveFailed() below, which would otherwise only
    // set the flags again and leave the window disabled.
    m_committing.reset();
    if (!committed.image || m_committedSaveFailed) {
        // Nothing could be rendered, or the store declined at once.
        onEditSaveFailed(item.id, m_committedLockedOut);
        return false;
    }
    // The store writes the file on its writer; the window closes when it clears the item (or
    // stays, on a failure).
    return false;
}

// Runs once the close event is accepted. Unlike teardownWindow() it also ends the edit, because
// here the user closed the window and the edit flow does not know it yet.
void EditorWindowController::windowWillClose()
{
    m_isTearingDown = true;
    saveSize();
    auto *window = static_cast<Window *>(m_window.data());
    if (window)
        window->detach();
    // The members are emptied before the item is cleared below. That clearing comes back through
    // onImageEditingItemChanged(), which must find no pending save and no window to tear down a
    // second time.
    m_window = nullptr;
    // The copy still tells which of the two edited items to clear.
    const std::optional<Kind> kind = m_currentKind;
    m_currentKind.reset();
    m_imageSave.reset();
    removeKeyMonitor();
    EditFlow &edit = m_store.edit();
    // Every assignment reaches the routing, so only a set item is cleared.
    if (kind && kind->kind == Kind::Case::image) {
        if (edit.imageEditingItem())
            edit.setImageEditingItem(std::nullopt);
    } else if (kind && edit.editingItem()) {
        edit.setEditingItem(std::nullopt);
    }
    if (window)
        window->deleteLater();
    m_isTearingDown = false;
}

// Sorts a failure by who is waiting for it, and the order counts: a commit in progress records it,
// a pending Save & Close reopens the editor, an open image editor on the same item is left to
// report it, and anything else becomes a toast in the panel.
void EditorWindowController::onEditSaveFailed(ItemId id, bool lockedOut)
{
    if (m_committing && *m_committing == id) {
        m_committedSaveFailed = true;
        m_committedLockedOut = lockedOut;
        return;
    }
    if (m_imageSave && m_imageSave->id == id) {
        // Back as it was before Save & Close.
        EditFlow &edit = m_store.edit();
        // With the composer and the dirty flag back, the next attempt to close asks the question
        // again.
        edit.setImageEditComposer(m_imageSave->composer);
        edit.setImageEditDirty(true);
        // Cleared before the alert: as long as it is set, windowShouldClose() refuses every close.
        m_imageSave.reset();
        setAwaitingImageSave(false);
        showSaveFailure(lockedOut);
        return;
    }
    // The open image editor reports a failure of its own save itself.
    if (m_window && m_currentKind && m_currentKind->kind == Kind::Case::image
        && m_currentKind->item.id == id)
        return;
    // No editor waits for it (showing the panel again ended the edit): the panel says it.
    m_store.ui().showToast(lockedOut ? HistoryModel::lockRefusalText()
                                     : L10n::text(saveFailedTitle()));
}

// Only a pending Save & Close is handled here; without one the window is left alone, whatever the
// item changed to.
void EditorWindowController::onImageEditingItemChanged()
{
    // Save & Close: the store wrote the image and ended the edit.
    if (m_imageSave && !m_store.edit().imageEditingItem())
        teardownWindow();
}

// Disables the window while the store writes, so the image cannot be edited further between the
// commit and its result. Every call with true needs one with false if the window is to stay.
void EditorWindowController::setAwaitingImageSave(bool awaiting)
{
    if (!m_window)
        return;
    m_window->setEnabled(!awaiting);
    if (awaiting)
        m_window->setCursor(Qt::BusyCursor);
    else
        m_window->unsetCursor();
}

void EditorWindowController::showSaveFailure(bool lockedOut)
{
    showSaveFailure(m_window.data(), lockedOut);
}

// Sits on the given window if that is visible; with a null or hidden one the alert is centred
// instead, so the failure is still told.
void EditorWindowController::showSaveFailure(QWidget *window, bool lockedOut)
{
    Alert alert(AlertStyle::warning);
    alert.setMessageText(L10n::text(saveFailedTitle()));
    const QString unchanged = L10n::text({ .en = u"Nothing was changed. The edit is still open.",
                                           .zh = u"項目沒有變更，編輯內容仍保留著。" });
    alert.setInformativeText(lockedOut
                                 ? L10n::text({ .en = u"Another program has locked the database. ",
                                                .zh = u"另一個程式鎖住了資料庫。" })
                                     + unchanged
                                 : unchanged);
    alert.addButton(L10n::text({ .en = u"OK", .zh = u"好" }));
    if (window && window->isVisible())
        alert.runModalOnWindow(*window);
    else
        alert.runModalCentered(true);
}

// Mirrors the panel's toast message in the editor window. It runs on each change of the message
// and once when a window opens; no message, or no window, hides the label.
void EditorWindowController::updateToast()
{
    if (!m_toast)
        return;
    const std::optional<QString> &message = m_store.ui().toastMessage();
    if (!message || !m_window) {
        m_toast->hide();
        return;
    }
    toastLabel()->setText(*message);
    m_toast->adjustSize();
    placeToast();
    m_toast->show();
    // The content is a sibling of the toast and could otherwise cover it.
    m_toast->raise();
}

// Called for each resize as well, because no layout holds the toast. In a 640 × 480 window a 200 ×
// 30 toast lands at x = (640 - 200) / 2 = 220 and y = 480 - 14 - 30 = 436.
void EditorWindowController::placeToast()
{
    if (!m_toast || !m_window)
        return;
    const QSize size = m_toast->sizeHint();
    m_toast->setGeometry((m_window->width() - size.width()) / 2,
                         m_window->height() - toastBottomMargin - size.height(), size.width(),
                         size.height());
}

} // namespace mopsel
