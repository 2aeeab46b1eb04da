// SPDX-License-Identifier: GPL-3.0-or-later
// The image editor's state without widgets, over a real store: Escape's layers, the pending
// text, what is published to the edit flow, deleting, the markup bar's actions and the gestures.
#include <gtest/gtest.h>

#include <functional>

#include <QSignalSpy>

#include "Core/Panel/EditFlow.h"
#include "Services/ImageEditing/MarkupRender.h"
#include "editor/ImageEditorFixture.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

class ImageEditStateTest : public ImageEditorFixture
{
protected:
    void SetUp() override
    {
        ImageEditorFixture::SetUp();
        m_item = addPlainImage(200, 100);
        store().edit().setImageEditingItem(m_item);
        makeState(m_item);
    }

    // Which of Escape's layers are there now.
    QString layers()
    {
        ImageEditState &s = state();
        QStringList open;
        if (s.showFilters())
            open << u"filters"_s;
        if (s.showResize())
            open << u"resize"_s;
        if (s.markup().textPlacement())
            open << u"text"_s;
        if (s.cropMode())
            open << u"crop"_s;
        if (s.markup().selectedAnnotationID())
            open << u"selection"_s;
        if (s.markup().activeTool())
            open << u"tool"_s;
        if (store().edit().imageEditingItem())
            open << u"editing"_s;
        return open.join(u' ');
    }

    ClipboardItem m_item;
};

