// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window offscreen: the tab it opens on, the page kept across closing, the height
// that follows the page, the footer, and what a language change does to labels and title.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

#include "SettingsWindowFixture.h"
#include "UI/Settings/PrivacySettingsView.h"
#include "UI/Settings/SettingsFooter.h"
#include "UI/Settings/SettingsWindowController.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using Tab = SettingsWindowController::Tab;

// Drives a SettingsWindowController in process, and SettingsFooter by itself, and reads back
// titles, pages, geometry and opened addresses. A controller test builds its controller over the
// fixture's services(), shows it, selects pages through click() and checks the window that
// results. The L10n language is shared by the whole process, so tests that switch to Chinese count
// on the fixture's TearDown to put English back. That includes the footer link test, which expects
// an English label without using the fixture.
class SettingsWindowTest : public test::SettingsWindowFixture
{
protected:
    // Triggers the tab's action instead of sending a mouse event, so no button position is needed.
    // ASSERT_NE leaves only this helper: with a null action the failure is recorded and the
    // calling test still runs on.
    static void click(SettingsWindowController &controller, Tab tab)
    {
        QAction *action = controller.action(tab);
        ASSERT_NE(action, nullptr);
        action->trigger();
    }
};

TEST_F(SettingsWindowTest, OpensOnGeneralAndKeepsTheLeftPageAcrossClosingButNotAcrossLaunches)
{
    {
        // The inner block ends this controller before a second one is made, which is how the test
        // plays two launches over the same settings object.
        SettingsWindowController controller(services());
        EXPECT_EQ(controller.window(), nullptr);
        controller.show();
        ASSERT_NE(controller.window(), nullptr);
        EXPECT_EQ(controller.currentTab(), Tab::general);
        EXPECT_EQ(controller.window()->windowTitle(), u"General"_s);
        EXPECT_TRUE(controller.action(Tab::general)->isChecked());
        int tabs = 0;
        // Only checkable actions count as tabs, so anything else placed on the bar does not
        // disturb the expected seven.
        for (const QAction *action : controller.toolBar()->actions())
            tabs += action->isCheckable() ? 1 : 0;
        EXPECT_EQ(tabs, 7);

        click(controller, Tab::privacy);
        EXPECT_EQ(controller.window()->windowTitle(), u"Privacy"_s);
        auto *privacy = qobject_cast<PrivacySettingsView *>(controller.currentPage());
        ASSERT_NE(privacy, nullptr);
        // Text that is typed but not submitted lives only in this field, so finding it again later
        // shows that the page object survived, not that an equal one was built.
        privacy->identifierField()->setText(u"org.example.half-typed"_s);
        // The window is used again after close(), so closing must hide it and not delete it.
        controller.window()->close();
        EXPECT_FALSE(controller.window()->isVisible());

        controller.show();
        EXPECT_TRUE(controller.window()->isVisible());
        EXPECT_EQ(controller.currentTab(), Tab::privacy);
        EXPECT_EQ(controller.currentPage(), privacy);
        EXPECT_EQ(privacy->identifierField()->text(), u"org.example.half-typed"_s);

        // The checked tab clicked again: nothing is rebuilt.
        click(controller, Tab::privacy);
        EXPECT_EQ(controller.currentPage(), privacy);
        EXPECT_EQ(privacy->identifierField()->text(), u"org.example.half-typed"_s);
        // Triggering a checkable action toggles it by default, so a second click on the shown tab
        // could otherwise leave it unchecked.
        EXPECT_TRUE(controller.action(Tab::privacy)->isChecked());
    }
    // The next launch.
    L10n::setLanguage(L10n::Language::hant);
    SettingsWindowController controller(services());
    controller.show();
    EXPECT_EQ(controller.currentTab(), Tab::general);
    EXPECT_EQ(controller.window()->windowTitle(), u"一般"_s);
}

