// SPDX-License-Identifier: GPL-3.0-or-later
// Saving from the image editor into a real store and database on a temporary folder: the split
// question and its answers, the roads through the close question and the window's close button,
// failed writes and an unreadable file.
#include <gtest/gtest.h>

#include <functional>

#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Storage/Storage.h"
#include "Services/ImageEditing/MarkupRender.h"
#include "UI/OverlayWindow/MarkupLayer.h"
#include "UI/Panel/Session/PanelSession.h"
#include "editor/ImageEditorFixture.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

class ImageEditSaveTest : public ImageEditorFixture
{
protected:
    // Opens `item` in the edit flow and a state on it, with a rectangle drawn.
    ImageEditState &openEdited(const ClipboardItem &item)
    {
        store().edit().setImageEditingItem(item);
        makeState(item);
        draw(MarkupTool::rect, { 0.1, 0.1 }, { 0.6, 0.6 });
        return state();
    }

    // The state bakes the image first, then the store writes it and ends the edit.
    bool saved()
    {
        const bool baked = QTest::qWaitFor(
            [&] { return !store().edit().imageEditingItem() || !m_state->isSaving(); }, 10000);
        return baked && waitForImageWork() && !store().edit().imageEditingItem();
    }
};

TEST_F(ImageEditSaveTest, TheSplitQuestionIsAskedOnlyForAnItemInTheHistoryAndElsewhere)
{
    struct Case
    {
        const char *name;
        bool inHistory;
        bool pinned;
        bool filed;
        bool categoryGone;
        bool asks;
    };
    const Case cases[] = {
        { "in the history only", true, false, false, false, false },
        { "pinned only", false, true, false, false, false },
        { "filed only", false, false, true, false, false },
        { "in the history and pinned", true, true, false, false, true },
        { "in the history and filed", true, false, true, false, true },
        { "filed in a category deleted meanwhile", true, false, true, true, true },
    };
    const Category work = m_storage->insertCategory({ u"Work"_s, u"#112233"_s, 0 });
    int width = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each its own picture: the same bytes would be the same item.
        const ClipboardItem item = addPlainImage(++width, 30);
        if (c.pinned)
            m_storage->updatePinned(item.id, true);
        if (c.filed)
            m_storage->updateCategory(item.id, work.id);
        if (!c.inHistory)
            m_storage->markRemovedFromHistory(item.id);
        destroyStore();
        makeImageStore();
        if (c.categoryGone)
            store().boards().setCategories({});
        const ClipboardItem live = *liveItem(item.id);
        m_splitQuestions.clear();
        m_splitAnswer = SplitChoice::cancel;

        openEdited(live);
        state().save();
        if (c.asks) {
            ASSERT_EQ(m_splitQuestions.size(), 1);
            const FakePrompts::Question &asked = m_splitQuestions.first();
            EXPECT_EQ(asked.viewMode, ViewMode::history());
            EXPECT_EQ(asked.pinned, c.pinned);
            EXPECT_EQ(asked.categoryName,
                      c.filed && !c.categoryGone ? std::optional(u"Work"_s) : std::nullopt);
            EXPECT_FALSE(state().isSaving());
        } else {
            EXPECT_TRUE(m_splitQuestions.isEmpty());
            EXPECT_TRUE(saved());
            EXPECT_NE(liveItem(item.id)->hash, item.hash);
        }
        m_state.reset();
    }
}

TEST_F(ImageEditSaveTest, EachAnswerOfTheSplitQuestion)
{
    struct Case
    {
        const char *name;
        SplitChoice answer;
    };
    const Case cases[] = {
        { "update everywhere", SplitChoice::everywhere },
        { "only the history", SplitChoice::onlyHere },
        { "cancel", SplitChoice::cancel },
    };
    int width = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ClipboardItem item = addPlainImage(++width, 30);
        m_storage->updatePinned(item.id, true);
        destroyStore();
        makeImageStore();
        const qsizetype rowsBefore = rowsFromDatabase().size();
        m_splitAnswer = c.answer;
        openEdited(*liveItem(item.id));
        state().markup().chooseTool(MarkupTool::text);
        click({ 0.8, 0.8 });
        state().markup().setTextInput(u"pending"_s);

        state().save();
        switch (c.answer) {
        case SplitChoice::everywhere:
            ASSERT_TRUE(saved());
            EXPECT_EQ(rowsFromDatabase().size(), rowsBefore);
            EXPECT_NE(liveItem(item.id)->hash, item.hash);
            EXPECT_TRUE(liveItem(item.id)->inHistory);
            break;
        case SplitChoice::onlyHere: {
            ASSERT_TRUE(saved());
            const QList<ClipboardItem> rows = rowsFromDatabase();
            EXPECT_EQ(rows.size(), rowsBefore + 1);
            // The original stays pinned and leaves the history; the copy takes its place.
            EXPECT_EQ(liveItem(item.id)->hash, item.hash);
            EXPECT_FALSE(liveItem(item.id)->inHistory);
            EXPECT_TRUE(liveItem(item.id)->pinned);
            EXPECT_EQ(store().history().items().first().type, ItemType::image);
            EXPECT_NE(store().history().items().first().id, item.id);
            EXPECT_NE(store().history().items().first().hash, item.hash);
            break;
        }
        case SplitChoice::cancel:
            EXPECT_FALSE(waitForImageWork() && !store().edit().imageEditingItem());
            EXPECT_FALSE(state().isSaving());
            EXPECT_FALSE(state().markup().textPlacement());
            ASSERT_EQ(state().markup().annotations().size(), 2);
            EXPECT_EQ(state().markup().annotations().last().text, u"pending"_s);
            EXPECT_EQ(liveItem(item.id)->hash, item.hash);
            EXPECT_TRUE(store().edit().imageEditDirty());
            break;
        }
        m_state.reset();
    }
}

