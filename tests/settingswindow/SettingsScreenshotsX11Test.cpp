// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the settings window for the developer to look at: each of the four built pages in
// English and Traditional Chinese, and the Appearance page light and dark. Written only when
// MOPSEL_SCREENSHOT_DIR names a folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QTest>

#include "Core/Support/Logging.h"
#include "SettingsWindowFixture.h"
#include "UI/Settings/SettingsWindowController.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using Tab = SettingsWindowController::Tab;

using SettingsScreenshots = test::SettingsWindowFixture;

void darkPalette(ColorScheme scheme)
{
    QPalette p = QApplication::style()->standardPalette();
    if (scheme == ColorScheme::dark) {
        p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2d));
        p.setColor(QPalette::WindowText, QColor(0xec, 0xec, 0xee));
        p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
        p.setColor(QPalette::Text, QColor(0xec, 0xec, 0xee));
        p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3d));
        p.setColor(QPalette::ButtonText, QColor(0xec, 0xec, 0xee));
        p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x33));
        p.setColor(QPalette::PlaceholderText, QColor(0x7a, 0x7a, 0x80));
    }
    QApplication::setPalette(p);
}

TEST_F(SettingsScreenshots, EachPageInBothLanguagesAndAppearanceInDark)
{
    MOPSEL_REQUIRE_X11();
    const QString folder = qEnvironmentVariable("MOPSEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "MOPSEL_SCREENSHOT_DIR not set";
    m_settings->setExcludedBundleIDs({ u"org.example.NotInstalled"_s });
    const QPalette original = QApplication::palette();
    m_settings->setAppearanceApplier(darkPalette);
    // The window tells where its tabs lie once the page of the moment is laid out and the
    // window fitted to it.
    const test::LogCapture places(lcUi());
    const auto laidOut
        = [&](qsizetype before) { return places.waitForCount(u"settings tab "_s, before + 1); };
    for (const L10n::Language language : { L10n::Language::en, L10n::Language::hant }) {
        L10n::setLanguage(language);
        SettingsWindowController controller(services());
        qsizetype before = places.count(u"settings tab "_s);
        controller.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
        ASSERT_TRUE(laidOut(before));
        const QString suffix = language == L10n::Language::en ? u"en"_s : u"zh"_s;
        for (const Tab tab : { Tab::general, Tab::appearance, Tab::updates, Tab::privacy }) {
            // The page shown already stays as it is.
            const bool anew = controller.currentTab() != tab;
            before = places.count(u"settings tab "_s);
            controller.action(tab)->trigger();
            ASSERT_TRUE(!anew || laidOut(before)) << places.text().toStdString();
            EXPECT_TRUE(test::saveScreenshot(
                controller.window()->grab().toImage(),
                u"settings-%1-%2"_s.arg(SettingsWindowController::rawValue(tab).toString(),
                                        suffix)));
        }
        before = places.count(u"settings tab "_s);
        controller.action(Tab::appearance)->trigger();
        ASSERT_TRUE(laidOut(before));
        // The window takes the new palette on its way through the event loop.
        const auto windowColour
            = [&] { return controller.window()->palette().color(QPalette::Window); };
        const QColor darkWindow(0x2b, 0x2b, 0x2d);
        m_settings->setAppearanceMode(AppearanceMode::dark);
        ASSERT_TRUE(QTest::qWaitFor([&] { return windowColour() == darkWindow; }, 5000))
            << windowColour().name().toStdString();
        EXPECT_TRUE(test::saveScreenshot(controller.window()->grab().toImage(),
                                         u"settings-appearance-dark-%1"_s.arg(suffix)));
        m_settings->setAppearanceMode(AppearanceMode::light);
        ASSERT_TRUE(QTest::qWaitFor([&] { return windowColour() != darkWindow; }, 5000));
    }
    QApplication::setPalette(original);
}

} // namespace
} // namespace mopsel
