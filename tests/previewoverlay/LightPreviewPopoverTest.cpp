// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>
#include <semaphore>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMovie>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QThreadPool>

#include "Core/Localization/L10n.h"
#include "Core/Model/TextUtils.h"
#include "PreviewOverlayFixture.h"
#include "UI/OverlayWindow/MediaPreviews/AnimatedImageView.h"
#include "UI/OverlayWindow/PreviewOverlay/LightPreviewPopover.h"
#include "UI/OverlayWindow/RichPreviews/JSONTreeView.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

using Body = LightPreviewPopover::Body;

// Checks the light preview popover: the size it takes from a text, the body it ends up with, and
// the note on characters left out. A test makes an item, opens it through popover(), lets settle()
// run the event loop until the pool's answer is in, and then reads the body's widgets by object
// name. Cases that need no answer, such as a colour or an animated GIF, are read without settling.
// Sizes go through the fixture's memo, whose counter tells a new measurement from a reused one.
// TearDown() puts back the language that was set when the test began.
class LightPreviewPopoverTest : public PreviewOverlayFixture
{
protected:
    void TearDown() override
    {
        L10n::setLanguage(m_language);
        PreviewOverlayFixture::TearDown();
    }

    QSize size(const QString &text)
    {
        return LightPreviewPopover::contentSize(text, m_previewMemos);
    }

    // The popover is shown at once and belongs to the caller, who may destroy it while work is
    // pending. The services are a parameter so that a test can pass a changed copy, such as one
    // with a hook before the decode.
    std::unique_ptr<LightPreviewPopover> popover(const ClipboardItem &item,
                                                 const PreviewServices &with)
    {
        auto made = std::make_unique<LightPreviewPopover>(item, with);
        made->show();
        return made;
    }
    std::unique_ptr<LightPreviewPopover> popover(const ClipboardItem &item)
    {
        return popover(item, services());
    }

    // Until the pool's answer was taken up, and the body it gave laid out.
    static void settle(const LightPreviewPopover &shown)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.isLoading(); }, 10000));
        QCoreApplication::sendPostedEvents();
    }

    // The text the body shows, when it is a text.
    static QString shownText(const LightPreviewPopover &shown)
    {
        const auto *view = shown.findChild<QTextEdit *>(u"lightPreviewText"_s);
        // A body without a text view gives a null string, which compares equal to an empty text.
        return view ? view->document()->toPlainText() : QString();
    }

    static QString noteText(const LightPreviewPopover &shown)
    {
        const auto *label = shown.findChild<QLabel *>(u"lightPreviewOverflowText"_s);
        return label && shown.overflowNote() ? label->text() : QString();
    }

    // Read as the test object is made, before the test's body can change the language, so
    // TearDown() puts back what was there.
    L10n::Language m_language = L10n::language();
};

