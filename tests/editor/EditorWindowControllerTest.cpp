// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QSettings>
#include <QTest>

#include "Core/Localization/L10n.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/PanelUIState.h"
#include "UI/Dialogs/ImageEditDialogs.h"
#include "UI/Panel/Session/PanelSession.h"
#include "UI/Shared/WindowLevels.h"
#include "editor/EditorFixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace mopsel::test {
namespace {

using Kind = EditorWindowController::Kind;

// Records the key presses that reach a widget past the application's filters.
class KeyProbe final : public QObject
{
public:
    // Qt runs the application's event filters before a widget's own, so a key swallowed by an
    // application filter does not get here. The filter is dropped when the probe is destroyed.
    explicit KeyProbe(QWidget *widget) { widget->installEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            ++presses;
        // Returning false lets the widget handle the key as usual; the probe only counts.
        return false;
    }
};

// Sends a key press through the application, as the window system's would arrive; true when it
// reached the widget.
bool press(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           bool autoRepeat = false)
{
    // Each call has its own probe, so the count starts at zero and covers this one event.
    KeyProbe probe(widget);
    QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(widget, &event);
    // An unaccepted key press travels on to the parent widgets, but the probe sits on the receiver
    // alone, so one delivery counts as one.
    return probe.presses == 1;
}

bool activate(QWidget *window)
{
    window->activateWindow();
    // The offscreen platform sometimes drops a request made while another is on its way.
    if (!QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 500))
        QApplication::setActiveWindow(window);
    // Activation is asynchronous, so the result is waited for; false after two seconds lets the
    // caller's ASSERT_TRUE stop the test.
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 2000);
}

class EditorWindowTest : public EditorFixture
{
};

// Drives one controller through opening, raising, replacing and dismissing. The steps build on
// each other: every one starts from the window the previous step left behind.
TEST_F(EditorWindowTest, ShowOpensRaisesAndReplacesWithoutSavingOrAsking)
{
    EditorWindowController &controller = makeController(testContents());
    const ClipboardItem first = addText(u"first"_s);
    const ClipboardItem second = addText(u"second"_s);
    const ClipboardItem image = addImage(40, 30);
    EditFlow &edit = store().edit();
    EXPECT_FALSE(controller.isKeyWindow());

    // The window opens inside this call, through the connection made by makeController(), so it
    // can be checked without running the event loop.
    edit.setEditingItem(first);
    ASSERT_TRUE(controller.hasWindow());
    QWidget *window = controller.window();
    EXPECT_EQ(window->windowTitle(), u"Edit Text"_s);
    EXPECT_EQ(window->minimumSize(), QSize(480, 340));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(WindowLevels::level(*window), WindowLevels::normal);
    ASSERT_TRUE(activate(window));
    EXPECT_TRUE(controller.isKeyWindow());
    // Leaves "first typed" in the field and in the draft. Raising must keep the field's text, and
    // replacing must not write the draft to the item.
    type(u" typed"_s);

    struct Step
    {
        const char *name;
        std::function<void()> act;
        bool sameWindow;
        int contentsMade;
        std::optional<Kind> kind;
    };
    // contentsMade is a running total. Opening the first item made one content, raising adds none,
    // and the two replacements bring it to 2 and then 3.
    const Step steps[] = {
        { "the same item again only raises", [&] { edit.setEditingItem(first); }, true, 1,
          Kind::text(first) },
        { "another item replaces",
          [&] {
              controller.window()->resize(700, 500);
              edit.setEditingItem(second);
          },
          false, 2, Kind::text(second) },
        { "the other kind replaces",
          [&] {
              // This size belongs to the second text window. It overwrites the {700, 500} stored
              // for the first, as both are of the text kind, so {650, 430} is what the test finds
              // at the end.
              controller.window()->resize(650, 430);
              edit.setImageEditingItem(image);
          },
          false, 3, Kind::image(image) },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // A replaced window may be gone after act(), so this pointer is only compared and not
        // dereferenced.
        QWidget *before = controller.window();
        const QString fieldText = field()->text();
        step.act();
        ASSERT_TRUE(controller.hasWindow());
        EXPECT_EQ(controller.window() == before, step.sameWindow);
        EXPECT_EQ(m_contentsMade, step.contentsMade);
        EXPECT_EQ(controller.currentKind(), step.kind);
        if (step.sameWindow) {
            EXPECT_EQ(field()->text(), fieldText);
        }
    }
    EXPECT_EQ(controller.window()->windowTitle(), u"Edit Image"_s);
    // Each replaced window remembered its size under its own kind; nothing was saved.
    EXPECT_EQ(savedSize("editorWindowSize.text"), u"{650, 430}"_s);
    EXPECT_EQ(liveText(first.id), u"first"_s);
    EXPECT_EQ(edit.editingDraft(), u"first typed"_s);

    // Both items are cleared, since the routing turns to a text item as soon as no image item is
    // set. The window is torn down only when neither is left.
    edit.setImageEditingItem(std::nullopt);
    edit.setEditingItem(std::nullopt);
    EXPECT_FALSE(controller.hasWindow());
    EXPECT_FALSE(controller.isKeyWindow());
    EXPECT_EQ(liveText(first.id), u"first"_s);
}

