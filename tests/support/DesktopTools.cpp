// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/DesktopTools.h"

#include <cstdlib>

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace mopsel::test {

// Blocks the calling thread in waitForFinished, so this process's event loop stands still
// meanwhile. A tool that needs an answer from the test's own windows or clipboard goes through
// runToolServing instead.
QString runTool(const QString &program, const QStringList &arguments, int *exitCode)
{
    QProcess process;
    process.start(program, arguments);
    // Generous: a tool that writes a long history into the database takes a while on a loaded
    // machine, and one that hangs is still ended.
    if (!process.waitForFinished(60000)) {
        // A program that could not start also ends up here, because waitForFinished is false for
        // it too; the caller then gets an empty string and -1.
        process.kill();
        process.waitForFinished(3000);
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    // QProcess's exit code means something only after a normal exit, so a crash is turned into -1.
    // The output is returned whatever the code was, so a caller that cares has to pass `exitCode`.
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

std::optional<QByteArray> xclipRead(const QString &target)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                { QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                  QStringLiteral("-t"), target });
    // qWaitFor keeps handling events, which lets this process answer xclip when it owns the
    // clipboard itself. A blocking wait would leave xclip waiting for data that this very thread
    // has to deliver.
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000))
        return std::nullopt;
    if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0)
        return std::nullopt;
    // Not trimmed or decoded, unlike runTool's answer: the target may be an image, or text whose
    // trailing newline matters.
    return xclip.readAllStandardOutput();
}

QString runToolServing(const QString &program, const QStringList &arguments, int *exitCode)
{
    QProcess process;
    process.start(program, arguments);
    // The start is waited for first because a program that failed to start is NotRunning as well,
    // and the second wait alone would take it for one that had finished.
    if (!process.waitForStarted(5000)
        || !QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000)) {
        process.kill();
        process.waitForFinished(3000);
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void xdotool(const QStringList &arguments)
{
    int code = 0;
    runTool(u"xdotool"_s, arguments, &code);
    // EXPECT does not end the test, so the steps after a failed xdotool call still run.
    EXPECT_EQ(code, 0) << arguments.join(u' ').toStdString();
}

QStringList visibleWindows(const QString &pattern)
{
    // Without SkipEmptyParts, no match would give a list holding one empty id instead of an empty
    // list.
    return runTool(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, pattern })
        .split(u'\n', Qt::SkipEmptyParts);
}

QRect geometryOf(const QString &window)
{
    // The lines may come in any order: moveLeft and moveTop keep the size, setWidth and setHeight
    // keep the top left corner. Other keys are passed over, and with no output the rectangle stays
    // empty.
    QRect frame;
    for (const QString &line :
         runTool(u"xdotool"_s, { u"getwindowgeometry"_s, u"--shell"_s, window }).split(u'\n')) {
        const QString value = line.section(u'=', 1);
        if (line.startsWith(u"X="))
            frame.moveLeft(value.toInt());
        else if (line.startsWith(u"Y="))
            frame.moveTop(value.toInt());
        else if (line.startsWith(u"WIDTH="))
            frame.setWidth(value.toInt());
        else if (line.startsWith(u"HEIGHT="))
            frame.setHeight(value.toInt());
    }
    return frame;
}

WindowFrame frameOf(const QString &window)
{
    const QString info = runTool(u"xwininfo"_s, { u"-id"_s, window });
    // Takes the first match of the label, with a minus sign allowed for a window that reaches past
    // the left or top edge. A label that is not found gives 0.
    const auto number = [&info](const QString &label) {
        const QRegularExpression pattern(QRegularExpression::escape(label) + u":\\s+(-?\\d+)"_s);
        return pattern.match(info).captured(1).toInt();
    };
    return { number(u"Absolute upper-left X"_s), number(u"Absolute upper-left Y"_s),
             number(u"Width"_s), number(u"Height"_s) };
}

SplitScreen::SplitScreen()
{
    const QString screen = runTool(u"xdpyinfo"_s, {});
    const QRegularExpressionMatch size
        = QRegularExpression(u"dimensions:\\s+(\\d+)x(\\d+) pixels"_s).match(screen);
    if (!size.hasMatch())
        return;
    m_width = size.captured(1).toInt();
    m_height = size.captured(2).toInt();
    // On a 1920x1080 screen half is 960, so the left monitor is 960/300x1080/300+0+0 and the right
    // one 960/300x1080/300+960+0: pixels, then millimetres, for each side, and the offset last.
    const int half = m_width / 2;
    for (const auto &[name, geometry] :
         { std::pair(u"mopsel-left"_s, u"%1/300x%2/300+0+0"_s.arg(half).arg(m_height)),
           std::pair(u"mopsel-right"_s,
                     u"%1/300x%2/300+%1+0"_s.arg(half).arg(m_height)) }) {
        int status = 0;
        runTool(u"xrandr"_s, { u"--setmonitor"_s, name, geometry, u"none"_s }, &status);
        if (status != 0)
            return;
        // Only monitors that xrandr accepted are listed. If the second is refused, isSplit() is
        // false and the destructor still removes the first.
        m_monitors.append(name);
    }
}

SplitScreen::~SplitScreen()
{
    for (const QString &monitor : std::as_const(m_monitors))
        runTool(u"xrandr"_s, { u"--delmonitor"_s, monitor });
}

::testing::AssertionResult becomesCentred(const QString &window, const SplitScreen &screen,
                                          WindowFrame *frame)
{
    WindowFrame seen;
    const bool centred = QTest::qWaitFor(
        [&] {
            // On a split 1920x1080 screen the target is 1440,540: a frame of 800x600 at 1040,240
            // hits it exactly.
            seen = frameOf(window);
            return std::abs(seen.x + seen.width / 2 - screen.rightCentreX()) <= 8
                && std::abs(seen.y + seen.height / 2 - screen.height() / 2) <= 40;
        },
        5000);
    if (frame)
        *frame = seen;
    return (centred ? ::testing::AssertionSuccess() : ::testing::AssertionFailure())
        << seen.x << "," << seen.y << " " << seen.width << "x" << seen.height;
}

} // namespace mopsel::test
