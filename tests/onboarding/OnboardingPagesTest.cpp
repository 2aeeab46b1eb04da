// SPDX-License-Identifier: GPL-3.0-or-later
// The onboarding pages with controls, offscreen over a real settings file and autostart folder:
// the page that says whether pasting works here, the preferences page with its four switches,
// and the card-style picker with its sample cards. With MOPSEL_SCREENSHOT_DIR set, the pasting
// page's not-available state and its Wayland note are written there as pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QProcessEnvironment>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "OnboardingFixture.h"
#include "UI/Onboarding/OnboardingCardStylePicker.h"
#include "UI/Onboarding/OnboardingCardStyleTile.h"
#include "UI/Onboarding/OnboardingFooter.h"
#include "UI/Onboarding/OnboardingPageFrame.h"
#include "UI/Onboarding/OnboardingPasteStatus.h"
#include "UI/Onboarding/OnboardingSwitchRow.h"
#include "UI/Onboarding/OnboardingView.h"
#include "UI/Onboarding/OnboardingWindowController.h"
#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/SwitchButton.h"
#include "settings/SettingsFixture.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using OnboardingPages = test::OnboardingFixture;

// Drives the onboarding as a user would, by clicking its real buttons, and checks what the pages
// show and what reaches the settings and the autostart entry. Small helpers look up the controls
// of the page now showing, so they must be called again after a page change. Most tests open a
// view directly at page 2 for pasting or page 3 for preferences. The fixture supplies the
// services, and its members change what a view sees while it is open. The last part paints the
// sample cards and compares single pixels with blended colours.
void press(QAbstractButton *button)
{
    ASSERT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
}

OnboardingPasteStatus *pasteStatus(const OnboardingView &view)
{
    return view.currentPage()->findChild<OnboardingPasteStatus *>();
}

QList<OnboardingSwitchRow *> switchRows(const OnboardingView &view)
{
    // The order counts: launch at login, sound effects, link previews, update checks. The tests
    // pick a row by this index.
    return view.currentPage()->findChildren<OnboardingSwitchRow *>();
}

QList<bool> switchStates(const OnboardingView &view)
{
    QList<bool> states;
    for (const OnboardingSwitchRow *row : switchRows(view))
        states.append(row->switchButton()->isChecked());
    return states;
}

OnboardingCardStylePicker *picker(const OnboardingView &view)
{
    return view.currentPage()->findChild<OnboardingCardStylePicker *>();
}

QString pageTitleOf(const OnboardingView &view)
{
    // On a page without the shared frame the title is empty, so a comparison fails instead of
    // crashing.
    const auto *frame = qobject_cast<OnboardingPageFrame *>(view.currentPage());
    return frame ? frame->title()->text() : QString();
}

