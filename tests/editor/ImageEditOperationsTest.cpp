// SPDX-License-Identifier: GPL-3.0-or-later
// The image editor's pixel operations over a real store with real images and the real image
// services: the runner of transforms and the cut-out (baking, one at a time, late results
// dropped, baked annotations removed by identity and locked meanwhile), crop mode and cropping,
// and Reset.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <memory>

#include <QFile>
#include <QSemaphore>
#include <QTest>

#include "Core/Localization/L10n.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/PanelUIState.h"
#include "Services/ImageEditing/ImageEditService.h"
#include "Services/ImageEditing/MarkupRender.h"
#include "editor/ImageEditorFixture.h"
#include "services/ServiceTestImages.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

// Red markup (the first palette colour) over a white picture.
bool isRed(QRgb pixel)
{
    // Thresholds instead of an exact colour, so that pixels blended at a stroke's edge can still
    // count. White fails on its green and blue.
    return qRed(pixel) > 170 && qGreen(pixel) < 110 && qBlue(pixel) < 110;
}

// Everything about annotations that a restyle, move or resize would change.
QString describe(const QList<MarkupAnnotation> &annotations)
{
    // The order of the list is part of the text as well, so reordering annotations would also show
    // up as a change.
    QStringList parts;
    for (const MarkupAnnotation &a : annotations) {
        QString points;
        for (const QPointF &p : a.points)
            points += u"(%1,%2)"_s.arg(p.x()).arg(p.y());
        parts << u"%1 %2 %3 %4 %5 %6"_s.arg(a.id.toString(), points)
                     .arg(a.colorIndex)
                     .arg(int(a.width))
                     .arg(a.fontScale)
                     .arg(a.text);
    }
    return parts.join(u'\n');
}

// An operation that waits on the worker until the test opens its gate, then runs `then`.
struct Gate
{
    // Shared, because the operation runs on a worker and may be copied, and each copy has to wait
    // on the same semaphore. It starts without permits, so the first acquire blocks.
    std::shared_ptr<QSemaphore> semaphore = std::make_shared<QSemaphore>();
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);

    ImageEditState::Operation operation(ImageEditState::Operation then) const
    {
        return [semaphore = semaphore, runs = runs, then](const QImage &image) {
            // Counted before the wait, so a test that sees 1 knows that the worker has already
            // been handed its image.
            ++*runs;
            semaphore->acquire();
            return then(image);
        };
    }
    // Lets exactly one waiting run through. Opening before the worker gets there is fine, because
    // the permit is kept until it is acquired.
    void open() const { semaphore->release(); }
};

// A quarter turn clockwise swaps the sides, so 200 × 100 becomes 100 × 200 and the size alone
// tells whether it was applied.
std::optional<QImage> turnRight(const QImage &image)
{
    return ImageEditService::rotated(image, true);
}

// A cut-out stand-in that keeps the image's size and clears its corner pixel.
std::optional<QImage> clearCorner(const QImage &image)
{
    // The source may have no alpha channel, and without one the cleared pixel could not be
    // transparent.
    QImage cut = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    cut.setPixel(0, 0, 0);
    return cut;
}

class ImageEditOperationsTest : public ImageEditorFixture
{
protected:
    void SetUp() override
    {
        ImageEditorFixture::SetUp();
        // Collects each message as it appears, so a toast that has gone again by the time of the
        // check still counts. The signal also comes when there is no message, and that is passed
        // over.
        QObject::connect(&store().ui(), &PanelUIState::toastMessageChanged, &store().ui(), [this] {
            if (const std::optional<QString> &message = store().ui().toastMessage())
                m_toasts.append(*message);
        });
    }

    ImageEditState &open(const QImage &image)
    {
        m_item = addImage(image);
        // The item is assigned before the state is made, as in openPlain(), so that the store's
        // unsaved flag refers to the image under test.
        store().edit().setImageEditingItem(m_item);
        return makeState(m_item);
    }
    // The picture is plain white, which gives the cut-out no subject to find and lets isRed() pick
    // out baked markup.
    ImageEditState &openPlain(QSize size)
    {
        m_item = addPlainImage(size.width(), size.height());
        store().edit().setImageEditingItem(m_item);
        return makeState(m_item);
    }

