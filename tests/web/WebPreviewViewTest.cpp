// SPDX-License-Identifier: GPL-3.0-or-later
// The web page view on the browser engine against pages of the loopback server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QTcpServer>
#include <QTest>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include "UI/OverlayWindow/WebPreviewView/WebPreviewPage.h"
#include "UI/OverlayWindow/WebPreviewView/WebPreviewView.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace mopsel {
namespace {

// Receives the custom-scheme addresses the desktop would open; none may arrive.
class SchemeHandler final : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void handle(const QUrl &url) { opened.append(url); }
};

class WebPreviewViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The engine draws through OpenGL, which the offscreen platform lacks.
        MOPSEL_REQUIRE_X11();
        // The engine refuses to run as root with its sandbox; test.sh turns it off for the tests.
        if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
            GTEST_SKIP() << "as root the browser engine needs QTWEBENGINE_DISABLE_SANDBOX=1";
        m_server.serve(u"/page"_s,
                       { .body = "<html><head><title>Page</title></head><body><p>Hello</p>"
                                 "<iframe src=\"/frame\"></iframe></body></html>",
                         .contentType = "text/html" });
        m_server.serve(u"/frame"_s,
                       { .body = "<html><body><p>Inner</p></body></html>",
                         .contentType = "text/html" });
        m_server.serve(u"/div"_s,
                       { .body = "<html><body><div id=\"d\">only</div></body></html>",
                         .contentType = "text/html" });
        m_server.serve(u"/picture.png"_s, { .body = png(100, 50), .contentType = "image/png" });
        m_server.serve(u"/slow"_s, { .body = "<html></html>", .contentType = "text/html",
                                     .delayMs = 20000 });
        m_server.serve(u"/download"_s,
                       { .body = "<html><body><a id=\"a\" href=\"/file.bin\" download>get</a>"
                                 "</body></html>",
                         .contentType = "text/html" });
        m_server.serve(u"/file.bin"_s,
                       { .body = QByteArray(4096, 'x'),
                         .contentType = "application/octet-stream",
                         .headers = { { "Content-Disposition",
                                        "attachment; filename=\"mopsel-test.bin\"" } } });
    }

    static QByteArray png(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    std::unique_ptr<WebPreviewView> open(const QString &urlString,
                                         std::chrono::milliseconds timeout = 15000ms)
    {
        WebViewBindings bindings {
            .progress = [this](double progress) { m_progress.append(progress); },
            .isLoading = [this](bool loading) { m_loading.append(loading); },
        };
        auto view = std::make_unique<WebPreviewView>(
            urlString, std::move(bindings),
            WebPreviewView::Options { .timeout = timeout, .hosts = WebPreviewView::Hosts::builtIn() });
        view->resize(800, 600);
        view->show();
        return view;
    }

    // The first page of a run starts the engine, which takes seconds on a busy machine.
    bool waitForLoadEnd(int timeoutMs = 40000)
    {
        return QTest::qWaitFor([this] { return !m_loading.isEmpty() && !m_loading.last(); },
                               timeoutMs);
    }

    static QVariant js(WebPreviewView &view, const QString &script)
    {
        QVariant result;
        bool done = false;
        view.page()->runJavaScript(script, QWebEngineScript::MainWorld,
                                   [&](const QVariant &value) {
                                       result = value;
                                       done = true;
                                   });
        if (!QTest::qWaitFor([&] { return done; }, 10000))
            ADD_FAILURE() << "no answer to " << script.toStdString();
        return result;
    }

    test::LoopbackHttpServer m_server;
    QList<double> m_progress;
    QList<bool> m_loading;
};