TEST_F(OnboardingPages, PastingPageSaysWhatWorksForXtestSessionAndLanguage)
{
    setReduceMotion(true);
    struct Case
    {
        const char *name;
        L10n::Language language;
        bool canPaste;
        bool wayland;
        QString title;
        QString state;
        QString note;
    };
    const QString xtestEn = u"The X server offers no XTEST extension. Mopsel copies the card and "
                            u"you press Ctrl+V yourself"_s;
    const QString waylandEn = u"Wayland session: only apps running through XWayland receive the "
                              u"paste. In other apps the card is copied, then press Ctrl+V "
                              u"yourself"_s;
    const Case cases[] = {
        { "X11 with XTEST", L10n::Language::en, true, false, u"Pasting into your apps"_s,
          u"Pasting works here. Nice!"_s, {} },
        { "Wayland with XTEST", L10n::Language::en, true, true, u"Pasting into your apps"_s,
          u"Pasting works here. Nice!"_s, waylandEn },
        { "X11 without XTEST", L10n::Language::en, false, false, u"Pasting into your apps"_s,
          u"Mopsel can't paste for you here"_s, xtestEn },
        // The Wayland note belongs to the ready state only.
        { "Wayland without XTEST", L10n::Language::en, false, true, u"Pasting into your apps"_s,
          u"Mopsel can't paste for you here"_s, xtestEn },
        { "Traditional, X11 with XTEST", L10n::Language::hant, true, false, u"貼回你的 App"_s,
          u"可以直接貼上，讚！"_s, {} },
        { "Traditional, Wayland with XTEST", L10n::Language::hant, true, true, u"貼回你的 App"_s,
          u"可以直接貼上，讚！"_s,
          u"Wayland 工作階段：只有透過 XWayland 執行的 App 能收到貼上；在其他 App "
          u"中卡片會先複製好，再自己按 Ctrl+V"_s },
        { "Traditional without XTEST", L10n::Language::hant, false, false, u"貼回你的 App"_s,
          u"這裡無法幫你自動貼上"_s,
          u"X 伺服器沒有提供 XTEST 擴充功能。摩貝會先複製卡片，再由你按 Ctrl+V 貼上"_s },
        // Simplified Chinese is derived from the Traditional texts.
        { "Simplified without XTEST", L10n::Language::hans, false, true,
          L10n::simplified(u"貼回你的 App"), L10n::simplified(u"這裡無法幫你自動貼上"),
          L10n::simplified(
              u"X 伺服器沒有提供 XTEST 擴充功能。摩貝會先複製卡片，再由你按 Ctrl+V 貼上") },
        { "Simplified, X11 with XTEST", L10n::Language::hans, true, false,
          L10n::simplified(u"貼回你的 App"), L10n::simplified(u"可以直接貼上，讚！"), {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        L10n::setLanguage(c.language);
        m_canPaste = c.canPaste;
        OnboardingServices withSession = services();
        // Only this copy says whether the session is Wayland, so the result does not depend on the
        // desktop running the test.
        withSession.waylandSession = c.wayland;
        OnboardingView view(withSession, {}, 2, c.canPaste);
        // Shown because a label inside a hidden view never counts as visible, and the check of the
        // note below needs a true answer.
        view.show();
        EXPECT_EQ(pageTitleOf(view), c.title);
        const OnboardingPasteStatus *status = pasteStatus(view);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->stateLabel()->text(), c.state);
        EXPECT_EQ(status->symbolName(), c.canPaste ? u"checkmark.circle.fill"_s
                                                   : u"exclamationmark.triangle.fill"_s);
        // Symbol and colour change together with the text: a green check when pasting works, an
        // orange warning triangle when it does not.
        EXPECT_EQ(status->stateLabel()->palette().color(QPalette::WindowText),
                  c.canPaste ? QColor(0x34, 0xC7, 0x59) : QColor(0xF0, 0x8A, 0x24));
        EXPECT_EQ(status->note()->isVisible(), !c.note.isEmpty());
        if (!c.note.isEmpty()) {
            EXPECT_EQ(status->note()->text(), c.note);
        }
        // Nothing to grant: the page has no button of its own.
        EXPECT_TRUE(view.currentPage()->findChildren<QPushButton *>().isEmpty());
        // The page never holds the user up: the main button leads on to page 3 in both states.
        press(view.footer()->mainButton());
        EXPECT_EQ(view.page(), 3);
    }
}

TEST_F(OnboardingPages, WaylandIsTheSessionTypeOrAWaylandDisplay)
{
    struct Case
    {
        const char *name;
        QStringList variables;
        bool wayland;
    };
    const Case cases[] = {
        { "an X11 session", { u"XDG_SESSION_TYPE=x11"_s }, false },
        { "nothing said", {}, false },
        { "a Wayland session", { u"XDG_SESSION_TYPE=wayland"_s }, true },
        { "a Wayland display only", { u"WAYLAND_DISPLAY=wayland-0"_s }, true },
        { "an empty Wayland display", { u"WAYLAND_DISPLAY="_s }, false },
        { "a tty", { u"XDG_SESSION_TYPE=tty"_s }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An environment of its own, so the variables of the machine running the test play no
        // part.
        QProcessEnvironment environment;
        // The name is the part before the first equals sign and the value is all that follows.
        // "WAYLAND_DISPLAY=" therefore sets the variable to an empty text, which must count as no
        // display.
        for (const QString &variable : c.variables)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        EXPECT_EQ(OnboardingPasteStatus::isWaylandSession(environment), c.wayland);
    }
}

TEST_F(OnboardingPages, PastingPageTurnsReadyOnTheNextTickOnlyWhileItShows)
{
    setReduceMotion(true);
    m_canPaste = false;
    // The view opens on page 1 with pasting reported as not possible, one page before the status.
    OnboardingView view(services(), {}, 1, false);
    view.show();
    // Pasting becomes possible while the welcome page shows: nothing is asked there.
    m_canPaste = true;
    // The next tick of the permission check has its chance to ask.
    QSignalSpy ticks(&view.permissionTimer(), &QTimer::timeout);
    ASSERT_TRUE(ticks.wait(10000));
    press(view.footer()->mainButton());
    OnboardingPasteStatus *status = pasteStatus(view);
    ASSERT_NE(status, nullptr);
    // Still the old answer, although the callback already says yes: neither the tick on the
    // welcome page nor building this page has asked it.
    EXPECT_FALSE(status->canPaste());
    // Only a later tick brings the new answer. The ticks are 20 ms apart; the 10 seconds are just
    // an upper limit for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return status->canPaste(); }, 10000));
    EXPECT_EQ(status->stateLabel()->text(), u"Pasting works here. Nice!"_s);
    EXPECT_FALSE(status->note()->isVisible());
    // And back when it stops working.
    m_canPaste = false;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !status->canPaste(); }, 10000));
    EXPECT_EQ(status->stateLabel()->text(), u"Mopsel can't paste for you here"_s);
    EXPECT_TRUE(status->note()->isVisible());
    press(view.footer()->mainButton());
    EXPECT_EQ(view.page(), 3);
}