TEST_F(ImageEditStateTest, EscapePeelsOneLayerAtATime)
{
    struct Case
    {
        const char *name;
        std::function<void(ImageEditorFixture &)> setup;
        QStringList afterEachEscape;
        int closeQuestions;
    };
    const Case cases[] = {
        { "the filter flag first, then the text, dropped",
          [](ImageEditorFixture &f) {
              f.state().markup().chooseTool(MarkupTool::text);
              f.state().markup().openTextEntry({ 0.5, 0.5 });
              f.state().markup().setTextInput(u"typed"_s);
              f.state().setShowFilters(true);
          },
          { u"text tool editing"_s, u"tool editing"_s, u"editing"_s, QString() },
          0 },
        { "resize, then crop mode",
          [](ImageEditorFixture &f) {
              f.state().setCropMode(true);
              f.state().setShowResize(true);
          },
          { u"crop editing"_s, u"editing"_s, QString() },
          0 },
        { "a selection, then the tool, then the close question",
          [](ImageEditorFixture &f) {
              f.draw(MarkupTool::rect, { 0.1, 0.1 }, { 0.4, 0.4 });
              f.click({ 0.1, 0.25 });
          },
          { u"tool editing"_s, u"editing"_s, u"editing"_s, u"editing"_s },
          2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_closeQuestions = 0;
        m_closeAnswer = CloseChoice::keepEditing;
        store().edit().setImageEditingItem(m_item);
        makeState(m_item);
        c.setup(*this);
        ASSERT_TRUE(layers().startsWith(u"filters"_s) || layers().startsWith(u"resize"_s)
                    || layers().contains(u"selection"_s));
        QStringList seen;
        for (qsizetype i = 0; i < c.afterEachEscape.size(); ++i) {
            store().edit().requestImageEditEscape();
            seen << layers();
        }
        EXPECT_EQ(seen, c.afterEachEscape);
        EXPECT_EQ(m_closeQuestions, c.closeQuestions);
        // The dropped text never became an annotation.
        for (const MarkupAnnotation &a : state().markup().annotations())
            EXPECT_NE(a.tool, MarkupTool::text);
    }
}

TEST_F(ImageEditStateTest, PendingTextAndUnsavedChanges)
{
    struct Case
    {
        const char *name;
        QString typed;
        bool pending;
    };
    const Case cases[] = {
        { "nothing typed", QString(), false },
        { "spaces and tabs are blank", u" \t  \t"_s, false },
        { "a letter", u"a"_s, true },
        { "a line break is not blank", u"\n"_s, true },
        { "spaced letters", u"  x "_s, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeState(m_item);
        state().markup().chooseTool(MarkupTool::text);
        state().markup().openTextEntry({ 0.2, 0.2 });
        forgetPublished();
        state().markup().setTextInput(c.typed);
        EXPECT_EQ(state().markup().hasPendingText(), c.pending);
        EXPECT_EQ(state().effectiveDirty(), c.pending);
        if (!c.typed.isEmpty()) {
            EXPECT_TRUE(published());
            EXPECT_EQ(store().edit().imageEditDirty(), c.pending);
        }
    }
    // Without an open entry nothing is pending, whatever was typed before.
    makeState(m_item);
    state().markup().setTextInput(u"ignored"_s);
    EXPECT_FALSE(state().markup().hasPendingText());
}

TEST_F(ImageEditStateTest, CommittingABlankTextAddsNothingButStillPublishes)
{
    state().markup().chooseTool(MarkupTool::text);
    state().markup().openTextEntry({ 0.3, 0.3 });
    state().markup().setTextInput(u"   "_s);
    forgetPublished();
    state().markup().commitPendingText();
    EXPECT_FALSE(state().markup().textPlacement());
    EXPECT_TRUE(state().markup().textInput().isEmpty());
    EXPECT_TRUE(state().markup().annotations().isEmpty());
    EXPECT_TRUE(published());
    EXPECT_FALSE(store().edit().imageEditDirty());

    // A text keeps what was typed, untrimmed, at the entry's point.
    state().markup().openTextEntry({ 0.3, 0.4 });
    state().markup().setTextInput(u" Hi "_s);
    state().markup().commitPendingText();
    ASSERT_EQ(state().markup().annotations().size(), 1);
    const MarkupAnnotation &text = state().markup().annotations().first();
    EXPECT_EQ(text.text, u" Hi "_s);
    EXPECT_EQ(text.points, QList<QPointF>({ QPointF(0.3, 0.4) }));
    EXPECT_EQ(text.width, MarkupWidth::medium);
    EXPECT_EQ(text.fontScale, 1.0);
}

TEST_F(ImageEditStateTest, DeleteRemovesOnlyAnExistingSelection)
{
    draw(MarkupTool::line, { 0.1, 0.1 }, { 0.9, 0.1 });
    draw(MarkupTool::line, { 0.1, 0.8 }, { 0.9, 0.8 });
    const QUuid first = state().markup().annotations().at(0).id;

    // Nothing selected: nothing happens.
    forgetPublished();
    store().edit().requestImageEditDelete();
    EXPECT_EQ(state().markup().annotations().size(), 2);
    EXPECT_FALSE(published());

    // The first line clicked and deleted.
    state().markup().chooseTool(MarkupTool::line);
    click({ 0.5, 0.1 });
    ASSERT_EQ(state().markup().selectedAnnotationID(), first);
    store().edit().requestImageEditDelete();
    ASSERT_EQ(state().markup().annotations().size(), 1);
    EXPECT_NE(state().markup().annotations().first().id, first);
    EXPECT_FALSE(state().markup().selectedAnnotationID());
    EXPECT_TRUE(published());

}

TEST_F(ImageEditStateTest, EveryChangingStepPublishesTheEdit)
{
    struct Case
    {
        const char *name;
        std::function<void(ImageEditorFixture &)> step;
        bool dirtyAfter;
    };
    const auto selectRect = [](ImageEditorFixture &f) {
        f.state().markup().chooseTool(MarkupTool::rect);
        f.click({ 0.1, 0.3 });
    };
    const Case cases[] = {
        { "the end of a drawing drag",
          [](ImageEditorFixture &f) {
              f.draw(MarkupTool::pen, { 0.6, 0.6 }, { 0.9, 0.9 });
          },
          true },
        { "the end of a move",
          [](ImageEditorFixture &f) {
              f.state().markup().chooseTool(MarkupTool::rect);
              f.state().markup().gestureChanged({ 100, 300 }, { 100, 300 }, gestureArea);
              f.state().markup().gestureChanged({ 100, 300 }, { 150, 320 }, gestureArea);
              f.state().markup().gestureEnded({ 100, 300 }, { 150, 320 }, gestureArea);
          },
          true },
        { "a typed letter",
          [](ImageEditorFixture &f) {
              f.state().markup().chooseTool(MarkupTool::text);
              f.click({ 0.8, 0.8 });
              f.state().markup().setTextInput(u"x"_s);
          },
          true },
        { "a committed text", [](ImageEditorFixture &f) { f.state().markup().commitPendingText(); },
          true },
        { "a colour with a selection",
          [selectRect](ImageEditorFixture &f) {
              selectRect(f);
              f.state().markup().chooseColor(3);
          },
          true },
        { "a width with a selection",
          [selectRect](ImageEditorFixture &f) {
              selectRect(f);
              f.state().markup().chooseWidth(MarkupWidth::thick);
          },
          true },
        { "a text size",
          [](ImageEditorFixture &f) {
              f.addText({ 0.7, 0.1 }, u"T"_s);
              const QUuid id = f.state().markup().annotations().last().id;
              f.forgetPublished();
              f.state().markup().scaleText(id, true);
          },
          true },
        { "the delete of a selection",
          [selectRect](ImageEditorFixture &f) {
              selectRect(f);
              f.state().markup().deleteSelectedAnnotation();
          },
          false },
        { "undo", [](ImageEditorFixture &f) { f.state().markup().undo(); }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeState(m_item);
        draw(MarkupTool::rect, { 0.1, 0.1 }, { 0.4, 0.4 });
        forgetPublished();
        c.step(*this);
        EXPECT_TRUE(published());
        EXPECT_EQ(store().edit().imageEditDirty(),
                  c.dirtyAfter || !state().markup().annotations().isEmpty());
        EXPECT_EQ(store().edit().imageEditDirty(), state().effectiveDirty());
    }
}

TEST_F(ImageEditStateTest, TheComposerIsASnapshotWithTheTypedText)
{
    const QImage base = *state().workingImage();
    draw(MarkupTool::rect, { 0.1, 0.1 }, { 0.5, 0.5 });
    state().markup().chooseTool(MarkupTool::text);
    click({ 0.6, 0.2 });
    state().markup().chooseColor(6);
    state().markup().setTextInput(u"Hello"_s);
    const EditFlow::ImageComposer composer = store().edit().imageEditComposer();
    ASSERT_TRUE(composer);

    QList<MarkupAnnotation> expected = state().markup().annotations();
    expected.append(*state().markup().pendingTextAnnotation());

    // Later changes do not reach the composer already handed out.
    state().markup().setTextInput(u"Hello, world"_s);
    state().markup().commitPendingText();
    state().markup().undo();
    state().markup().undo();

    const std::optional<QImage> composed = composer();
    ASSERT_TRUE(composed);
    EXPECT_EQ(*composed, *MarkupRender::flatten(base, expected));
    EXPECT_NE(*composed, base);
}

TEST_F(ImageEditStateTest, ANewEditorDropsWhatAnotherLeftInTheEditFlow)
{
    store().edit().setImageEditComposer([] { return std::optional<QImage>(QImage(2, 2, QImage::Format_ARGB32)); });
    store().edit().setImageEditDirty(true);
    ImageEditState fresh(m_item, store(), prompts());
    EXPECT_FALSE(store().edit().imageEditComposer());
    EXPECT_FALSE(store().edit().imageEditDirty());
}

TEST_F(ImageEditStateTest, ToolButtonsToggleAndEndCropMode)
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
        { "another tool in one click", MarkupTool::pen, false, MarkupTool::arrow,
          MarkupTool::arrow, false },
        { "choosing a tool ends crop mode", std::nullopt, true, MarkupTool::rect,
          MarkupTool::rect, false },
        { "turning the tool off leaves crop mode", MarkupTool::rect, true, MarkupTool::rect,
          std::nullopt, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeState(m_item);
        if (c.before)
            state().markup().chooseTool(*c.before);
        state().setCropMode(c.cropBefore);
        state().markup().chooseTool(c.clicked);
        EXPECT_EQ(state().markup().activeTool(), c.after);
        EXPECT_EQ(state().cropMode(), c.cropAfter);
    }

    // A tool click commits the typed text first, also when it turns the text tool off.
    makeState(m_item);
    state().markup().chooseTool(MarkupTool::text);
    click({ 0.5, 0.5 });
    state().markup().setTextInput(u"kept"_s);
    state().markup().chooseTool(MarkupTool::text);
    EXPECT_FALSE(state().markup().activeTool());
    ASSERT_EQ(state().markup().annotations().size(), 1);
    EXPECT_EQ(state().markup().annotations().first().text, u"kept"_s);
}

TEST_F(ImageEditStateTest, ColourAndWidthRestyleOnlyTheSelection)
{
    draw(MarkupTool::ellipse, { 0.1, 0.1 }, { 0.4, 0.4 });
    const QUuid id = state().markup().annotations().first().id;

    forgetPublished();
    state().markup().chooseColor(4);
    state().markup().chooseWidth(MarkupWidth::thick);
    EXPECT_EQ(state().markup().colorIndex(), 4);
    EXPECT_EQ(state().markup().markupWidth(), MarkupWidth::thick);
    EXPECT_EQ(state().markup().annotations().first().colorIndex, 0);
    EXPECT_EQ(state().markup().annotations().first().width, MarkupWidth::medium);
    EXPECT_FALSE(published());

    state().markup().chooseTool(MarkupTool::ellipse);
    click({ 0.1, 0.25 });
    ASSERT_EQ(state().markup().selectedAnnotationID(), id);
    // The click took over the annotation's colour and width.
    EXPECT_EQ(state().markup().colorIndex(), 0);
    EXPECT_EQ(state().markup().markupWidth(), MarkupWidth::medium);
    state().markup().chooseColor(2);
    EXPECT_TRUE(published());
    forgetPublished();
    state().markup().chooseWidth(MarkupWidth::thin);
    EXPECT_TRUE(published());
    EXPECT_EQ(state().markup().annotations().first().colorIndex, 2);
    EXPECT_EQ(state().markup().annotations().first().width, MarkupWidth::thin);
}

TEST_F(ImageEditStateTest, TextSizeStepsStopAtTheirBounds)
{
    struct Case
    {
        const char *name;
        qreal start;
        bool larger;
        int presses;
        qreal expected;
    };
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
        const QUuid id = state().markup().annotations().first().id;
        if (c.start < 1.0) {
            for (int i = 0; i < 10; ++i)
                state().markup().scaleText(id, false);
        }
        for (int i = 0; i < c.presses; ++i)
            state().markup().scaleText(id, c.larger);
        EXPECT_NEAR(state().markup().annotations().first().fontScale, c.expected, 1e-9);
    }
    // An id that matches nothing changes nothing.
    forgetPublished();
    state().markup().scaleText(QUuid::createUuid(), true);
    EXPECT_FALSE(published());
}

TEST_F(ImageEditStateTest, ContextHintFollowsItsRulesInOrder)
{
    using Hint = ImageMarkupLayer::ContextHint;
    struct Case
    {
        const char *name;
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
              f.state().markup().chooseTool(MarkupTool::pen);
          },
          Hint::selectOrMove },
        { "a shape selected",
          [](ImageEditorFixture &f) {
              f.draw(MarkupTool::rect, { 0.1, 0.1 }, { 0.3, 0.3 });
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
              f.state().markup().chooseTool(MarkupTool::text);
          },
          Hint::placeText },
        { "a text selected with the text tool",
          [](ImageEditorFixture &f) {
              f.addText({ 0.5, 0.5 }, u"Tt"_s);
              f.click({ 0.505, 0.51 });
          },
          Hint::textSize },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeState(m_item);
        c.setup(*this);
        EXPECT_EQ(state().markup().contextHint(), c.expected);
    }
}