TEST_F(SettingsWindowTest, HeightFollowsThePageWithTheTopEdgeKept)
{
    SettingsWindowController controller(services());
    controller.show();
    QWidget &window = *controller.window();
    const int toolbar = controller.toolBar()->sizeHint().height();
    // Taken once, before the loop, so a shift of even one pixel per page change would show up in
    // the later cases.
    const int top = window.geometry().top();
    struct Case
    {
        const char *name;
        Tab tab;
        bool tallerThanMinimum;
    };
    // Tall and short pages alternate at first, so the window has to shrink as well as grow. A
    // false in the last column claims nothing about the height beyond the minimum that is checked
    // for every page.
    const Case cases[] = {
        { "General is tall", Tab::general, true },
        { "the empty Shortcuts page is short", Tab::hotkeys, false },
        { "Privacy is tall", Tab::privacy, true },
        { "the empty Data page is short", Tab::data, false },
        { "Updates", Tab::updates, false },
        { "Appearance", Tab::appearance, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        click(controller, c.tab);
        QWidget &content = *controller.content();
        // The needed height covers the page without the toolbar, which is why the toolbar's height
        // is taken off the window's before the two are compared.
        const int needed = SettingsWindowController::contentHeight(content);
        const int height = window.height() - toolbar;
        EXPECT_EQ(window.width(), SettingsWindowController::contentWidth);
        EXPECT_EQ(content.width(), SettingsWindowController::contentWidth);
        EXPECT_GE(height, SettingsWindowController::minimumContentHeight);
        EXPECT_EQ(height, needed);
        if (c.tallerThanMinimum) {
            EXPECT_GT(height, SettingsWindowController::minimumContentHeight);
        }
        EXPECT_EQ(window.geometry().top(), top);
    }
}

// Rows added while the page shows (excluded applications) would otherwise be cut off at the
// bottom of a window sized for the page as it was built.
TEST_F(SettingsWindowTest, WindowGrowsWithRowsAddedToTheShownPage)
{
    SettingsWindowController controller(services());
    controller.show();
    click(controller, Tab::privacy);
    QWidget &window = *controller.window();
    const int before = window.height();
    QStringList many;
    for (int i = 0; i < 8; ++i)
        many.append(u"org.example.App%1"_s.arg(i));
    // The change goes through the settings and not through the page, so the page has to notice it
    // by itself while it is showing.
    m_settings->setExcludedBundleIDs(many);
    const int toolbar = controller.toolBar()->sizeHint().height();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Growth alone could be met halfway through a layout, so the height must also match
            // exactly. The needed height is computed anew at each poll because the rows may still
            // be arriving.
            return window.height() > before
                && window.height()
                == toolbar + SettingsWindowController::contentHeight(*controller.content());
        },
        2000))
        << before << " -> " << window.height();
}

TEST(SettingsFooterVersion, ShortVersionAndBuildNumberWithTheirStandIns)
{
    struct Case
    {
        const char *name;
        QString version;
        QString build;
        QString expected;
    };
    // Each missing part is replaced separately: without a build number the version stays 2.3 and
    // only the build becomes "dev".
    const Case cases[] = {
        { "both", u"2.3"_s, u"41"_s, u"2.3 (build 41)"_s },
        { "no build number", u"2.3"_s, {}, u"2.3 (build dev)"_s },
        { "neither", {}, {}, u"1.0 (build dev)"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettingsFooter::versionString(c.version, c.build), c.expected);
    }
}

TEST(SettingsFooterLink, ShownOnlyForAWebAddressAndHandedToTheOpener)
{
    QList<QUrl> opened;
    const auto opener = [&opened](const QUrl &url) { opened.append(url); };
    // An empty address, another scheme, plain text and a local file all give a footer without a
    // link.
    for (const QString &address :
         { QString(), u"ftp://example.org/"_s, u"not an address"_s, u"file:///etc/passwd"_s }) {
        SCOPED_TRACE(address.toStdString());
        SettingsFooter footer(address, opener);
        EXPECT_EQ(footer.link(), nullptr);
    }
    SettingsFooter footer(u"https://mopsel.example.org/"_s, opener);
    ASSERT_NE(footer.link(), nullptr);
    EXPECT_EQ(footer.link()->text(), u"Official Website"_s);
    footer.show();
    QTest::mouseClick(footer.link(), Qt::LeftButton);
    // The opener is shared with the refused footers above, so a list of exactly one address also
    // shows that none of them called it.
    EXPECT_EQ(opened, QList<QUrl> { QUrl(u"https://mopsel.example.org/"_s) });
}