TEST_F(OnboardingPages, PreferenceSwitchesShowTheStoredSettingsAndStartWithLaunchAtLoginOn)
{
    setReduceMotion(true);
    {
        // The inner block destroys this view before makeSettings replaces the settings it refers
        // to.
        OnboardingView fresh(services(), {}, 3, true);
        EXPECT_EQ(switchStates(fresh), QList<bool>({ true, true, true, true }));
    }

    // The two stored values turn off the second and third switch. Update checks are not in the
    // file and stay on, and the launch switch starts on whatever is stored.
    makeSettings("[General]\nsoundEffects=false\ngenerateLinkPreviews=false\n");
    OnboardingView stored(services(), {}, 3, true);
    EXPECT_EQ(switchStates(stored), QList<bool>({ true, false, false, true }));
    // A change made elsewhere moves the switch.
    m_settings->setAutoCheckForUpdates(false);
    EXPECT_EQ(switchStates(stored), QList<bool>({ true, false, false, false }));
}

TEST_F(OnboardingPages, FlippedSettingsAreStoredAtOnceAndStayWhateverWayThePageIsLeft)
{
    enum class Way { back, skip, close };
    const std::pair<const char *, Way> ways[] = {
        { "Back", Way::back }, { "Skip", Way::skip }, { "the close button", Way::close } };
    setReduceMotion(true);
    for (const auto &[name, way] : ways) {
        SCOPED_TRACE(name);
        makeSettings();
        OnboardingWindowController controller(services());
        controller.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
        // The pointer turns null when the window is destroyed, which is how the end of the
        // onboarding is noticed below.
        const QPointer<QWidget> window = controller.window();
        OnboardingView &view = *controller.view();
        view.setPage(3);
        const QList<OnboardingSwitchRow *> rows = switchRows(view);
        ASSERT_EQ(rows.size(), 4);
        // Starts at 1, as the launch switch in row 0 is not stored when flipped; it waits for
        // Continue.
        for (int row = 1; row < 4; ++row)
            press(rows.at(row)->switchButton());
        // In the file before the page is left.
        EXPECT_EQ(stored(u"soundEffects"_s).toString(), u"false"_s);
        EXPECT_EQ(stored(u"generateLinkPreviews"_s).toString(), u"false"_s);
        EXPECT_EQ(stored(u"autoCheckForUpdates"_s).toString(), u"false"_s);
        switch (way) {
        case Way::back:
            // Back goes to the pasting page and the main button returns to the preferences. The
            // rows found before belong to the page that was left and must not be used again.
            press(view.footer()->backButton());
            press(view.footer()->mainButton());
            // Built anew from the settings.
            EXPECT_EQ(switchStates(view), QList<bool>({ true, false, false, false }));
            break;
        case Way::skip:
            press(view.footer()->skipButton());
            break;
        case Way::close:
            controller.window()->close();
            break;
        }
        // Skip and the close button end the onboarding: looked at once its window is gone, so
        // that a late write of the end is seen.
        if (way != Way::back) {
            ASSERT_TRUE(QTest::qWaitFor([&window] { return window.isNull(); }, 10000));
        }
        // Read a second time after leaving, since ending the onboarding must not write the
        // defaults over the user's choice.
        for (const QString &key :
             { u"soundEffects"_s, u"generateLinkPreviews"_s, u"autoCheckForUpdates"_s })
            EXPECT_EQ(stored(key).toString(), u"false"_s) << qPrintable(key);
        // Flipping back stores true again.
        if (way == Way::back) {
            // The rows are looked up anew because this page replaced the earlier one.
            press(switchRows(view).at(1)->switchButton());
            EXPECT_EQ(stored(u"soundEffects"_s).toString(), u"true"_s);
        }
    }
}