TEST_F(ImageEditStateTest, UndoRemovesTheNewestAnnotation)
{
    // Nothing to undo: an open text stays open, even a typed one.
    state().markup().chooseTool(MarkupTool::text);
    click({ 0.5, 0.5 });
    state().markup().setTextInput(u"typing"_s);
    EXPECT_FALSE(state().markup().canUndo());
    state().markup().undo();
    EXPECT_TRUE(state().markup().textPlacement());
    EXPECT_EQ(state().markup().textInput(), u"typing"_s);
    state().markup().commitPendingText();

    // While typing, undo takes only the typed text.
    draw(MarkupTool::line, { 0.1, 0.9 }, { 0.9, 0.9 });
    state().markup().chooseTool(MarkupTool::text);
    click({ 0.2, 0.2 });
    state().markup().setTextInput(u"more"_s);
    state().markup().undo();
    ASSERT_EQ(state().markup().annotations().size(), 2);
    EXPECT_EQ(state().markup().annotations().at(0).text, u"typing"_s);
    EXPECT_EQ(state().markup().annotations().at(1).tool, MarkupTool::line);

    // Undoing another annotation keeps the selection; undoing the selected one clears it.
    state().markup().chooseTool(MarkupTool::text);
    click({ 0.502, 0.505 });
    const QUuid selected = *state().markup().selectedAnnotationID();
    EXPECT_EQ(state().markup().annotations().first().id, selected);
    state().markup().undo();
    EXPECT_EQ(state().markup().selectedAnnotationID(), selected);
    state().markup().undo();
    EXPECT_FALSE(state().markup().selectedAnnotationID());
    EXPECT_TRUE(state().markup().annotations().isEmpty());
}