TEST_F(LightPreviewPopoverTest, ContentSizesOfTexts)
{
    const QString spaces8000 = u"x"_s + QString(7999, u' ');
    struct Row
    {
        const char *name;
        QString text;
        // The exact size where it is fixed; the width alone is given where the height hangs on the
        // font's metrics.
        std::optional<QSize> size;
        std::optional<int> width = std::nullopt;
    };
    const QList<Row> rows {
        { "a colour", u"#FFCC00"_s, QSize(460, 380) },
        { "a colour in 64 characters", u"#FFCC00"_s + QString(57, u' '), QSize(460, 380) },
        { "JSON-looking after line breaks and spaces", u"\n\n   \n  {\"a\": 1}"_s,
          QSize(460, 380) },
        { "an invalid [ text", u"[1, 2,"_s, QSize(460, 380) },
        { "empty", QString(), QSize(260, 120) },
        { "a short word", u"word"_s, std::nullopt, 260 },
        { "a long line", QString(300, u'm'), std::nullopt, 620 },
        // Spaces never wrap: measured whole it is one line, cut it is 560 high.
        { "8000 characters measured whole", spaces8000, QSize(620, 120) },
        { "8001 characters measured on 8000", spaces8000 + u' ', QSize(620, 560) },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QSize got = size(row.text);
        if (row.size) {
            EXPECT_EQ(got, *row.size);
        }
        if (row.width) {
            EXPECT_EQ(got.width(), *row.width);
        }
        EXPECT_GE(got.width(), 260);
        EXPECT_LE(got.width(), 620);
        EXPECT_GE(got.height(), 120);
        EXPECT_LE(got.height(), 560);
    }
    // 65 characters are never a colour: measured as one line of text.
    const QSize notAColour = size(u"#FFCC00"_s + QString(58, u' '));
    // Seven characters and 58 spaces make 65, one past the row of 64 above; the height is then the
    // minimum, as for one line of text.
    EXPECT_NE(notAColour, QSize(460, 380));
    EXPECT_EQ(notAColour.height(), 120);
    // Lines of text grow the height, up to its limit.
    const QString lines = u"line\n"_s.repeated(10);
    EXPECT_GT(size(lines).height(), 120);
    EXPECT_EQ(size(u"line\n"_s.repeated(200)).height(), 560);
}

TEST_F(LightPreviewPopoverTest, TheSizeMemoHoldsTheTextMeasuredLast)
{
    const QString a = u"first text"_s;
    const QString b = u"second, longer text of the pair"_s;
    const int before = m_previewMemos.lightSizeMeasurements;
    const QSize sizeA = size(a);
    EXPECT_EQ(size(a), sizeA);
    EXPECT_EQ(m_previewMemos.lightSizeMeasurements, before + 1);
    size(b);
    size(a);
    size(b);
    // The memo has one place: of these three calls each finds the other text in it and measures
    // again, which with the first measurement of a makes four. A memo of two texts would give two.
    EXPECT_EQ(m_previewMemos.lightSizeMeasurements, before + 4);

    // The same UTF-8 length and the same first 64 characters: one size, though the second
    // would measure taller.
    const QString head(64, u'a');
    // 64 letters and five more give 69 bytes, as do 64 letters and five line breaks; the key
    // cannot tell them apart.
    const QSize shortOne = size(head + u"bcdef"_s);
    const int measured = m_previewMemos.lightSizeMeasurements;
    EXPECT_EQ(size(head + u"\n\n\n\n\n"_s), shortOne);
    EXPECT_EQ(m_previewMemos.lightSizeMeasurements, measured);
    // A different length is another key.
    size(head + u"\n\n\n\n\n\n"_s);
    EXPECT_EQ(m_previewMemos.lightSizeMeasurements, measured + 1);
}