TEST_F(EditorWindowTest, AKindWithoutItsEditorEndsTheEditAtOnce)
{
    // Empty options give the controller no content for either kind, so there is nothing to put in
    // a window.
    EditorWindowController &controller = makeController({});
    const ClipboardItem item = addText(u"text"_s);
    store().edit().setEditingItem(item);
    EXPECT_FALSE(controller.hasWindow());
    // The edit may end through the event loop rather than inside setEditingItem(), so the test
    // waits for it. An item left set would keep an edit going with no window to finish it in.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !store().edit().editingItem(); }, 2000));
    EXPECT_FALSE(controller.hasWindow());
}

TEST_F(EditorWindowTest, SizesFollowTheRememberedSizeTheMinimumAndTheScreen)
{
    struct Case
    {
        const char *name;
        QString saved;
        QSize minimum;
        QSize fallback;
        QSize available;
        QSize expected;
    };
    const QSize text = EditorWindowController::textMinimumSize;
    const QSize textDefault = EditorWindowController::textDefaultSize;
    const QSize screen(1440, 900);
    // A saved size below the minimum or one that cannot be parsed gives way to the fallback, 680 ×
    // 460. Fractions round, so 700.5 becomes 701. The result is then held to 40 less than the
    // screen each way: 1440 × 900 allows 1400 × 860. That limit beats the minimum, so a 500 × 360
    // screen gives 460 × 320 although the minimum is 480 × 340.
    const Case cases[] = {
        { "below the minimum", u"{300, 200}"_s, text, textDefault, screen, { 680, 460 } },
        { "remembered", u"{700, 500}"_s, text, textDefault, screen, { 700, 500 } },
        { "a fraction", u"{700.5, 500}"_s, text, textDefault, screen, { 701, 500 } },
        { "garbage", u"garbage"_s, text, textDefault, screen, { 680, 460 } },
        { "empty braces", u"{}"_s, text, textDefault, screen, { 680, 460 } },
        { "no key", QString(), text, textDefault, screen, { 680, 460 } },
        { "larger than the screen", u"{3000, 2000}"_s, text, textDefault, screen, { 1400, 860 } },
        { "clamped below the minimum",
          u"{700, 500}"_s,
          text,
          textDefault,
          QSize(500, 360),
          { 460, 320 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditorWindowController::initialSize(c.saved, c.minimum, c.fallback, c.available),
                  c.expected);
    }

    struct ImageCase
    {
        const char *name;
        QSize pixels;
        QSize expected;
    };
    // The window does not simply take the picture's shape: 4000 × 3000 is 4:3, which at a width of
    // 900 would be 675 high, yet 765 is expected. A side of zero has no usable ratio and must
    // still give a proper size.
    const ImageCase images[] = {
        { "large", { 4000, 3000 }, { 900, 765 } },
        { "small, never enlarged", { 100, 100 }, { 640, 410 } },
        { "a zero side", { 0, 300 }, { 640, 560 } },
    };
    for (const ImageCase &c : images) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageEditOverlay::windowSize(c.pixels, screen), c.expected);
    }
    // Reads real files, unlike the fixture's own imageInfo, which reports nothing for any path.
    const auto loader = [this](const QString &path) { return ImageInfo::readFromDisk(path); };
    // An item that is not an image and an image file that cannot be read both end at 640 × 560,
    // the same size as for a picture with a zero side.
    ClipboardItem noPath;
    noPath.type = ItemType::text;
    EXPECT_EQ(ImageEditOverlay::windowSize(noPath, loader, screen), QSize(640, 560));
    ClipboardItem unreadable;
    unreadable.type = ItemType::image;
    unreadable.content = writeFile(u"broken.png"_s, "not an image");
    EXPECT_EQ(ImageEditOverlay::windowSize(unreadable, loader, screen), QSize(640, 560));
    // A readable file must lead to the same 900 × 765 as passing its pixel size directly.
    ClipboardItem real;
    real.type = ItemType::image;
    real.content = writeFile(u"big.png"_s, png(4000, 3000));
    EXPECT_EQ(ImageEditOverlay::windowSize(real, loader, screen), QSize(900, 765));
}