TEST_F(OnboardingPages, UpdateChecksReachTheUpdaterOnlyWhenItIsAvailable)
{
    setReduceMotion(true);
    for (const bool available : { false, true }) {
        SCOPED_TRACE(available ? "available" : "unavailable");
        makeSettings();
        test::FakeUpdater updater(available);
        m_settings->setUpdater(&updater);
        // Counted after the updater is attached, so only calls caused by the switch are compared.
        const int before = updater.calls;
        OnboardingView view(services(), {}, 3, true);
        view.show();
        press(switchRows(view).at(3)->switchButton());
        // The setting is stored in both cases; only the call to the updater depends on whether it
        // is available.
        EXPECT_EQ(stored(u"autoCheckForUpdates"_s).toString(), u"false"_s);
        EXPECT_EQ(updater.calls - before, available ? 1 : 0);
        if (available) {
            EXPECT_FALSE(updater.flag);
            press(switchRows(view).at(3)->switchButton());
            EXPECT_TRUE(updater.flag);
        }
        // The settings live on into the next round while this updater ends here, so the pointer
        // has to be taken back first.
        m_settings->setUpdater(nullptr);
    }
}

TEST_F(OnboardingPages, LaunchAtLoginSwitchIsAppliedOnlyByContinueAndOnlyWhereItDiffers)
{
    enum class Leave { skip, continueOn };
    struct Case
    {
        const char *name;
        bool entryBefore;
        bool switchOff;
        Leave leave;
        bool entryAfter;
        int writes;
    };
    // The last number counts change signals. With an entry present and the switch turned off,
    // Continue removes it and signals once; with no entry and the switch off, the wish already
    // matches and nothing is written. Skip leaves things as they are whatever the switch says.
    const Case cases[] = {
        { "off, then Skip, with an entry", true, true, Leave::skip, true, 0 },
        { "off, then Skip, without one", false, true, Leave::skip, false, 0 },
        { "off, then Continue, removes the entry", true, true, Leave::continueOn, false, 1 },
        { "off, then Continue, without one writes nothing", false, true, Leave::continueOn,
          false, 0 },
        { "on, then Continue, creates the entry", false, false, Leave::continueOn, true, 1 },
        { "on, then Continue, with one writes nothing", true, false, Leave::continueOn, true,
          0 },
    };
    setReduceMotion(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeSettings();
        // The autostart folder is the same for all cases, unlike the settings file, so an entry
        // left by the case before must be removed.
        QFile::remove(m_loginItem.filePath());
        if (c.entryBefore)
            m_settings->setLaunchAtLogin(true);
        ASSERT_EQ(autostartEntryExists(), c.entryBefore);
        // Set up after the entry was prepared, so that change is not counted.
        QSignalSpy writes(m_settings.get(), &AppSettings::launchAtLoginChanged);
        bool finished = false;
        // The flag is declared before the view because the view's callback writes to it.
        OnboardingView view(services(), [&finished] { finished = true; }, 3, true);
        view.show();
        SwitchButton *login = switchRows(view).at(0)->switchButton();
        // The switch starts on even when no entry exists, so only the "off" cases need a press.
        if (c.switchOff)
            press(login);
        // The view remembers the wish by itself, apart from the settings, until Continue applies
        // it.
        EXPECT_EQ(view.wantsLaunchAtLogin(), !c.switchOff);
        // The switch alone applies nothing.
        EXPECT_EQ(autostartEntryExists(), c.entryBefore);
        press(c.leave == Leave::skip ? view.footer()->skipButton() : view.footer()->mainButton());
        // Looked at once the way out has been taken (the end of the onboarding, the next page),
        // so that a write it brings late is seen.
        if (c.leave == Leave::skip) {
            ASSERT_TRUE(QTest::qWaitFor([&finished] { return finished; }, 10000));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&view] { return view.page() == 4; }, 10000));
        }
        EXPECT_EQ(autostartEntryExists(), c.entryAfter);
        EXPECT_EQ(writes.count(), c.writes);
    }

    // Continue, Back and Continue again applies the choice a second time: removed in between,
    // the entry is made again.
    makeSettings();
    QFile::remove(m_loginItem.filePath());
    OnboardingView view(services(), {}, 3, true);
    view.show();
    press(view.footer()->mainButton());
    EXPECT_TRUE(autostartEntryExists());
    // Removed behind the application's back: the second Continue must look at the real entry and
    // not rely on having made it already.
    QFile::remove(m_loginItem.filePath());
    press(view.footer()->backButton());
    // The switch shows the choice as the user left it.
    EXPECT_TRUE(switchRows(view).at(0)->switchButton()->isChecked());
    press(view.footer()->mainButton());
    EXPECT_TRUE(autostartEntryExists());
}

