// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include "../store/StoreFixture.h"
#include "App/MenuActions.h"

namespace mopsel::test {

// A store on a real database (the store tests' fixture) plus menu-action hooks that record what
// they were asked to do, with a panel, a paste stack and an emoji picker that keep their state.
class ShellFixture : public StoreFixture
{
protected:
    MenuActions::Hooks hooks()
    {
        return {
            .isPanelVisible = [this] { return m_panelVisible; },
            .showPanel =
                [this] {
                    m_panelVisible = true;
                    ++m_panelShown;
                },
            .hidePanel = [this] { m_panelVisible = false; },
            .showArrangeMode =
                [this] {
                    m_panelVisible = true;
                    m_arrangeMode = true;
                },
            .isStackActive = [this] { return m_stackActive; },
            .activateStack = [this] { m_stackActive = true; },
            .deactivateStack = [this] { m_stackActive = false; },
            .isEmojiVisible = [this] { return m_emojiVisible; },
            .setEmoji = [this](bool visible) { m_emojiVisible = visible; },
            .openSettings = [this] { ++m_settingsOpened; },
            .showAbout = [this] { ++m_aboutShown; },
            .showStats = [this](const QList<ClipboardItem> &items) { m_statsItems = items; },
            .checkForUpdates = [this] { ++m_updateChecks; },
            .requestQuit = [this] { ++m_quitRequests; },
        };
    }

    bool m_panelVisible = false;
    int m_panelShown = 0;
    bool m_arrangeMode = false;
    bool m_stackActive = false;
    bool m_emojiVisible = false;
    int m_settingsOpened = 0;
    int m_aboutShown = 0;
    QList<ClipboardItem> m_statsItems;
    int m_updateChecks = 0;
    int m_quitRequests = 0;
};

} // namespace mopsel::test
