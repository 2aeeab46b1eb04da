// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <sys/stat.h>

#include "Core/Model/FilePaths.h"
#include "PreviewFixture.h"
#include "Services/Thumbnails/FileThumbnailService.h"
#include "UI/OverlayWindow/FilePreviews/FileTextPreview.h"
#include "UI/OverlayWindow/MediaPreviews/PDFPreviewView.h"
#include "UI/OverlayWindow/MediaPreviews/QLSystemPreview.h"
#include "UI/OverlayWindow/MediaPreviews/VideoPlayerView.h"
#include "UI/OverlayWindow/PreviewClipboard.h"
#include "UI/OverlayWindow/PreviewOverlay/FilePreview.h"
#include "UI/OverlayWindow/PreviewOverlay/RTFDocumentView.h"
#include "UI/OverlayWindow/RichPreviews/CSVTableView.h"
#include "UI/OverlayWindow/RichPreviews/JSONFilePreview.h"
#include "support/FakePasteboard.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using Kind = FilePreview::Kind;

// Follows copied content from its string to the widget that shows it: FilePreview::choose picks a
// kind and a path, and FilePreview::make builds the matching view. The tests put real files,
// folders and FIFOs in the fixture's folder and then read class names, texts and thumbnails from
// the views. Thumbnails arrive asynchronously from one shared service, so a test first asks
// whether a view is settled and otherwise waits for its signal. The stored interface language is
// state outside the fixture, which is why it is reset after each test.
class FilePreviewDispatch : public test::PreviewFixture
{
protected:
    // Clears the language that the test of both languages stores, also when a failed assertion has
    // left that test early; a later test would otherwise start in Chinese.
    void TearDown() override { L10n::setStoredLanguage(std::nullopt); }

    // The null parent leaves the returned pointer as the view's owner. Held in a test's local
    // variable, the view is destroyed before the workers, thumbnails and clipboard it was built
    // with.
    std::unique_ptr<QWidget> make(const QString &content)
    {
        return std::unique_ptr<QWidget>(FilePreview::make(
            content,
            FilePreview::Context { m_workers.pool(), m_workspace, m_clipboard, m_thumbnails },
            nullptr));
    }

    // The cache lies below the fixture's own folder, which is a member of the base class and
    // therefore exists before this initializer runs.
    FileThumbnailService m_thumbnails { FileThumbnailService::Options {
        .sharedCacheDir = m_dir.filePath(u"shared-thumbs"_s), .videoFrameTimeout = {} } };
    // Must be declared before m_clipboard, which is constructed from it and has to be destroyed
    // first.
    test::FakePasteboard m_pasteboard;
    PreviewClipboard m_clipboard { m_pasteboard };
};

