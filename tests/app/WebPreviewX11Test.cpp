// SPDX-License-Identifier: GPL-3.0-or-later
// The built program on the X server with openbox: a link copied with xclip and a QR code picture
// of it copied as PNG, previewed with Space in the panel. The loopback server sees the browser
// engine's request for the page, which only the web preview makes (the link cards' fetches say
// who they are).
#include <gtest/gtest.h>

#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

class WebPreviewRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MOPSEL_REQUIRE_X11();
        for (const char *tool : { "xdotool", "xclip", "qrencode", "sqlite3" }) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool;
        }
        if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
            GTEST_SKIP() << "as root the browser engine needs QTWEBENGINE_DISABLE_SANDBOX=1";
        ASSERT_TRUE(m_home.isValid());
        for (const char *folder : { "data", "config", "runtime" })
            ASSERT_TRUE(QDir(m_home.path()).mkdir(QString::fromLatin1(folder)));
        QFile::setPermissions(m_home.filePath(u"runtime"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner);
        QSettings settings(m_home.filePath(u"config/Mopsel/Mopsel.conf"_s), QSettings::IniFormat);
        settings.setValue(u"hasCompletedOnboarding"_s, true);
        settings.setValue(u"soundEffects"_s, false);
        settings.sync();
        m_server.serve(u"/page.html"_s,
                       { .body = "<html><head><title>Loopback page</title></head><body>"
                                 "<h1>Hello</h1><a href=\"/other.html\">other</a></body></html>",
                         .contentType = "text/html" });
    }

    void TearDown() override
    {
        if (!test::isX11())
            return;
        runKeys({ u"Escape"_s, u"Escape"_s });
        if (m_program.state() != QProcess::NotRunning) {
            m_program.terminate();
            if (!m_program.waitForFinished(20000))
                m_program.kill();
            m_program.waitForFinished(3000);
        }
    }

    void launch()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, m_home.filePath(u"runtime"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"MOPSEL_LOG"_s, u"stderr"_s);
        env.insert(u"MOPSEL_DEBUG"_s, u"1"_s);
        m_program.setProcessEnvironment(env);
        m_program.start(QString::fromUtf8(MOPSEL_PROGRAM), {});
        ASSERT_TRUE(m_program.waitForStarted(5000));
        ASSERT_TRUE(waitForLog("launch finished", 20000)) << m_log.constData();
    }

    bool waitForLog(const QByteArray &text, int timeoutMs, qsizetype count = 1)
    {
        return QTest::qWaitFor(
            [&] {
                m_log += m_program.readAllStandardError();
                return m_log.count(text) >= count;
            },
            timeoutMs);
    }

    static void runKeys(const QStringList &keys)
    {
        QProcess process;
        process.start(u"xdotool"_s, QStringList { u"key"_s, u"--delay"_s, u"80"_s } + keys);
        process.waitForFinished(10000);
    }

    void copy(const QByteArray &bytes, const QString &type)
    {
        QProcess xclip;
        xclip.start(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-t"_s, type, u"-i"_s });
        ASSERT_TRUE(xclip.waitForStarted(5000));
        xclip.write(bytes);
        xclip.closeWriteChannel();
        ASSERT_TRUE(xclip.waitForFinished(5000));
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
        QProcess sqlite;
        sqlite.start(u"sqlite3"_s, { m_home.filePath(u"data/Mopsel/mopsel.sqlite3"_s),
                                     u"SELECT count(*) FROM items WHERE in_history = 1;"_s });
        sqlite.waitForFinished(10000);
        return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed().toInt();
    }

    void openPanelAndPreview()
    {
        const qsizetype shown = m_log.count("panel shown");
        QProcess keys;
        keys.start(u"xdotool"_s, { u"keydown"_s, u"ctrl"_s, u"keydown"_s, u"alt"_s,
                                   u"keydown"_s, u"v"_s, u"keyup"_s, u"v"_s, u"keyup"_s,
                                   u"alt"_s, u"keyup"_s, u"ctrl"_s });
        ASSERT_TRUE(keys.waitForFinished(10000));
        ASSERT_TRUE(waitForLog("panel shown", 10000, shown + 1)) << m_log.constData();
        QTest::qWait(300);
        runKeys({ u"space"_s });
    }

    // Requests for the page that came from the browser engine, not from the link card's fetch.
    int pageViews() const
    {
        int views = 0;
        for (const auto &request : m_server.requestDetails()) {
            const QByteArray agent = request.header("User-Agent");
            if (request.path == u"/page.html" && agent.startsWith("Mozilla/5.0")) {
                EXPECT_FALSE(agent.contains("QtWebEngine")) << agent.constData();
                ++views;
            }
        }
        return views;
    }

    QTemporaryDir m_home;
    QProcess m_program;
    QByteArray m_log;
    test::LoopbackHttpServer m_server;
};

TEST_F(WebPreviewRun, SpaceOnALinkOrItsQRCodeShowsTheLivePage)
{
    launch();
    const QByteArray address = m_server.url(u"/page.html"_s).toString().toUtf8();
    copy(address, u"text/plain"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return itemCount() == 1; }, 10000));

    // The browser engine comes with the first web preview, not before; the recognition and
    // image libraries with the first picture.
    for (const QString &library :
         { u"libQt6WebEngine"_s, u"libQt6Quick"_s, u"libLLVM"_s, u"libtesseract"_s, u"libZXing"_s,
           u"libopencv_core"_s, u"libexiv2"_s })
        EXPECT_EQ(mapped(library), QStringList {}) << library.toStdString();
    openPanelAndPreview();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageViews() == 1; }, 60000))
        << m_server.requests().join(u", "_s).toStdString();
    EXPECT_EQ(mapped(u"mopsel-web.so"_s).size(), 1);
    EXPECT_EQ(mapped(u"libQt6WebEngineCore"_s).size(), 1);
    // The engine draws in software: its start brings in no OpenGL driver either.
    for (const QString &library : { u"libGLX_mesa"_s, u"libLLVM"_s })
        EXPECT_EQ(mapped(library), QStringList {}) << library.toStdString();
    runKeys({ u"Escape"_s, u"Escape"_s });

    // The same address as a QR code picture: the barcode's link layout loads it too.
    QProcess qrencode;
    qrencode.start(u"qrencode"_s, { u"-s"_s, u"8"_s, u"-o"_s, u"-"_s, QString::fromUtf8(address) });
    ASSERT_TRUE(qrencode.waitForFinished(10000));
    copy(qrencode.readAllStandardOutput(), u"image/png"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return itemCount() == 2; }, 10000));
    // The card's barcode scan runs in the background.
    QTest::qWait(1500);
    openPanelAndPreview();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pageViews() == 2; }, 30000))
        << m_server.requests().join(u", "_s).toStdString();
    // The code was read by the recognition module.
    EXPECT_EQ(mapped(u"mopsel-recognition.so"_s).size(), 1);
    // The engine's warnings about its late, software start are the program's choice, not the
    // user's news.
    m_log += m_program.readAllStandardError();
    EXPECT_FALSE(m_log.contains("initialized from a plugin")) << m_log.constData();
    EXPECT_FALSE(m_log.contains("No suitable graphics backend")) << m_log.constData();
}

} // namespace
} // namespace mopsel
