// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTest>

#include "Core/Model/FilePaths.h"
#include "PreviewOverlayFixture.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewOverlay.h"
#include "support/TestSupport.h"

namespace mopsel::test {
namespace {

using Resolved = QRCodeService::Resolved;

// Asks the static sizing functions of the preview directly, so no overlay is built. Each size is
// worked out from the item, the fixture's frame and the memos, which stay filled from one call to
// the next within a test.
class PreviewSizing : public PreviewOverlayFixture
{
protected:
    // The services are taken anew for each call, so a test can change the frame or the settings
    // between two calls.
    QSizeF size(const ClipboardItem &item, std::optional<Resolved> qr = std::nullopt)
    {
        return PreviewOverlay::windowSize(item, qr, services());
    }
    // Waits with the event loop running, where asking the future for its result at once would
    // block the main thread. A future that ran out of time or finished without a result gives the
    // same answer as one that found nothing.
    std::optional<QSizeF> await(QFuture<std::optional<QSizeF>> future)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
        return future.isFinished() && future.resultCount() > 0 ? future.result() : std::nullopt;
    }
    QString imageFile(const QString &name, int width, int height)
    {
        return writeFile(name, png(width, height));
    }
};

// The tolerance of a hundredth of a pixel allows for rounded expectations such as 991.6667.
void expectSize(const QSizeF &actual, const QSizeF &expected)
{
    EXPECT_NEAR(actual.width(), expected.width(), 0.01);
    EXPECT_NEAR(actual.height(), expected.height(), 0.01);
}

TEST_F(PreviewSizing, WindowSizesOnA1440By875Frame)
{
    // Set explicitly because the web rows depend on it; the end of the test switches it off and
    // measures the links again.
    m_settings->setGenerateLinkPreviews(true);
    const QString markdown = QStringLiteral("# Notes\n\n- one\n- two\n\n**bold** text\n");
    // The two text items carry the ids 1 and 2. The markdown verdict is remembered by id, so with
    // a shared one the second text would get the answer of the first.
    struct Row
    {
        const char *name;
        ClipboardItem item;
        std::optional<Resolved> qr;
        QSizeF expected;
    };
    // A 100 x 50 image grows 10.5 times to reach 525 in height. One of 800 x 600 is already higher
    // than that and fits into 1224 x 743.75, so it stays. The 200 x 100 page fills the width: 6.12
    // times gives 1224 x 612. Turned by 90 or -270 degrees it is 100 x 200, and fitting the height
    // would leave a width of 371.875, which is raised to 420. The crop box replaces the page's own
    // size.
    const QList<Row> rows {
        { "small image enlarged to 0.6 of the height", addImage(100, 50), {}, { 1050, 525 } },
        { "640 x 400 image enlarged to 0.6 of the height", addImage(640, 400), {}, { 840, 525 } },
        { "large image fitted", addImage(4000, 3000), {}, { 991.6667, 743.75 } },
        { "middle image unchanged", addImage(800, 600), {}, { 800, 600 } },
        { "image file named .JPG is no image when unreadable",
          fileItem(QStringLiteral("broken.JPG"), "not a jpeg"),
          {},
          { 864, 525 } },
        { "unreadable image item: the general size",
          item(ItemType::image, writeFile(QStringLiteral("x.png"), "junk")),
          {},
          { 864, 525 } },
        { "plain text", item(ItemType::text, QStringLiteral("just words"), 1), {}, { 640, 560 } },
        { "markdown text", item(ItemType::text, markdown, 2), {}, { 760, 743.75 } },
        { "web link, previews on",
          item(ItemType::url, QStringLiteral(" https://example.org/a \n")),
          {},
          { 1036.8, 743.75 } },
        { "file link, previews on: the link block's size",
          item(ItemType::url, QStringLiteral("file:///etc/hosts")),
          {},
          { 560, 300 } },
        { "barcode text",
          addImage(100, 50),
          Resolved { Resolved::Kind::text, u"hello"_qs },
          { 640, 480 } },
        { "barcode link, previews on",
          addImage(100, 50),
          Resolved { Resolved::Kind::url, u"https://example.org"_qs },
          { 1036.8, 743.75 } },
        { "text file", fileItem(QStringLiteral("notes.txt"), "hello"), {}, { 760, 743.75 } },
        { "markdown file", fileItem(QStringLiteral("README.md"), "# hi"), {}, { 760, 743.75 } },
        { "other file: the general size",
          fileItem(QStringLiteral("a.bin"), "x"),
          {},
          { 864, 525 } },
        { "two paths: the general size",
          item(ItemType::file,
               FilePaths::joined({ writeFile(QStringLiteral("1.txt"), "a"),
                                   writeFile(QStringLiteral("2.txt"), "b") })),
          {},
          { 864, 525 } },
        { "PDF page 200 x 100", fileItem(QStringLiteral("flat.pdf"), pdf({})), {}, { 1224, 612 } },
        { "PDF page rotated 90",
          fileItem(QStringLiteral("r90.pdf"), pdf("/Rotate 90")),
          {},
          { 420, 743.75 } },
        { "PDF page rotated -270",
          fileItem(QStringLiteral("r270.pdf"), pdf("/Rotate -270")),
          {},
          { 420, 743.75 } },
        { "PDF page rotated 180",
          fileItem(QStringLiteral("r180.pdf"), pdf("/Rotate 180")),
          {},
          { 1224, 612 } },
        { "PDF page cropped to 100 x 100",
          fileItem(QStringLiteral("crop.pdf"), pdf("/CropBox [0 0 100 100]")),
          {},
          { 743.75, 743.75 } },
        { "broken PDF: the general size",
          fileItem(QStringLiteral("bad.pdf"), "%PDF-junk"),
          {},
          { 864, 525 } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        expectSize(size(row.item, row.qr), row.expected);
    }

    // Without previews a web link shrinks to the link block's size, and a barcode that holds a
    // link gets a window of its own, lower than the one for barcode text.
    m_settings->setGenerateLinkPreviews(false);
    expectSize(size(item(ItemType::url, QStringLiteral("https://example.org"))), { 560, 300 });
    expectSize(size(addImage(100, 50), Resolved { Resolved::Kind::url, u"https://example.org"_qs }),
               { 640, 420 });
}

// The general size is a share of the frame with a lower and an upper bound for each side.
TEST_F(PreviewSizing, TheGeneralSizeKeepsWithinItsBounds)
{
    const ClipboardItem other = fileItem(QStringLiteral("archive.bin"), "x");
    // Here 0.6 of the frame would be 600 x 420, below the least size, so both sides are raised.
    m_frame = { 0, 0, 1000, 700 };
    expectSize(size(other), { 720, 480 });
    // Here 0.6 of the frame would be 1536 x 840, so both sides are cut to the largest size.
    m_frame = { 0, 0, 2560, 1400 };
    expectSize(size(other), { 1200, 800 });
}

// Measures real video files made for the test, on the 1440 x 875 frame.
TEST_F(PreviewSizing, VideoWindowsFollowResolutionAndRotation)
{
    struct Row
    {
        const char *name;
        QString size;
        QString rotation;
        QSizeF expected;
    };
    // Full HD is scaled by 0.54 to a width of 1036.8, which is 0.72 of the frame. Turned upright
    // it is 1080 x 1920: fitted to 0.75 of the height, 656.25, it would be about 369 wide, so the
    // width is raised to 480.
    const Row rows[] = {
        { "full HD reduced", u"1920x1080"_qs, {}, { 1036.8, 583.2 } },
        { "small video never enlarged", u"640x360"_qs, {}, { 640, 360 } },
        { "stored sideways, shown upright", u"1920x1080"_qs, u"90"_qs, { 480, 656.25 } },
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The number keeps the file names apart, so no row measures the video of an earlier one.
        const std::optional<QString> path
            = video(QStringLiteral("v%1.mp4").arg(++n), row.size, row.rotation);
        // Skipping leaves the whole test and not just this row, so the checks after the loop do
        // not run either.
        if (!path)
            GTEST_SKIP() << "ffmpeg cannot make the fixture";
        const std::optional<QSizeF> measured
            = await(PreviewOverlay::videoWindowSize(*path, services()));
        // Guards the dereference below, since a video that cannot be measured gives an empty
        // optional.
        ASSERT_TRUE(measured);
        expectSize(*measured, row.expected);
    }
    // No video, no regular file: nothing, without waiting for the time-out.
    EXPECT_FALSE(await(PreviewOverlay::videoWindowSize(
        writeFile(QStringLiteral("fake.mp4"), "not a movie"), services())));
    // A directory exists on disk but is no regular file, so it must be turned down as well.
    EXPECT_FALSE(await(PreviewOverlay::videoWindowSize(m_dir.path(), services())));
}

// The rotation may come as a number or as a tag text that ends in the degrees. A mirrored tag
// keeps its angle, and a missing value means 0.
TEST_F(PreviewSizing, TheRotationOfEitherBackendIsRead)
{
    EXPECT_EQ(PreviewOverlay::rotationDegrees(QVariant(90)), 90);
    EXPECT_EQ(PreviewOverlay::rotationDegrees(QVariant(u"rotate-270"_qs)), 270);
    EXPECT_EQ(PreviewOverlay::rotationDegrees(QVariant(u"flip-rotate-90"_qs)), 90);
    EXPECT_EQ(PreviewOverlay::rotationDegrees(QVariant()), 0);
    // A turn by 270 degrees swaps the sides just as one by 90 does, so the result equals that of
    // the upright video above.
    expectSize(*PreviewOverlay::videoSize({ 1920, 1080 }, 270, m_frame), { 480, 656.25 });
    // A size only one pixel wide gives no window size at all, so callers must check the optional
    // before using it.
    EXPECT_FALSE(PreviewOverlay::videoSize({ 1, 500 }, 0, m_frame));
}

// The thumbnail gives only the shape; the window is then fitted to the frame.
TEST_F(PreviewSizing, QuickLookSizesComeFromTheThumbnailsAspect)
{
    // The picture is four times as wide as high. Across the full 1224 pixels it would be 306 high,
    // which is below the least height, so the window becomes 360 high and no longer has the
    // picture's shape.
    const ClipboardItem wide = fileItem(QStringLiteral("wide.png"), png(800, 200));
    const std::optional<QSizeF> measured = await(PreviewOverlay::qlWindowSize(wide, services()));
    ASSERT_TRUE(measured);
    expectSize(*measured, { 1224, 360 });

    // The two bytes make no readable spreadsheet, so there is no thumbnail to measure and the item
    // falls back to the general size.
    const ClipboardItem sheet = fileItem(QStringLiteral("budget.xlsx"), "PK");
    EXPECT_FALSE(await(PreviewOverlay::qlWindowSize(sheet, services())));
    expectSize(size(sheet), { 864, 525 });
    EXPECT_FALSE(await(PreviewOverlay::qlWindowSize(
        item(ItemType::text, QStringLiteral("text")), services())));
}

// The window each kind of item opens in, as the panel sizes it: the thumbnail's answer for a
// file when it gives one, else the item's own rule. A small picture is enlarged to 0.6 of the
// frame's height, a picture file takes its thumbnail's shape in 0.85 of the frame, a markdown
// file and a table (a text file too) take the reading window and a list of files the general
// size, whatever they hold. Within a pixel and a half: the presenter rounds, and a thumbnail's
// shape is the picture's within its rounding.
TEST_F(PreviewSizing, WindowsOnA1600By1000Frame)
{
    // On this frame 0.6 of the height is 600 and 0.85 of the sides is 1360 x 850.
    m_frame = { 0, 0, 1600, 1000 };
    // The item's own size is worked out even when the thumbnail has answered, because the argument
    // of value_or is evaluated first.
    const auto opened = [this](const ClipboardItem &item) {
        return await(PreviewOverlay::qlWindowSize(item, services())).value_or(size(item));
    };
    struct Row
    {
        const char *name;
        ClipboardItem item;
        QSizeF expected;
    };
    // The picture item grows 1.5 times to 960 x 600, and the same picture as a file 2.125 times to
    // 1360 x 850. The list of files also gets 960 x 600, but as 0.6 of both sides: frame and
    // picture happen to have the same shape.
    const QList<Row> rows {
        { "640 x 400 picture", addImage(640, 400), { 960, 600 } },
        { "640 x 400 picture file", fileItem(u"small.png"_qs, png(640, 400)), { 1360, 850 } },
        { "five-line markdown file",
          fileItem(u"notes.md"_qs, "# Notes\n\n- one\n- two\n\nSome **bold** words.\n"),
          { 760, 850 } },
        { "four-row CSV file",
          fileItem(u"people.csv"_qs, "name,age\nAda,36\nBob,41\nCy,29\n"),
          { 760, 850 } },
        { "five files",
          item(ItemType::file,
               FilePaths::joined({ writeFile(u"alpha.txt"_qs, "a"), writeFile(u"bravo.txt"_qs, "b"),
                                   writeFile(u"charlie.txt"_qs, "c"),
                                   writeFile(u"delta.txt"_qs, "d"),
                                   writeFile(u"echo.txt"_qs, "e") })),
          { 960, 600 } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QSizeF measured = opened(row.item);
        EXPECT_NEAR(measured.width(), row.expected.width(), 1.5);
        EXPECT_NEAR(measured.height(), row.expected.height(), 1.5);
    }
}

// An item is light when it is cheap to show: a small picture without a barcode, or plain text. The
// scans have to be finished before the rows are checked, because the answer reads their cached
// results.
TEST_F(PreviewSizing, LightweightItems)
{
    // The picture is copied into the test's own folder, so its path, the key for both memo and
    // scan, belongs to this test alone.
    const QString qr = writeFile(QStringLiteral("qr.png"), [] {
        QFile file(testDataPath(QStringLiteral("services/qr-link.png")));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }());
    const ClipboardItem qrImage = item(ItemType::image, qr);
    // Remembered as light before the scan found its barcode.
    const QImage qrPixels(qr);
    // The picture is small enough to be light by its size, so only the barcode can make the answer
    // false.
    ASSERT_LE(qrPixels.width(), 440);
    ASSERT_LE(qrPixels.height(), 360);
    // Plants the outdated answer that the scan result has to overrule.
    m_previewMemos.smallImageCache.insert(qr, true);
    auto scan = m_barcodes.warm(qr);
    // No value means that the scan has not ended, while an empty list means that it ended and
    // found nothing. The first picture needs a list with entries, the second an empty one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_barcodes.cached(qr).has_value(); }, 10000));
    ASSERT_FALSE(m_barcodes.cached(qr)->isEmpty());

    const QString plainSmall = imageFile(QStringLiteral("scanned-empty.png"), 50, 50);
    auto emptyScan = m_barcodes.warm(plainSmall);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_barcodes.cached(plainSmall).has_value(); }, 10000));

