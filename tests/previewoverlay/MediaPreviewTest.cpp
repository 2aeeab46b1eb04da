// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>

#include <gtest/gtest.h>

#include <QAudioOutput>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMediaPlayer>
#include <QMovie>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <sys/stat.h>

#include "Core/Localization/L10n.h"
#include "PreviewOverlayFixture.h"
#include "UI/OverlayWindow/MediaPreviews/AnimatedImageView.h"
#include "UI/OverlayWindow/MediaPreviews/ImagePreview.h"
#include "UI/OverlayWindow/MediaPreviews/PDFPreviewView.h"
#include "UI/OverlayWindow/MediaPreviews/VideoPlayerView.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewOverlay.h"
#include "support/DesktopTools.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

// Tests the views for pictures, animated GIFs, videos, sound and PDFs on real files made while the
// tests run. The files come from Qt, from bytes put together here, or from ffmpeg and exiftool
// started through run(); where a tool fails, the test is skipped or leaves out that part. Pictures
// and media load after their view is made, so settle() and waitForMedia() run the event loop
// before the result is read, while PDFs are ready at once. The last test checks that the overlay
// picks the matching view for an item.
bool run(const QString &program, const QStringList &arguments)
{
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        return false;
    int code = -1;
    runTool(found, arguments, &code);
    return code == 0;
}

// A one-frame GIF whose screen and frame declare the given size; its data is one pixel's.
QByteArray declaredGif(quint16 width, quint16 height)
{
    QByteArray gif("GIF89a");
    // GIF stores sizes with the low byte first: 30000 is 0x7530 and goes in as 0x30, 0x75.
    const auto size = [&gif](quint16 w, quint16 h) {
        gif += char(w & 0xff);
        gif += char(w >> 8);
        gif += char(h & 0xff);
        gif += char(h >> 8);
    };
    size(width, height);
    // The length is given because the bytes contain zeros, at which a plain string would end.
    gif += QByteArray("\x80\x00\x00\x00\x00\x00\xff\xff\xff", 9);
    gif += QByteArray("\x2c\x00\x00\x00\x00", 5);
    size(width, height);
    gif += QByteArray("\x00\x02\x02\x44\x01\x00\x3b", 7);
    return gif;
}

class MediaPreviewTest : public PreviewOverlayFixture
{
protected:
    void TearDown() override
    {
        L10n::setStoredLanguage(std::nullopt);
        PreviewOverlayFixture::TearDown();
    }

