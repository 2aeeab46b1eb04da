// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the settings window for the developer to look at: each of the four built pages in
// English and Traditional Chinese, and the Appearance page light and dark. Written only when
// MOPSEL_SCREENSHOT_DIR names a folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QStyle>
#include <QTest>

#include "SettingsWindowFixture.h"
#include "UI/Settings/SettingsWindowController.h"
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
    for (const L10n::Language language : { L10n::Language::en, L10n::Language::hant }) {
        L10n::setLanguage(language);
        SettingsWindowController controller(services());
        controller.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
        const QString suffix = language == L10n::Language::en ? u"en"_s : u"zh"_s;
        for (const Tab tab : { Tab::general, Tab::appearance, Tab::updates, Tab::privacy }) {
            controller.action(tab)->trigger();
            QTest::qWait(200);
            EXPECT_TRUE(
                controller.window()->grab().save(QDir(folder).filePath(u"settings-%1-%2.png"_s.arg(
                    SettingsWindowController::rawValue(tab).toString(), suffix))));
        }
        controller.action(Tab::appearance)->trigger();
        m_settings->setAppearanceMode(AppearanceMode::dark);
        QTest::qWait(300);
        EXPECT_TRUE(controller.window()->grab().save(
            QDir(folder).filePath(u"settings-appearance-dark-%1.png"_s.arg(suffix))));
        m_settings->setAppearanceMode(AppearanceMode::light);
        QTest::qWait(200);
    }
    QApplication::setPalette(original);
}

} // namespace
} // namespace mopsel
