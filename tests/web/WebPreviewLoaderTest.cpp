// SPDX-License-Identifier: GPL-3.0-or-later
// The program's way to the web preview: the module loaded on the first page, in a process that
// does not link the browser engine itself, and the message a preview shows without the module.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "Core/Localization/L10n.h"
#include "UI/OverlayWindow/WebPreviewView/WebPreviewLoader.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

QString mappedLibrary(const QString &name)
{
    QFile maps(u"/proc/self/maps"_s);
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    const QString all = QString::fromUtf8(maps.readAll());
    const QRegularExpressionMatch match
        = QRegularExpression(u"(/\\S*"_s + QRegularExpression::escape(name) + u"\\S*)"_s).match(all);
    return match.captured(1);
}

struct FailureCase
{
    const char *name;
    // Writes the module's file into the folder, or leaves it out.
    std::function<QString(const QTemporaryDir &)> module;
};

TEST(WebPreviewLoaderTest, APreviewWithoutAUsableModuleSaysSoAndTheLogSaysWhyOnce)
{
    L10n::setLanguage(L10n::Language::en);
    // The module is looked at where the engine may start at all (as root: with the sandbox off).
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        GTEST_SKIP() << "as root the browser engine needs QTWEBENGINE_DISABLE_SANDBOX=1";
    const FailureCase cases[] = {
        { "no module", [](const QTemporaryDir &dir) { return dir.filePath(u"mopsel-web.so"_s); } },
        { "a file that is no library",
          [](const QTemporaryDir &dir) {
              QFile file(dir.filePath(u"mopsel-web.so"_s));
              EXPECT_TRUE(file.open(QIODevice::WriteOnly));
              file.write("not a shared library");
              return file.fileName();
          } },
        // A library of the system: it loads, but has no entry of ours.
        { "a library without the entry",
          [](const QTemporaryDir &) { return mappedLibrary(u"libQt6Core.so"_s); } },
    };
    for (const FailureCase &failure : cases) {
        SCOPED_TRACE(failure.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString module = failure.module(dir);
        ASSERT_FALSE(module.isEmpty());
        test::LogCapture messages;
        WebPreviewLoader loader({ module });
        QWidget parent;
        for (int preview = 0; preview < 2; ++preview) {
            QList<bool> loading;
            QWidget *view = loader.makeView(
                u"https://example.org/"_s,
                { .progress = {}, .isLoading = [&](bool value) { loading.append(value); } }, &parent);
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view->parent(), &parent);
            EXPECT_EQ(view->objectName(), u"webPageUnavailable"_s);
            auto *label = qobject_cast<QLabel *>(view);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), u"Web pages cannot be shown"_s);
            // The loading line goes, as nothing loads.
            EXPECT_EQ(loading, QList<bool> { false });
        }
        EXPECT_FALSE(loader.isLoaded());
        EXPECT_FALSE(loader.failure().isEmpty());
        EXPECT_EQ(messages.count(u"the web preview module did not load"_s), 1)
            << messages.text().toStdString();
    }
    L10n::setLanguage(L10n::Language::hant);
    WebPreviewLoader missing({ u"/nonexistent/mopsel-web.so"_s });
    std::unique_ptr<QWidget> view(missing.makeView(u"https://example.org/"_s, {}, nullptr));
    EXPECT_EQ(qobject_cast<QLabel *>(view.get())->text(), u"無法顯示網頁"_s);
    L10n::setLanguage(L10n::Language::en);
}

// The one test that starts the engine: it can start only once in a process.
TEST(WebPreviewLoaderTest, AsRootTheEngineStartsOnlyWhenTheUserTurnedItsSandboxOff)
{
    struct Case
    {
        const char *name;
        WebPreviewLoader::StartConditions conditions;
        bool refused;
    };
    const auto run = [](bool superuser, const QString &disable, const QString &flags) {
        return WebPreviewLoader::StartConditions { .superuser = superuser,
                                                   .disableSandbox = disable,
                                                   .chromiumFlags = flags };
    };
    const Case cases[] = {
        { "a user", run(false, {}, {}), false },
        { "a user with flags", run(false, {}, u"--foo"_s), false },
        { "root", run(true, {}, {}), true },
        { "root, variable 1", run(true, u"1"_s, {}), false },
        { "root, variable yes", run(true, u"yes"_s, {}), false },
        { "root, variable 0", run(true, u"0"_s, {}), true },
        { "root, variable blank", run(true, u" "_s, {}), true },
        { "root, --no-sandbox among flags", run(true, {}, u"--foo --no-sandbox --bar"_s), false },
        { "root, a longer flag", run(true, {}, u"--no-sandboxes"_s), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!WebPreviewLoader::engineStartRefusal(c.conditions).isEmpty(), c.refused);
    }
}

