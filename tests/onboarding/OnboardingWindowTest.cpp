// SPDX-License-Identifier: GPL-3.0-or-later
// The onboarding window offscreen over a real settings file and autostart folder: its ways out,
// the page switch and footer, the launch-at-login choice, the language page, the page frame's
// layout, the background and the transition.
#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QTimeZone>

#include "Core/Model/HotkeyCombo.h"
#include "OnboardingFixture.h"
#include "UI/Onboarding/OnboardingBackground.h"
#include "UI/Onboarding/OnboardingColumn.h"
#include "UI/Onboarding/OnboardingFeatureRow.h"
#include "UI/Onboarding/OnboardingFooter.h"
#include "UI/Onboarding/OnboardingLanguageRow.h"
#include "UI/Onboarding/OnboardingPageFrame.h"
#include "UI/Onboarding/OnboardingPageStack.h"
#include "UI/Onboarding/OnboardingShortcutRow.h"
#include "UI/Onboarding/OnboardingView.h"
#include "UI/Onboarding/OnboardingWindowController.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/WindowPlacement.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using Onboarding = test::OnboardingFixture;

// The cast gives null when the current page is not an OnboardingPageFrame. titleOf turns that into
// an empty string, so a title comparison fails instead of crashing.
OnboardingPageFrame *frameOf(const OnboardingView &view)
{
    return qobject_cast<OnboardingPageFrame *>(view.currentPage());
}

QString titleOf(const OnboardingView &view)
{
    const OnboardingPageFrame *frame = frameOf(view);
    return frame ? frame->title()->text() : QString();
}

// Only the page now showing is searched, so the list is meaningful while page 0 is up. Tests pick
// rows by position: 0 is English, 1 Traditional Chinese, 2 Simplified Chinese.
QList<OnboardingLanguageRow *> languageRows(const OnboardingView &view)
{
    return view.currentPage()->findChildren<OnboardingLanguageRow *>();
}

// Returns void because a fatal gtest assertion needs that; it ends this helper, not the calling
// test. QTest hands the click to the widget itself, so the visibility check keeps a test from
// going on through a button the user could not see.
void press(QPushButton *button)
{
    ASSERT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
}

// Goes forward with the main button until `page` shows.
void continueTo(OnboardingView &view, int page)
{
    // Pages are walked one at a time, so whatever leaving a page does happens on the way: going to
    // page 4 leaves page 3 and applies the launch-at-login choice. A target at or below the
    // current page presses nothing.
    while (view.page() < page)
        press(view.footer()->mainButton());
}

