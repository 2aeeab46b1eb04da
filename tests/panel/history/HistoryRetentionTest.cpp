// SPDX-License-Identifier: GPL-3.0-or-later
// Retention by age and count, its throttle, and the sign-on portal title purge.
#include <QDateTime>
#include <QFile>
#include <QSignalSpy>

#include "HistoryFixture.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

// Checks which items a retention pass deletes, which it only takes out of history, and when a pass
// runs at all. In both the age and the count pass, plain items lose their row, filed items stay
// but are no longer in history, and pinned items are left alone. Throttling follows the fixture's
// clock, whereas the item dates in the age test come from the real time. The last test covers a
// separate clean-up of link titles.
class HistoryRetention : public HistoryFixture
{
protected:
    static double daysAgo(double days)
    {
        return double(QDateTime::currentSecsSinceEpoch()) - days * 86400.0;
    }
};

TEST_F(HistoryRetention, AgePassDeletesUnfiledItemsAndUnlistsFiledOnes)
{
    settings().setRetentionDays(7);
    settings().setMaxHistoryItems(0); // loads as the default; the count pass has nothing to do
    ClipboardItem old = textItem(1, {}, daysAgo(8));
    old.type = ItemType::image;
    // Content is the path of a real attachment, so the test can see the file go together with the
    // row.
    old.content = storage().writeFile("png", u"png");
    ClipboardItem filed = textItem(2, u"filed"_s, daysAgo(8));
    filed.categoryID = CategoryId { 3 };
    ClipboardItem pinned = textItem(3, u"pinned"_s, daysAgo(8));
    pinned.pinned = true;
    for (const ClipboardItem &item : { old, filed, pinned, textItem(4, u"young"_s, daysAgo(6)) })
        seed(item);
    HistoryModel &history = makeModel();
    QSignalSpy evicted(&history, &HistoryModel::evictSearchBlob);

    history.applyRetention(false);
    // Item 4 is six days old and leads; 3 and 2 are both eight days old, past the limit of seven,
    // but one is pinned and the other filed.
    EXPECT_EQ(idsOf(history.items()), (QList<qint64> { 4, 3, 2 }));
    EXPECT_FALSE(rowExists(ItemId { 1 }));
    EXPECT_FALSE(QFile::exists(old.content)); // deleted at once, not trashed
    EXPECT_FALSE(history.item(ItemId { 2 })->inHistory);
    EXPECT_EQ(column(ItemId { 2 }, "in_history").toLongLong(), 0);
    EXPECT_TRUE(history.item(ItemId { 3 })->inHistory);
    // One item was deleted, so there is one signal; taking the filed item out of history adds
    // none.
    EXPECT_EQ(evicted.count(), 1);
    // Retention leaves nothing to undo, unlike a deletion that opens an undo group.
    EXPECT_EQ(history.undoGroupCount(), 0);
}

TEST_F(HistoryRetention, CountPassKeepsTheNewestAndBreaksTiesByLargerId)
{
    settings().setMaxHistoryItems(3);
    seed(textItem(1, u"1"_s, 100));
    seed(textItem(2, u"2"_s, 200));
    seed(textItem(3, u"3"_s, 200)); // same time as 2: the larger id counts as newer
    seed(textItem(4, u"4"_s, 400));
    seed(textItem(5, u"5"_s, 500));
    ClipboardItem pinned = textItem(6, u"pinned"_s, 10);
    pinned.pinned = true;
    seed(pinned);
    ClipboardItem filed = textItem(7, u"filed"_s, 150);
    filed.categoryID = CategoryId { 2 };
    seed(filed);
    // Loading honours the limit too, so it is raised until all seven items are in the model and
    // lowered again before the pass.
    settings().setMaxHistoryItems(100);
    HistoryModel &history = makeModel();
    ASSERT_EQ(history.items().size(), 7);

    settings().setMaxHistoryItems(3);
    history.applyRetention(true);
    // The three places go to 5 (500), 4 (400) and 3 (200, ahead of 2 by its id). Items 2 and 1 are
    // deleted, 7 is filed and only leaves history, and 6 is pinned and takes up no place although
    // it is the oldest.
    EXPECT_EQ(idsOf(history.items()), (QList<qint64> { 5, 4, 3, 7, 6 }));
    EXPECT_FALSE(rowExists(ItemId { 1 }));
    EXPECT_FALSE(rowExists(ItemId { 2 }));
    EXPECT_FALSE(history.item(ItemId { 7 })->inHistory);
    EXPECT_EQ(column(ItemId { 7 }, "in_history").toLongLong(), 0);
    EXPECT_TRUE(history.item(ItemId { 6 })->inHistory);
}

