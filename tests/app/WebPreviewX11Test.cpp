// SPDX-License-Identifier: GPL-3.0-or-later
// The built program on the X server with openbox: a link copied with xclip and a QR code picture
// of it copied as PNG, previewed with Space in the panel. The loopback server sees the browser
// engine's request for the page, which only the web preview makes (the link cards' fetches say
// who they are).
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include "support/DesktopTools.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

class WebPreviewRun : public test::ProgramRun
{
protected:
    WebPreviewRun()
    {
        m_options.tools = { u"xdotool"_s, u"xclip"_s, u"qrencode"_s, u"sqlite3"_s };
        m_options.receiver = false;
        // The page loads with the interface animations on, as most users have them; only the
        // sounds are turned off (writeSettings).
        m_options.quiet = false;
        // The preview and the panel still open are closed before the program is asked to end.
        m_options.release = { u"key"_s, u"--delay"_s, u"80"_s, u"Escape"_s, u"Escape"_s };
    }

    void SetUp() override
    {
        ProgramRun::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
            GTEST_SKIP() << "as root the browser engine needs QTWEBENGINE_DISABLE_SANDBOX=1";
        m_server.serve(u"/page.html"_s,
                       { .body = "<html><head><title>Loopback page</title></head><body>"
                                 "<h1>Hello</h1><a href=\"/other.html\">other</a></body></html>",
                         .contentType = "text/html" });
    }

    void writeSettings(QSettings &settings) override
    {
        settings.setValue(u"soundEffects"_s, false);
    }

    // The libraries the running program has mapped whose names hold the text.
    QStringList mapped(const QString &name) const
    {
        QFile maps(u"/proc/%1/maps"_s.arg(m_program.processId()));
        if (!maps.open(QIODevice::ReadOnly))
            return { u"(no maps)"_s };
        QStringList libraries;
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const QString path = QString::fromUtf8(line.mid(line.indexOf('/')));
            if (line.contains('/') && path.contains(name) && !libraries.contains(path))
                libraries.append(path);
        }
        return libraries;
    }

    int itemCount() const
    {
        return sql(u"SELECT count(*) FROM items WHERE in_history = 1;"_s).toInt();
    }

    // Keys pressed 80 ms apart.
    void runKeys(const QStringList &names)
    {
        xdotool(QStringList { u"key"_s, u"--delay"_s, u"80"_s } + names);
    }

    void openPanelAndPreview()
    {
        openPanel();
        if (HasFatalFailure())
            return;
        runKeys({ u"space"_s });
    }

    // Requests for the page that came from the browser engine, not from the link card's fetch.
    int pageViews(const QString &page = u"/page.html"_s) const
    {
        int views = 0;
        for (const auto &request : m_server.requestDetails()) {
            const QByteArray agent = request.header("User-Agent");
            if (request.path == page && agent.startsWith("Mozilla/5.0")) {
                EXPECT_FALSE(agent.contains("QtWebEngine")) << agent.constData();
                ++views;
            }
        }
        return views;
    }

    test::LoopbackHttpServer m_server;
};