TEST_F(Onboarding, EveryWayOutRecordsCompletionRunsTheHandlerOnceAndDropsTheWindow)
{
    enum class Way { getStarted, skip, closeButton };
    struct Case
    {
        const char *name;
        // The page the window is left from, reached with the main button rather than set directly.
        int page;
        Way way;
        // Set on the view once the page is reached, so the choice is pending when the window is
        // left.
        bool switchOffLaunchAtLogin;
        // Whether the autostart entry exists at the end. It is deleted before the window opens, so
        // true means this run created it and false means nothing did.
        bool autostartAfter;
    };
    const Case cases[] = {
        { "Get Started on the last page applies the choice", 4, Way::getStarted, false, true },
        { "Skip on the welcome page applies nothing", 1, Way::skip, false, false },
        { "Skip on the preferences page with the switch off leaves the login item", 3, Way::skip,
          true, false },
        { "the close button on the welcome page applies nothing", 1, Way::closeButton, false,
          false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Settings and login item start afresh for each case; otherwise the completion flag or
        // entry left by the case before could satisfy the checks of this one.
        makeSettings();
        QFile::remove(m_loginItem.filePath());
        int finished = 0;
        OnboardingWindowController controller(services());
        controller.setOnFinished([&] { ++finished; });
        controller.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
        // Tracks the widget through its deletion. The controller lets go of its own pointer at
        // once, while the widget itself may be destroyed later from the event loop, which the wait
        // below allows for.
        QPointer<QWidget> window = controller.window();
        OnboardingView &view = *controller.view();
        continueTo(view, c.page);
        if (c.switchOffLaunchAtLogin)
            view.setWantsLaunchAtLogin(false);
        switch (c.way) {
        case Way::getStarted:
            press(view.footer()->mainButton());
            break;
        case Way::skip:
            press(view.footer()->skipButton());
            break;
        case Way::closeButton:
            // QWidget::close sends a close event, the same route the title bar's button takes.
            window->close();
            break;
        }
        // Checked without waiting first: the handler, the stored flag and the controller's dropped
        // pointer must all be in place by the time the click or close returns.
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(stored(u"hasCompletedOnboarding"_s).toBool(), true);
        EXPECT_EQ(controller.window(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 10000));
        EXPECT_EQ(autostartEntryExists(), c.autostartAfter);
        // A late close or tick changes nothing: the window and its timers are gone, and what
        // was posted before this point is handled before the marker.
        ASSERT_TRUE(test::passMarker(controller));
        EXPECT_EQ(finished, 1);
    }
}

// Calling show() a second time must reuse the window: same pointer, same position, same page, and
// one visible window in the whole application.
TEST_F(Onboarding, ShowingAgainRaisesTheOneWindowWhereItStandsOnItsPage)
{
    OnboardingWindowController controller(services());
    controller.show();
    // Placed again when it was exposed and kept there for a moment, then left where it stands.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    QWidget *window = controller.window();
    EXPECT_EQ(window->objectName(), u"mopsel.onboarding"_s);
    EXPECT_EQ(window->size(), QSize(640, 750));
    // Equal minimum and maximum sizes are what make the window unresizable.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    // Moves off the first page, so that a view built anew by the second show() would give itself
    // away by its page index.
    continueTo(*controller.view(), 2);
    // Moved by the user once the placement has let go of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !WindowPlacement::isSettling(*window); }, 10000));
    window->move(window->pos() + QPoint(37, 21));
    // Read back rather than calculated, because the platform may adjust a requested position.
    const QPoint moved = window->pos();
    controller.show();
    // Delivers whatever the second show() posted, so a placement queued by it would have moved the
    // window before the position is compared.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(window->pos(), moved);
    EXPECT_EQ(controller.view()->page(), 2);
    int windows = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        windows += top->isVisible() && top->objectName() == u"mopsel.onboarding"_s;
    EXPECT_EQ(windows, 1);
}

// Indexes outside 0 to 4 show the last page, but the footer goes by the raw index. For -1 the
// title is the last page's while Back is hidden, Continue and Skip show and no dot is gold; for 99
// Back and Get Started show, Skip is hidden and again no dot is gold.
TEST_F(Onboarding, PageSwitchAndFooterFollowThePageIndex)
{
    setReduceMotion(true);
    struct Case
    {
        int page;
        QString title;
    };
    const Case cases[] = {
        { -1, u"You're all set!"_s },   { 0, u"Choose your language"_s },
        { 1, u"Welcome to Mopsel"_s },  { 2, u"Pasting into your apps"_s },
        { 3, u"Preferences"_s },        { 4, u"You're all set!"_s },
        { 5, u"You're all set!"_s },    { 99, u"You're all set!"_s },
    };
    const QColor gold = QColor::fromRgbF(0.85f, 0.66f, 0.32f);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        OnboardingView view(services(), {}, c.page, true);
        view.show();
        EXPECT_EQ(titleOf(view), c.title);
        const OnboardingFooter &footer = *view.footer();
        EXPECT_EQ(footer.backButton()->isVisible(), c.page > 0);
        // A comparison rather than an equality, so 5 and 99 count as the last page for the button
        // text and for Skip.
        const bool last = c.page >= 4;
        EXPECT_EQ(footer.mainButton()->text(), last ? u"Get Started"_s : u"Continue"_s);
        EXPECT_EQ(footer.skipButton()->isVisible(), !last);
        for (int dot = 0; dot < OnboardingView::pageCount; ++dot) {
            const QColor colour = footer.dots()->dotColour(dot);
            // rgb() disregards alpha, so opacity is tested separately: a translucent gold dot does
            // not count as the current one. The comparison runs for all dots, which also proves
            // that the others are not lit.
            EXPECT_EQ(colour.rgb() == gold.rgb() && colour.alpha() == 255, dot == c.page) << dot;
        }
    }
}

// Back is a plain button, not a small one: as tall as the main button, its text as large, in
// both languages.
TEST_F(Onboarding, BackStandsAsTallAsTheMainButton)
{
    setReduceMotion(true);
    for (const L10n::Language language : { L10n::Language::en, L10n::Language::hant }) {
        SCOPED_TRACE(int(language));
        L10n::setLanguage(language);
        OnboardingView view(services(), {}, 2, true);
        view.show();
        // Geometry and fonts are compared after exposure, when the layout has given the buttons
        // their final places.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        const QPushButton *back = view.footer()->backButton();
        const QPushButton *main = view.footer()->mainButton();
        ASSERT_TRUE(back->isVisible());
        EXPECT_EQ(back->height(), main->height());
        EXPECT_EQ(back->geometry().center().y(), main->geometry().center().y());
        // QFontInfo reports the pixel size actually used; QFont::pixelSize() would return -1 for a
        // font set in points.
        EXPECT_EQ(QFontInfo(back->font()).pixelSize(), QFontInfo(main->font()).pixelSize());
        // QRect::right() is the last column inside the rectangle, hence the extra 1. With Back
        // ending at column 99 and the main button starting at 108, the gap is 108 - 99 - 1 = 8.
        EXPECT_GE(main->geometry().left() - back->geometry().right() - 1,
                  OnboardingFooter::buttonSpacing);
    }
    // The language is set for the whole process, so it is put back rather than left on Traditional
    // Chinese.
    L10n::setLanguage(L10n::Language::en);
}

