// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>

#include <QCoreApplication>
#include <QHash>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include "CardsFixture.h"
#include "Core/Panel/PanelUIState.h"
#include "UI/Panel/CardLoading/CardLoaderScheduler.h"
#include "UI/Panel/Cards/CardViewState.h"
#include "UI/Panel/Session/CardListModel.h"

namespace mopsel::test {
namespace {

using namespace Qt::StringLiterals;

using Apply = CardLoaderScheduler::Apply;

// Loaders whose results the test hands out: every start leaves a promise behind.
class ScriptedLoaders
{
public:
    struct Started
    {
        ItemId id;
        CardLoaderKind kind;
        std::shared_ptr<QPromise<Apply>> promise;
        // The preview of the item the loader was given.
        QString preview = {};
    };

    CardLoaderScheduler::Loaders loaders()
    {
        return { loader(CardLoaderKind::content), loader(CardLoaderKind::fileExistence),
                 loader(CardLoaderKind::linkImage), loader(CardLoaderKind::albumArt) };
    }

    static void finish(const Started &started, const QString &footer)
    {
        started.promise->addResult(Apply([footer](CardViewState &state) {
            state.footerText = footer;
        }));
        started.promise->finish();
    }

    QList<Started> started;

private:
    CardLoaderScheduler::Loader loader(CardLoaderKind kind)
    {
        return [this, kind](const ClipboardItem &item) {
            auto promise = std::make_shared<QPromise<Apply>>();
            promise->start();
            started.append({ item.id, kind, promise, item.preview });
            return promise->future();
        };
    }
};

class CardLoaderSchedulerTest : public CardsFixture
{
protected:
    void SetUp() override
    {
        CardsFixture::SetUp();
        m_model = std::make_unique<CardListModel>(store());
        m_scheduler = std::make_unique<CardLoaderScheduler>(
            *m_model, m_script.loaders(),
            [this](const QString &address) { return m_generations.value(address); });
        m_model->setItems({ card(1), card(2, ItemType::file, QStringLiteral("/tmp/a.txt")),
                            card(3, ItemType::url, QStringLiteral(" https://example.org ")),
                            card(4, ItemType::image, QStringLiteral("/tmp/i.png")) });
    }
    void TearDown() override
    {
        m_scheduler.reset();
        m_model.reset();
        CardsFixture::TearDown();
    }

    void showAll()
    {
        for (int row = 0; row < m_model->rowCount(); ++row)
            m_scheduler->rowShown(row);
    }
    int starts(qint64 id, CardLoaderKind kind) const
    {
        return m_scheduler->startCount(ItemId { id }, kind);
    }
    QString footerOf(qint64 id) const
    {
        const CardViewState *state = m_model->states().find(ItemId { id });
        return state ? state->footerText : QStringLiteral("<no state>");
    }

    ScriptedLoaders m_script;
    QHash<QString, int> m_generations;
    std::unique_ptr<CardListModel> m_model;
    std::unique_ptr<CardLoaderScheduler> m_scheduler;
};

constexpr CardLoaderKind allKinds[] = { CardLoaderKind::content, CardLoaderKind::fileExistence,
                                        CardLoaderKind::linkImage, CardLoaderKind::albumArt };

TEST_F(CardLoaderSchedulerTest, StartsWhenFirstShownAndNotAgainForTheSameKeys)
{
    m_scheduler->rowShown(0);
    EXPECT_FALSE(m_scheduler->isTracking(ItemId { 2 }));
    for (const CardLoaderKind kind : allKinds)
        EXPECT_EQ(starts(1, kind), 1);
    for (int repaint = 0; repaint < 5; ++repaint)
        showAll();
    for (const qint64 id : { 1, 2, 3, 4 }) {
        for (const CardLoaderKind kind : allKinds)
            EXPECT_EQ(starts(id, kind), 1) << id;
    }
    EXPECT_EQ(m_script.started.size(), 16);
}

// A painted card's loaders start once the frame is out: while it is painted the card is only
// followed; a card painted twice in a frame starts them once, and one that left the list before
// the event loop ran starts none.
TEST_F(CardLoaderSchedulerTest, APaintedRowStartsItsLoadersAfterTheFrame)
{
    m_scheduler->rowPainted(0);
    m_scheduler->rowPainted(0);
    m_scheduler->rowPainted(1);
    m_scheduler->rowPainted(2);
    EXPECT_TRUE(m_scheduler->isTracking(ItemId { 1 }));
    EXPECT_TRUE(m_scheduler->isTracking(ItemId { 3 }));
    EXPECT_TRUE(m_script.started.isEmpty());
    m_model->setItems({ m_model->items().at(0), m_model->items().at(1) });
    EXPECT_FALSE(m_scheduler->isTracking(ItemId { 3 }));

    QCoreApplication::processEvents();
    for (const CardLoaderKind kind : allKinds) {
        EXPECT_EQ(starts(1, kind), 1);
        EXPECT_EQ(starts(2, kind), 1);
        EXPECT_EQ(starts(3, kind), 0);
    }
    EXPECT_EQ(m_script.started.size(), 8);
    ScriptedLoaders::finish(m_script.started.first(), QStringLiteral("3 characters"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return footerOf(1) == QStringLiteral("3 characters"); },
                                3000));

