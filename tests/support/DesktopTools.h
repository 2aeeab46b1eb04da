// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace mopsel::test {

// Runs a desktop tool (xdotool, xwininfo, xrandr, xprop) to its end, at most 10 s, and answers
// its standard output trimmed; `exitCode` gets -1 when it had to be stopped or crashed.
QString runTool(const QString &program, const QStringList &arguments, int *exitCode = nullptr);

// As runTool, at most 10 s, while this process's event loop keeps running: for a tool that
// talks to the test's own windows or reads the clipboard the test serves. `exitCode` gets -1
// when the tool did not start, had to be stopped or crashed.
QString runToolServing(const QString &program, const QStringList &arguments,
                       int *exitCode = nullptr);

// What xclip, another client, reads of a target of the clipboard, as a paste in another program
// would read it; none when it failed or took over 10 s. The event loop keeps running meanwhile,
// so the answer may come from this process's own clipboard.
std::optional<QByteArray> xclipRead(const QString &target);

// Runs xdotool to its end (as runTool); a failure names its arguments.
void xdotool(const QStringList &arguments);

// The ids of the visible windows whose title matches `pattern`, from xdotool.
QStringList visibleWindows(const QString &pattern);

// A window's geometry as xdotool's getwindowgeometry reports it.
QRect geometryOf(const QString &window);

// A window's outer frame (with the window manager's decoration), from xwininfo.
struct WindowFrame
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
WindowFrame frameOf(const QString &window);

// The X screen split into a left and a right RandR monitor for as long as this lives.
class SplitScreen
{
public:
    SplitScreen();
    ~SplitScreen();
    SplitScreen(const SplitScreen &) = delete;
    SplitScreen &operator=(const SplitScreen &) = delete;

    // False when the server could not be split (one screen only).
    bool isSplit() const { return m_monitors.size() == 2; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The horizontal centre of the right monitor (of the screen when not split).
    int rightCentreX() const { return isSplit() ? m_width * 3 / 4 : m_width / 2; }

private:
    QStringList m_monitors;
    int m_width = 0;
    int m_height = 0;
};

// Whether `window` comes to be centred on the monitor under the pointer, the right one of
// `screen`, within 5 s: its frame's centre within 8 pixels across and 40 down (the title bar).
// The last frame seen goes to `frame` and into the failure's message.
::testing::AssertionResult becomesCentred(const QString &window, const SplitScreen &screen,
                                          WindowFrame *frame = nullptr);

} // namespace mopsel::test
