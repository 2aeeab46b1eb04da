// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace mopsel::test {

// True when the tests run on a real X server (the x11 label under test.sh).
bool isX11();

// Sets an environment variable for the lifetime of the guard and restores the old value.
class EnvGuard
{
public:
    EnvGuard(const char *name, const QByteArray &value);
    ~EnvGuard();
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

private:
    const char *m_name;
    QByteArray m_old;
    bool m_hadValue;
};

// Whether two existing paths lie on different file systems (no hard link joins them).
bool onDifferentFileSystems(const QString &a, const QString &b);

// Absolute path of a file under tests/data.
QString testDataPath(const QString &relative);

} // namespace mopsel::test

// Skips the current test unless it runs on an X server.
#define MOPSEL_REQUIRE_X11()                                                                       \
    do {                                                                                           \
        if (!::mopsel::test::isX11())                                                              \
            GTEST_SKIP() << "needs an X server (run through test.sh)";                            \
    } while (false)
