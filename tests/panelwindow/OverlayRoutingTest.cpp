// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay window's controller (frames, re-use, frame memory, keyboard) and the routing of
// the windows over the panel, on the real panel controller and store with fakes of the
// previews, the editor window and the barcode and thumbnail services.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "Core/Panel/EditFlow.h"
#include "Core/Panel/PanelUIState.h"
#include "Services/Barcodes/QRCodeService.h"
#include "Services/Thumbnails/ThumbnailService.h"
#include "UI/OverlayWindow/OverlayPanelController.h"
#include "UI/Panel/OverlayRouting/OverlayRouter.h"
#include "UI/Panel/Tabs/CategoryPromptView.h"
#include "UI/Shared/MouseScreen.h"
#include "panelwindow/OverlayFakes.h"
#include "panelwindow/PanelFixture.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using Status = KeyboardGrab::Status;
using OverlayForm = OverlayPanelController::KeyboardForm;

// The id matters as much as the text: the fake previews look up sizes, light items and held waits
// by it.
ClipboardItem textItem(qint64 id, const QString &text)
{
    ClipboardItem item;
    item.id = ItemId { id };
    item.type = ItemType::text;
    item.content = text;
    item.preview = text;
    return item;
}

// The content of an image item is its path, which is also the key of the fake barcode and
// thumbnail services. No file is created for it.
ClipboardItem imageItem(qint64 id, const QString &path)
{
    ClipboardItem item;
    item.id = ItemId { id };
    item.type = ItemType::image;
    item.content = path;
    item.preview = u"1 × 1"_s;
    return item;
}

// Expected frames are worked out from this area instead of fixed numbers, so the tests hold on any
// screen size.
QRect available()
{
    return mouseScreen()->availableGeometry();
}

// The size is first cut to the available area less 20 in each direction, then centred in that
// area. On 800 x 600, a width of 1200 becomes 780 and leaves x at (800 - 780) / 2 = 10, while the
// height of 500 fits and gives y = 50.
TEST(OverlayInitialFrame, IsCentredOnTheScreenAndClampedToItLessTwenty)
{
    struct Row
    {
        const char *name;
        QRect available;
        QSize defaultSize;
        QRect expected;
    };
    // The second row has an available area that does not start at the origin, which shows that the
    // offset is added: x = 1920 + (1280 - 420) / 2 = 2350 and y = 100 + (900 - 200) / 2 = 450.
    const Row rows[] = {
        { "preview on a large screen", { 0, 0, 1920, 1040 }, { 700, 500 }, { 610, 270, 700, 500 } },
        { "prompt on a second screen",
          { 1920, 100, 1280, 900 },
          { 420, 200 },
          { 1920 + 430, 100 + 350, 420, 200 } },
        { "wider than the screen", { 0, 0, 800, 600 }, { 1200, 500 }, { 10, 50, 780, 500 } },
        { "taller than the screen", { 0, 0, 800, 600 }, { 640, 900 }, { 80, 10, 640, 580 } },
        // Below the preview's minimum of 360 x 280: the clamp wins.
        { "a screen smaller than the minimum", { 0, 0, 340, 260 }, { 700, 500 }, { 10, 10, 320, 240 } },
    };
    for (const Row &row : rows) {
        // Names the row in a failure message, since all rows share one expectation.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OverlayPanelController::initialFrame(row.available, row.defaultSize),
                  row.expected);
    }
}

