// SPDX-License-Identifier: GPL-3.0-or-later
// The rich text view and its controller on small documents: the four formats over selections
// and on the typing attributes, and what the controller reports when.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "Core/RichText/RtfReader.h"
#include "UI/OverlayWindow/Editor/RichTextEditor.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace mopsel::test {
namespace {

using Format = RichTextController::Format;

// A view over "alpha bravo charlie" with the formats each word gets from `setup`, and every
// report recorded.
struct ViewFixture
{
    // The default rest of an hour keeps the report after a typing pause out of a test, so what is
    // recorded was reported at once or on request. A test of the pause passes a short one.
    explicit ViewFixture(const std::function<void(QTextDocument &)> &setup = {},
                         std::chrono::milliseconds rest = 60min)
    {
        // The text and the formats from `setup` go in while the document is being filled, before
        // the view is shown.
        view = std::make_unique<RichTextEditor>(
            [&](QTextDocument &document) {
                document.setPlainText(u"alpha bravo charlie"_s);
                if (setup)
                    setup(document);
            },
            controller, nullptr, rest);
        // The handlers are set once the view exists, so a report made during its construction
        // would not be recorded. They capture `this`: the fixture must stay where it was built.
        controller.setOnRichChange(
            [this](const std::optional<QByteArray> &rtf) { reports.append(rtf); });
        view->setOnPlainChange([this](const QString &text) { plain = text; });
        view->show();
    }