    // The views of one test share the thumbnails, the image info and m_showEXIF, so what one view
    // decoded or opened is there for the next. The size of 760 x 600 is the area from which the
    // tests reckon the picture's place.
    std::unique_ptr<ImagePreview> image(const QString &path)
    {
        auto preview = std::make_unique<ImagePreview>(
            path,
            ImagePreview::Context { m_thumbnails.get(), m_imageInfo, *m_settings, nullptr },
            &m_showEXIF);
        preview->resize(760, 600);
        preview->show();
        return preview;
    }
    static void settle(ImagePreview &preview)
    {
        // Asked before listening: for a picture already settled the signal is over, and the wait
        // would run out.
        if (preview.isPictureSettled())
            return;
        QSignalSpy settled(&preview, &ImagePreview::pictureSettled);
        ASSERT_TRUE(settled.wait(30'000));
    }
    // A media file made by ffmpeg from a test tone (and a test picture for video containers).
    std::optional<QString> media(const QString &name, bool video)
    {
        const QString path = m_dir.filePath(name);
        QStringList arguments { u"-v"_s, u"error"_s, u"-y"_s };
        if (video)
            arguments << u"-f"_s << u"lavfi"_s << u"-i"_s << u"testsrc=size=160x120:rate=25"_s;
        // Both sources run without end; -t, standing after the inputs, stops the output at 1.5
        // seconds.
        arguments << u"-f"_s << u"lavfi"_s << u"-i"_s << u"sine=frequency=440"_s << u"-t"_s
                  << u"1.5"_s;
        if (video)
            arguments << u"-c:v"_s << u"libx264"_s << u"-pix_fmt"_s << u"yuv420p"_s;
        // The codec is named for these containers; for the others ffmpeg picks its own default.
        if (name.endsWith(u".m4a"_s) || name.endsWith(u".aac"_s) || video)
            arguments << u"-c:a"_s << u"aac"_s;
        arguments << path;
        if (!run(u"ffmpeg"_s, arguments))
            return std::nullopt;
        return path;
    }
    // A failure ends the wait as well, so callers ask hasFailed() to tell the two outcomes apart;
    // false means that neither came within 15 seconds.
    static bool waitForMedia(VideoPlayerView &view)
    {
        return QTest::qWaitFor(
            [&view] {
                return view.hasFailed()
                    || view.player()->mediaStatus() == QMediaPlayer::LoadedMedia;
            },
            15'000);
    }

    bool m_showEXIF = false;
};

TEST_F(MediaPreviewTest, ThePdfViewKeepsItsDocumentUntilThePathChanges)
{
    const QString first = writeFile(u"one.pdf"_s, pdf({}));
    const QString second = writeFile(u"two.pdf"_s, pdf({}));
    PDFPreviewView view(first);
    QPdfDocument *document = view.document();
    ASSERT_NE(document, nullptr);
    // Read right after the constructor: the document is loaded on the spot, with no wait in
    // between.
    EXPECT_EQ(document->status(), QPdfDocument::Status::Ready);
    EXPECT_EQ(view.view()->document(), document);
    EXPECT_EQ(view.view()->pageMode(), QPdfView::PageMode::MultiPage);
    EXPECT_EQ(view.view()->zoomMode(), QPdfView::ZoomMode::FitToWidth);
    view.setPath(first);
    EXPECT_EQ(view.document(), document);
    EXPECT_EQ(view.loadCount(), 1);
    QPointer<QPdfDocument> old(document);
    view.setPath(second);
    // QPointer turns null when its object is deleted. It is null here without the event loop
    // having run, so the old document is deleted inside setPath().
    EXPECT_TRUE(old.isNull());
    ASSERT_NE(view.document(), nullptr);
    EXPECT_EQ(view.loadCount(), 2);
}

TEST_F(MediaPreviewTest, ADamagedPdfIsOpenedOnceAndAFifoNever)
{
    const QString damaged = writeFile(u"broken.pdf"_s, "%PDF-1.4\nthis is no pdf\n");
    PDFPreviewView view(damaged);
    // A path that failed is remembered like one that loaded: three more calls leave the load count
    // at one.
    for (int i = 0; i < 3; ++i)
        view.setPath(damaged);
    EXPECT_EQ(view.document(), nullptr);
    EXPECT_EQ(view.view()->document(), nullptr);
    EXPECT_EQ(view.loadCount(), 1);

    const QString fifo = m_dir.filePath(u"pipe.pdf"_s);
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    PDFPreviewView pipe(fifo);
    // Opening a FIFO for reading blocks until someone opens it for writing, so the view must
    // refuse it before any load is tried.
    EXPECT_EQ(pipe.loadCount(), 0);
    EXPECT_EQ(pipe.document(), nullptr);
}

TEST_F(MediaPreviewTest, ThePlayerWaitsForPlayPausesOnANewPathAndLetsGoWhenClosed)
{
    const std::optional<QString> first = media(u"first.mp4"_s, true);
    const std::optional<QString> second = media(u"second.mp3"_s, false);
    if (!first || !second)
        GTEST_SKIP() << "ffmpeg could not make the fixtures";
    auto view = std::make_unique<VideoPlayerView>(*first);
    view->resize(480, 360);
    view->show();
    ASSERT_TRUE(waitForMedia(*view));
    EXPECT_FALSE(view->hasFailed());
    // What the view does on the loaded media has been done, or posted, by now.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(view->player()->playbackState(), QMediaPlayer::StoppedState);

    QMediaPlayer *player = view->player();
    view->findChild<QToolButton *>(u"playPause"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player->playbackState() == QMediaPlayer::PlayingState; }, 5000));
    view->setPath(*second);
    EXPECT_EQ(view->player(), player);
    // Either paused or stopped will do; the second check after loading makes sure that the
    // finished load does not start the new file.
    EXPECT_NE(player->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_EQ(player->source(), QUrl::fromLocalFile(*second));
    ASSERT_TRUE(waitForMedia(*view));
    QCoreApplication::sendPostedEvents();
    EXPECT_NE(player->playbackState(), QMediaPlayer::PlayingState);

    QPointer<QMediaPlayer> released(player);
    QPointer<QAudioOutput> audio(player->audioOutput());
    QList<QUrl> sources;
    // The list outlives the view, so it still receives the changes of source made while the view
    // is destroyed.
    QObject::connect(player, &QMediaPlayer::sourceChanged,
                     [&sources](const QUrl &url) { sources.append(url); });
    QPointer<QVideoWidget> surface(view->findChild<QVideoWidget *>());
    ASSERT_FALSE(surface.isNull());
    view.reset();
    EXPECT_TRUE(released.isNull());
    EXPECT_TRUE(audio.isNull());
    ASSERT_FALSE(sources.isEmpty());
    // The last change is to an empty URL: the player lets go of the file before it is deleted.
    EXPECT_TRUE(sources.last().isEmpty());

    // The picture's surface outlives the player, blank and hidden, and the next player shows on
    // it instead of making one more (each surface made and dropped leaves memory behind).
    ASSERT_FALSE(surface.isNull());
    EXPECT_FALSE(surface->isVisible());
    EXPECT_FALSE(surface->videoSink()->videoFrame().isValid());
    VideoPlayerView next(*first);
    // The surface is now a child of the new view, so it has moved there from wherever it was kept
    // between the two.
    EXPECT_EQ(next.findChild<QVideoWidget *>(), surface.data());
    EXPECT_EQ(next.player()->videoOutput(), surface.data());
}

TEST_F(MediaPreviewTest, ThePlayerPlaysEachMediaExtensionButCaf)
{
    const struct
    {
        QString name;
        bool video;
        bool plays;
    } cases[] = {
        { u"a.mp4"_s, true, true },   { u"a.mov"_s, true, true },  { u"a.m4v"_s, true, true },
        { u"a.mp3"_s, false, true },  { u"a.m4a"_s, false, true }, { u"a.wav"_s, false, true },
        { u"a.aac"_s, false, true },  { u"a.aiff"_s, false, true }, { u"a.caf"_s, false, false },
    };
    for (const auto &c : cases) {
        // mid(2) drops "a.", leaving the bare extension. The list names caf too, although that
        // file ends in the failure text.
        EXPECT_TRUE(VideoPlayerView::supportedExtensions().contains(c.name.mid(2)));
        const std::optional<QString> path = media(c.name, c.video);
        if (!path)
            GTEST_SKIP() << "ffmpeg could not make " << c.name.toStdString();
        VideoPlayerView view(*path);
        view.resize(320, 240);
        view.show();
        ASSERT_TRUE(waitForMedia(view)) << c.name.toStdString();
        // hasFailed() and the failure label must agree, for files that play and for the one that
        // does not. The view is shown first, as isVisible() is false under a hidden parent.
        EXPECT_EQ(!view.hasFailed(), c.plays) << c.name.toStdString();
        EXPECT_EQ(view.findChild<QLabel *>(u"playerFailure"_s)->isVisible(), !c.plays)
            << c.name.toStdString();
    }
}

TEST_F(MediaPreviewTest, AFifoNamedLikeASongIsNeverHandedToThePlayer)
{
    const QString fifo = m_dir.filePath(u"song.mp3"_s);
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    VideoPlayerView view(fifo);
    // The refusal is there as soon as the view exists, and the empty source shows that the player
    // was given nothing to open.
    EXPECT_TRUE(view.hasFailed());
    EXPECT_TRUE(view.player()->source().isEmpty());
}

TEST_F(MediaPreviewTest, AnAnimatedGifPlaysUnderEitherCaseOfItsExtension)
{
    const QString gif = m_dir.filePath(u"moving.gif"_s);
    if (!run(u"ffmpeg"_s, { u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                            u"testsrc=size=60x40:rate=10:duration=1"_s, gif }))
        GTEST_SKIP() << "ffmpeg could not make the GIF";
    const QString upper = m_dir.filePath(u"MOVING.GIF"_s);
    ASSERT_TRUE(QFile::copy(gif, upper));
    for (const QString &path : { gif, upper }) {
        auto preview = image(path);
        auto *animation = qobject_cast<AnimatedImageView *>(preview->animation());
        ASSERT_NE(animation, nullptr);
        ASSERT_NE(animation->movie(), nullptr);
        const int first = animation->movie()->currentFrameNumber();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return animation->movie()->currentFrameNumber() != first; }, 3000));
        // Scaled up to the area with its aspect kept: 60 x 40 in 760 x 600.
        EXPECT_EQ(animation->frameRect().size().toSize(), QSize(760, 507));
        EXPECT_EQ(m_thumbnails->decodesStarted(), 0);
    }
    // The same GIF named ".png" is a still picture.
    const QString renamed = m_dir.filePath(u"still.png"_s);
    ASSERT_TRUE(QFile::copy(gif, renamed));
    auto still = image(renamed);
    // The extension decides whether a file is played, not the GIF data inside; the still decode
    // then reads the file in spite of its name.
    EXPECT_EQ(still->animation(), nullptr);
    settle(*still);
    EXPECT_TRUE(still->picture().has_value());
}