TEST_F(WebPreviewRun, SpaceOnALinkOrItsQRCodeShowsTheLivePage)
{
    launch();
    const QByteArray address = m_server.url(u"/page.html"_s).toString().toUtf8();
    putOnClipboard(address, u"text/plain"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return itemCount() == 1; }, 10000));

    // The browser engine comes with the first web preview, not before; the recognition
    // libraries with the first picture, OpenCV with the first cut-out.
    for (const QString &library : { u"libQt6WebEngine"_s, u"libQt6Quick"_s, u"libLLVM"_s,
                                    u"libtesseract"_s, u"libZXing"_s, u"libopencv_core"_s })
        EXPECT_EQ(mapped(library), QStringList {}) << library.toStdString();
    openPanelAndPreview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageViews() == 1; }, 60000))
        << m_server.requests().join(u", "_s).toStdString();
    EXPECT_EQ(mapped(u"mopsel-web.so"_s).size(), 1);
    EXPECT_EQ(mapped(u"libQt6WebEngineCore"_s).size(), 1);
    // The engine draws in software: its start brings in no OpenGL driver either.
    for (const QString &library : { u"libGLX_mesa"_s, u"libLLVM"_s })
        EXPECT_EQ(mapped(library), QStringList {}) << library.toStdString();
    // Both Escapes come before the program has taken the first: the first closes the preview,
    // the second the panel.
    xdotool({ u"key"_s, u"--delay"_s, u"0"_s, u"Escape"_s, u"Escape"_s });
    ASSERT_TRUE(waitForLog("panel hidden", 10000)) << m_log.constData();

    // The same address as a QR code picture: the barcode's link layout loads it too.
    QProcess qrencode;
    qrencode.start(u"qrencode"_s, { u"-s"_s, u"8"_s, u"-o"_s, u"-"_s, QString::fromUtf8(address) });
    ASSERT_TRUE(qrencode.waitForFinished(10000));
    const qsizetype scansBefore = log().count("barcode scan done: 1 code(s)");
    putOnClipboard(qrencode.readAllStandardOutput(), u"image/png"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return itemCount() == 2; }, 10000));
    // The card's barcode scan runs in the background; the preview waits for its code.
    ASSERT_NO_FATAL_FAILURE(openPanel());
    ASSERT_TRUE(waitForLogCount("barcode scan done: 1 code(s)", scansBefore + 1, 30000))
        << m_log.constData();
    runKeys({ u"space"_s });
    EXPECT_TRUE(QTest::qWaitFor([&] { return pageViews() == 2; }, 30000))
        << m_server.requests().join(u", "_s).toStdString();
    // The code was read by the recognition module.
    EXPECT_EQ(mapped(u"mopsel-recognition.so"_s).size(), 1);
    // The engine's warnings about its late, software start are the program's choice, not the
    // user's news.
    EXPECT_FALSE(log().contains("initialized from a plugin")) << m_log.constData();
    EXPECT_FALSE(log().contains("No suitable graphics backend")) << m_log.constData();
}
// As root, with the browser engine's sandbox left on (as a user who set nothing has it), the
// engine would end the whole program on its start: the preview says it cannot show pages, and the
// program runs on.
class WebPreviewAsRootRun : public test::ProgramRun
{
protected:
    WebPreviewAsRootRun()
    {
        m_options.receiver = false;
        m_options.release = { u"key"_s, u"--delay"_s, u"80"_s, u"Escape"_s, u"Escape"_s };
    }

    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "runs as root";
        ProgramRun::SetUp();
    }

    test::LoopbackHttpServer m_server;
};

TEST_F(WebPreviewAsRootRun, SpaceOnALinkSaysPagesCannotBeShownAndTheProgramRunsOn)
{
    QProcessEnvironment env = environment();
    env.remove(u"QTWEBENGINE_DISABLE_SANDBOX"_s);
    env.remove(u"QTWEBENGINE_CHROMIUM_FLAGS"_s);
    launch(env);
    m_server.serve(
        u"/page.html"_s,
        { .body = "<html><body><h1>Hello</h1></body></html>", .contentType = "text/html" });
    copy(m_server.url(u"/page.html"_s).toString());
    // The panel and the preview window are up.
    const auto previewShown = [&] {
        return QTest::qWaitFor(
            [&] {
                return test::runTool(u"xdotool"_s,
                                     { u"search"_s, u"--onlyvisible"_s, u"--pid"_s,
                                       QString::number(m_program.processId()) })
                           .split(u'\n', Qt::SkipEmptyParts)
                           .size()
                    >= 2;
            },
            10000);
    };
    openPanel();
    keys({ u"space"_s });
    ASSERT_TRUE(waitForLog("the browser engine does not run as root", 30000)) << m_log.constData();
    ASSERT_TRUE(previewShown());
    screenshot(u"web-preview-as-root"_s);
    EXPECT_EQ(m_program.state(), QProcess::Running);
    // One Escape closes the preview, the next hides the panel: each waits for the one before.
    const qsizetype hidden = log().count("panel hidden");
    keys({ u"Escape"_s });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return test::runTool(u"xdotool"_s,
                                 { u"search"_s, u"--onlyvisible"_s, u"--pid"_s,
                                   QString::number(m_program.processId()) })
                       .split(u'\n', Qt::SkipEmptyParts)
                       .size()
                < 2;
        },
        10000));
    keys({ u"Escape"_s });
    ASSERT_TRUE(waitForLogCount("panel hidden", hidden + 1, 10000)) << m_log.constData();
    // Still recording, and a second preview says the same without a second try.
    copy(u"http://127.0.0.1:9/second.html"_s);
    EXPECT_EQ(m_program.state(), QProcess::Running);
    openPanel();
    keys({ u"space"_s });
    EXPECT_TRUE(previewShown());
    EXPECT_EQ(m_program.state(), QProcess::Running);
    EXPECT_EQ(log().count("the browser engine does not run as root"), 1) << m_log.constData();
}

