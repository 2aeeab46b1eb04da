// SPDX-License-Identifier: GPL-3.0-or-later
// The built program on the X server with openbox: a history of light items copied with xclip (a
// short text, a long text, JSON, a colour, a shell script, a PNG and a GIF), the panel opened
// with Ctrl+Alt+V over the keyboard tests' receiving window, and Space on each card. The light
// preview opens beside its card in a window of its own while the receiver stays the active
// window and the panel keeps the keys; clicks inside it, beside it in the panel and in the
// receiver close what they should. Screenshots of every popover, in English and Traditional
// Chinese, and of the classic strip's.
#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

QString output(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(3000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QRect geometryOf(const QString &window)
{
    QRect frame;
    for (const QString &line :
         output(u"xdotool"_s, { u"getwindowgeometry"_s, u"--shell"_s, window }).split(u'\n')) {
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

class LightPreviewRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MOPSEL_REQUIRE_X11();
        for (const char *tool : { "xdotool", "xclip", "sqlite3", "ffmpeg" }) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool;
        }
        ASSERT_TRUE(m_home.isValid());
        for (const char *folder : { "data", "config", "runtime", "files" })
            ASSERT_TRUE(QDir(m_home.path()).mkdir(QString::fromLatin1(folder)));
        QFile::setPermissions(m_home.filePath(u"runtime"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner);
        QSettings settings(configFile(), QSettings::IniFormat);
        settings.setValue(u"hasCompletedOnboarding"_s, true);
        settings.setValue(u"interfaceAnimations"_s, false);
        settings.setValue(u"soundEffects"_s, false);
        settings.setValue(u"appLanguage"_s, u"en"_s);

        m_receiver.start(QString::fromUtf8(MOPSEL_INPUT_HELPER), { u"receive"_s });
        ASSERT_TRUE(m_receiver.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return lines().contains(u"ready"_s); }, 10000));
        m_receiverId = output(u"xdotool"_s, { u"search"_s, u"--name"_s, u"^Paste receiver$"_s });
        ASSERT_FALSE(m_receiverId.isEmpty());
    }

    void TearDown() override
    {
        if (!test::isX11())
            return;
        output(u"xdotool"_s, { u"keyup"_s, u"ctrl"_s, u"alt"_s, u"v"_s });
        quit();
        if (m_receiver.state() != QProcess::NotRunning) {
            m_receiver.terminate();
            if (!m_receiver.waitForFinished(20000))
                m_receiver.kill();
        }
    }

    QString configFile() const { return m_home.filePath(u"config/Mopsel/Mopsel.conf"_s); }

    void launch()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, m_home.filePath(u"runtime"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"MOPSEL_LOG"_s, u"stderr"_s);
        env.insert(u"MOPSEL_DEBUG"_s, u"1"_s);
        m_log.clear();
        m_program.setProcessEnvironment(env);
        m_program.start(QString::fromUtf8(MOPSEL_PROGRAM), {});
        ASSERT_TRUE(m_program.waitForStarted(5000));
        ASSERT_TRUE(waitForLog("launch finished", 20000)) << m_log.constData();
    }

    void quit()
    {
        if (m_program.state() == QProcess::NotRunning)
            return;
        m_program.terminate();
        if (!m_program.waitForFinished(20000))
            m_program.kill();
        m_program.waitForFinished(3000);
    }

    bool waitForLog(const QByteArray &text, int timeoutMs)
    {
        return QTest::qWaitFor(
            [&] {
                m_log += m_program.readAllStandardError();
                return m_log.contains(text);
            },
            timeoutMs);
    }

    int historySize() const
    {
        return output(u"sqlite3"_s,
                      { m_home.filePath(u"data/Mopsel/mopsel.sqlite3"_s),
                        u"SELECT count(*) FROM items WHERE in_history = 1;"_s })
            .toInt();
    }

    // Puts `bytes` of `type` on the clipboard and waits for the history to grow.
    void copy(const QByteArray &bytes, const QString &type = u"UTF8_STRING"_s)
    {
        const int before = historySize();
        QProcess xclip;
        xclip.start(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-t"_s, type, u"-i"_s });
        ASSERT_TRUE(xclip.waitForStarted(5000));
        xclip.write(bytes);
        xclip.closeWriteChannel();
        ASSERT_TRUE(xclip.waitForFinished(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return historySize() > before; }, 10000))
            << type.toStdString();
    }

    QStringList lines()
    {
        m_received += m_receiver.readAllStandardOutput();
        return QString::fromUtf8(m_received).split(u'\n', Qt::SkipEmptyParts);
    }

    QString typed()
    {
        QString text;
        for (const QString &line : lines()) {
            if (line.startsWith(u"typed:"))
                text += line.mid(6);
        }
        return text;
    }

    QStringList pasted()
    {
        QStringList texts;
        for (const QString &line : lines()) {
            if (line.startsWith(u"pasted:"))
                texts.append(line.mid(7));
        }
        return texts;
    }

    void xdotool(const QStringList &arguments)
    {
        QProcess process;
        process.start(u"xdotool"_s, arguments);
        ASSERT_TRUE(process.waitForFinished(10000));
        ASSERT_EQ(process.exitCode(), 0) << arguments.join(u' ').toStdString();
    }

    void keys(const QStringList &names)
    {
        QStringList arguments { u"key"_s, u"--delay"_s, u"60"_s };
        arguments += names;
        xdotool(arguments);
        QTest::qWait(300);
    }

    void click(QPoint at)
    {
        xdotool({ u"mousemove"_s, QString::number(at.x()), QString::number(at.y()), u"click"_s,
                  u"1"_s });
        QTest::qWait(500);
    }

    void openPanel()
    {
        xdotool({ u"windowactivate"_s, u"--sync"_s, m_receiverId });
        const qsizetype shown = m_log.count("panel shown");
        xdotool({ u"keydown"_s, u"ctrl"_s, u"keydown"_s, u"alt"_s, u"keydown"_s, u"v"_s, u"keyup"_s,
                  u"v"_s, u"keyup"_s, u"alt"_s, u"keyup"_s, u"ctrl"_s });
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                m_log += m_program.readAllStandardError();
                return m_log.count("panel shown") > shown;
            },
            10000))
            << m_log.constData();
        QTest::qWait(400);
    }

    QStringList visibleWindows(const QString &name) const
    {
        return output(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--name"_s, name })
            .split(u'\n', Qt::SkipEmptyParts);
    }
    // The light preview's window on screen, if one is.
    std::optional<QRect> popover() const
    {
        const QStringList ids = visibleWindows(u"^Mopsel Preview$"_s);
        if (ids.isEmpty())
            return std::nullopt;
        return geometryOf(ids.first());
    }
    std::optional<QRect> waitForPopover()
    {
        std::optional<QRect> found;
        (void)QTest::qWaitFor([&] { return (found = popover()).has_value(); }, 5000);
        return found;
    }
    // The panel: the largest window named like it (the preview window shares its name).
    std::optional<QRect> panel() const
    {
        std::optional<QRect> largest;
        for (const QString &id : visibleWindows(u"^Mopsel$"_s)) {
            const QRect frame = geometryOf(id);
            if (!largest || frame.width() * frame.height() > largest->width() * largest->height())
                largest = frame;
        }
        return largest;
    }
    QString activeWindow() const { return output(u"xdotool"_s, { u"getactivewindow"_s }); }
    QString clipboardText() const
    {
        return output(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s });
    }

    void shot(const QString &name)
    {
        if (const QString folder = qEnvironmentVariable("MOPSEL_SCREENSHOT_DIR"); !folder.isEmpty())
            output(u"import"_s, { u"-window"_s, u"root"_s, folder + u'/' + name });
    }

    // The seven light items, the GIF copied first, so that the short text is the newest card.
    void seedHistory()
    {
        const QString gif = m_home.filePath(u"files/moving.gif"_s);
        QProcess ffmpeg;
        ffmpeg.start(u"ffmpeg"_s,
                     { u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                       u"testsrc=size=160x120:rate=8:duration=2"_s, gif });
        ASSERT_TRUE(ffmpeg.waitForFinished(60000));
        ASSERT_EQ(ffmpeg.exitCode(), 0);
        copy(QUrl::fromLocalFile(gif).toEncoded() + "\r\n", u"text/uri-list"_s);

        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(QColor(70, 130, 180));
        {
            QPainter painter(&picture);
            painter.fillRect(QRect(30, 30, 120, 80), QColor(250, 200, 40));
            painter.setPen(Qt::white);
            painter.drawText(QRect(0, 120, 300, 60), Qt::AlignCenter, u"300 x 200"_s);
        }
        const QString png = m_home.filePath(u"files/picture.png"_s);
        ASSERT_TRUE(picture.save(png));
        QFile file(png);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        copy(file.readAll(), u"image/png"_s);

        copy("#!/bin/sh\nset -eu\nfor name in \"$@\"; do\n    if [ -f \"$name\" ]; then\n"
             "        echo \"file: $name\"\n    fi\ndone\nexit 0\n");
        copy("#FFCC00");
        copy("{\"name\": \"Mopsel\", \"tags\": [\"clipboard\", \"history\"], "
             "\"window\": {\"width\": 990, \"height\": 640}, \"pinned\": false}");
        QByteArray longText;
        while (longText.size() < 5000)
            longText += "The quick brown fox jumps over the lazy dog. ";
        longText.truncate(5000);
        copy(longText);
        copy("Short note");
        ASSERT_EQ(historySize(), 7);
    }

    QTemporaryDir m_home;
    QProcess m_program;
    QProcess m_receiver;
    QByteArray m_log;
    QByteArray m_received;
    QString m_receiverId;
};