TEST_F(MediaPreviewTest, AGifDeclaringHugeDimensionsIsNotPlayed)
{
    const QString huge = writeFile(u"huge.gif"_s, declaredGif(30000, 30000));
    // The file has 35 bytes, but a frame of 30000 x 30000 at four bytes a pixel would take 3.6 GB,
    // so the view has to decide from the declared size.
    AnimatedImageView view(huge);
    EXPECT_EQ(view.movie(), nullptr);
    const QString small = writeFile(u"small.gif"_s, declaredGif(1, 1));
    // The counterpart: the same bytes declaring 1 x 1 do play, so the refusal above comes from the
    // size and not from the file's form.
    AnimatedImageView fine(small);
    EXPECT_NE(fine.movie(), nullptr);
}

TEST_F(MediaPreviewTest, ALargeJpegIsShownFromItsPreviewThumbnailWithItsStoredSize)
{
    QImage photo(8000, 6000, QImage::Format_RGB888);
    photo.fill(QColor(30, 120, 200));
    const QString path = m_dir.filePath(u"big.jpg"_s);
    ASSERT_TRUE(photo.save(path, "JPEG", 60));
    // Frees about 144 MB (8000 x 6000 x 3) before the preview decodes the same picture.
    photo = QImage();
    auto preview = image(path);
    // Nothing is there before settle(): the view is handed over without waiting for the decode.
    EXPECT_FALSE(preview->picture().has_value());
    settle(*preview);
    ASSERT_TRUE(preview->picture().has_value());
    // Decoded no larger than the largest screen needs, and never over the preview's 4800.
    int screenSide = 0;
    // The longer side counts, in device pixels: a screen 1920 wide at a ratio of 2 needs 3840.
    for (const QScreen *screen : QGuiApplication::screens())
        screenSide = std::max(screenSide, int(std::max(screen->size().width(),
                                                       screen->size().height())
                                              * screen->devicePixelRatio()));
    const QSize decoded = preview->picture()->size();
    EXPECT_EQ(decoded.width() * 3, decoded.height() * 4);
    EXPECT_GE(decoded.width(), std::min(screenSide, 4800));
    EXPECT_LE(decoded.width(), 4800);
    EXPECT_EQ(preview->findChild<QLabel *>(u"pixelSizeText"_s)->text(), u"8000 × 6000"_s);
    EXPECT_EQ(preview->findChild<QLabel *>(u"formatText"_s)->text(), u"JPEG"_s);
    // Letterboxed on black: 4:3 in 760 x 600.
    EXPECT_EQ(preview->pictureRect().toRect(), QRect(0, 15, 760, 570));
    // A second view of the same file draws from memory at once.
    auto again = image(path);
    EXPECT_TRUE(again->picture().has_value());
}