    // In list order, oldest first, so that comparing two results also checks the order.
    QList<QUuid> ids() const
    {
        QList<QUuid> result;
        for (const MarkupAnnotation &a : m_state->markup().annotations())
            result.append(a.id);
        return result;
    }

    ClipboardItem m_item;
    QStringList m_toasts;
};

TEST_F(ImageEditOperationsTest, RotatingBakesTheAnnotationsIntoThePixels)
{
    ImageEditState &s = openPlain({ 200, 100 });
    draw(MarkupTool::arrow, { 0.1, 0.2 }, { 0.6, 0.3 });
    draw(MarkupTool::rect, { 0.7, 0.5 }, { 0.9, 0.9 });
    // Copies taken before the transform, from which the expected picture is built independently
    // below.
    const QImage before = *s.workingImage();
    const QList<MarkupAnnotation> annotations = s.markup().annotations();
    // Forgets what drawing published, so the check at the end is about the transform alone.
    forgetPublished();

    s.applyTransform(&turnRight);
    // The flag is up as soon as the call returns, although the work is still to be done.
    // waitForOperations() depends on such flags having been raised by then.
    EXPECT_TRUE(s.transforming());
    ASSERT_TRUE(waitForOperations());

    ASSERT_TRUE(s.workingImage());
    const QImage &turned = *s.workingImage();
    ASSERT_EQ(turned.size(), QSize(100, 200));
    // The order matters: the annotations are drawn into the unturned image first and the result is
    // turned, so they turn with it.
    EXPECT_EQ(turned,
              *ImageEditService::rotated(*MarkupRender::flatten(before, annotations), true));
    // The red pixel nearest the arrow's tip at (120, 30); a quarter turn clockwise puts (x, y)
    // at (height - 1 - y, x).
    const QImage baked = *MarkupRender::flatten(before, annotations);
    QPoint nearTip;
    int nearest = INT_MAX;
    // The tip is at 0.6 × 200 = 120 and 0.3 × 100 = 30, but the pixel there may be blended, so the
    // neighbourhood is searched. At most 9 for the squared distance means within 3 pixels. An
    // exact hit at (120, 30) would land at (69, 120).
    for (int y = 20; y < 40; ++y) {
        for (int x = 105; x < 130; ++x) {
            const int distance = (x - 120) * (x - 120) + (y - 30) * (y - 30);
            if (isRed(baked.pixel(x, y)) && distance < nearest) {
                nearest = distance;
                nearTip = { x, y };
            }
        }
    }
    ASSERT_LE(nearest, 9);
    EXPECT_TRUE(isRed(turned.pixel(100 - 1 - nearTip.y(), nearTip.x())));
    EXPECT_TRUE(s.markup().annotations().isEmpty());
    EXPECT_TRUE(s.dirty());
    EXPECT_FALSE(s.cropMode());
    EXPECT_TRUE(published());
    EXPECT_TRUE(store().edit().imageEditDirty());
}

TEST_F(ImageEditOperationsTest, OneTransformAtATimeAndAnEmptyResultChangesNothing)
{
    ImageEditState &s = openPlain({ 200, 100 });
    Gate gate;
    s.applyTransform(gate.operation(&turnRight));
    ASSERT_TRUE(s.transforming());
    std::atomic<int> second = 0;
    // Refused because the first is still held at its gate. The counter shows that it is not queued
    // for later either, which the size alone would not tell.
    s.applyTransform([&second](const QImage &image) {
        ++second;
        return ImageEditService::flippedHorizontally(image);
    });
    gate.open();
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(s.workingImage()->size(), QSize(100, 200));
    EXPECT_EQ(second, 0);

    // A resize to 0.4 × 100 has no result: only the flag changes; the annotation stays unbaked.
    draw(MarkupTool::line, { 0.1, 0.1 }, { 0.9, 0.9 });
    const qint64 image = s.workingImage()->cacheKey();
    const QList<QUuid> annotations = ids();
    s.applyTransform([](const QImage &i) { return ImageEditService::resized(i, { 0.4, 100 }); });
    ASSERT_TRUE(s.transforming());
    // Placed after the start, so that only what the end of the operation publishes is counted.
    forgetPublished();
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(s.workingImage()->cacheKey(), image);
    EXPECT_EQ(ids(), annotations);
    EXPECT_FALSE(published());
}

