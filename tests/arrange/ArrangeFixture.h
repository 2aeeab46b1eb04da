// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QCoreApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSettings>
#include <QTest>

#include "../cards/CardsFixture.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Settings/Motion.h"
#include "Core/Support/Logging.h"
#include "UI/Panel/Arrange/ArrangeCollectionView.h"
#include "UI/Panel/Lists/DropGeometry.h"
#include "UI/Panel/Session/CardListModel.h"

namespace mopsel::test {

// A store on a real database, the test's own drop geometry registry and an arrange grid over the
// store at a chosen size, motion off unless asked for.
class ArrangeFixture : public CardsFixture
{
protected:
    void TearDown() override
    {
        m_view.reset();
        CardsFixture::TearDown();
    }

    // Stores `count` texts "card 1" … "card <count>"; the newest is first in the history.
    void addTexts(int count)
    {
        for (int i = 1; i <= count; ++i)
            addUser(CapturedContent::text(QStringLiteral("card %1").arg(i)));
    }

    ArrangeCollectionView &makeView(QSize size, bool motionOn = false)
    {
        m_settings->setInterfaceAnimations(motionOn);
        m_view = std::make_unique<ArrangeCollectionView>(
            session(),
            CardListView::Services { .settings = m_settings.get(),
                                     .motion = &m_motion,
                                     .dropGeometry = &m_registry,
                                     .loaders = {},
                                     .linkGeneration = {} },
            &m_settings->store());
        m_view->resize(size);
        m_view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        settle();
        return *m_view;
    }

    // Lets the grid take up model changes made since.
    void settle()
    {
        EXPECT_TRUE(settleSearch());
        QCoreApplication::processEvents();
        if (m_view && m_view->isRefreshPending())
            m_view->refresh();
    }

    QList<ItemId> shownIds() const
    {
        QList<ItemId> ids;
        for (const ClipboardItem &item : m_view->cardModel().items())
            ids.append(item.id);
        return ids;
    }

    Motion m_motion { [] { return std::optional<bool>(false); } };
    DropGeometry m_registry;
    std::unique_ptr<ArrangeCollectionView> m_view;
};

} // namespace mopsel::test