TEST_F(MediaPreviewTest, ARotatedPortraitIsUprightAndATinyImageFillsTheArea)
{
    QImage landscape(40, 20, QImage::Format_RGB32);
    landscape.fill(Qt::green);
    const QString rotated = m_dir.filePath(u"portrait.jpg"_s);
    ASSERT_TRUE(landscape.save(rotated, "JPEG"));
    // The tag says how to turn the stored pixels; with # exiftool takes 6 as the raw value. Stored
    // as 40 x 20, the picture then has to come out as 20 x 40.
    if (!run(u"exiftool"_s, { u"-q"_s, u"-overwrite_original"_s, u"-Orientation#=6"_s, rotated }))
        GTEST_SKIP() << "exiftool is missing";
    auto portrait = image(rotated);
    settle(*portrait);
    ASSERT_TRUE(portrait->picture().has_value());
    EXPECT_EQ(portrait->picture()->size(), QSize(20, 40));
    // 20 x 40 grows by 15 to 300 x 600, and half of the 460 left over puts it at x = 230.
    EXPECT_EQ(portrait->pictureRect().toRect(), QRect(230, 0, 300, 600));

    // A picture smaller than the area is scaled up to fit it, as its window was sized for.
    const QString tiny = writeFile(u"tiny.png"_s, png(1, 1));
    auto dot = image(tiny);
    settle(*dot);
    // A square can only be as wide as the area is high, 600, which leaves 80 on each side.
    EXPECT_EQ(dot->pictureRect().toRect(), QRect(80, 0, 600, 600));
}