TEST_F(LightPreviewRun, SpaceShowsEachLightCardsPopoverWhileTheReceiverKeepsTheFocus)
{
    launch();
    seedHistory();
    const char *const names[]
        = { "short-text", "long-text", "json", "colour", "script", "png", "gif" };

    for (const QString &language : { u"en"_s, u"zh-Hant"_s }) {
        SCOPED_TRACE(language.toStdString());
        if (language != u"en") {
            quit();
            QSettings(configFile(), QSettings::IniFormat).setValue(u"appLanguage"_s, language);
            launch();
        }
        openPanel();
        const std::optional<QRect> frame = panel();
        ASSERT_TRUE(frame);
        EXPECT_FALSE(popover());
        // The newest card is selected; Space opens its popover, each arrow moves the selection
        // and the popover follows.
        keys({ u"space"_s });
        std::optional<QRect> last;
        for (int card = 0; card < 7; ++card) {
            SCOPED_TRACE(names[card]);
            if (card > 0)
                keys({ u"Right"_s });
            const std::optional<QRect> shown = waitForPopover();
            ASSERT_TRUE(shown) << m_log.constData();
            if (card > 0) {
                EXPECT_NE(*shown, *last) << "the popover did not follow the selection";
            }
            last = shown;
            // Beside its card: it touches the panel's cards from above, inside the screen.
            EXPECT_GE(shown->top(), 0);
            EXPECT_LT(shown->top(), frame->bottom());
            EXPECT_EQ(activeWindow(), m_receiverId);
            shot(u"light-preview-%1-%2.png"_s.arg(language, QLatin1String(names[card])));
            if (card == 1) {
                // The end of the long text, with the note on what was left out.
                xdotool({ u"mousemove"_s, QString::number(shown->center().x()),
                          QString::number(shown->center().y()), u"click"_s, u"--repeat"_s,
                          u"60"_s, u"--delay"_s, u"10"_s, u"5"_s });
                QTest::qWait(400);
                shot(u"light-preview-%1-long-text-end.png"_s.arg(language));
                EXPECT_TRUE(popover());
            }
        }
        keys({ u"Escape"_s });
        EXPECT_TRUE(QTest::qWaitFor([&] { return !popover(); }, 3000));
        EXPECT_TRUE(panel());
        keys({ u"Escape"_s });
        EXPECT_TRUE(QTest::qWaitFor([&] { return !panel(); }, 3000));
    }
    EXPECT_EQ(typed(), QString());
    EXPECT_EQ(pasted(), QStringList());
}

