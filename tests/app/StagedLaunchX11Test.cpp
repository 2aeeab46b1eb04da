// SPDX-License-Identifier: GPL-3.0-or-later
// The built program over a history of 100,000 items: the hot key works before the history is
// read in full, and what a search finds then is what it finds afterwards.
#include <gtest/gtest.h>

#include <QTest>

#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

constexpr int kRows = 100000;

class StagedLaunchRun : public test::ProgramRun
{
protected:
    // `rows` texts, the oldest first, one second apart up to now; the 42nd oldest holds a word
    // no other holds. The search texts are those the program would store.
    void seedLongHistory(int rows)
    {
        const QString seed = uR"(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1)
INSERT INTO items (type, hash, created_at, app_bundle_id, app_name, preview, content, search_blob)
SELECT 'text', printf('%064d', i), strftime('%s', 'now') - %2 + i, 'org.example.Editor', 'Editor',
       t, t, t || char(10) || char(10) || 'editor' || char(10) || t
FROM (SELECT i, 'entry ' || i || ' of a long history' || CASE i WHEN 42 THEN ' zyzzogeton' ELSE ''
      END AS t FROM n);)"_s.arg(rows - 1)
                                 .arg(rows);
        int exitCode = 0;
        const QString out = sql(seed, &exitCode);
        ASSERT_EQ(exitCode, 0) << out.toStdString();
        ASSERT_EQ(sql(u"SELECT count(*) FROM items"_s), QString::number(rows));
    }
};

TEST_F(StagedLaunchRun, TheHotKeyAnswersBeforeTheWholeHistoryIsReadAndASearchFindsTheOldest)
{
    setSetting(u"maxHistoryItems"_s, kRows);
    launch();
    stopProgram();
    seedLongHistory(kRows);

    launch();
    // The hot keys are taken, and the launch ends, before the rest of the history is read.
    const QByteArray loaded = "history loaded (" + QByteArray::number(kRows) + " items)";
    ASSERT_TRUE(waitForLog(loaded, 60000)) << log().constData();
    const qsizetype loadedAt = log().indexOf(loaded);
    EXPECT_LT(log().indexOf("hot keys registered"), loadedAt);
    EXPECT_LT(log().indexOf("launch finished"), loadedAt);

    // Typed at once after a second launch, while the rest may still be read: the oldest items
    // are found as they are once the history is in, from the database until then.
    stopProgram();
    launch();
    openPanel();
    typeText(u"zyzzogeton"_s);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return log().contains("search shows 1 card(s)"); }, 60000))
        << log().constData();
    // Return leaves the search field, the next pastes the card found.
    keys({ u"Return"_s, u"Return"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pasted().isEmpty(); }, 10000)) << log().constData();
    EXPECT_EQ(pasted(), QStringList { u"entry 42 of a long history zyzzogeton"_s });
}

// A hand that presses the hot key and types a number at once, over the history's load: every
// digit typed once the panel holds the keyboard reaches the query, once, and none the window
// behind. "1037" is in 20 of the entries; a digit lost or doubled leaves a query that more, or
// none, hold. Digits that come while the first one is still being taken in may join the query
// together, so the log's changes are not counted.
TEST_F(StagedLaunchRun, DigitsTypedAsSoonAsThePanelHoldsTheKeyboardAllReachTheQuery)
{
    setSetting(u"maxHistoryItems"_s, kRows);
    launch();
    stopProgram();
    seedLongHistory(kRows);

    launch();
    xdotool({ u"windowactivate"_s, u"--sync"_s, m_receiverId });
    const qsizetype taken = keyboardTakenCount();
    pressHotKey();
    ASSERT_TRUE(waitForKeyboardTaken(taken)) << log().constData();
    xdotool({ u"type"_s, u"--delay"_s, u"20"_s, u"1037"_s });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return log().contains("search shows 20 card(s)"); }, 60000))
        << log().constData();
    // The newest of the twenty is pasted: the query found it, not a card picked before.
    keys({ u"Return"_s, u"Return"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pasted().isEmpty(); }, 10000)) << log().constData();
    EXPECT_EQ(pasted(), QStringList { u"entry 91037 of a long history"_s });
    EXPECT_EQ(typed(), QString());
}

} // namespace
} // namespace mopsel