TEST_F(ImageEditOperationsTest, AResultForAnImageReplacedMeanwhileIsDropped)
{
    ImageEditState &s = openPlain({ 200, 100 });
    draw(MarkupTool::rect, { 0.1, 0.1 }, { 0.3, 0.3 });
    Gate gate;
    s.applyTransform(gate.operation(&turnRight));
    // The worker must already hold the old image. Otherwise the crop below could come first and
    // the turn would work on the cropped picture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *gate.runs == 1; }, 5000));
    // Unlike toggleCropMode(), this does not bake, so the rectangle is still in the list for the
    // check at the end. The crop then takes half of each side, 200 × 100 to 100 × 50, and so
    // replaces the image under the waiting turn.
    s.setCropMode(true);
    s.setCropRect({ 0.25, 0.25, 0.5, 0.5 });
    s.applyCrop();
    ASSERT_EQ(s.workingImage()->size(), QSize(100, 50));
    const qint64 cropped = s.workingImage()->cacheKey();

    gate.open();
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(s.workingImage()->cacheKey(), cropped);
    EXPECT_EQ(s.markup().annotations().size(), 1) << "the transform's baked annotation stays";
}

TEST_F(ImageEditOperationsTest, TheCutOutClearsTheBackgroundAroundTheSubject)
{
    ImageEditState &s = open(noisyBackgroundWithDiscs(400, 300, { { 200, 150, 80 } }));
    s.applyRemoveBackground();
    EXPECT_TRUE(s.removingBackground());
    // A running cut-out leaves the editor usable, which is what lets other tests draw while one
    // runs.
    EXPECT_FALSE(s.isInert());
    ASSERT_TRUE(waitForOperations());
    const QImage &cut = *s.workingImage();
    ASSERT_EQ(cut.size(), QSize(400, 300));
    // The disc has its centre at (200, 150) and a radius of 80, so all four corners are well
    // outside it and its centre must stay fully opaque.
    for (const QPoint corner : { QPoint(0, 0), QPoint(399, 0), QPoint(0, 299), QPoint(399, 299) })
        EXPECT_EQ(qAlpha(cut.pixel(corner)), 0);
    EXPECT_EQ(qAlpha(cut.pixel(200, 150)), 255);
    EXPECT_TRUE(s.dirty());
    EXPECT_TRUE(m_toasts.isEmpty());
}

TEST_F(ImageEditOperationsTest, NoSubjectSaysSoInTheInterfaceLanguageAndKeepsTheEdit)
{
    struct Case
    {
        L10n::Language language;
        QString toast;
    };
    const Case cases[] = {
        { L10n::Language::en, u"No clear subject detected to cut out"_s },
        { L10n::Language::hant, u"偵測不到明顯主體，無法去背"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.toast.toStdString());
        L10n::setLanguage(c.language);
        m_toasts.clear();
        // A fresh state for each language, on an image that has no subject. The toasts were
        // cleared first, so each round sees only its own.
        ImageEditState &s = openPlain({ 300, 200 });
        const qint64 image = s.workingImage()->cacheKey();
        s.applyRemoveBackground();
        // Drawn while it runs: not baked, so not part of what the cut-out looks at.
        draw(MarkupTool::rect, { 0.1, 0.1 }, { 0.3, 0.3 });
        const QList<QUuid> annotations = ids();
        ASSERT_TRUE(waitForOperations());
        EXPECT_EQ(m_toasts, QStringList { c.toast });
        EXPECT_EQ(s.workingImage()->cacheKey(), image);
        EXPECT_EQ(ids(), annotations);
        // The state's own flag is about changed pixels, so the rectangle waiting in the list does
        // not raise it. The store's imageEditDirty() does count such annotations.
        EXPECT_FALSE(s.dirty());
    }
}