TEST_F(WebPreviewRun, APageWithoutAGroundOfItsOwnIsShownOnWhiteInBothAppearances)
{
    // The page sets no colours: its text is the engine's black, so its ground must be light
    // whatever the program's appearance.
    m_server.serve(u"/plain.html"_s,
                   { .body = "<html><head><title>Plain page</title></head><body>"
                             "<p style=\"font-size:40px\">Plain text on the page's own ground</p>"
                             "</body></html>",
                     .contentType = "text/html" });
    const QString address = m_server.url(u"/plain.html"_s).toString();
    const QString shots = path(u"shots"_s);
    ASSERT_TRUE(QDir().mkpath(shots));
    // The page as the screen shows it: the pure white pixels (the panel and the preview's frame
    // have none) and, inside the box they span, the dark ones of the page's own black text.
    struct Page
    {
        int white = 0;
        int ink = 0;
    };
    const auto pageOnScreen = [&](const QString &name) {
        const QString file = QDir(shots).filePath(name);
        test::runTool(u"import"_s, { u"-window"_s, u"root"_s, file });
        const QImage shot = QImage(file).convertToFormat(QImage::Format_RGB32);
        Page page;
        QRect box;
        for (int y = 0; y < shot.height(); y += 2) {
            const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
            for (int x = 0; x < shot.width(); x += 2) {
                if ((line[x] & 0xFFFFFF) == 0xFFFFFF) {
                    page.white += 4;
                    box |= QRect(x, y, 1, 1);
                }
            }
        }
        for (int y = box.top(); y <= box.bottom(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
            for (int x = box.left(); x <= box.right(); ++x)
                page.ink += qGray(line[x]) < 90 ? 1 : 0;
        }
        return page;
    };
    const struct
    {
        QString language;
        QString appearance;
    } runs[] = {
        { u"en"_s, u"light"_s },
        { u"en"_s, u"dark"_s },
        { u"zh-Hant"_s, u"light"_s },
        { u"zh-Hant"_s, u"dark"_s },
    };
    int views = 0;
    for (const auto &run : runs) {
        const QString tag = run.language + u'-' + run.appearance;
        SCOPED_TRACE(tag.toStdString());
        setSetting(u"appLanguage"_s, run.language);
        setSetting(u"appearanceMode"_s, run.appearance);
        launch();
        if (views == 0) {
            putOnClipboard(address.toUtf8(), u"text/plain"_s);
            ASSERT_TRUE(QTest::qWaitFor([&] { return itemCount() == 1; }, 10000));
        }
        openPanelAndPreview();
        ++views;
        ASSERT_TRUE(QTest::qWaitFor([&] { return pageViews(u"/plain.html"_s) == views; }, 60000))
            << m_server.requests().join(u", "_s).toStdString();
        Page page;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                page = pageOnScreen(u"web-"_s + tag + u".png"_s);
                return page.white > 60000 && page.ink > 150;
            },
            30000))
            << "white pixels: " << page.white << ", ink: " << page.ink;
        screenshot(u"web-preview-"_s + tag);
        runKeys({ u"Escape"_s, u"Escape"_s });
        stopProgram();
    }
}

} // namespace
} // namespace mopsel
