// SPDX-License-Identifier: GPL-3.0-or-later
// The image editor's state without widgets, over a real store: Escape's layers, the pending
// text, what is published to the edit flow, and what a transform keeps from reacting.
#include <gtest/gtest.h>

#include <functional>

#include <QSignalSpy>

#include "Core/Panel/EditFlow.h"
#include "Services/ImageEditing/MarkupRender.h"
#include "editor/ImageEditorFixture.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

// Runs the tests on an editor state built over one stored, plain 200 × 100 picture. A test that
// goes through several cases calls makeState again for each, so no case inherits the annotations
// or the open text of the one before.
class ImageEditStateTest : public ImageEditorFixture
{
protected:
    void SetUp() override
    {
        ImageEditorFixture::SetUp();
        m_item = addPlainImage(200, 100);
        // Marking the item as edited is what makes layers() report "editing", the last layer that
        // Escape takes away.
        store().edit().setImageEditingItem(m_item);
        makeState(m_item);
    }

    // Which of Escape's layers are there now.
    QString layers()
    {
        // The names come in the order in which Escape peels them, so each press should remove the
        // first word: "text tool editing" becomes "tool editing". With nothing open the join gives
        // an empty string, which compares equal to QString().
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
        // Holds one entry for each Escape, so its length also sets how many are sent.
        QStringList afterEachEscape;
        // The total over the whole case, not per Escape.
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
              // The rectangle spans 0.1 to 0.4, so this point lies on its left edge, halfway down,
              // and the click selects it. The drawn rectangle is an unsaved change: the third and
              // the fourth Escape each ask, get keepEditing and leave "editing" in place, which
              // makes two questions.
              f.click({ 0.1, 0.25 });
          },
          { u"tool editing"_s, u"editing"_s, u"editing"_s, u"editing"_s },
          2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counter belongs to the fixture and adds up, so it starts from zero for each case.
        m_closeQuestions = 0;
        m_closeAnswer = CloseChoice::keepEditing;
        // The first two cases end with no item being edited, so it has to be set again before the
        // next state is made.
        store().edit().setImageEditingItem(m_item);
        makeState(m_item);
        c.setup(*this);
        // Makes sure the setup really opened its layers. Otherwise the Escapes would be counted
        // from the wrong starting point.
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
        // True when the text counts as something to keep. Spaces and tabs alone do not, but a line
        // break does.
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
        // Choosing the tool and opening the entry come before this, so published() below answers
        // for setTextInput alone.
        forgetPublished();
        state().markup().setTextInput(c.typed);
        EXPECT_EQ(state().markup().hasPendingText(), c.pending);
        // The new state has no annotations, so the typed text alone decides whether it is dirty.
        EXPECT_EQ(state().effectiveDirty(), c.pending);
        // Blank text such as spaces still has to publish, with the dirty flag false. The case with
        // an empty string makes no claim about publishing.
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

TEST_F(ImageEditStateTest, EveryChangingStepPublishesTheEdit)
{
    struct Case
    {
        const char *name;
        std::function<void(ImageEditorFixture &)> step;
        bool dirtyAfter;
    };
    // The rectangle drawn before each step spans 0.1 to 0.4, so a click at 0.1, 0.3 hits its left
    // edge and selects it.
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
              // The three calls share one start point, which makes them a single gesture: a press
              // without movement, a drag of 50 right and 20 down, and the release at that same
              // spot.
              f.state().markup().gestureChanged({ 100, 300 }, { 100, 300 }, gestureArea);
              f.state().markup().gestureChanged({ 100, 300 }, { 150, 320 }, gestureArea);
              f.state().markup().gestureEnded({ 100, 300 }, { 150, 320 }, gestureArea);
          },
          true },
        { "a typed letter",
          [](ImageEditorFixture &f) {
              f.state().markup().chooseTool(MarkupTool::text);
              // With the text tool the click opens an entry. Without one, the typed letter would
              // not be pending.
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
              // Adding the text is a change of its own, so it is forgotten here and only scaleText
              // is judged.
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
        // Each step starts from one rectangle. Deleting or undoing it therefore empties the list
        // and ends with the flag false, while the other steps end dirty.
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
    // Taken before anything is drawn, as the bare picture that the expected result is flattened
    // onto.
    const QImage base = *state().workingImage();
    draw(MarkupTool::rect, { 0.1, 0.1 }, { 0.5, 0.5 });
    state().markup().chooseTool(MarkupTool::text);
    click({ 0.6, 0.2 });
    state().markup().chooseColor(6);
    state().markup().setTextInput(u"Hello"_s);
    const EditFlow::ImageComposer composer = store().edit().imageEditComposer();
    ASSERT_TRUE(composer);

    // The expected list must be collected before the changes below. The pending text is not among
    // the annotations yet, so it is appended last, after the rectangle.
    QList<MarkupAnnotation> expected = state().markup().annotations();
    expected.append(*state().markup().pendingTextAnnotation());

    // Later changes do not reach the composer already handed out.
    state().markup().setTextInput(u"Hello, world"_s);
    // Committing and then undoing twice moves the live annotations away from the two that the
    // composer was handed out with.
    state().markup().commitPendingText();
    state().markup().undo();
    state().markup().undo();

    const std::optional<QImage> composed = composer();
    ASSERT_TRUE(composed);
    EXPECT_EQ(*composed, *MarkupRender::flatten(base, expected));
    // Rules out a composer that returns the bare picture, with neither the rectangle nor the text
    // on it.
    EXPECT_NE(*composed, base);
}

TEST_F(ImageEditStateTest, ANewEditorDropsWhatAnotherLeftInTheEditFlow)
{
    // Planted after SetUp has already made its state, so only the constructor of the new one below
    // can clear the composer and the flag.
    store().edit().setImageEditComposer([] { return std::optional<QImage>(QImage(2, 2, QImage::Format_ARGB32)); });
    store().edit().setImageEditDirty(true);
    ImageEditState fresh(m_item, store(), prompts());
    EXPECT_FALSE(store().edit().imageEditComposer());
    EXPECT_FALSE(store().edit().imageEditDirty());
}

TEST_F(ImageEditStateTest, NothingReactsDuringATransform)
{
    // Drawn before the transform starts, so there is a tool, an annotation and an undo step that
    // could change if anything still reacted.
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
    // The undo step still exists but is held back during the transform. It is offered again as
    // soon as the flag is cleared, so the history has to survive.
    EXPECT_FALSE(state().markup().canUndo());
    EXPECT_FALSE(published());
    state().setTransforming(false);
    EXPECT_TRUE(state().markup().canUndo());
}

} // namespace
} // namespace mopsel::test