// As the runner was first described, a result removed as many annotations from the front of the
// list as it had baked: an annotation undone during the cut-out stayed burnt in, and one drawn
// meanwhile vanished unbaked.
TEST_F(ImageEditOperationsTest, DuringACutOutItsAnnotationsAreLockedAndLeaveByIdentity)
{
    ImageEditState &s = openPlain({ 400, 200 });
    addText({ 0.1, 0.1 }, u"baked"_s);
    draw(MarkupTool::rect, { 0.5, 0.5 }, { 0.8, 0.8 });
    const QList<QUuid> baked = ids();
    Gate gate;
    // Replaces the real cut-out before it is started, so the test decides when it ends and the
    // result is certain to succeed.
    s.jobs().setBackgroundRemover(gate.operation(&clearCorner));
    s.applyRemoveBackground();
    ASSERT_TRUE(s.removingBackground());
    for (const QUuid &id : baked)
        EXPECT_TRUE(s.jobs().isLocked(id));

    // Drawn meanwhile, then undone: the newest, so undo may take it.
    draw(MarkupTool::line, { 0.1, 0.9 }, { 0.4, 0.9 });
    ASSERT_EQ(s.markup().annotations().size(), 3);
    EXPECT_FALSE(s.jobs().isLocked(s.markup().annotations().last().id));
    EXPECT_TRUE(s.markup().canUndo());
    s.markup().undo();
    ASSERT_EQ(ids(), baked);

    // Now the newest is locked: undo does nothing, and the locked ones can be neither selected,
    // moved, restyled nor deleted.
    EXPECT_FALSE(s.markup().canUndo());
    s.markup().undo();
    s.markup().chooseTool(MarkupTool::rect);
    // Choosing the same tool twice leaves none active, so the click and the drag below try to
    // select and move instead of drawing a new rectangle.
    s.markup().chooseTool(MarkupTool::rect);
    const QString before = describe(s.markup().annotations());
    // This is a corner of the locked rectangle, where a click would otherwise have something to
    // select.
    click({ 0.5, 0.5 });
    EXPECT_FALSE(s.markup().selectedAnnotationID());
    s.markup().gestureChanged({ 650, 650 }, { 650, 650 }, gestureArea);
    s.markup().gestureChanged({ 650, 650 }, { 700, 700 }, gestureArea);
    s.markup().gestureEnded({ 650, 650 }, { 700, 700 }, gestureArea);
    // Goes by id and so needs no selection: the text was added first and is the first of the
    // locked ones.
    s.markup().scaleText(baked.first(), true);
    s.markup().chooseColor(3);
    s.markup().deleteSelectedAnnotation();
    EXPECT_EQ(describe(s.markup().annotations()), before);

    // One more drawn meanwhile stays after the cut-out.
    draw(MarkupTool::ellipse, { 0.1, 0.5 }, { 0.3, 0.7 });
    const QUuid drawnMeanwhile = s.markup().annotations().last().id;
    gate.open();
    ASSERT_TRUE(waitForOperations());
    // Two annotations were baked and three are listed by now. Just the two with the baked ids
    // leave, whatever their positions.
    EXPECT_EQ(ids(), QList<QUuid> { drawnMeanwhile });
    EXPECT_EQ(qAlpha(s.workingImage()->pixel(0, 0)), 0);
    // A point on the rectangle's left edge, at pixel (200, 130). The edge runs from y = 100 to y =
    // 160.
    EXPECT_TRUE(isRed(s.workingImage()->pixel(int(0.5 * 400), int(0.65 * 200))))
        << "the rectangle is in the pixels";
    for (const QUuid &id : baked)
        EXPECT_FALSE(s.jobs().isLocked(id));
    EXPECT_TRUE(s.dirty());
}

