// SPDX-License-Identifier: GPL-3.0-or-later
// The file card's body: which face it shows, how many rows fit, and what its loader finds for
// real files in a temporary folder (order, missing files, snippets, facts, thumbnails).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

#include "Core/Localization/L10n.h"
#include "Core/Model/TextUtils.h"
#include "Services/Icons/AppIconProvider.h"
#include "Services/Thumbnails/FileThumbnailService.h"
#include "UI/OverlayWindow/FilePreviews/FileTextLoader.h"
#include "UI/Panel/CardLoading/FileCardLoader.h"
#include "UI/Panel/Cards/CardBodyPainting.h"
#include "UI/Panel/Cards/FileCardBody.h"
#include "UI/Panel/Cards/FileIcons.h"
#include "UI/Panel/Cards/ItemCardCaption.h"
#include "UI/Panel/Cards/ItemCardContent.h"
#include "support/TemporaryIconTheme.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using FileCardBody::Face;
using FileCardBody::ListLayout;

// Turns newline-separated paths into a file item, the input that the tests here share. The face,
// budget and text tests call FileCardBody directly with hand-made values. The loader tests write
// files to a temporary folder, wait for FileCardLoader's future and run the function it delivers
// on an empty state, then check that state or paint it and read the pixels. Counters for text
// loads and thumbnail generations show which sources the loader turned to, so a test can also
// prove that one was left alone.
ClipboardItem fileItem(const QString &content)
{
    ClipboardItem item;
    item.id = ItemId { 7 };
    item.type = ItemType::file;
    item.content = content;
    return item;
}

TEST(FileCardBodyFace, FollowsThePathCountAndWhatTheLoaderFound)
{
    FileCardBody::State empty;
    FileCardBody::State rows;
    // Present but without rows: the face depends on whether the list has been delivered, not on
    // its length.
    rows.multiRows = QList<FileCardBody::MultiFileRow> {};
    FileCardBody::State all;
    all.thumbnail = QImage(4, 4, QImage::Format_RGB32);
    all.snippet = FileCardBody::Snippet {};
    all.fileInfo = FileCardBody::SingleFileInfo {};
    // Each copy takes away the field that won before, so the table can show thumbnail before
    // snippet before facts.
    FileCardBody::State snippetAndInfo = all;
    snippetAndInfo.thumbnail.reset();
    FileCardBody::State infoOnly = snippetAndInfo;
    infoOnly.snippet.reset();
    struct Row
    {
        const char *name;
        QString content;
        FileCardBody::State state;
        Face face;
    };
    // Blank lines are not paths: "/a\n\n/b\n" counts as two and "/a\n\n" as one. With two paths
    // the single-file fields are ignored, so a state full of them still gives the clear face.
    // Content without a path is treated like a single file and shows facts if they are there.
    const Row table[] = {
        { "two paths with rows", u"/a\n/b"_s, rows, Face::fileList },
        { "two paths, nothing yet", u"/a\n\n/b\n"_s, all, Face::clear },
        { "one path, thumbnail first", u"/a"_s, all, Face::thumbnail },
        { "one path, snippet before facts", u"/a"_s, snippetAndInfo, Face::snippet },
        { "one path, facts", u"/a\n\n"_s, infoOnly, Face::infoPanel },
        { "one path, nothing yet", u"/a"_s, empty, Face::clear },
        { "no path", u"\n\n"_s, infoOnly, Face::infoPanel },
        { "no path, nothing", QString(), empty, Face::clear },
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FileCardBody::face(fileItem(row.content), row.state), row.face);
    }
}