TEST_F(Onboarding, SkipOnTheLastPageKeepsItsPlaceButTakesNoClick)
{
    setReduceMotion(true);
    int finished = 0;
    OnboardingView view(services(), [&] { ++finished; }, 4, true);
    view.show();
    QPushButton *skip = view.footer()->skipButton();
    EXPECT_FALSE(skip->isVisible());
    // The dots stay centred between Skip's place and the buttons, as if it were there.
    const OnboardingFooter &footer = *view.footer();
    const int spacing = footer.layout()->spacing();
    // Skip is hidden, so its place is worked out from its size hint. With a margin of 20, a hint
    // of 60 and a spacing of 8, left is 88; if Back stands at 400, right is 392, and dots 64 wide
    // belong at 88 + (304 - 64) / 2 = 208.
    const int left = OnboardingFooter::sideMargin + skip->sizeHint().width() + spacing;
    const int right = footer.backButton()->x() - spacing;
    EXPECT_NEAR(footer.dots()->x(), left + (right - left - footer.dots()->width()) / 2, 1);
    // Skip's geometry is in footer coordinates; adding the footer's position turns the point into
    // view coordinates.
    QTest::mouseClick(&view, Qt::LeftButton, {}, skip->geometry().center() + view.footer()->pos());
    EXPECT_EQ(finished, 0);
}

// The choice is applied when page 3 is left with Continue, and the setting is written when it
// differs from the system's state. The spy's running count shows this: 1 after switching on, 2
// after switching off, still 2 after a repeat.
TEST_F(Onboarding, LeavingThePreferencesPageAppliesTheChoiceWritingOnlyWhatDiffers)
{
    // Motion stays on so that the second click lands while the first page change is still sliding.
    setReduceMotion(false);
    OnboardingView view(services(), {}, 2, true);
    view.show();
    QSignalSpy writes(m_settings.get(), &AppSettings::launchAtLoginChanged);
    // A quick double press: two pages on, the choice applied once on the way.
    QTest::mouseClick(view.footer()->mainButton(), Qt::LeftButton);
    // This click is the one that leaves page 3. The first left page 2, where there is no choice to
    // apply, so one write is expected in total.
    QTest::mouseClick(view.footer()->mainButton(), Qt::LeftButton);
    EXPECT_EQ(view.page(), 4);
    EXPECT_TRUE(autostartEntryExists());
    EXPECT_EQ(writes.count(), 1);

    // Back to the preferences, switched off: Continue removes the entry.
    press(view.footer()->backButton());
    view.setWantsLaunchAtLogin(false);
    press(view.footer()->mainButton());
    EXPECT_FALSE(autostartEntryExists());
    // Going back and then on again adds a single write, the one for the changed choice.
    EXPECT_EQ(writes.count(), 2);
    // Once more with the same choice: it agrees with the system, nothing is written.
    press(view.footer()->backButton());
    press(view.footer()->mainButton());
    EXPECT_EQ(writes.count(), 2);
    EXPECT_EQ(view.page(), 4);
}

TEST_F(Onboarding, ReturnPressesTheMainButtonAndTheBackgroundMovesTheWindow)
{
    setReduceMotion(true);
    OnboardingView view(services(), {}, 0, true);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::keyClick(&view, Qt::Key_Return);
    // Waited for rather than checked at once, so the test does not depend on the key press taking
    // effect inside the call.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.page() == 1; }, 10000));
    // Return on a focused language row, which takes only Space, goes on too.
    view.setPage(0);
    // Looked up after setPage(0), because the rows are searched for on the page that is current at
    // that moment.
    OnboardingLanguageRow *row = languageRows(view).first();
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.page() == 1; }, 10000));
}

// Permission is granted while page 1 shows. A tick there must leave the view's state alone, and
// moving to page 2 must pick the grant up.
TEST_F(Onboarding, PermissionIsAskedAgainOnlyWhilePageTwoShows)
{
    setReduceMotion(true);
    m_canPaste = false;
    OnboardingView view(services(), {}, 1, false);
    // Connected before permission is granted, so a change signalled too early, on page 1, would
    // push the final count above 1.
    QSignalSpy changes(&view, &OnboardingView::axTrustedChanged);
    m_canPaste = true;
    // The next tick of the permission check has its chance to ask.
    QSignalSpy ticks(&view.permissionTimer(), &QTimer::timeout);
    // The spy was created after the grant, so the tick it waits for is one at which asking would
    // already have returned true.
    ASSERT_TRUE(ticks.wait(10000));
    EXPECT_FALSE(view.axTrusted());
    view.setPage(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.axTrusted(); }, 10000));
    // One signal for the step from false to true, though several ticks may have passed during the
    // wait.
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(Onboarding, CurrentLanguageRowFollowsTheStoredLanguageElseTheSystems)
{
    struct Case
    {
        const char *name;
        // Content of the settings file the case starts with; empty means that no language is
        // stored.
        QByteArray ini;
        // Language tag set as the system's preferred one. It decides the outcome when the file
        // holds no language the program knows.
        QString system;
        L10n::Language current;
    };
    const Case cases[] = {
        { "nothing stored, Mainland Chinese", {}, u"zh-CN"_s, L10n::Language::hans },
        { "nothing stored, Taiwanese Chinese", {}, u"zh-TW"_s, L10n::Language::hant },
        { "nothing stored, Simplified script in Hong Kong", {}, u"zh-Hans-HK"_s,
          L10n::Language::hans },
        { "nothing stored, German", {}, u"de"_s, L10n::Language::en },
        { "English stored over a Chinese system", "[General]\nappLanguage=en\n", u"zh-TW"_s,
          L10n::Language::en },
        { "Traditional stored", "[General]\nappLanguage=zh-Hant\n", u"de"_s,
          L10n::Language::hant },
        { "Simplified stored", "[General]\nappLanguage=zh-Hans\n", u"zh-TW"_s,
          L10n::Language::hans },
        { "an unknown value counts as none", "[General]\nappLanguage=fr\n", u"zh-CN"_s,
          L10n::Language::hans },
    };
    setReduceMotion(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // System languages and settings are both in place before the view is built, so its rows
        // start from this case's values.
        L10n::setPreferredLanguages({ c.system });
        makeSettings(c.ini);
        OnboardingView view(services(), {}, 0, true);
        int currentRows = 0;
        for (const OnboardingLanguageRow *row : languageRows(view)) {
            currentRows += row->isCurrent();
            EXPECT_EQ(row->isCurrent(), row->language() == c.current);
        }
        // Catches what the loop cannot: with no rows at all, the checks inside it would not run
        // and the case would pass.
        EXPECT_EQ(currentRows, 1);
    }
}

