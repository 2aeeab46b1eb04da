// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>

#include <QByteArray>
#include <QString>

class QImage;
class QObject;
class QSize;

namespace mopsel::test {

// True when the tests run on a real X server (the x11 label under test.sh).
bool isX11();

// Sets (or, given std::nullopt, unsets) an environment variable for the lifetime of the guard
// and restores the old value, also when an assertion ends the test early.
class EnvGuard
{
public:
    EnvGuard(const char *name, const QByteArray &value);
    EnvGuard(const char *name, std::nullopt_t);
    ~EnvGuard();
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

private:
    const char *m_name;
    QByteArray m_old;
    bool m_hadValue;
};

// Sends a marker through the event queue of `receiver`'s thread, behind everything posted there so
// far, and waits until it has been handled: what was queued before it (a read, a write, a report)
// has run by then. A test shows that something did not happen this way, not by waiting a while.
bool passMarker(QObject &receiver, int timeoutMs = 10000);
// The same through the queue of the GUI thread.
bool passMarker();
// Starts a timer of `delay` on the GUI thread and waits until it has fired: a timer of the same
// length started before it (a delayed step of the program) has fired by then.
bool passTimerMarker(std::chrono::milliseconds delay, int timeoutMs = 10000);

// Whether two existing paths lie on different file systems (no hard link joins them).
bool onDifferentFileSystems(const QString &a, const QString &b);

// Absolute path of a file under tests/data.
QString testDataPath(const QString &relative);

// The largest difference of any channel (alpha included) between two pictures; more than 255
// when their sizes differ.
int largestChannelDifference(const QImage &a, const QImage &b);

// A GIF of one 2 × 2 frame on a screen of `screen`, black but for one white pixel. For a large
// screen, the size Qt's reader names beforehand takes the frame's width, while it decodes the
// whole screen.
QByteArray gifOnScreen(QSize screen);

// Pictures of what a test drew or showed, for a person to look at: written only when
// MOPSEL_SCREENSHOT_DIR names a folder, as NAME.png there. A usual run writes none.
// The path a picture called `name` goes to; nothing when no pictures are wanted.
std::optional<QString> screenshotPath(const QString &name);
// Saves the image when pictures are wanted; false only when that failed.
bool saveScreenshot(const QImage &image, const QString &name);
// Saves the X screen, or one window by its id, with ImageMagick's import when pictures are wanted,
// once two grabs in a row agree (the events of this process run between them).
void grabScreenshot(const QString &name, const QString &window = QString());

} // namespace mopsel::test

// Skips the current test unless it runs on an X server.
#define MOPSEL_REQUIRE_X11()                                                                       \
    do {                                                                                           \
        if (!::mopsel::test::isX11())                                                              \
            GTEST_SKIP() << "needs an X server (run through test.sh)";                            \
    } while (false)
