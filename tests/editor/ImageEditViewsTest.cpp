// SPDX-License-Identifier: GPL-3.0-or-later
// The image editor's canvas and markup bar driven by QTest's pointer and keys, offscreen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>

#include "Core/Localization/L10n.h"
#include "Core/Panel/EditFlow.h"
#include "UI/OverlayWindow/CropRectOverlay.h"
#include "UI/OverlayWindow/Editor/ImageEditCanvas.h"
#include "UI/OverlayWindow/Editor/ImageEditToolbar.h"
#include "UI/OverlayWindow/Editor/MarkupBar.h"
#include "editor/ImageEditorFixture.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

// Checks that the canvas and the markup bar stay in step with the editing state they share. Each
// test but the last begins with open(), sends pointer and key events to the widgets, then reads
// the outcome back from state().markup(), the bar or the store's edit flow. Positions are
// fractions of the image that at() turns into canvas pixels, so a test names the same spot
// whatever the image's size. Choosing the active tool a second time switches it off, which makes
// the order of chooseTool() calls part of each scenario.
class ImageEditViewsTest : public ImageEditorFixture
{
protected:
    // Valid only once an editor has been built: m_overlay is null before that, and after a second
    // open() it points at the newer editor.
    ImageEditCanvas &canvas() { return *m_overlay->canvas(); }
    MarkupBar &bar() { return *m_overlay->markupBar(); }

    // Opens the editor on a plain image of that size, in an 800 × 600 window (a canvas of
    // 800 × 508 under the bars).
    void open(QSize image)
    {
        // The item is stored and handed to the edit flow before the editor is built on it. The
        // helper returns void because GoogleTest's ASSERT macros leave a function with a plain
        // return.
        m_item = addPlainImage(image.width(), image.height());
        store().edit().setImageEditingItem(m_item);
        makeOverlay(m_item);
        // A widget gets the keyboard focus only in the active window, so the text tests' waits for
        // the field's focus depend on this.
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        // The pixel values expected below are worked out from this size: the bars take 92 of the
        // window's 600 rows.
        ASSERT_EQ(canvas().size(), QSize(800, 508));
    }

    // A point of the image (fractions) on the canvas.
    QPoint at(QPointF n)
    {
        // Read on each call, so a fraction still lands on the same spot of the image after a
        // resize. A 400 × 200 image is fitted at (200, 154), so (0.2, 0.4) becomes (200 + 80, 154
        // + 80) = (280, 234).
        const QRectF f = canvas().fitted();
        return QPointF(f.left() + n.x() * f.width(), f.top() + n.y() * f.height()).toPoint();
    }

    // QTest takes a null point, which QPoint(0, 0) is, as a request for the widget's centre, so
    // these helpers can't reach the canvas's top left pixel.
    void press(QPoint p) { QTest::mousePress(&canvas(), Qt::LeftButton, {}, p); }
    void move(QPoint p) { QTest::mouseMove(&canvas(), p); }
    void release(QPoint p) { QTest::mouseRelease(&canvas(), Qt::LeftButton, {}, p); }
    void clickAt(QPoint p)
    {
        // No move in between: the gesture has no length, which is what tells a click from a drag
        // in the tests below.
        press(p);
        release(p);
    }
    void dragFrom(QPoint from, QPoint to)
    {
        // The stop halfway gives a stroke a point between its ends: start, middle and end are the
        // three points the pen test counts on.
        press(from);
        move((from + to) / 2);
        move(to);
        release(to);
    }

    ClipboardItem m_item;
};

TEST_F(ImageEditViewsTest, TheImageIsFittedAndCentred)
{
    open({ 1600, 800 });
    // The width decides the scale: min(800 / 1600, 508 / 800) = 0.5 gives 800 × 400, and the 108
    // spare rows are split into 54 above and 54 below.
    EXPECT_EQ(canvas().fitted(), QRectF(0, 54, 800, 400));
    m_state.reset();
    // Building the second editor replaces m_window, which destroys the first window together with
    // its editor.
    open({ 200, 100 });
    // Not enlarged although there is room: (800 - 200) / 2 = 300 and (508 - 100) / 2 = 204.
    EXPECT_EQ(canvas().fitted(), QRectF(300, 204, 200, 100));
    EXPECT_FALSE(canvas().showsSpinner());
}