TEST_F(LightPreviewPopoverTest, TextBodiesAndTheOverflowNote)
{

    L10n::setLanguage(L10n::Language::en);
    const QString words3000 = u"word "_s.repeated(600);
    ASSERT_EQ(words3000.size(), 3000);

    {
        SCOPED_TRACE("3000 characters: whole, no note");
        auto shown = popover(item(ItemType::text, words3000, 1));
        settle(*shown);
        EXPECT_EQ(shown->body(), Body::text);
        EXPECT_EQ(shown->overflowCount(), 0);
        EXPECT_EQ(shown->overflowNote(), nullptr);
        EXPECT_EQ(shownText(*shown), words3000);
    }
    const QString words3001 = words3000 + u'x';
    const struct
    {
        L10n::Language language;
        QString note;
    } notes[] = {
        { L10n::Language::en, u"…1 more characters · press Ctrl+E to see all"_s },
        { L10n::Language::hant, u"…還有 1 個字 · 按 Ctrl+E 看全部"_s },
        { L10n::Language::hans, u"…还有 1 个字 · 按 Ctrl+E 看全部"_s },
    };
    for (const auto &row : notes) {
        SCOPED_TRACE(row.note.toStdString());
        L10n::setLanguage(row.language);
        auto shown = popover(item(ItemType::text, words3001, 2));
        // At once the first 3000 characters; the count comes from the pool.
        EXPECT_EQ(shownText(*shown), words3000);
        settle(*shown);
        EXPECT_EQ(shown->body(), Body::text);
        EXPECT_EQ(shown->overflowCount(), 1);
        EXPECT_EQ(shownText(*shown), words3000);
        EXPECT_EQ(noteText(*shown), row.note);
    }
    L10n::setLanguage(L10n::Language::en);

    {
        SCOPED_TRACE("grapheme clusters count as one character");
        // An e with its combining acute accent.
        const QString accents = u"e\u0301"_s.repeated(3002);
        auto shown = popover(item(ItemType::text, accents, 3));
        settle(*shown);
        // 6004 UTF-16 units make 3002 characters as a reader counts them, so two are left over.
        // Counting units would leave 3004, and a cut after 3000 units would show 1500 characters.
        EXPECT_EQ(shown->overflowCount(), 2);
        EXPECT_EQ(TextUtils::graphemeCount(shownText(*shown)), 3000);
    }
    {
        SCOPED_TRACE("JSON: the tree, no note, however long");
        QString json = u"{\"items\": ["_s;
        for (int i = 0; i < 400; ++i)
            json += (i ? u", "_s : QString()) + u"{\"n\": %1}"_s.arg(i);
        json += u"]}"_s;
        ASSERT_GT(json.size(), 3000);
        auto shown = popover(item(ItemType::text, json, 4));
        // Checked before settle(): the size follows from the look of the text, so the window need
        // not wait for the parsed tree.
        EXPECT_EQ(shown->size(), QSize(460, 380));
        settle(*shown);
        EXPECT_EQ(shown->body(), Body::jsonTree);
        EXPECT_NE(shown->findChild<JSONTreeView *>(), nullptr);
        EXPECT_EQ(shown->overflowCount(), 0);
        EXPECT_EQ(shown->overflowNote(), nullptr);
    }
    {
        SCOPED_TRACE("an invalid [ text: plain");
        auto shown = popover(item(ItemType::text, u"[1, 2,"_s, 5));
        settle(*shown);
        // The opening bracket alone gives the size of the JSON case; the failed parse changes only
        // the body.
        EXPECT_EQ(shown->size(), QSize(460, 380));
        EXPECT_EQ(shown->body(), Body::text);
        EXPECT_EQ(shownText(*shown), u"[1, 2,"_s);
    }
    {
        SCOPED_TRACE("code over 3000 characters: its first 3000 highlighted, monospaced, note");
        QString code;
        // Stops at the first whole function that reaches 3500 characters, so the length is not
        // fixed beforehand and the checks reckon the rest from code.size(). arg() fills both %1
        // marks with the same number.
        for (int i = 0; code.size() < 3500; ++i)
            code += u"function step%1(value) {\n    return value + %1;\n}\n"_s.arg(i);
        auto shown = popover(item(ItemType::text, code, 6));
        settle(*shown);
        ASSERT_TRUE(shown->codeDisplay().has_value());
        EXPECT_EQ(shown->codeDisplay()->text, code.left(3000));
        EXPECT_FALSE(shown->codeDisplay()->highlights.isEmpty());
        EXPECT_EQ(shown->overflowCount(), code.size() - 3000);
        EXPECT_EQ(shownText(*shown), code.left(3000));
        const auto *view = shown->findChild<QTextEdit *>(u"lightPreviewText"_s);
        ASSERT_TRUE(view);
        expectHighlighted(*view, shown->codeDisplay()->highlights);
        // QFontInfo tells the font really used, whose pixel size is a whole number; 12 and 13 both
        // lie within half a pixel of 12.5.
        const QFontInfo font(view->document()->defaultFont());
        EXPECT_TRUE(font.fixedPitch());
        EXPECT_NEAR(font.pixelSize(), 12.5, 0.5);
        EXPECT_EQ(noteText(*shown),
                  u"…%1 more characters · press Ctrl+E to see all"_s.arg(code.size() - 3000));
    }
    {
        SCOPED_TRACE("code keeps its long lines whole and scrolls sideways to them");
        // 18 characters, twelve times 25 and five more make a line of 323, wider than the popover
        // may be.
        const QString longLine = u"    const total = "_s + u"first + second + third + "_s.repeated(12)
            + u"last;"_s;
        const QString code = u"function sum(first, second, third, last) {\n"_s + longLine
            + u"\n    return total;\n}\n"_s;
        auto shown = popover(item(ItemType::text, code, 9));
        shown->show();
        settle(*shown);
        ASSERT_TRUE(shown->codeDisplay().has_value());
        auto *view = shown->findChild<QTextEdit *>(u"lightPreviewText"_s);
        ASSERT_TRUE(view);
        // Four lines and the empty block after the last line break make five. The wait is for the
        // text to be in the document before its blocks are walked.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->document()->blockCount() == 5; }, 10000));
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
            SCOPED_TRACE(block.text().toStdString());
            ASSERT_TRUE(block.layout());
            EXPECT_LE(block.layout()->lineCount(), 1);
        }
        const auto *scroll = shown->findChild<QScrollArea *>(u"lightPreviewScroll"_s);
        ASSERT_TRUE(scroll);
        QApplication::processEvents();
        // The editor itself grows to the long line and the scroll area around it moves it
        // sideways, while the popover stays within its maximum width.
        EXPECT_GE(view->width(), QFontMetrics(view->document()->defaultFont())
                                      .horizontalAdvance(longLine));
        EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
        EXPECT_LE(shown->width(), LightPreviewPopover::kMaximumTextSize.width());
    }
    {
        SCOPED_TRACE("a colour: the chip at once");
        auto shown = popover(item(ItemType::text, u"#FFCC00"_s, 7));
        // No settle() here: the chip needs no answer from the pool, so it is the body from the
        // start.
        EXPECT_FALSE(shown->isLoading());
        EXPECT_EQ(shown->body(), Body::colorChip);
        EXPECT_EQ(shown->size(), QSize(460, 380));
        EXPECT_NE(shown->findChild<ColorChipPreview *>(), nullptr);
    }
    {
        SCOPED_TRACE("markup stays text");
        const QString html = u"<b>bold?</b> <img src=\"file:///etc/passwd\">"_s;
        auto shown = popover(item(ItemType::text, html, 8));
        settle(*shown);
        // If the text were read as HTML, toPlainText() would give it back without its tags, and
        // the comparison would fail.
        EXPECT_EQ(shownText(*shown), html);
    }
}