TEST_F(ImageEditSaveTest, SaveAndCloseThenCancelKeepsTheEditorOpen)
{
    const ClipboardItem item = addPlainImage(40, 30);
    m_storage->updatePinned(item.id, true);
    destroyStore();
    makeImageStore();
    openEdited(*liveItem(item.id));
    m_closeAnswer = CloseChoice::saveAndClose;
    m_splitAnswer = SplitChoice::cancel;

    store().edit().requestImageEditEscape();
    store().edit().requestImageEditEscape();
    EXPECT_EQ(m_closeQuestions, 1);
    EXPECT_EQ(m_splitQuestions.size(), 1);
    EXPECT_TRUE(store().edit().imageEditingItem());
    EXPECT_EQ(state().markup().annotations().size(), 1);
    EXPECT_EQ(liveItem(item.id)->hash, item.hash);

    // Discard drops the edit and ends it without saving.
    m_closeAnswer = CloseChoice::discard;
    store().edit().requestImageEditEscape();
    EXPECT_FALSE(store().edit().imageEditingItem());
    EXPECT_FALSE(store().edit().imageEditDirty());
    EXPECT_FALSE(store().edit().imageEditComposer());
    EXPECT_EQ(liveItem(item.id)->hash, item.hash);
}

// While the editor's own save bakes and writes, what else would save the edit (the panel shown
// again, quitting, the window's close button) leaves it alone: a second save would write the
// image again, and in place although the user chose to split it off.
TEST_F(ImageEditSaveTest, NothingSavesTheEditAgainWhileTheEditorSavesIt)
{
    const ClipboardItem item = addPlainImage(40, 30);
    m_storage->updatePinned(item.id, true);
    destroyStore();
    makeImageStore();
    const qsizetype rowsBefore = rowsFromDatabase().size();
    m_splitAnswer = SplitChoice::onlyHere;
    openEdited(*liveItem(item.id));

    state().save();
    ASSERT_TRUE(state().isSaving());
    EXPECT_TRUE(store().edit().imageEditSaving());
    const EditFlow::Committed committed = store().edit().commitPendingEdits();
    EXPECT_FALSE(committed.image);

    ASSERT_TRUE(saved());
    EXPECT_FALSE(store().edit().imageEditSaving());
    EXPECT_EQ(rowsFromDatabase().size(), rowsBefore + 1);
    EXPECT_EQ(liveItem(item.id)->hash, item.hash);
    EXPECT_TRUE(liveItem(item.id)->pinned);
}

// A write that fails (a file-size limit stands in for a full disk) keeps the edit open and
// unsaved, and says so.
TEST_F(ImageEditSaveTest, AFailedWriteKeepsTheEditAndReportsIt)
{
    const ClipboardItem item = addPlainImage(300, 200);
    const QByteArray original = fileBytes(item.content);
    openEdited(item);
    QSignalSpy failed(&state(), &ImageEditState::saveFailed);
    {
        FileSizeLimit limit(64);
        state().save();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !failed.isEmpty(); }, 10000));
    }
    EXPECT_EQ(failed.size(), 1);
    EXPECT_FALSE(state().isSaving());
    EXPECT_TRUE(store().edit().imageEditingItem());
    EXPECT_TRUE(store().edit().imageEditDirty());
    EXPECT_TRUE(store().edit().imageEditComposer());
    EXPECT_EQ(state().markup().annotations().size(), 1);
    EXPECT_EQ(fileBytes(item.content), original);

    // The next save goes through.
    state().save();
    EXPECT_TRUE(saved());
    EXPECT_NE(fileBytes(item.content), original);
}