// The pen differs from the shape tools in two ways: a bare click leaves a mark, and a press on an
// existing annotation starts a stroke instead of taking hold of it.
TEST_F(ImageEditViewsTest, PenDotsAndStrokesDrawOverAnnotations)
{
    open({ 400, 200 });
    state().markup().chooseTool(MarkupTool::rect);
    dragFrom(at({ 0.2, 0.2 }), at({ 0.6, 0.6 }));
    ASSERT_EQ(state().markup().annotations().size(), 1);
    // A copy, kept to prove later that the stroke across the rectangle's edge did not move it.
    const QList<QPointF> rect = state().markup().annotations().first().points;

    bar().toolButton(MarkupTool::pen)->click();
    ASSERT_EQ(state().markup().activeTool(), MarkupTool::pen);
    clickAt(at({ 0.9, 0.9 }));
    ASSERT_EQ(state().markup().annotations().size(), 2);
    const MarkupAnnotation dot = state().markup().annotations().last();
    EXPECT_EQ(dot.tool, MarkupTool::pen);
    // One point: the dot drawn as wide as the line.
    EXPECT_EQ(dot.points.size(), 1);

    // A stroke starting on the rectangle's edge draws; the rectangle stays where it was.
    dragFrom(at({ 0.2, 0.4 }), at({ 0.5, 0.9 }));
    // The stroke began at (0.2, 0.4), on the left edge of the rectangle that spans 0.2 to 0.6 both
    // ways. With a shape tool the same drag would have moved the rectangle and left the count at
    // 2.
    ASSERT_EQ(state().markup().annotations().size(), 3);
    EXPECT_EQ(state().markup().annotations().first().points, rect);
    EXPECT_EQ(state().markup().annotations().last().tool, MarkupTool::pen);
    EXPECT_GE(state().markup().annotations().last().points.size(), 3);
    EXPECT_FALSE(state().markup().selectedAnnotationID());
}

TEST_F(ImageEditViewsTest, ShapesNeedADragAndAreClampedOntoTheImage)
{
    open({ 400, 200 });
    // With the arrow a click on empty space must leave neither an annotation nor a draft, since a
    // leftover draft would belong to a gesture that is already over.
    state().markup().chooseTool(MarkupTool::arrow);
    clickAt(at({ 0.5, 0.5 }));
    EXPECT_TRUE(state().markup().annotations().isEmpty());
    EXPECT_FALSE(state().markup().draft());

    // Both ends below the image: clamped onto its bottom edge, and still committed.
    const QRectF f = canvas().fitted();
    // The fitted image spans x 200 to 600 and y 154 to 354, so the drag runs from (250, 384) to
    // (350, 414), below the image but still on the canvas.
    dragFrom(QPoint(int(f.left() + 50), int(f.bottom() + 30)),
             QPoint(int(f.left() + 150), int(f.bottom() + 60)));
    ASSERT_EQ(state().markup().annotations().size(), 1);
    const QList<QPointF> points = state().markup().annotations().first().points;
    ASSERT_EQ(points.size(), 2);
    // Compared exactly because clamping sets the bound itself, while x comes from pixels: 50 / 400
    // = 0.125 and 150 / 400 = 0.375.
    EXPECT_EQ(points[0].y(), 1.0);
    EXPECT_EQ(points[1].y(), 1.0);
    EXPECT_NEAR(points[0].x(), 0.125, 0.01);
    EXPECT_NEAR(points[1].x(), 0.375, 0.01);
}

