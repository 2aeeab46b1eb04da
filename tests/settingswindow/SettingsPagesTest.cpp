// SPDX-License-Identifier: GPL-3.0-or-later
// The General, Appearance, Privacy and Updates pages bound to a real settings file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "../update/UpdateSigning.h"
#include "SettingsWindowFixture.h"
#include "UI/Settings/AppearanceSettingsView.h"
#include "UI/Settings/GeneralSettingsView.h"
#include "UI/Settings/PrivacySettingsView.h"
#include "UI/Settings/UpdateSettingsView.h"
#include "UI/Shared/AppearancePalette.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/SwitchButton.h"
#include "support/ColorContrast.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using test::contrast;

// The page as it shows at `width`, in the application's palette of the moment.
QImage picture(QWidget &page, int width)
{
    // heightForWidth is -1 for a widget whose height does not depend on its width, so the size
    // hint stands in for it then.
    page.resize(width, page.heightForWidth(width) > 0 ? page.heightForWidth(width)
                                                       : page.sizeHint().height());
    // grab renders a widget that was never shown, so callers need no visible window.
    return page.grab().toImage();
}

// The vertical middle of the ink of `label`'s text on `image`, looked for across the height of
// the row it stands in; ink is what stands out from the row's ground.
std::optional<double> inkMiddle(const QImage &image, const QWidget &page, const QLabel &label,
                                const QWidget &row)
{
    const QRect rowRect(row.mapTo(&page, QPoint(0, 0)), row.size());
    const QPoint at = label.mapTo(&page, QPoint(0, 0));
    // A label may be stretched beyond its text or be too narrow for it. The smaller width keeps
    // the scan on pixels where the label can draw its text.
    const int textWidth = std::min(label.width(), label.fontMetrics().horizontalAdvance(label.text()));
    // The ground is taken just right of the text and one pixel below the row's top, where no glyph
    // of the title should lie.
    const QColor ground = image.pixelColor(at.x() + textWidth + 2, rowRect.top() + 1);
    int top = -1;
    int bottom = -1;
    for (int y = rowRect.top(); y <= rowRect.bottom(); ++y) {
        for (int x = at.x(); x < at.x() + textWidth; ++x) {
            // One inked pixel settles a line: the first such line fixes the top and each later one
            // moves the bottom down. The threshold of 2 passes over faint antialiased edges.
            if (contrast(image.pixelColor(x, y), ground) >= 2) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    }
    if (top < 0)
        return std::nullopt;
    return (top + bottom + 1) / 2.0;
}

using GeneralPage = test::SettingsWindowFixture;

// Runs one page per case through three steps: what the picker marks on opening, what choosing an
// entry stores, and whether the relaunch question is asked. An entry that is already in effect
// must do neither of the last two.
TEST_F(GeneralPage, LanguagePickerMarksTheLanguageInEffectAndChoosingAsksOnlyForAChange)
{
    struct Case
    {
        const char *name;
        QByteArray stored; // INI line, or empty
        QString system;
        QString marked;
        // Choosing this entry...
        QString chosen;
        // ...stores this (none: nothing stored) and asks this often.
        std::optional<QString> storedAfter;
        // The answer given to the relaunch question. It decides only whether a relaunch is
        // requested; the chosen language is stored either way.
        bool relaunchNow;
    };
    const Case cases[] = {
        { "nothing stored, Chinese desktop: the shown language is marked and changes nothing",
          {},
          u"zh-TW"_s,
          u"繁體中文"_s,
          u"繁體中文"_s,
          std::nullopt,
          false },
        { "nothing stored, Chinese desktop: another language is stored and asked",
          {},
          u"zh-TW"_s,
          u"繁體中文"_s,
          u"简体中文"_s,
          u"zh-Hans"_s,
          false },
        { "nothing stored, English desktop",
          {},
          u"en-US"_s,
          u"English"_s,
          u"简体中文"_s,
          u"zh-Hans"_s,
          true },
        { "English stored on a Chinese desktop", "[General]\nappLanguage=en\n", u"zh-TW"_s,
          u"English"_s, u"繁體中文"_s, u"zh-Hant"_s, true },
        { "Traditional stored", "[General]\nappLanguage=zh-Hant\n", u"en-US"_s, u"繁體中文"_s,
          u"English"_s, u"en"_s, false },
        { "an unknown language stored follows the desktop", "[General]\nappLanguage=fr\n",
          u"zh-TW"_s, u"繁體中文"_s, u"繁體中文"_s, std::nullopt, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the previous case's file. The desktop languages are set before
        // the settings are made, so that a case with no usable stored language can take its
        // language from them.
        QFile::remove(settingsPath());
        L10n::setPreferredLanguages({ c.system });
        makeSettings(c.stored.isEmpty() ? QByteArray("[General]\n") : c.stored);
        m_questions = m_relaunches = 0;
        m_relaunchAnswer = c.relaunchNow;
        // Keeps "nothing stored" apart from a stored value. In the case with "fr" a value is
        // present before and must still be present after the page opens, although the desktop
        // decides the language shown.
        const std::optional<QString> storedBefore = stored(u"appLanguage"_s).isValid()
            ? std::optional(stored(u"appLanguage"_s).toString())
            : std::nullopt;

        GeneralSettingsView page(services());
        QComboBox &picker = *page.languagePicker();
        EXPECT_EQ(picker.currentText(), c.marked);
        // Opening the page writes nothing.
        EXPECT_EQ(stored(u"appLanguage"_s).isValid(), storedBefore.has_value());

        // activated is the signal for a choice by the user, and emitting it by hand does not move
        // the combo box. The later check of the current text therefore shows that the page itself
        // brought the picker in line with the new language.
        Q_EMIT picker.activated(picker.findText(c.chosen));
        if (c.storedAfter) {
            EXPECT_EQ(stored(u"appLanguage"_s).toString(), *c.storedAfter);
            EXPECT_EQ(m_questions, 1);
            EXPECT_EQ(m_relaunches, c.relaunchNow ? 1 : 0);
            // "Later" keeps the new language in effect.
            EXPECT_EQ(L10n::toStorageString(L10n::language()), *c.storedAfter);
            EXPECT_EQ(picker.currentText(), c.chosen);
        } else {
            // With no change expected, an absent key must stay absent, and the unknown "fr" must
            // not be removed.
            EXPECT_EQ(stored(u"appLanguage"_s).isValid(), storedBefore.has_value());
            EXPECT_EQ(m_questions, 0);
            EXPECT_EQ(picker.currentText(), c.marked);
        }
    }
}

// Covers both directions of the switch on a writable folder first, then a write that cannot
// succeed. The inner scope ends the first page before the folder is replaced.
TEST_F(GeneralPage, LaunchAtLoginWritesRemovesAndFallsBackOnFailure)
{
    {
        GeneralSettingsView page(services());
        SwitchButton &toggle = *page.launchAtLoginSwitch();
        EXPECT_FALSE(toggle.isChecked());
        toggle.click();
        EXPECT_TRUE(QFile::exists(m_dir.filePath(u"autostart/mopsel.desktop"_s)));
        toggle.click();
        EXPECT_FALSE(QFile::exists(m_dir.filePath(u"autostart/mopsel.desktop"_s)));
        EXPECT_FALSE(toggle.isChecked());
    }
    // A regular file where the autostart folder should be (file modes do not stop root).
    ASSERT_TRUE(QDir(m_dir.filePath(u"autostart"_s)).removeRecursively());
    // Opening for writing creates an empty file under the folder's name, so no desktop entry can
    // be created below that path.
    QFile blocker(m_dir.filePath(u"autostart"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Capturing starts before the click so that the message of the failed write is caught.
    test::LogCapture log;
    GeneralSettingsView page(services());
    page.launchAtLoginSwitch()->click();
    // A click flips a checkable button before the page handles it, so after the failure the page
    // has to turn the switch back.
    EXPECT_FALSE(page.launchAtLoginSwitch()->isChecked());
    EXPECT_TRUE(log.messagesWith(u"launch at login toggle failed: "_s).size() == 1)
        << log.text().toStdString();
}

TEST_F(GeneralPage, PasteChoiceDebugModeAndDiagnostics)
{
    GeneralSettingsView page(services());
    // Button id 1 stands for true and id 0 for false in the stored setting, so both directions are
    // written and read back from the file.
    page.pasteChoice()->button(1)->click();
    EXPECT_EQ(stored(u"pasteToClipboardOnly"_s).toBool(), true);
    page.pasteChoice()->button(0)->click();
    EXPECT_EQ(stored(u"pasteToClipboardOnly"_s).toBool(), false);
    // This change bypasses the buttons: the open page has to follow the setting.
    m_settings->setPasteToClipboardOnly(true);
    EXPECT_TRUE(page.pasteChoice()->button(1)->isChecked());

    // Ten clicks are an even number and leave the switch where it began. The next single click
    // must then turn debug mode on, which shows that rapid toggling leaves switch, file and log in
    // step.
    for (int round = 0; round < 5; ++round) {
        page.debugModeSwitch()->click();
        page.debugModeSwitch()->click();
    }
    page.debugModeSwitch()->click();
    EXPECT_EQ(stored(u"debugMode"_s).toBool(), true);
    EXPECT_TRUE(m_debugLog.isEnabled());
    page.debugModeSwitch()->click();
    EXPECT_EQ(stored(u"debugMode"_s).toBool(), false);
    EXPECT_FALSE(m_debugLog.isEnabled());

    // Without a store the button does nothing (and does not crash).
    page.exportDiagnosticsButton()->click();
    EXPECT_TRUE(page.exportDiagnosticsButton()->isEnabled());
}

// The two paste choices are circles that read as controls on the page's row in both
// appearances: each circle stands out from the ground around it by at least 3:1, chosen or not,
// also after the appearance changed while the page was open.
TEST_F(GeneralPage, ThePasteChoiceCirclesStandOutInBothAppearances)
{
    // The palette belongs to the whole application, so it is put back at the end to keep this look
    // out of later tests.
    const QPalette original = QApplication::palette();
    // With an empty applier the settings do not set a palette of their own over the one chosen
    // below.
    m_settings->setAppearanceApplier({});
    GeneralSettingsView page(services());
    // Light comes a second time to cover the way back from dark on the same open page.
    for (const Appearance look : { Appearance::light, Appearance::dark, Appearance::light }) {
        QApplication::setPalette(AppearancePalette::palette(look));
        const QImage image = picture(page, 560);
        for (int id = 0; id < 2; ++id) {
            SCOPED_TRACE(testing::Message() << (look == Appearance::dark ? "dark" : "light")
                                            << " appearance, choice " << id);
            QAbstractButton *choice = page.pasteChoice()->button(id);
            QStyleOptionButton option;
            // The style needs the button's own state and rectangle to place the indicator. Its
            // answer is in the button's coordinates and is moved into the page's, where the
            // picture is sampled.
            option.initFrom(choice);
            const QRect circle
                = choice->style()
                      ->subElementRect(QStyle::SE_RadioButtonIndicator, &option, choice)
                      .translated(choice->mapTo(&page, QPoint(0, 0)));
            const QColor ground = image.pixelColor(circle.left() - 2, circle.center().y());
            // A contrast of 1 is that of a colour with itself, the lowest there is. One pixel of
            // the ring or dot that reaches 3 is enough, whichever part of the circle it belongs
            // to.
            double strongest = 1;
            for (int y = circle.top(); y <= circle.bottom(); ++y) {
                for (int x = circle.left(); x <= circle.right(); ++x)
                    strongest = std::max(strongest, contrast(image.pixelColor(x, y), ground));
            }
            EXPECT_GE(strongest, 3.0);
        }
    }
    QApplication::setPalette(original);
}

// An off switch shows as a switch, not a lone knob: its track stands out from the row by 3:1
// in both appearances.
TEST_F(GeneralPage, OffSwitchesShowTheirTrackOnTheRowInBothAppearances)
{
    const QPalette original = QApplication::palette();
    m_settings->setAppearanceApplier({});
    for (const Appearance look : { Appearance::light, Appearance::dark }) {
        // Without a running event loop Qt hands a new application palette to no open widget:
        // the page is made in it.
        QApplication::setPalette(AppearancePalette::palette(look));
        GeneralSettingsView page(services());
        const QImage image = picture(page, 560);
        const QList<SwitchButton *> switches = page.findChildren<SwitchButton *>();
        int off = 0;
        for (const SwitchButton *toggle : switches) {
            // The page is never shown, so isVisible would be false for every switch. isVisibleTo
            // asks instead whether the switch would show along with the page, which leaves out
            // switches in hidden rows.
            if (toggle->isChecked() || !toggle->isVisibleTo(&page))
                continue;
            ++off;
            SCOPED_TRACE(testing::Message() << (look == Appearance::dark ? "dark" : "light")
                                            << " appearance, switch " << off);
            const QRect box(toggle->mapTo(&page, QPoint(0, 0)), toggle->size());
            const int middle = box.center().y();
            // The row beside the switch, and the track's free end away from the knob.
            const QColor row = image.pixelColor(box.left() - 2, middle);
            // right() is the last pixel inside the box: a switch 40 wide at x 100 ends at 139 and
            // is sampled at 130.
            const QColor track = image.pixelColor(box.right() - 9, middle);
            EXPECT_GE(contrast(track, row), 3.0)
                << track.name().toStdString() << " on " << row.name().toStdString();
        }
        // Without this, a page whose switches are all on or hidden would pass with nothing
        // measured.
        EXPECT_GE(off, 1);
    }
    QApplication::setPalette(original);
}

// Compares drawn ink with the control's box rather than label geometry, since a label can be
// centred while its glyphs sit too high or low. Latin and Chinese titles are both tried because
// their glyphs fill the line differently.
TEST_F(GeneralPage, RowTitlesStandCentredBesideTheirControls)
{
    const QPalette original = QApplication::palette();
    for (const L10n::Language language : { L10n::Language::en, L10n::Language::hant }) {
        L10n::setLanguage(language);
        GeneralSettingsView general(services());
        AppearanceSettingsView appearance(*m_settings);
        // Each control listed must be a direct child of its row, as the row is found through
        // parentWidget. For the theme segments that is the widget holding the buttons, not a
        // single button.
        const std::pair<QWidget *, QWidget *> rows[] = {
            { &general, general.languagePicker() },
            { &general, general.launchAtLoginSwitch() },
            { &general, general.soundEffectsSwitch() },
            { &appearance, appearance.themeChoice()->button(0)->parentWidget() },
            { &appearance, appearance.layoutPicker() },
            { &appearance, appearance.hoverSwitch() },
        };
        QImage generalImage = picture(general, 560);
        QImage appearanceImage = picture(appearance, 560);
        // Pictures are written only when the variable names a folder; the checks do not depend on
        // them.
        if (const QString folder = qEnvironmentVariable("MOPSEL_SCREENSHOT_DIR"); !folder.isEmpty())
            generalImage.save(QDir(folder).filePath(u"settings-general-rows-%1.png"_s.arg(
                language == L10n::Language::en ? u"en"_s : u"zh"_s)));
        for (const auto &[page, control] : rows) {
            QWidget *row = control->parentWidget();
            const QList<QLabel *> labels = row->findChildren<QLabel *>();
            ASSERT_FALSE(labels.isEmpty());
            // The first label among the row's children is taken as its title, so a label created
            // ahead of the title would be measured instead.
            const QLabel *title = labels.first();
            SCOPED_TRACE(title->text().toStdString());
            const std::optional<double> ink
                = inkMiddle(page == &general ? generalImage : appearanceImage, *page, *title, *row);
            ASSERT_TRUE(ink);
            // Dividing by 2.0 keeps half pixels: a control at y 100 with height 25 has its middle
            // at 112.5, in the same terms as the ink middle.
            const double controlMiddle
                = control->mapTo(page, QPoint(0, 0)).y() + control->height() / 2.0;
            EXPECT_LE(std::abs(*ink - controlMiddle), 2.0)
                << "title ink middle " << *ink << ", control middle " << controlMiddle;
        }
    }
    QApplication::setPalette(original);
}

TEST_F(GeneralPage, ExportDiagnosticsReachesTheApplicationsExport)
{
    int requests = 0;
    // services() gives a fresh set, and the callback is added before the page is built from it.
    // Clicking the button must reach the callback exactly once.
    SettingsServices withExport = services();
    withExport.exportDiagnostics = [&requests] { ++requests; };
    GeneralSettingsView page(withExport);
    page.exportDiagnosticsButton()->click();
    EXPECT_EQ(requests, 1);
}

using AppearancePage = test::SettingsWindowFixture;

// Checks a new page's defaults, then that switching the layout swaps the mascot row for the
// compact row and back without touching the value behind the hidden row.
TEST_F(AppearancePage, DefaultsAndTheRowSwapKeepingTheHiddenSetting)
{
    AppearanceSettingsView page(*m_settings);
    // The button ids are the values of AppearanceMode, which lets the group's checked id be
    // compared with the enum directly.
    EXPECT_EQ(page.themeChoice()->checkedId(), int(AppearanceMode::system));
    EXPECT_EQ(page.themeChoice()->button(0)->text(), u"System"_s);
    EXPECT_EQ(page.themeChoice()->button(2)->text(), u"Dark"_s);
    EXPECT_EQ(page.layoutPicker()->currentText(), u"Mopsel Window (corner)"_s);
    EXPECT_EQ(page.layoutPicker()->itemText(1), u"Classic (bottom bar)"_s);
    EXPECT_FALSE(page.mascotRow()->isHidden());
    EXPECT_TRUE(page.compactRow()->isHidden());
    EXPECT_TRUE(page.mascotSwitch()->isChecked());
    EXPECT_EQ(page.cardStylePicker()->currentText(), u"Polaroid"_s);
    EXPECT_EQ(page.cardStylePicker()->itemText(1), u"Index Card"_s);
    EXPECT_TRUE(page.hoverSwitch()->isChecked());
    EXPECT_TRUE(page.animationsSwitch()->isChecked());

    // Turning the mascot off first gives the hidden setting a value other than its default, so a
    // reset during the swap would show.
    page.mascotSwitch()->click(); // off, then hidden by the swap
    // Index 1 is the classic layout and 0 the corner window. The signal is emitted directly, as if
    // the user had picked the entry.
    Q_EMIT page.layoutPicker()->activated(1);
    EXPECT_TRUE(page.mascotRow()->isHidden());
    EXPECT_FALSE(page.compactRow()->isHidden());
    EXPECT_TRUE(page.compactSwitch()->isChecked());
    Q_EMIT page.layoutPicker()->activated(0);
    EXPECT_FALSE(page.mascotRow()->isHidden());
    EXPECT_FALSE(page.mascotSwitch()->isChecked());
    EXPECT_FALSE(m_settings->showPanelMascot());
    EXPECT_EQ(stored(u"panelLayoutMode"_s).toString(), u"mopselWindow"_s);
}

// Tries both looks, both languages and each of the three segments as the chosen one. In each
// picture the chosen segment's ground must differ from the other two, and its text must stand out
// from that ground.
TEST_F(AppearancePage, TheChosenThemeSegmentStandsOutInBothAppearances)
{
    const QPalette original = QApplication::palette();
    // The pages follow the application's palette, as the appearance applier sets it.
    m_settings->setAppearanceApplier({});
    const QString folder = qEnvironmentVariable("MOPSEL_SCREENSHOT_DIR");
    for (const Appearance look : { Appearance::light, Appearance::dark }) {
        // The palette is set before the page is constructed, so the page starts out in that look.
        QApplication::setPalette(AppearancePalette::palette(look));
        for (const L10n::Language language : { L10n::Language::en, L10n::Language::hant }) {
            L10n::setLanguage(language);
            AppearanceSettingsView page(*m_settings);
            QButtonGroup &theme = *page.themeChoice();
            for (int chosen = 0; chosen < 3; ++chosen) {
                SCOPED_TRACE(testing::Message() << (look == Appearance::dark ? "dark" : "light")
                                                << " appearance, segment " << chosen);
                theme.button(chosen)->click();
                ASSERT_EQ(theme.checkedId(), chosen);
                const QImage image = picture(page, 560);
                // The ground of each segment beside its text.
                const auto ground = [&](int id) {
                    const QAbstractButton *segment = theme.button(id);
                    // Five pixels in from the segment's left edge at half its height lies inside
                    // the segment but beside the centred text.
                    const QPoint at = segment->mapTo(&page, QPoint(5, segment->height() / 2));
                    return image.pixelColor(at);
                };
                const QColor chosenGround = ground(chosen);
                for (int other = 0; other < 3; ++other) {
                    if (other != chosen) {
                        EXPECT_GE(contrast(chosenGround, ground(other)), 1.5)
                            << "segment " << other << " looks like the chosen one";
                    }
                }
                // Its text reads on it.
                const QAbstractButton *segment = theme.button(chosen);
                const QRect box(segment->mapTo(&page, QPoint(0, 0)), segment->size());
                // The whole segment is searched for the pixel that differs most from its own
                // ground. That pixel stands for the text, whose exact position is not needed.
                double strongest = 1;
                for (int y = box.top(); y <= box.bottom(); ++y) {
                    for (int x = box.left(); x <= box.right(); ++x)
                        strongest = std::max(strongest, contrast(image.pixelColor(x, y), chosenGround));
                }
                EXPECT_GE(strongest, 4.5);
                if (!folder.isEmpty() && chosen == int(AppearanceMode::dark))
                    image.save(QDir(folder).filePath(
                        u"settings-theme-dark-chosen-%1-%2.png"_s.arg(
                            look == Appearance::dark ? u"dark"_s : u"light"_s,
                            language == L10n::Language::en ? u"en"_s : u"zh"_s)));
            }
        }
    }
    // The language is shared by the whole process as the palette is, so both are put back.
    L10n::setLanguage(L10n::Language::en);
    QApplication::setPalette(original);
}

// Counts the announcements step by step: layout, mascot, layout again and compact cards bring the
// spy to 4. Card style, hover effects and animations are stored too but must leave it at 4.
TEST_F(AppearancePage, LayoutChangedOncePerWriteOfTheThreeLayoutSettingsOnly)
{
    AppearanceSettingsView page(*m_settings);
    QSignalSpy layout(m_settings.get(), &AppSettings::layoutChanged);
    Q_EMIT page.layoutPicker()->activated(0); // unchanged value: still announced
    EXPECT_EQ(layout.count(), 1);
    page.mascotSwitch()->click();
    EXPECT_EQ(layout.count(), 2);
    Q_EMIT page.layoutPicker()->activated(1);
    EXPECT_EQ(layout.count(), 3);
    // click works on a button whether or not its row is showing; only a disabled one ignores it.
    page.compactSwitch()->click();
    EXPECT_EQ(layout.count(), 4);
    Q_EMIT page.cardStylePicker()->activated(1);
    page.hoverSwitch()->click();
    page.animationsSwitch()->click();
    EXPECT_EQ(layout.count(), 4);
    EXPECT_EQ(stored(u"cardStyle"_s).toString(), u"index"_s);
    EXPECT_EQ(stored(u"hoverEffects"_s).toBool(), false);
    EXPECT_EQ(stored(u"interfaceAnimations"_s).toBool(), false);
}

TEST_F(AppearancePage, DarkReachesEveryOpenWindowAndSystemFollowsTheDesktop)
{
    const QPalette original = QApplication::palette();
    // Stands in for the platform's way of applying a scheme: it starts from the style's standard
    // palette and, for dark, replaces only the window ground and its text.
    m_settings->setAppearanceApplier([](ColorScheme scheme) {
        QPalette p = QApplication::style()->standardPalette();
        if (scheme == ColorScheme::dark) {
            p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2d));
            p.setColor(QPalette::WindowText, QColor(0xec, 0xec, 0xee));
        }
        QApplication::setPalette(p);
    });
    // The reader captures this variable by reference, so changing it later changes what the
    // settings read next.
    bool desktopDark = true;
    m_settings->setDesktopSchemeReader([&desktopDark] { return std::optional(desktopDark); });
    AppearanceSettingsView page(*m_settings);
    // A window that has nothing to do with the settings page, to show that the change reaches the
    // whole application.
    QWidget other;
    page.show();
    other.show();
    page.themeChoice()->button(int(AppearanceMode::dark))->click();
    EXPECT_EQ(stored(u"appearanceMode"_s).toString(), u"dark"_s);
    // Windows take a new application palette from the event loop.
    const auto allAre = [&](Appearance appearance) {
        return QTest::qWaitFor(
            [&] {
                return DynamicColors::appearanceOf(page) == appearance
                    && DynamicColors::appearanceOf(other) == appearance;
            },
            10000);
    };
    EXPECT_TRUE(allAre(Appearance::dark));
    page.themeChoice()->button(int(AppearanceMode::light))->click();
    EXPECT_TRUE(allAre(Appearance::light));
    // Light was in effect just before, so turning dark here can only come from the desktop
    // reader's answer.
    page.themeChoice()->button(int(AppearanceMode::system))->click();
    EXPECT_TRUE(allAre(Appearance::dark));
    desktopDark = false;
    // Nothing announces the changed variable. Setting the same mode again makes the settings ask
    // the reader once more, even though the mode itself is unchanged.
    m_settings->setAppearanceMode(AppearanceMode::system);
    EXPECT_TRUE(allAre(Appearance::light));
    QApplication::setPalette(original);
}

// The page is built first and the values are then set on the settings object, so what the controls
// show has to come from the settings' notifications and not from construction.
TEST_F(AppearancePage, ChangesMadeElsewhereShowAtOnce)
{
    AppearanceSettingsView page(*m_settings);
    m_settings->setAppearanceMode(AppearanceMode::light);
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    m_settings->setCompactCards(false);
    m_settings->setCardStyle(CardStyle::index);
    m_settings->setHoverEffects(false);
    m_settings->setInterfaceAnimations(false);
    EXPECT_EQ(page.themeChoice()->checkedId(), int(AppearanceMode::light));
    EXPECT_EQ(page.layoutPicker()->currentIndex(), 1);
    // The compact row shows because the layout became classic above, while its switch shows the
    // separate value set to false.
    EXPECT_FALSE(page.compactRow()->isHidden());
    EXPECT_FALSE(page.compactSwitch()->isChecked());
    EXPECT_EQ(page.cardStylePicker()->currentIndex(), 1);
    EXPECT_FALSE(page.hoverSwitch()->isChecked());
    EXPECT_FALSE(page.animationsSwitch()->isChecked());
}

TEST_F(AppearancePage, EveryTextInChineseWithTheChineseProductName)
{
    // The language is set before the page is built, so the texts are already made in it.
    L10n::setLanguage(L10n::Language::hant);
    AppearanceSettingsView page(*m_settings);
    EXPECT_EQ(page.themeChoice()->button(0)->text(), u"跟隨系統"_s);
    EXPECT_EQ(page.themeRow()->toolTip(),
              u"Mopsel 自己的明暗外觀。選淺色或深色會覆寫系統設定，只影響 Mopsel"_s);
    EXPECT_EQ(page.layoutPicker()->itemText(0), u"摩貝窗（右下角）"_s);
    EXPECT_EQ(page.layoutPicker()->itemText(1), u"經典（底部橫條）"_s);
    EXPECT_EQ(page.layoutRow()->toolTip(),
              u"摩貝窗：右下角 3×2 小窗 + 摩貝狗；經典：螢幕底部全寬橫條"_s);
    EXPECT_EQ(page.mascotSwitch()->accessibleName(), u"顯示摩貝狗"_s);
    EXPECT_EQ(page.mascotRow()->toolTip(), u"摩貝窗頂邊探頭的摩貝狗；關閉後面板頂部會收合"_s);
    EXPECT_EQ(page.compactRow()->toolTip(), u"卡片與橫條縮小，同螢幕多顯示約一張卡"_s);
    EXPECT_EQ(page.cardStylePicker()->itemText(0), u"拍立得"_s);
    EXPECT_EQ(page.hoverRow()->toolTip(), u"滑鼠移到卡片上時輕微浮起。關閉可省一點 GPU"_s);
    EXPECT_EQ(page.animationsSwitch()->accessibleName(), u"介面動畫"_s);
    EXPECT_EQ(page.motionNote()->text(),
              u"捲動、刪除、切換等過渡動畫。會增加 GPU 負擔，卡片多或滾動不順時建議關閉。"_s);
}

using PrivacyPage = test::SettingsWindowFixture;

TEST_F(PrivacyPage, AddingByTheFieldTrimsIgnoresRepeatsAndKeepsCase)
{
    // Only this identifier has a name in the fake window system. The others typed below have none,
    // so the unknown one can be checked for its fallback.
    m_windows.installedNames.insert(u"org.gnome.gedit"_s, u"Text Editor"_s);
    PrivacySettingsView page(services());
    struct Case
    {
        const char *name;
        QString typed;
        QStringList expected;
    };
    // The cases share one page and build on each other, so their order matters. Each expected list
    // is the whole list after that step, not just what the step added.
    const Case cases[] = {
        { "spaces and tabs around", u" \torg.gnome.gedit\t  "_s, { u"org.gnome.gedit"_s } },
        { "only spaces", u"    "_s, { u"org.gnome.gedit"_s } },
        { "a repeat", u"org.gnome.gedit"_s, { u"org.gnome.gedit"_s } },
        { "differs in case", u"Org.Gnome.Gedit"_s, { u"org.gnome.gedit"_s, u"Org.Gnome.Gedit"_s } },
        { "not installed",
          u"com.example.ghost"_s,
          { u"org.gnome.gedit"_s, u"Org.Gnome.Gedit"_s, u"com.example.ghost"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page.identifierField()->setText(c.typed);
        QTest::keyClick(page.identifierField(), Qt::Key_Return);
        // The field is emptied even when the entry was blank or a repeat and nothing was added.
        EXPECT_TRUE(page.identifierField()->text().isEmpty());
        EXPECT_EQ(m_settings->excludedBundleIDs(), c.expected);
        EXPECT_EQ(stored(u"excludedBundleIDs"_s).toStringList(), c.expected);
    }
    // Deferred deletions wait for an event loop, which does not run here. Delivering them now
    // removes rows given up by earlier rebuilds, so that the lookups by name below find the
    // current ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QWidget *ghost
        = page.excludedList()->findChild<QWidget *>(u"excluded:com.example.ghost"_s);
    ASSERT_NE(ghost, nullptr);
    // Without an installed name the row shows the identifier itself, and it has no icon label at
    // all.
    EXPECT_EQ(ghost->findChild<QLabel *>(u"name"_s)->text(), u"com.example.ghost"_s);
    EXPECT_EQ(ghost->findChild<QLabel *>(u"icon"_s), nullptr);
    const QWidget *gedit = page.excludedList()->findChild<QWidget *>(u"excluded:org.gnome.gedit"_s);
    ASSERT_NE(gedit, nullptr);
    EXPECT_EQ(gedit->findChild<QLabel *>(u"name"_s)->text(), u"Text Editor"_s);
}

TEST_F(PrivacyPage, RemovingAnIdentifierThatOccursTwiceRemovesBoth)
{
    // Settings may hold the same identifier twice, although the page's field refuses repeats.
    // Removal goes by value and not by position: a, b, a, c becomes b, c after one click.
    m_settings->setExcludedBundleIDs({ u"a"_s, u"b"_s, u"a"_s, u"c"_s });
    PrivacySettingsView page(services());
    QWidget *row = page.excludedList()->findChild<QWidget *>(u"excluded:a"_s);
    ASSERT_NE(row, nullptr);
    row->findChild<QToolButton *>(u"remove"_s)->click();
    EXPECT_EQ(m_settings->excludedBundleIDs(), (QStringList { u"b"_s, u"c"_s }));
    EXPECT_EQ(stored(u"excludedBundleIDs"_s).toStringList(), (QStringList { u"b"_s, u"c"_s }));

    m_settings->setExcludedBundleIDs({});
    // The old rows must be gone before counting, or their labels would be found next to the
    // placeholder text.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<QLabel *> labels = page.excludedList()->findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first()->text(), u"No apps excluded yet"_s);
}

// The status text has to follow the setting while the page is open. The sharing switch is disabled
// but still mirrors its stored value.
TEST_F(PrivacyPage, UpdateRowFollowsTheSettingAndScreenSharingIsDisabledWithItsNote)
{
    PrivacySettingsView page(services());
    EXPECT_EQ(page.updateStatus()->text(), u"Automatic"_s);
    m_settings->setAutoCheckForUpdates(false);
    EXPECT_EQ(page.updateStatus()->text(), u"Off"_s);
    m_settings->setAutoCheckForUpdates(true);
    EXPECT_EQ(page.updateStatus()->text(), u"Automatic"_s);

    EXPECT_FALSE(page.screenSharingSwitch()->isEnabled());
    EXPECT_TRUE(page.screenSharingSwitch()->isChecked());
    EXPECT_EQ(page.screenSharingNote()->text(),
              u"Linux (X11) can't hide windows from screen sharing or recording, so this has no "
              "effect here."_s);
    m_settings->setShowDuringScreenSharing(false);
    EXPECT_FALSE(page.screenSharingSwitch()->isChecked());
    // A disabled widget does not act on the mouse press, so the value set to false above must stay
    // false.
    QTest::mouseClick(page.screenSharingSwitch(), Qt::LeftButton);
    EXPECT_FALSE(m_settings->showDuringScreenSharing());
}

TEST_F(PrivacyPage, RunningAppsMenuIsFilledWhenOpenedAndChoosingStoresTheIdentifier)
{
    L10n::setLanguage(L10n::Language::hant);
    // These are the names the fake window system returns for running programs. The page is
    // expected to take the texts as they come.
    m_windows.running = { { u"org.gnome.gedit"_s, u"文字編輯器"_s }, { u"xterm"_s, u"xterm"_s } };
    PrivacySettingsView page(services());
    Q_EMIT page.runningAppsMenu()->aboutToShow();
    const QList<QAction *> actions = page.runningAppsMenu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions.at(0)->text(), u"文字編輯器"_s);
    // The name locale is derived from the interface language, Traditional Chinese giving zh_TW. It
    // is looked up in the last request, the one made when the menu was filled.
    EXPECT_EQ(m_windows.nameLocaleRequests.last(), QStringList { u"zh_TW"_s });
    actions.at(0)->trigger();
    // The action still exists after the first trigger, and a second one must not store the
    // identifier twice.
    actions.at(0)->trigger(); // already excluded: nothing changes
    EXPECT_EQ(m_settings->excludedBundleIDs(), QStringList { u"org.gnome.gedit"_s });
    EXPECT_LE(page.runningAppsButton()->maximumWidth(), 200);
    EXPECT_EQ(page.identifierField()->placeholderText(), u"或輸入 App ID"_s);
}

// Adds a signing key and a local HTTP server, so that a signed feed can be served without a
// network. Each test gets its own pair, since the fixture is constructed anew for every test.
class UpdatesPage : public test::SettingsWindowFixture
{
protected:
    test::SigningKey key;
    test::LoopbackHttpServer server;
};

// The fixture's default update service has no feed. The button must still answer, by having the
// presenter explain that updates are unavailable, and the page shows its warning row.
TEST_F(UpdatesPage, BuildWithoutAFeedWarnsShowsNeverAndExplainsOnCheck)
{
    UpdateSettingsView page(services());
    page.show();
    ASSERT_NE(page.warningRow(), nullptr);
    EXPECT_EQ(page.lastCheckedValue()->text(), u"Never"_s);
    // The muted role marks "Never" as the absence of a date. A real date uses the normal text
    // role, as the next test checks.
    EXPECT_EQ(page.lastCheckedValue()->foregroundRole(), QPalette::PlaceholderText);
    EXPECT_TRUE(page.checkNowButton()->isEnabled());
    page.checkNowButton()->click();
    EXPECT_EQ(m_presenter.unavailable, 1);
    // The run of fifteen readings follows a press even when there is no check to wait for, and the
    // button is usable again afterwards.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.readingCount() == 15; }, 10000));
    EXPECT_TRUE(page.checkNowButton()->isEnabled());
    page.automaticSwitch()->click();
    EXPECT_EQ(stored(u"autoCheckForUpdates"_s).toBool(), false);
}

TEST_F(UpdatesPage, CheckNowDisabledWhileTheCheckRunsWithFifteenReadingsPerPress)
{
    const QByteArray feed = R"({"releases":[]})";
    // Holding the feed back for 300 ms keeps the check running long enough for a reading to find
    // it in progress.
    server.serve(u"/feed.json"_s, { .status = 200, .body = feed, .delayMs = 300 });
    // The signature covers the exact bytes served as the feed, so both have to come from the same
    // array.
    server.serve(u"/feed.json.sig"_s, { 200, key.sign(feed) });
    // The new service takes the place of the fixture's own. It needs the presenter set again, and
    // it must exist before services() is called, so that the page gets this one.
    m_updates = std::make_unique<UpdateService>(UpdateConfiguration {
        server.url(u"/feed.json"_s).toString(), key.publicKeyBase64(), QVersionNumber(0, 1, 0) });
    m_updates->setPresenter(&m_presenter);
    // Readings far enough apart that the check ends within the fifteen.
    SettingsServices slower = services();
    // Fifteen readings 150 ms apart span 2250 ms, well beyond the feed's delay of 300 ms, so a
    // late reading can see the check finished and enable the button.
    slower.updateReadingInterval = std::chrono::milliseconds(150);
    UpdateSettingsView page(slower);
    page.show();
    EXPECT_EQ(page.warningRow(), nullptr);
    EXPECT_EQ(page.lastCheckedValue()->text(), u"Never"_s);
    // The page's timers are noted before the press, so that the one added by it can be told apart.
    const QList<QTimer *> before = page.findChildren<QTimer *>();
    page.checkNowButton()->click();
    // The press's run of readings is a timer of the page's own; once it is gone, no reading follows.
    QPointer<QTimer> readings;
    for (QTimer *timer : page.findChildren<QTimer *>())
        if (!before.contains(timer))
            readings = timer;
    // The guarded pointer becomes null when the timer is destroyed. It has to be set here, or the
    // later wait for null would succeed at once.
    ASSERT_TRUE(readings);
    // At least one reading must have happened, as the button's state is checked against what the
    // readings found.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.readingCount() >= 1; }, 10000));
    EXPECT_FALSE(page.checkNowButton()->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.checkNowButton()->isEnabled(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return readings.isNull(); }, 10000));
    // The count is compared only after the timer is gone. Checked earlier, it might still grow
    // past fifteen.
    EXPECT_EQ(page.readingCount(), 15);
    EXPECT_EQ(m_presenter.upToDate, 1);
    ASSERT_TRUE(m_updates->lastCheckDate());
    // The expected text comes from the page's own formatter applied to the service's date, so this
    // checks that the right date is shown; the format itself is tested separately below.
    EXPECT_EQ(page.lastCheckedValue()->text(),
              UpdateSettingsView::lastCheckDisplay(m_updates->lastCheckDate()));
    EXPECT_EQ(page.lastCheckedValue()->foregroundRole(), QPalette::WindowText);
}

// Needs no page or fixture, because the formatter is static and depends only on the date and the
// current language.
TEST(UpdatesPageDate, MediumDateAndShortTimeInEnglishAndBothChineseForms)
{
    // An afternoon hour and single-digit month, day and hour show both the twelve-hour form and
    // the missing leading zeros: 15:07 becomes 3:07 and the month is 1, not 01.
    const QDateTime moment(QDate(2025, 1, 5), QTime(15, 7));
    struct Case
    {
        L10n::Language language;
        QString expected;
    };
    const Case cases[] = {
        { L10n::Language::en, u"Jan 5, 2025, 3:07 PM"_s },
        { L10n::Language::hant, u"2025年1月5日 下午3:07"_s },
        { L10n::Language::hans, u"2025年1月5日 下午3:07"_s },
    };
    for (const Case &c : cases) {
        L10n::setLanguage(c.language);
        QString shown = UpdateSettingsView::lastCheckDisplay(moment);
        shown.replace(QChar(0x202F), u' '); // ICU puts a narrow space before "PM"
        EXPECT_EQ(shown, c.expected);
    }
    L10n::setLanguage(L10n::Language::hans);
    // With no date the formatter returns a phrase in the current language instead of an empty
    // text.
    EXPECT_EQ(UpdateSettingsView::lastCheckDisplay(std::nullopt), u"还没检查过"_s);
    // Puts the process-wide language back to English for the tests that follow.
    L10n::setLanguage(L10n::Language::en);
}

} // namespace
} // namespace mopsel
