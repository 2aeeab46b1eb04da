// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "../store/StoreFixture.h"
#include "Core/Recognition/ContentRecognition.h"
#include "Core/Store/AttachmentReader.h"
#include "Services/DragExport/TextDragExport.h"
#include "support/TestSupport.h"

namespace mopsel::test {
namespace {

using namespace Qt::StringLiterals;

// Checks what a dragged card hands over: planOf passes an item to TextDragExport::plan at a fixed
// time, and the tests compare the resulting file name, type, payload bytes, plain text and
// optional rich text with exact values. Text and links are built in memory, while rich text goes
// through the store because its plan is read from an attachment file. Name cleaning is also tested
// directly through fileName. The last test takes a finished plan to disk with writePromisedFile
// and checks the resulting file and its folder.
const QDateTime Now(QDate(2026, 3, 5), QTime(9, 7, 30));
// The base name expected when neither a title nor a usable heading gives one. It spells out Now
// with padded hours, 9:07:30 as 09.07.30, so the two constants must change together.
const QString Stamp = u"Mopsel 2026-03-05 at 09.07.30"_s;

// Builds an item that is never stored: only type, content and title are set, and the other fields
// keep their defaults.
ClipboardItem textItem(const QString &content, std::optional<QString> title = std::nullopt)
{
    ClipboardItem item;
    item.type = ItemType::text;
    item.content = content;
    item.title = std::move(title);
    return item;
}

class TextDragExportTest : public StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        makeStore();
    }
    // The reader works on the fixture's storage, so SetUp must have run. Passing Now instead of
    // the clock's time is what lets the names be compared exactly.
    std::optional<TextDragExport::Plan> planOf(const ClipboardItem &item) const
    {
        return TextDragExport::plan(item, AttachmentReader(*m_storage), Now);
    }
};

TEST_F(TextDragExportTest, TextPlansByKindAndName)
{
    const QString markdownThird = u"Notes for the week\n\n## Plan\n\n- first step\n- second step\n"
                                  u"- **third** step\n"_s;
    // The first line and nine items make ten lines, which puts the heading on the eleventh. That
    // is too far down to name the file, so the row expects the time stamp; changing the loop's
    // count would move the heading.
    QString markdownEleventh = u"Notes for the week\n"_s;
    for (int i = 0; i < 9; ++i)
        markdownEleventh += u"- item %1\n"_s.arg(i);
    markdownEleventh += u"## Plan\n- last\n"_s;
    // The rows below expect text/markdown for both texts, so a change in the heuristic shows up
    // here rather than as a puzzling type or extension.
    ASSERT_TRUE(ContentRecognition::markdownHeuristic(markdownThird));
    ASSERT_TRUE(ContentRecognition::markdownHeuristic(markdownEleventh));

    // Each row covers one choice of type or name. In "#tag/one: two" the slash and the colon each
    // become a hyphen and the space stays, giving "tag-one- two"; the line names the file although
    // its type remains plain text.
    const struct
    {
        const char *name;
        ClipboardItem item;
        std::optional<QString> fileName; // none: no plan
        QString type;
    } rows[] = {
        { "blank text", textItem(u"  \n\t \n"_s), std::nullopt, {} },
        { "json with white space around it", textItem(u"\n  {\"a\": [1, 2]}  \n"_s),
          Stamp + u".json"_s, u"application/json"_s },
        { "json array", textItem(u"[1, 2, 3]"_s), Stamp + u".json"_s, u"application/json"_s },
        { "unfinished array", textItem(u"[1, 2"_s), Stamp + u".txt"_s, u"text/plain"_s },
        { "object followed by text", textItem(u"{\"a\": 1} and more"_s), Stamp + u".txt"_s,
          u"text/plain"_s },
        { "heading on the third line", textItem(markdownThird), u"Plan.md"_s, u"text/markdown"_s },
        { "heading on the eleventh line", textItem(markdownEleventh), Stamp + u".md"_s,
          u"text/markdown"_s },
        { "title wins over headings", textItem(markdownThird, u" Meeting notes "_s),
          u"Meeting notes.md"_s, u"text/markdown"_s },
        { "title of spaces falls through", textItem(markdownThird, u" \t "_s), u"Plan.md"_s,
          u"text/markdown"_s },
        { "heading with slash and colon", textItem(u"#tag/one: two\nbody"_s), u"tag-one- two.txt"_s,
          u"text/plain"_s },
        { "hash line with a space only is skipped", textItem(u"# \n###### Notes\nx"_s),
          u"Notes.txt"_s, u"text/plain"_s },
        // A carriage return and line feed end no line: the heading after one is not on a line
        // of its own.
        { "CR LF lines are one line", textItem(u"intro\r\n# Heading\r\nbody"_s), Stamp + u".txt"_s,
          u"text/plain"_s },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<TextDragExport::Plan> plan = planOf(row.item);
        // An assertion, since the lines after it dereference the plan. A mismatch ends the whole
        // test, leaving later rows unchecked.
        ASSERT_EQ(plan.has_value(), row.fileName.has_value());
        if (!plan)
            continue;
        EXPECT_EQ(plan->fileName, *row.fileName);
        EXPECT_EQ(plan->typeIdentifier, row.type);
        // The whole text, untrimmed, is both the file and the text.
        EXPECT_EQ(plan->payload, row.item.content.utf8Bytes());
        EXPECT_EQ(plan->plainText, row.item.content);
        EXPECT_FALSE(plan->rtfData);
    }
}

