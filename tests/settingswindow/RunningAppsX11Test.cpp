// SPDX-License-Identifier: GPL-3.0-or-later
// The Privacy page's running-applications menu on a real X server with a window manager: only
// other programs' taskbar windows, one entry per application, named from their desktop entries.
#include <gtest/gtest.h>

#include <memory>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "Platform/X11/X11WindowSystem.h"
#include "SettingsWindowFixture.h"
#include "UI/Settings/PrivacySettingsView.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

// Runs helper programs that open windows of a given class, type and taskbar hint, then checks
// which of them the X11 window system reports and how the Privacy page offers them. The fixture
// holds each helper process until teardown, because its window has to stay open while the list is
// read. The test first polls the list directly until the window manager has caught up, then lets
// the page's menu fill itself from the same object and excludes an application through it.
class RunningApps : public test::SettingsWindowFixture
{
protected:
    void TearDown() override
    {
        for (auto &helper : m_helpers) {
            helper->kill();
            helper->waitForFinished(3000);
        }
        test::SettingsWindowFixture::TearDown();
    }

    void startWindow(const QStringList &arguments)
    {
        // The process joins the list only once its window is mapped. If an assertion returns
        // early, the local pointer destroys the QProcess, which also ends the program.
        auto helper = std::make_unique<QProcess>();
        helper->start(QStringLiteral(WINDOW_HELPER), arguments);
        ASSERT_TRUE(helper->waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return helper->readAllStandardOutput().contains("mapped"); }, 5000));
        m_helpers.push_back(std::move(helper));
    }

    std::vector<std::unique_ptr<QProcess>> m_helpers;
};

TEST_F(RunningApps, OtherProgramsTaskbarWindowsOncePerApplicationSortedAndLocalized)
{
    MOPSEL_REQUIRE_X11();
    QTemporaryDir data;
    ASSERT_TRUE(QDir(data.path()).mkpath(u"applications"_s));
    QFile entry(data.filePath(u"applications/org.example.Zeta.desktop"_s));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // StartupWMClass ties the window class ZetaNotes to this entry, so the file's base name
    // becomes the identifier. The class alphatool has no entry and serves as both identifier and
    // name.
    entry.write("[Desktop Entry]\nType=Application\nName=Zeta Notes\nName[zh_TW]=甲筆記\n"
                "Name[zh_CN]=甲笔记\nExec=zeta\nStartupWMClass=ZetaNotes\n");
    entry.close();

    startWindow({ u"zeta"_s, u"ZetaNotes"_s, u"normal"_s, u"taskbar"_s });
    startWindow({ u"zeta"_s, u"ZetaNotes"_s, u"untyped"_s, u"taskbar"_s }); // the same app again
    startWindow({ u"alpha"_s, u"alphatool"_s, u"untyped"_s, u"taskbar"_s });
    startWindow({ u"skipper"_s, u"Skipper"_s, u"normal"_s, u"skip-taskbar"_s });
    startWindow({ u"panel"_s, u"Utilitypanel"_s, u"utility"_s, u"taskbar"_s });
    QWidget own; // a window of this very process
    own.setWindowTitle(u"own"_s);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));

    X11WindowSystem windows({ data.filePath(u"applications"_s) });
    QList<AppIdentity> apps;
    // The window manager lists a window once it has managed it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            apps = windows.runningApplications({});
            return apps.size() >= 2;
        },
        5000));
    // Of six windows two entries remain: the Zeta pair merges, while the skip-taskbar, utility and
    // own windows drop out.
    ASSERT_EQ(apps.size(), 2);
    // A plain code point order of the names would put "Zeta Notes" first, as Z is 0x5A and a is
    // 0x61.
    EXPECT_EQ(apps.at(0), (AppIdentity { u"alphatool"_s, u"alphatool"_s }));
    EXPECT_EQ(apps.at(1), (AppIdentity { u"org.example.Zeta"_s, u"Zeta Notes"_s }));

    L10n::setLanguage(L10n::Language::hant);
    SettingsServices settingsServices = services();
    SettingsServices real { .settings = settingsServices.settings,
                            .updates = settingsServices.updates,
                            .windowSystem = windows };
    PrivacySettingsView page(real);
    // Emitting the signal fills the menu without popping it up.
    Q_EMIT page.runningAppsMenu()->aboutToShow();
    const QList<QAction *> entries = page.runningAppsMenu()->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0)->text(), u"alphatool"_s);
    EXPECT_EQ(entries.at(1)->text(), u"甲筆記"_s);
    entries.at(1)->trigger();
    EXPECT_EQ(m_settings->excludedBundleIDs(), QStringList { u"org.example.Zeta"_s });
    EXPECT_EQ(stored(u"excludedBundleIDs"_s).toStringList(), QStringList { u"org.example.Zeta"_s });
}

} // namespace
} // namespace mopsel