TEST_F(OnboardingPages, LongSubtitlesWrapAndTheSwitchesStandInOneColumn)
{
    setReduceMotion(true);
    for (const L10n::Language language : { L10n::Language::en, L10n::Language::hant }) {
        SCOPED_TRACE(L10n::toStorageString(language).toString().toStdString());
        L10n::setLanguage(language);
        OnboardingView view(services(), {}, 3, true);
        view.show();
        // Lets pending layout work finish, so the positions and heights read below are final.
        QApplication::processEvents();
        const QList<OnboardingSwitchRow *> rows = switchRows(view);
        ASSERT_EQ(rows.size(), 4);
        // Positions are mapped to the view because each switch's own x is relative to its row.
        const int switchX = rows.first()->switchButton()->mapTo(&view, QPoint()).x();
        // Below zero, so a first row at the very top would still pass. Each row must then start
        // below the bottom of the one before.
        int previousBottom = -1;
        for (const OnboardingSwitchRow *row : rows) {
            EXPECT_EQ(row->switchButton()->mapTo(&view, QPoint()).x(), switchX);
            EXPECT_EQ(row->title()->parentWidget()->width(), OnboardingSwitchRow::labelWidth);
            // Never cut: the subtitle is as tall as its wrapped text.
            const QLabel *subtitle = row->subtitle();
            EXPECT_GE(subtitle->height(), subtitle->heightForWidth(subtitle->width()));
            const int top = row->mapTo(&view, QPoint()).y();
            EXPECT_GT(top, previousBottom);
            previousBottom = top + row->height();
        }
        // The subtitles of the last two rows are too long for the label's width, so they must take
        // at least two lines of this height.
        const int line = QFontMetrics(rows.at(2)->subtitle()->font()).height();
        for (const int wrapped : { 2, 3 })
            EXPECT_GE(rows.at(wrapped)->subtitle()->height(), 2 * line) << wrapped;
        // After the loop this is the bottom of the last row, which must not reach into the footer.
        EXPECT_LE(previousBottom, view.footer()->y());
        // The block is at most 340 wide, centred in the page.
        const QWidget *block = rows.first()->parentWidget();
        EXPECT_EQ(rows.first()->width(), 340);
        // Half of 340 added to the left edge gives the middle, which must be at x 320 within a
        // pixel; the row thus starts at about 150.
        EXPECT_NEAR(rows.first()->mapTo(&view, QPoint()).x() + 170, 320, 1);
        EXPECT_EQ(block->objectName(), u"onboardingPreferences"_s);
        if (language == L10n::Language::hant) {
            EXPECT_EQ(pageTitleOf(view), u"基本偏好"_s);
            EXPECT_EQ(rows.at(3)->title()->text(), u"自動檢查更新（會連網）"_s);
        }
    }
}

TEST_F(OnboardingPages, PickerMarksTheStoredStyleAndMovesTheMarkOnAClick)
{
    setReduceMotion(true);
    const QColor gold = QColor::fromRgbF(0.85f, 0.66f, 0.32f);
    // Compares a tile's check state, name weight, ground and outline in one go, so a mark that
    // moves only in part is noticed.
    const auto expectMarked = [&](const OnboardingCardStyleTile *tile, bool marked) {
        EXPECT_EQ(tile->isChecked(), marked) << tile->text().toStdString();
        EXPECT_EQ(tile->nameFont().weight(), marked ? QFont::DemiBold : QFont::Normal);
        const QColor fill = tile->groundFill();
        if (marked) {
            // rgb() leaves the alpha out, so the gold is compared here and its strength of 0.16 on
            // the next line.
            EXPECT_EQ(fill.rgb(), gold.rgb());
            EXPECT_NEAR(fill.alphaF(), 0.16, 0.005);
            EXPECT_EQ(tile->outlineColour(), gold);
        } else {
            EXPECT_EQ(fill, DynamicColors::resolved(ChromeGray::sunken(), *tile));
            EXPECT_EQ(tile->outlineColour().alpha(), 0);
        }
    };
    struct Case
    {
        const char *name;
        QByteArray ini;
        CardStyle marked;
    };
    // A missing value and one that names no known style both fall back to the classic card.
    const Case cases[] = {
        { "nothing stored", {}, CardStyle::classic },
        { "an unknown value", "[General]\ncardStyle=card\n", CardStyle::classic },
        { "index stored", "[General]\ncardStyle=index\n", CardStyle::index },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeSettings(c.ini);
        OnboardingView view(services(), {}, 3, true);
        view.show();
        const OnboardingCardStylePicker *block = picker(view);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->classicTile()->text(), u"Polaroid"_s);
        EXPECT_EQ(block->indexTile()->text(), u"Index Card"_s);
        expectMarked(block->classicTile(), c.marked == CardStyle::classic);
        expectMarked(block->indexTile(), c.marked == CardStyle::index);
    }

    makeSettings();
    OnboardingView view(services(), {}, 3, true);
    view.show();
    // The reference stays good because this view keeps showing the same page for the rest of the
    // test.
    OnboardingCardStylePicker &block = *picker(view);
    QSignalSpy changes(m_settings.get(), &AppSettings::cardStyleChanged);
    // The marked tile: written again, nothing changes.
    press(block.classicTile());
    // Nothing was in the file before, so the click wrote the value although the style stayed the
    // same and no signal was sent.
    EXPECT_EQ(stored(u"cardStyle"_s).toString(), u"classic"_s);
    EXPECT_EQ(changes.count(), 0);
    expectMarked(block.classicTile(), true);
    expectMarked(block.indexTile(), false);
    // The other tile takes the mark.
    press(block.indexTile());
    // One click stores the new style, signals once and takes the mark off the other tile, so
    // exactly one tile is marked.
    EXPECT_EQ(stored(u"cardStyle"_s).toString(), u"index"_s);
    EXPECT_EQ(changes.count(), 1);
    expectMarked(block.classicTile(), false);
    expectMarked(block.indexTile(), true);
    // Keyboard: Space on the focused tile.
    block.classicTile()->setFocus();
    QTest::keyClick(block.classicTile(), Qt::Key_Space);
    EXPECT_EQ(m_settings->cardStyle(), CardStyle::classic);
    // A change made elsewhere moves the mark.
    m_settings->setCardStyle(CardStyle::index);
    expectMarked(block.indexTile(), true);
    expectMarked(block.classicTile(), false);
}