TEST_F(ImageEditOperationsTest, OfARotationAndACutOutTheFirstToFinishIsApplied)
{
    struct Case
    {
        const char *name;
        bool rotationFirst;
        QSize size;
        bool cornerCleared;
    };
    const Case cases[] = {
        { "the rotation first: the cut-out, finding nothing, is dropped without a toast",
          true,
          { 100, 200 },
          false },
        { "the cut-out first: the rotation is dropped", false, { 200, 100 }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_toasts.clear();
        ImageEditState &s = openPlain({ 200, 100 });
        Gate cutGate;
        // With the rotation first, the cut-out reports no subject, which would normally raise the
        // toast. Its absence shows that a late result is dropped before it is looked at. The
        // explicit type is needed because a lambda and a function pointer have no common type for
        // the conditional.
        s.jobs().setBackgroundRemover(cutGate.operation(
            c.rotationFirst ? ImageEditState::Operation(
                [](const QImage &) -> std::optional<QImage> { return std::nullopt; })
                            : &clearCorner));
        s.applyRemoveBackground();
        Gate turnGate;
        s.applyTransform(turnGate.operation(&turnRight));
        // Both kinds may run at once: the limit of one at a time holds for transforms among
        // themselves.
        ASSERT_TRUE(s.transforming() && s.removingBackground());
        (c.rotationFirst ? turnGate : cutGate).open();
        // Waits until the first one's flag has dropped before the other gate opens, so the order
        // of the results is fixed and not left to the threads.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return c.rotationFirst ? !s.transforming() : !s.removingBackground(); }, 10000));
        (c.rotationFirst ? cutGate : turnGate).open();
        ASSERT_TRUE(waitForOperations());
        EXPECT_EQ(s.workingImage()->size(), c.size);
        // The plain picture is opaque, so a transparent corner can only come from clearCorner.
        EXPECT_EQ(qAlpha(s.workingImage()->pixel(0, 0)) == 0, c.cornerCleared);
        EXPECT_TRUE(m_toasts.isEmpty());
    }
}

// As the runner was first described, a failed bake went on with the bare image and still took
// the annotations off the list, so they vanished.
TEST_F(ImageEditOperationsTest, AFailedBakeKeepsImageAnnotationsAndFlags)
{
    ImageEditState &s = openPlain({ 200, 100 });
    draw(MarkupTool::rect, { 0.1, 0.1 }, { 0.5, 0.5 });
    // Stands in for the step that draws the annotations into the image and makes it fail each
    // time, for the transform and for the cut-out.
    s.jobs().setBaker([](const QImage &, const QList<MarkupAnnotation> &) -> std::optional<QImage> {
        return std::nullopt;
    });
    const qint64 image = s.workingImage()->cacheKey();
    const QList<QUuid> annotations = ids();
    std::atomic<int> operated = 0;
    s.applyTransform([&operated](const QImage &i) {
        ++operated;
        return turnRight(i);
    });
    ASSERT_TRUE(waitForOperations());
    // If the cut-out got this far it would find no subject and raise a toast. The empty list at
    // the end shows that the failed bake stops it earlier and in silence.
    s.jobs().setBackgroundRemover(
        [](const QImage &) -> std::optional<QImage> { return std::nullopt; });
    s.applyRemoveBackground();
    ASSERT_TRUE(waitForOperations());

    // The operation must not even start, since it would have only the image without its
    // annotations to work on.
    EXPECT_EQ(operated, 0);
    EXPECT_EQ(s.workingImage()->cacheKey(), image);
    EXPECT_EQ(ids(), annotations);
    EXPECT_FALSE(s.dirty());
    // A lock left behind would keep the annotation from being edited or undone for good.
    EXPECT_FALSE(s.jobs().isLocked(annotations.first()));
    EXPECT_TRUE(m_toasts.isEmpty());
}

TEST_F(ImageEditOperationsTest, CropModeBakesTheAnnotationsOnTheWayIn)
{
    ImageEditState &s = openPlain({ 200, 100 });
    draw(MarkupTool::rect, { 0.1, 0.1 }, { 0.5, 0.5 });
    // Gives crop mode an active tool to put away.
    s.markup().chooseTool(MarkupTool::pen);
    forgetPublished();
    // Baking is done by the time this returns, so the checks follow without a wait.
    s.toggleCropMode();
    EXPECT_TRUE(s.cropMode());
    EXPECT_TRUE(s.markup().annotations().isEmpty());
    EXPECT_FALSE(s.markup().activeTool());
    EXPECT_EQ(s.cropRect(), QRectF());
    EXPECT_TRUE(s.dirty());
    EXPECT_TRUE(published());
    // The rectangle's left edge is at 0.1 × 200 = 20 and runs from y = 10 to y = 50, so this pixel
    // is on it.
    EXPECT_TRUE(isRed(s.workingImage()->pixel(20, 30)));

    // Left without cropping: still baked and unsaved, the rectangle as it was.
    s.setCropRect({ 0.2, 0.2, 0.5, 0.5 });
    s.toggleCropMode();
    EXPECT_FALSE(s.cropMode());
    EXPECT_TRUE(s.dirty());
    EXPECT_EQ(s.cropRect(), QRectF(0.2, 0.2, 0.5, 0.5));
    EXPECT_EQ(s.workingImage()->size(), QSize(200, 100));
}

TEST_F(ImageEditOperationsTest, ApplyingACrop)
{
    struct Case
    {
        const char *name;
        QSize image;
        QRectF rect;
        bool cropModeAfter;
        // The pixels taken, none when nothing is cropped.
        std::optional<QRect> taken;
    };
    // Rectangles are fractions of the image. A side of 0.01 or less ends crop mode without
    // cropping. At 0.011 of 50 the width passes that test but is only 0.55 pixels, so crop mode
    // stays on. The range 10.1 to 35.35 widens to 10 and 36, which makes 26 pixels. A right edge
    // at 0.5 + 0.8 = 1.3 is cut back to the image, leaving 50 of 100.
    const Case cases[] = {
        { "the whole image gives an identical copy",
          { 50, 40 },
          { 0, 0, 1, 1 },
          false,
          QRect(0, 0, 50, 40) },
        { "a hundredth is too small: crop mode ends",
          { 50, 40 },
          { 0.2, 0.2, 0.01, 0.5 },
          false,
          std::nullopt },
        { "a hundredth in height likewise",
          { 50, 40 },
          { 0.2, 0.2, 0.5, 0.01 },
          false,
          std::nullopt },
        { "under a pixel stays in crop mode",
          { 50, 40 },
          { 0.2, 0.2, 0.011, 0.5 },
          true,
          std::nullopt },
        { "the smallest whole-pixel rectangle around 10.1 … 35.35",
          { 100, 80 },
          { 0.101, 0.25, 0.2525, 0.5 },
          false,
          QRect(10, 20, 26, 40) },
        { "a rectangle beyond the image is cut at its edge",
          { 100, 80 },
          { 0.5, 0.5, 0.8, 0.8 },
          false,
          QRect(50, 40, 50, 40) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage source = patternImage(c.image.width(), c.image.height());
        ImageEditState &s = open(source);
        const QImage before = *s.workingImage();
        // With no annotations to bake, entering crop mode leaves the image and the unsaved flag
        // alone, which the cases without a crop rely on.
        s.toggleCropMode();
        s.setCropRect(c.rect);
        forgetPublished();
        s.applyCrop();
        EXPECT_EQ(s.cropMode(), c.cropModeAfter);
        if (c.taken) {
            EXPECT_EQ(*s.workingImage(), before.copy(*c.taken));
            // Holds for the whole-image case too: equal pixels, but a new image, and it counts as
            // an unsaved change.
            EXPECT_NE(s.workingImage()->cacheKey(), before.cacheKey());
            EXPECT_TRUE(s.dirty());
            EXPECT_TRUE(published());
        } else {
            EXPECT_EQ(s.workingImage()->cacheKey(), before.cacheKey());
            EXPECT_FALSE(s.dirty());
            EXPECT_FALSE(published());
        }
    }
}

TEST_F(ImageEditOperationsTest, ResetThrowsTheEditAwayAndReadsTheFileAgain)
{
    ImageEditState &s = openPlain({ 200, 100 });
    // From here to the reset, the test gives as many fields as it can a value of their own, so
    // that each check below can tell cleared from kept.
    s.markup().chooseColor(3);
    s.markup().chooseWidth(MarkupWidth::thick);
    draw(MarkupTool::rect, { 0.1, 0.1 }, { 0.5, 0.5 });
    // On the left edge of the rectangle just drawn, so that it becomes selected.
    click({ 0.1, 0.3 });
    ASSERT_TRUE(s.markup().selectedAnnotationID());
    s.toggleCropMode();
    s.setCropRect({ 0.1, 0.1, 0.5, 0.5 });
    s.applyCrop();
    s.setShowFilters(true);
    s.setShowResize(true);
    s.markup().chooseTool(MarkupTool::text);
    s.markup().openTextEntry({ 0.5, 0.5 });
    s.markup().setTextInput(u"dropped"_s);
    // Set directly instead of toggled, so that crop mode is on without another bake.
    s.setCropMode(true);
    s.setCropRect({ 0.1, 0.1, 0.5, 0.5 });
    ASSERT_TRUE(s.dirty());

    s.reset();
    // The image is gone at once and is read again in the background, so between the two the state
    // has no image to work on.
    EXPECT_FALSE(s.workingImage());
    EXPECT_TRUE(s.isLoading());
    EXPECT_TRUE(s.markup().annotations().isEmpty());
    EXPECT_FALSE(s.markup().draft());
    EXPECT_FALSE(s.markup().draggingID());
    EXPECT_FALSE(s.markup().selectedAnnotationID());
    EXPECT_FALSE(s.markup().textPlacement());
    EXPECT_TRUE(s.markup().textInput().isEmpty());
    EXPECT_FALSE(s.markup().activeTool());
    EXPECT_FALSE(s.cropMode());
    EXPECT_FALSE(s.dirty());
    EXPECT_FALSE(store().edit().imageEditDirty());
    // Kept.
    EXPECT_EQ(s.markup().colorIndex(), 3);
    EXPECT_EQ(s.markup().markupWidth(), MarkupWidth::thick);
    EXPECT_EQ(s.cropRect(), QRectF(0.1, 0.1, 0.5, 0.5));
    EXPECT_TRUE(s.showFilters());
    EXPECT_TRUE(s.showResize());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.isLoading(); }, 10000));
    ASSERT_TRUE(s.workingImage());
    EXPECT_EQ(s.workingImage()->size(), QSize(200, 100));
    // The rectangle's left edge was baked near this place before the crop. White shows that the
    // pixels come from the file again.
    EXPECT_EQ(s.workingImage()->pixel(20, 30), qRgb(255, 255, 255));
    EXPECT_TRUE(s.markup().annotations().isEmpty());

    // The file gone: the reload fails and nothing is unsaved.
    draw(MarkupTool::line, { 0.1, 0.1 }, { 0.9, 0.9 });
    // An annotation alone is enough for the store's flag, even before anything is baked.
    ASSERT_TRUE(store().edit().imageEditDirty());
    ASSERT_TRUE(QFile::remove(m_item.content));
    s.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.isLoading(); }, 10000));
    EXPECT_TRUE(s.loadFailed());
    EXPECT_FALSE(store().edit().imageEditDirty());
}

TEST_F(ImageEditOperationsTest, WithoutAnImageOnlyCropModeSwitches)
{
    ImageEditState &s = openPlain({ 200, 100 });
    ASSERT_TRUE(QFile::remove(m_item.content));
    // Resetting after the file has been removed is how the test gets a state that has finished
    // loading and has no image.
    s.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.isLoading(); }, 10000));
    ASSERT_TRUE(s.loadFailed());
    s.applyTransform(&turnRight);
    // Checked without waiting: no operation is started, so there is no flag that would have to
    // drop again.
    EXPECT_FALSE(s.transforming());
    s.applyRemoveBackground();
    EXPECT_FALSE(s.removingBackground());
    s.toggleCropMode();
    EXPECT_TRUE(s.cropMode());
    // There is nothing to crop, yet applying still ends the mode, so the user is not left in it.
    s.applyCrop();
    EXPECT_FALSE(s.cropMode());
    EXPECT_FALSE(s.dirty());
}

} // namespace
} // namespace mopsel::test