// With a shape tool active, a press on an existing annotation's edge takes hold of it instead of
// drawing: a click selects it and adopts its style, a drag moves it.
TEST_F(ImageEditViewsTest, AShapeToolSelectsOrMovesAnAnnotation)
{
    open({ 400, 200 });
    state().markup().chooseColor(2);
    state().markup().chooseWidth(MarkupWidth::thick);
    state().markup().chooseTool(MarkupTool::rect);
    dragFrom(at({ 0.1, 0.1 }), at({ 0.3, 0.3 }));
    // Nothing is selected after drawing, so this changes only the style for the next annotation.
    // The rectangle keeps colour 2 and the thick line, which the click below must bring back.
    state().markup().chooseColor(4);
    state().markup().chooseWidth(MarkupWidth::thin);
    const QUuid id = state().markup().annotations().first().id;

    // A click takes its colour and width.
    clickAt(at({ 0.1, 0.2 }));
    EXPECT_EQ(state().markup().selectedAnnotationID(), id);
    EXPECT_EQ(state().markup().colorIndex(), 2);
    EXPECT_EQ(state().markup().markupWidth(), MarkupWidth::thick);
    EXPECT_EQ(state().markup().annotations().size(), 1);

    // A drag moves it and selects it, without taking them.
    state().markup().chooseColor(5);
    // With the rectangle selected, choosing a colour restyles it as well as setting the current
    // colour.
    EXPECT_EQ(state().markup().annotations().first().colorIndex, 5);
    state().markup().chooseColor(1);
    // Drops what the earlier steps published, so that published() further down can only be true
    // because of the move.
    forgetPublished();
    const QList<QPointF> before = state().markup().annotations().first().points;
    dragFrom(at({ 0.1, 0.2 }), at({ 0.3, 0.4 }));
    ASSERT_EQ(state().markup().annotations().size(), 1);
    const QList<QPointF> after = state().markup().annotations().first().points;
    // Moved from x 0.1 to 0.3 and from y 0.2 to 0.4. The tolerance covers rounding to whole
    // pixels, where one pixel is 0.0025 of the width and 0.005 of the height.
    EXPECT_NEAR(after[0].x() - before[0].x(), 0.2, 0.01);
    EXPECT_NEAR(after[0].y() - before[0].y(), 0.2, 0.01);
    EXPECT_EQ(state().markup().selectedAnnotationID(), id);
    EXPECT_EQ(state().markup().colorIndex(), 1);
    EXPECT_TRUE(published());

    // Dragged far into a corner, it stops as a block at the edges.
    dragFrom(at({ 0.3, 0.4 }), QPoint(2000, 2000));
    const QList<QPointF> cornered = state().markup().annotations().first().points;
    // The rectangle now spans 0.3 to 0.5 both ways, so stopped at the corner it must span 0.8 to
    // 1.0. Clamping each point by itself would squash it to nothing, hence the check that its
    // width survives.
    const qreal width = after[1].x() - after[0].x();
    EXPECT_DOUBLE_EQ(std::max(cornered[0].x(), cornered[1].x()), 1.0);
    EXPECT_DOUBLE_EQ(std::max(cornered[0].y(), cornered[1].y()), 1.0);
    EXPECT_NEAR(cornered[1].x() - cornered[0].x(), width, 1e-9);
}

// Both rectangles have their left edge at x = 0.1, the first from y 0.1 to 0.5 and the second from
// 0.2 to 0.7. The click at y = 0.3 lies on both edges, and the one drawn last has to win.
TEST_F(ImageEditViewsTest, TheTopmostOfTwoOverlappingAnnotationsIsTaken)
{
    open({ 400, 200 });
    state().markup().chooseTool(MarkupTool::rect);
    dragFrom(at({ 0.1, 0.1 }), at({ 0.5, 0.5 }));
    // Started off the first, so that it draws rather than moves it.
    dragFrom(at({ 0.7, 0.7 }), at({ 0.1, 0.2 }));
    ASSERT_EQ(state().markup().annotations().size(), 2);
    clickAt(at({ 0.1, 0.3 }));
    EXPECT_EQ(state().markup().selectedAnnotationID(), state().markup().annotations().last().id);
}