// The marked tile has its gold outline; a focus ring inside it appears only for a focus the
// keyboard brought (Tab), never for one given on opening or by a click.
TEST_F(OnboardingPages, TheTileDrawsItsFocusRingOnlyForTheKeyboard)
{
    OnboardingCardStylePicker block(*m_settings);
    block.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&block));
    block.activateWindow();
    // Focus is real only in an active window, and the Tab focus checked at the end depends on it.
    QApplication::setActiveWindow(&block);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&block));
    OnboardingCardStyleTile *tile = block.classicTile();
    ASSERT_TRUE(tile->isChecked());
    const QColor ring = tile->palette().color(QPalette::Highlight);
    // Paints the tile into an image and counts the pixels within 24 of the highlight colour in
    // each channel, so the softened edges of the ring count as well.
    const auto ringPixels = [&] {
        const QImage image = tile->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += std::abs(c.red() - ring.red()) < 24 && std::abs(c.green() - ring.green()) < 24
                        && std::abs(c.blue() - ring.blue()) < 24
                    ? 1
                    : 0;
            }
        }
        return count;
    };
    tile->clearFocus();
    // Other parts of the tile may come close to the highlight colour. Their number is the base
    // line, and only a change from it tells of a ring.
    const int unfocused = ringPixels();
    for (const Qt::FocusReason reason : { Qt::OtherFocusReason, Qt::MouseFocusReason,
                                          Qt::ActiveWindowFocusReason }) {
        SCOPED_TRACE(int(reason));
        // Focus is cleared before each try, since giving it to a widget that already has it would
        // change nothing.
        tile->clearFocus();
        tile->setFocus(reason);
        // Focus given by code, by the mouse or by the window turning active must leave the count
        // exactly as it was.
        EXPECT_EQ(ringPixels(), unfocused);
    }
    tile->clearFocus();
    tile->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tile->hasFocus());
    // More than 40 extra pixels are asked for, so a few stray ones from antialiasing do not pass
    // for a ring.
    EXPECT_GT(ringPixels(), unfocused + 40);
}

TEST_F(OnboardingPages, PickerStaysAtTheLeadingEdgeOfAWiderPlaceAndSpeaksChinese)
{
    OnboardingCardStylePicker wide(*m_settings);
    // 400 is 60 more than the content needs; the spare room must stay on the trailing side.
    wide.resize(400, wide.sizeHint().height());
    wide.show();
    QApplication::processEvents();
    EXPECT_EQ(wide.classicTile()->geometry().x(), 0);
    EXPECT_EQ(wide.classicTile()->width(), 165);
    // The first tile's 165 and a gap of 10 put the second at 175, and it ends at 340.
    EXPECT_EQ(wide.indexTile()->geometry().x(), 175);
    EXPECT_EQ(wide.indexTile()->width(), 165);
    EXPECT_EQ(wide.title()->text(), u"Card style"_s);
    // QRect::right() is the last column inside, so a content width of 340 gives 339.
    EXPECT_EQ(wide.hint()->geometry().right(), 339);

    L10n::setLanguage(L10n::Language::hant);
    // A new picker, built after the language changed, so its texts are Chinese from the start.
    OnboardingCardStylePicker chinese(*m_settings);
    EXPECT_EQ(chinese.title()->text(), u"卡片長相"_s);
    EXPECT_EQ(chinese.classicTile()->text(), u"拍立得"_s);
    EXPECT_EQ(chinese.indexTile()->text(), u"索引卡"_s);
    EXPECT_EQ(chinese.hint()->text(), u"之後在設定 → 外觀可以換，換了立刻生效"_s);
}