    const QString unreadable = writeFile(QStringLiteral("junk.png"), "junk");
    struct Row
    {
        const char *name;
        ClipboardItem item;
        bool light;
    };
    // The limits are inclusive: 440 x 360 still counts, and one pixel more on either side does
    // not, however small the other side is. Two paths are never light here, even with two tiny
    // pictures. The text items have ids of their own, since their markdown verdict is remembered
    // by id.
    const QList<Row> rows {
        { "440 x 360 is light", item(ItemType::image, imageFile(u"a.png"_qs, 440, 360)), true },
        { "441 wide is not", item(ItemType::image, imageFile(u"b.png"_qs, 441, 100)), false },
        { "361 high is not", item(ItemType::image, imageFile(u"c.png"_qs, 100, 361)), false },
        { "unreadable image is not", item(ItemType::image, unreadable), false },
        { "barcode payloads beat the memo", qrImage, false },
        { "an empty scan leaves it light", item(ItemType::image, plainSmall), true },
        { "small image file", fileItem(u"small.gif"_qs, png(30, 30)), true },
        { "video file", fileItem(u"clip.mov"_qs, "x"), false },
        { "two paths",
          item(ItemType::file, FilePaths::joined({ imageFile(u"d.png"_qs, 10, 10),
                                                   imageFile(u"e.png"_qs, 10, 10) })),
          false },
        { "rich text", item(ItemType::rtf, u"/nowhere.rtf"_qs, 3), false },
        { "link", item(ItemType::url, u"https://example.org"_qs, 4), false },
        { "plain text", item(ItemType::text, u"hello"_qs, 5), true },
        { "markdown text", item(ItemType::text, u"# Title\n\n- a\n- b\n"_qs, 6), false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PreviewOverlay::isLightweight(row.item, services()), row.light);
    }
    // The unreadable image's answer is remembered.
    EXPECT_EQ(m_previewMemos.smallImageCache.value(unreadable, true), false);

