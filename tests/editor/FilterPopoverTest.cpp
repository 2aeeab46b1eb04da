// SPDX-License-Identifier: GPL-3.0-or-later
// The image editor's filter popover: the thumbnail sizes, the thumbnail job, and previewing
// through the popover's cells in the real editor window, with the real photo effects; offscreen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include "Core/Panel/EditFlow.h"
#include "Services/ImageEditing/ImageEditService.h"
#include "UI/OverlayWindow/Editor/EditorPopover.h"
#include "UI/OverlayWindow/Editor/FilterPopover.h"
#include "UI/OverlayWindow/Editor/ImageEditToolbar.h"
#include "editor/ImageEditorFixture.h"
#include "services/ServiceTestImages.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

using Filter = ImageEditService::Filter;
using Control = ImageEditToolbar::Control;

// Exact equality with no tolerance, and alpha plays no part.
bool isGrey(QRgb pixel)
{
    return qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel);
}

class FilterPopoverTest : public ImageEditorFixture
{
public:
    // The helpers from toolbar() to tap() go through the overlay of an open editor window, so a
    // test has to call this before them. Tests that only use makeState() must stay away from them.
    ImageEditOverlay &openWindow(const QImage &image)
    {
        m_item = addImage(image);
        return openEditorWindow(m_item);
    }
    ImageEditToolbar &toolbar() { return *m_overlay->toolbar(); }
    EditorPopover &popover() { return *toolbar().filterPopover(); }
    // The cast is unchecked and holds only because the popover comes from the toolbar's
    // filterPopover().
    FilterPopover &content() { return *static_cast<FilterPopover *>(popover().content()); }
    // The button toggles: a click opens the popover, and a click while it is open closes it.
    void clickFilters() { QTest::mouseClick(toolbar().control(Control::filters), Qt::LeftButton); }
    bool waitForThumbs()
    {
        // Returns at once if thumbnails are already there, so it proves a new job only when the
        // list was empty before.
        return QTest::qWaitFor([&] { return !state().filters().filterThumbs().isEmpty(); }, 10000);
    }
    QAbstractButton *cell(const QString &name)
    {
        for (QAbstractButton *c : content().cells()) {
            if (c->objectName() == u"filterCell-"_s + name)
                return c;
        }
        // Null for an unknown name. tap() checks for that, while the tests that call a method on
        // the result directly count on the cell being there.
        return nullptr;
    }
    // The highlighted cells by name ("Original" for the first).
    QStringList highlighted()
    {
        QStringList names;
        for (QAbstractButton *c : content().cells()) {
            // The outline is drawn in the highlight colour around the picture's top edge.
            const QImage shot = c->grab().toImage();
            // Reads the drawn pixel in the middle of the top row, so the test sees what the user
            // would see and not what the state claims.
            const QColor edge = shot.pixelColor(shot.width() / 2, 0);
            // Skips the ten letters of the prefix and the dash, so "filterCell-noir" gives "noir".
            if (edge == c->palette().color(QPalette::Highlight))
                names << c->objectName().mid(QStringLiteral("filterCell").size() + 1);
        }
        return names;
    }
    void tap(const QString &name)
    {
        QAbstractButton *c = cell(name);
        // A failed assertion leaves only this helper. The calling test goes on.
        ASSERT_TRUE(c) << name.toStdString();
        QTest::mouseClick(c, Qt::LeftButton);
    }
    // A cache key stays the same for copies that share pixels and differs for a newly made image,
    // so this waits for a replacement. The key passed in must be that of the image shown before
    // the tap, or the wait ends at once.
    bool waitForImage(qint64 notKey)
    {
        return QTest::qWaitFor(
            [&] { return state().workingImage() && state().workingImage()->cacheKey() != notKey; },
            10000);
    }

    ClipboardItem m_item;
};

