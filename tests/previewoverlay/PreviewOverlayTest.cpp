// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSemaphore>
#include <QTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <unistd.h>
#include <sys/stat.h>

#include "Core/Localization/L10n.h"
#include "Core/Model/Category.h"
#include "Core/Model/FilePaths.h"
#include "Core/Recognition/ContentRecognition.h"
#include "Core/RichText/RtfReader.h"
#include "PreviewOverlayFixture.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewOverlay.h"
#include "UI/OverlayWindow/PreviewOverlay/RTFDocumentView.h"
#include "support/TestSupport.h"

namespace mopsel::test {
namespace {

using Content = PreviewOverlay::Content;
using Route = PreviewOverlay::Route;
using Resolved = QRCodeService::Resolved;

// Block and inline markers are both present: a heading, a two-item list, bold text and a code
// span. The content-area test uses it to get the waiting state first and the blocks after.
const QString kMarkdown = u"# Notes\n\n- one\n- two\n\n**bold** and `code`\n"_qs;
// The markdown markers sit inside the string values, while the text itself starts with a brace.
// That makes it valid JSON that only looks like markdown to a careless search.
const QString kJson = u"{\"title\": \"# Heading\", \"items\": [\"- one\", \"- two\"]}"_qs;
// The doubled backslash puts the RTF control word \par into the text, which ends a paragraph, and
// the space after it belongs to the control word. A reader therefore sees the lines "# Title", "-
// one", "- two" and so on.
const QString kMarkdownRtf = u"# Title\\par - one\\par - two\\par - three with **bold** and `code`\\par"_qs;

// A text that passes the code test, exactly `length` characters long.
QString codeOfLength(qsizetype length)
{
    // Whole lines of 28 characters are added until the length is reached, then the surplus is cut.
    // For 19,999 that is 715 lines or 20,020 characters, cut by 21, so the last line is only "git
    // sta". A length of 0 gives an empty text.
    QString text;
    while (text.size() < length)
        text += u"git status --short --branch\n"_qs;
    text.truncate(length);
    return text;
}

// Builds previews from the services of the shared fixture and lets a test wait for their results.
// The previews are never shown here; the tests ask them for their route, their content and their
// child widgets.
class PreviewOverlayTest : public PreviewOverlayFixture
{
protected:
    // Takes a fresh set of services for each preview. Tests that need a hook in the text analysis
    // pass their own set to the other overload.
    std::unique_ptr<PreviewOverlay> build(const ClipboardItem &item,
                                          std::optional<Resolved> qr = std::nullopt)
    {
        return build(item, qr, services());
    }
    // The close callback holds a pointer to the fixture, so a preview must not outlive the test
    // that built it. The tests keep each one in a local variable, which goes before the fixture
    // does.
    std::unique_ptr<PreviewOverlay> build(const ClipboardItem &item, std::optional<Resolved> qr,
                                          const PreviewServices &with)
    {
        auto overlay = std::make_unique<PreviewOverlay>(item, qr, [this] { ++m_closed; }, with);
        overlay->resize(760, 600);
        return overlay;
    }
    // Waits for the analysis with the event loop running, so that results handed to the main
    // thread can arrive. A time-out after ten seconds ends only this helper: the calling test goes
    // on and fails at its next check as well.
    static void finish(PreviewOverlay &overlay)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay.isLoading(); }, 10000));
    }
    // Counts the calls of the close callback from all previews of one test. It starts at 0 each
    // time, since every test gets a fixture object of its own.
    int m_closed = 0;
};