// Follows one text field through its entries: it opens at a click, commits on Return or on a click
// elsewhere, and closes without a trace when it holds only blanks.
TEST_F(ImageEditViewsTest, TheTextToolOpensCommitsAndSelects)
{
    open({ 400, 200 });
    bar().toolButton(MarkupTool::text)->click();
    QLineEdit *field = canvas().textField();

    // A click opens an entry, focused, at the point.
    clickAt(at({ 0.2, 0.2 }));
    ASSERT_TRUE(field->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
    EXPECT_EQ(field->pos(), at({ 0.2, 0.2 }));
    EXPECT_EQ(field->width(), ImageEditCanvas::textFieldWidth);
    EXPECT_EQ(field->placeholderText(), u"Type text…"_s);
    EXPECT_TRUE(field->font().bold());
    QTest::keyClicks(field, u"First"_s);
    // Typing alone already marks the edit as changed, before anything is committed.
    EXPECT_TRUE(store().edit().imageEditDirty());

    // Return commits it.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(field->isVisible());
    ASSERT_EQ(state().markup().annotations().size(), 1);
    EXPECT_EQ(state().markup().annotations().first().text, u"First"_s);

    // A click on the text selects it instead of opening an entry.
    clickAt(at({ 0.2, 0.2 }) + QPoint(4, 6));
    // The click goes 4 pixels right and 6 down from the entry's corner, so that it falls inside
    // the drawn text and not on its border.
    EXPECT_EQ(state().markup().selectedAnnotationID(), state().markup().annotations().first().id);
    EXPECT_FALSE(state().markup().textPlacement());

    // While typing, a click elsewhere commits and opens nothing; the next click opens one.
    clickAt(at({ 0.6, 0.6 }));
    ASSERT_TRUE(field->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
    // The field must really hold the focus by now, or the click that follows would take no focus
    // from it.
    QTest::keyClicks(field, u"Second"_s);
    clickAt(at({ 0.8, 0.3 }));
    // The click that ends an entry is used up by the commit. Without that rule each commit by
    // mouse would open another empty entry under the pointer.
    EXPECT_FALSE(state().markup().textPlacement());
    ASSERT_EQ(state().markup().annotations().size(), 2);
    EXPECT_EQ(state().markup().annotations().last().text, u"Second"_s);
    clickAt(at({ 0.8, 0.3 }));
    EXPECT_TRUE(state().markup().textPlacement());

    // A blank entry closed by a focus loss leaves nothing and no time stamp.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
    QTest::keyClicks(field, u"  "_s);
    // Moves the focus within the same window, which closes the entry. Losing it to another window
    // must not, as the next test shows.
    canvas().setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(state().markup().textPlacement());
    EXPECT_EQ(state().markup().annotations().size(), 2);
    EXPECT_FALSE(state().markup().lastFocusCommitAt());
}

// A user who looks something up in another window must find the half-typed text as it was: still
// open, not committed and not dropped.
TEST_F(ImageEditViewsTest, AnotherWindowTakingTheFocusLeavesTheEntryOpen)
{
    open({ 400, 200 });
    state().markup().chooseTool(MarkupTool::text);
    clickAt(at({ 0.3, 0.3 }));
    QLineEdit *field = canvas().textField();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
    QTest::keyClicks(field, u"half"_s);

    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_TRUE(state().markup().textPlacement());
    // The state holds the typed text itself, so it can be checked without asking the field.
    EXPECT_EQ(state().markup().textInput(), u"half"_s);
    EXPECT_TRUE(state().markup().annotations().isEmpty());
}

// Without a tool the canvas can still select and clear a selection, but it draws nothing, and it
// takes gestures only once there is an annotation to select.
TEST_F(ImageEditViewsTest, WithoutAToolAClickClearsTheSelection)
{
    open({ 400, 200 });
    // Nothing to select: the canvas takes no gestures.
    EXPECT_FALSE(state().markup().takesGestures());
    clickAt(at({ 0.5, 0.5 }));
    EXPECT_TRUE(state().markup().annotations().isEmpty());

    state().markup().chooseTool(MarkupTool::line);
    dragFrom(at({ 0.1, 0.5 }), at({ 0.9, 0.5 }));
    // The second choice of the same tool switches it off, which the assertion below confirms
    // before the clicks rely on it.
    state().markup().chooseTool(MarkupTool::line);
    ASSERT_FALSE(state().markup().activeTool());
    clickAt(at({ 0.5, 0.5 }));
    ASSERT_TRUE(state().markup().selectedAnnotationID());
    // At y = 174, 80 pixels above the line at y = 254, so the click counts as empty space.
    clickAt(at({ 0.5, 0.1 }));
    EXPECT_FALSE(state().markup().selectedAnnotationID());
    // A drag on empty space without a tool draws nothing.
    dragFrom(at({ 0.2, 0.1 }), at({ 0.4, 0.2 }));
    EXPECT_EQ(state().markup().annotations().size(), 1);
}

// While cropping, the pointer belongs to the crop rectangle, and the markup below must neither
// grow nor move.
TEST_F(ImageEditViewsTest, CropModeTakesThePointerAndLiesOnTop)
{
    open({ 400, 200 });
    state().markup().chooseTool(MarkupTool::rect);
    dragFrom(at({ 0.1, 0.1 }), at({ 0.3, 0.3 }));
    state().setCropMode(true);
    CropRectOverlay *crop = canvas().cropOverlay();
    ASSERT_TRUE(crop->isVisible());
    EXPECT_EQ(crop->bounds(), canvas().fitted());
    // Shows where a real pointer would land. The drag below is sent by QTest to the canvas itself,
    // past the overlay, so it tests that the canvas refuses to draw too.
    EXPECT_EQ(canvas().childAt(at({ 0.5, 0.5 })), crop);
    EXPECT_FALSE(state().markup().takesGestures());
    dragFrom(at({ 0.5, 0.5 }), at({ 0.8, 0.8 }));
    EXPECT_EQ(state().markup().annotations().size(), 1);
    // Choosing a tool ends crop mode and hides the rectangle.
    bar().toolButton(MarkupTool::pen)->click();
    EXPECT_FALSE(crop->isVisible());
}

// Annotations are kept as fractions of the image, so a resize leaves their points alone and
// changes only where they appear. The open text field is a real widget and has to be moved along.
TEST_F(ImageEditViewsTest, AResizeMovesImageMarkupAndFieldTogether)
{
    open({ 1600, 800 });
    state().markup().chooseTool(MarkupTool::rect);
    dragFrom(at({ 0.25, 0.25 }), at({ 0.5, 0.5 }));
    const QList<QPointF> points = state().markup().annotations().first().points;
    state().markup().chooseTool(MarkupTool::text);
    clickAt(at({ 0.75, 0.75 }));
    ASSERT_TRUE(canvas().textField()->isVisible());

    m_window->resize(600, 400);
    // The layout follows the window's new size in its own time, so the canvas is waited for before
    // it is measured.
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas().width() == 600; }, 2000));
    const QRectF f = canvas().fitted();
    EXPECT_EQ(f.width(), 600);
    // The canvas is now 600 × 308, since 400 rows less 92 for the bars remain. The scale 600 /
    // 1600 = 0.375 gives 600 × 300.
    EXPECT_EQ(f.height(), 300);
    EXPECT_EQ(state().markup().annotations().first().points, points);
    EXPECT_EQ(canvas().textField()->pos(), at({ 0.75, 0.75 }));
    // A click on the moved rectangle's edge still finds it.
    state().markup().commitPendingText();
    // The empty entry was closed first and added no annotation, so the click below has only the
    // rectangle to find.
    state().markup().chooseTool(MarkupTool::rect);
    clickAt(at({ 0.25, 0.4 }));
    EXPECT_EQ(state().markup().selectedAnnotationID(), state().markup().annotations().first().id);
}