TEST_F(EditorWindowTest, TheSizeIsWrittenWhenResizingRestsAndAtCloseAndUsedNextTime)
{
    EditorWindowController::Options options = testContents();
    // A short rest keeps the test quick: the size is written once resizing has paused for this
    // long.
    options.resizeRest = 50ms;
    EditorWindowController &controller = makeController(std::move(options));
    const ClipboardItem item = addText(u"text"_s);
    // Stored before the window opens, because the remembered size is applied at opening.
    m_settings->store().setValue(u"editorWindowSize.text"_s, u"{700, 500}"_s);

    store().edit().setEditingItem(item);
    ASSERT_TRUE(controller.hasWindow());
    EXPECT_EQ(controller.window()->size(), QSize(700, 500));
    controller.window()->resize(720, 520);
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return savedSize("editorWindowSize.text") == u"{720, 520}"_s; }, 2000));
    // No events run between this resize and the close, so the rest timer has no chance to fire.
    // The {730, 530} found afterwards must have been written by the close itself.
    controller.window()->resize(730, 530);
    controller.window()->close();
    EXPECT_FALSE(controller.hasWindow());
    EXPECT_EQ(savedSize("editorWindowSize.text"), u"{730, 530}"_s);

    // Opening the same item again goes through the settings, so the window must come back at the
    // size saved by the close.
    store().edit().setEditingItem(item);
    ASSERT_TRUE(controller.hasWindow());
    EXPECT_EQ(controller.window()->size(), QSize(730, 530));
}