TEST(FileCardBodyBudgets, PanelAndListRowsFollowTheMeasuredHeight)
{
    struct PanelRow
    {
        qreal height;
        bool exists;
        int budget;
    };
    // The rows share what the reserve leaves: 208 - 113 = 95 gives 5 rows, 120 - 81 = 39 gives 2,
    // and 90 - 81 = 9 gives none. Crossing the threshold downwards adds rows, since 190 leaves 77
    // for 4 and 189.5 leaves 108.5 for 6. A missing file at 208 has 75 left for 4. A height below
    // the reserve must give 0, never a negative count.
    const PanelRow panels[] = {
        { 208, true, 5 }, { 120, true, 2 }, { 90, true, 0 },
        // Exactly 190 is tall (reserve 113); just below is not (reserve 81).
        { 190, true, 4 }, { 189.5, true, 6 },
        // A missing file reserves 20 more.
        { 208, false, 4 }, { 0, true, 0 },
    };
    for (const PanelRow &row : panels) {
        SCOPED_TRACE(row.height);
        EXPECT_EQ(FileCardBody::infoRowBudget(row.height, row.exists), row.budget);
    }

    struct ListRow
    {
        const char *name;
        qreal innerHeight;
        int count;
        ListLayout layout;
    };
    // A layout holds the rows shown and the files left over. One file beyond the budget is still
    // shown, because the overflow line would take up a row itself: budget 8 shows nine of nine,
    // but eight of ten with 2 left over. A height too low for a row still counts as a budget of 1,
    // so two files are both shown and three become 1 and 2.
    const ListRow lists[] = {
        { "nine fit a budget of eight", 196, 9, { 9, 0 } },
        { "ten overflow by two", 196, 10, { 8, 2 } },
        { "budget 2, three files", 62, 3, { 3, 0 } },
        { "budget 2, four files", 62, 4, { 2, 2 } },
        { "too low, two files", 10, 2, { 2, 0 } },
        { "too low, three files", 10, 3, { 1, 2 } },
    };
    for (const ListRow &row : lists) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FileCardBody::listLayout(row.innerHeight, row.count), row.layout);
    }
}

TEST(FileCardBodyTexts, SpeakTheInterfaceLanguage)
{
    L10n::setLanguage(L10n::Language::en);
    EXPECT_EQ(FileCardBody::missingFileText(), u"File no longer exists"_s);
    EXPECT_EQ(FileCardBody::overflowText(2), u"and 2 more…"_s);
    L10n::setLanguage(L10n::Language::hant);
    EXPECT_EQ(FileCardBody::missingFileText(), u"檔案已不存在"_s);
    EXPECT_EQ(FileCardBody::overflowText(2), u"還有 2 個…"_s);
    // The language is shared by the whole process, so it is put back for the tests that follow.
    // The checks above don't return on failure, so this line is reached even then.
    L10n::setLanguage(L10n::Language::en);
}

// The most opaque pixel the face paints onto a transparent ground.
int maxAlpha(const ClipboardItem &item, const FileCardBody::State &state, QSize size)
{
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The block ends the painter before the pixels are read. As the canvas starts out
        // transparent, the alpha found later comes from the painting alone.
        QPainter p(&canvas);
        FileCardBody::paint(p, QRectF(QPointF(), size), item, state, Appearance::light);
    }
    int most = 0;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x)
            most = std::max(most, qAlpha(canvas.pixel(x, y)));
    }
    return most;
}

class FileCardLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L10n::setLanguage(L10n::Language::en);
        ASSERT_TRUE(m_dir.isValid());
        // The thumbnail cache lies in the temporary folder too, so results from earlier runs or
        // from the desktop can't answer in place of the service.
        m_thumbnails = std::make_unique<FileThumbnailService>(
            FileThumbnailService::Options { .sharedCacheDir = path(u"shared"_s) });
        // Counts the call even when it has no text to give, so m_textLoads tells an attempt that
        // failed from one never made.
        m_loader = std::make_unique<FileCardLoader>(
            *m_thumbnails, m_icons, [this](const QString &file) -> std::optional<QString> {
                ++m_textLoads;
                return m_texts.contains(file) ? std::optional(m_texts.value(file))
                                              : std::nullopt;
            });
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    // The file is flushed and closed when the local QFile goes out of scope, so its data is on
    // disk before a load starts.
    QString write(const QString &name, const QByteArray &data = "data")
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return file.fileName();
    }

    // Waiting runs the event loop, which lets work that reports back to this thread finish. The
    // state starts empty, so whatever it holds afterwards came from this one load.
    FileCardBody::State load(const QString &content)
    {
        QFuture<FileCardLoader::Apply> future = m_loader->load(fileItem(content));
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 30000));
        FileCardBody::State state;
        // A future can finish without a result, and result() must not be called then; an empty
        // function is skipped as well. In both cases the state stays empty.
        if (future.resultCount() > 0 && future.result())
            future.result()(state);
        return state;
    }

    // The order of the members matters: the theme is built from the folder's path, and the loader
    // comes last so that it is destroyed before the service, the icons and the texts it refers to.
    QTemporaryDir m_dir;
    test::TemporaryIconTheme m_theme { m_dir.path(), test::TemporaryIconTheme::fileIcons() };
    AppIconProvider m_icons { {} };
    std::unique_ptr<FileThumbnailService> m_thumbnails;
    QHash<QString, QString> m_texts;
    int m_textLoads = 0;
    std::unique_ptr<FileCardLoader> m_loader;
};

