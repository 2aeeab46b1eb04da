// SPDX-License-Identifier: GPL-3.0-or-later
// The image editor's markup layer without widgets, in a state over a real store: committing the
// typed text, deleting, the markup bar's actions, the context hint, undo, and the canvas's
// fitting and normalising.
#include <gtest/gtest.h>

#include <functional>

#include <QSignalSpy>

#include "Core/Panel/EditFlow.h"
#include "Services/ImageEditing/MarkupRender.h"
#include "UI/OverlayWindow/Editor/ImageMarkupLayer.h"
#include "editor/ImageEditorFixture.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

// Drives the markup layer through a real editor state, partly by direct calls and partly by
// simulated strokes and clicks, then checks annotations, selection and whether the layer
// published. Setup adds a 200 by 100 image, makes it the store's editing item and builds a state
// for it. Table-driven tests call makeState again per case, so tools, annotations and crop mode
// from one case don't reach the next. Where publishing matters, forgetPublished comes right before
// the step under test, so that published() speaks for that step alone. Points given to the layer
// are fractions of the image, from 0 to 1.
class ImageMarkupLayerTest : public ImageEditorFixture
{
protected:
    void SetUp() override
    {
        ImageEditorFixture::SetUp();
        m_item = addPlainImage(200, 100);
        store().edit().setImageEditingItem(m_item);
        makeState(m_item);
    }

    // Looks the layer up through the current state on each call, so it stays right after makeState
    // has built another state. Don't keep the returned reference across a makeState.
    ImageMarkupLayer &markup() { return state().markup(); }

    ClipboardItem m_item;
};

TEST_F(ImageMarkupLayerTest, CommittingABlankTextAddsNothingButStillPublishes)
{
    markup().chooseTool(MarkupTool::text);
    markup().openTextEntry({ 0.3, 0.3 });
    markup().setTextInput(u"   "_s);
    // Choosing the tool, opening the entry and typing come before this, so a publish seen below
    // can only stem from the commit.
    forgetPublished();
    markup().commitPendingText();
    EXPECT_FALSE(markup().textPlacement());
    EXPECT_TRUE(markup().textInput().isEmpty());
    EXPECT_TRUE(markup().annotations().isEmpty());
    EXPECT_TRUE(published());
    // Closing the entry is published, yet a blank text leaves the image unchanged, so the edit
    // must not count as dirty.
    EXPECT_FALSE(store().edit().imageEditDirty());

    // A text keeps what was typed, untrimmed, at the entry's point.
    markup().openTextEntry({ 0.3, 0.4 });
    markup().setTextInput(u" Hi "_s);
    markup().commitPendingText();
    ASSERT_EQ(markup().annotations().size(), 1);
    const MarkupAnnotation &text = markup().annotations().first();
    EXPECT_EQ(text.text, u" Hi "_s);
    EXPECT_EQ(text.points, QList<QPointF>({ QPointF(0.3, 0.4) }));
    EXPECT_EQ(text.width, MarkupWidth::medium);
    EXPECT_EQ(text.fontScale, 1.0);
}

TEST_F(ImageMarkupLayerTest, DeleteRemovesOnlyAnExistingSelection)
{
    draw(MarkupTool::line, { 0.1, 0.1 }, { 0.9, 0.1 });
    draw(MarkupTool::line, { 0.1, 0.8 }, { 0.9, 0.8 });
    // The id is kept because positions shift: once the first line is gone, the second one sits at
    // index 0.
    const QUuid first = markup().annotations().at(0).id;

    // Nothing selected: nothing happens.
    forgetPublished();
    // The request goes through the store, not the layer, so this also covers the path from the
    // store's edit state to the layer.
    store().edit().requestImageEditDelete();
    EXPECT_EQ(markup().annotations().size(), 2);
    EXPECT_FALSE(published());

    // The first line clicked and deleted.
    markup().chooseTool(MarkupTool::line);
    // Halfway along the first line at y 0.1, far from the second at y 0.8, so the hit is
    // unambiguous.
    click({ 0.5, 0.1 });
    ASSERT_EQ(markup().selectedAnnotationID(), first);
    store().edit().requestImageEditDelete();
    ASSERT_EQ(markup().annotations().size(), 1);
    EXPECT_NE(markup().annotations().first().id, first);
    EXPECT_FALSE(markup().selectedAnnotationID());
    EXPECT_TRUE(published());
}