TEST_F(WebPreviewViewTest, ProgressRisesAndTheFinishedLoadEndsLoading)
{
    auto view = open(m_server.url(u"/page"_s).toString());
    ASSERT_TRUE(waitForLoadEnd());
    ASSERT_FALSE(m_progress.isEmpty());
    EXPECT_TRUE(std::is_sorted(m_progress.begin(), m_progress.end())) << "progress only rises";
    EXPECT_EQ(m_progress.last(), 1.0);
    EXPECT_TRUE(m_loading.first());
    EXPECT_EQ(view->page()->title(), u"Page"_s);
    EXPECT_EQ(m_server.requestCount(u"/page"_s), 1);
    // The engine's own token is not sent.
    const QByteArray agent = m_server.requestDetails().first().header("User-Agent");
    EXPECT_FALSE(agent.contains("QtWebEngine")) << agent.constData();
    EXPECT_TRUE(agent.startsWith("Mozilla/5.0")) << agent.constData();
}

TEST_F(WebPreviewViewTest, FailedAndMissingPagesEndLoading)
{
    {
        SCOPED_TRACE("a 404 page");
        auto view = open(m_server.url(u"/missing"_s).toString());
        EXPECT_TRUE(waitForLoadEnd());
    }
    {
        SCOPED_TRACE("a refused connection");
        m_loading.clear();
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        auto view = open(u"http://127.0.0.1:%1/"_s.arg(port));
        EXPECT_TRUE(waitForLoadEnd());
    }
    {
        SCOPED_TRACE("a server that never answers is stopped after the time-out");
        m_loading.clear();
        // The server answers after 20 s: a load that ends well before is one the view's own
        // time-out of 1 s stopped.
        auto view = open(m_server.url(u"/slow"_s).toString(), 1000ms);
        EXPECT_TRUE(waitForLoadEnd(10000));
    }
}

TEST_F(WebPreviewViewTest, AnAddressThatIsNoWebPageLoadsNothing)
{
    for (const QString &text : { u"not a link"_s, u"file:///etc/passwd"_s, u"  "_s }) {
        m_loading.clear();
        auto view = open(text);
        int starts = 0;
        QObject::connect(view->page(), &QWebEnginePage::loadStarted, view.get(),
                         [&starts] { ++starts; });
        // A page loaded afterwards in the same view marks the moment: the engine takes the
        // loads of a page in the order they were asked for, so a load the view had asked for
        // would have started first.
        const QUrl marker = m_server.url(u"/div"_s);
        view->page()->load(marker);
        ASSERT_TRUE(waitForLoadEnd());
        EXPECT_EQ(starts, 1) << text.toStdString();
        EXPECT_EQ(view->page()->url(), marker);
        EXPECT_EQ(view->page()->history()->count(), 1) << text.toStdString();
    }
}

TEST_F(WebPreviewViewTest, ALonePictureIsFittedAndOtherPagesAreLeftAlone)
{
    auto picture = open(m_server.url(u"/picture.png"_s).toString());
    ASSERT_TRUE(waitForLoadEnd());
    // Enlarged to fill the view, at most to twice its natural size.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return js(*picture, u"document.images[0].getBoundingClientRect().width"_s).toInt()
                == 200;
        },
        5000))
        << js(*picture, u"document.images[0].getBoundingClientRect().width"_s).toInt();

    m_loading.clear();
    auto page = open(m_server.url(u"/div"_s).toString());
    ASSERT_TRUE(waitForLoadEnd());
    // The view sent its fitting script when the load ended, before these: the page runs them
    // in the order they come, so its answer is in.
    EXPECT_EQ(js(*page, u"document.body.style.cssText"_s).toString(), QString());
    EXPECT_EQ(js(*page, u"document.documentElement.style.height"_s).toString(), QString());
}

TEST_F(WebPreviewViewTest, APageWithoutAGroundOfItsOwnIsWhiteInBothAppearances)
{
    const QPalette before = QApplication::palette();
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QPalette palette = before;
        palette.setColor(QPalette::Window, dark ? QColor(0x2a, 0x2a, 0x2c) : QColor(0xec, 0xec, 0xec));
        palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        QApplication::setPalette(palette);
        m_loading.clear();
        auto page = open(m_server.url(u"/div"_s).toString());
        ASSERT_TRUE(waitForLoadEnd());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        // The page's text stays the engine's black, so its ground must be light.
        const auto ground = [&] {
            const QImage shot = page->screen()
                                    ->grabWindow(page->winId(), 0, 0, page->width(),
                                                 page->height())
                                    .toImage();
            return shot.isNull() ? QColor() : shot.pixelColor(shot.width() - 20, shot.height() - 20);
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return ground() == QColor(Qt::white); }, 10000))
            << ground().name().toStdString();
        EXPECT_EQ(page->page()->backgroundColor(), QColor(Qt::white));
    }
    QApplication::setPalette(before);
}