    // Positions lie between characters: the anchor stays at `from`, the caret ends at `to`, and
    // the character at `to` is not selected.
    void select(int from, int to)
    {
        QTextCursor cursor(view->document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        view->setTextCursor(cursor);
    }

    QTextCharFormat formatAt(int position) const
    {
        // The format of the character after `position`.
        QTextCursor cursor(view->document());
        // A cursor reports the format of the character before it, hence the step of one. There
        // must be a character at `position`, so `end` can be asked only after something was typed
        // there.
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    }

    // Declared before the view, so it is destroyed after the view that was built with it.
    RichTextController controller;
    // Held by pointer, so that a test can delete the view while the controller lives on.
    std::unique_ptr<RichTextEditor> view;
    // An entry without a value means the text is still plain; otherwise it holds the RTF.
    QList<std::optional<QByteArray>> reports;
    QString plain;
};

void format(QTextDocument &document, int from, int to, const QTextCharFormat &change)
{
    QTextCursor cursor(&document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    // Merging sets only the properties present in `change` and leaves the others of each character
    // as they were.
    cursor.mergeCharFormat(change);
}

QTextCharFormat bold()
{
    QTextCharFormat f;
    f.setFontWeight(QFont::Bold);
    return f;
}

QTextCharFormat underline(QTextCharFormat::UnderlineStyle style)
{
    QTextCharFormat f;
    f.setUnderlineStyle(style);
    return f;
}

QTextCharFormat strike()
{
    QTextCharFormat f;
    f.setFontStrikeOut(true);
    return f;
}

bool underlined(const QTextCharFormat &f)
{
    // Any line counts, a wavy one too; fontUnderline() would be true for a single line only.
    return f.underlineStyle() != QTextCharFormat::NoUnderline;
}

// Word positions in "alpha bravo charlie".
constexpr int alpha = 0, bravo = 6, charlie = 12, end = 19;

} // namespace

// Bold and italic are inverted in each run by itself. Underline and strike-through look at the
// whole selection: they are removed if all of it has them and set throughout otherwise.
TEST(RichTextViewFormats, SelectionsSwitchBoldAndItalicPerRunAndLinesAllOrNothing)
{
    struct Case
    {
        const char *name;
        std::function<void(QTextDocument &)> setup;
        Format format;
        // How often the format is applied, and so also how many undo steps have to bring the start
        // back.
        int applications;
        // Checked on the character after each word's first position.
        std::function<void(const ViewFixture &)> expect;
    };
    const Case cases[] = {
        { "bold words become regular, the others bold",
          [](QTextDocument &d) { format(d, bravo, bravo + 5, bold()); }, Format::bold, 1,
          [](const ViewFixture &v) {
              EXPECT_EQ(v.formatAt(alpha).fontWeight(), QFont::Bold);
              EXPECT_EQ(v.formatAt(bravo).fontWeight(), QFont::Normal);
              EXPECT_EQ(v.formatAt(charlie).fontWeight(), QFont::Bold);
          } },
        { "a run without a font gets the bold base font",
          {},
          Format::bold,
          1,
          [](const ViewFixture &v) {
              // Plain text starts without a font of its own. Bold alone would leave size and
              // family open, so both are expected to be written into the run along with the
              // weight.
              const QTextCharFormat f = v.formatAt(alpha);
              EXPECT_EQ(f.fontWeight(), QFont::Bold);
              EXPECT_EQ(f.font().pixelSize(), 17);
              // Only the first family is compared. If the base font has no family list, its single
              // family name stands in.
              EXPECT_EQ(f.fontFamilies().toStringList().value(0),
                        RichTextEditor::baseFont().families().value(
                            0, RichTextEditor::baseFont().family()));
          } },
        { "italic per run",
          [](QTextDocument &d) {
              QTextCharFormat italic;
              italic.setFontItalic(true);
              format(d, alpha, alpha + 5, italic);
          },
          Format::italic, 1,
          [](const ViewFixture &v) {
              // The mirror image of the start: the one italic word loses it, and the other two
              // gain it.
              EXPECT_FALSE(v.formatAt(alpha).fontItalic());
              EXPECT_TRUE(v.formatAt(bravo).fontItalic());
              EXPECT_TRUE(v.formatAt(charlie).fontItalic());
          } },
        { "a partly underlined selection is underlined throughout",
          [](QTextDocument &d) {
              // Only "bravo" has the line, so the selection does not count as underlined and the
              // first application sets it everywhere.
              format(d, bravo, bravo + 5, underline(QTextCharFormat::SingleUnderline));
          },
          Format::underline, 1,
          [](const ViewFixture &v) {
              for (const int word : { alpha, bravo, charlie })
                  EXPECT_EQ(v.formatAt(word).underlineStyle(), QTextCharFormat::SingleUnderline);
          } },
        { "underline twice is none",
          [](QTextDocument &d) {
              format(d, bravo, bravo + 5, underline(QTextCharFormat::SingleUnderline));
          },
          Format::underline, 2,
          [](const ViewFixture &v) {
              // The first application fills the gaps, and the second then finds every character
              // underlined and clears them all, "bravo" included.
              for (const int word : { alpha, bravo, charlie })
                  EXPECT_FALSE(underlined(v.formatAt(word)));
          } },
        { "a wavy line pasted from elsewhere counts as on",
          [](QTextDocument &d) {
              format(d, alpha, end, underline(QTextCharFormat::WaveUnderline));
          },
          Format::underline, 1,
          [](const ViewFixture &v) {
              // Since a wavy line counts as on, one application removes it; it is not first
              // replaced by a single line.
              for (const int word : { alpha, bravo, charlie })
                  EXPECT_FALSE(underlined(v.formatAt(word)));
          } },
        { "strike-through over a partly struck selection",
          [](QTextDocument &d) { format(d, charlie, end, strike()); }, Format::strikethrough, 1,
          [](const ViewFixture &v) {
              // Same rule as for underline: "charlie" alone is struck, so one application strikes
              // all three words and a second one clears them.
              for (const int word : { alpha, bravo, charlie })
                  EXPECT_TRUE(v.formatAt(word).fontStrikeOut());
          } },
        { "strike-through twice is none",
          [](QTextDocument &d) { format(d, charlie, end, strike()); }, Format::strikethrough, 2,
          [](const ViewFixture &v) {
              for (const int word : { alpha, bravo, charlie })
                  EXPECT_FALSE(v.formatAt(word).fontStrikeOut());
          } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture v(c.setup);
        v.select(alpha, end);
        // The formats before the change, in the order of the words, for the comparison after the
        // undo.
        QList<QTextCharFormat> before;
        for (const int word : { alpha, bravo, charlie })
            before.append(v.formatAt(word));
        for (int i = 0; i < c.applications; ++i)
            v.controller.apply(c.format);
        c.expect(v);
        // The same selection afterwards.
        EXPECT_EQ(v.view->textCursor().selectionStart(), alpha);
        EXPECT_EQ(v.view->textCursor().selectionEnd(), end);
        // The controller remembers that a format was applied, also when two applications cancel
        // each other out.
        EXPECT_TRUE(v.controller.didFormat());
        EXPECT_EQ(v.view->toPlainText(), u"alpha bravo charlie"_s);
        // Each format is one undo step over all its runs.
        for (int i = 0; i < c.applications; ++i)
            v.view->undo();
        // Maps the positions 0, 6 and 12 to the indexes 0, 1 and 2. Whole formats are compared, so
        // a property left behind by the undo, such as a font size, would show as well.
        for (const int word : { alpha, bravo, charlie })
            EXPECT_EQ(v.formatAt(word), before.at(word == alpha ? 0 : word == bravo ? 1 : 2));
    }
}

TEST(RichTextViewFormats, WithNothingSelectedOnlyTheTypingAttributesChange)
{
    struct Case
    {
        const char *name;
        Format format;
        // Receives the format of the first character typed after the format was applied.
        std::function<void(const QTextCharFormat &typed)> expect;
    };
    const Case cases[] = {
        { "bold", Format::bold,
          [](const QTextCharFormat &f) { EXPECT_EQ(f.fontWeight(), QFont::Bold); } },
        { "italic", Format::italic, [](const QTextCharFormat &f) { EXPECT_TRUE(f.fontItalic()); } },
        { "underline", Format::underline,
          [](const QTextCharFormat &f) {
              EXPECT_EQ(f.underlineStyle(), QTextCharFormat::SingleUnderline);
          } },
        { "strike-through", Format::strikethrough,
          [](const QTextCharFormat &f) { EXPECT_TRUE(f.fontStrikeOut()); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture v;
        // Noted beforehand, because a change to the typing attributes must not become a step of
        // its own in the undo history.
        const int undoSteps = v.view->document()->availableUndoSteps();
        v.controller.apply(c.format);
        EXPECT_EQ(v.view->toPlainText(), u"alpha bravo charlie"_s);
        EXPECT_EQ(v.view->document()->availableUndoSteps(), undoSteps);
        // Reported at once, though no text changed.
        ASSERT_EQ(v.reports.size(), 1);
        // The report already carries RTF, although no character has the format yet: applying it is
        // what makes the text rich.
        EXPECT_TRUE(v.reports.constLast().has_value());
        // Nothing was selected and the caret stands at the end, so "x" lands at position 19, where
        // formatAt(end) finds it.
        QTest::keyClicks(v.view.get(), u"xy"_s);
        c.expect(v.formatAt(end));
        // The text before keeps its look.
        EXPECT_EQ(v.formatAt(charlie).fontWeight(), QFont::Normal);
        EXPECT_FALSE(v.formatAt(charlie).fontItalic());
    }

    // An underline that is on in the typing attributes is turned off, and stays set as off.
    ViewFixture v;
    // Sets the underline for the next typed character without touching the text, so that the
    // toggle below starts from on.
    QTextCharFormat typing = v.view->currentCharFormat();
    typing.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    v.view->setCurrentCharFormat(typing);
    v.controller.apply(Format::underline);
    // An absent property also reads as NoUnderline. Checking that it is present tells an explicit
    // off from a property that was merely removed.
    EXPECT_TRUE(v.view->currentCharFormat().hasProperty(QTextFormat::TextUnderlineStyle));
    EXPECT_EQ(v.view->currentCharFormat().underlineStyle(), QTextCharFormat::NoUnderline);
    QTest::keyClicks(v.view.get(), u"z"_s);
    EXPECT_FALSE(underlined(v.formatAt(end)));
}

TEST(RichTextViewFormats, AFormatAfterTheViewWasDeletedDoesNothingAndReportsNothing)
{
    ViewFixture v;
    // Only the view goes away; the controller has to notice this by itself and return null from
    // textView().
    v.view.reset();
    EXPECT_EQ(v.controller.textView(), nullptr);
    v.controller.apply(Format::bold);
    // A call that found no view must not mark the text as formatted, or later reports would treat
    // plain text as rich.
    EXPECT_FALSE(v.controller.didFormat());
    EXPECT_TRUE(v.reports.isEmpty());
}

TEST(RichTextViewReport, NothingUntilTheFirstFormatThenTheWholeTextAfterTheRest)
{
    // The short rest lets the report after a typing pause arrive within the test.
    ViewFixture v({}, 30ms);
    // Shown with the caret after the last character, its text no undo step.
    EXPECT_EQ(v.view->textCursor().position(), end);
    // Filling the document must not be undoable, otherwise an undo could empty the view.
    EXPECT_EQ(v.view->document()->availableUndoSteps(), 0);

    QTest::keyClicks(v.view.get(), u" one"_s);
    // Not on every key: once the typing rested.
    EXPECT_TRUE(v.reports.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v.reports.isEmpty(); }, 2000));
    // Four keys make one report, and it has no value because no format has been applied so far.
    EXPECT_EQ(v.reports, QList<std::optional<QByteArray>>({ std::nullopt }));
    EXPECT_EQ(v.plain, u"alpha bravo charlie one"_s);

    // The first format reports the RTF of the whole text at once.
    v.select(alpha, alpha + 5);
    v.controller.apply(Format::bold);
    // Checked without a wait in between: a format does not go through the typing rest.
    ASSERT_EQ(v.reports.size(), 2);
    ASSERT_TRUE(v.reports.constLast().has_value());
    // The RTF is read back and judged by text and format, so the test does not depend on how the
    // writer words it.
    auto document = RtfReader::read(*v.reports.constLast());
    ASSERT_TRUE(document);
    EXPECT_EQ((*document)->toPlainText(), u"alpha bravo charlie one"_s);
    // The first fragment of the first block is the run that begins with "alpha".
    EXPECT_EQ(
        QTextCursor((*document)->findBlock(0)).block().begin().fragment().charFormat().fontWeight(),
        QFont::Bold);

    // Later typing after the rest, or at once when asked.
    v.view->moveCursor(QTextCursor::End);
    // The caret was moved to the end first, as typing over the still selected "alpha" would
    // replace it.
    QTest::keyClicks(v.view.get(), u" two"_s);
    EXPECT_EQ(v.reports.size(), 2);
    EXPECT_TRUE(v.view->hasPendingChange());
    // Delivers the pending change now, both the RTF and the plain text, and leaves nothing pending
    // for a second call.
    v.view->bringUpToDate();
    ASSERT_EQ(v.reports.size(), 3);
    EXPECT_EQ((*RtfReader::read(*v.reports.constLast()))->toPlainText(),
              u"alpha bravo charlie one two"_s);
    EXPECT_EQ(v.plain, u"alpha bravo charlie one two"_s);
    // Nothing new: nothing reported.
    v.view->bringUpToDate();
    EXPECT_EQ(v.reports.size(), 3);

    // An undo takes the format back, not the rich state.
    while (v.view->document()->isUndoAvailable())
        v.view->undo();
    // The undo loop took back the typing and the bold alike. What is reported afterwards still has
    // to be RTF: once a format was applied, the text does not return to being plain.
    v.view->bringUpToDate();
    EXPECT_TRUE(v.controller.didFormat());
    EXPECT_TRUE(v.reports.constLast().has_value());
}

} // namespace mopsel::test