// A short piece of code opens as wide as its longest line in the font it is shown in, so it
// neither scrolls sideways nor cuts that line; the text shows no caret.
// Issue 105: the popover of a copied log of 200 MiB read and counted the whole text on the spot
// and held it several times over. A text longer than the program reads on the spot is given by
// its start, and the note counts the rest where it lies; a start that looks like JSON is no
// document to parse.
TEST_F(LightPreviewPopoverTest, ALongTextIsShownByItsStartAndItsRestCountedWhereItLies)
{
    L10n::setLanguage(L10n::Language::en);
    QString whole = u"["_s;
    while (whole.size() < 200000)
        whole += u"\"第 1 行：日誌 line of a log\",\n"_s;
    whole += u"\"尾\"]"_s;
    const ClipboardItem held = addUser(CapturedContent::text(whole));
    ASSERT_TRUE(held.contentIsHead);
    // Lowered so that a text of little over 200000 characters lies past the limit and can take the
    // place of a far longer one.
    store().wholeTexts().setLimits({ .offThreadBytes = 100000, .editableBytes = 1024 * 1024 });
    const std::optional<ClipboardItem> start
        = store().wholeTexts().shownItem(held, LightPreviewPopover::kReadBytes);
    ASSERT_TRUE(start);
    EXPECT_TRUE(start->contentIsHead);
    EXPECT_LE(start->content.utf8Bytes().size(), LightPreviewPopover::kReadBytes);
    // The text mixes three-byte characters with ASCII; a start cut inside one would not decode to
    // a prefix of the whole.
    EXPECT_TRUE(whole.startsWith(start->content.toString()));

    PreviewServices counting = services();
    // The popover holds only the start of the text, so the total has to come from the store
    // through this function.
    counting.storedCharacters = store().wholeTexts().characterCount();
    auto shown = popover(*start, counting);
    settle(*shown);
    EXPECT_EQ(shown->body(), Body::text);
    EXPECT_FALSE(shown->jsonRoot());
    EXPECT_EQ(shownText(*shown), whole.left(LightPreviewPopover::kShownCharacters));
    EXPECT_EQ(shown->overflowCount(), whole.size() - LightPreviewPopover::kShownCharacters);
    EXPECT_EQ(noteText(*shown), LightPreviewPopover::overflowText(shown->overflowCount()));
}