// Drives the controller directly, with no panel or router, so present(), hidePanel() and
// resignKey() are called by the tests themselves.
class OverlayControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // An INI file in the temporary directory keeps remembered frames out of the user's own
        // settings and starts each test with none.
        m_memory = std::make_unique<QSettings>(m_dir.filePath(u"frames.conf"_s),
                                               QSettings::IniFormat);
    }

    OverlayPanelController::Options options()
    {
        OverlayPanelController::Options options;
        options.keyboardGrab = &m_grab;
        options.frameMemory = m_memory.get();
        // Read when the controller asks, not when the options are built, so a test can switch
        // m_dialog while the overlay is up.
        options.isDialogPresenting = [this] { return m_dialog; };
        return options;
    }

    // Returns nullopt for a missing key, so that "never written" can be told from an empty string.
    std::optional<QString> remembered()
    {
        const QVariant value = m_memory->value(u"overlayFrame.preview"_s);
        return value.isValid() ? std::optional(value.toString()) : std::nullopt;
    }

    // Declared before m_memory, so the settings object is destroyed, and writes its file, while
    // the directory still exists.
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_memory;
    test::FakeKeyboardGrab m_grab;
    bool m_dialog = false;
};

// Walks through prompt, prompt, preview, prompt. Whether the window is kept depends on the
// resizable flag and frame key passed to present(), not on the content widget.
TEST_F(OverlayControllerTest, TheSameKindIsReusedAndReCentredTheOtherKindReplacesIt)
{
    OverlayPanelController overlay(options());
    overlay.present(new QLabel(u"one"_s), { 420, 200 }, { 320, 240 }, false, std::nullopt);
    // A QPointer turns null when the window is deleted, which is how the test later sees the
    // replaced window go.
    QPointer<QWidget> prompt = overlay.window();
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prompt));
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(prompt->geometry(), OverlayPanelController::initialFrame(available(), { 420, 200 }));
    // Opened at its default size even though that is below the minimum height.
    EXPECT_EQ(prompt->height(), 200);
    // Moves the window off centre; otherwise the geometry check after the next present() would
    // also pass if nothing were re-centred.
    prompt->move(prompt->pos() + QPoint(30, 30));

    overlay.present(new QLabel(u"two"_s), { 420, 200 }, { 320, 240 }, false, std::nullopt);
    EXPECT_EQ(overlay.window(), prompt.data());
    EXPECT_EQ(qobject_cast<QLabel *>(overlay.content())->text(), u"two");
    EXPECT_EQ(prompt->geometry(), OverlayPanelController::initialFrame(available(), { 420, 200 }));
    // Lets pending move events arrive before the check, since a frame write would follow from
    // them.
    QCoreApplication::processEvents();
    EXPECT_FALSE(remembered()) << "the prompt window never writes a frame";

    overlay.present(new QLabel(u"preview"_s), { 700, 500 }, { 360, 280 }, true, u"preview"_s);
    EXPECT_NE(overlay.window(), prompt.data());
    EXPECT_TRUE(overlay.isResizable());
    EXPECT_EQ(overlay.frameKey(), u"preview"_s);
    // The old window may outlive present() for a while, so its deletion is waited for with the
    // event loop running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return prompt.isNull(); }, 10000))
        << "the prompt window went";

    overlay.present(new QLabel(u"prompt again"_s), { 420, 200 }, { 320, 240 }, false,
                    std::nullopt);
    EXPECT_FALSE(overlay.isResizable());
    EXPECT_FALSE(overlay.frameKey());
    overlay.hidePanel();
    EXPECT_FALSE(overlay.isVisible());
    // After hidePanel() there is no window to ask for, so callers must not keep the earlier
    // pointer.
    EXPECT_EQ(overlay.window(), nullptr);
}