TEST_F(ImageMarkupLayerTest, ToolButtonsToggleAndEndCropMode)
{
    struct Case
    {
        const char *name;
        std::optional<MarkupTool> before;
        bool cropBefore;
        MarkupTool clicked;
        std::optional<MarkupTool> after;
        bool cropAfter;
    };
    const Case cases[] = {
        { "a tool is chosen", std::nullopt, false, MarkupTool::pen, MarkupTool::pen, false },
        { "a second click turns it off", MarkupTool::pen, false, MarkupTool::pen, std::nullopt,
          false },
        { "another tool in one click", MarkupTool::pen, false, MarkupTool::arrow, MarkupTool::arrow,
          false },
        { "choosing a tool ends crop mode", std::nullopt, true, MarkupTool::rect, MarkupTool::rect,
          false },
        { "turning the tool off leaves crop mode", MarkupTool::rect, true, MarkupTool::rect,
          std::nullopt, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeState(m_item);
        if (c.before)
            markup().chooseTool(*c.before);
        // Crop mode is set after the earlier tool, because choosing a tool ends crop mode. In the
        // other order the last case would start without the crop mode it needs.
        state().setCropMode(c.cropBefore);
        markup().chooseTool(c.clicked);
        EXPECT_EQ(markup().activeTool(), c.after);
        EXPECT_EQ(state().cropMode(), c.cropAfter);
    }

    // A tool click commits the typed text first, also when it turns the text tool off.
    makeState(m_item);
    markup().chooseTool(MarkupTool::text);
    click({ 0.5, 0.5 });
    markup().setTextInput(u"kept"_s);
    markup().chooseTool(MarkupTool::text);
    EXPECT_FALSE(markup().activeTool());
    ASSERT_EQ(markup().annotations().size(), 1);
    EXPECT_EQ(markup().annotations().first().text, u"kept"_s);
}

TEST_F(ImageMarkupLayerTest, ColourAndWidthRestyleOnlyTheSelection)
{
    draw(MarkupTool::ellipse, { 0.1, 0.1 }, { 0.4, 0.4 });
    const QUuid id = markup().annotations().first().id;

    forgetPublished();
    // With nothing selected, the choice changes only the layer's current colour and width. The
    // drawn ellipse keeps index 0 and medium, and nothing is published.
    markup().chooseColor(4);
    markup().chooseWidth(MarkupWidth::thick);
    EXPECT_EQ(markup().colorIndex(), 4);
    EXPECT_EQ(markup().markupWidth(), MarkupWidth::thick);
    EXPECT_EQ(markup().annotations().first().colorIndex, 0);
    EXPECT_EQ(markup().annotations().first().width, MarkupWidth::medium);
    EXPECT_FALSE(published());

    markup().chooseTool(MarkupTool::ellipse);
    // The ellipse spans 0.1 to 0.4 both ways, so its centre is at 0.25 and this is the leftmost
    // point of its outline.
    click({ 0.1, 0.25 });
    ASSERT_EQ(markup().selectedAnnotationID(), id);
    // The click took over the annotation's colour and width.
    EXPECT_EQ(markup().colorIndex(), 0);
    EXPECT_EQ(markup().markupWidth(), MarkupWidth::medium);
    markup().chooseColor(2);
    EXPECT_TRUE(published());
    // Cleared between the two choices, so colour and width each have to publish on their own.
    forgetPublished();
    markup().chooseWidth(MarkupWidth::thin);
    EXPECT_TRUE(published());
    EXPECT_EQ(markup().annotations().first().colorIndex, 2);
    EXPECT_EQ(markup().annotations().first().width, MarkupWidth::thin);
}

TEST_F(ImageMarkupLayerTest, TextSizeStepsStopAtTheirBounds)
{
    struct Case
    {
        const char *name;
        qreal start;
        bool larger;
        int presses;
        qreal expected;
    };
    // A step up multiplies by 1.2. Seven steps from 1 give about 3.58 and the eighth would give
    // about 4.3, so it stops at 4.0. From the lower bound one step gives 0.4 * 1.2 = 0.48, so
    // presses beyond a bound are not remembered.
    const Case cases[] = {
        { "A+ eight times from 1", 1.0, true, 8, 4.0 },
        { "A+ beyond the top", 1.0, true, 12, 4.0 },
        { "A- six times from 1", 1.0, false, 6, 0.4 },
        { "A- beyond the bottom", 1.0, false, 9, 0.4 },
        { "A+ at the bottom", 0.4, true, 1, 0.48 },
        { "A+ once", 1.0, true, 1, 1.2 },
        { "A+ twice", 1.0, true, 2, 1.44 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeState(m_item);
        addText({ 0.5, 0.5 }, u"Tt"_s);
        const QUuid id = markup().annotations().first().id;
        // A start below 1 is not set directly but reached by pressing A- until the bound holds.
        // The only such start that works in the table is therefore 0.4.
        if (c.start < 1.0) {
            for (int i = 0; i < 10; ++i)
                markup().scaleText(id, false);
        }
        for (int i = 0; i < c.presses; ++i)
            markup().scaleText(id, c.larger);
        // Repeated scaling in floating point need not hit 1.44 exactly, hence the tolerance.
        EXPECT_NEAR(markup().annotations().first().fontScale, c.expected, 1e-9);
    }
    // An id that matches nothing changes nothing.
    forgetPublished();
    markup().scaleText(QUuid::createUuid(), true);
    EXPECT_FALSE(published());
}

TEST_F(ImageMarkupLayerTest, ContextHintFollowsItsRulesInOrder)
{
    using Hint = ImageMarkupLayer::ContextHint;
    struct Case
    {
        const char *name;
        // Takes the base fixture, so the setups reach the layer through state() rather than this
        // class's markup() shortcut.
        std::function<void(ImageEditorFixture &)> setup;
        Hint expected;
    };
    const Case cases[] = {
        { "nothing at all", [](ImageEditorFixture &) {}, Hint::none },
        { "a drawing tool, nothing selected",
          [](ImageEditorFixture &f) {
              f.draw(MarkupTool::pen, { 0.1, 0.1 }, { 0.2, 0.2 });
          },
          Hint::none },
        { "no tool with annotations",
          [](ImageEditorFixture &f) {
              f.draw(MarkupTool::pen, { 0.1, 0.1 }, { 0.2, 0.2 });
              // The stroke leaves the pen active, so choosing it again turns it off. That is the
              // only difference from the case before, where the hint is none.
              f.state().markup().chooseTool(MarkupTool::pen);
          },
          Hint::selectOrMove },
        { "a shape selected",
          [](ImageEditorFixture &f) {
              f.draw(MarkupTool::rect, { 0.1, 0.1 }, { 0.3, 0.3 });
              // On the rectangle's left edge, x 0.1, between its corners at y 0.1 and 0.3.
              f.click({ 0.1, 0.2 });
          },
          Hint::deleteSelected },
        { "the text tool",
          [](ImageEditorFixture &f) { f.state().markup().chooseTool(MarkupTool::text); },
          Hint::placeText },
        { "a shape selected, then the text tool",
          [](ImageEditorFixture &f) {
              f.draw(MarkupTool::rect, { 0.1, 0.1 }, { 0.3, 0.3 });
              f.click({ 0.1, 0.2 });
              // The text tool decides the hint here: it must be placeText, not the deleteSelected
              // of the case above.
              f.state().markup().chooseTool(MarkupTool::text);
          },
          Hint::placeText },
        { "a text selected with the text tool",
          [](ImageEditorFixture &f) {
              f.addText({ 0.5, 0.5 }, u"Tt"_s);
              // One pixel right and down of the text's point on the 200 by 100 image, so the click
              // hits the text and selects it.
              f.click({ 0.505, 0.51 });
          },
          Hint::textSize },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeState(m_item);
        c.setup(*this);
        EXPECT_EQ(markup().contextHint(), c.expected);
    }
}

TEST_F(ImageMarkupLayerTest, UndoRemovesTheNewestAnnotation)
{
    // Nothing to undo: an open text stays open, even a typed one.
    markup().chooseTool(MarkupTool::text);
    click({ 0.5, 0.5 });
    markup().setTextInput(u"typing"_s);
    // Typed text is not an annotation until it is committed, so it doesn't count as something to
    // undo.
    EXPECT_FALSE(markup().canUndo());
    markup().undo();
    EXPECT_TRUE(markup().textPlacement());
    EXPECT_EQ(markup().textInput(), u"typing"_s);
    // Commits "typing" as the oldest annotation, which the checks below expect at index 0, before
    // the line.
    markup().commitPendingText();

    // While typing, undo takes only the typed text.
    draw(MarkupTool::line, { 0.1, 0.9 }, { 0.9, 0.9 });
    markup().chooseTool(MarkupTool::text);
    click({ 0.2, 0.2 });
    markup().setTextInput(u"more"_s);
    markup().undo();
    ASSERT_EQ(markup().annotations().size(), 2);
    EXPECT_EQ(markup().annotations().at(0).text, u"typing"_s);
    EXPECT_EQ(markup().annotations().at(1).tool, MarkupTool::line);

    // Undoing another annotation keeps the selection; undoing the selected one clears it.
    markup().chooseTool(MarkupTool::text);
    click({ 0.502, 0.505 });
    // Relies on the click having hit the text at 0.5, 0.5; the optional is read without a check.
    const QUuid selected = *markup().selectedAnnotationID();
    EXPECT_EQ(markup().annotations().first().id, selected);
    // Takes the line, which is newer than the selected text. The second undo then takes the text
    // itself and its selection with it.
    markup().undo();
    EXPECT_EQ(markup().selectedAnnotationID(), selected);
    markup().undo();
    EXPECT_FALSE(markup().selectedAnnotationID());
    EXPECT_TRUE(markup().annotations().isEmpty());
}

TEST_F(ImageMarkupLayerTest, FittingAndNormalising)
{
    struct Fit
    {
        const char *name;
        QSizeF area;
        QSize image;
        QRectF expected;
    };
    // The scale is the smaller of the two side ratios, capped at 1, and the leftover space is
    // halved. For 1600 by 800 in 800 by 500 the ratios are 0.5 and 0.625, giving 800 by 400 with
    // 100 left over, so y is 50.
    const Fit fits[] = {
        { "a larger image is scaled down and centred",
          { 800, 500 },
          { 1600, 800 },
          { 0, 50, 800, 400 } },
        { "a taller one", { 800, 500 }, { 500, 1000 }, { 275, 0, 250, 500 } },
        { "a smaller image at one pixel per pixel, centred",
          { 800, 500 },
          { 200, 100 },
          { 300, 200, 200, 100 } },
    };
    for (const Fit &c : fits) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageMarkupLayer::fittedRect(c.area, c.image), c.expected);
    }
    // The origin is not zero, so a missing subtraction of the offset would show.
    const QRectF fitted(100, 50, 400, 200);
    struct Point
    {
        QPointF in;
        QPointF out;
    };
    // Points outside the rectangle are clamped per axis: for (900, 100), x is 800 / 400 = 2 and
    // becomes 1, while y stays 50 / 200 = 0.25.
    const Point points[] = {
        { { 300, 150 }, { 0.5, 0.5 } }, { { 100, 50 }, { 0, 0 } },     { { 0, 0 }, { 0, 0 } },
        { { 900, 100 }, { 1, 0.25 } },  { { 200, 999 }, { 0.25, 1 } },
    };
    for (const Point &p : points)
        EXPECT_EQ(ImageMarkupLayer::normalized(p.in, fitted), p.out);
    // An empty rectangle must still give a point within range. (5, 5) lies beyond its corner on
    // both axes, so both end at 1.
    EXPECT_EQ(ImageMarkupLayer::normalized({ 5, 5 }, QRectF(0, 0, 0, 0)), QPointF(1, 1));
}

} // namespace
} // namespace mopsel::test