TEST_F(LightPreviewPopoverTest, ShortCodeHoldsItsLongestLine)
{
    const QString code = QStringList {
        u"int clampToLimit(int value, int limit)"_s,
        u"{"_s,
        u"    // Values beyond the limit are cut back to it."_s,
        u"    if (value > limit) {"_s,
        u"        return limit;"_s,
        u"    }"_s,
        u"    if (value < -limit) {"_s,
        u"        return -limit;"_s,
        u"    }"_s,
        u"    return value;"_s,
        u"}"_s,
    }.join(u'\n');
    auto shown = popover(item(ItemType::text, code, 21));
    shown->show();
    settle(*shown);
    ASSERT_TRUE(shown->codeDisplay().has_value());
    auto *view = shown->findChild<QTextEdit *>(u"lightPreviewText"_s);
    const auto *scroll = shown->findChild<QScrollArea *>(u"lightPreviewScroll"_s);
    ASSERT_TRUE(view && scroll);
    QApplication::processEvents();
    // A range of zero means that nothing lies outside the viewport in that direction.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    // The comment inside the code is its longest line, so its width in the shown font is what the
    // viewport must hold.
    EXPECT_GE(scroll->viewport()->width(),
              QFontMetrics(view->document()->defaultFont())
                  .horizontalAdvance(u"    // Values beyond the limit are cut back to it."_s));
    EXPECT_EQ(view->cursorWidth(), 0);
}

// Holds the pool's decode until released.
class DecodeGate
{
public:
    // The function signals its arrival and then blocks the worker until open(). It keeps a pointer
    // to the gate, so the gate must outlive a decode that is running it.
    std::function<void()> hook()
    {
        return [this] {
            m_started.release();
            m_open.acquire();
        };
    }
    // Takes the signal it waits for, so it succeeds once for each decode that arrived; after ten
    // seconds it gives up with false instead of hanging the test.
    bool waitStarted() { return m_started.try_acquire_for(std::chrono::seconds(10)); }
    void open() { m_open.release(); }

private:
    // Both start at zero, so each side blocks until the other has released. An open() that comes
    // before the worker reaches the gate is kept, not lost.
    std::binary_semaphore m_started { 0 };
    std::binary_semaphore m_open { 0 };
};