// The key is removed from the memory between steps, so that a value found later must come from the
// step just taken and not from an earlier write.
TEST_F(OverlayControllerTest, ThePreviewFrameIsWrittenOnMoveResizeReuseAndClose)
{
    OverlayPanelController overlay(options());
    overlay.present(new QLabel(u"a"_s), { 700, 500 }, { 360, 280 }, true, u"preview"_s);
    QWidget *window = overlay.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect centred = window->geometry();

    // A move is expected in the memory after one pass of the event loop, unlike the resize below.
    window->move(centred.topLeft() + QPoint(40, 25));
    QCoreApplication::processEvents();
    const QRect moved = centred.translated(40, 25);
    EXPECT_EQ(remembered(), OverlayPanelController::frameString(moved));
    // The stored form is position, then size. With an available area of 1920 x 1040 at the origin,
    // the window is centred at (610, 270), moves to (650, 295) and is stored as {{650, 295}, {700,
    // 500}}.
    EXPECT_EQ(OverlayPanelController::frameString(moved),
              u"{{%1, %2}, {700, 500}}"_s.arg(moved.x()).arg(moved.y()));

    // A resize is written once it has settled.
    window->resize(800, 560);
    QCoreApplication::processEvents();
    // Still the frame from before the resize, because the write is put off while the size may be
    // changing.
    EXPECT_EQ(remembered(), OverlayPanelController::frameString(moved));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return remembered() == OverlayPanelController::frameString(window->geometry()); },
        10000));
    EXPECT_EQ(window->size(), QSize(800, 560));

    // Re-used for another item: the frame before is written, then the window is re-centred.
    m_memory->remove(u"overlayFrame.preview"_s);
    const QRect beforeReuse = window->geometry();
    // The new default size differs from the current 800 x 560, so the re-centred frame cannot
    // equal the one before.
    overlay.present(new QLabel(u"b"_s), { 600, 400 }, { 360, 280 }, true, u"preview"_s);
    EXPECT_EQ(overlay.window(), window);
    EXPECT_EQ(window->geometry(), OverlayPanelController::initialFrame(available(), { 600, 400 }));
    EXPECT_NE(beforeReuse, window->geometry());
    // Gives the window a frame that is not the centred one, so the value written on close can be
    // recognised.
    window->move(window->pos() + QPoint(5, 5));
    QCoreApplication::processEvents();
    const QRect last = window->geometry();
    m_memory->remove(u"overlayFrame.preview"_s);
    overlay.hidePanel();
    EXPECT_EQ(remembered(), OverlayPanelController::frameString(last)) << "written on close";

    // A closed controller only forgets its state.
    m_memory->remove(u"overlayFrame.preview"_s);
    // With no window left there is no frame to write, so the removed key has to stay missing.
    overlay.hidePanel();
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_FALSE(overlay.frameKey());
    EXPECT_FALSE(remembered());
}

// Losing the keyboard is reported through the dismiss callback, which is only counted here. The
// dialog flag is asked at each loss.
TEST_F(OverlayControllerTest, TheKeyboardMovesToTheOverlayAndLosingItDismissesUnlessADialogIsUp)
{
    OverlayPanelController overlay(options());
    int dismissed = 0;
    overlay.setOnDismiss([&] { ++dismissed; });
    overlay.resignKey();
    EXPECT_EQ(dismissed, 0) << "nothing is shown";

    // The first attempt is answered as not viewable and the second as grabbed, so reaching the
    // grab form takes exactly two attempts.
    m_grab.answers = { Status::notViewable, Status::grabbed };
    overlay.present(new QLabel(u"a"_s), { 420, 200 }, { 320, 240 }, false, std::nullopt);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return overlay.keyboardForm() == OverlayForm::grab; }, 10000));
    EXPECT_EQ(m_grab.lastWindow, quint64(overlay.window()->winId()));
    EXPECT_EQ(m_grab.grabs, 2) << "retried while the window was not viewable";

    m_dialog = true;
    // The overlay has the keyboard now, so only the dialog flag keeps this loss from counting as a
    // dismissal.
    overlay.resignKey();
    EXPECT_EQ(dismissed, 0) << "an editor dialog took the keyboard";
    m_dialog = false;
    overlay.resignKey();
    EXPECT_EQ(dismissed, 1);

    // Letting go has to reset the form as well as the grab, or the controller would still report a
    // keyboard it no longer has.
    overlay.releaseKeyboard();
    EXPECT_FALSE(m_grab.held);
    EXPECT_EQ(overlay.keyboardForm(), OverlayForm::none);

    // Another program holds the keyboard: the overlay takes the focus.
    m_grab.answer = Status::heldElsewhere;
    overlay.present(new QLabel(u"b"_s), { 420, 200 }, { 320, 240 }, false, std::nullopt);
    // Checked without waiting: a keyboard held by another program is not retried like a window
    // that is not viewable yet.
    EXPECT_EQ(overlay.keyboardForm(), OverlayForm::focus);
    // Either sign is accepted, as the focus may already have reached the window or may only have
    // been requested.
    EXPECT_TRUE(m_grab.focusRequests >= 1
                || QGuiApplication::focusWindow() == overlay.window()->windowHandle());
}