// The sample card of `style` painted at pixel ratio 2 on a transparent picture.
QImage paintedSample(CardStyle style, Appearance appearance)
{
    // 76 pixels at ratio 2 make 38 units, the side of the sample card, so half units fall on whole
    // pixels.
    QImage image(76, 76, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // A new image holds undefined pixels; cleared, whatever the card leaves uncovered has alpha 0.
    image.fill(Qt::transparent);
    QPainter p(&image);
    OnboardingCardStyleTile::paintMiniCard(p, {}, style, appearance);
    p.end();
    return image;
}

// The colour at a point given in the sample's 38-pixel coordinates.
QColor sampleAt(const QImage &image, qreal x, qreal y)
{
    // Doubling and cutting off selects a pixel half a unit wide: 3.25 becomes 6, which covers 3.0
    // to 3.5. The quarter steps in the checks thus aim at the middle of a pixel.
    return QColor::fromRgba(image.pixel(int(x * 2), int(y * 2)));
}

// Blends a translucent colour over an opaque ground, as the painter does; the result is opaque.
// Gold with a red of 0.85 at alpha 0.55 over white gives 0.85 x 0.55 + 0.45, about 0.92.
QColor over(const QColor &top, const QColor &ground)
{
    const qreal a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + ground.redF() * (1 - a)),
                            float(top.greenF() * a + ground.greenF() * (1 - a)),
                            float(top.blueF() * a + ground.blueF() * (1 - a)));
}

void expectNear(const QColor &actual, const QColor &expected, const char *where)
{
    SCOPED_TRACE(where);
    // Three levels leave room for rounding in the blend. Alpha is compared too, so an uncovered
    // pixel cannot pass for a painted one.
    EXPECT_NEAR(actual.red(), expected.red(), 3);
    EXPECT_NEAR(actual.green(), expected.green(), 3);
    EXPECT_NEAR(actual.blue(), expected.blue(), 3);
    EXPECT_NEAR(actual.alpha(), expected.alpha(), 3);
}