TEST_F(FilterPopoverTest, ThumbnailSizes)
{
    struct Case
    {
        QSize image;
        QSizeF original;
        QSize effect;
    };
    // The longer side is scaled down to 72 and small images are not enlarged. For 4032 × 3024 the
    // other side is 3024 × 72 / 4032 = 54. For 10000 × 10 it would be 0.072 and is raised to 1.
    // For 1920 × 1080 it is 40.5, which the Original keeps and the effects cut to 40.
    const Case cases[] = {
        { { 4032, 3024 }, { 72, 54 }, { 72, 54 } },   { { 3000, 4000 }, { 54, 72 }, { 54, 72 } },
        { { 50, 40 }, { 50, 40 }, { 50, 40 } },       { { 10000, 10 }, { 72, 1 }, { 72, 1 } },
        { { 1920, 1080 }, { 72, 40.5 }, { 72, 40 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.image.width());
        EXPECT_EQ(ImageFilterPreviews::originalThumbSize(c.image), c.original);
        EXPECT_EQ(ImageFilterPreviews::effectThumbSize(c.image), c.effect);
    }

    // The job on a 1920 × 1080 image: the Original rounded, the effects truncated.
    m_item = addPlainImage(1920, 1080, QColor(200, 120, 40));
    ImageEditState &s = makeState(m_item);
    s.prepareFilterThumbs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.filters().filterThumbs().isEmpty(); }, 10000));
    ASSERT_TRUE(s.filters().originalThumb());
    // The height of 40.5 becomes 41 here and 40 for the effects below.
    EXPECT_EQ(s.filters().originalThumb()->size(), QSize(72, 41));
    // One thumbnail for each filter, in the order of allFilters. The size is asserted because the
    // loop indexes up to 7.
    ASSERT_EQ(s.filters().filterThumbs().size(), 8);
    for (qsizetype i = 0; i < 8; ++i) {
        EXPECT_EQ(s.filters().filterThumbs().at(i).first,
                  ImageEditService::allFilters.at(std::size_t(i)));
        EXPECT_EQ(s.filters().filterThumbs().at(i).second.size(), QSize(72, 40));
    }
}

TEST_F(FilterPopoverTest, PreviewingFromTheCells)
{
    openWindow(patternImage(120, 80));
    // A copy that shares its pixels with the working image and so has the same cache key. Later
    // key comparisons against it ask for this very image, not merely for equal pixels.
    const QImage base = *state().workingImage();
    clickFilters();
    ASSERT_TRUE(popover().isVisible());
    // The job may already be done by now, so either the spinner or finished thumbnails will do.
    EXPECT_TRUE(content().showsSpinner() || !state().filters().filterThumbs().isEmpty());
    ASSERT_TRUE(waitForThumbs());
    EXPECT_FALSE(content().showsSpinner());
    // The Original and the eight filters.
    ASSERT_EQ(content().cells().size(), 9);
    EXPECT_TRUE(cell(u"Original"_s)->isEnabled());
    EXPECT_EQ(highlighted(), QStringList { u"Original"_s });

    // Noir: highlighted at once, then shown.
    tap(u"noir"_s);
    // Checked without waiting: the highlight follows the tap itself, while the picture comes later
    // from a job.
    EXPECT_EQ(highlighted(), QStringList { u"noir"_s });
    ASSERT_TRUE(waitForImage(base.cacheKey()));
    EXPECT_EQ(*state().workingImage(), *ImageEditService::filtered(base, Filter::noir));
    EXPECT_TRUE(isGrey(state().workingImage()->pixel(60, 40)));
    EXPECT_TRUE(state().dirty());

    // Chrome comes from the unfiltered base, not from Noir.
    const qint64 noir = state().workingImage()->cacheKey();
    tap(u"chrome"_s);
    ASSERT_TRUE(waitForImage(noir));
    EXPECT_EQ(*state().workingImage(), *ImageEditService::filtered(base, Filter::chrome));

    // Original: the base and the unsaved flag as they were.
    tap(u"Original"_s);
    // No wait here, since going back needs no job. The same key shows that the base itself is put
    // back and not a recomputed copy.
    EXPECT_EQ(state().workingImage()->cacheKey(), base.cacheKey());
    EXPECT_FALSE(state().dirty());
    EXPECT_FALSE(store().edit().imageEditDirty());
    EXPECT_EQ(highlighted(), QStringList { u"Original"_s });

    // Chrome, closed before its preview arrives: nothing changes.
    tap(u"chrome"_s);
    popover().close();
    EXPECT_FALSE(state().showFilters());
    // The dropped preview has had its chance once its job has ended and its end is delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state().hasRunningWork(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(state().workingImage()->cacheKey(), base.cacheKey());
    EXPECT_FALSE(state().filters().preFilterBase());
    EXPECT_FALSE(state().filters().activeFilter());

    // Fade, then closed: Fade stays; opened again, thumbnails of the Fade result and Original
    // highlighted.
    clickFilters();
    ASSERT_TRUE(waitForThumbs());
    tap(u"fade"_s);
    ASSERT_TRUE(waitForImage(base.cacheKey()));
    const QImage faded = *state().workingImage();
    clickFilters();
    EXPECT_FALSE(popover().isVisible());
    EXPECT_EQ(state().workingImage()->cacheKey(), faded.cacheKey());
    EXPECT_TRUE(state().dirty());
    clickFilters();
    ASSERT_TRUE(waitForThumbs());
    // Opening again takes the Fade result as the new base, so tapping Original now returns to Fade
    // and not to the image as it was loaded.
    EXPECT_EQ(state().filters().preFilterBase()->cacheKey(), faded.cacheKey());
    EXPECT_EQ(highlighted(), QStringList { u"Original"_s });

    // Escape closes and keeps the preview.
    tap(u"mono"_s);
    ASSERT_TRUE(waitForImage(faded.cacheKey()));
    const qint64 mono = state().workingImage()->cacheKey();
    // Sent to a cell inside the popover. The checks below also make sure that the same key press
    // does not end the image edit.
    QTest::keyClick(content().cells().first(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !state().showFilters(); }, 10000));
    EXPECT_FALSE(popover().isVisible());
    EXPECT_EQ(state().workingImage()->cacheKey(), mono);
    EXPECT_TRUE(store().edit().imageEditingItem());

    // Reset clears the filter fields.
    clickFilters();
    ASSERT_TRUE(waitForThumbs());
    // Called while the popover is open and its thumbnails are loaded, so there is something in the
    // fields to clear.
    state().reset();
    EXPECT_TRUE(state().filters().filterThumbs().isEmpty());
    EXPECT_FALSE(state().filters().originalThumb());
    EXPECT_FALSE(state().filters().preFilterBase());
    EXPECT_FALSE(state().filters().activeFilter());
}