// --- the routing ---------------------------------------------------------------------------------

class OverlayRoutingTest : public test::PanelFixture
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the store and the options used below belong
        // to the base fixture.
        PanelFixture::SetUp();
        animationsOff();
        auto deps = options();
        deps.overlays = m_content.services();
        deps.overlays.previews = &m_previews;
        deps.overlays.makeEditorWindows = [this] {
            auto editor = std::make_unique<test::FakeEditorWindows>();
            // The code that calls the factory owns the editor; this pointer only observes it. It
            // stays null until the factory has run, so tests assert it before use.
            m_editor = editor.get();
            return editor;
        };
        makeController(std::move(deps));
        // Each test starts with the panel on screen.
        m_controller->show();
    }

    // These go through m_controller on every call, so they follow whichever controller the fixture
    // holds at that moment.
    OverlayRouter &router() { return m_controller->overlays(); }
    OverlayPanelController &overlay() { return router().overlayController(); }
    PanelUIState &ui() { return m_store->ui(); }
    EditFlow &edit() { return m_store->edit(); }
    QWidget *panelWindow() { return m_controller->window(); }

    // The count covers all previews since the test began, so a second preview is awaited with 2,
    // not 1. Preparation is asynchronous, hence the event loop.
    bool waitForPresented(size_t count)
    {
        return QTest::qWaitFor([&] { return m_previews.presented.size() >= count; }, 10000);
    }
    // Needs at least one presented preview, so call waitForPresented() first.
    qint64 presentedID() { return m_previews.presented.back().id; }

    test::FakePreviewPresenter m_previews;
    test::FakeContentServices m_content;
    test::FakeEditorWindows *m_editor = nullptr;
};

TEST_F(OverlayRoutingTest, APreviewIsPreparedThenShownAndAStalePreparationOpensNothing)
{
    // The hold has to be in place before item 1 is set. Item 2 has none, so it overtakes item 1,
    // whose answer arrives after item 2 is already on screen.
    auto &slowA = m_previews.holdQL(1);
    ui().setPreviewItem(textItem(1, u"alpha"_s));
    EXPECT_TRUE(router().isPreparing());
    EXPECT_FALSE(overlay().isVisible()) << "shown only once prepared";

    // The user moves on before the first preparation is done.
    ui().setPreviewItem(textItem(2, u"beta"_s));
    ASSERT_TRUE(waitForPresented(1));
    EXPECT_EQ(presentedID(), 2);
    slowA.finish(QSize(900, 700));
    // The finished wait reaches the routing as a posted event.
    QCoreApplication::sendPostedEvents();
    // Still one entry, the one for item 2: the late size of 900 x 700 neither opens nor resizes
    // anything.
    EXPECT_EQ(m_previews.presented.size(), 1u) << "the stale preparation opened nothing";

    ASSERT_TRUE(overlay().isVisible());
    EXPECT_TRUE(overlay().isResizable());
    EXPECT_EQ(overlay().frameKey(), u"preview"_s);
    EXPECT_EQ(overlay().window()->geometry(),
              OverlayPanelController::initialFrame(available(), { 700, 500 }));
    EXPECT_EQ(m_grab.lastWindow, quint64(overlay().window()->winId()))
        << "the preview window has the keyboard";

    // The preview's own close action ends it, and the panel gets the keyboard back.
    m_previews.close();
    EXPECT_FALSE(ui().previewItem());
    EXPECT_FALSE(overlay().isVisible());
    EXPECT_EQ(m_grab.lastWindow, quint64(panelWindow()->winId()));
    EXPECT_TRUE(m_grab.held);
}

