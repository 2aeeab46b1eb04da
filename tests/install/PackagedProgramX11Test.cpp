// SPDX-License-Identifier: GPL-3.0-or-later
// The program of the main Debian package alone, unpacked without the module packages, driven as a
// user drives it: it captures copies and pastes them, and the web preview, the text recognition
// and the cut-out say that they are not available. Run by InstalledProgramTest.sh, which builds
// the packages and names the unpacked program in MOPSEL_PACKAGED_PROGRAM.
#include <iostream>
#include <memory>
#include <optional>

#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/OverlayWindow/Editor/ImageEditState.h"
#include "UI/OverlayWindow/Editor/ImageEditToolbar.h"
#include "editor/ToolbarMirror.h"
#include "support/DesktopTools.h"
#include "support/FakePasteboard.h"
#include "support/NoWorkspace.h"
#include "support/ProgramRun.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using test::runTool;

class PackagedProgramRun : public test::ProgramRun
{
protected:
    PackagedProgramRun()
    {
        m_options.tools = { u"xdotool"_s, u"xclip"_s, u"sqlite3"_s, u"xwininfo"_s };
    }

    QString program() const override { return qEnvironmentVariable("MOPSEL_PACKAGED_PROGRAM"); }

    void SetUp() override
    {
        if (!QFileInfo(program()).isExecutable())
            GTEST_FAIL() << "MOPSEL_PACKAGED_PROGRAM names no program: "
                         << program().toStdString();
        ProgramRun::SetUp();
    }

    // The web preview's refusal to start the browser engine as root would come before the
    // module is looked for.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = ProgramRun::environment();
        if (::geteuid() == 0)
            env.insert(u"QTWEBENGINE_DISABLE_SANDBOX"_s, u"1"_s);
        return env;
    }

    void pasteTopCard(const QString &text)
    {
        openPanel();
        if (HasFatalFailure())
            return;
        keys({ u"Return"_s });
        ASSERT_TRUE(QTest::qWaitFor([&] { return pasted().contains(text); }, 10000))
            << "pasted: " << pasted().join(u", "_s).toStdString() << "\n"
            << log().constData();
        ASSERT_TRUE(waitForLog("panel hidden", 10000));
    }

    QProcess m_copier;
    QList<QProcess *> extraProcesses() override { return { &m_copier }; }
};

TEST_F(PackagedProgramRun, CapturesAndPastesWithTheModulesSayingTheyAreUnavailable)
{
    launch(environment());

    copy(u"packaged copy"_s);
    pasteTopCard(u"packaged copy"_s);

    // A link's preview: the web preview module is looked for, and the preview says so.
    const QString link = u"http://127.0.0.1:9/page.html"_s;
    copy(link);
    const qsizetype hidden = log().count("panel hidden");
    openPanel();
    keys({ u"space"_s });
    ASSERT_TRUE(waitForLog("web previews are unavailable, the web preview module did not load",
                           30000))
        << log().constData();
    keys({ u"Escape"_s, u"Escape"_s });
    ASSERT_TRUE(waitForLogCount("panel hidden", hidden + 1, 10000)) << log().constData();

    // A picture: its text recognition looks for the recognition module.
    const QSize size(600, 400);
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QString file = path(u"picture.png"_s);
    ASSERT_TRUE(picture.save(file));
    m_copier.start(u"xclip"_s, { u"-quiet"_s, u"-selection"_s, u"clipboard"_s, u"-t"_s,
                                 u"image/png"_s, u"-i"_s, file });
    ASSERT_TRUE(m_copier.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sql(u"SELECT type FROM items;"_s).contains(u"image"_s); }, 20000));
    ASSERT_TRUE(waitForLog("text recognition and barcodes are unavailable, the recognition "
                           "module did not load",
                           30000))
        << log().constData();
    m_copier.terminate();
    m_copier.waitForFinished(3000);

    // The picture's Cut Out in the image editor looks for the cut-out module.
    openPanel();
    keys({ u"ctrl+e"_s });
    QString editor;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            editor = runTool(u"xdotool"_s, { u"search"_s, u"--name"_s, u"^Edit Image$"_s })
                         .section(u'\n', 0, 0);
            return !editor.isEmpty() && activeWindow() == editor;
        },
        15000))
        << log().constData();
    ASSERT_TRUE(waitForLog("busy=0", 20000));
    const test::WindowFrame frame = test::frameOf(editor);
    test::ToolbarMirror mirror(size);
    const std::optional<QPoint> cutOut
        = mirror.centre(ImageEditToolbar::Control::cutOut, frame.width, false);
    ASSERT_TRUE(cutOut);
    const QPoint at = QPoint(frame.x, frame.y) + *cutOut;
    xdotool({ u"mousemove"_s, u"--sync"_s, QString::number(at.x()), QString::number(at.y()) });
    xdotool({ u"click"_s, u"1"_s });
    ASSERT_TRUE(waitForLog("the cut-out is unavailable, the cut-out module did not load", 30000))
        << log().constData();

    // The program runs on, and the picture is still the top of its history.
    ASSERT_TRUE(waitForLog("busy=0", 20000, log().lastIndexOf("the cut-out is unavailable")));
    EXPECT_EQ(m_program.state(), QProcess::Running) << log().constData();
    EXPECT_EQ(sql(u"SELECT type FROM items ORDER BY id DESC LIMIT 1;"_s).trimmed(), u"image"_s);

    // What the program said of its modules, for the test's output.
    for (const QByteArray &line : log().split('\n')) {
        if (line.contains("module did not load"))
            std::cout << line.constData() << '\n';
    }
}

} // namespace
} // namespace mopsel