TEST_F(OnboardingPages, SampleCardsShowThePhotoAreaAndTheIndexTabAtTheirSizes)
{
    const OnboardingCardStyleTile::MiniCardParts classic
        = OnboardingCardStyleTile::miniCardParts(CardStyle::classic);
    EXPECT_EQ(classic.card, QRectF(0, 0, 38, 38));
    // The photo covers 3 to 35 across and 3 to 28.5 down. The pixel checks below stand just inside
    // and just outside these edges.
    EXPECT_EQ(classic.photo, QRectF(3, 3, 32, 25.5));
    EXPECT_EQ(classic.captionLine.width(), 26.5);
    EXPECT_EQ(classic.captionDot.size(), QSizeF(2.5, 2.5));
    // The dot is 2.5 high and ends at 34, so its middle is at 32.75, the height at which the
    // caption line is sampled later.
    EXPECT_EQ(classic.captionDot.bottom(), 34);
    const OnboardingCardStyleTile::MiniCardParts index
        = OnboardingCardStyleTile::miniCardParts(CardStyle::index);
    EXPECT_EQ(index.tab, QRectF(0, 0, 15, 6));
    // The ruled lines start at 11, 15.5, 20 and so on, 4.5 apart, each 30 long and 1 high.
    for (std::size_t line = 0; line < index.rules.size(); ++line)
        EXPECT_EQ(index.rules.at(line), QRectF(4, 11 + 4.5 * qreal(line), 30, 1)) << line;

    const QColor gold = QColor::fromRgbF(0.85f, 0.66f, 0.32f);
    for (const Appearance appearance : { Appearance::light, Appearance::dark }) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        const bool dark = appearance == Appearance::dark;
        const QColor elevated = dark ? QColor::fromRgbF(0.229f, 0.229f, 0.236f) : Qt::white;
        const QColor paper = dark ? QColor::fromRgbF(0.165f, 0.161f, 0.145f)
                                  : QColor::fromRgbF(0.984f, 0.976f, 0.957f);
        // The photo area is gold at 0.55 over the card, so its expected colour depends on the
        // light or dark ground and has to be blended.
        QColor fadedGold = gold;
        fadedGold.setAlphaF(0.55f);

        const QImage photo = paintedSample(CardStyle::classic, appearance);
        expectNear(sampleAt(photo, 19, 15), over(fadedGold, elevated), "photo centre");
        expectNear(sampleAt(photo, 3.25, 15), over(fadedGold, elevated), "photo leading edge");
        expectNear(sampleAt(photo, 34.75, 15), over(fadedGold, elevated), "photo trailing edge");
        expectNear(sampleAt(photo, 2.25, 15), elevated, "left of the photo");
        expectNear(sampleAt(photo, 35.75, 15), elevated, "right of the photo");
        expectNear(sampleAt(photo, 19, 2.25), elevated, "above the photo");
        // This pixel covers 28.0 to 28.5, the last inside the photo; the next check, at 29.25, is
        // already on the card.
        expectNear(sampleAt(photo, 19, 28.25), over(fadedGold, elevated), "photo bottom");
        expectNear(sampleAt(photo, 19, 29.25), elevated, "under the photo");
        expectNear(sampleAt(photo, 20, 32.75),
                   over(ChromeGray::emphasis().resolved(appearance), elevated), "caption line");
        // The card's corner is rounded, so its outermost pixel keeps the transparent ground.
        expectNear(sampleAt(photo, 0.25, 0.25), QColor(Qt::transparent), "rounded corner");

        const QImage card = paintedSample(CardStyle::index, appearance);
        expectNear(sampleAt(card, 7, 3), gold, "tab");
        // The last pixel row of the tab at its left edge: gold here means that the tab's lower
        // corner is not rounded.
        expectNear(sampleAt(card, 0.25, 5.75), gold, "tab's square bottom corner");
        expectNear(sampleAt(card, 15.25, 3), paper, "after the tab");
        expectNear(sampleAt(card, 7, 6.25), paper, "under the tab");
        // The line colour is blended over the paper in case it is translucent.
        const QColor rule = over(ChromeGray::interactive().resolved(appearance), paper);
        // Each height is the top of a line plus a quarter, the middle of the first of the two
        // pixels a line covers.
        for (const qreal y : { 11.25, 15.75, 20.25, 24.75 })
            expectNear(sampleAt(card, 20, y), rule, "a ruled line");
        expectNear(sampleAt(card, 20, 10.75), paper, "above the first line");
        expectNear(sampleAt(card, 20, 12.25), paper, "under the first line");
        // Past the lines' rounded ends.
        expectNear(sampleAt(card, 5.25, 11.25), rule, "a line's start");
        // The lines run from 4 to 34. These checks stand a quarter outside each end, the others
        // 1.25 inside it, clear of the rounding.
        expectNear(sampleAt(card, 3.75, 11.25), paper, "before a line");
        expectNear(sampleAt(card, 32.75, 11.25), rule, "a line's end");
        expectNear(sampleAt(card, 34.25, 11.25), paper, "after a line");
        expectNear(sampleAt(card, 20, 30), paper, "the paper below the lines");
    }
}

TEST_F(OnboardingPages, ScreenshotsOfThePastingPageWithoutXtestAndUnderWayland)
{
    const QString folder = qEnvironmentVariable("MOPSEL_SCREENSHOT_DIR");
    // Skipped, not failed, without a folder, since the pictures are meant for looking at and are
    // not compared.
    if (folder.isEmpty())
        GTEST_SKIP() << "MOPSEL_SCREENSHOT_DIR not set";
    setReduceMotion(true);
    for (const L10n::Language language : { L10n::Language::en, L10n::Language::hant }) {
        L10n::setLanguage(language);
        // Set before the view is built, as the permission checks ask the callback again and have
        // to agree with the state passed in.
        m_canPaste = false;
        OnboardingView view(services(), {}, 2, false);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        ASSERT_TRUE(test::passMarker());
        // The language is part of the file name, so the second round does not replace the first
        // one's pictures.
        view.grab().save(QDir(folder).filePath(
            u"onboarding-%1-page2-unavailable.png"_s.arg(L10n::toStorageString(language))));
        // The first view has been saved by now, so a change of its state no longer matters.
        m_canPaste = true;
        OnboardingServices wayland = services();
        // The Wayland note shows only when pasting works, so this picture needs both settings.
        wayland.waylandSession = true;
        OnboardingView ready(wayland, {}, 2, true);
        ready.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&ready));
        ASSERT_TRUE(test::passMarker());
        ready.grab().save(QDir(folder).filePath(
            u"onboarding-%1-page2-wayland.png"_s.arg(L10n::toStorageString(language))));
    }
}

} // namespace
} // namespace mopsel
