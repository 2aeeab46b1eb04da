// SPDX-License-Identifier: GPL-3.0-or-later
// The built program over a history of long texts, held in memory by their starts: a
// two-character search finds the texts that hold it only far past their starts, and one of them
// deleted from the panel and brought back with Ctrl+Z is stored again byte for byte as it was.
#include <gtest/gtest.h>

#include <QTest>

#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

// Neither the filler nor the notes' numbers hold the searched term, while every note holds its
// first letter: the one-letter query on the way shows every card.
const QString kFiller = u"lorem ipsum dolor sit amet consectetur adipiscing elit "_s;
const QString kTerm = u"mq"_s;

// About 1.4 KB of filler, the term when `holdsTerm`, and as much filler again: one line, as the
// history is read line by line, with no white space at its end, which the reading trims.
QString longNote(int index, bool holdsTerm)
{
    return u"long note %1 "_s.arg(index) + kFiller.repeated(25)
        + (holdsTerm ? kTerm + u" marker "_s : QString()) + kFiller.repeated(25) + u"end"_s;
}

class LongTextDeleteRun : public test::ProgramRun
{
protected:
    // Each row of the texts holding the term: its id, content and preview as stored (hex).
    QString storedTermRows()
    {
        return sql(u"SELECT id, hex(content), hex(preview) FROM items WHERE instr(content, '%1') "
                   "> 0 ORDER BY id;"_s.arg(kTerm));
    }

    int termRowCount()
    {
        return sql(u"SELECT count(*) FROM items WHERE instr(content, '%1') > 0;"_s.arg(kTerm))
            .toInt();
    }
};

TEST_F(LongTextDeleteRun, ATwoCharacterSearchFindsTextsPastTheirStartAndTheUndoStoresTheWholeAgain)
{
    launch();
    constexpr int notes = 12;
    for (int i = 0; i < notes; ++i) {
        copy(longNote(i, i % 3 == 1));
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_EQ(termRowCount(), notes / 3);
    ASSERT_EQ(sql(u"SELECT min(length(content)) > 2000 FROM items;"_s), u"1"_s);
    const QString before = storedTermRows();
    const QString newestWithTerm
        = sql(u"SELECT id FROM items WHERE instr(content, '%1') > 0 ORDER BY created_at DESC, "
              "id DESC LIMIT 1;"_s.arg(kTerm));

    openPanel();
    const qsizetype typedAt = log().size();
    typeText(kTerm);
    const QByteArray found = "search shows " + QByteArray::number(notes / 3) + " card(s)";
    ASSERT_TRUE(waitForLog(found, 20000, typedAt)) << log().constData();

    // Return leaves the search field with the first card found selected; Delete deletes it.
    keys({ u"Return"_s, u"Delete"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return termRowCount() == notes / 3 - 1; }, 10000))
        << log().constData();
    EXPECT_EQ(sql(u"SELECT count(*) FROM items WHERE id = %1;"_s.arg(newestWithTerm)), u"0"_s);

    keys({ u"ctrl+z"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return termRowCount() == notes / 3; }, 10000))
        << log().constData();
    EXPECT_EQ(storedTermRows(), before);
}

} // namespace
} // namespace mopsel