TEST_F(TextDragExportTest, NamesAreCleaned)
{
    const QString eighty = QString(80, u'n');
    // Four-code-point family emoji count as one character each.
    const QString family = u"👨‍👩‍👧"_s;
    // Trimming has to follow the cut: 59 letters, two spaces and "tail" cut to sixty characters
    // leave one trailing space, which must go too. The limit covers the base alone, as the
    // extension is added after it.
    const struct
    {
        const char *name;
        QString base;
        QString expected;
    } rows[] = {
        { "slash, colon, line breaks and tab", u"a/b:c\nd\re\tf"_s, u"a-b-c-d-e-f.txt"_s },
        { "leading full stops", u"...hidden"_s, u"hidden.txt"_s },
        { "eighty characters cut to sixty", eighty, QString(60, u'n') + u".txt"_s },
        { "sixty graphemes, not code units", family.repeated(61), family.repeated(60) + u".txt"_s },
        { "spaces left by the cut are trimmed", QString(59, u'x') + u"  tail"_s,
          QString(59, u'x') + u".txt"_s },
        { "nothing left", u" . "_s, u"Mopsel.txt"_s },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TextDragExport::fileName(row.base, u"txt"_s), row.expected);
    }
}

TEST_F(TextDragExportTest, LinkPlanIsTheBareLinkInALinkFile)
{
    // The characters &, <, > and the quote must survive unchanged in the plain text, while the
    // white space around the link is dropped.
    ClipboardItem link = textItem(u"  \n https://example.com/a?b=1&c=<2>\" \n"_s);
    link.type = ItemType::url;
    const auto plan = planOf(link);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->plainText, u"https://example.com/a?b=1&c=<2>\""_s);
    EXPECT_EQ(plan->fileName, Stamp + u".webloc"_s);
    EXPECT_EQ(plan->typeIdentifier, u"com.apple.web-internet-location"_s);
    QFile fixture(test::testDataPath(u"services/link.webloc"_s));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    // Compared byte for byte, so the fixture has to hold this same link; editing one means editing
    // the other.
    EXPECT_EQ(plan->payload, fixture.readAll());

    link.title = u"Example: a page"_s;
    EXPECT_EQ(planOf(link)->fileName, u"Example- a page.webloc"_s);
}

TEST_F(TextDragExportTest, RichTextPlanNeedsItsAttachment)
{
    const QByteArray rtf = "{\\rtf1\\ansi {\\b Budget} line\\par second}";
    // For a stored rich text card, content is the path of its attachment, not the text itself.
    const ClipboardItem rich = addUser(CapturedContent::rtf(rtf, u"Budget line\nsecond"_s));
    const auto plan = planOf(rich);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->payload, rtf);
    EXPECT_EQ(plan->rtfData, rtf);
    EXPECT_EQ(plan->plainText, u"Budget line\nsecond"_s);
    EXPECT_EQ(plan->fileName, Stamp + u".rtf"_s);
    EXPECT_EQ(plan->typeIdentifier, u"text/rtf"_s);

    // This file can be read but does not hold RTF, and the result is no plan at all rather than a
    // plain text one.
    ClipboardItem notRtf = rich;
    notRtf.content = writeFile(u"files/x.rtf"_s, "plain words");
    EXPECT_FALSE(planOf(notRtf));
    // Deletes the attachment that the first plan was read from, so this step must come after those
    // checks.
    QFile::remove(rich.content);
    EXPECT_FALSE(planOf(rich));
    ClipboardItem image = rich;
    image.type = ItemType::image;
    EXPECT_FALSE(planOf(image));
}

TEST_F(TextDragExportTest, PromisedFileIsWrittenPrivatelyUnderItsName)
{
    const QString folder = m_dir.filePath(u"drag"_s);
    QDir().mkpath(folder);
    // Filled by position: file name, type, payload, plain text, then rich text.
    const TextDragExport::Plan plan { u"Plan.md"_s, u"text/markdown"_s, "# Plan\n", u"# Plan\n"_s,
                                      std::nullopt };
    const auto first = TextDragExport::writePromisedFile(plan, folder);
    const auto second = TextDragExport::writePromisedFile(plan, folder);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // Two drags of cards with one name each keep their own file.
    EXPECT_NE(*first, *second);
    for (const QString &path : { *first, *second }) {
        EXPECT_EQ(QFileInfo(path).fileName(), u"Plan.md"_s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "# Plan\n");
        struct stat status = {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
        // The mask drops the file type bits and keeps the permissions along with the set-ID and
        // sticky bits, so 0600 means read and write for the owner and nothing else.
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &status),
                  0);
        // The folder checked is the one directly holding the file. Both files are called Plan.md,
        // so their differing paths mean a separate folder for each.
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        // Nothing but the finished file is left beside it.
        EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                  QStringList { u"Plan.md"_s });
    }

    // A folder that cannot be written: the error, logged, and no file.
    const auto failed = TextDragExport::writePromisedFile(plan, m_dir.filePath(u"missing"_s));
    EXPECT_FALSE(failed);
}

} // namespace
} // namespace mopsel::test