TEST_F(Onboarding, TheLanguageNamesReadTheSameInEveryLanguage)
{
    setReduceMotion(true);
    for (const L10n::Language language :
         { L10n::Language::en, L10n::Language::hant, L10n::Language::hans }) {
        L10n::setLanguage(language);
        OnboardingView view(services(), {}, 0, true);
        QStringList names;
        for (const OnboardingLanguageRow *row : languageRows(view))
            names.append(row->text());
        // Comparing whole lists fixes the order as well as the texts. Other tests rely on that
        // order when they take row 1 for Traditional and row 2 for Simplified Chinese.
        EXPECT_EQ(names, QStringList({ u"English"_s, u"繁體中文"_s, u"简体中文"_s }));
    }
}

TEST_F(Onboarding, ChoosingTheCurrentLanguageWritesNothing)
{
    setReduceMotion(true);
    // Makes Simplified Chinese current by derivation, with nothing stored. That is the telling
    // case: clicking the marked row could otherwise turn a derived language into a stored one.
    L10n::setPreferredLanguages({ u"zh-CN"_s });
    makeSettings("[General]\nsoundEffects=true\n");
    QFile file(settingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Confirms the starting value is in the file, so that finding soundEffects=false later proves
    // a new write arrived.
    ASSERT_TRUE(file.readAll().contains("soundEffects=true"));
    file.close();
    // Taken before the clicks; the same value at the end shows that choosing the current language
    // did not raise the counter.
    const int generation = m_generation.value();
    OnboardingView view(services(), {}, 0, true);
    for (OnboardingLanguageRow *row : languageRows(view)) {
        if (row->isCurrent()) {
            QTest::mouseClick(row, Qt::LeftButton);
            QTest::mouseClick(row, Qt::LeftButton);
        }
    }
    // The settings file is written in order: once a later change has reached it, a write of the
    // language would have come before.
    m_settings->setSoundEffects(false);
    QByteArray written;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The file is opened afresh at each poll to see its latest content, and a failed open
            // counts as not written yet. The text that ends the wait stays in `written` for the
            // check on appLanguage.
            if (!file.open(QIODevice::ReadOnly))
                return false;
            written = file.readAll();
            file.close();
            return written.contains("soundEffects=false");
        },
        10000));
    EXPECT_FALSE(written.contains("appLanguage")) << written.constData();
    EXPECT_FALSE(stored(u"appLanguage"_s).isValid());
    EXPECT_EQ(m_generation.value(), generation);
}

TEST_F(Onboarding, ChoosingAnotherLanguageRebuildsTheWindowOnPageZeroWithItsStateAfresh)
{
    setReduceMotion(true);
    OnboardingWindowController controller(services());
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    OnboardingView *view = controller.view();
    continueTo(*view, 3);
    // Differs from what a new view starts with, so the rebuilt view reporting true shows that its
    // state was not carried over from the old one.
    view->setWantsLaunchAtLogin(false);
    // Three steps back from page 3 reach page 0, where the language rows are.
    for (int i = 0; i < 3; ++i)
        press(view->footer()->backButton());
    ASSERT_EQ(view->page(), 0);
    QTest::mouseClick(languageRows(*view).at(1), Qt::LeftButton);
    // The choice is stored by the time the click returns; the view is replaced later, from the
    // event loop, which is why the next line waits.
    EXPECT_EQ(stored(u"appLanguage"_s).toString(), u"zh-Hant"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.view() != view; }, 10000));
    OnboardingView *rebuilt = controller.view();
    EXPECT_EQ(rebuilt->page(), 0);
    EXPECT_TRUE(rebuilt->wantsLaunchAtLogin());
    EXPECT_EQ(titleOf(*rebuilt), u"選擇語言"_s);
    EXPECT_EQ(rebuilt->footer()->mainButton()->text(), u"繼續"_s);
    EXPECT_EQ(rebuilt->footer()->skipButton()->text(), u"略過"_s);
    EXPECT_TRUE(languageRows(*rebuilt).at(1)->isCurrent());
    // Simplified Chinese is derived for the whole window, footer included.
    QTest::mouseClick(languageRows(*rebuilt).at(2), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.view() != rebuilt; }, 10000));
    EXPECT_EQ(controller.view()->footer()->mainButton()->text(), u"继续"_s);
    EXPECT_EQ(titleOf(*controller.view()), u"选择语言"_s);
}