TEST_F(LightPreviewRun, ClicksInsideBesideAndOutsideThePopover)
{
    launch();
    seedHistory();
    openPanel();
    const std::optional<QRect> frame = panel();
    ASSERT_TRUE(frame);

    // The colour card, fourth: its chip copies.
    keys({ u"Right"_s, u"Right"_s, u"Right"_s, u"space"_s });
    std::optional<QRect> shown = waitForPopover();
    ASSERT_TRUE(shown);
    shot(u"light-preview-colour-before-click.png"_s);
    // The three format chips lie in a row at the bottom, over the arrow; the middle one is the
    // rgb text.
    click(QPoint(shown->center().x(), shown->bottom() - 32));
    shot(u"light-preview-colour-clicked.png"_s);
    EXPECT_TRUE(popover());
    EXPECT_TRUE(panel());
    EXPECT_TRUE(QTest::qWaitFor([&] { return clipboardText() == u"rgb(255, 204, 0)"; }, 3000))
        << clipboardText().toStdString();
    EXPECT_EQ(activeWindow(), m_receiverId);

    // The long text: a drag inside selects text and keeps both open.
    keys({ u"Escape"_s });
    keys({ u"Left"_s, u"Left"_s, u"space"_s });
    shown = waitForPopover();
    ASSERT_TRUE(shown);
    xdotool({ u"mousemove"_s, QString::number(shown->left() + 30),
              QString::number(shown->top() + 30), u"mousedown"_s, u"1"_s, u"mousemove"_s,
              QString::number(shown->left() + 200), QString::number(shown->top() + 80),
              u"mouseup"_s, u"1"_s });
    QTest::qWait(500);
    shot(u"light-preview-text-selected.png"_s);
    EXPECT_TRUE(popover());
    EXPECT_TRUE(panel());
    EXPECT_EQ(activeWindow(), m_receiverId);
    // The keys are still the panel's: the arrow moves the selection, the popover follows.
    const QSize longSize = shown->size();
    keys({ u"Left"_s });
    shown = waitForPopover();
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->size(), longSize);

    // A click elsewhere in the panel (the empty part of the tab rail) closes only the popover.
    click(frame->topLeft() + QPoint(80, 400));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover(); }, 3000));
    EXPECT_TRUE(panel());
    shot(u"light-preview-closed-by-panel-click.png"_s);

    // A click into the receiver closes both, and the next keys reach the receiver.
    keys({ u"space"_s });
    ASSERT_TRUE(waitForPopover());
    // The receiver's left part: the panel may cover the rest of it.
    const QRect receiver = geometryOf(m_receiverId);
    const QPoint inReceiver(receiver.left() + 10, receiver.center().y());
    ASSERT_FALSE(frame->contains(inReceiver));
    click(inReceiver);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover() && !panel(); }, 3000));
    xdotool({ u"type"_s, u"--delay"_s, u"40"_s, u"after"_s });
    EXPECT_TRUE(QTest::qWaitFor([&] { return typed() == u"after"; }, 5000))
        << typed().toStdString();
}

TEST_F(LightPreviewRun, InTheClassicStripThePopoverOpensAboveItsCard)
{
    QSettings(configFile(), QSettings::IniFormat).setValue(u"panelLayoutMode"_s, u"classic"_s);
    launch();
    seedHistory();
    openPanel();
    const std::optional<QRect> strip = panel();
    ASSERT_TRUE(strip);
    const QStringList screen = output(u"xdotool"_s, { u"getdisplaygeometry"_s }).split(u' ');
    ASSERT_EQ(screen.size(), 2);
    EXPECT_GE(strip->bottom(), screen.at(1).toInt() - 20);
    keys({ u"Right"_s, u"space"_s });
    const std::optional<QRect> shown = waitForPopover();
    ASSERT_TRUE(shown);
    // Its arrow touches the card, which lies inside the strip under the strip's top.
    EXPECT_LT(shown->top(), strip->top());
    EXPECT_GT(shown->bottom(), strip->top());
    EXPECT_LT(shown->bottom(), strip->top() + 80);
    EXPECT_EQ(activeWindow(), m_receiverId);
    shot(u"light-preview-classic-strip.png"_s);
}

} // namespace
} // namespace mopsel