TEST(WebPreviewLoaderTest, AsRootWithTheSandboxOnThePreviewSaysSoAndTheEngineNeverStarts)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs as root";
    const test::EnvGuard disable("QTWEBENGINE_DISABLE_SANDBOX", std::nullopt);
    const test::EnvGuard flags("QTWEBENGINE_CHROMIUM_FLAGS", std::nullopt);
    L10n::setLanguage(L10n::Language::en);
    test::LogCapture capture;
    const QString engineBefore = mappedLibrary(u"libQt6WebEngineCore"_s);
    QWidget parent;
    // The module beside the program is there and loadable: the refusal comes first.
    WebPreviewLoader loader;
    bool loading = true;
    for (int page = 0; page < 2; ++page) {
        QWidget *view = loader.makeView(u"http://127.0.0.1:9/"_s,
                                        { .progress = {}, .isLoading = [&](bool on) { loading = on; } },
                                        &parent);
        auto *label = qobject_cast<QLabel *>(view);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), u"Web pages cannot be shown"_s);
    }
    EXPECT_FALSE(loading);
    EXPECT_FALSE(loader.isLoaded());
    EXPECT_TRUE(loader.failure().contains(u"QTWEBENGINE_DISABLE_SANDBOX"_s));
    EXPECT_EQ(capture.count(u"the browser engine does not run as root"_s), 1);
    EXPECT_EQ(mappedLibrary(u"libQt6WebEngineCore"_s), engineBefore);
}

TEST(WebPreviewLoaderTest, TheModuleLoadsWithTheFirstPageAndShowsIt)
{
    MOPSEL_REQUIRE_X11();
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        GTEST_SKIP() << "as root the browser engine needs QTWEBENGINE_DISABLE_SANDBOX=1";
    test::LoopbackHttpServer server;
    server.serve(u"/page"_s, { .body = "<html><head><title>Loaded page</title></head>"
                                       "<body><p>Hello</p></body></html>",
                               .contentType = "text/html" });

    // Nothing of the engine is in the process before the first page.
    EXPECT_TRUE(mappedLibrary(u"libQt6WebEngineCore"_s).isEmpty());
    const bool glQuerySwitchGiven = qEnvironmentVariableIsSet("QT_OPENGL_NO_SANITY_CHECK");
    test::LogCapture messages;
    // The places are tried in order.
    WebPreviewLoader loader({ u"/nonexistent/mopsel-web.so"_s, QString::fromUtf8(WEB_MODULE) });
    QList<bool> loading;
    QList<double> progress;
    std::unique_ptr<QWidget> view(loader.makeView(
        server.url(u"/page"_s).toString(),
        { .progress = [&](double value) { progress.append(value); },
          .isLoading = [&](bool value) { loading.append(value); } },
        nullptr));
    ASSERT_TRUE(loader.isLoaded()) << loader.failure().toStdString();
    EXPECT_TRUE(view->inherits("QWebEngineView"));
    view->resize(640, 480);
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loading.isEmpty() && !loading.last(); }, 60000));
    EXPECT_EQ(progress.last(), 1.0);
    EXPECT_EQ(server.requestCount(u"/page"_s), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->property("title") == u"Loaded page"_s; }, 10000));
    // The engine draws in software, and its start no longer loads an OpenGL driver on the GUI
    // thread only to ask it about threads; the switch that skips the question is gone again, so
    // no program started later inherits it.
    const QString glDriver = mappedLibrary(u"libGLX_mesa"_s);
    EXPECT_TRUE(glDriver.isEmpty()) << glDriver.toStdString();
    EXPECT_EQ(qEnvironmentVariableIsSet("QT_OPENGL_NO_SANITY_CHECK"), glQuerySwitchGiven);

    // The engine warns that it was loaded after the application object and draws in software,
    // which the program does on purpose; the warnings are the engine's own texts, word for word,
    // and never reach the log.
    const QString engine = mappedLibrary(u"libQt6WebEngineCore"_s);
    ASSERT_FALSE(engine.isEmpty());
    QFile library(engine);
    ASSERT_TRUE(library.open(QIODevice::ReadOnly));
    const QByteArray code = library.readAll();
    for (const QString &warning : WebPreviewLoader::lateStartWarnings())
        EXPECT_TRUE(code.contains(warning.toUtf8())) << warning.toStdString();
    EXPECT_EQ(messages.count(u"initialized from a plugin"_s), 0) << messages.text().toStdString();
    EXPECT_EQ(messages.count(u"No suitable graphics backend"_s), 0)
        << messages.text().toStdString();
    EXPECT_EQ(messages.count(u"did not load"_s), 0);
}

} // namespace
} // namespace mopsel