// Three frames with the same texts differ in their picture alone: one that is found, one that is
// missing and one far wider than its slot. Their titles must land in the same place.
TEST_F(Onboarding, PageFrameKeepsItsPlacesWhateverTheIllustration)
{
    const auto laidOut = [](OnboardingPageFrame &frame) {
        frame.resize(640, 678);
        frame.show();
        // Lets the layout run before geometry is read.
        QApplication::processEvents();
        return &frame;
    };
    OnboardingPageFrame present(u"Onboarding-hello"_s, u"Title"_s, u"One\nTwo"_s, nullptr);
    OnboardingPageFrame missing(u"Onboarding-missing"_s, u"Title"_s, u"One\nTwo"_s, nullptr);
    OnboardingPageFrame wide(u"Test-wide"_s, u"Title"_s, u"One\nTwo"_s, nullptr);
    for (OnboardingPageFrame *frame : { &present, &missing, &wide })
        laidOut(*frame);

    EXPECT_FALSE(present.illustration()->showsFallback());
    EXPECT_TRUE(missing.illustration()->showsFallback());
    EXPECT_EQ(missing.illustration()->height(), 170);
    EXPECT_EQ(missing.illustration()->width(), 544);
    // The fallback is 64 × 64, centred in the 544 × 170 slot: (544 - 64) / 2 = 240 and (170 - 64)
    // / 2 = 53.
    EXPECT_EQ(missing.illustration()->drawnRect(), QRectF(240, 53, 64, 64));
    EXPECT_EQ(missing.title()->geometry(), present.title()->geometry());

    // 1000 × 100 is scaled to the slot's width and centred in its height.
    const QRectF drawn = wide.illustration()->drawnRect();
    EXPECT_NEAR(drawn.width(), 544, 1);
    // The width sets the scale: 544 / 1000 = 0.544, and 100 × 0.544 = 54.4. The centre stays at
    // half the slot's height, 170 / 2 = 85.
    EXPECT_NEAR(drawn.height(), 54.4, 1);
    EXPECT_NEAR(drawn.center().y(), 85, 1);
    EXPECT_EQ(wide.title()->geometry(), present.title()->geometry());

    // Two centred lines, 3 apart.
    const QList<QRectF> lines = present.subtitle()->lineRects();
    ASSERT_EQ(lines.size(), 2);
    const qreal middle = present.subtitle()->width() / 2.0;
    EXPECT_NEAR(lines.at(0).center().x(), middle, 0.5);
    EXPECT_NEAR(lines.at(1).center().x(), middle, 0.5);
    // QRectF::bottom() is top plus height, so the plain difference is the gap, without the extra 1
    // that QRect needs.
    EXPECT_NEAR(lines.at(1).top() - lines.at(0).bottom(), 3, 0.01);
    // The label must be tall enough to hold the second line, or it would be cut off.
    EXPECT_GE(present.subtitle()->height(), int(lines.at(1).bottom()));
}

// Choosing a language on the first page rebuilds it in that language: the picture, the title,
// the subtitle, the language list and the footer stay where they stood, so nothing jumps under
// the pointer that just chose.
TEST_F(Onboarding, TheLanguagePageKeepsItsGeometryInEveryLanguage)
{
    setReduceMotion(true);
    // Rectangles in the view's coordinates. They are plain values, so they outlive the view they
    // were measured in and can be compared between languages.
    struct Places
    {
        QRect illustration;
        QRect title;
        QRect subtitle;
        QRect list;
        QList<QRect> rows;
        QRect footer;
    };
    const auto placesIn = [&](L10n::Language language) {
        // Set before the view is built, so that its texts are in this language from the start.
        L10n::setLanguage(language);
        OnboardingView view(services(), {}, 0, true);
        view.show();
        QApplication::processEvents();
        const OnboardingPageFrame *frame = frameOf(view);
        const auto placed = [&](const QWidget *widget) {
            // The widgets sit at different depths; mapping their origins to the view puts them all
            // in one coordinate system.
            return QRect(widget->mapTo(&view, QPoint(0, 0)), widget->size());
        };
        Places places;
        places.illustration = placed(frame->illustration());
        places.title = placed(frame->title());
        places.subtitle = placed(frame->subtitle());
        places.list = placed(frame->content());
        places.footer = placed(view.footer());
        for (const OnboardingLanguageRow *row : languageRows(view))
            places.rows.append(placed(row));
        return places;
    };
    const Places english = placesIn(L10n::Language::en);
    // Guards the later comparison of row lists, since two empty lists would also be equal.
    ASSERT_EQ(english.rows.size(), 3);
    for (const L10n::Language language : { L10n::Language::hant, L10n::Language::hans }) {
        SCOPED_TRACE(L10n::toStorageString(language).toString().toStdString());
        const Places chinese = placesIn(language);
        EXPECT_EQ(chinese.illustration, english.illustration);
        EXPECT_EQ(chinese.title, english.title);
        EXPECT_EQ(chinese.subtitle, english.subtitle);
        EXPECT_EQ(chinese.list, english.list);
        EXPECT_EQ(chinese.rows, english.rows);
        EXPECT_EQ(chinese.footer, english.footer);
    }
}