TEST_F(ImageEditSaveTest, AnUnreadableFileCanOnlyBeClosed)
{
    ClipboardItem item = addPlainImage(20, 20);
    QFile broken(item.content);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not an image at all");
    broken.close();
    store().edit().setImageEditingItem(item);
    makeState(item);
    EXPECT_TRUE(state().loadFailed());
    EXPECT_FALSE(state().markup().takesGestures());

    QSignalSpy failed(&state(), &ImageEditState::saveFailed);
    state().save();
    EXPECT_FALSE(state().isSaving());
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_TRUE(store().edit().imageEditingItem());

    store().edit().requestImageEditEscape();
    EXPECT_EQ(m_closeQuestions, 0);
    EXPECT_FALSE(store().edit().imageEditingItem());
}

// The window's close button saves through the edit flow: the typed text was never committed,
// yet the saved picture shows it, beside the drawn shape.
TEST_F(ImageEditSaveTest, TheCloseButtonsRoadSavesTheTypedTextInTheImage)
{
    const ClipboardItem item = addPlainImage(400, 300, Qt::white);
    store().edit().setImageEditingItem(item);
    makeState(item);
    state().markup().chooseColor(0);
    state().markup().chooseWidth(MarkupWidth::thick);
    draw(MarkupTool::rect, { 0.1, 0.1 }, { 0.4, 0.4 });
    state().markup().chooseColor(6);
    state().markup().chooseTool(MarkupTool::text);
    click({ 0.55, 0.55 });
    state().markup().setTextInput(u"WWWW"_s);
    ASSERT_TRUE(state().markup().textPlacement());

    const EditFlow::Committed committed = store().edit().commitPendingEdits();
    EXPECT_TRUE(committed.image);
    ASSERT_TRUE(saved());

    const QImage savedImage(item.content);
    ASSERT_EQ(savedImage.size(), QSize(400, 300));
    // The rectangle's left edge at a tenth of the width.
    const QColor edge = savedImage.pixelColor(40, 75);
    EXPECT_GT(edge.red(), 180);
    EXPECT_LT(edge.green(), 120);
    // Dark text pixels right and below the entry's point.
    int dark = 0;
    for (int y = 165; y < 215; ++y) {
        for (int x = 220; x < 380; ++x) {
            if (savedImage.pixelColor(x, y).lightness() < 80)
                ++dark;
        }
    }
    EXPECT_GT(dark, 200);
    // Where nothing was drawn the image is as it was.
    EXPECT_EQ(savedImage.pixelColor(5, 290), QColor(Qt::white));
}

// Red (the first palette colour) over a white picture.
bool isRed(const QColor &c)
{
    return c.red() > 170 && c.green() < 110 && c.blue() < 110;
}

int darkPixels(const QImage &image, const QRect &box)
{
    int dark = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (image.pixelColor(x, y).lightness() < 80)
                ++dark;
        }
    }
    return dark;
}

// Escape drops the typed text, and with it what the edit flow would save: the close button's
// road and a new showing save what is left, or nothing at all.
TEST_F(ImageEditSaveTest, TextDroppedWithEscapeIsNeitherSavedNorCountedAsAChange)
{
    struct Case
    {
        const char *name;
        bool withRectangle;
    };
    const Case cases[] = {
        { "the text alone: nothing left to save", false },
        { "beside a rectangle: the rectangle alone is saved", true },
    };
    int width = 400;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ClipboardItem item = addPlainImage(++width, 300, Qt::white);
        const QByteArray original = fileBytes(item.content);
        store().edit().setImageEditingItem(item);
        makeState(item);
        if (c.withRectangle) {
            state().markup().chooseColor(0);
            draw(MarkupTool::rect, { 0.1, 0.1 }, { 0.4, 0.4 });
        }
        state().markup().chooseColor(6);
        state().markup().chooseTool(MarkupTool::text);
        click({ 0.55, 0.55 });
        state().markup().setTextInput(u"WWWW"_s);
        ASSERT_TRUE(store().edit().imageEditDirty());

        store().edit().requestImageEditEscape();
        EXPECT_FALSE(state().markup().textPlacement());
        EXPECT_EQ(store().edit().imageEditDirty(), c.withRectangle);
        EXPECT_EQ(state().effectiveDirty(), c.withRectangle);

        const EditFlow::Committed committed = store().edit().commitPendingEdits();
        EXPECT_EQ(committed.image, c.withRectangle);
        if (!c.withRectangle) {
            EXPECT_EQ(fileBytes(item.content), original);
            store().edit().setImageEditingItem(std::nullopt);
            continue;
        }
        ASSERT_TRUE(saved());
        const QImage savedImage(item.content);
        EXPECT_TRUE(isRed(savedImage.pixelColor(int(0.1 * savedImage.width()), 75)));
        EXPECT_EQ(darkPixels(savedImage, QRect(220, 165, 160, 50)), 0);
    }
}