TEST_F(LightPreviewPopoverTest, ImageBodies)
{
    {
        SCOPED_TRACE("100 x 50 in a 120 x 80 frame, padded to 140 x 100; spinner until decoded");
        DecodeGate gate;
        PreviewServices held = services();
        held.beforeImageDecode = gate.hook();
        auto shown = popover(addImage(100, 50), held);
        EXPECT_TRUE(shown->isImageCase());
        EXPECT_EQ(shown->size(), QSize(140, 100));
        // The decode waits at the gate: nothing can replace the spinner yet.
        ASSERT_TRUE(gate.waitStarted());
        EXPECT_EQ(shown->body(), Body::spinner);
        gate.open();
        settle(*shown);
        EXPECT_EQ(shown->body(), Body::image);
        ASSERT_TRUE(shown->image().has_value());
        EXPECT_EQ(shown->image()->size(), QSize(100, 50));
        EXPECT_EQ(shown->bodyWidget()->geometry(), QRect(10, 10, 120, 80));
        // Scaled to fit the frame, its shape kept: 120 x 60, across the whole width.
        QImage drawn(120, 80, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        shown->bodyWidget()->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor picture(30, 120, 200);
        // The scale is the smaller of 120 / 100 and 80 / 50, so 1.2; the picture is 60 high and
        // centred, from y = 10 to 69. The points at y = 14 and at x = 2 and 117 lie in it, those
        // at y = 6 and 74 in the bands left free.
        for (const QPoint inside :
             { QPoint(60, 40), QPoint(2, 40), QPoint(117, 40), QPoint(60, 14) })
            EXPECT_EQ(drawn.pixelColor(inside), picture) << inside.x() << "," << inside.y();
        for (const QPoint outside : { QPoint(60, 6), QPoint(60, 74) })
            EXPECT_NE(drawn.pixelColor(outside), picture) << outside.x() << "," << outside.y();
    }
    {
        SCOPED_TRACE("an undecodable image keeps the spinner");
        // The header names a 100 x 50 picture; the pixels are missing.
        const QByteArray whole = png(100, 50);
        // A PNG's signature takes 8 bytes and its header chunk 25, so 33 bytes are enough to know
        // the size and take the image case.
        auto shown = popover(fileItem(u"cut.png"_s, whole.left(33)));
        ASSERT_TRUE(shown->isImageCase());
        settle(*shown);
        // Loading has ended, yet the spinner is still the body: isLoading() and the spinner are
        // not the same state.
        EXPECT_EQ(shown->body(), Body::spinner);
        EXPECT_FALSE(shown->image().has_value());
    }
    {
        SCOPED_TRACE("a popover closed before its decode ends drops the result");
        DecodeGate gate;
        PreviewServices held = services();
        held.beforeImageDecode = gate.hook();
        auto shown = popover(addImage(100, 50), held);
        ASSERT_TRUE(gate.waitStarted());
        // Destroyed while the worker still stands at the gate, so the decode can only end after
        // the popover is gone.
        shown.reset();
        gate.open();
        // The wait also lets the worker leave the gate before the gate goes out of scope.
        m_workers->pool().waitForDone(10000);
        // Its answer, posted when the decode ended, finds no popover.
        QCoreApplication::sendPostedEvents();
    }
}

TEST_F(LightPreviewPopoverTest, AGifAnimatesAtOnceWithoutASpinner)
{
    const QString ffmpeg = QStandardPaths::findExecutable(u"ffmpeg"_s);
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "needs ffmpeg for an animated GIF";
    const QString gif = m_dir.filePath(u"moving.gif"_s);
    QProcess make;
    make.start(ffmpeg,
               { u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                 u"testsrc=size=60x40:rate=10:duration=1"_s, gif });
    ASSERT_TRUE(make.waitForFinished(60000) && make.exitCode() == 0);
    auto shown = popover(item(ItemType::file, gif, 20));
    ASSERT_TRUE(shown->isImageCase());
    EXPECT_EQ(shown->size(), QSize(140, 100));
    EXPECT_FALSE(shown->isLoading());
    EXPECT_EQ(shown->body(), Body::animatedImage);
    EXPECT_EQ(shown->findChild<QWidget *>(u"lightPreviewSpinner"_s), nullptr);
    auto *animation = qobject_cast<AnimatedImageView *>(shown->bodyWidget());
    ASSERT_TRUE(animation && animation->movie());
    // Ten frames a second are made, so a playing movie leaves the current frame well within the
    // three seconds.
    const int first = animation->movie()->currentFrameNumber();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return animation->movie()->currentFrameNumber() != first; }, 3000));
}

} // namespace
} // namespace mopsel::test