    // Painted again with the same keys, nothing starts again.
    m_scheduler->rowPainted(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_script.started.size(), 8);
}

TEST_F(CardLoaderSchedulerTest, ANewHashRestartsOnlyTheContentLoader)
{
    showAll();
    QList<ClipboardItem> items = m_model->items();
    items[0].hash = QStringLiteral("edited");
    items[0].title = QStringLiteral("a title changes no key");
    items[3].title = QStringLiteral("neither here");
    m_model->setItems(items);
    showAll();
    EXPECT_EQ(starts(1, CardLoaderKind::content), 2);
    EXPECT_EQ(starts(1, CardLoaderKind::fileExistence), 1);
    EXPECT_EQ(starts(1, CardLoaderKind::linkImage), 1);
    EXPECT_EQ(starts(1, CardLoaderKind::albumArt), 1);
    EXPECT_EQ(starts(4, CardLoaderKind::content), 1);
}

// What is known at once is in the card's first paint, without asking for another: the state
// holds it as the paint reads it and its generation is the one the paint keeps. It is worked out
// again, with a repaint, only for new content.
TEST_F(CardLoaderSchedulerTest, WhatIsKnownAtOnceIsInTheFirstPaintAndNotPaintedAgain)
{
    QHash<qint64, int> prepared;
    CardLoaderScheduler::Loaders loaders = m_script.loaders();
    loaders.knownAtOnce = [&](const ClipboardItem &item) {
        const int count = ++prepared[item.id.value];
        return Apply([count](CardViewState &state) {
            state.footerText = QStringLiteral("known %1").arg(count);
        });
    };
    m_scheduler = std::make_unique<CardLoaderScheduler>(*m_model, loaders,
                                                        [](const QString &) { return 0; });
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);