TEST_F(EditorWindowTest, KeysBecomeTheImageEditorsRequestsOnlyWhereTheyShould)
{
    EditorWindowController &controller = makeController(testContents());
    const ClipboardItem image = addImage(40, 30);
    const ClipboardItem text = addText(u"text"_s);
    EditFlow &edit = store().edit();
    // A second top-level window of the same application. Its key presses pass through the same
    // application filters, which have to tell it from the editor.
    QWidget other;
    other.resize(200, 100);
    other.show();

    edit.setImageEditingItem(image);
    QWidget *window = controller.window();
    ASSERT_TRUE(activate(window));

    // Escape: counted after the event, once.
    EXPECT_FALSE(press(field(), Qt::Key_Escape));
    EXPECT_EQ(edit.imageEditEscapeRequest(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.imageEditEscapeRequest(), 1);

    struct Case
    {
        const char *name;
        std::function<QWidget *()> receiver;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        bool passedOn;
        int escapes;
        int deletes;
    };
    const auto editor = [&] { return controller.window(); };
    const auto fieldOf = [&] { return static_cast<QWidget *>(field()); };
    const auto otherWindow = [&] { return &other; };
    // passedOn says whether the widget got the key; the last two columns are how far each counter
    // moves. A held Escape is swallowed even in the other window, without a request, while a fresh
    // one there passes. Delete and Backspace become requests only without modifiers and outside a
    // text field.
    const Case cases[] = {
        { "held Escape", fieldOf, Qt::Key_Escape, Qt::NoModifier, true, false, 0, 0 },
        { "held Escape in another window", otherWindow, Qt::Key_Escape, Qt::NoModifier, true, false,
          0, 0 },
        { "Escape in another window", otherWindow, Qt::Key_Escape, Qt::NoModifier, false, true, 0,
          0 },
        { "Backspace", editor, Qt::Key_Backspace, Qt::NoModifier, false, false, 0, 1 },
        { "Delete", editor, Qt::Key_Delete, Qt::NoModifier, false, false, 0, 1 },
        { "Delete with Ctrl", editor, Qt::Key_Delete, Qt::ControlModifier, false, true, 0, 0 },
        { "Backspace in a text field", fieldOf, Qt::Key_Backspace, Qt::NoModifier, false, true, 0,
          0 },
        { "another key", editor, Qt::Key_A, Qt::NoModifier, false, true, 0, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counters are never reset between rows, so each row is judged by the difference from
        // here.
        const int escapes = edit.imageEditEscapeRequest();
        const int deletes = edit.imageEditDeleteRequest();
        // press() sends straight to the receiver without activating it, so the editor stays the
        // active window even in the rows aimed at the other one.
        EXPECT_EQ(press(c.receiver(), c.key, c.modifiers, c.autoRepeat), c.passedOn);
        // Deletes are counted at once.
        EXPECT_EQ(edit.imageEditDeleteRequest() - deletes, c.deletes);
        QCoreApplication::processEvents();
        EXPECT_EQ(edit.imageEditEscapeRequest() - escapes, c.escapes);
    }

    // While an input method composes in the field, Escape is its own.
    QInputMethodEvent composing(u"ni"_s, {});
    // The preedit text "ni" leaves the field in the middle of a composition, where Escape has to
    // reach the input method's handling. The commit below ends it, and the next Escape is
    // swallowed again.
    QApplication::sendEvent(field(), &composing);
    EXPECT_TRUE(press(field(), Qt::Key_Escape));
    QInputMethodEvent committed;
    committed.setCommitString(u"你"_s);
    QApplication::sendEvent(field(), &committed);
    EXPECT_FALSE(press(field(), Qt::Key_Escape));

    // With the image save panel up, and with the editor not the active window.
    m_panels.pending = {};
    store().saveImageAs(image);
    ASSERT_TRUE(store().isPresentingSavePanel());
    EXPECT_TRUE(press(field(), Qt::Key_Escape));
    EXPECT_TRUE(press(window, Qt::Key_Delete));
    // Answers the panel with no path, which ends the save, so that the next check depends on the
    // active window alone.
    m_panels.answer(std::nullopt);
    ASSERT_TRUE(activate(&other));
    EXPECT_TRUE(press(window, Qt::Key_Delete));

    // With an alert up.
    ASSERT_TRUE(activate(window));
    bool escapePassed = false;
    bool deletePassed = false;
    // Armed before askConvertToImage(), which does not return until the box is rejected. The step
    // runs inside that call, so the locals it captures by reference are still alive.
    whileAlert(u"Convert to image item and edit?"_s, [&](QMessageBox &box) {
        escapePassed = press(field(), Qt::Key_Escape);
        deletePassed = press(window, Qt::Key_Delete);
        box.reject();
    });
    ImageEditDialogs::askConvertToImage();
    EXPECT_TRUE(escapePassed);
    EXPECT_TRUE(deletePassed);

    // The text kind passes every key on.
    edit.setImageEditingItem(std::nullopt);
    edit.setEditingItem(text);
    ASSERT_TRUE(activate(controller.window()));
    // Read afresh, because the Escapes sent above have moved the counters; only what the text kind
    // adds would show.
    const int escapes = edit.imageEditEscapeRequest();
    const int deletes = edit.imageEditDeleteRequest();
    EXPECT_TRUE(press(field(), Qt::Key_Escape));
    EXPECT_TRUE(press(controller.window(), Qt::Key_Delete));
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.imageEditEscapeRequest(), escapes);
    EXPECT_EQ(edit.imageEditDeleteRequest(), deletes);
}

TEST_F(EditorWindowTest, ClosingTheTextWindowSavesTheDraftOrKeepsItWhenTheStoreRefuses)
{
    // One controller serves all three cases, so each successful close must leave it ready to open
    // the next item.
    EditorWindowController &controller = makeController(testContents());
    EditFlow &edit = store().edit();

    // A changed draft is saved and the window closes.
    const ClipboardItem changed = addText(u"before"_s);
    edit.setEditingItem(changed);
    type(u" after"_s);
    EXPECT_TRUE(controller.window()->close());
    EXPECT_FALSE(controller.hasWindow());
    EXPECT_FALSE(edit.editingItem());
    EXPECT_EQ(liveText(changed.id), u"before after"_s);

    // Unchanged: nothing is written.
    const ClipboardItem unchanged = addText(u"same"_s);
    // The hash taken before the edit stands for the stored content: closing an untouched draft
    // must leave it as it is.
    const ContentHash hash = liveItem(unchanged.id)->hash;
    edit.setEditingItem(unchanged);
    EXPECT_TRUE(controller.window()->close());
    EXPECT_FALSE(controller.hasWindow());
    EXPECT_EQ(liveItem(unchanged.id)->hash, hash);

    // The item was deleted meanwhile: the alert, and the window stays with its text and draft.
    const ClipboardItem deleted = addText(u"gone"_s);
    edit.setEditingItem(deleted);
    type(u" soon"_s);
    // Deletes the item behind the open editor, so the save at closing finds nothing to write to.
    // The typed text then exists only in the window and the draft, which is why neither may be
    // dropped.
    store().deletion().deleteItems({ deleted });
    QString informative;
    whileAlert(u"Couldn't save the edit"_s, [&](QMessageBox &box) {
        informative = box.informativeText();
        EXPECT_EQ(box.parentWidget(), controller.window());
        QTest::keyClick(&box, Qt::Key_Return);
    });
    // close() blocks while the alert is up and returns false because the window refuses to close.
    // The informative text is captured in the step, as the box is gone by the next line.
    EXPECT_FALSE(controller.window()->close());
    EXPECT_EQ(informative, u"Nothing was changed. The edit is still open."_s);
    ASSERT_TRUE(controller.hasWindow());
    EXPECT_EQ(field()->text(), u"gone soon"_s);
    EXPECT_EQ(edit.editingDraft(), u"gone soon"_s);
    EXPECT_EQ(edit.editingItem(), deleted);
}

// Regression: a new empty item whose rich text could not be written was handed to the removal of
// empty items while its editor stayed open on it.
TEST_F(EditorWindowTest, ANewItemWhoseTextCouldNotBeWrittenStaysWithItsEditor)
{
    EditorWindowController &controller = makeController(testContents());
    EditFlow &edit = store().edit();
    // Creating the item also starts its edit, and the window opens through the same signal as for
    // an existing item.
    store().textEdits().createTextItem();
    ASSERT_TRUE(controller.hasWindow());
    const ClipboardItem item = *edit.editingItem();
    // pendingNewItemID() marks the item as new and still empty. It has to survive the failed save,
    // along with the item and its rich draft.
    ASSERT_EQ(edit.pendingNewItemID(), item.id);
    // 4096 bytes of rich text cannot fit under the 64-byte file limit set below, so the write is
    // bound to fail while the draft itself is valid.
    const EditFlow::RichDraft draft { QByteArray(4096, 'r'), u"rich"_s };
    edit.setEditingRichDraft(draft);
    {
        // The limit lasts for this block only, so the second close can write the very same draft.
        FileSizeLimit limit(64);
        whileAlert(u"Couldn't save the edit"_s,
                   [](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Return); });
        EXPECT_FALSE(controller.window()->close());
    }
    EXPECT_TRUE(controller.hasWindow());
    EXPECT_TRUE(liveItem(item.id));
    EXPECT_EQ(edit.editingRichDraft(), draft);
    EXPECT_EQ(edit.pendingNewItemID(), item.id);

    // Saved now: closed, and the item keeps its text.
    EXPECT_TRUE(controller.window()->close());
    EXPECT_FALSE(controller.hasWindow());
    ASSERT_TRUE(liveItem(item.id));
    EXPECT_EQ(liveItem(item.id)->preview, u"rich"_s);
}