TEST_F(HistoryRetention, RunsFromPanelShowingsAreThrottledToOncePerMinute)
{
    settings().setMaxHistoryItems(1);
    HistoryModel &history = makeModel();
    // A pass that runs deletes row 1, the older of two under a limit of one, so both rows are put
    // back before each step. The model loaded an empty table, which means the pass works from the
    // database and not from the list in memory.
    const auto addOldRows = [&] {
        raw().exec(u"DELETE FROM items;"_s);
        seed(textItem(1, u"a"_s, 100));
        seed(textItem(2, u"b"_s, 200));
    };
    const auto ran = [&] { return !rowExists(ItemId { 1 }); };

    clock = 10'000;
    addOldRows();
    history.applyRetention(false);
    EXPECT_TRUE(ran());
    EXPECT_EQ(history.lastRetentionAt(), 10'000);

    struct Step
    {
        const char *name;
        double at;
        bool force;
        bool runs;
    };
    // The wait counts from the last pass that ran, forced or not. 10,059 is 59 s after 10,000 and
    // is skipped; the forced pass at 10,059.5 restarts the minute, so 10,119.5 is exactly 60 s
    // later and runs. With the clock set back the difference is negative and nothing runs; skipped
    // calls do not move the mark, so 10,179.5 is the next to run.
    const Step steps[] = {
        { "59 s later", 10'059, false, false },
        { "forced by a settings change", 10'059.5, true, true },
        { "a minute after the forced run", 10'119.5, false, true },
        { "clock set back an hour", 6'519.5, false, false },
        { "back at the last run's time", 10'119.5, false, false },
        { "a minute past it", 10'179.5, false, true },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        clock = step.at;
        addOldRows();
        history.applyRetention(step.force);
        EXPECT_EQ(ran(), step.runs);
    }
}

TEST_F(HistoryRetention, AFailingPassRaisesTheFlagAndStillCounts)
{
    seed(textItem(1, u"a"_s, 100));
    seed(textItem(2, u"b"_s, 200));
    HistoryModel &history = makeModel();
    settings().setMaxHistoryItems(1);
    raw().refuse("DELETE");
    clock = 5000;
    history.applyRetention(false);
    EXPECT_EQ(history.items().size(), 2);
    EXPECT_TRUE(history.databaseUnavailable());
    // The time is recorded even though the pass failed.
    EXPECT_EQ(history.lastRetentionAt(), 5000);
}

TEST_F(HistoryRetention, PurgeDropsThePortalTitleFromLinksOnly)
{
    ClipboardItem link = textItem(1, u"https://intranet.example/page"_s, 100);
    link.type = ItemType::url;
    link.title = signOnPortalTitle.toString();
    ClipboardItem text = textItem(2, u"note"_s, 200);
    text.title = signOnPortalTitle.toString();
    // Copied from the link, so only the id and the title differ: this item stays because of its
    // title, and item 2 because of its type.
    ClipboardItem otherTitle = link;
    otherTitle.id = ItemId { 3 };
    otherTitle.title = u"Quarterly report"_s;
    seed(link);
    seed(text);
    seed(otherTitle);
    HistoryModel &history = makeModel();
    QSignalSpy reindex(&history, &HistoryModel::invalidateSearchBlob);
    QSignalSpy stale(&history, &HistoryModel::linkMetadataStale);

    history.purgeSignOnPortalPollution();
    EXPECT_FALSE(history.item(ItemId { 1 })->title);
    EXPECT_TRUE(column(ItemId { 1 }, "title").isNull());
    EXPECT_EQ(history.item(ItemId { 2 })->title, signOnPortalTitle.toString());
    EXPECT_EQ(history.item(ItemId { 3 })->title, u"Quarterly report"_s);
    ASSERT_EQ(reindex.count(), 1);
    ASSERT_EQ(stale.count(), 1);
    // The signal's first argument is the link's content, its address, and not the item's id.
    EXPECT_EQ(stale.first().first().toString(), link.content);
}

} // namespace
} // namespace mopsel::test
