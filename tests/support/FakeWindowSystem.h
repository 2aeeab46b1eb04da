// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QStringList>

#include "Platform/WindowSystem.h"

namespace mopsel::test {

// A desktop whose active window the test sets. Header-only.
class FakeWindowSystem final : public WindowSystem
{
public:
    // An empty optional stands for a desktop with no active window.
    void setActive(std::optional<ActiveWindow> window) { m_active = std::move(window); }
    void setActiveApp(const QString &identifier, const QString &name)
    {
        // Each application set this way has the same window id and pid; a test that must tell
        // windows apart by them uses setActive().
        m_active = ActiveWindow { .windowId = 1, .pid = 1, .app = { identifier, name } };
    }

    std::optional<ActiveWindow> activeWindow() override
    {
        ++m_queries;
        return m_active;
    }
    bool activate(const ActiveWindow &window) override
    {
        // Only recorded: m_active stays as it was, so activeWindow() goes on answering the earlier
        // window until the test sets another.
        m_activated.append(window);
        return true;
    }

    // What runningApplications() answers, and the installed applications' names by identifier.
    QList<AppIdentity> running;
    QHash<QString, QString> installedNames;
    // One entry for each runningApplications() call, in order; the locales given to
    // applicationName() are not kept.
    QList<QStringList> nameLocaleRequests;

    QList<AppIdentity> runningApplications(const QStringList &nameLocales) override
    {
        nameLocaleRequests.append(nameLocales);
        return running;
    }
    std::optional<QString> applicationName(const QString &identifier,
                                           const QStringList &) override
    {
        // The locales play no part in the lookup, and an identifier the test did not enter has no
        // name.
        if (auto it = installedNames.constFind(identifier); it != installedNames.cend())
            return *it;
        return std::nullopt;
    }

    int queries() const { return m_queries; }
    const QList<ActiveWindow> &activated() const { return m_activated; }

private:
    std::optional<ActiveWindow> m_active;
    QList<ActiveWindow> m_activated;
    int m_queries = 0;
};

} // namespace mopsel::test