TEST_F(FilterPopoverTest, AnnotationsAreShownInTheThumbnailsAndBakedByTheFirstTap)
{
    QImage white(200, 100, QImage::Format_RGB32);
    white.fill(Qt::white);
    openWindow(white);
    draw(MarkupTool::arrow, { 0.1, 0.2 }, { 0.9, 0.3 });
    draw(MarkupTool::arrow, { 0.1, 0.8 }, { 0.9, 0.7 });
    clickFilters();
    ASSERT_TRUE(waitForThumbs());
    // Opening alone bakes nothing. Until the first tap there is no base to return to, so Original
    // is disabled and no cell is highlighted.
    EXPECT_FALSE(state().filters().preFilterBase());
    EXPECT_FALSE(cell(u"Original"_s)->isEnabled());
    EXPECT_TRUE(highlighted().isEmpty());
    // The arrows are in the thumbnail.
    int red = 0;
    const QImage &thumb = *state().filters().originalThumb();
    for (int y = 0; y < thumb.height(); ++y) {
        // Each pixel adds 0 or 1. The bounds leave room for the blending that scaling 200 × 100
        // down to 72 × 36 causes at the arrows' edges.
        for (int x = 0; x < thumb.width(); ++x)
            red += qRed(thumb.pixel(x, y)) > 170 && qGreen(thumb.pixel(x, y)) < 120;
    }
    EXPECT_GT(red, 5);

    tap(u"mono"_s);
    // Checked right after the tap: baking happens at once, and only the filter itself is waited
    // for below.
    EXPECT_TRUE(state().markup().annotations().isEmpty());
    EXPECT_TRUE(state().dirty());
    ASSERT_TRUE(state().filters().preFilterBase());
    // The baked image is the one the Mono result must differ from. It is also what Original has to
    // bring back.
    const qint64 baked = state().filters().preFilterBase()->cacheKey();
    ASSERT_TRUE(waitForImage(baked));
    tap(u"Original"_s);
    EXPECT_EQ(state().workingImage()->cacheKey(), baked);
    // Still unsaved, unlike Original in PreviewingFromTheCells, because the annotations are now
    // part of the pixels.
    EXPECT_TRUE(state().dirty());
}

TEST_F(FilterPopoverTest, OnlyTheNewestThumbnailJobPublishes)
{
    m_item = addImage(patternImage(800, 600));
    ImageEditState &s = makeState(m_item);
    int published = 0;
    QObject::connect(&s, &ImageEditState::filtersChanged, &s, [&] {
        // The signal can also come while the list is empty, so only emissions with thumbnails
        // count. Counting is needed because both jobs produce the same pictures and the content
        // could not tell them apart.
        if (!s.filters().filterThumbs().isEmpty())
            ++published;
    });
    s.prepareFilterThumbs();
    // No events are processed between the two calls by this test, so the second job is requested
    // before the first can be seen to publish.
    s.prepareFilterThumbs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.filters().filterThumbs().isEmpty(); }, 10000));
    // The older job has had its chance once it has ended and its end is delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.hasRunningWork(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(published, 1);
}

} // namespace
} // namespace mopsel::test
