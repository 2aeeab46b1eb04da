// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "Core/Content/CSVReader.h"
#include "PreviewFixture.h"
#include "UI/OverlayWindow/RichPreviews/CSVTableView.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using Rows = QList<QStringList>;

TEST(CSVReaderParse, SplitsEveryCaseOfTheQuoteRule)
{
    // A quote switches quoting on or off wherever it stands in a field, and a doubled quote inside
    // quoting gives one quote. So a"b,c"d is one field, ab,cd, while in ab""cd the pair opens and
    // closes and leaves abcd. A row whose sole field is empty is skipped, even when written as two
    // quotes; a lone comma makes two fields and stays. The combining accent merges with the quote
    // before it into one character that no longer counts as a quote, so the comma after it still
    // splits.
    const struct
    {
        const char *name;
        QString text;
        QChar delimiter;
        Rows rows;
    } cases[] = {
        { "header and a row", u"a,b\n1,2\n"_s, u',', { { u"a"_s, u"b"_s }, { u"1"_s, u"2"_s } } },
        { "CR LF line ends", u"a,b\r\n1,2\r\n"_s, u',', { { u"a"_s, u"b"_s }, { u"1"_s, u"2"_s } } },
        { "lone CR ends a row", u"a,b\r1,2"_s, u',', { { u"a"_s, u"b"_s }, { u"1"_s, u"2"_s } } },
        { "last line without a break", u"a\nb"_s, u',', { { u"a"_s }, { u"b"_s } } },
        { "blank lines skipped", u"\na\n\n\nb\n\n"_s, u',', { { u"a"_s }, { u"b"_s } } },
        { "a line of two quotes skipped", u"a\n\"\"\nb\n"_s, u',', { { u"a"_s }, { u"b"_s } } },
        { "a line of spaces is a field", u"a\n   \n"_s, u',', { { u"a"_s }, { u"   "_s } } },
        { "a lone comma is two empty fields", u",\n"_s, u',', { { u""_s, u""_s } } },
        { "quoted delimiter", u"a,\"b,c\",d"_s, u',', { { u"a"_s, u"b,c"_s, u"d"_s } } },
        { "doubled quotes", u"\"say \"\"hi\"\"\""_s, u',', { { u"say \"hi\""_s } } },
        { "quote in mid field", u"\"ab\"cd"_s, u',', { { u"abcd"_s } } },
        { "quoted stretch across a comma", u"a\"b,c\"d"_s, u',', { { u"ab,cd"_s } } },
        { "doubled quote unquoted", u"ab\"\"cd"_s, u',', { { u"abcd"_s } } },
        { "line break inside quotes", u"\"one\ntwo\",x\n"_s, u',', { { u"one\ntwo"_s, u"x"_s } } },
        { "CR LF inside quotes kept whole", u"\"a\r\nb\""_s, u',', { { u"a\r\nb"_s } } },
        { "unclosed quote takes the rest", u"a,\"b\nc,d\ne"_s, u',', { { u"a"_s, u"b\nc,d\ne"_s } } },
        { "empty middle field", u"a,,b"_s, u',', { { u"a"_s, u""_s, u"b"_s } } },
        { "empty last field", u"a,b,"_s, u',', { { u"a"_s, u"b"_s, u""_s } } },
        { "tab in a comma file", u"a\tb\n"_s, u',', { { u"a\tb"_s } } },
        { "tabs as delimiter", u"a\tb\n1\t2"_s, u'\t', { { u"a"_s, u"b"_s }, { u"1"_s, u"2"_s } } },
        { "spaces kept", u" a , b "_s, u',', { { u" a "_s, u" b "_s } } },
        { "empty text", QString(), u',', {} },
        { "a combining mark joins the quote", u"x\"\u0301,y"_s, u',', { { u"x\"\u0301"_s, u"y"_s } } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(CSVReader::parse(c.text, c.delimiter), c.rows) << c.name;
}

// Runs the view on files written by the test and hands it the fixture's worker pool. Tests open a
// view, wait for its load, then read table() for the data and grid() or the labels for what is on
// screen.
class CSVTableViewLoad : public test::PreviewFixture
{
protected:
    // The tests that loop over languages leave the last one stored; clearing it here also covers a
    // test that stopped at a failed ASSERT.
    void TearDown() override { L10n::setStoredLanguage(std::nullopt); }

    std::unique_ptr<CSVTableView> open(const QString &path)
    {
        auto view = std::make_unique<CSVTableView>(path, m_workers.pool());
        view->resize(600, 400);
        view->show();
        return view;
    }
    // A spy sees just the signals sent after it is made, so a view that has already finished must
    // be caught first or the wait would time out. A failed ASSERT leaves this helper, not the test
    // that called it.
    static void waitForLoad(CSVTableView &view)
    {
        if (view.isLoaded())
            return;
        QSignalSpy finished(&view, &CSVTableView::loadFinished);
        ASSERT_TRUE(finished.wait(10'000));
    }
    // A header line plus count data rows numbered from 0: rows(201) ends with row200,200, so a cut
    // at 200 rows leaves row199 last.
    static QByteArray rows(int count)
    {
        QByteArray text = "name,value\n";
        for (int i = 0; i < count; ++i)
            text += "row" + QByteArray::number(i) + "," + QByteArray::number(i) + "\n";
        return text;
    }
    // Missing and hidden labels both give an empty string, so comparing with QString() means that
    // nothing of this name is on screen. isVisible() is false inside a hidden parent, which is why
    // open() shows the view.
    static QString shownText(const CSVTableView &view, const QString &name)
    {
        const auto *label = view.findChild<QLabel *>(name);
        return label && label->isVisible() ? label->text() : QString();
    }
};

TEST_F(CSVTableViewLoad, ShowsASpinnerThenTheHeaderAndRows)
{
    auto view = open(write(u"a.csv"_s, "a,b\n1,2\n"));
    // Looked up before waitForLoad() turns the event loop, so this is the view as open() left it.
    // Afterwards the spinner must be out of the child tree, not just hidden.
    EXPECT_NE(view->findChild<QProgressBar *>(u"csvSpinner"_s), nullptr);
    waitForLoad(*view);
    EXPECT_EQ(view->findChild<QProgressBar *>(u"csvSpinner"_s), nullptr);
    EXPECT_EQ(view->table().header, (QStringList { u"a"_s, u"b"_s }));
    EXPECT_EQ(view->table().rows, (Rows { { u"1"_s, u"2"_s } }));
    ASSERT_NE(view->grid(), nullptr);
    EXPECT_EQ(shownText(*view, u"csvNote"_s), QString());
}

// 200 data rows fill the table exactly and count as complete; the 201st sets truncated and brings
// the note. The header line is not counted.
TEST_F(CSVTableViewLoad, NotesTheRowLimitOnlyBeyondTwoHundredRowsInBothLanguages)
{
    for (const auto language : { L10n::Language::en, L10n::Language::hant }) {
        L10n::setStoredLanguage(language);
        auto exact = open(write(u"200.csv"_s, rows(200)));
        waitForLoad(*exact);
        EXPECT_EQ(exact->table().rows.size(), 200);
        EXPECT_FALSE(exact->table().truncated);
        EXPECT_EQ(shownText(*exact, u"csvNote"_s), QString());

        auto over = open(write(u"201.csv"_s, rows(201)));
        waitForLoad(*over);
        EXPECT_EQ(over->table().rows.size(), 200);
        EXPECT_EQ(over->table().rows.last().first(), u"row199"_s);
        EXPECT_TRUE(over->table().truncated);
        EXPECT_EQ(shownText(*over, u"csvNote"_s),
                  language == L10n::Language::en ? u"(Showing first 200 rows)"_s
                                                 : u"（僅顯示前 200 列）"_s);
    }
}

TEST_F(CSVTableViewLoad, ShowsTheMessageWhenTheFileGivesNoTable)
{
    // One byte over the limit. Were the size not checked, this would parse as a header with one
    // long field, so the message here comes from the size.
    QByteArray big(2'000'001, 'a');
    const struct
    {
        const char *name;
        QString path;
    } cases[] = {
        { "empty file", write(u"empty.csv"_s, "") },
        { "blank lines", write(u"blank.csv"_s, "\n\r\n\n") },
        { "over 2,000,000 bytes", write(u"big.csv"_s, big) },
        { "missing file", path(u"gone.csv"_s) },
    };
    for (const auto language : { L10n::Language::en, L10n::Language::hant }) {
        L10n::setStoredLanguage(language);
        for (const auto &c : cases) {
            auto view = open(c.path);
            waitForLoad(*view);
            EXPECT_EQ(view->grid(), nullptr) << c.name;
            EXPECT_EQ(shownText(*view, u"csvMessage"_s),
                      language == L10n::Language::en ? u"Failed to parse table"_s : u"無法解析表格"_s)
                << c.name;
        }
    }
}

TEST_F(CSVTableViewLoad, AHeaderAloneIsATable)
{
    auto view = open(write(u"head.csv"_s, "only,a,header\n"));
    waitForLoad(*view);
    // No data rows is not the same as no table: the grid appears and the message stays away.
    ASSERT_NE(view->grid(), nullptr);
    EXPECT_EQ(view->table().header.size(), 3);
    EXPECT_TRUE(view->table().rows.isEmpty());
    EXPECT_EQ(shownText(*view, u"csvMessage"_s), QString());
}

TEST_F(CSVTableViewLoad, RaggedRowsWidenTheGridAndLeaveMissingCellsEmpty)
{
    auto view = open(write(u"ragged.csv"_s, "a,b\n1\n1,2,3,4\n"));
    waitForLoad(*view);
    auto *grid = qobject_cast<QTableView *>(view->grid());
    ASSERT_NE(grid, nullptr);
    const QAbstractItemModel *model = grid->model();
    // The header is row 0 of the model, so the two data rows make three. The column count is that
    // of the widest row, 4, not of the header, 2.
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->columnCount(), 4);
    EXPECT_EQ(model->index(1, 0).data().toString(), u"1"_s);
    // Cells beyond the end of a short row answer with an invalid QVariant rather than an empty
    // string.
    EXPECT_FALSE(model->index(1, 1).data().isValid());
    EXPECT_FALSE(model->index(0, 3).data().isValid());
    EXPECT_EQ(model->index(2, 3).data().toString(), u"4"_s);
    // Columns fit their widest cell, so the grid grows with its widest row.
    auto narrow = open(write(u"narrow.csv"_s, "a,b\n1\n"));
    waitForLoad(*narrow);
    EXPECT_GT(grid->width(), narrow->grid()->width());
}

// A line of nothing but commas once asked the grid for a column per comma, which it then
// measured cell by cell. Every row is cut at the bound; the fields after it are still read, so a
// quoted line break there ends no row.
TEST_F(CSVTableViewLoad, AFileOfVeryWideRowsShowsTheFirstColumnsOnly)
{
    const QByteArray commas(40'000, ',');
    // The second line has its quoted line break in field 40,001, past the bound. If the reader
    // stopped tracking quotes there, that break would end the row, and c,d would not come out as
    // the second data row.
    auto view = open(write(u"wide.csv"_s, "a" + commas + "\nb" + commas + "\"x,\ny\"\nc,d\n"));
    waitForLoad(*view);
    EXPECT_EQ(view->table().header.size(), CSVReader::kColumnLimit);
    EXPECT_EQ(view->table().header.first(), u"a"_s);
    ASSERT_EQ(view->table().rows.size(), 2);
    EXPECT_EQ(view->table().rows.at(0).size(), CSVReader::kColumnLimit);
    EXPECT_EQ(view->table().rows.at(1), (QStringList { u"c"_s, u"d"_s }));
    auto *grid = qobject_cast<QTableView *>(view->grid());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->model()->columnCount(), CSVReader::kColumnLimit);
}

TEST_F(CSVTableViewLoad, ATsvInCapitalsSplitsAtTabsAndACellWithABreakIsTaller)
{
    auto view = open(write(u"x.TSV"_s, "a\tb\n\"one\ntwo\"\t2\n"));
    waitForLoad(*view);
    EXPECT_EQ(view->table().header, (QStringList { u"a"_s, u"b"_s }));
    EXPECT_EQ(view->table().rows, (Rows { { u"one\ntwo"_s, u"2"_s } }));
    auto *grid = qobject_cast<QTableView *>(view->grid());
    ASSERT_NE(grid, nullptr);
    EXPECT_GT(grid->rowHeight(1), grid->rowHeight(0));
}

TEST_F(CSVTableViewLoad, ANewPathKeepsTheOldTableUntilItsResult)
{
    auto view = open(write(u"one.csv"_s, "a\n1\n"));
    waitForLoad(*view);
    view->setPath(write(u"two.csv"_s, "b\n2\n"));
    EXPECT_EQ(view->table().header, QStringList { u"a"_s });
    // waitForLoad() would return at once if the view still counted as loaded with the old table,
    // so this waits for the signal itself. The spy is made before the event loop turns again.
    QSignalSpy finished(view.get(), &CSVTableView::loadFinished);
    ASSERT_TRUE(finished.wait(10'000));
    EXPECT_EQ(view->table().header, QStringList { u"b"_s });
}

} // namespace
} // namespace mopsel