// The editor's own Save bakes on a worker; a new showing of the panel (as quitting) commits the
// edits and closes the editor before the bake's result has come back. The result still reaches
// the store, once, into the choice the user made.
TEST_F(ImageEditSaveTest, ASaveWhoseBakeIsCutShortByANewShowingIsStillStored)
{
    struct Case
    {
        const char *name;
        bool slowBake;
        bool pinnedAndSplit;
    };
    const Case cases[] = {
        { "baked, its result not yet taken", false, false },
        { "still baking", true, false },
        { "still baking, split off as a new item", true, true },
    };
    int width = 300;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ClipboardItem added = addPlainImage(++width, 200, Qt::white);
        if (c.pinnedAndSplit) {
            m_storage->updatePinned(added.id, true);
            destroyStore();
            makeImageStore();
        }
        const ClipboardItem item = *liveItem(added.id);
        const QByteArray original = fileBytes(item.content);
        const qsizetype rowsBefore = rowsFromDatabase().size();
        m_splitAnswer = SplitChoice::onlyHere;
        store().edit().setImageEditingItem(item);
        makeState(item);
        state().markup().chooseColor(0);
        draw(MarkupTool::rect, { 0.1, 0.1 }, { 0.6, 0.6 });
        if (c.slowBake) {
            // Long enough that the showing below finds the bake running.
            state().jobs().setBaker(
                [](const QImage &image, const QList<MarkupAnnotation> &annotations) {
                    QThread::msleep(400);
                    return MarkupRender::flatten(image, annotations);
                });
        }

        state().save();
        ASSERT_TRUE(state().isSaving());
        PanelSession(store(), *m_settings).resetForShow();
        // The editor window closes with the edit.
        EXPECT_FALSE(store().edit().imageEditingItem());
        m_state.reset();
        ASSERT_TRUE(waitForImageWork());

        if (c.pinnedAndSplit) {
            EXPECT_EQ(fileBytes(item.content), original);
            EXPECT_EQ(rowsFromDatabase().size(), rowsBefore + 1);
        } else {
            EXPECT_NE(fileBytes(item.content), original);
            const QImage savedImage(item.content);
            EXPECT_TRUE(isRed(savedImage.pixelColor(int(0.1 * savedImage.width()), 60)));
            EXPECT_EQ(rowsFromDatabase().size(), rowsBefore);
        }
    }
}

// A click with the pen leaves a round dot as wide as the line: on the canvas, as the markup layer
// paints it, and in the saved picture.
TEST_F(ImageEditSaveTest, APenClickDrawsARoundDotOnTheCanvasAndInTheSavedPicture)
{
    const ClipboardItem item = addPlainImage(1000, 1000, Qt::white);
    store().edit().setImageEditingItem(item);
    makeState(item);
    state().markup().chooseColor(0);
    state().markup().chooseWidth(MarkupWidth::thick);
    state().markup().chooseTool(MarkupTool::pen);
    click({ 0.5, 0.5 });
    ASSERT_EQ(state().markup().annotations().size(), 1);
    const MarkupAnnotation dot = state().markup().annotations().first();
    EXPECT_EQ(dot.points, QList<QPointF>({ QPointF(0.5, 0.5) }));
    EXPECT_TRUE(store().edit().imageEditDirty());

    const QSize size(1000, 1000);
    const qreal radius = MarkupRender::lineWidth(dot, QSizeF(size)) / 2;
    ASSERT_GE(radius, 5.0);
    const auto expectDot = [&](const QImage &image) {
        const int r = int(radius);
        EXPECT_TRUE(isRed(image.pixelColor(500, 500)));
        EXPECT_TRUE(isRed(image.pixelColor(500 + r - 1, 500)));
        EXPECT_TRUE(isRed(image.pixelColor(500, 500 - r + 1)));
        EXPECT_FALSE(isRed(image.pixelColor(500 + r + 2, 500)));
        // Round: the corner of its square stays clear.
        EXPECT_FALSE(isRed(image.pixelColor(500 + r - 1, 500 + r - 1)));
    };

    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        MarkupLayer::paint(painter, QSizeF(size), state().markup().annotations(), std::nullopt,
                           std::nullopt, Qt::blue);
    }
    {
        SCOPED_TRACE("the canvas");
        expectDot(canvas);
    }

    state().save();
    ASSERT_TRUE(saved());
    SCOPED_TRACE("the saved picture");
    expectDot(QImage(item.content));
}

} // namespace
} // namespace mopsel::test