TEST_F(FilePreviewDispatch, ChoosesTheViewByTheLowerCasedExtension)
{
    // The name holds ".pdf" but ends in ".d", and it belongs to a folder: the information view is
    // expected, not the PDF one.
    const QString folder = path(u"Holiday.pdf.d"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    // A media extension on something that is not a regular file: the expected kind is information,
    // so the extension alone must not lead to the player.
    const QString fifo = path(u"song.mp3"_s);
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Written and then removed, so the path is well formed but names nothing when choose looks at
    // it; a text extension must not yield a text view then.
    const QString deleted = write(u"gone.txt"_s, "x");
    QFile::remove(deleted);
    // The initializers run in order and create the files before the loop starts, so the "two
    // files" case can name data.json and readme.txt again by path alone. Byte strings with zeros
    // carry an explicit length: without it the eight zip bytes would end after the fifth.
    const struct
    {
        const char *name;
        QString content;
        Kind kind;
    } cases[] = {
        { "Report.PDF", write(u"Report.PDF"_s, "%PDF-1.4\n"), Kind::pdf },
        { "data.json", write(u"data.json"_s, "{}"), Kind::json },
        { "notes.markdown", write(u"notes.markdown"_s, "# a"), Kind::markdown },
        { "song.m4a", write(u"song.m4a"_s, "x"), Kind::player },
        { "SONG.MP3", write(u"SONG.MP3"_s, "x"), Kind::player },
        { "x.TSV", write(u"x.TSV"_s, "a\tb"), Kind::table },
        { "y.csv", write(u"y.csv"_s, "a,b"), Kind::table },
        { "readme.txt", write(u"readme.txt"_s, "hi"), Kind::text },
        { "page.html as its source", write(u"page.html"_s, "<html><b>x</b></html>"), Kind::text },
        { "archive.zip", write(u"archive.zip"_s, QByteArray("PK\x03\x04\x14\0\0\0", 8)),
          Kind::information },
        { "no extension", write(u"blob"_s, QByteArray("\x00\x01\x02\xff\xfe", 5)),
          Kind::information },
        { "a folder", folder, Kind::information },
        { "a FIFO named song.mp3", fifo, Kind::information },
        { "a deleted file", deleted, Kind::pathList },
        { "two files", FilePaths::joined({ path(u"data.json"_s), path(u"readme.txt"_s) }),
          Kind::pathList },
        { "empty", QString(), Kind::pathList },
        { "line feeds only", u"\n\n\n"_s, Kind::pathList },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FilePreview::choose(c.content).kind, c.kind) << c.name;
        // A path list stands for no single file, so its path is left unchecked. For the other
        // kinds the path must equal the content with its case kept: "Report.PDF" is matched in
        // lower case but not rewritten.
        if (c.kind != Kind::pathList) {
            EXPECT_EQ(FilePreview::choose(c.content).path, c.content) << c.name;
        }
    }
}

