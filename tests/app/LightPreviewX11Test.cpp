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

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRect>
#include <QTest>
#include <QUrl>

#include "support/DesktopTools.h"
#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using test::geometryOf;
using test::runTool;
using test::visibleWindows;

class LightPreviewRun : public test::ProgramRun
{
protected:
    LightPreviewRun()
    {
        m_options.tools = { u"xdotool"_s, u"xclip"_s, u"sqlite3"_s, u"ffmpeg"_s };
        m_options.folders = { u"files"_s };
        m_options.release = { u"keyup"_s, u"ctrl"_s, u"alt"_s, u"v"_s };
    }

    QString languageSetting() const override { return u"en"_s; }

    int historySize() const
    {
        return sql(u"SELECT count(*) FROM items WHERE in_history = 1;"_s).toInt();
    }

    // Puts `bytes` of `type` on the clipboard and waits for the history to grow.
    void copy(const QByteArray &bytes, const QString &type = u"UTF8_STRING"_s)
    {
        const int before = historySize();
        putOnClipboard(bytes, type);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QTest::qWaitFor([&] { return historySize() > before; }, 10000))
            << type.toStdString();
    }

    void click(QPoint at)
    {
        xdotool({ u"mousemove"_s, QString::number(at.x()), QString::number(at.y()), u"click"_s,
                  u"1"_s });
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
    // The popover once it stands somewhere other than `before`: where it follows the selection.
    std::optional<QRect> waitForPopoverMovedFrom(const QRect &before)
    {
        std::optional<QRect> found;
        (void)QTest::qWaitFor(
            [&] {
                found = popover();
                return found && *found != before;
            },
            5000);
        return found;
    }
    QString primarySelection() const
    {
        return runTool(u"xclip"_s, { u"-selection"_s, u"primary"_s, u"-o"_s });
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
    QString clipboardText() const
    {
        return runTool(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-o"_s });
    }

    // The seven light items, the GIF copied first, so that the short text is the newest card.
    void seedHistory()
    {
        const QString gif = path(u"files/moving.gif"_s);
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
        const QString png = path(u"files/picture.png"_s);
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
            stopProgram();
            setSetting(u"appLanguage"_s, language);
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
            const std::optional<QRect> shown
                = card > 0 ? waitForPopoverMovedFrom(*last) : waitForPopover();
            ASSERT_TRUE(shown) << m_log.constData();
            if (card > 0) {
                EXPECT_NE(*shown, *last) << "the popover did not follow the selection";
            }
            last = shown;
            // Beside its card: it touches the panel's cards from above, inside the screen.
            EXPECT_GE(shown->top(), 0);
            EXPECT_LT(shown->top(), frame->bottom());
            EXPECT_EQ(activeWindow(), m_receiverId);
            screenshot(u"light-preview-%1-%2"_s.arg(language, QLatin1String(names[card])));
            if (card == 1) {
                // The end of the long text, with the note on what was left out.
                const qsizetype wheeled = log().size();
                xdotool({ u"mousemove"_s, QString::number(shown->center().x()),
                          QString::number(shown->center().y()), u"click"_s, u"--repeat"_s,
                          u"60"_s, u"--delay"_s, u"10"_s, u"5"_s });
                // That the wheel leaves it open shows at the next arrow, which only moves a
                // popover that is there.
                ASSERT_TRUE(waitForLog("light preview text scrolled to its end", 10000, wheeled))
                    << m_log.constData();
                screenshot(u"light-preview-%1-long-text-end"_s.arg(language));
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
    ASSERT_TRUE(shown) << log().constData();
    screenshot(u"light-preview-colour-before-click"_s);
    // The three format chips lie in a row at the bottom, over the arrow; the middle one is the
    // rgb text.
    click(QPoint(shown->center().x(), shown->bottom() - 32));
    // The copy shows that the program has taken the click.
    EXPECT_TRUE(QTest::qWaitFor([&] { return clipboardText() == u"rgb(255, 204, 0)"; }, 10000))
        << clipboardText().toStdString();
    screenshot(u"light-preview-colour-clicked"_s);
    EXPECT_TRUE(popover()) << log().constData();
    EXPECT_TRUE(panel()) << log().constData();
    EXPECT_EQ(activeWindow(), m_receiverId);

    // The long text: a drag inside selects text and keeps both open.
    keys({ u"Escape"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popover(); }, 5000));
    keys({ u"Left"_s, u"Left"_s, u"space"_s });
    shown = waitForPopover();
    ASSERT_TRUE(shown) << log().constData();
    xdotool({ u"mousemove"_s, QString::number(shown->left() + 30),
              QString::number(shown->top() + 30), u"mousedown"_s, u"1"_s, u"mousemove"_s,
              QString::number(shown->left() + 200), QString::number(shown->top() + 80),
              u"mouseup"_s, u"1"_s });
    // The selection, made at the release, becomes the primary selection of the X server.
    const QString sentences = u"The quick brown fox jumps over the lazy dog. "_s.repeated(40);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QString selected = primarySelection();
            return selected.size() > 3 && sentences.contains(selected.simplified());
        },
        10000))
        << primarySelection().toStdString();
    screenshot(u"light-preview-text-selected"_s);
    EXPECT_TRUE(popover()) << log().constData();
    EXPECT_TRUE(panel()) << log().constData();
    EXPECT_EQ(activeWindow(), m_receiverId);
    // The keys are still the panel's: the arrow moves the selection, the popover follows.
    const QSize longSize = shown->size();
    keys({ u"Left"_s });
    shown = waitForPopoverMovedFrom(*shown);
    ASSERT_TRUE(shown) << log().constData();
    EXPECT_NE(shown->size(), longSize);

    // A click elsewhere in the panel (the empty part of the tab rail) closes only the popover.
    click(frame->topLeft() + QPoint(80, 400));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover(); }, 3000)) << log().constData();
    EXPECT_TRUE(panel()) << log().constData();
    screenshot(u"light-preview-closed-by-panel-click"_s);

    // A click into the receiver closes both, and the next keys reach the receiver.
    keys({ u"space"_s });
    ASSERT_TRUE(waitForPopover()) << log().constData();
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
    setSetting(u"panelLayoutMode"_s, u"classic"_s);
    launch();
    seedHistory();
    openPanel();
    const std::optional<QRect> strip = panel();
    ASSERT_TRUE(strip);
    const QStringList screen = runTool(u"xdotool"_s, { u"getdisplaygeometry"_s }).split(u' ');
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
    screenshot(u"light-preview-classic-strip"_s);
}

} // namespace
} // namespace mopsel