// Walks one text annotation through its life and checks at each stage which buttons are enabled or
// visible and which hint is shown.
TEST_F(ImageEditViewsTest, TheBarsButtonsFollowTheState)
{
    open({ 400, 200 });
    EXPECT_FALSE(bar().deleteButton()->isEnabled());
    EXPECT_FALSE(bar().undoButton()->isEnabled());
    // The shortcut has to be switched along with the button, as Ctrl+Z would otherwise act while
    // the button says there is nothing to undo.
    EXPECT_FALSE(bar().undoShortcut()->isEnabled());
    EXPECT_EQ(bar().hint(), QString());
    for (QAbstractButton *button : { bar().deleteButton(), bar().undoButton() })
        EXPECT_EQ(button->size(), QSize(26, 24));
    EXPECT_EQ(bar().toolButton(MarkupTool::pen)->size(), QSize(30, 26));
    EXPECT_EQ(bar().colorDot(0)->size(), QSize(22, 22));
    EXPECT_EQ(bar().widthDot(MarkupWidth::thin)->size(), QSize(24, 24));
    EXPECT_EQ(bar().undoButton()->toolTip(), u"Undo last annotation (Ctrl+Z)"_s);

    bar().toolButton(MarkupTool::text)->click();
    EXPECT_EQ(bar().hint(), u"Click image to place text, Enter to commit, drag to move"_s);
    clickAt(at({ 0.4, 0.4 }));
    QTest::keyClicks(canvas().textField(), u"Size"_s);
    QTest::keyClick(canvas().textField(), Qt::Key_Return);
    EXPECT_TRUE(bar().undoButton()->isEnabled());
    EXPECT_TRUE(bar().undoShortcut()->isEnabled());
    clickAt(at({ 0.4, 0.4 }) + QPoint(4, 6));
    ASSERT_TRUE(state().markup().selectedAnnotationID());
    EXPECT_TRUE(bar().deleteButton()->isEnabled());
    EXPECT_TRUE(bar().largerButton()->isVisible());
    // The hint depends on the selection as well as the tool: the text tool is still active, but a
    // selected text brings up the resizing advice.
    EXPECT_EQ(bar().hint(), u"A- / A+ to resize, Delete to remove"_s);
    bar().largerButton()->click();
    // Each step multiplies or divides by 1.2, so one step up and two down go 1 → 1.2 → 1 → 0.833.
    EXPECT_NEAR(state().markup().annotations().first().fontScale, 1.2, 1e-9);
    bar().smallerButton()->click();
    bar().smallerButton()->click();
    EXPECT_NEAR(state().markup().annotations().first().fontScale, 1.0 / 1.2, 1e-9);

    // A colour dot restyles the selection; the delete button removes it.
    QTest::mouseClick(bar().colorDot(3), Qt::LeftButton);
    EXPECT_EQ(state().markup().annotations().first().colorIndex, 3);
    bar().deleteButton()->click();
    EXPECT_TRUE(state().markup().annotations().isEmpty());
    EXPECT_FALSE(bar().deleteButton()->isEnabled());
    EXPECT_FALSE(bar().largerButton()->isVisible());

    L10n::setLanguage(L10n::Language::hant);
    bar().refresh();
    // With the selection deleted and the text tool still active, the hint is the one for placing
    // text again, now in Chinese.
    EXPECT_EQ(bar().hint(), u"點圖片放置文字，Enter 確認；拖曳可移動"_s);
    EXPECT_EQ(bar().undoButton()->toolTip(), u"撤銷上一筆標註（Ctrl+Z）"_s);
}