TEST_F(FileCardLoaderTest, SeveralFilesAreListedInFileManagerOrderWithTheMissingMarked)
{
    const QString a10 = write(u"a10.txt"_s);
    const QString b1 = write(u"B1.txt"_s);
    const QString a2 = path(u"a2.txt"_s); // never written
    ASSERT_TRUE(QDir().mkpath(path(u"folder"_s)));
    // Given out of order and with a blank line, which must not become a row.
    const FileCardBody::State state
        = load(a10 + u'\n' + b1 + u"\n\n" + a2 + u'\n' + path(u"folder"_s));
    ASSERT_TRUE(state.multiRows);
    QStringList names;
    QList<bool> exists;
    for (const auto &row : *state.multiRows) {
        names.append(row.name);
        exists.append(row.exists);
        EXPECT_FALSE(row.icon.isNull()) << row.name.toStdString();
    }
    // Numbers compare by value and case is ignored. A plain string comparison would put B1 first
    // and a10 before a2. The folder stands where its name falls, and the missing file keeps its
    // place in the order.
    EXPECT_EQ(names, (QStringList { u"a2.txt"_s, u"a10.txt"_s, u"B1.txt"_s, u"folder"_s }));
    EXPECT_EQ(exists, (QList<bool> { false, true, true, true }));
    // A list needs no previews, so no text is loaded although three of the names end in .txt.
    EXPECT_EQ(m_textLoads, 0);
}

TEST_F(FileCardLoaderTest, TextFilesGiveASnippetColouredOnlyForCode)
{
    // The upper-case endings check that the type is recognised whatever the case. Both files get
    // the same text, so a difference in colouring can only come from the file type.
    const QString notes = write(u"Notes.MD"_s);
    const QString script = write(u"script.PY"_s);
    const QString code = u"# comment\nSELECT 42 FROM t -- done\n"_s;
    m_texts.insert(notes, code);
    m_texts.insert(script, code);

    const FileCardBody::State markdown = load(notes);
    ASSERT_TRUE(markdown.snippet);
    EXPECT_EQ(markdown.snippet->text, code);
    EXPECT_TRUE(markdown.snippet->ranges.isEmpty());
    EXPECT_FALSE(markdown.thumbnail);

    const FileCardBody::State coloured = load(script);
    ASSERT_TRUE(coloured.snippet);
    EXPECT_EQ(coloured.snippet->ranges, CodeHighlighter::highlight(code));
    EXPECT_FALSE(coloured.snippet->ranges.isEmpty());
    // A text file that yields a snippet doesn't cost a thumbnail attempt.
    EXPECT_EQ(m_thumbnails->generationsStarted(), 0);

    // Only the first 700 user-perceived characters are kept; an emoji with a modifier is one.
    QString longText;
    // The emoji is one perceived character but four UTF-16 units. The first 700 characters include
    // seven of them, at 0, 100 and so on to 600, so the kept text is 693 + 7 * 4 = 721 units long;
    // cutting by units would stop too early.
    for (int i = 0; i < 5000; ++i)
        longText += i % 100 == 0 ? u"👍🏽"_s : u"x"_s;
    const QString log = write(u"long.log"_s);
    m_texts.insert(log, longText);
    const FileCardBody::State cut = load(log);
    ASSERT_TRUE(cut.snippet);
    EXPECT_EQ(cut.snippet->text, TextUtils::graphemePrefix(longText, 700));
    EXPECT_EQ(TextUtils::graphemeCount(cut.snippet->text), 700);
}