    m_scheduler->rowPainted(0);
    EXPECT_EQ(footerOf(1), QStringLiteral("known 1"));
    const quint64 painted = std::as_const(*m_model).states().generation(ItemId { 1 });
    m_scheduler->rowPainted(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(starts(1, CardLoaderKind::content), 1);
    m_scheduler->rowShown(0);
    EXPECT_EQ(prepared.value(1), 1);
    EXPECT_EQ(std::as_const(*m_model).states().generation(ItemId { 1 }), painted);
    EXPECT_EQ(changed.count(), 0);

    QList<ClipboardItem> items = m_model->items();
    items[0].hash = QStringLiteral("edited");
    m_model->setItems(items);
    changed.clear();
    m_scheduler->rowShown(0);
    EXPECT_EQ(footerOf(1), QStringLiteral("known 2"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(starts(1, CardLoaderKind::content), 2);
}

// The cards of one frame are prepared together before it is painted, each once: a card already
// prepared is not asked for again, and painting them asks nothing more.
TEST_F(CardLoaderSchedulerTest, TheCardsOfAFrameArePreparedTogetherBeforeItIsPainted)
{
    int single = 0;
    QList<QList<qint64>> batches;
    CardLoaderScheduler::Loaders loaders = m_script.loaders();
    loaders.knownAtOnce = [&](const ClipboardItem &) {
        ++single;
        return Apply();
    };
    loaders.knownAtOnceOfMany = [&](const QList<ClipboardItem> &items) {
        QList<qint64> ids;
        QList<Apply> applies;
        for (const ClipboardItem &item : items) {
            ids.append(item.id.value);
            applies.append([id = item.id.value](CardViewState &state) {
                state.footerText = QStringLiteral("together %1").arg(id);
            });
        }
        batches.append(ids);
        return applies;
    };
    m_scheduler = std::make_unique<CardLoaderScheduler>(*m_model, loaders,
                                                        [](const QString &) { return 0; });

    m_scheduler->rowPainted(0);
    m_scheduler->rowsToBePainted({ 0, 1, 2 });
    for (const int row : { 0, 1, 2 })
        m_scheduler->rowPainted(row);
    m_scheduler->rowsToBePainted({ 1, 2 });
    QCoreApplication::processEvents();

    EXPECT_EQ(single, 1);
    EXPECT_EQ(batches, (QList<QList<qint64>> { { 2, 3 } }));
    EXPECT_EQ(footerOf(2), QStringLiteral("together 2"));
    EXPECT_EQ(footerOf(3), QStringLiteral("together 3"));
    EXPECT_EQ(starts(3, CardLoaderKind::content), 1);
}

// The list may not hold what a card shows: a frame's cards read it before the frame is painted, a
// card whose content changed (an edit) again before its next frame rather than once more with its
// old text, and their loaders (a music card's artwork) are given the preview read.
TEST_F(CardLoaderSchedulerTest, AChangedCardIsReadAgainBeforeItsFrameAndItsLoadersGetWhatWasRead)
{
    QList<QList<qint64>> batches;
    CardLoaderScheduler::Loaders loaders = m_script.loaders();
    loaders.knownAtOnceOfMany = [&](const QList<ClipboardItem> &items) {
        QList<qint64> ids;
        QList<Apply> applies;
        for (const ClipboardItem &item : items) {
            ids.append(item.id.value);
            applies.append([read = QString(u"read for "_s + item.hash.toString())](
                               CardViewState &state) { state.shownText = read; });
        }
        batches.append(ids);
        return applies;
    };
    m_scheduler = std::make_unique<CardLoaderScheduler>(*m_model, loaders,
                                                        [](const QString &) { return 0; });
    const auto shownOf = [this] {
        const CardViewState *state = std::as_const(*m_model).states().find(ItemId { 1 });
        return state ? state->shownText.value_or(u"<none>"_s) : u"<no state>"_s;
    };
    const auto lastPreviewOf = [this](CardLoaderKind kind) {
        QString preview = u"<not started>"_s;
        for (const ScriptedLoaders::Started &s : m_script.started) {
            if (s.id == ItemId { 1 } && s.kind == kind)
                preview = s.preview;
        }
        return preview;
    };
    const QString hash = m_model->items().at(0).hash.toString();

    m_scheduler->rowsToBePainted({ 0 });
    EXPECT_EQ(shownOf(), u"read for "_s + hash);
    m_scheduler->rowPainted(0);
    QCoreApplication::processEvents();
    for (const CardLoaderKind kind : allKinds)
        EXPECT_EQ(lastPreviewOf(kind), u"read for "_s + hash);

    QList<ClipboardItem> items = m_model->items();
    items[0].hash = u"edited"_s;
    m_model->setItems(items);
    m_scheduler->rowsToBePainted({ 0, 1 });
    EXPECT_EQ(shownOf(), u"read for edited"_s);
    m_scheduler->rowPainted(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(lastPreviewOf(CardLoaderKind::content), u"read for edited"_s);
    EXPECT_EQ(starts(1, CardLoaderKind::content), 2);
    // Painted again unchanged, nothing is read again.
    m_scheduler->rowsToBePainted({ 0, 1 });
    EXPECT_EQ(batches, (QList<QList<qint64>> { { 1 }, { 1, 2 } }));
}

TEST_F(CardLoaderSchedulerTest, EachTickReachesOnlyTheKeysThatHoldIt)
{
    showAll();
    store().ui().bumpFileCheckTick();
    EXPECT_EQ(starts(2, CardLoaderKind::fileExistence), 2);
    for (const qint64 id : { 1, 3, 4 })
        EXPECT_EQ(starts(id, CardLoaderKind::fileExistence), 1) << id;

    // A link-preview tick re-reads link generations (unchanged here) and reaches text cards'
    // album artwork.
    store().ui().bumpLinkPreviewTick();
    EXPECT_EQ(starts(1, CardLoaderKind::albumArt), 2);
    EXPECT_EQ(starts(3, CardLoaderKind::linkImage), 1);
    for (const qint64 id : { 2, 3, 4 })
        EXPECT_EQ(starts(id, CardLoaderKind::albumArt), 1) << id;

    // Only a link whose own data moved reloads its images.
    m_generations.insert(QStringLiteral("https://example.org"), 1);
    store().ui().bumpLinkPreviewTick();
    EXPECT_EQ(starts(3, CardLoaderKind::linkImage), 2);
    for (const qint64 id : { 1, 2, 4 }) {
        EXPECT_EQ(starts(id, CardLoaderKind::linkImage), 1) << id;
        EXPECT_EQ(starts(id, CardLoaderKind::content), 1) << id;
    }
}

TEST_F(CardLoaderSchedulerTest, AResultRepaintsOnlyItsRowAndLateResultsAreDropped)
{
    showAll();
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    const auto contentOf = [this](qint64 id) {
        ScriptedLoaders::Started last;
        for (const auto &s : m_script.started) {
            if (s.id == ItemId { id } && s.kind == CardLoaderKind::content)
                last = s;
        }
        return last;
    };
    const ScriptedLoaders::Started first = contentOf(1);

    // The hash changes while the first load runs; its result arrives after the restart.
    QList<ClipboardItem> items = m_model->items();
    items[0].hash = QStringLiteral("edited");
    m_model->setItems(items);
    m_scheduler->rowShown(0);
    const ScriptedLoaders::Started second = contentOf(1);
    ASSERT_NE(first.promise, second.promise);
    EXPECT_TRUE(first.promise->isCanceled());
    changed.clear();
    // Results arrive in the order they are given: once the fresh one has landed, the stale one
    // has come, and it changed nothing.
    ScriptedLoaders::finish(first, QStringLiteral("stale"));
    ScriptedLoaders::finish(second, QStringLiteral("fresh"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return footerOf(1) == QStringLiteral("fresh"); }, 10000));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(), QList<int> { CardListModel::StateRole });
}

// Loaders with nothing to say (no file to check, no link) answer an empty step: the card's
// generation stays, so its kept painting is not thrown away at the next repaint.
TEST_F(CardLoaderSchedulerTest, AnEmptyResultLeavesTheCardAsItWas)
{
    showAll();
    const quint64 before = std::as_const(*m_model).states().generation(ItemId { 1 });
    for (const auto &started : m_script.started) {
        if (started.id == ItemId { 1 }) {
            started.promise->addResult(Apply {});
            started.promise->finish();
        }
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(std::as_const(*m_model).states().generation(ItemId { 1 }), before);
}

TEST_F(CardLoaderSchedulerTest, ARowLeavingCancelsItsLoadersAndDropsItsState)
{
    showAll();
    QList<std::shared_ptr<QPromise<Apply>>> ofCard2;
    for (const auto &s : m_script.started) {
        if (s.id == ItemId { 2 })
            ofCard2.append(s.promise);
    }
    ASSERT_EQ(ofCard2.size(), 4);
    m_model->setItems({ m_model->items()[0], m_model->items()[2], m_model->items()[3] });
    EXPECT_FALSE(m_scheduler->isTracking(ItemId { 2 }));
    EXPECT_FALSE(m_model->states().contains(ItemId { 2 }));
    for (const auto &promise : ofCard2)
        EXPECT_TRUE(promise->isCanceled());
    // A result that still arrives goes nowhere; a shown card's result, given after it, tells
    // when it has come.
    ScriptedLoaders::finish({ ItemId { 2 }, CardLoaderKind::content, ofCard2[0] },
                            QStringLiteral("late"));
    for (const auto &s : m_script.started) {
        if (s.id == ItemId { 1 } && s.kind == CardLoaderKind::content)
            ScriptedLoaders::finish(s, QStringLiteral("marker"));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return footerOf(1) == QStringLiteral("marker"); }, 10000));
    EXPECT_FALSE(m_model->states().contains(ItemId { 2 }));

    // Coming back is a new card: its state starts empty and its loaders run again.
    m_model->setItems({ card(1), card(2, ItemType::file, QStringLiteral("/tmp/a.txt")) });
    EXPECT_EQ(footerOf(2), QString());
    m_scheduler->rowShown(1);
    EXPECT_EQ(starts(2, CardLoaderKind::content), 1);
    EXPECT_EQ(m_script.started.size(), 16 + 4);
}

TEST_F(CardLoaderSchedulerTest, ALoaderReportingInStepsHasEachStepAppliedAsItArrives)
{
    showAll();
    ScriptedLoaders::Started link;
    for (const auto &s : m_script.started) {
        if (s.id == ItemId { 3 } && s.kind == CardLoaderKind::linkImage)
            link = s;
    }
    ASSERT_TRUE(link.promise);
    link.promise->addResult(Apply([](CardViewState &state) { state.footerText = QStringLiteral("icon"); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return footerOf(3) == QStringLiteral("icon"); }, 10000));
    ScriptedLoaders::finish(link, QStringLiteral("picture"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return footerOf(3) == QStringLiteral("picture"); }, 10000));
}

} // namespace
} // namespace mopsel::test