TEST_F(ImageEditStateTest, NothingReactsDuringATransform)
{
    draw(MarkupTool::rect, { 0.1, 0.1 }, { 0.4, 0.4 });
    state().setTransforming(true);
    forgetPublished();
    state().markup().chooseTool(MarkupTool::pen);
    state().markup().chooseColor(5);
    state().markup().chooseWidth(MarkupWidth::thick);
    state().markup().undo();
    draw(MarkupTool::pen, { 0.5, 0.5 }, { 0.9, 0.9 });
    EXPECT_EQ(state().markup().activeTool(), MarkupTool::rect);
    EXPECT_EQ(state().markup().colorIndex(), 0);
    EXPECT_EQ(state().markup().annotations().size(), 1);
    EXPECT_FALSE(state().markup().canUndo());
    EXPECT_FALSE(published());
    state().setTransforming(false);
    EXPECT_TRUE(state().markup().canUndo());
}

TEST_F(ImageEditStateTest, FittingAndNormalising)
{
    struct Fit
    {
        const char *name;
        QSizeF area;
        QSize image;
        QRectF expected;
    };
    const Fit fits[] = {
        { "a larger image is scaled down and centred", { 800, 500 }, { 1600, 800 },
          { 0, 50, 800, 400 } },
        { "a taller one", { 800, 500 }, { 500, 1000 }, { 275, 0, 250, 500 } },
        { "a smaller image at one pixel per pixel, centred", { 800, 500 }, { 200, 100 },
          { 300, 200, 200, 100 } },
    };
    for (const Fit &c : fits) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageMarkupLayer::fittedRect(c.area, c.image), c.expected);
    }
    const QRectF fitted(100, 50, 400, 200);
    struct Point
    {
        QPointF in;
        QPointF out;
    };
    const Point points[] = {
        { { 300, 150 }, { 0.5, 0.5 } },
        { { 100, 50 }, { 0, 0 } },
        { { 0, 0 }, { 0, 0 } },
        { { 900, 100 }, { 1, 0.25 } },
        { { 200, 999 }, { 0.25, 1 } },
    };
    for (const Point &p : points)
        EXPECT_EQ(ImageMarkupLayer::normalized(p.in, fitted), p.out);
    EXPECT_EQ(ImageMarkupLayer::normalized({ 5, 5 }, QRectF(0, 0, 0, 0)), QPointF(1, 1));
}

} // namespace
} // namespace mopsel::test