TEST_F(MediaPreviewTest, ACorruptPngShowsTheFailureTextOverTheBarInBothLanguages)
{
    const QByteArray whole = png(300, 200);
    // The first 60 bytes still hold the whole header, so the size can be read while the pixels
    // cannot.
    const QString corrupt = writeFile(u"corrupt.png"_s, whole.left(60));
    for (const auto language : { L10n::Language::en, L10n::Language::hant }) {
        L10n::setStoredLanguage(language);
        // Without this the second language could meet the outcome remembered from the first
        // instead of decoding again.
        m_thumbnails->forgetMemory();
        auto preview = image(corrupt);
        settle(*preview);
        EXPECT_FALSE(preview->picture().has_value());
        const auto *failure = preview->findChild<QLabel *>(u"imageFailure"_s);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->text(), language == L10n::Language::en ? u"Failed to load image"_s
                                                                   : u"圖片載入失敗"_s);
        ASSERT_NE(preview->infoPanel(), nullptr);
        EXPECT_TRUE(preview->infoPanel()->isVisible());
    }
}

// A PNG's header always gives its colour row, so an image without any row is a BMP.
TEST_F(MediaPreviewTest, AnImageWithoutRowsHasNoExifButton)
{
    QImage bitmap(30, 20, QImage::Format_RGB32);
    bitmap.fill(Qt::blue);
    const QString path = m_dir.filePath(u"plain.bmp"_s);
    ASSERT_TRUE(bitmap.save(path, "BMP"));
    ASSERT_TRUE(m_imageInfo.load(path).has_value());
    ASSERT_TRUE(m_imageInfo.load(path)->exif.isEmpty());
    auto preview = image(path);
    ASSERT_NE(preview->infoPanel(), nullptr);
    // Button and grid are not made at all without rows, and toggleEXIF() then must leave the
    // shared flag as it is.
    EXPECT_EQ(preview->exifButton(), nullptr);
    EXPECT_EQ(preview->exifGrid(), nullptr);
    preview->toggleEXIF();
    EXPECT_FALSE(m_showEXIF);
}