TEST_F(SettingsWindowTest, LanguageChangeKeepsToolbarLabelsAndRetitlesAtTheNextSelection)
{
    SettingsWindowController controller(services());
    controller.show();
    // Kept only to compare addresses; it must not be dereferenced after the language change, which
    // replaces the page.
    QWidget *before = controller.currentPage();
    L10n::setLanguage(L10n::Language::hant);
    // The shown page is rebuilt in the new language; labels and title stay.
    EXPECT_NE(controller.currentPage(), before);
    EXPECT_EQ(controller.action(Tab::appearance)->text(), u"Appearance"_s);
    EXPECT_EQ(controller.window()->windowTitle(), u"General"_s);

    click(controller, Tab::appearance);
    EXPECT_EQ(controller.window()->windowTitle(), u"外觀"_s);
    EXPECT_EQ(controller.action(Tab::appearance)->text(), u"Appearance"_s);
    EXPECT_EQ(controller.action(Tab::general)->text(), u"General"_s);
}

// A tool bar packs its buttons to the left; the tabs stand centred, with the short Chinese labels
// of a launch in Chinese as with the English ones.
TEST_F(SettingsWindowTest, TheToolbarTabsStandCentredInBothLanguages)
{
    for (const L10n::Language language : { L10n::Language::en, L10n::Language::hant }) {
        SCOPED_TRACE(int(language));
        L10n::setLanguage(language);
        // A new controller for each language, because the labels of an existing toolbar do not
        // follow a language change.
        SettingsWindowController controller(services());
        controller.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
        QToolBar *bar = controller.toolBar();
        QRect tabs;
        for (const Tab tab : SettingsWindowController::allTabs) {
            QWidget *button = bar->widgetForAction(controller.action(tab));
            ASSERT_TRUE(button);
            // The union starts from a null rectangle, which adds nothing, and grows to span all
            // the tabs in the bar's own coordinates.
            tabs |= button->geometry();
        }
        // Centres are whole pixels: a bar 500 wide has its centre at 249, and tabs from 30 to 470
        // have theirs at 250, which passes.
        EXPECT_NEAR(tabs.center().x(), bar->rect().center().x(), 2);
    }
    L10n::setLanguage(L10n::Language::en);
}

TEST(SettingsWindowTab, IdentifiersAndRawValues)
{
    EXPECT_EQ(SettingsWindowController::itemIdentifier(Tab::general), u"settings.general"_s);
    EXPECT_EQ(SettingsWindowController::tabFromIdentifier(u"settings.hotkeys"), Tab::hotkeys);
    // The prefix need not be "settings", and empty parts are passed over: "a..privacy." still
    // finds privacy, while "..." has no part left to match.
    EXPECT_EQ(SettingsWindowController::tabFromIdentifier(u"a..privacy."), Tab::privacy);
    EXPECT_EQ(SettingsWindowController::tabFromIdentifier(u"..."), std::nullopt);
    EXPECT_EQ(SettingsWindowController::tabFromIdentifier(u"settings.nope"), std::nullopt);
    // Raw values are matched by case, so the capitalised window title is not one.
    EXPECT_EQ(SettingsWindowController::tabFromRawValue(u"Privacy"), std::nullopt);
}

TEST_F(SettingsWindowTest, HotkeysRelayAnswersNothingWithoutAHandler)
{
    SettingsWindowController controller(services());
    // With no handler set the relay gives an empty list, the same answer as a handler with nothing
    // to report.
    EXPECT_TRUE(controller.hotkeysRelay().isEmpty());
    controller.setOnHotkeysChanged([] { return QStringList { u"failed"_s }; });
    EXPECT_EQ(controller.hotkeysRelay(), QStringList { u"failed"_s });
}

} // namespace
} // namespace mopsel