// The route is read straight after construction, without waiting for a load, so it has to be
// settled by then.
TEST_F(PreviewOverlayTest, RoutesEachItemToItsPresentation)
{
    // The PDF has to exist on disk when the preview is built; the last check of this test removes
    // it to show the difference.
    const QString report = writeFile(u"Report.PDF"_qs, pdf({}));
    const ClipboardItem pdfItem = item(ItemType::file, report);
    const QString fifo = m_dir.filePath(u"x.pdf"_qs);
    // A FIFO has a PDF's name but is no regular file. Opening one for reading blocks until a
    // writer appears, so a route that opened it on the strength of its name would hang here.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Row
    {
        const char *name;
        ClipboardItem item;
        std::optional<Resolved> qr;
        Route route;
    };
    // This test writes neither Photo.JPG nor clip.MOV: their routes follow from the extension, in
    // upper case too. The PDF route asks for more, as the FIFO and the removed report show, and a
    // list of two paths stays in the standard frame although one of them is a PDF.
    const QList<Row> rows {
        { "barcode result before the image", addImage(40, 40),
          Resolved { Resolved::Kind::text, u"hi"_qs }, Route::barcode },
        { "image file named .JPG", item(ItemType::file, m_dir.filePath(u"Photo.JPG"_qs)), {},
          Route::image },
        { "video file", item(ItemType::file, m_dir.filePath(u"clip.MOV"_qs)), {}, Route::video },
        { "existing Report.PDF", pdfItem, {}, Route::pdf },
        { "FIFO named x.pdf", item(ItemType::file, fifo), {}, Route::standard },
        { "two paths, one a PDF",
          item(ItemType::file, FilePaths::joined({ report, writeFile(u"a.txt"_qs, "a") })), {},
          Route::standard },
        { "text", item(ItemType::text, u"hello"_qs), {}, Route::standard },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(build(row.item, row.qr)->route(), row.route);
    }
    // The very same item falls back to the standard frame once its file is gone, so the answer
    // depends on the disk at the time of building and not on anything kept in the item.
    QFile::remove(report);
    EXPECT_EQ(build(pdfItem)->route(), Route::standard);
}

// Covers the two things that can change the route of a preview that is already built: the link
// setting and a late barcode result.
TEST_F(PreviewOverlayTest, LinksFollowTheLinkPreviewSetting)
{
    m_settings->setGenerateLinkPreviews(false);
    const ClipboardItem link = item(ItemType::url, u"https://example.org"_qs);
    auto overlay = build(link);
    EXPECT_EQ(overlay->route(), Route::standard);
    EXPECT_EQ(overlay->content(), Content::link);
    // The overlay is not rebuilt here. It has to follow the changed setting by itself, and its
    // standard content then becomes none, because the web route does without the link block.
    m_settings->setGenerateLinkPreviews(true);
    EXPECT_EQ(overlay->route(), Route::web);
    EXPECT_EQ(overlay->content(), Content::none);
    // A link that is no web address keeps the frame.
    EXPECT_EQ(build(item(ItemType::url, u"file:///etc/hosts"_qs))->route(), Route::standard);
    // A barcode found while the image is shown re-routes it.
    auto image = build(addImage(30, 30));
    EXPECT_EQ(image->route(), Route::image);
    // The result is passed in by hand, as if a scan had ended after the preview opened as a plain
    // image.
    image->setQrResolved(Resolved { Resolved::Kind::url, u"https://example.org"_qs });
    EXPECT_EQ(image->route(), Route::barcode);
}

