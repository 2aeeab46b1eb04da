// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QCoreApplication>
#include <QTest>

#include "CardsFixture.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Settings/Motion.h"
#include "UI/Panel/Lists/CardGrid.h"
#include "UI/Panel/Lists/DropGeometry.h"

namespace mopsel::test {

// A store on a real database with a card grid over it, as the panel's window layout shows it: a
// window 798 pixels wide (the grid's width with its insets), the test's own drop geometry
// registry, and motion on or off by the interfaceAnimations setting (the desktop never asks for
// less motion here).
class CardGridFixture : public CardsFixture
{
protected:
    static constexpr int gridWidth = 798;

    void TearDown() override
    {
        m_grid.reset();
        CardsFixture::TearDown();
    }

    // Stores `count` texts "card 1" … "card <count>"; the newest is first in the history.
    void addTexts(int count)
    {
        for (int i = 1; i <= count; ++i)
            addUser(CapturedContent::text(QStringLiteral("card %1").arg(i)));
    }

    CardGrid &makeGrid(bool motionOn = false)
    {
        m_settings->setInterfaceAnimations(motionOn);
        m_grid = std::make_unique<CardGrid>(session(),
                                            CardListView::Services { .settings = m_settings.get(),
                                                                     .motion = &m_motion,
                                                                     .dropGeometry = &m_registry,
                                                                     .loaders = {},
                                                                     .linkGeneration = {} });
        m_grid->resize(gridWidth, CardGrid::gridHeight);
        m_grid->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_grid.get()));
        return *m_grid;
    }

    // Lets the grid take up model changes made since.
    void settle()
    {
        EXPECT_TRUE(settleSearch());
        QCoreApplication::processEvents();
        if (m_grid && m_grid->isRefreshPending())
            m_grid->refresh();
    }

    // The item at `position` of the filtered list.
    ItemId idAt(int position) { return store().search().filtered().at(position).id; }

    Motion m_motion { [] { return std::optional<bool>(false); } };
    DropGeometry m_registry;
    std::unique_ptr<CardGrid> m_grid;
};

} // namespace mopsel::test