TEST_F(FileCardLoaderTest, ATextFileWithoutLoadableTextShowsItsFacts)
{
    // The path isn't entered in m_texts, so the text source returns nothing whatever the file
    // holds. It is asked once, then the facts take over.
    const QString notes = write(u"big.txt"_s, QByteArray(3000, 'x'));
    const FileCardBody::State state = load(notes);
    EXPECT_FALSE(state.snippet);
    ASSERT_TRUE(state.fileInfo);
    EXPECT_TRUE(state.fileInfo->exists);
    EXPECT_EQ(state.fileInfo->name, u"big.txt"_s);
    EXPECT_TRUE(state.fileInfo->sizeText);
    EXPECT_EQ(m_textLoads, 1);
}

TEST_F(FileCardLoaderTest, TheProgramsTextLoaderFeedsTheSnippetUpToItsSizeCap)
{
    m_loader = std::make_unique<FileCardLoader>(*m_thumbnails, m_icons, &FileTextLoader::load);
    const FileCardBody::State small = load(write(u"notes.md"_s, "hello world"));
    ASSERT_TRUE(small.snippet);
    EXPECT_EQ(small.snippet->text, u"hello world"_s);

    // One byte over the cap is enough to lose the snippet, and the card falls back to the facts.
    const FileCardBody::State large =
        load(write(u"huge.log"_s, QByteArray(FileTextLoader::kMaxFileBytes + 1, 'x')));
    EXPECT_FALSE(large.snippet);
    ASSERT_TRUE(large.fileInfo);
    EXPECT_EQ(large.fileInfo->name, u"huge.log"_s);
}

TEST_F(FileCardLoaderTest, AMissingFileShowsItsNameAndFolderDimmed)
{
    // Neither the file nor its folder is created, so name and folder must come from the path
    // itself.
    const QString gone = path(u"sub/gone.pdf"_s);
    const FileCardBody::State state = load(gone);
    ASSERT_TRUE(state.fileInfo);
    const FileCardBody::SingleFileInfo expected { u"gone.pdf"_s, path(u"sub"_s), std::nullopt,
                                                  std::nullopt, std::nullopt, false };
    EXPECT_EQ(*state.fileInfo, expected);
    // Once the file is known to be missing, neither thumbnail nor text is tried.
    EXPECT_EQ(m_thumbnails->generationsStarted(), 0);
    EXPECT_EQ(m_textLoads, 0);

    // The whole panel is drawn at 0.55; an existing file's name is drawn solid.
    const ClipboardItem item = fileItem(gone);
    // 255 * 0.55 is 140.25, cut to 140, and one step is allowed for rounding. This is just an
    // upper limit, so the same state with the file present is painted next to show that the panel
    // does reach full opacity otherwise.
    EXPECT_LE(maxAlpha(item, state, QSize(230, 208)), int(255 * 0.55) + 1);
    FileCardBody::State present = state;
    present.fileInfo->exists = true;
    EXPECT_EQ(maxAlpha(item, present, QSize(230, 208)), 255);
}