// Checks which single result a text ends up with, and that a colour is settled without any
// analysis at all.
TEST_F(PreviewOverlayTest, LoadResults)
{
    // Atomic because the hook runs on worker threads while the test reads the count on the main
    // thread.
    std::atomic<int> analyses = 0;
    PreviewServices counting = services();
    counting.beforeTextAnalysis = [&analyses] { ++analyses; };

    // A colour value is recognised during construction: the chip is there at once and nothing is
    // loading.
    auto colour = build(addText(u"#FFCC00"_qs), std::nullopt, counting);
    EXPECT_TRUE(colour->colorChip());
    EXPECT_EQ(colour->content(), Content::colorChip);
    EXPECT_FALSE(colour->isLoading());
    // Without this wait the count could still be 0 merely because a queued analysis had not
    // started yet.
    m_workers->pool().waitForDone();
    EXPECT_EQ(analyses, 0);

    // One character below the limit for highlighting; the row with 20,000 characters sits exactly
    // on it and must come out plain.
    const QString code = codeOfLength(19'999);
    // These three guard the rows below. If a sample no longer passed its own heuristic, the row
    // would fail for a reason that has nothing to do with the order of the results.
    ASSERT_TRUE(ContentRecognition::codeHeuristic(code));
    ASSERT_TRUE(ContentRecognition::codeHeuristic(codeOfLength(20'000)));
    ASSERT_TRUE(ContentRecognition::markdownHeuristic(u"# Run\n\n```\nls -la\n```\n- one\n"_qs));
    // The flag matters for the code rows only; the others leave it false.
    struct Row
    {
        const char *name;
        QString text;
        Content content;
        bool highlighted = false;
    };
    const Row rows[] = {
        { "JSON over markdown", kJson, Content::jsonTree },
        { "markdown over code", u"# Run\n\n```\nls -la\n```\n- one\n"_qs, Content::markdown },
        { "code of 19,999 characters highlighted", code, Content::text, true },
        { "code of 20,000 characters plain", codeOfLength(20'000), Content::text, false },
        { "plain text", u"just a sentence"_qs, Content::text },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const ClipboardItem text = addText(row.text);
        // No JSON text passes the markdown test (its lines never start like markdown), so the
        // verdict is set by hand to see that JSON wins.
        if (row.text == kJson)
            m_previewMemos.markdownCache.insert(text.id, true);
        // Uses the counting services again, though the count is not read after this point.
        auto overlay = build(text, std::nullopt, counting);
        finish(*overlay);
        EXPECT_EQ(overlay->content(), row.content);
        EXPECT_FALSE(overlay->colorChip());
        // Each of the three results counts as 1 when present. Plain prose gives 0 and every other
        // row 1; a sum of 2 would mean that a losing result was kept beside the winner.
        const int set = int(bool(overlay->jsonRoot())) + int(overlay->codeDisplay().has_value())
            + int(overlay->mdBlocks().has_value());
        EXPECT_LE(set, 1);
        // Lets just the two code rows through: JSON and markdown have other contents, and the
        // sentence is ruled out by its text.
        if (row.content == Content::text && row.text.size() >= 8 && row.text != u"just a sentence") {
            ASSERT_TRUE(overlay->codeDisplay());
            // Code over the limit still has a code display, only with an empty list of highlights.
            // Both forms count as code, hence the same font size of 13 pixels, against 17 for
            // prose.
            EXPECT_EQ(!overlay->codeDisplay()->highlights.isEmpty(), row.highlighted);
            const QWidget *view = overlay->contentWidget();
            ASSERT_TRUE(view);
            EXPECT_EQ(view->font().pixelSize(), 13);
            // Highlighted code is laid out whole; the long plain one goes through the
            // plain-text layout.
            EXPECT_EQ(qobject_cast<const QPlainTextEdit *>(view) != nullptr, !row.highlighted);
            // The condition is the flag and not the cast. A view of the wrong class therefore
            // fails at the assertion inside instead of quietly skipping the check of the colours.
            if (const auto *edit = qobject_cast<const QTextEdit *>(view); row.highlighted) {
                ASSERT_TRUE(edit);
                expectHighlighted(*edit, overlay->codeDisplay()->highlights);
            }
        }
    }
}

// Rich text is shown as a document first and changes to markdown blocks only when the analysis
// says so. The three cases are a document that changes, one that stays, and one whose file no
// longer matches an earlier verdict.
TEST_F(PreviewOverlayTest, RichTextLoads)
{
    const ClipboardItem markdown = addRtf(rtf({ { kMarkdownRtf, {} } }), u"# Title"_qs);
    auto overlay = build(markdown);
    // Read before the wait, while no blocks exist yet; the same call answers markdown once they
    // have arrived.
    EXPECT_EQ(overlay->content(), Content::richDocument);
    finish(*overlay);
    ASSERT_TRUE(overlay->mdBlocks());
    EXPECT_EQ(overlay->content(), Content::markdown);

    // The letter has no markdown markers, so the finished analysis must leave the first document
    // in place.
    const ClipboardItem letter
        = addRtf(rtf({ { u"Dear reader, thanks."_qs, {} } }), u"Dear reader, thanks."_qs);
    auto plain = build(letter);
    finish(*plain);
    EXPECT_FALSE(plain->mdBlocks());
    EXPECT_EQ(plain->content(), Content::richDocument);

    // Judged markdown earlier, its attachment broken since: the content string is rendered.
    const ClipboardItem broken = addRtf(rtf({ { kMarkdownRtf + u"gone"_qs, {} } }), u"# Gone"_qs);
    ASSERT_TRUE(PreviewOverlay::isMarkdownContent(broken, services()));
    // The content of a rich text item is the path of its attachment. The file is overwritten only
    // after the verdict above has been remembered, so the preview still takes the item for
    // markdown and then finds nothing it can read.
    QFile file(broken.content);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not rtf");
    // Closing flushes the new bytes to disk before the preview reads the file.
    file.close();
    auto fallback = build(broken);
    finish(*fallback);
    ASSERT_TRUE(fallback->mdBlocks());
    // Guards the call of first() below, which must not be made on an empty list.
    ASSERT_FALSE(fallback->mdBlocks()->isEmpty());
    // What is rendered is the content string itself, here the attachment's path, so the path has
    // to turn up in the first block.
    EXPECT_TRUE(fallback->mdBlocks()->first().text.text.contains(broken.content));
}

// Forces the bad order of events: the analysis of a destroyed preview ends after that of its
// successor. Its late result must neither reach the new preview nor touch the old one.
TEST_F(PreviewOverlayTest, AReplacedPreviewNeverShowsTheOldResult)
{
    // Atomic, so that exactly one worker sees the value 1 below, and that one is the analysis to
    // be held back.
    std::atomic<int> calls = 0;
    // The first analysis returns only once the second preview has finished.
    QSemaphore gate;
    PreviewServices slow = services();
    // The hook refers to local variables of this test, so the pool has to be idle before they go
    // out of scope. The semaphore starts with no permits: the first caller waits, later ones pass
    // straight through.
    slow.beforeTextAnalysis = [&calls, &gate] {
        if (++calls == 1)
            gate.acquire();
    };
    auto first = build(addText(kJson), std::nullopt, slow);
    // Confirms that the first preview is destroyed while its analysis is still outstanding;
    // otherwise the rest would prove nothing.
    ASSERT_TRUE(first->isLoading());
    first.reset();
    // Needs a second free thread in the pool. With a single one this analysis would queue behind
    // the one held at the gate and the wait below would run out.
    auto second = build(addText(u"# B\n\n- b one\n- b two\n"_qs), std::nullopt, slow);
    // The outcome is kept and not asserted at once. An early return at this point would leave a
    // worker waiting on a semaphore that is about to be destroyed.
    const bool secondFinished = QTest::qWaitFor([&] { return !second->isLoading(); }, 10000);
    gate.release();
    m_workers->pool().waitForDone();
    ASSERT_TRUE(secondFinished);
    // The first analysis has returned, and what it posted is handled before the marker.
    ASSERT_TRUE(test::passMarker(*second));
    // The first text was JSON and the second markdown, so a result that went astray would show up
    // as a tree here.
    EXPECT_FALSE(second->jsonRoot());
    EXPECT_EQ(second->content(), Content::markdown);
    // Both analyses did run: the first one was held back and not dropped before it started.
    EXPECT_EQ(calls, 2);
}

// Records the whole sequence of contents a user would see, so an extra flicker fails just as a
// missing step does.
TEST_F(PreviewOverlayTest, TheContentAreaOverTime)
{
    struct Row
    {
        const char *name;
        ClipboardItem item;
        QList<Content> seen;
    };
    // A list with one entry means that no change is announced while loading. JSON can be read as
    // text meanwhile, whereas markdown shows a waiting state until its blocks are ready.
    const QList<Row> rows {
        { "plain text at once", addText(u"plain words only"_qs), { Content::text } },
        { "JSON as text, then the tree", addText(u"{\"a\": [1, 2, 3]}"_qs),
          { Content::text, Content::jsonTree } },
        { "markdown: waiting, then the blocks", addText(kMarkdown),
          { Content::waiting, Content::markdown } },
        { "markdown rich text: the document, then the blocks",
          addRtf(rtf({ { kMarkdownRtf + u"again"_qs, {} } }), u"# T"_qs),
          { Content::richDocument, Content::markdown } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QList<Content> seen;
        auto overlay = std::make_unique<PreviewOverlay>(row.item, std::nullopt, [] { },
                                                        services());
        // Read before the event loop has had a turn, so this is the state the preview opens with.
        seen.append(overlay->content());
        // Every announcement is recorded, even one that repeats the same content. The overlay is
        // also the context object, so the connection ends with it, and it is destroyed before the
        // list that the lambda writes to.
        QObject::connect(overlay.get(), &PreviewOverlay::contentChanged, overlay.get(),
                         [&] { seen.append(overlay->content()); });
        finish(*overlay);
        // Also shows that the last change is announced no later than the end of loading, since
        // nothing is awaited after that.
        EXPECT_EQ(seen, row.seen);
    }
}

// Two forms of plain text: a short one in a QTextEdit with spacing and margins, and a very long
// one in a QPlainTextEdit that is filled bit by bit.
TEST_F(PreviewOverlayTest, TheTextViewShowsPlainTextAt17Pixels)
{
    auto overlay = build(addText(u"first line\nsecond line"_qs));
    finish(*overlay);
    const auto *view = qobject_cast<QTextEdit *>(overlay->contentWidget());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->toPlainText(), u"first line\nsecond line"_qs);
    EXPECT_EQ(view->font().pixelSize(), 17);
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_TRUE(view->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(view->document()->documentMargin(), 16);
    // The first and the last block are both checked, because a format applied at the cursor alone
    // would reach just one of the two lines.
    EXPECT_EQ(view->document()->begin().blockFormat().lineHeight(), 4);
    EXPECT_EQ(view->document()->lastBlock().blockFormat().lineHeight(), 4);

    // A long text arrives in pieces and ends whole.
    QString longText;
    // Each line is 38 UTF-16 units long, as the emoji takes two, so the loop ends at 15,790 lines
    // or 600,020 units. A piece may therefore end between the two halves of an emoji, and the text
    // must still come out whole.
    while (longText.size() < 600'000)
        longText += u"Line of a long text \U0001F600 with an emoji.\n"_qs;
    auto large = build(addText(longText));
    finish(*large);
    const auto *plain = qobject_cast<QPlainTextEdit *>(large->contentWidget());
    ASSERT_TRUE(plain);
    // The end of loading does not mean that all the text is in, hence the second wait. The
    // document counts one more character than the text, its final paragraph separator: 600,021
    // against 600,020.
    ASSERT_TRUE(QTest::qWaitFor([&] { return plain->document()->characterCount() - 1 == longText.size(); }, 10000));
    EXPECT_EQ(plain->toPlainText(), longText);
}

// Goes through the header from left to right and back: title, icon, close button and time. The
// link setting changed halfway stays off for the rest of the test.
TEST_F(PreviewOverlayTest, TheFrameHeader)
{
    // Each of the three items is a copy of the one before with one source of the title taken away,
    // which gives the order title, application, type.
    ClipboardItem titled = item(ItemType::text, u"x"_qs);
    titled.title = u"<b>My title</b>"_qs;
    titled.setAppName(u"Editor"_qs);
    ClipboardItem fromApp = titled;
    fromApp.title.reset();
    ClipboardItem bare = fromApp;
    bare.setAppName(std::nullopt);
    struct Row
    {
        const char *name;
        ClipboardItem item;
        QString title;
    };
    const QList<Row> rows {
        { "title, as plain text", titled, u"<b>My title</b>"_qs },
        { "else the application", fromApp, u"Editor"_qs },
        { "else the type", bare, bare.displayTitle() },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto overlay = build(row.item);
        const auto *title = overlay->findChild<QLabel *>(u"previewTitle"_qs);
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text(), row.title);
        // With the label's automatic format the tags would be taken as markup and the title would
        // show in bold, without them.
        EXPECT_EQ(title->textFormat(), Qt::PlainText);
        EXPECT_EQ(title->font().pixelSize(), 13);
    }

    m_settings->setGenerateLinkPreviews(false);
    const struct
    {
        ItemType type;
        const char *symbol;
        const char *tint;
    } tints[] = {
        { ItemType::text, "doc.text", "#68B5F5" },   { ItemType::rtf, "textformat", "#ADA0F5" },
        { ItemType::url, "link", "#68E7CD" },        { ItemType::file, "folder", "#EFC96C" },
    };
    for (const auto &row : tints) {
        SCOPED_TRACE(row.symbol);
        // All four types get the same path, to which this test writes no file. The header must be
        // complete even when there is nothing to load.
        auto overlay = build(item(row.type, m_dir.filePath(u"a b"_qs)));
        const auto *icon = overlay->findChild<QLabel *>(u"typeIcon"_qs);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->property("symbol").toString(), QString::fromLatin1(row.symbol));
        // Compared as colours, so the way the hexadecimal digits are written makes no difference.
        EXPECT_EQ(icon->property("tint").value<QColor>(), QColor(QString::fromLatin1(row.tint)));
    }
    // A file is headed as every item is: by the application it was copied from, else by its
    // type, beside the folder symbol; never by its own name or icon.
    {
        const QString notes = writeFile(u"notes.md"_qs, "# hi\n");
        ClipboardItem file = item(ItemType::file, notes);
        file.setAppName(u"Tk"_qs);
        auto overlay = build(file);
        EXPECT_EQ(overlay->findChild<QLabel *>(u"previewTitle"_qs)->text(), u"Tk"_qs);
        EXPECT_EQ(overlay->findChild<QLabel *>(u"typeIcon"_qs)->property("symbol").toString(),
                  u"folder"_qs);
        // The same file without an application name falls through to its type label, and still not
        // to "notes.md".
        file.setAppName(std::nullopt);
        EXPECT_EQ(build(file)->findChild<QLabel *>(u"previewTitle"_qs)->text(),
                  file.displayTitle());
        EXPECT_EQ(file.displayTitle(), label(ItemType::file));
    }
    // An image only reaches the frame when the routing has nothing better; its tint is pink.
    EXPECT_EQ(Category::palette().at(2), u"#DD90CC");

    auto overlay = build(item(ItemType::text, u"x"_qs));
    auto *close = overlay->findChild<QAbstractButton *>(u"previewClose"_qs);
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    // The counter is shared with every preview built above in this test, so the value 1 also shows
    // that none of them called back while being built or destroyed.
    EXPECT_EQ(m_closed, 1);

    // The language is shared by the whole program, so the old one is put back at the end. Only
    // expectations stand in between: a failed assertion would return early and leave the wrong
    // language to later tests.
    const auto language = L10n::language();
    L10n::setLanguage(L10n::Language::en);
    const auto timeText = [&] {
        ClipboardItem at = item(ItemType::text, u"x"_qs);
        // The moment is given in local time and shown in local time, so the expected text holds in
        // any time zone. Five past nine shows that minutes are padded to two digits and hours are
        // not.
        at.createdAt = double(QDateTime(QDate(2026, 12, 14), QTime(9, 5)).toSecsSinceEpoch());
        return build(at)->findChild<QLabel *>(u"previewTime"_qs)->text();
    };
    EXPECT_EQ(timeText(), u"Dec 14, 9:05 AM"_qs);
    L10n::setLanguage(L10n::Language::hant);
    EXPECT_EQ(timeText(), u"12月14日 上午9:05"_qs);
    L10n::setLanguage(language);
}

// The click is recorded by the fixture's workspace, so no browser or file manager is started.
TEST_F(PreviewOverlayTest, TheLinkBlockOpensTheTrimmedAddress)
{
    // With previews on, the web address would take the web route and there would be no link block
    // to click.
    m_settings->setGenerateLinkPreviews(false);
    // Both lists are compared for each row, so a link that is opened must not be revealed as well,
    // and a refused one must leave both empty.
    const struct
    {
        const char *name;
        QString content;
        QList<QUrl> opened;
        QList<QList<QUrl>> revealed;
    } rows[] = {
        { "web link with spaces and a line break", u"  https://example.org/a?b=1 \n"_qs,
          { QUrl(u"https://example.org/a?b=1"_qs) }, {} },
        { "file link revealed", u"file:///etc/hosts"_qs, {}, { { QUrl(u"file:///etc/hosts"_qs) } } },
        { "custom scheme refused", u"myapp://do/something"_qs, {}, {} },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The workspace is shared by all rows; without clearing it, the second row would still see
        // the address opened by the first.
        m_workspace.opened.clear();
        m_workspace.revealed.clear();
        auto overlay = build(item(ItemType::url, row.content));
        ASSERT_EQ(overlay->content(), Content::link);
        const auto *link = overlay->findChild<QLabel *>(u"linkText"_qs);
        ASSERT_TRUE(link);
        // The label keeps the spaces and the line break of the copied text. Only the address that
        // is opened gets trimmed.
        EXPECT_EQ(link->text(), row.content);
        EXPECT_EQ(link->textFormat(), Qt::PlainText);
        auto *open = overlay->findChild<QAbstractButton *>(u"openInBrowser"_qs);
        ASSERT_TRUE(open);
        EXPECT_EQ(open->toolTip(), u"Ctrl+O"_qs);
        QTest::mouseClick(open, Qt::LeftButton);
        EXPECT_EQ(m_workspace.opened, row.opened);
        EXPECT_EQ(m_workspace.revealed, row.revealed);
    }
}

// Builds the rich text view by itself, without the overlay and its analysis, so paper and ink can
// be checked straight after construction.
class RTFDocumentViewTest : public PreviewOverlayFixture
{
protected:
    // Every call writes a new file, doc1.rtf, doc2.rtf and so on, so no view reads a document
    // written for another row.
    std::unique_ptr<RTFDocumentView> view(const QByteArray &document, Appearance appearance)
    {
        const QString path = writeFile(QStringLiteral("doc%1.rtf").arg(++m_count), document);
        return std::make_unique<RTFDocumentView>(path, appearance, m_workspace);
    }
    int m_count = 0;
};

// The paper is chosen from the text's own colours when enough of the text has one, and from the
// appearance otherwise.
TEST_F(RTFDocumentViewTest, PaperFollowsTheTextsColoursElseTheAppearance)
{
    using Paper = RTFDocumentView::Paper;
    // 38 of the 44 characters are white, enough for the text's colours to decide: it gets dark
    // paper even in the light appearance.
    const QByteArray mostlyWhite
        = rtf({ { u"White words that fill most of the page"_qs, u"#ffffff"_qs },
                { u" plain"_qs, {} } });
    // Ten white characters of brightness 1 and ten black ones of brightness 0 average exactly 0.5.
    // The value on the border counts as light text and gets dark paper.
    const QByteArray half = rtf({ { u"aaaaaaaaaa"_qs, u"#ffffff"_qs }, { u"bbbbbbbbbb"_qs, u"#000000"_qs } });
    const QByteArray none = rtf({ { u"Nothing coloured here"_qs, {} } });
    // One white character out of ten. Its brightness alone would ask for dark paper, but the share
    // is too small and the appearance decides.
    const QByteArray tenth
        = rtf({ { u"w"_qs, u"#ffffff"_qs }, { u"ordinary!"_qs, {} } });
    const struct
    {
        const char *name;
        QByteArray document;
        Appearance appearance;
        Paper paper;
    } rows[] = {
        { "mostly white text on dark paper", mostlyWhite, Appearance::light, Paper::dark },
        { "coloured runs averaging exactly 0.5", half, Appearance::light, Paper::dark },
        { "no colours, light appearance", none, Appearance::light, Paper::light },
        { "no colours, dark appearance", none, Appearance::dark, Paper::dark },
        { "a tenth coloured follows the appearance", tenth, Appearance::light, Paper::light },
        { "empty document", QByteArray("{\\rtf1}"), Appearance::dark, Paper::dark },
        { "not RTF", QByteArray("plain bytes"), Appearance::light, Paper::light },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto shown = view(row.document, row.appearance);
        EXPECT_EQ(shown->paper(), row.paper);
        // The chosen paper must also reach the palette, which is what the widget paints its
        // background with.
        EXPECT_EQ(shown->palette().color(QPalette::Base), RTFDocumentView::paperColor(row.paper));
        EXPECT_TRUE(shown->isReadOnly());
        EXPECT_TRUE(shown->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    // A path without a file is no error: the view is built all the same, empty and on the paper of
    // the appearance.
    const auto missing = std::make_unique<RTFDocumentView>(m_dir.filePath(u"gone.rtf"_qs),
                                                           Appearance::light, m_workspace);
    EXPECT_EQ(missing->paper(), Paper::light);
    EXPECT_TRUE(missing->document()->isEmpty());
}

// Explicit colours stay as they are, and only runs without one are given the ink that suits the
// paper. Otherwise the plain words would be dark on dark paper.
TEST_F(RTFDocumentViewTest, UncolouredRunsTakeTheInk)
{
    auto shown = view(rtf({ { u"White words that fill most of the page"_qs, u"#ffffff"_qs },
                            { u" plain"_qs, {} } }),
                      Appearance::light);
    ASSERT_EQ(shown->paper(), RTFDocumentView::Paper::dark);
    QList<QColor> colours;
    // A fragment is a stretch of text with a single format, so the white run and the plain run are
    // met separately although they share a paragraph.
    for (QTextBlock block = shown->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            colours.append(it.fragment().charFormat().foreground().color());
    EXPECT_TRUE(colours.contains(QColor(Qt::white)));
    EXPECT_TRUE(colours.contains(RTFDocumentView::inkColor(RTFDocumentView::Paper::dark)));
    // The tolerance is finer than a step of an 8-bit channel: an ink rounded to 235 of 255 would
    // be 0.9216 and miss 0.92 by 0.0016.
    EXPECT_NEAR(RTFDocumentView::inkColor(RTFDocumentView::Paper::dark).redF(), 0.92, 0.001);
}

} // namespace
} // namespace mopsel::test
