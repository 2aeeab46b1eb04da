// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

#include "Platform/WindowSystem.h"

namespace mopsel::test {

// A desktop whose active window the test sets. Header-only.
class FakeWindowSystem final : public WindowSystem
{
public:
    void setActive(std::optional<ActiveWindow> window) { m_active = std::move(window); }
    void setActiveApp(const QString &identifier, const QString &name)
    {
        m_active = ActiveWindow { .windowId = 1, .pid = 1, .app = { identifier, name } };
    }

    std::optional<ActiveWindow> activeWindow() override
    {
        ++m_queries;
        return m_active;
    }
    bool activate(const ActiveWindow &window) override
    {
        m_activated.append(window);
        return true;
    }

    int queries() const { return m_queries; }
    const QList<ActiveWindow> &activated() const { return m_activated; }

private:
    std::optional<ActiveWindow> m_active;
    QList<ActiveWindow> m_activated;
    int m_queries = 0;
};

} // namespace mopsel::test
