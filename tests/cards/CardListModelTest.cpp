// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "CardsFixture.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SelectionModel.h"
#include "UI/Panel/Session/CardListModel.h"

namespace mopsel::test {
namespace {

// Feeds lists of items and store changes to the card list model and checks, through signal spies,
// that it answers with the smallest row changes. setItems compares the new list with the rows held
// and inserts, removes, moves or updates rows, while the view states follow the ids that stay.
// Throughout, a model tester watches the signals and aborts the run if they break the rules of
// Qt's item models.
class CardListModelTest : public CardsFixture
{
protected:
    void SetUp() override
    {
        CardsFixture::SetUp();
        m_model = std::make_unique<CardListModel>(store());
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override
    {
        // The tester watches the model and the model uses the store, so they are taken down in the
        // reverse order of SetUp.
        m_tester.reset();
        m_model.reset();
        CardsFixture::TearDown();
    }

    QList<qint64> ids() const
    {
        QList<qint64> out;
        for (const ClipboardItem &item : m_model->items())
            out.append(item.id.value);
        return out;
    }

    // The rows a dataChanged spy saw for a role.
    static QList<int> rowsFor(const QSignalSpy &spy, int role)
    {
        // A dataChanged signal carries its first index, its last index and its roles. Signals that
        // do not name the role are skipped, and so is an empty role list. A row signalled twice is
        // listed twice, and sorting makes the result independent of the order of the signals.
        QList<int> rows;
        for (const QList<QVariant> &args : spy) {
            const auto roles = args.at(2).value<QList<int>>();
            if (!roles.contains(role))
                continue;
            for (int r = args.at(0).toModelIndex().row(); r <= args.at(1).toModelIndex().row(); ++r)
                rows.append(r);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    std::unique_ptr<CardListModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

TEST_F(CardListModelTest, ShowsTheFirst150AndKeepsStateForThemOnly)
{
    QList<qint64> all;
    for (qint64 id = 1; id <= 200; ++id)
        all.append(id);
    m_model->setItems(cards(all));
    EXPECT_EQ(m_model->rowCount(), CardListModel::itemCap);
    // States are kept for the cards shown, so ids 151 to 200 have none although they were in the
    // list given.
    EXPECT_EQ(m_model->states().size(), 150);
    EXPECT_TRUE(m_model->states().contains(ItemId { 150 }));
    EXPECT_FALSE(m_model->states().contains(ItemId { 151 }));
    EXPECT_EQ(m_model->index(149).data(CardListModel::IdRole).toLongLong(), 150);

    // Dropping the first card brings the 151st in at the end.
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy left(m_model.get(), &CardListModel::itemsLeft);
    all.removeFirst();
    m_model->setItems(cards(all));
    EXPECT_EQ(m_model->rowCount(), 150);
    ASSERT_EQ(inserted.count(), 1);
    // Argument 1 is the first row inserted. It is 149 because card 1 has gone by then; with that
    // card still in place the newcomer would land on row 150.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 149);
    ASSERT_EQ(left.count(), 1);
    EXPECT_EQ(left.at(0).at(0).value<QList<ItemId>>(), QList<ItemId> { ItemId { 1 } });
    EXPECT_FALSE(m_model->states().contains(ItemId { 1 }));
    EXPECT_TRUE(m_model->states().contains(ItemId { 151 }));
}

TEST_F(CardListModelTest, AMovedCardIsOneMoveAndKeepsItsState)
{
    m_model->setItems(cards({ 1, 2, 3, 4, 5, 6, 7 }));
    // The text marks this very state object: a card that was removed and inserted again would come
    // back without it.
    m_model->states().find(ItemId { 6 })->footerText = QStringLiteral("kept");
    QSignalSpy moved(m_model.get(), &QAbstractItemModel::rowsMoved);
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);

    m_model->setItems(cards({ 6, 1, 2, 3, 4, 5, 7 }));
    EXPECT_EQ(moved.count(), 1);
    // Card 6 goes from the first row to the last. Filling the rows from the top would pull up the
    // six other cards one by one; the model has to find the single move instead. The spies run on,
    // so the count is now 2 for both lists.
    m_model->setItems(cards({ 1, 2, 3, 4, 5, 7, 6 }));
    EXPECT_EQ(moved.count(), 2);
    EXPECT_EQ(ids(), (QList<qint64> { 1, 2, 3, 4, 5, 7, 6 }));
    EXPECT_EQ(inserted.count() + removed.count() + reset.count(), 0);
    EXPECT_EQ(m_model->states().find(ItemId { 6 })->footerText, QStringLiteral("kept"));

    // Only when asked for is the list reset.
    m_model->resetItems(cards({ 7, 6 }));
    EXPECT_EQ(reset.count(), 1);
    // A reset drops the states of the five cards that left but keeps those of the two that stayed.
    EXPECT_EQ(m_model->states().size(), 2);
    EXPECT_EQ(m_model->states().find(ItemId { 6 })->footerText, QStringLiteral("kept"));
}

TEST_F(CardListModelTest, AnyNewListEndsInItsOrderThroughRowChanges)
{
    // The fixed seed repeats the same sequence of lists on each run, so a failing round can be
    // found again by its number.
    std::mt19937 random(21);
    QList<qint64> current;
    for (int round = 0; round < 60; ++round) {
        // A random mix of kept, dropped and new ids in random order.
        QList<qint64> next;
        for (const qint64 id : current) {
            // About three in four ids are kept and up to five are added, so the lists settle near
            // ten cards, far below the cap that would cut them short.
            if (random() % 4 != 0)
                next.append(id);
        }
        const int fresh = int(random() % 6);
        // Ten ids are set aside for a round and at most five are used, so new ids never meet older
        // ones: round 3 draws from 1030 to 1034.
        for (int i = 0; i < fresh; ++i)
            next.append(1000 + round * 10 + i);
        std::shuffle(next.begin(), next.end(), random);
        QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
        m_model->setItems(cards(next));
        ASSERT_EQ(ids(), next) << "round " << round;
        ASSERT_EQ(reset.count(), 0);
        ASSERT_EQ(m_model->states().size(), next.size());
        current = next;
    }
}

TEST_F(CardListModelTest, InputChangesSignalOnlyTheirRows)
{
    m_model->setItems(cards({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }));
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);

    store().selection().setSelectedIDs({ ItemId { 3 }, ItemId { 5 } });
    EXPECT_EQ(rowsFor(changed, CardListModel::SelectedRole), (QList<int> { 2, 4 }));
    changed.clear();
    store().selection().setSelectedIDs({ ItemId { 5 }, ItemId { 12 } });
    // Card 3 loses the selection and card 12 gains it. Card 5 is selected before and after, so its
    // row 4 must stay silent.
    EXPECT_EQ(rowsFor(changed, CardListModel::SelectedRole), (QList<int> { 2, 11 }));
    EXPECT_TRUE(m_model->index(11).data(CardListModel::SelectedRole).toBool());
    EXPECT_FALSE(m_model->index(2).data(CardListModel::SelectedRole).toBool());
    EXPECT_EQ(changed.count(), 2);

    changed.clear();
    store().edit().setRenamingItemID(ItemId { 4 });
    store().edit().setRenamingItemID(ItemId { 7 });
    // The first call signals row 3. The second signals row 3 again, as card 4 stops being renamed,
    // and row 6 for card 7.
    EXPECT_EQ(rowsFor(changed, CardListModel::RenamingRole), (QList<int> { 3, 3, 6 }));
    EXPECT_TRUE(m_model->index(6).data(CardListModel::RenamingRole).toBool());

    changed.clear();
    m_model->setLightPreviewTarget(ItemId { 10 });
    EXPECT_EQ(rowsFor(changed, CardListModel::LightPreviewTargetRole), (QList<int> { 9 }));

    // The Ctrl form reaches the nine numbered cards only.
    changed.clear();
    store().ui().setQuickPasteBadgesVisible(true);
    EXPECT_EQ(rowsFor(changed, CardListModel::CmdHeldRole),
              (QList<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8 }));
    // The nine rows are reported as one range from 0 to 8, not as nine signals.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(m_model->index(4).data(CardListModel::QuickPasteIndexRole).toInt(), 5);
    EXPECT_TRUE(m_model->index(4).data(CardListModel::CmdHeldRole).toBool());
    EXPECT_FALSE(m_model->index(9).data(CardListModel::QuickPasteIndexRole).isValid());

    // Arrange mode: no numbers, never the Ctrl form.
    m_model->setNumbered(false);
    // The badges are still switched on in the store here, so turning the numbers off has to be
    // enough to end the Ctrl form.
    EXPECT_FALSE(m_model->index(0).data(CardListModel::QuickPasteIndexRole).isValid());
    EXPECT_FALSE(m_model->index(0).data(CardListModel::CmdHeldRole).toBool());

    // An item that stayed but changed signals its own row.
    changed.clear();
    QList<ClipboardItem> edited = cards({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 });
    // The ids and their order are the same as before, so the changed hash is the only thing that
    // tells the model to signal row 7.
    edited[7].hash = QStringLiteral("edited");
    m_model->setItems(edited);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 7);
    EXPECT_EQ(m_model->index(7).data(CardListModel::ItemRole).value<ClipboardItem>().hash,
              QStringLiteral("edited"));
}

} // namespace
} // namespace mopsel::test