TEST_F(OverlayRoutingTest, MovingTheSelectionReusesThePreviewWindowAndReCentresIt)
{
    // A size other than the default of 700 x 500 makes the second frame differ from the first even
    // when both are centred.
    m_previews.sizes.insert(2, QSize(500, 400));
    ui().setPreviewItem(textItem(1, u"alpha"_s));
    ASSERT_TRUE(waitForPresented(1));
    QWidget *window = overlay().window();
    // The offset must be gone afterwards: a selection change starts from the centre and does not
    // keep the place the user chose.
    window->move(window->pos() + QPoint(60, 40));

    ui().setPreviewItem(textItem(2, u"beta"_s));
    ASSERT_TRUE(waitForPresented(2));
    EXPECT_EQ(overlay().window(), window);
    EXPECT_EQ(overlay().content()->objectName(), u"preview-2");
    EXPECT_EQ(window->geometry(), OverlayPanelController::initialFrame(available(), { 500, 400 }));
}

// A preview takes precedence over a prompt. The prompt stays in the state meanwhile and needs no
// second request once the preview item is cleared.
TEST_F(OverlayRoutingTest, APromptAskedForOverAPreviewWaitsUntilThePreviewCloses)
{
    ui().setPreviewItem(textItem(1, u"alpha"_s));
    ASSERT_TRUE(waitForPresented(1));

    ui().setCategoryPrompt(CategoryPrompt::create());
    // The run restarts the preparation, which shows the preview again.
    ASSERT_TRUE(waitForPresented(2));
    EXPECT_EQ(overlay().content()->objectName(), u"preview-1");

    ui().setPreviewItem(std::nullopt);
    // No wait here: a prompt needs no preparation, so it is up as soon as the preview item is
    // cleared.
    ASSERT_TRUE(overlay().isVisible());
    EXPECT_FALSE(overlay().isResizable());
    auto *prompt = qobject_cast<CategoryPromptView *>(overlay().content());
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->prompt(), CategoryPrompt::create());
    EXPECT_EQ(overlay().window()->geometry(),
              OverlayPanelController::initialFrame(available(), OverlayRouter::promptSize));

    // A light preview while the prompt is set keeps the prompt window.
    m_previews.lightIDs = { 3 };
    ui().setPreviewItem(textItem(3, u"light"_s));
    ASSERT_TRUE(qobject_cast<CategoryPromptView *>(overlay().content()));
    EXPECT_FALSE(router().isPreparing());
}