TEST_F(FileCardLoaderTest, AFileWithoutThumbnailShowsItsFactsAndIsNotAskedAgain)
{
    const QString file = write(u"archive.bin"_s, QByteArray(2048, '\x7f'));
    const FileCardBody::State state = load(file);
    EXPECT_FALSE(state.thumbnail);
    ASSERT_TRUE(state.fileInfo);
    // SI units divide by 1000, not 1024. The expected text is built with the same locale, so the
    // test doesn't depend on the desktop's number format.
    EXPECT_EQ(state.fileInfo->sizeText, QLocale().formattedDataSize(2048, 1,
                                                                     QLocale::DataSizeSIFormat));
    ASSERT_TRUE(state.fileInfo->modifiedText);
    EXPECT_EQ(*state.fileInfo->modifiedText,
              QFileInfo(file).lastModified().toString(u"yyyy/M/d HH:mm"_s));
    EXPECT_EQ(m_thumbnails->generationsStarted(), 1);

    // The failed attempt is remembered: the second load gives equal facts without starting another
    // generation.
    const FileCardBody::State again = load(file);
    EXPECT_EQ(again.fileInfo, state.fileInfo);
    EXPECT_EQ(m_thumbnails->generationsStarted(), 1);

    // Attributes that cannot be read leave name and folder only.
    const FileCardBody::SingleFileInfo unread
        = FileCardLoader::makeFileInfo(path(u"vanished.bin"_s), true);
    EXPECT_EQ(unread.name, u"vanished.bin"_s);
    EXPECT_EQ(unread.directory, m_dir.path());
    EXPECT_TRUE(unread.exists);
    EXPECT_FALSE(unread.sizeText || unread.createdText || unread.modifiedText);
}

TEST_F(FileCardLoaderTest, APictureFileGetsItsThumbnailAndBackdrop)
{
    const QString file = path(u"photo.png"_s);
    QImage picture(800, 600, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(file));
    const FileCardBody::State state = load(file);
    ASSERT_TRUE(state.thumbnail);
    // Scaled by 0.725 in both directions, 800 to 580 and 600 to 435, so the 4:3 shape is kept.
    EXPECT_EQ(state.thumbnail->size(), QSize(580, 435));
    EXPECT_FALSE(state.backdrop.isNull());
    EXPECT_LE(state.backdrop.width(), 64);
    // Facts are a fallback and stay unset once a thumbnail is found.
    EXPECT_FALSE(state.fileInfo);
}