TEST_F(Onboarding, ListsStayWithinTheirWidthsAndLongFeatureTextsWrap)
{
    setReduceMotion(true);
    OnboardingView language(services(), {}, 0, true);
    language.show();
    QApplication::processEvents();
    for (const OnboardingLanguageRow *row : languageRows(language)) {
        EXPECT_EQ(row->width(), 280);
        // The centre of the 640 wide view is 320. A row 280 wide starts at 180, and
        // QRect::center() rounds down to 139, which gives 319; hence the tolerance of 1.
        EXPECT_NEAR(row->mapTo(&language, row->rect().center()).x(), 320, 1);
    }

    OnboardingView welcome(services(), {}, 1, true);
    welcome.show();
    QApplication::processEvents();
    const QList<OnboardingFeatureRow *> rows
        = welcome.currentPage()->findChildren<OnboardingFeatureRow *>();
    ASSERT_EQ(rows.size(), 3);
    const int lineHeight = QFontMetrics(rows.first()->textLabel()->font()).height();
    for (const OnboardingFeatureRow *row : rows) {
        EXPECT_EQ(row->width(), 360);
        EXPECT_EQ(row->symbolLabel()->width(), 22);
        // One line each: a row is as tall as its text, not as a wrapped label would guess.
        EXPECT_LE(row->height(), lineHeight + 2);
    }

    OnboardingColumn narrow(360, 10);
    auto *row = new OnboardingFeatureRow(u"lock.shield"_s,
                                         u"A feature text long enough to need three lines in a "
                                         u"narrow column of the welcome page"_s);
    narrow.addRow(row);
    // Much narrower than the 360 of the welcome page's rows, which forces the long text to wrap.
    narrow.resize(200, 300);
    narrow.show();
    QApplication::processEvents();
    // The symbol keeps its width when space is short; the text gives way by wrapping.
    EXPECT_EQ(row->symbolLabel()->width(), 22);
    // The text is meant to need three lines, but two are enough to prove wrapping, which leaves
    // room for narrower fonts.
    EXPECT_GE(row->textLabel()->height(), 2 * QFontMetrics(row->textLabel()->font()).height());
}

TEST_F(Onboarding, QuickStartShowsTheConfiguredHotKeyAndLinesUpTheDescriptions)
{
    setReduceMotion(true);
    const auto shortcutRows = [](const OnboardingView &view) {
        return view.currentPage()->findChildren<OnboardingShortcutRow *>();
    };
    const auto caps = [&](const OnboardingView &view) {
        QStringList keys;
        for (const OnboardingShortcutRow *row : shortcutRows(view))
            keys.append(row->cap()->key());
        return keys;
    };
    // Run in two languages because the texts differ in width, while the key names and the
    // alignment must not change.
    for (const L10n::Language language : { L10n::Language::en, L10n::Language::hant }) {
        L10n::setLanguage(language);
        OnboardingView view(services(), {}, 4, true);
        view.show();
        QApplication::processEvents();
        EXPECT_EQ(caps(view), QStringList({ u"Ctrl+Alt+V"_s, u"Return"_s, u"Space"_s }));
        const QList<OnboardingShortcutRow *> rows = shortcutRows(view);
        ASSERT_EQ(rows.size(), 3);
        // The first row's description sets the reference; the others must start at the same x in
        // view coordinates, whatever the width of their own caps.
        const int start = rows.at(0)->description()->mapTo(&view, QPoint()).x();
        for (const OnboardingShortcutRow *row : rows) {
            EXPECT_EQ(row->description()->mapTo(&view, QPoint()).x(), start);
            EXPECT_LE(row->width(), OnboardingShortcutRow::maximumWidth);
            // Each cap keeps its own width, centred in the common slot.
            EXPECT_EQ(row->cap()->capRect().width(), row->cap()->capSize().width());
            // width() / 2 is whole-number division, so the centre may be off by one.
            EXPECT_NEAR(row->cap()->capRect().center().x(), row->cap()->width() / 2, 1);
        }
        // The slot is as wide as the widest cap when that passes 84.
        EXPECT_EQ(rows.at(0)->cap()->width(),
                  std::max(84, rows.at(0)->cap()->capSize().width()));
        if (language == L10n::Language::hant) {
            EXPECT_EQ(titleOf(view), u"開始使用！"_s);
            EXPECT_EQ(rows.at(2)->description()->text(), u"預覽卡片內容（圖片／網頁／影音／文件等）"_s);
        }
    }
    // A hot key changed in the settings is what the page shows.
    HotkeyCombo combo = m_settings->panelHotkey();
    combo.keyCode = 11; // B on the stored (macOS) key codes
    // The combination is a changed copy of the stored one, so its modifiers stay the same and the
    // key alone differs.
    m_settings->setPanelHotkey(combo);
    OnboardingView changed(services(), {}, 4, true);
    EXPECT_EQ(caps(changed).first(), combo.displayString());
    // Rules out a false pass: had the new combination displayed like the old one, the line before
    // would hold without any change on the page.
    EXPECT_NE(caps(changed).first(), u"Ctrl+Alt+V"_s);
}