// Unlike a light text preview, which leaves an open prompt alone, an image without a known scan
// closes the overlay and starts a scan. The scan's answer then decides whether a preview opens.
TEST_F(OverlayRoutingTest, ALightImageNeverScannedClosesTheOverlayAndItsBarcodeOpensThePreview)
{
    const QString path = m_dir.filePath(u"small.png"_s);
    // Light until a barcode is known for it.
    m_previews.lightWhen = [this](const ClipboardItem &item) {
        if (item.type != ItemType::image)
            return false;
        const auto known = m_content.known.find(item.content);
        return known == m_content.known.end() || known->second.isEmpty();
    };
    // Opened only so that there is a visible overlay for the image to close.
    ui().setCategoryPrompt(CategoryPrompt::create());
    ASSERT_TRUE(overlay().isVisible());
    // Compared with the count afterwards, to show that the panel took the keyboard anew and did
    // not merely have it from before.
    const int grabsBefore = m_grab.grabs;

    ui().setPreviewItem(imageItem(7, path));
    EXPECT_FALSE(overlay().isVisible()) << "the overlay closes at once";
    EXPECT_GT(m_grab.grabs, grabsBefore);
    EXPECT_EQ(m_grab.lastWindow, quint64(panelWindow()->winId())) << "the panel has the keyboard";
    EXPECT_EQ(m_content.scans, 1);

    // The router has to ask again whether the item is light; with the payload known the answer is
    // now no, and the preview is presented with it.
    m_content.finishScan(path, { u"https://example.org/menu"_s });
    ASSERT_TRUE(waitForPresented(1));
    EXPECT_EQ(presentedID(), 7);
    ASSERT_TRUE(m_previews.presented.back().qr);
    EXPECT_EQ(m_previews.presented.back().qr->kind, QRCodeService::Resolved::Kind::url);
    // 640 x 480 is the fake's size for any item with a barcode, so this frame shows that the
    // payload also reached the size request.
    EXPECT_EQ(overlay().window()->geometry(),
              OverlayPanelController::initialFrame(available(), { 640, 480 }));
    EXPECT_TRUE(m_content.decoded.isEmpty()) << "a barcode preview decodes no thumbnail";

    // Another never-scanned image whose card the user left before the scan ended.
    const QString other = m_dir.filePath(u"other.png"_s);
    // Item 8 leaves a scan pending, and item 9 takes its place before that scan ends.
    ui().setPreviewItem(imageItem(8, other));
    ui().setPreviewItem(textItem(9, u"moved on"_s));
    ASSERT_TRUE(waitForPresented(2));
    m_content.finishScan(other, { u"hello"_s });
    // Delivers anything the finished scan has posted, so that a late preview would have appeared
    // before the checks.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ui().previewItem()->id.value, 9);
    EXPECT_EQ(presentedID(), 9) << "nothing opened for the card left behind";
}

TEST_F(OverlayRoutingTest, AnImageWaitsForItsPreviewThumbnailExceptAGif)
{
    const QString photo = m_dir.filePath(u"photo.jpg"_s);
    // An empty list marks the photo as scanned without a barcode, which leaves the thumbnail as
    // the only thing to wait for.
    m_content.known[photo] = {};
    ui().setPreviewItem(imageItem(1, photo));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_content.decoded.contains(photo); }, 10000));
    // The size is known by then.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(m_previews.presented.empty()) << "shown only once the thumbnail is in memory";
    // Marks the thumbnail as cached and ends the wait, which lets the preparation go on to present
    // the photo.
    m_content.finishDecode(photo);
    ASSERT_TRUE(waitForPresented(1));

    // Cached now: no second decode.
    ui().setPreviewItem(imageItem(1, photo));
    ASSERT_TRUE(waitForPresented(2));
    EXPECT_EQ(m_content.decoded.size(), 1);

    // The upper-case suffix shows that the GIF check ignores case. Nothing finishes a decode for
    // this file, so the preview could not appear if it waited for one.
    const QString gif = m_dir.filePath(u"loop.GIF"_s);
    m_content.known[gif] = {};
    ui().setPreviewItem(imageItem(2, gif));
    ASSERT_TRUE(waitForPresented(3));
    EXPECT_FALSE(m_content.decoded.contains(gif));
}

