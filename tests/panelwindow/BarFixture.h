// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include "Core/Panel/SearchModel.h"
#include "UI/Panel/Bar/UnifiedBar.h"
#include "UI/Panel/Keyboard/PanelKeyboard.h"
#include "panelwindow/PanelFixture.h"

namespace mopsel::test {

// The unified bar in the real panel (controller, root view and key map on a real store),
// offscreen, with the keys sent through Qt as the key map sees them.
class BarFixture : public PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        animationsOff();
        m_store->search().setDebounceInterval(std::chrono::milliseconds(30));
        PanelController::Options opts = options();
        opts.keyHandler = [this](QKeyEvent &event) { return m_keys->handleKey(event); };
        makeController(std::move(opts));
        m_keys = std::make_unique<PanelKeyboard>(*m_controller, *m_store, *m_settings,
                                                 PanelKeyboard::Hooks {});
    }

    void TearDown() override
    {
        m_keys.reset();
        PanelFixture::TearDown();
    }

    UnifiedBar &bar()
    {
        if (!m_controller->isVisible()) {
            m_controller->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_controller->window()));
        }
        QApplication::processEvents();
        return *m_controller->rootView()->bar();
    }

    // A key press through Qt to the focused widget (else the panel), as the key map sees it.
    void press(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               const QString &text = {})
    {
        QWidget *target = QApplication::focusWidget();
        if (!target)
            target = m_controller->window();
        m_events.push_back(
            std::make_unique<QKeyEvent>(QEvent::KeyPress, qtKey, modifiers, 0, 0, 0, text));
        QApplication::sendEvent(target, m_events.back().get());
    }

    void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    // The controls on screen, by arrangement row.
    QList<UnifiedBar::Control> shown(const QList<UnifiedBar::Control> &among) const
    {
        QList<UnifiedBar::Control> visible;
        for (const UnifiedBar::Control c : among) {
            if (m_controller->rootView()->bar()->control(c)->isVisible())
                visible.append(c);
        }
        return visible;
    }

    std::unique_ptr<PanelKeyboard> m_keys;
    std::vector<std::unique_ptr<QKeyEvent>> m_events;
};

} // namespace mopsel::test