// Undo deals with the open entry first and only then with committed annotations, one per key
// press.
TEST_F(ImageEditViewsTest, CtrlZUndoesAndWinsOverTheFieldsOwnUndo)
{
    open({ 400, 200 });
    state().markup().chooseTool(MarkupTool::line);
    dragFrom(at({ 0.1, 0.9 }), at({ 0.9, 0.9 }));
    state().markup().chooseTool(MarkupTool::text);
    clickAt(at({ 0.2, 0.2 }));
    QLineEdit *field = canvas().textField();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
    QTest::keyClicks(field, u"typed"_s);

    // Sent to the field, not the canvas: QLineEdit has an undo of its own on these keys, which
    // would only take back typing and leave the entry open.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(state().markup().textPlacement());
    ASSERT_EQ(state().markup().annotations().size(), 1);
    EXPECT_EQ(state().markup().annotations().first().tool, MarkupTool::line);

    QTest::keyClick(&canvas(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(state().markup().annotations().isEmpty());

    // With nothing to undo, Ctrl+Z in an entry leaves its text alone.
    clickAt(at({ 0.5, 0.5 }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
    QTest::keyClicks(field, u"stay"_s);
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    // The same keys dropped the entry earlier, when a committed line stood on the image. With no
    // annotation there is nothing to undo, and neither the bar nor the field may touch the text.
    EXPECT_EQ(field->text(), u"stay"_s);
    EXPECT_EQ(state().markup().textInput(), u"stay"_s);
}

// A transform replaces the image the annotations lie on, so tools, undo and drawing are all held
// back until it has ended.
TEST_F(ImageEditViewsTest, EverythingIsInertDuringATransform)
{
    open({ 400, 200 });
    state().markup().chooseTool(MarkupTool::rect);
    dragFrom(at({ 0.1, 0.1 }), at({ 0.3, 0.3 }));
    state().setTransforming(true);
    EXPECT_FALSE(bar().isEnabled());
    EXPECT_FALSE(bar().undoShortcut()->isEnabled());
    EXPECT_FALSE(m_overlay->toolbar()->isEnabled());
    EXPECT_TRUE(canvas().showsSpinner());
    QTest::mouseClick(bar().toolButton(MarkupTool::pen), Qt::LeftButton);
    QTest::keyClick(&canvas(), Qt::Key_Z, Qt::ControlModifier);
    dragFrom(at({ 0.5, 0.5 }), at({ 0.9, 0.9 }));
    EXPECT_EQ(state().markup().activeTool(), MarkupTool::rect);
    // An undo getting through would have left 0 annotations, a drawn rectangle 2.
    EXPECT_EQ(state().markup().annotations().size(), 1);
    state().setTransforming(false);
    EXPECT_TRUE(bar().isEnabled());
    EXPECT_FALSE(canvas().showsSpinner());
}

// When the bar runs out of width, the hint is the part that gives way: it ends in an ellipsis,
// while the buttons keep their fixed sizes and stay inside the bar.
TEST_F(ImageEditViewsTest, ALongHintIsCutWhileTheControlsKeepTheirSizes)
{
    open({ 400, 200 });
    state().markup().chooseTool(MarkupTool::text);
    // Lifts the window's own minimum, which could otherwise keep it from shrinking to 720.
    m_window->setMinimumSize(0, 0);
    m_window->resize(720, 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar().width() == 720; }, 2000));
    const QString hint = bar().hint();
    EXPECT_EQ(hint, u"Click image to place text, Enter to commit, drag to move"_s);
    EXPECT_NE(bar().shownHint(), hint);
    // More than the ellipsis must remain: some of the words have to be readable.
    EXPECT_GT(bar().shownHint().size(), 3);
    EXPECT_TRUE(bar().shownHint().endsWith(u'…')) << bar().shownHint().toStdString();
    EXPECT_EQ(bar().toolButton(MarkupTool::text)->size(), QSize(30, 26));
    EXPECT_EQ(bar().undoButton()->size(), QSize(26, 24));
    EXPECT_LE(bar().undoButton()->geometry().right(), bar().width() - 14);

    m_window->resize(1200, 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar().width() == 1200; }, 2000));
    // The cut is made for the current width only. hint() kept the whole text, so it comes back
    // once there is room.
    EXPECT_EQ(bar().shownHint(), hint);
}