// Both edited items can be set at once, and the image then wins. The panel's window is hidden for
// as long as either is set, while its controller goes on reporting it as visible.
TEST_F(OverlayRoutingTest, EditorsStepThePanelAsideAndOnlyTheImageEditorOpensWhenBothAreSet)
{
    const ClipboardItem text = textItem(1, u"note"_s);
    const ClipboardItem image = imageItem(2, m_dir.filePath(u"i.png"_s));
    edit().setEditingItem(text);
    ASSERT_TRUE(m_editor);
    EXPECT_FALSE(panelWindow()->isVisible());
    EXPECT_TRUE(m_controller->isVisible()) << "the panel still counts as shown";
    ASSERT_EQ(m_editor->shown.size(), 1u);
    EXPECT_EQ(m_editor->shown.back().kind, EditorWindows::Kind::text);

    // The text item is still set at this point, so the image editor takes over without the text
    // edit being cleared.
    edit().setImageEditingItem(image);
    EXPECT_EQ(m_editor->shown.back().kind, EditorWindows::Kind::image);
    EXPECT_EQ(m_editor->shown.back().id, 2);
    // Any run brings the editor forward again with the same item.
    ui().setCategoryPrompt(std::nullopt);
    EXPECT_EQ(m_editor->shown.back().kind, EditorWindows::Kind::image);

    // dismissAllOverlays() leaves the editor open.
    edit().setRenamingItemID(ItemId { 1 });
    m_controller->dismissAllOverlays();
    EXPECT_FALSE(edit().renamingItemID());
    EXPECT_EQ(m_editor->teardowns, 0);
    EXPECT_TRUE(m_editor->open);

    edit().setImageEditingItem(std::nullopt);
    edit().setEditingItem(std::nullopt);
    // One teardown for the two cleared items: the window goes once no edited item is left.
    EXPECT_EQ(m_editor->teardowns, 1);
    EXPECT_TRUE(panelWindow()->isVisible());
    // The panel's window is visible again at once, but the grab may follow later, so it is waited
    // for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_grab.held; }, 10000));
    EXPECT_EQ(m_grab.lastWindow, quint64(panelWindow()->winId())) << "the panel is key again";
}

// A preview, an edit and a rename are all active when the panel hides, and only the edit survives.
TEST_F(OverlayRoutingTest, HidingThePanelClosesTheOverlaysAndEndsARenameButKeepsAnEditor)
{
    ui().setPreviewItem(textItem(1, u"alpha"_s));
    ASSERT_TRUE(waitForPresented(1));
    edit().setEditingItem(textItem(2, u"edited"_s));
    edit().setRenamingItemID(ItemId { 1 });
    // Taken just before hiding, because the fake records each time the editor is brought forward
    // as a new entry.
    const int shownBefore = int(m_editor->shown.size());

    m_controller->hide();
    EXPECT_FALSE(ui().previewItem());
    EXPECT_FALSE(edit().renamingItemID());
    EXPECT_FALSE(overlay().isVisible());
    EXPECT_TRUE(m_editor->open);
    EXPECT_GT(int(m_editor->shown.size()), shownBefore) << "the editor is brought forward";
    // With the panel gone nothing takes the grab again, which leaves the keyboard to the editor.
    EXPECT_FALSE(m_grab.held);
}

// Where the press lands decides the outcome: inside the overlay nothing happens, on the panel only
// the overlay closes, and outside both the panel goes too.
TEST_F(OverlayRoutingTest, APressBesideTheOverlayClosesItAndOnlyAPressInAnotherProgramHidesThePanel)
{
    ui().setCategoryPrompt(CategoryPrompt::create());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay().window()));

    // A press inside the overlay changes nothing.
    QCursor::setPos(overlay().window()->geometry().center());
    m_presses.press();
    EXPECT_TRUE(overlay().isVisible());

    // A press on the panel closes the prompt and gives the panel the keyboard.
    QCursor::setPos(panelWindow()->geometry().topLeft() + QPoint(30, 30));
    m_presses.press();
    EXPECT_FALSE(ui().categoryPrompt());
    EXPECT_FALSE(overlay().isVisible());
    EXPECT_TRUE(m_controller->isVisible());
    EXPECT_EQ(m_grab.lastWindow, quint64(panelWindow()->winId()));

    // A press in another program closes the prompt without handing the keyboard back, and the
    // panel hides.
    ui().setCategoryPrompt(CategoryPrompt::create());
    // Makes sure that the overlay was the last to take the keyboard; the check on lastWindow below
    // would prove nothing otherwise.
    ASSERT_EQ(m_grab.lastWindow, quint64(overlay().window()->winId()));
    QCursor::setPos(QPoint(0, 0));
    // The corner only stands for another program if the panel does not cover it, so the test stops
    // here when it does.
    ASSERT_FALSE(panelWindow()->frameGeometry().contains(QCursor::pos()));
    m_presses.press();
    EXPECT_FALSE(ui().categoryPrompt());
    EXPECT_FALSE(m_controller->isVisible());
    // The last grab is still the overlay's. Taking the keyboard for a panel about to hide would
    // pull it away from the program just pressed.
    EXPECT_NE(m_grab.lastWindow, quint64(panelWindow()->winId()))
        << "the panel did not take the keyboard back";
    EXPECT_FALSE(m_grab.held);
}