// A wrapped description ends with at least two words on its last line ("the frontmost app", not
// "app" alone), laid out as the label lays it out.
TEST_F(Onboarding, QuickStartDescriptionsLeaveNoWordAloneOnTheirLastLine)
{
    setReduceMotion(true);
    L10n::setLanguage(L10n::Language::en);
    OnboardingView view(services(), {}, 4, true);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QApplication::processEvents();
    // Counts the descriptions that were really tested. The check after the loop needs at least
    // one, or the test would pass with everything on single lines.
    int wrapped = 0;
    for (const OnboardingShortcutRow *row : view.currentPage()->findChildren<OnboardingShortcutRow *>()) {
        const QLabel *label = row->description();
        SCOPED_TRACE(label->text().toStdString());
        QTextLayout layout(label->text(), label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        // The width must be set before the next createLine(), because it decides how much text the
        // line takes. An invalid line means the text is used up.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(label->contentsRect().width());
        layout.endLayout();
        // A text on one line has no last line to leave a word alone on.
        if (layout.lineCount() < 2)
            continue;
        ++wrapped;
        const QTextLine last = layout.lineAt(layout.lineCount() - 1);
        const QString lastLine
            = label->text().mid(last.textStart(), last.textLength()).trimmed();
        // The no-break space counts as a word gap too, since withoutWidow puts one between the
        // last two words to keep them together.
        EXPECT_TRUE(lastLine.contains(u' ') || lastLine.contains(QChar(0x00A0)))
            << lastLine.toStdString();
    }
    EXPECT_GE(wrapped, 1);
    EXPECT_EQ(OnboardingShortcutRow::withoutWidow(u"into the frontmost app"_s),
              u"into the frontmost\u00A0app"_s);
    // This text comes back unchanged: its one space, before "App", stays an ordinary space.
    EXPECT_EQ(OnboardingShortcutRow::withoutWidow(u"把選中的卡片貼回原 App"_s),
              u"把選中的卡片貼回原 App"_s);
}

TEST_F(Onboarding, BackgroundMeshDriftsAroundItsStartingPoint)
{
    const OnboardingBackground::Mesh still = OnboardingBackground::mesh(0);
    // At time 0 the middle point sits at its starting place. Both sides are compared as float,
    // because 0.65f is not the same number as the double 0.65.
    EXPECT_FLOAT_EQ(float(still[4].position.x()), 0.5f);
    EXPECT_FLOAT_EQ(float(still[4].position.y()), 0.65f);
    const QColor middle = OnboardingBackground::colourAt(still, still[4].position);
    EXPECT_NEAR(middle.alphaF(), 0.22, 0.002);
    EXPECT_NEAR(middle.redF(), 0.85, 0.005);
    EXPECT_NEAR(middle.greenF(), 0.66, 0.005);
    EXPECT_NEAR(middle.blueF(), 0.32, 0.005);
    // The corners are fully transparent, so the plain window colour shows there.
    for (const QPointF corner : { QPointF(0, 0), QPointF(1, 0), QPointF(0, 1), QPointF(1, 1) })
        EXPECT_EQ(OnboardingBackground::colourAt(still, corner).alpha(), 0);
    EXPECT_NEAR(OnboardingBackground::colourAt(still, { 1, 0.5 }).alphaF(), 0.14, 0.002);

    const QImage image = OnboardingBackground::meshImage(0, { 80, 94 });
    EXPECT_LE(qAlpha(image.pixel(0, 0)), 2);
    EXPECT_LE(qAlpha(image.pixel(79, 93)), 2);
    // Pixel (40, 61) is the middle point's place in the small image: 0.5 × 80 = 40 and 0.65 × 94 =
    // 61.1. Its alpha should be about 0.22 × 255 = 56.
    EXPECT_NEAR(qAlpha(image.pixel(40, 61)), 0.22 * 255, 3);
    EXPECT_NE(OnboardingBackground::meshImage(1, { 80, 94 }), image);
    // Seconds are counted from the start of 2001 in UTC, so one minute past midnight gives 60.
    EXPECT_EQ(OnboardingBackground::referenceSeconds(
                  QDateTime(QDate(2001, 1, 1), QTime(0, 1), QTimeZone::utc())),
              60.0);
}

// QPainter's result is the reference: window colour, then the small image scaled up smoothly at
// the background's opacity. composed() must match it closely over a light and a dark window
// colour.
TEST_F(Onboarding, BackgroundFrameLooksAsTheSmallImagePaintedSmoothlyOverTheWindowColour)
{
    const QImage small = OnboardingBackground::meshImage(3.7, { 80, 94 });
    for (const QColor window : { QColor(0xec, 0xec, 0xec), QColor(0x1e, 0x1e, 0x1e) }) {
        QImage painted(640, 750, QImage::Format_RGB32);
        QPainter painter(&painted);
        painter.fillRect(painted.rect(), window);
        painter.setOpacity(OnboardingBackground::opacity);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(painted.rect()), small);
        // Painting is ended before the pixels are read back from the image.
        painter.end();
        const QImage composed = OnboardingBackground::composed(small, painted.size(), window,
                                                               OnboardingBackground::opacity);
        ASSERT_EQ(composed.size(), painted.size());
        int worst = 0;
        // Steps of 7 and 5 sample 108 rows by 128 columns, 13824 points, spread over the frame
        // without reading all 480000 pixels.
        for (int y = 0; y < painted.height(); y += 7) {
            for (int x = 0; x < painted.width(); x += 5) {
                const QRgb a = painted.pixel(x, y);
                const QRgb b = composed.pixel(x, y);
                // Keeps the largest difference in any channel, so a mismatch is reported once per
                // window colour rather than once per pixel.
                worst = std::max({ worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                   std::abs(qBlue(a) - qBlue(b)) });
            }
        }
        EXPECT_LE(worst, 2) << window.name().toStdString();
    }
    // Without a small image there is nothing to compose, and the result is a null image.
    EXPECT_TRUE(OnboardingBackground::composed({}, { 640, 750 }, Qt::white, 0.5).isNull());

    // A change of appearance repaints the same frame over the new window colour.
    setReduceMotion(true);
    OnboardingBackground background(&m_motion, std::chrono::milliseconds(10));
    background.resize(640, 750);
    background.show();
    QPalette dark = background.palette();
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    background.setPalette(dark);
    // Built from the widget's own small frame and composed size, which leaves the window colour as
    // the thing under test.
    const QImage expected = OnboardingBackground::composed(
        background.frame(), background.composedFrame().size(), QColor(0x1e, 0x1e, 0x1e),
        OnboardingBackground::opacity);
    ASSERT_EQ(background.composedFrame().size(), expected.size());
    int worst = 0;
    for (int y = 0; y < expected.height(); y += 7)
        for (int x = 0; x < expected.width(); x += 5)
            worst = std::max(worst, std::abs(qGreen(expected.pixel(x, y))
                                             - qGreen(background.composedFrame().pixel(x, y))));
    EXPECT_LE(worst, 1);
}