TEST_F(WebPreviewViewTest, DragsArePreventedInThePageAndItsFrames)
{
    auto view = open(m_server.url(u"/page"_s).toString());
    ASSERT_TRUE(waitForLoadEnd());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return js(*view, u"frames[0] && frames[0].document.body ? "
                             "frames[0].document.body.textContent : ''"_s)
                       .toString()
                == u"Inner";
        },
        5000));
    const QString drag = u"(function(w){var e=new w.DragEvent('dragstart',"
                         "{cancelable:true,bubbles:true});w.document.body.dispatchEvent(e);"
                         "return e.defaultPrevented;})(%1)"_s;
    EXPECT_TRUE(js(*view, drag.arg(u"window"_s)).toBool());
    EXPECT_TRUE(js(*view, drag.arg(u"frames[0]"_s)).toBool());
}

TEST_F(WebPreviewViewTest, PopUpsNavigationsAndDownloadsGoNowhere)
{
    SchemeHandler handler;
    QDesktopServices::setUrlHandler(u"mopseltest"_s, &handler, "handle");
    auto view = open(m_server.url(u"/download"_s).toString());
    ASSERT_TRUE(waitForLoadEnd());
    const QUrl start = view->page()->url();

    EXPECT_TRUE(js(*view, u"window.open('/popup') === null"_s).toBool());

    QList<QUrl> refused;
    QObject::connect(view->previewPage(), &WebPreviewPage::navigationRefused, view.get(),
                     [&](const QUrl &url) { refused.append(url); });
    for (const QString &target : { u"file:///etc/passwd"_s, u"data:text/html,<p>hi</p>"_s,
                                   u"mopseltest:open"_s, u"javascript:void(0)"_s }) {
        js(*view, u"location.href = '%1'; 1"_s.arg(target));
    }
    QList<QWebEngineDownloadRequest::DownloadState> downloads;
    QObject::connect(view->previewProfile(), &QWebEngineProfile::downloadRequested, view.get(),
                     [&](QWebEngineDownloadRequest *download) { downloads.append(download->state()); });
    js(*view, u"document.getElementById('a').click(); 1"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !downloads.isEmpty(); }, 5000));
    EXPECT_EQ(downloads.value(0), QWebEngineDownloadRequest::DownloadCancelled);
    EXPECT_EQ(view->page()->url(), start);
    // A last navigation of the page, to an allowed address, marks the end of the earlier ones:
    // it replaces any of them still under way, and one that went through stands in the history
    // between the two pages.
    m_loading.clear();
    const QUrl marker = m_server.url(u"/div"_s);
    js(*view, u"location.href = '%1'; 1"_s.arg(marker.toString()));
    ASSERT_TRUE(waitForLoadEnd());
    EXPECT_EQ(view->page()->url(), marker);
    QStringList visited;
    for (const QWebEngineHistoryItem &item : view->page()->history()->items())
        visited << item.url().toString();
    EXPECT_EQ(visited, (QStringList { start.toString(), marker.toString() }));
    EXPECT_TRUE(handler.opened.isEmpty());
    EXPECT_EQ(m_server.requestCount(u"/popup"_s), 0);
    const QString downloads_dir = view->previewProfile()->downloadPath();
    EXPECT_FALSE(QFileInfo::exists(QDir(downloads_dir).filePath(u"mopsel-test.bin"_s)));
    for (const QUrl &url : refused)
        EXPECT_NE(url.scheme(), u"http"_s) << url.toString().toStdString();
    QDesktopServices::unsetUrlHandler(u"mopseltest"_s);
}