TEST_F(OverlayRoutingTest, TheStandInEditorGivesTheEditUpAndThePanelComesBack)
{
    auto deps = options();
    makeController(std::move(deps));
    m_controller->show();
    edit().setEditingItem(textItem(1, u"note"_s));
    EXPECT_FALSE(panelWindow()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edit().editingItem(); }, 10000));
    EXPECT_TRUE(panelWindow()->isVisible());
    EXPECT_FALSE(m_controller->overlays().editorController().askConvertToImage());

    // The stand-in previews present nothing.
    ui().setPreviewItem(textItem(2, u"x"_s));
    // Waits for the preparation to end, since an overlay that is not visible yet would prove
    // nothing while it is still running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_controller->overlays().isPreparing(); }, 10000));
    EXPECT_FALSE(m_controller->overlays().overlayController().isVisible());
}

// The preview of a photo decodes it once: the barcode scan waits for the preview-sized thumbnail
// and scans that, and both answers are remembered.
TEST(OverlayContentServices, TheBarcodeScanOfAPreviewUsesItsDecodedThumbnail)
{
    QRCodeService barcodes;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ThumbnailService thumbnails(dir.filePath(u"thumbnails"_s));
    // A fixed side keeps the thumbnail size independent of the screen the test runs on.
    thumbnails.setScreenPixelSide([] { return 1920; });
    // Both services are built first and stay alive to the end of the test, as the callbacks work
    // on them.
    const OverlayServices services = OverlayServices::fromContentServices(barcodes, thumbnails);
    // Calling an empty std::function would throw, so the test stops here if the callback was not
    // filled in.
    ASSERT_TRUE(services.warmBarcodesFromPreviewThumbnail);

    const QString code = test::testDataPath(u"services/qr-link.png"_s);
    QFuture<QStringList> scan = services.warmBarcodesFromPreviewThumbnail(code);
    // The wait keeps the event loop turning. Calling result() straight away would block this
    // thread until the scan is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scan.isFinished(); }, 20000));
    // The non-ASCII query shows that the payload comes through decoding with its characters
    // intact.
    EXPECT_EQ(scan.result(), QStringList { u"https://example.org/mopsel?q=剪貼簿"_s });
    EXPECT_EQ(thumbnails.decodesStarted(), 1);
    // One call has to fill both memories: the thumbnail for showing the preview and the payloads
    // for the next scan.
    EXPECT_TRUE(thumbnails.cached(code, ThumbnailService::previewDimension));
    EXPECT_TRUE(barcodes.cached(code));

    // Remembered: no second decode and no second scan.
    scan = services.warmBarcodesFromPreviewThumbnail(code);
    // Finished on return, with no turn of the event loop, so the answer came from memory.
    EXPECT_TRUE(scan.isFinished());
    EXPECT_EQ(thumbnails.decodesStarted(), 1);

    // A file that gives no picture is scanned on its own and answers nothing.
    const QString missing = dir.filePath(u"missing.png"_s);
    scan = services.warmBarcodesFromPreviewThumbnail(missing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scan.isFinished(); }, 20000));
    EXPECT_EQ(scan.result(), QStringList());
    // The empty answer is remembered as well: cached() holds an empty list here, which is
    // different from having no answer.
    EXPECT_EQ(barcodes.cached(missing), QStringList());
}

} // namespace
} // namespace mopsel