    // Both sides have a least value of their own: 100 is raised to 120 and 50 to 80, so the window
    // does not keep the picture's shape.
    const std::optional<QSizeF> light
        = PreviewOverlay::lightImageSize(item(ItemType::image, imageFile(u"f.png"_qs, 100, 50)),
                                         services());
    ASSERT_TRUE(light);
    expectSize(*light, { 120, 80 });
    // An item that is no image has no such size, so the result must be checked before use.
    EXPECT_FALSE(PreviewOverlay::lightImageSize(item(ItemType::text, u"x"_qs), services()));
}

// The memos save judging an item again, so they have to be dropped whenever an id may stand for
// something else.
TEST_F(PreviewSizing, TheMarkdownMemoAnswersUntilAnEditOrARestore)
{
    const ClipboardItem notes = addText(QStringLiteral("# Title\n\n- a\n- b\n"));
    // The first call judges the text and stores the verdict under the item's id.
    EXPECT_TRUE(PreviewOverlay::isMarkdownContent(notes, services()));
    // The memo answers for the id, whatever the value now says.
    ClipboardItem changed = notes;
    changed.content = QStringLiteral("plain words");
    EXPECT_TRUE(PreviewOverlay::isMarkdownContent(changed, services()));

    // Saving an edit removes the entry for this id, so the next call judges the content it is
    // given and the changed copy is no longer markdown.
    store().textEdits().saveEdit(notes, QStringLiteral("plain words"));
    EXPECT_FALSE(m_previewMemos.markdownCache.contains(notes.id));
    EXPECT_FALSE(PreviewOverlay::isMarkdownContent(changed, services()));

    // A rich text whose attachment is missing is not markdown, and that is remembered.
    const ClipboardItem rich = item(ItemType::rtf, m_dir.filePath(u"missing.rtf"_qs), 77);
    // The id 77 has no entry yet, so this call has to look for the file.
    EXPECT_FALSE(PreviewOverlay::isMarkdownContent(rich, services()));
    EXPECT_TRUE(m_previewMemos.markdownCache.contains(rich.id));

    const QString image = imageFile(u"g.png"_qs, 20, 20);
    // Called for its side effect alone: it puts the picture into the memo for small images.
    PreviewOverlay::isLightweight(item(ItemType::image, image), services());
    // Both memos must hold something before the reload, or finding them empty afterwards would
    // prove nothing.
    ASSERT_FALSE(m_previewMemos.smallImageCache.isEmpty());
    ASSERT_FALSE(m_previewMemos.markdownCache.isEmpty());
    // A restore hands out the same ids for other items.
    store().reload();
    EXPECT_TRUE(m_previewMemos.markdownCache.isEmpty());
    EXPECT_TRUE(m_previewMemos.smallImageCache.isEmpty());
}

// The attachment folder decides whether a rich text is read at all, and with it the size of its
// window.
TEST_F(PreviewSizing, RichTextIsReadOnlyFromTheProgramsOwnAttachments)
{
    const QByteArray markdownRtf
        = rtf({ { QStringLiteral("# Title\\par - one\\par - two\\par **bold**"), {} } });
    // This item's document is kept as an attachment of the store, so it is read, judged markdown
    // and given the reading window.
    const ClipboardItem own = addRtf(markdownRtf, QStringLiteral("# Title\n- one\n- two"));
    EXPECT_TRUE(PreviewOverlay::isMarkdownContent(own, services()));
    expectSize(size(own), { 760, 743.75 });
    // The same document outside the attachment folder is never read.
    const ClipboardItem foreign
        = item(ItemType::rtf, writeFile(QStringLiteral("foreign.rtf"), markdownRtf), 501);
    EXPECT_FALSE(PreviewOverlay::isMarkdownContent(foreign, services()));
    // Unread, it is sized like plain text and not like markdown.
    expectSize(size(foreign), { 640, 560 });
}

} // namespace
} // namespace mopsel::test