TEST_F(EditorWindowTest, ClosingAnUnsavedImageAsksAndEachAnswerKeepsTheEditSafe)
{
    EditorWindowController &controller = makeController(testContents());
    EditFlow &edit = store().edit();
    const ClipboardItem item = addImage(40, 30);
    // Taken before any edit, so that discarding and a failed save can both be checked byte for
    // byte against the file. For an image item, content is the path of that file.
    const QByteArray original = fileBytes(item.content);

    // Nothing unsaved: closed without a question.
    edit.setImageEditingItem(item);
    EXPECT_TRUE(controller.window()->close());
    EXPECT_FALSE(controller.hasWindow());
    EXPECT_FALSE(edit.imageEditingItem());

    // One typed character is enough: the image content's field then sets the composer and marks
    // the edit dirty. The ASSERT inside leaves only this lambda.
    const auto openDirty = [&] {
        edit.setImageEditingItem(item);
        type(u"x"_s);
        ASSERT_TRUE(edit.imageEditDirty());
    };
    const QString question = u"You have unsaved changes"_s;

    // Keep Editing (Escape): open, state intact.
    openDirty();
    whileAlert(question, [](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Escape); });
    EXPECT_FALSE(controller.window()->close());
    EXPECT_TRUE(controller.hasWindow());
    EXPECT_TRUE(edit.imageEditDirty());
    EXPECT_TRUE(edit.imageEditComposer());
    EXPECT_EQ(field()->text(), u"x"_s);

    // An alert ended by the program counts as Keep Editing, with a warning naming its code.
    whileAlert(question, [](QMessageBox &box) { box.done(7); });
    EXPECT_FALSE(controller.window()->close());
    EXPECT_TRUE(controller.hasWindow());
    EXPECT_TRUE(edit.imageEditDirty());
    EXPECT_EQ(ImageEditDialogs::choice(7), CloseChoice::keepEditing);

    // Discard: drafts and composer dropped, closed, the file untouched.
    whileAlert(question, [this](QMessageBox &box) { clickButton(box, u"Discard Changes"_s); });
    EXPECT_TRUE(controller.window()->close());
    EXPECT_FALSE(controller.hasWindow());
    EXPECT_FALSE(edit.imageEditDirty());
    EXPECT_FALSE(edit.imageEditComposer());
    EXPECT_EQ(fileBytes(item.content), original);

    // Save & Close with a write that fails: open again with the edit, the alert, the file intact.
    openDirty();
    {
        // The save goes on after close() has returned, so the limit has to stay in force until the
        // failure has been reported. That is why the wait is inside this block.
        FileSizeLimit limit(64);
        bool failureShown = false;
        whileAlert(question, [](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Return); });
        // Save & Close returns false here too: the window cannot close until the write has ended,
        // and it is disabled meanwhile so that the edit cannot change under the save.
        EXPECT_FALSE(controller.window()->close());
        EXPECT_FALSE(controller.window()->isEnabled());
        // Armed only now, because the failure alert cannot appear before the event loop runs again
        // in the wait below.
        whileAlert(u"Couldn't save the edit"_s, [&](QMessageBox &failure) {
            failureShown = true;
            EXPECT_EQ(failure.parentWidget(), controller.window());
            QTest::keyClick(&failure, Qt::Key_Return);
        });
        // Waits for both signs, the alert and the window being enabled again, since the edit can
        // only be resumed once the two have happened.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return failureShown && controller.window()->isEnabled(); }, 10000));
    }
    EXPECT_TRUE(controller.hasWindow());
    EXPECT_TRUE(edit.imageEditDirty());
    EXPECT_TRUE(edit.imageEditComposer());
    EXPECT_EQ(fileBytes(item.content), original);

    // Save & Close: no input reaches the content until the store wrote the file, then it closes.
    whileAlert(question, [this](QMessageBox &box) { clickButton(box, u"Save & Close"_s); });
    EXPECT_FALSE(controller.window()->close());
    ASSERT_TRUE(controller.hasWindow());
    EXPECT_FALSE(controller.window()->isEnabled());
    // The field is disabled through its window, so these keys must leave its text at "x".
    QTest::keyClicks(field(), u"late"_s);
    EXPECT_EQ(field()->text(), u"x"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.hasWindow(); }, 10000));
    EXPECT_FALSE(edit.imageEditingItem());
    // 30 × 20 is what the fixture's composer renders, while the original was 40 × 30, so the size
    // alone shows that the file was rewritten.
    const QImage saved(item.content);
    EXPECT_EQ(saved.size(), QSize(30, 20));
    // The item's hash has to follow the file: it is the SHA-256 of the new bytes as lowercase hex,
    // so a hash left from the original would fail here.
    EXPECT_EQ(
        liveItem(item.id)->hash,
        QString::fromLatin1(
            QCryptographicHash::hash(fileBytes(item.content), QCryptographicHash::Sha256).toHex()));
}