TEST_F(Onboarding, BackgroundStandsStillUnderReducedMotionAndStopsWithTheWindow)
{
    setReduceMotion(true);
    OnboardingBackground still(&m_motion, std::chrono::milliseconds(10));
    still.resize(640, 750);
    still.show();
    EXPECT_FALSE(still.isAnimating());
    const QImage first = still.frame();
    // Called by hand to show that even a direct step changes nothing: the picture and the frame
    // time of 0 both stay.
    still.advance();
    EXPECT_EQ(still.frame(), first);
    EXPECT_EQ(still.frameTime(), 0);
    // An eighth of the widget's size: 640 / 8 = 80, and 750 / 8 = 93.75 becomes 94.
    EXPECT_EQ(first.size(), QSize(80, 94));

    setReduceMotion(false);
    OnboardingWindowController controller(services());
    // The moving background shows the picture of some moment of its showing, however long a
    // loaded machine takes to expose the window.
    const double beforeShow =
        OnboardingBackground::referenceSeconds(QDateTime::currentDateTimeUtc());
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    // Closing may destroy the background together with its window, so it is watched through a
    // QPointer and either outcome is accepted below.
    QPointer<OnboardingBackground> moving = controller.view()->background();
    EXPECT_TRUE(moving->isAnimating());
    EXPECT_GE(moving->frameTime(), beforeShow);
    EXPECT_LE(moving->frameTime(),
              OnboardingBackground::referenceSeconds(QDateTime::currentDateTimeUtc()));
    controller.window()->close();
    EXPECT_TRUE(moving.isNull() || !moving->isAnimating());
}

TEST_F(Onboarding, PagesSlideInFromTheRightAndOutToTheLeftBothWays)
{
    setReduceMotion(false);
    OnboardingView view(services(), {}, 1, true);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    OnboardingPageStack &pages = *view.pages();
    for (const bool forward : { true, false }) {
        SCOPED_TRACE(forward ? "Continue" : "Back");
        // The positions are read straight after the click, before the event loop can move
        // anything: the new page stands just past the right edge and the old one still at 0.
        press(forward ? view.footer()->mainButton() : view.footer()->backButton());
        ASSERT_TRUE(pages.isTransitioning());
        // The entering page is already the current one while it slides; the leaving page is
        // represented by a snapshot.
        QWidget *entering = pages.currentPage();
        EXPECT_EQ(entering->x(), pages.width());
        ASSERT_NE(pages.leavingPage(), nullptr);
        EXPECT_EQ(pages.leavingPage()->x(), 0);
        QPointer<OnboardingPageSnapshot> leaving = pages.leavingPage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return entering->x() < pages.width() / 2; }, 10000));
        // On a slow machine the transition may have ended by now and the snapshot be gone, in
        // which case there is nothing to compare.
        if (leaving) {
            EXPECT_LT(leaving->x(), 0);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pages.isTransitioning(); }, 10000));
        EXPECT_EQ(entering->x(), 0);
        EXPECT_EQ(pages.leavingPage(), nullptr);
    }
    // A change during a transition ends the running one first.
    press(view.footer()->mainButton());
    press(view.footer()->mainButton());
    EXPECT_EQ(view.page(), 3);
    // A second page entering from the full width shows that its slide began afresh, not from where
    // the first one had got to.
    EXPECT_EQ(view.pages()->currentPage()->x(), pages.width());

    // Switched while the slide to page 3 is still running: Back must end that slide and put its
    // page at 0 at once, with no snapshot left.
    setReduceMotion(true);
    press(view.footer()->backButton());
    EXPECT_FALSE(pages.isTransitioning());
    EXPECT_EQ(pages.currentPage()->x(), 0);
    EXPECT_EQ(pages.leavingPage(), nullptr);
}

} // namespace
} // namespace mopsel