TEST_F(ImageEditViewsTest, AFailedSaveShowsTheAlertAndKeepsTheEdit)
{
    open({ 300, 200 });
    state().markup().chooseTool(MarkupTool::rect);
    dragFrom(at({ 0.1, 0.1 }), at({ 0.3, 0.3 }));
    bool alerted = false;
    // Set up before save(), so that the answer is ready when the alert appears.
    // QMessageBox::button() gives null when the box has no OK button, and then the first button is
    // pressed.
    whileAlert(u"Couldn't save the edit"_s, [&](QMessageBox &box) {
        alerted = true;
        box.button(QMessageBox::Ok) ? box.button(QMessageBox::Ok)->click()
                                    : box.buttons().first()->click();
    });
    {
        // Its own block, so that the limit lives no longer than the failing save.
        FileSizeLimit limit(64);
        state().save();
        ASSERT_TRUE(QTest::qWaitFor([&] { return alerted; }, 10000));
    }
    EXPECT_FALSE(state().isSaving());
    // The user must be able to try again: the item is still being edited, still marked as changed,
    // and the rectangle is still there.
    EXPECT_TRUE(store().edit().imageEditingItem());
    EXPECT_TRUE(store().edit().imageEditDirty());
    EXPECT_EQ(state().markup().annotations().size(), 1);
}

TEST_F(ImageEditViewsTest, TheFailedStateShowsNoImageAndNoSpinner)
{
    m_item = addPlainImage(20, 20);
    // An image item's content is the path of its file. Emptying that file between storing the item
    // and building the editor makes the load fail, which is why open(), doing both at once, is not
    // used here.
    QFile broken(m_item.content);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.close();
    makeOverlay(m_item);
    EXPECT_TRUE(state().loadFailed());
    EXPECT_FALSE(canvas().showsSpinner());
    EXPECT_TRUE(canvas().fitted().isEmpty());
}

} // namespace
} // namespace mopsel::test
