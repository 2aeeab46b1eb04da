// SPDX-License-Identifier: GPL-3.0-or-later
// The built program over a history longer than the first stage of its load, driven by keys once
// during the load and once after it: the counts, the lists and what Select All and Delete act on
// are the same, and so is the card a fast search pastes. During the load is made to last by
// MOPSEL_HOLD_HISTORY_REST, which keeps the rest out until something needs the whole list.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTest>

#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

enum class When { duringTheLoad, afterTheLoad };

class HistoryLoadRun : public test::ProgramRun, public ::testing::WithParamInterface<When>
{
protected:
    // `rows` texts, the oldest first, one second apart up to now; every other one holds "common"
    // (more than a search may take in ahead of the rest when rows is large).
    void seedHistory(int rows)
    {
        setSetting(u"maxHistoryItems"_s, 100000);
        launch();
        stopProgram();
        const QString seed = uR"(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1)
INSERT INTO items (type, hash, created_at, app_bundle_id, app_name, preview, content, search_blob)
SELECT 'text', printf('%064d', i), strftime('%s', 'now') - %2 + i, 'org.example.Editor', 'Editor',
       t, t, t || char(10) || char(10) || 'editor' || char(10) || t
FROM (SELECT i, 'entry ' || i || CASE i % 2 WHEN 0 THEN ' common' ELSE ' rare' END AS t
      FROM n);)"_s.arg(rows - 1)
                                 .arg(rows);
        int exitCode = 0;
        const QString out = sql(seed, &exitCode);
        ASSERT_EQ(exitCode, 0) << out.toStdString();
    }

    void launchForTheCase(int rows)
    {
        QProcessEnvironment env = environment();
        if (GetParam() == When::duringTheLoad)
            env.insert(u"MOPSEL_HOLD_HISTORY_REST"_s, u"1"_s);
        launch(env);
        if (GetParam() == When::afterTheLoad) {
            const QByteArray loaded = "history loaded (" + QByteArray::number(rows) + " items)";
            ASSERT_TRUE(waitForLog(loaded, 60000)) << log().constData();
        }
    }

    void expectStillLoading()
    {
        if (GetParam() == When::duringTheLoad) {
            EXPECT_FALSE(log().contains("history loaded")) << log().constData();
        }
    }

    // The history tab's count once the rail has settled on `count`; the last one logged
    // otherwise.
    int railCountOnceAt(int count)
    {
        static const QRegularExpression pattern(u"history tab counts (\\d+) item"_s);
        int last = -1;
        (void)QTest::qWaitFor(
            [&] {
                auto it = pattern.globalMatch(QString::fromUtf8(log()));
                while (it.hasNext())
                    last = it.next().captured(1).toInt();
                return last == count;
            },
            10000);
        return last;
    }

    int historyRows() { return sql(u"SELECT count(*) FROM items WHERE in_history = 1"_s).toInt(); }

    // The bar's "…" menu, its entries chosen with the keys.
    void chooseFromMoreMenu(qsizetype shownAt, const QStringList &steps)
    {
        const QPoint more = reportedPlace(u"bar more button at (-?\\d+),(-?\\d+)"_s, shownAt);
        ASSERT_FALSE(HasFailure());
        const qsizetype clicked = log().size();
        xdotool({ u"mousemove"_s, QString::number(more.x()), QString::number(more.y()), u"click"_s,
                  u"1"_s });
        ASSERT_TRUE(waitForLog("menu moreMenu drawn", 10000, clicked)) << log().constData();
        keys(steps);
    }
};

TEST_P(HistoryLoadRun, TheRailCountsTheWholeHistoryAndSelectAllDeletesAllOfIt)
{
    constexpr int rows = 1000;
    seedHistory(rows);
    launchForTheCase(rows);
    openPanel();
    expectStillLoading();
    EXPECT_EQ(railCountOnceAt(rows), rows);

    keys({ u"ctrl+a"_s, u"Delete"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return historyRows() == 0; }, 20000))
        << historyRows() << " rows left in the history\n"
        << log().constData();
    EXPECT_EQ(railCountOnceAt(0), 0);
}

TEST_P(HistoryLoadRun, ASearchFoundInMuchOfTheHistoryAndAnotherOrderShowTheirCards)
{
    constexpr int rows = 20000;
    seedHistory(rows);
    launchForTheCase(rows);
    const qsizetype shownAt = log().size();
    openPanel();
    expectStillLoading();

    // Found in half the history: more than a search takes in ahead of the rest.
    typeText(u"common"_s);
    const QByteArray found = "search shows " + QByteArray::number(rows / 2) + " card(s)";
    ASSERT_TRUE(waitForLog(found, 30000)) << log().constData();
    EXPECT_FALSE(log().contains("search shows 0 card(s)")) << log().constData();

    // Emptied, then Sort → Oldest First: its first card, pasted, is the oldest entry (Return
    // leaves the search field, the next pastes).
    keys({ u"Escape"_s });
    chooseFromMoreMenu(
        shownAt,
        { u"Down"_s, u"Down"_s, u"Down"_s, u"Right"_s, u"Down"_s, u"Down"_s, u"Return"_s });
    keys({ u"Return"_s, u"Return"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pasted().isEmpty(); }, 20000)) << log().constData();
    EXPECT_EQ(pasted(), QStringList { u"entry 0 common"_s });
}

// Issue #103: a word typed and Return Return sent at once (no delay between the keys, as a fast
// hand types them) pasted the card on top before the search: the first Return left the field for
// the cards of the list not yet searched, the second pasted its first card. Right after launch
// the search's cards are still being read when the keys come.
TEST_P(HistoryLoadRun, AWordTypedFastAndReturnReturnPasteTheCardItFinds)
{
    constexpr int rows = 1000;
    seedHistory(rows);
    launchForTheCase(rows);
    for (const QString &text : { u"alpha one"_s, u"bravo two"_s, u"charlie three"_s })
        copy(text);
    openPanel();
    xdotool({ u"key"_s, u"--delay"_s, u"0"_s, u"b"_s, u"r"_s, u"a"_s, u"v"_s, u"o"_s,
              u"Return"_s, u"Return"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pasted().isEmpty(); }, 20000)) << log().constData();
    EXPECT_EQ(pasted(), QStringList { u"bravo two"_s }) << log().constData();
    EXPECT_EQ(typed(), QString());
    expectStillLoading();
}

INSTANTIATE_TEST_SUITE_P(, HistoryLoadRun,
                         ::testing::Values(When::duringTheLoad, When::afterTheLoad),
                         [](const ::testing::TestParamInfo<When> &info) {
                             return info.param == When::duringTheLoad ? "duringTheLoad"
                                                                      : "afterTheLoad";
                         });

} // namespace
} // namespace mopsel