TEST_F(FilePreviewDispatch, MakesTheViewOfItsChoice)
{
    // The names include the namespace, as the meta-object reports them. It knows only classes that
    // declare Q_OBJECT, so a view without that macro would show up under its base class.
    const struct
    {
        const char *name;
        QString content;
        const char *className;
    } cases[] = {
        { "pdf", write(u"Report.PDF"_s, "%PDF-1.4\n"), "mopsel::PDFPreviewView" },
        { "table", write(u"x.tsv"_s, "a\tb"), "mopsel::CSVTableView" },
        { "json", write(u"d.json"_s, "{}"), "mopsel::JSONFilePreview" },
        { "player", write(u"s.wav"_s, "x"), "mopsel::VideoPlayerView" },
        { "markdown", write(u"n.md"_s, "# a"), "mopsel::FileTextPreview" },
        { "html", write(u"p.html"_s, "<p>x</p>"), "mopsel::FileTextPreview" },
        { "zip", write(u"a.zip"_s, QByteArray("PK\x03\x04", 4)), "mopsel::QLSystemPreview" },
        { "list", path(u"missing.txt"_s), "mopsel::FilePathList" },
    };
    for (const auto &c : cases) {
        const auto view = make(c.content);
        EXPECT_STREQ(view->metaObject()->className(), c.className) << c.name;
    }
    // The files still exist from the table above; path only composes their names. Markdown and
    // HTML share one class, so the class name cannot tell how the content is treated.
    const auto markdown = make(path(u"n.md"_s));
    const auto html = make(path(u"p.html"_s));
    EXPECT_TRUE(qobject_cast<FileTextPreview *>(markdown.get()) != nullptr);
    // The spy is connected before the event loop runs again, so the end of the load cannot slip
    // past it.
    QSignalSpy loaded(qobject_cast<FileTextPreview *>(html.get()), &FileTextPreview::loadFinished);
    ASSERT_TRUE(loaded.wait(10'000));
    const auto &result = qobject_cast<FileTextPreview *>(html.get())->result();
    ASSERT_TRUE(result.has_value());
    // The tags survive in the plain text, which shows that HTML is displayed as source and not
    // rendered.
    ASSERT_TRUE(std::holds_alternative<FileTextPreview::PlainText>(result->content));
    EXPECT_EQ(std::get<FileTextPreview::PlainText>(result->content).text, u"<p>x</p>"_s);
}

TEST_F(FilePreviewDispatch, ListsPathsByFileNameInTheFileManagersOrder)
{
    // By value 2 comes before 10, while a comparison by character would put "file10" first. In the
    // second case whole paths ("/x" before "/y") and character codes ("B" before "a") would both
    // give the opposite order, so only the file name compared without case passes.
    const struct
    {
        const char *name;
        QStringList paths;
        QStringList shown;
    } cases[] = {
        { "numbers by value", { u"/b/file10.txt"_s, u"/a/file2.txt"_s },
          { u"/a/file2.txt"_s, u"/b/file10.txt"_s } },
        { "case-insensitive", { u"/x/B.txt"_s, u"/y/a.txt"_s }, { u"/y/a.txt"_s, u"/x/B.txt"_s } },
        { "one deleted file", { u"/nowhere/gone.txt"_s }, { u"/nowhere/gone.txt"_s } },
        { "markup stays text", { u"/t/<img src=x>.txt"_s }, { u"/t/<img src=x>.txt"_s } },
        { "none", {}, {} },
    };
    for (const auto &c : cases) {
        const auto view = make(FilePaths::joined(c.paths));
        auto *list = qobject_cast<FilePathList *>(view.get());
        ASSERT_NE(list, nullptr) << c.name;
        EXPECT_EQ(list->shownPaths(), c.shown) << c.name;
        // QLabel's default format guesses whether a text is markup, and a file name such as "<img
        // src=x>.txt" could then be drawn as rich text.
        for (const QLabel *row : list->findChildren<QLabel *>(u"filePath"_s))
            EXPECT_EQ(row->textFormat(), Qt::PlainText) << c.name;
    }
    EXPECT_TRUE(FilePreview::sortedPaths(u"\n\n"_s).isEmpty());
}

TEST_F(FilePreviewDispatch, TheInformationViewNamesTheFileAndItsKindInBothLanguages)
{
    // The bytes are no zip data, so the kind has to come from the extension. The size is shown in
    // decimal units: 1234 / 1000 is 1.234, hence "1.2 kB".
    const QString zip = write(u"<b>archive<i>.zip"_s, QByteArray(1234, 'z'));
    const QString folder = path(u"Photos"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString fifo = path(u"pipe"_s);
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const auto language : { L10n::Language::en, L10n::Language::hant }) {
        L10n::setStoredLanguage(language);
        const bool en = language == L10n::Language::en;
        QLSystemPreview file(zip, m_thumbnails);
        EXPECT_EQ(file.nameText(), u"<b>archive<i>.zip"_s);
        EXPECT_EQ(file.findChild<QLabel *>(u"fileName"_s)->textFormat(), Qt::PlainText);
        EXPECT_EQ(file.kindText(), en ? u"Zip archive"_s : u"Zip 封存檔"_s);
        EXPECT_EQ(file.sizeText(), u"1.2 kB"_s);
        EXPECT_FALSE(file.dateText().isEmpty());
        QSignalSpy settled(&file, &QLSystemPreview::thumbnailSettled);
        // The view may be settled before the spy exists. Asking first avoids waiting ten seconds
        // for a signal that has already passed.
        ASSERT_TRUE(file.isThumbnailSettled() || settled.wait(10'000));
        // Settled means that the attempt has ended, not that there is a picture.
        EXPECT_FALSE(file.thumbnail().has_value());

        QLSystemPreview dir(folder, m_thumbnails);
        EXPECT_EQ(dir.kindText(), en ? u"Folder"_s : u"資料夾"_s);
        EXPECT_TRUE(dir.sizeText().isEmpty());
        EXPECT_FALSE(dir.dateText().isEmpty());
        // No event loop has run since the constructor, so a folder has to be settled from the
        // start.
        EXPECT_TRUE(dir.isThumbnailSettled());

        // A FIFO is never opened: the view is made at once.
        QLSystemPreview pipe(fifo, m_thumbnails);
        EXPECT_TRUE(pipe.isThumbnailSettled());
    }
}

TEST_F(FilePreviewDispatch, TheInformationViewShowsAPictureThumbnailFittedInTheArea)
{
    QImage image(2000, 1000, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString picture = path(u"big.bmp.data"_s);
    // The format is given explicitly because save could not derive one from the suffix ".data".
    ASSERT_TRUE(image.save(picture, "PNG"));
    QLSystemPreview view(picture, m_thumbnails);
    QSignalSpy settled(&view, &QLSystemPreview::thumbnailSettled);
    ASSERT_TRUE(view.isThumbnailSettled() || settled.wait(10'000));
    ASSERT_TRUE(view.thumbnail().has_value());
    const QPixmap shown = view.findChild<QLabel *>(u"filePicture"_s)->pixmap();
    // The size is measured in device-independent pixels: on a screen with ratio 2, a pixmap 840
    // pixels wide counts as 420. The tolerance on the 2:1 shape below leaves room for rounding to
    // whole pixels.
    EXPECT_LE(shown.deviceIndependentSize().width(), 420);
    EXPECT_NEAR(shown.deviceIndependentSize().width() / shown.deviceIndependentSize().height(), 2.0,
                0.05);
}

TEST_F(FilePreviewDispatch, DrawingsAndRichTextFilesAreShownNotTheirSource)
{
    // Both types are text underneath (their MIME types inherit text/plain).
    const QByteArray drawing = "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>"
                               "<rect width='200' height='100' fill='#00ff00'/></svg>";
    const QString svg = write(u"logo.svg"_s, drawing);
    // A drawing that names a file outside itself is no picture here; it still is no text.
    const QString reaching = write(
        u"reaching.SVG"_s,
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>"
        "<image xlink:href='/etc/hostname' width='10' height='10'/></svg>");
    const QString rtf = write(u"letter.rtf"_s,
                              "{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0 Dear "
                              "{\\b bold} friend\\par}");
    EXPECT_EQ(FilePreview::choose(svg).kind, Kind::information);
    EXPECT_EQ(FilePreview::choose(reaching).kind, Kind::information);
    EXPECT_EQ(FilePreview::choose(rtf).kind, Kind::richText);

    // The drawing's picture, decoded by the thumbnail service.
    const auto picture = make(svg);
    auto *information = qobject_cast<QLSystemPreview *>(picture.get());
    ASSERT_NE(information, nullptr);
    QSignalSpy settled(information, &QLSystemPreview::thumbnailSettled);
    ASSERT_TRUE(information->isThumbnailSettled() || settled.wait(10'000));
    ASSERT_TRUE(information->thumbnail().has_value());
    const QImage shown = *information->thumbnail();
    EXPECT_NEAR(qreal(shown.width()) / shown.height(), 2.0, 0.05);
    // The centre lies well inside the rectangle that fills the drawing, so smoothed edges cannot
    // tint it.
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(0, 255, 0));
    // The unsafe one gets no picture of its own.
    const auto refused = make(reaching);
    auto *refusedView = qobject_cast<QLSystemPreview *>(refused.get());
    ASSERT_NE(refusedView, nullptr);
    QSignalSpy refusedSettled(refusedView, &QLSystemPreview::thumbnailSettled);
    ASSERT_TRUE(refusedView->isThumbnailSettled() || refusedSettled.wait(10'000));
    EXPECT_FALSE(refusedView->thumbnail().has_value());

    // The letter as rich text: its words without the control words, the bold run bold.
    const auto letter = make(rtf);
    auto *document = qobject_cast<RTFDocumentView *>(letter.get());
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->toPlainText().trimmed(), u"Dear bold friend"_s);
    QTextCursor cursor(document->document());
    // charFormat describes the character before the cursor. One position past the start of "bold"
    // it reads the "b"; at the start itself it would read the space before the word.
    cursor.setPosition(int(document->toPlainText().indexOf(u"bold"_s)) + 1);
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
}

} // namespace
} // namespace mopsel