// A PDF page is paper: its blank parts are white on the card, over the dark backdrop and the
// shadow drawn under the page, and the blurred backdrop made from it is light too.
TEST_F(FileCardLoaderTest, APdfPageIsDrawnOnWhitePaper)
{
    const QString file = path(u"letter.pdf"_s);
    {
        // The painter is declared after the writer and so ends first; both are gone, and the PDF
        // complete, before it is loaded. At 72 dots per inch one unit is a point. A4 is 595 by 842
        // points, so the band covers roughly the top eighth of the page.
        QPdfWriter writer(file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(72);
        QPainter p(&writer);
        p.fillRect(QRect(0, 0, 595, 100), QColor(0x2d, 0x6c, 0xdf));
    }
    const FileCardBody::State state = load(file);
    ASSERT_TRUE(state.thumbnail);
    // Without an alpha channel the blank paper has a colour of its own, so nothing painted beneath
    // the page can show through.
    EXPECT_FALSE(state.thumbnail->hasAlphaChannel());

    // The inset leaves 218 by 166, so the page is 166 high and about 117 wide, from x 56 to 174.
    // That leaves a strip on both sides where the backdrop can be sampled.
    const QSize size(230, 178);
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(QColor(0x1e, 0x1e, 0x20));
    {
        QPainter p(&canvas);
        FileCardBody::paint(p, QRectF(QPointF(), size), fileItem(file), state, Appearance::dark);
    }
    // The page is fitted to the height inside a 6-pixel inset and centred; its lower half is blank.
    const QColor blank = canvas.pixelColor(size.width() / 2, size.height() - 30);
    EXPECT_GE(std::min({ blank.red(), blank.green(), blank.blue() }), 250) << blank.name().toStdString();
    // Six pixels below the page's top edge, within the band, which is about 20 pixels high at this
    // scale. The band's blue exceeds its red by 178; asking for more than 60 leaves room for
    // scaling.
    const QColor header = canvas.pixelColor(size.width() / 2, 12);
    EXPECT_GT(header.blue(), header.red() + 60) << header.name().toStdString();
    // Beside the page lies its backdrop, as behind every thumbnail: the page blown up to fill
    // the card, blurred and lightened by the white paper, never the card's dark ground or black.
    ASSERT_FALSE(state.backdrop.isNull());
    // The page's place is computed with the painting code's own helper, so the sample points stay
    // beside the page if its fit changes.
    const QRectF page = CardBodyPainting::placed(state.thumbnail->deviceIndependentSize(),
                                                 QRectF(QPointF(), size).adjusted(6, 6, -6, -6),
                                                 false);
    for (const QPoint at :
         { QPoint(2, size.height() / 2), QPoint(int(page.left()) - 8, size.height() * 3 / 4),
           QPoint(int(page.right()) + 8, size.height() * 3 / 4) }) {
        const QColor beside = canvas.pixelColor(at);
        // The dark ground has a lightness of 31, so 120 can't be reached where the backdrop is
        // missing.
        EXPECT_GE(beside.lightness(), 120)
            << at.x() << "," << at.y() << " " << beside.name().toStdString();
    }
}

// Many light desktops configure no icon theme: the style's own file and folder icons fill the
// list's icon column and the caption's icon place, and an icon that draws nothing gets no frame.
TEST_F(FileCardLoaderTest, WithoutAnIconThemeFilesAndFoldersShowTheStylesIcons)
{
    // Named so that it lives to the end of the test; an unnamed temporary would be gone before the
    // icons are looked up.
    const test::TemporaryIconTheme bare { path(u"bare"_s), {} };
    const QString report = write(u"report.odt"_s);
    ASSERT_TRUE(QDir().mkpath(path(u"Photos"_s)));
    const QString content = report + u'\n' + path(u"Photos"_s);
    const FileCardBody::State state = load(content);
    ASSERT_TRUE(state.multiRows);
    ASSERT_EQ(state.multiRows->size(), 2);

    // The icon column, 12 pixels in from the left and the top, 17 pixels square, a row every 22
    // pixels: each row's icon is inked.
    const QSize size(230, 170);
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        FileCardBody::paint(p, QRectF(QPointF(), size), fileItem(content), state,
                            Appearance::light);
    }
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        int inked = 0;
        // Covers y 12 to 28 for the first row and 34 to 50 for the second. Photos sorts before
        // report.odt, so the folder icon is checked first and the file icon second.
        for (int y = 12 + row * 22; y < 12 + row * 22 + 17; ++y) {
            for (int x = 12; x < 12 + 17; ++x)
                inked += qAlpha(canvas.pixel(x, y)) > 128 ? 1 : 0;
        }
        // At least 40 of the 289 pixels must be more than half opaque, so faint traces don't pass
        // for an icon.
        EXPECT_GE(inked, 40);
    }

    // The single file's caption icon is the style's file icon.
    const std::optional<QIcon> header = ItemCardView::headerIcon(fileItem(report), m_icons);
    ASSERT_TRUE(header);
    EXPECT_FALSE(FileIcons::drawsNothing(*header));

    // A theme icon the theme lacks: no outline where it would be.
    QImage caption(40, 40, QImage::Format_ARGB32_Premultiplied);
    caption.fill(Qt::transparent);
    {
        QPainter p(&caption);
        ItemCardCaption::paintSourceIcon(p, QRectF(9, 9, 22, 22),
                                         QIcon::fromTheme(u"no-such-icon"_s), 5, Appearance::light);
    }
    int outline = 0;
    // Here even the faintest pixel counts, since a thin translucent outline is just what must not
    // appear.
    for (int y = 0; y < caption.height(); ++y) {
        for (int x = 0; x < caption.width(); ++x)
            outline += qAlpha(caption.pixel(x, y)) > 0 ? 1 : 0;
    }
    EXPECT_EQ(outline, 0);
}

TEST_F(FileCardLoaderTest, EmptyContentLoadsNothing)
{
    // Lines without a path leave the state empty, so the card stays clear and no thumbnail is
    // started.
    const FileCardBody::State state = load(u"\n\n"_s);
    EXPECT_EQ(FileCardBody::face(fileItem(u"\n"_s), state), Face::clear);
    EXPECT_EQ(m_thumbnails->generationsStarted(), 0);
}

} // namespace
} // namespace mopsel