TEST_F(MediaPreviewTest, FiveExifRowsFillTheGridTwoTwoAndOneAndTheToggleOpensIt)
{
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(Qt::darkGray);
    const QString path = m_dir.filePath(u"camera.jpg"_s);
    ASSERT_TRUE(photo.save(path, "JPEG"));
    // Three tags, and the resolution and colour rows every JPEG header of Qt's gives.
    if (!run(u"exiftool"_s, { u"-q"_s, u"-overwrite_original"_s, u"-Model=<b>Pixel 9</b>"_s,
                              u"-LensModel=Wide 24mm"_s, u"-FNumber=1.8"_s, path }))
        GTEST_SKIP() << "exiftool is missing";
    const std::optional<ImageInfo> info = m_imageInfo.load(path);
    ASSERT_TRUE(info.has_value());
    // The places checked below hold for exactly five rows, so another count ends the test here.
    ASSERT_EQ(info->exif.size(), 5) << info->exif.size();

    // Without animations the heights can be read right after a click.
    m_settings->setInterfaceAnimations(false);
    auto preview = image(path);
    QToolButton *button = preview->exifButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), u"EXIF"_s);
    EXPECT_EQ(button->property("symbol").toString(), u"chevron.up"_s);
    const int closedHeight = preview->infoPanel()->height();
    EXPECT_EQ(preview->exifGrid()->height(), 0);

    button->click();
    EXPECT_TRUE(m_showEXIF);
    EXPECT_EQ(button->property("symbol").toString(), u"chevron.down"_s);
    // At once with animations off; the panel grows upwards from the bottom edge.
    EXPECT_GT(preview->infoPanel()->height(), closedHeight);
    EXPECT_EQ(preview->infoPanel()->geometry().bottom(), preview->rect().bottom());

    auto *grid = qobject_cast<QGridLayout *>(preview->exifGrid()->layout());
    ASSERT_NE(grid, nullptr);
    QList<QPair<int, int>> places;
    for (int i = 0; i < grid->count(); ++i) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        places.append({ row, column });
    }
    // The item at index i goes to row i / 2 and column i % 2, so the fifth stands alone at (2, 0).
    EXPECT_EQ(places, (QList<QPair<int, int>> { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 }, { 2, 0 } }));

    const QList<QLabel *> values = preview->findChildren<QLabel *>(u"exifValue"_s);
    const QList<QLabel *> labels = preview->findChildren<QLabel *>(u"exifLabel"_s);
    ASSERT_EQ(values.size(), 5);
    ASSERT_EQ(labels.size(), 5);
    for (const QLabel *value : values) {
        EXPECT_TRUE(value->textInteractionFlags() & Qt::TextSelectableByMouse);
        // The model was written with bold tags; as plain text the label shows them literally
        // instead of taking them as formatting.
        EXPECT_EQ(value->textFormat(), Qt::PlainText);
    }
    for (const QLabel *label : labels) {
        EXPECT_FALSE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_EQ(label->width(), 64);
    }

    button->click();
    EXPECT_FALSE(m_showEXIF);
    EXPECT_EQ(preview->infoPanel()->height(), closedHeight);

    // With animations on the grid opens over a fifth of a second.
    m_settings->setInterfaceAnimations(true);
    button->click();
    const int fullHeight = preview->exifGrid()->sizeHint().height();
    // Right after the click the grid's maximum height is still below the full one: the opening
    // works by raising that limit.
    EXPECT_LT(preview->exifGrid()->maximumHeight(), fullHeight);
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview->exifGrid()->height() == fullHeight; }, 2000));
}

TEST_F(MediaPreviewTest, ByteSizesAreWrittenAsTheFileCardWritesThem)
{
    const struct
    {
        qint64 bytes;
        QString en;
        QString zh;
    } cases[] = {
        { 999, u"999 bytes"_s, u"999 byte"_s },
        { 1000, u"1.0 kB"_s, u"1.0 kB"_s },
        { 1'234'567, u"1.2 MB"_s, u"1.2 MB"_s },
        { 5'000'000'000, u"5.0 GB"_s, u"5.0 GB"_s },
    };
    // Units are decimal and step at 1000, with one decimal place from there on: 1234567 / 1000000
    // = 1.23 gives 1.2 MB. Of these cases only the plain byte count differs between the two
    // languages.
    for (const auto &c : cases) {
        L10n::setStoredLanguage(L10n::Language::en);
        EXPECT_EQ(ImagePreview::byteSizeText(c.bytes), c.en);
        L10n::setStoredLanguage(L10n::Language::hant);
        EXPECT_EQ(ImagePreview::byteSizeText(c.bytes), c.zh);
    }
}

TEST_F(MediaPreviewTest, TheOverlayRoutesImagesVideosAndPdfsToTheirViews)
{
    const QString pdfFile = writeFile(u"Report.pdf"_s, pdf({}));
    const ClipboardItem stored = addImage(40, 30);
    const std::optional<QString> clip = video(u"clip.mp4"_s, u"64x48"_s);
    PreviewOverlay pdfOverlay(item(ItemType::file, pdfFile), std::nullopt, [] {}, services());
    // The overlay is not shown here; its view is already chosen once the constructor is done.
    EXPECT_NE(qobject_cast<PDFPreviewView *>(pdfOverlay.presentation()), nullptr);
    PreviewOverlay imageOverlay(stored, std::nullopt, [] {}, services());
    auto *preview = qobject_cast<ImagePreview *>(imageOverlay.presentation());
    ASSERT_NE(preview, nullptr);
    settle(*preview);
    EXPECT_TRUE(preview->picture().has_value());
    // Without a clip only the video part is left out, not the whole test.
    if (clip) {
        PreviewOverlay videoOverlay(item(ItemType::file, *clip), std::nullopt, [] {}, services());
        EXPECT_NE(qobject_cast<VideoPreview *>(videoOverlay.presentation()), nullptr);
    }
}

} // namespace
} // namespace mopsel::test