TEST_F(WebPreviewViewTest, LocationAndClipboardRequestsAreDenied)
{
    auto view = open(m_server.url(u"/page"_s).toString());
    ASSERT_TRUE(waitForLoadEnd());
    js(*view, u"navigator.geolocation.getCurrentPosition(function(){window.geo='granted';},"
              "function(e){window.geo='denied:'+e.code;}); 1"_s);
    // Without clipboard access the page is given no clipboard interface, or one that refuses.
    js(*view, u"if(!navigator.clipboard){window.clip='denied';}else{"
              "navigator.clipboard.readText().then(function(){window.clip='granted';},"
              "function(){window.clip='denied';});} 1"_s);
    EXPECT_FALSE(js(*view, u"document.execCommand('paste')"_s).toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return js(*view, u"window.geo || ''"_s).toString() != u""; },
                                10000));
    EXPECT_TRUE(js(*view, u"window.geo"_s).toString().startsWith(u"denied"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return js(*view, u"window.clip || ''"_s).toString() != u""; }, 10000));
    EXPECT_EQ(js(*view, u"window.clip"_s).toString(), u"denied"_s);
}

// A page's console often quotes the page's own address, the link the user copied: none of it
// reaches the log, only the level and the line of each message.
TEST_F(WebPreviewViewTest, WhatAPageWritesToItsConsoleStaysOutOfTheLog)
{
    m_server.serve(u"/console?secret=token"_s,
                   { .body = "<html><body><p>Console</p><script>\n"
                             "console.log('page ' + location.href);\n"
                             "console.error('failed at ' + location.href);\n"
                             "</script></body></html>",
                     .contentType = "text/html" });
    test::LogCapture log;
    const QString address = m_server.url(u"/console?secret=token"_s).toString();
    auto view = open(address);
    const bool loaded = waitForLoadEnd();
    // A message the test writes after the page's own: once it is handled, so are they.
    bool later = false;
    if (loaded) {
        js(*view, u"console.warn('last line'); 1"_s);
        later = QTest::qWaitFor(
            [&] { return log.categorized().filter(u"wrote to its console"_s).size() >= 3; }, 10000);
    }
    view.reset();
    log.stop();
    const QStringList lines = log.categorized();

    ASSERT_TRUE(loaded);
    EXPECT_TRUE(later) << lines.join(u'\n').toStdString();
    for (const QString &line : std::as_const(lines)) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_FALSE(line.contains(u"secret"_s));
        EXPECT_FALSE(line.contains(u"127.0.0.1"_s));
        EXPECT_FALSE(line.contains(u"last line"_s));
    }
    // Line 3 of the page wrote an error (level 2).
    EXPECT_EQ(lines.filter(u"wrote to its console: level 2 line 3"_s).size(), 1)
        << lines.join(u'\n').toStdString();
}

TEST_F(WebPreviewViewTest, ClosingTheViewEndsItsPageAndRenderer)
{
    m_server.serve(u"/sound"_s,
                   { .body = "<html><body><script>var c=new AudioContext();var o=c.createOscillator();"
                             "o.connect(c.destination);o.start();</script></body></html>",
                     .contentType = "text/html" });
    // A user gesture lets the page's sound start.
    auto view = open(m_server.url(u"/sound"_s).toString());
    ASSERT_TRUE(waitForLoadEnd());
    QTest::mouseClick(view->focusProxy() ? view->focusProxy() : view.get(), Qt::LeftButton);
    js(*view, u"c.resume(); 1"_s);
    const qint64 renderer = view->page()->renderProcessPid();
    QPointer<QWebEnginePage> page = view->page();
    view.reset();
    EXPECT_TRUE(page.isNull());
    // A page whose load is still under way goes as well.
    auto loading = open(m_server.url(u"/slow"_s).toString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.requests().contains(u"/slow"_s); }, 30000));
    loading.reset();
    if (renderer > 0) {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !QFileInfo::exists(u"/proc/%1"_s.arg(renderer)); }, 10000))
            << "renderer " << renderer << " still runs";
    }
}

} // namespace
} // namespace mopsel

#include "WebPreviewViewTest.moc"