TEST_F(EditorWindowTest, ToastsShowInTheEditorWindowAndFailuresAfterTheEditorInThePanel)
{
    EditorWindowController &controller = makeController(testContents());
    const ClipboardItem item = addText(u"text"_s);
    store().edit().setEditingItem(item);
    store().ui().showToast(u"No clear subject detected to cut out"_s);
    QLabel *toast = controller.toastLabel();
    ASSERT_TRUE(toast);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->text(), u"No clear subject detected to cut out"_s);
    // The label has to be centred across the window, with one pixel allowed for rounding, and to
    // lie entirely in the lower half.
    EXPECT_NEAR(toast->geometry().center().x(), controller.window()->width() / 2, 1);
    EXPECT_GT(toast->geometry().top(), controller.window()->height() / 2);

    // The panel is shown again: the pending edit is saved, fails, and the panel's toast says so.
    type(u" more"_s);
    // Deleted before the panel is shown again, so that the pending " more" has no item to be saved
    // to.
    store().deletion().deleteItems({ item });
    // Here the editor closes although the save failed, so the message has to appear as a toast in
    // the panel instead of an alert over the editor.
    PanelSession(store(), *m_settings).resetForShow();
    EXPECT_FALSE(controller.hasWindow());
    EXPECT_EQ(store().ui().toastMessage(), u"Couldn't save the edit"_s);
}

TEST_F(EditorWindowTest, DialogsAnswerReturnAndEscapeAndBelongToTheActiveEditorWindow)
{
    struct Case
    {
        const char *name;
        QString message;
        Qt::Key key;
        std::function<int()> ask;
        int expected;
    };
    // Both questions are reduced to int so that one table can hold them: the close question gives
    // its CloseChoice, the convert question 1 for yes and 0 for no.
    const Case cases[] = {
        { "close, Return", u"You have unsaved changes"_s, Qt::Key_Return,
          [] { return int(ImageEditDialogs::askClose()); }, int(CloseChoice::saveAndClose) },
        { "close, Escape", u"You have unsaved changes"_s, Qt::Key_Escape,
          [] { return int(ImageEditDialogs::askClose()); }, int(CloseChoice::keepEditing) },
        { "convert, Return", u"Convert to image item and edit?"_s, Qt::Key_Return,
          [] { return int(ImageEditDialogs::askConvertToImage()); }, 1 },
        { "convert, Escape", u"Convert to image item and edit?"_s, Qt::Key_Escape,
          [] { return int(ImageEditDialogs::askConvertToImage()); }, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A non-null marker that is never dereferenced. Finding nullptr afterwards proves that the
        // step ran and that the box had no parent; level starts at -1 for the same reason.
        QWidget *parent = reinterpret_cast<QWidget *>(1);
        int level = -1;
        std::optional<int> nested;
        whileAlert(c.message, [&](QMessageBox &box) {
            parent = box.parentWidget();
            level = WindowLevels::level(box);
            // Asked from inside the first alert. If it opened a box of its own, this call would
            // block and the key below would not be sent.
            nested = int(ImageEditDialogs::askConvertToImage());
            QTest::keyClick(&box, c.key);
        });
        EXPECT_EQ(c.ask(), c.expected);
        // The free form: no window of ours is active.
        EXPECT_EQ(parent, nullptr);
        EXPECT_EQ(level, WindowLevels::modalDialog);
        // A question asked while another is up gets no at once.
        EXPECT_EQ(nested, 0);
        EXPECT_FALSE(ImageEditDialogs::isPresenting());
    }

    // The sheet form: the editor window is active, and so is isKeyWindow while the alert is up.
    EditorWindowController &controller = makeController(testContents());
    store().edit().setImageEditingItem(addImage(40, 30));
    ASSERT_TRUE(activate(controller.window()));
    QWidget *parent = nullptr;
    bool keyWindow = false;
    whileAlert(u"Convert to image item and edit?"_s, [&](QMessageBox &box) {
        parent = box.parentWidget();
        EXPECT_TRUE(box.informativeText().contains(u"Mopsel never modifies it"_s));
        // Recorded while the alert is up: the box is the active window then, yet the editor must
        // still count as the key window.
        keyWindow = controller.isKeyWindow();
        QTest::keyClick(&box, Qt::Key_Escape);
    });
    EXPECT_FALSE(ImageEditDialogs::askConvertToImage());
    EXPECT_EQ(parent, controller.window());
    EXPECT_TRUE(keyWindow);
}

} // namespace
} // namespace mopsel::test
