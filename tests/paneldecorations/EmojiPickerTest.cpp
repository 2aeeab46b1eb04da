// SPDX-License-Identifier: GPL-3.0-or-later
// The emoji picker: its catalogue, the stored recents, the cells under the pointer, the close
// button in both layouts, and picks in the real panel reaching the paste path on fakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <QAbstractButton>
#include <QAnimationDriver>
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QWindow>

#include "Core/Localization/L10n.h"
#include "Core/Panel/PanelUIState.h"
#include "UI/Panel/Emoji/EmojiCatalogue.h"
#include "UI/Panel/Emoji/EmojiPane.h"
#include "UI/Panel/Emoji/EmojiPopover.h"
#include "UI/Panel/Window/PanelRootView.h"
#include "panelwindow/PanelFixture.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

using namespace std::chrono_literals;

// Builds the expected text from numbers, so that invisible characters such as U+200D and U+FE0F
// show in the source. fromUcs4 writes a point above U+FFFF as a surrogate pair: codePoints({
// 0x1F600 }) is one emoji but a QString of size 2.
QString codePoints(std::initializer_list<char32_t> points)
{
    QString text;
    for (const char32_t point : points)
        text += QString::fromUcs4(&point, 1);
    return text;
}

// Walks the catalogue once and gathers three things for the checks after the loop: the distinct
// emoji, the joiner sequences in catalogue order, and the number of plain emoji that end in a
// variation selector.
TEST(EmojiCatalogueTable, SevenSectionsOf234DistinctEmojiWithEveryCodePoint)
{
    const auto &sections = EmojiCatalogue::sections();
    // Compared by index, so the order of the sections is checked along with their names and sizes.
    const std::pair<QStringView, int> expected[] = {
        { u"Smileys", 48 }, { u"Gestures", 34 }, { u"Hearts & Energy", 32 }, { u"Animals", 30 },
        { u"Food", 30 },    { u"Objects", 30 },  { u"Symbols", 30 },
    };
    std::set<QString> all;
    int selectors = 0;
    QStringList joined;
    for (size_t i = 0; i < sections.size(); ++i) {
        EXPECT_EQ(sections[i].en, expected[i].first);
        EXPECT_EQ(int(sections[i].emojis.size()), expected[i].second);
        for (const QStringView emoji : sections[i].emojis) {
            all.insert(emoji.toString());
            // The joiner is tested first, so a sequence that also ends in U+FE0F, as the two with
            // U+2642 do, goes into joined and is not counted in selectors. The 19 below therefore
            // leaves those two out.
            if (emoji.contains(QChar(0x200D)))
                joined.append(emoji.toString());
            else if (emoji.endsWith(QChar(0xFE0F)))
                ++selectors;
        }
    }
    // The section sizes add up to 48 + 34 + 32 + 4 * 30 = 234, so a set of the same size means
    // that no emoji appears twice, not even in two different sections.
    EXPECT_EQ(all.size(), 234U);
    EXPECT_EQ(selectors, 19);
    EXPECT_EQ(joined,
              (QStringList { codePoints({ 0x1F62E, 0x200D, 0x1F4A8 }),
                             codePoints({ 0x1F937, 0x200D, 0x2642, 0xFE0F }),
                             codePoints({ 0x1F926, 0x200D, 0x2642, 0xFE0F }) }));
    // The plain ones stay without a selector.
    EXPECT_TRUE(all.count(codePoints({ 0x2B50 })));
    // A selector added to or dropped from a catalogue entry would make it a different string, and
    // withRecent would then list it beside the old spelling instead of moving it to the front.
    EXPECT_FALSE(all.count(codePoints({ 0x2B50, 0xFE0F })));
    EXPECT_TRUE(all.count(codePoints({ 0x2764, 0xFE0F })));
    EXPECT_EQ(sections[0].emojis.front(), codePoints({ 0x1F600 }));
    EXPECT_EQ(sections[1].emojis.front(), codePoints({ 0x1F44D }));
}

TEST(EmojiRecentsList, PickingMovesToTheFrontWithoutRepeatsAndKeepsTwentyOne)
{
    // "0" to "20", exactly the full length of the list. A new pick in front pushes out "20", so
    // the expected rest is mid(0, 20), that is "0" to "19".
    QStringList twentyOne;
    for (int i = 0; i < 21; ++i)
        twentyOne.append(QString::number(i));
    struct Row
    {
        const char *name;
        QStringList before;
        QString picked;
        QStringList after;
    };
    // The doubled list has 42 entries with each string twice; the result must still be "x" and the
    // first 20, which shows that the cut applies to whatever length was stored and not just to one
    // entry too many.
    const Row rows[] = {
        { "first pick", {}, u"a"_qs, { u"a"_qs } },
        { "a new one goes first", { u"a"_qs, u"b"_qs }, u"c"_qs, { u"c"_qs, u"a"_qs, u"b"_qs } },
        { "a recent moves to the front",
          { u"a"_qs, u"b"_qs, u"c"_qs },
          u"c"_qs,
          { u"c"_qs, u"a"_qs, u"b"_qs } },
        { "every stored copy goes",
          { u"a"_qs, u"c"_qs, u"b"_qs, u"c"_qs },
          u"c"_qs,
          { u"c"_qs, u"a"_qs, u"b"_qs } },
        { "the 22nd drops the oldest", twentyOne, u"x"_qs,
          QStringList { u"x"_qs } + twentyOne.mid(0, 20) },
        { "a longer stored list is cut", twentyOne + twentyOne, u"x"_qs,
          QStringList { u"x"_qs } + twentyOne.mid(0, 20) },
        // Selectors count: the heart with and without U+FE0F are two entries.
        { "code points compared exactly",
          { codePoints({ 0x2764 }) },
          codePoints({ 0x2764, 0xFE0F }),
          { codePoints({ 0x2764, 0xFE0F }), codePoints({ 0x2764 }) } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(EmojiPane::withRecent(row.before, row.picked), row.after);
    }
}

// Reading gives back a stored list unchanged, and an empty list for a value of another kind.
// Cutting and removing repeats are left to withRecent, at the next pick.
TEST(EmojiRecentsStored, ReadAsStoredAndNothingFromAMalformedValue)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(u"Mopsel.conf"_qs), QSettings::IniFormat);
    // 25 entries counted modulo 23: "0" to "22", then "0" and "1" again. The list is thus both
    // longer than the 21 that withRecent keeps and has repeats, and the read must return all 25.
    QStringList long22;
    for (int i = 0; i < 25; ++i)
        long22.append(QString::number(i % 23));
    struct Row
    {
        const char *name;
        // Without a value the key is not written at all, which is a different case from a key that
        // holds an empty list.
        std::optional<QVariant> stored;
        QStringList read;
    };
    const Row rows[] = {
        { "absent", std::nullopt, {} },
        { "one", QVariant(QStringList { u"a"_qs }), { u"a"_qs } },
        { "joiner sequence",
          QVariant(QStringList { codePoints({ 0x1F62E, 0x200D, 0x1F4A8 }), u"b"_qs }),
          { codePoints({ 0x1F62E, 0x200D, 0x1F4A8 }), u"b"_qs } },
        { "longer, with repeats", QVariant(long22), long22 },
        { "a dictionary", QVariant(QVariantMap { { u"a"_qs, 1 } }), {} },
        { "bytes", QVariant(QByteArray("abc")), {} },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one settings file, so the value of the row before has to go first;
        // otherwise a row that stores nothing would read its predecessor's list.
        settings.remove(u"emojiRecents"_qs);
        if (row.stored)
            settings.setValue(u"emojiRecents"_qs, *row.stored);
        settings.sync();
        QSettings reread(settings.fileName(), QSettings::IniFormat);
        EXPECT_EQ(EmojiPane::readRecents(reread), row.read);
    }
}

// Gives each test the panel on fakes with English titles, and records what happens to a pick:
// m_pasted holds what a standalone pane handed to its callback, m_typed what was on the pasteboard
// at each posted keystroke, m_sounds the sounds asked for.
class EmojiPickerTest : public test::PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        L10n::setLanguage(L10n::Language::en);
        setEmojiShownWriter([this](bool shown) { m_settings->setEmojiShown(shown); });
        m_settings->setSoundEffects(true);
        // The store and the paste service write to the same list, so a test that compares the
        // whole of m_sounds also notices a second sound from the other one.
        const auto record = [this](const QString &name) { m_sounds.append(name); };
        m_store->setSoundPlayer(record);
        m_paste->setSoundPlayer(record);
        // The pasteboard is read at the moment of the post, not afterwards, so an entry shows what
        // a target would get from that keystroke. A keystroke on a pasteboard without text is
        // recorded as an empty string.
        m_poster->onPost = [this] { m_typed.append(m_pasteboard.string().value_or(QString())); };
    }
    void TearDown() override
    {
        // The pane holds a pointer to the settings' store and a callback that reads m_settings, so
        // it must be gone before the base fixture is taken down.
        m_pane.reset();
        L10n::setLanguage(L10n::Language::en);
        PanelFixture::TearDown();
    }

    // Builds and shows a pane without the panel around it. A second call replaces the first pane,
    // and the reference returned earlier must not be used after that. The recents are those the
    // caller passes; a test that wants the stored ones passes stored().
    EmojiPane &pane(QStringList recents = {})
    {
        m_pane = std::make_unique<EmojiPane>(
            session(),
            EmojiPane::Options { .onPasteEmoji = [this](const QString &e) { m_pasted.append(e); },
                                 .recentsStore = &m_settings->store(),
                                 .motionOn = [this] { return m_settings->interfaceAnimations(); } },
            QSize(340, 400), recents);
        m_pane->show();
        // An expectation and not an assertion, because ASSERT_TRUE returns without a value and
        // cannot stand in a function that returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_pane.get()));
        return *m_pane;
    }

    // Sends a real press and release to the middle of the cell, so the grid's own mapping from
    // position to emoji is part of what is tested.
    static void click(EmojiGrid &grid, int index)
    {
        QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.cellRect(index).center());
    }

    QStringList stored() { return EmojiPane::readRecents(m_settings->store()); }

    std::unique_ptr<EmojiPane> m_pane;
    QStringList m_pasted;
    QStringList m_typed;
    QStringList m_sounds;
};

TEST_F(EmojiPickerTest, SectionsStartWithSmileysInCapitalsAndRecentsAppearOnTheFirstPick)
{
    EmojiPane &picker = pane();
    EXPECT_EQ(picker.sectionTitles(),
              (QStringList { u"SMILEYS"_qs, u"GESTURES"_qs, u"HEARTS & ENERGY"_qs, u"ANIMALS"_qs,
                             u"FOOD"_qs, u"OBJECTS"_qs, u"SYMBOLS"_qs }));
    // With no recents there is no section to clear, and the button is absent rather than hidden.
    EXPECT_EQ(picker.clearRecentsButton(), nullptr);
    EmojiGrid *gestures = picker.grid(u"Gestures"_qs);
    ASSERT_NE(gestures, nullptr);
    click(*gestures, 0);
    const QString thumbsUp = codePoints({ 0x1F44D });
    EXPECT_EQ(m_pasted, QStringList { thumbsUp });
    EXPECT_EQ(picker.sectionTitles().value(0), u"RECENT"_qs);
    EXPECT_EQ(picker.grid(u"Recent"_qs)->emojis(), QStringList { thumbsUp });
    EXPECT_EQ(stored(), QStringList { thumbsUp });

    // A pick from the Recent section pastes and stays first.
    click(*picker.grid(u"Smileys"_qs), 0);
    // After the two picks the Recent row is U+1F600, U+1F44D, so index 1 is the thumbs up. Picking
    // it must swap the two, not add a third entry. The grid is asked for again at each click
    // because picks change the sections.
    click(*picker.grid(u"Recent"_qs), 1);
    EXPECT_EQ(m_pasted.last(), thumbsUp);
    EXPECT_EQ(stored(), (QStringList { thumbsUp, codePoints({ 0x1F600 }) }));

    // Chinese titles are shown as written.
    L10n::setLanguage(L10n::Language::hant);
    // The language is set before the pane is built, and this call destroys the pane that picker
    // refers to.
    EmojiPane &chinese = pane(stored());
    EXPECT_EQ(chinese.sectionTitles().mid(0, 3),
              (QStringList { u"最近使用"_qs, u"笑臉"_qs, u"手勢"_qs }));
}

TEST_F(EmojiPickerTest, ClearingRemovesTheSectionAndTheKey)
{
    m_settings->setInterfaceAnimations(false);
    m_settings->store().setValue(u"emojiRecents"_qs, QStringList { u"a"_qs, u"b"_qs });
    EmojiPane &picker = pane(stored());
    ASSERT_NE(picker.clearRecentsButton(), nullptr);
    QTest::mouseClick(picker.clearRecentsButton(), Qt::LeftButton);
    // The key is gone as soon as the click returns, while the section may leave later; only the
    // titles are waited for.
    EXPECT_FALSE(m_settings->store().contains(u"emojiRecents"_qs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return picker.sectionTitles().value(0) == u"SMILEYS"_qs; }, 10000));
    EXPECT_TRUE(picker.recents().isEmpty());

    // With motion the section folds away first, then goes.
    m_settings->setInterfaceAnimations(true);
    // Puts one entry back, since the clear button exists only while there are recents.
    click(*picker.grid(u"Food"_qs), 0);
    QTest::mouseClick(picker.clearRecentsButton(), Qt::LeftButton);
    EXPECT_FALSE(m_settings->store().contains(u"emojiRecents"_qs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return picker.sectionTitles().value(0) == u"SMILEYS"_qs; }, 10000));
}

// Animation time that moves only when the test says, through Qt's public driver interface.
class ManualAnimationDriver : public QAnimationDriver
{
public:
    qint64 elapsed() const override { return m_elapsed; }
    // Moves the time first and then has Qt update the running animations, which read it through
    // elapsed(). In the other order they would be one step behind.
    void step(qint64 ms)
    {
        m_elapsed += ms;
        advance();
    }

protected:
    void start() override
    {
        // Each run starts again from zero. The base call marks the driver as running, which the
        // bounce test waits for through isRunning().
        m_elapsed = 0;
        QAnimationDriver::start();
    }

private:
    qint64 m_elapsed = 0;
};

TEST_F(EmojiPickerTest, ACellBouncesForAMomentAlsoWithoutMotionAndHoverIgnoresTheSetting)
{
    // Both settings are off, so the hover and the bounce seen below cannot come from them.
    m_settings->setInterfaceAnimations(false);
    m_settings->setHoverEffects(false);
    EmojiPane &picker = pane();
    EmojiGrid *animals = picker.grid(u"Animals"_qs);
    ASSERT_NE(animals, nullptr);
    const QPoint over = animals->cellRect(3).center();
    QMouseEvent move(QEvent::MouseMove, over, animals->mapToGlobal(over), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(animals, &move);
    EXPECT_EQ(animals->hoveredIndex(), 3);
    // The gaps between cells are no cell.
    EXPECT_EQ(animals->indexAt(QPoint(animals->cellRect(0).right() + 1, 5)) == 0, false);

    // Started before the click, so it reads at least the age of the bounce. If it is still under
    // bounceMs after the marker, the bounce cannot be over and the scale may be checked; otherwise
    // that check is skipped.
    QElapsedTimer sinceClick;
    sinceClick.start();
    click(*animals, 3);
    EXPECT_DOUBLE_EQ(animals->scaleOf(3), EmojiPane::bounceScale);
    EXPECT_DOUBLE_EQ(animals->scaleOf(2), 1);
    // Held past what the click posted, for the moment of the bounce; a loaded machine may wake
    // the test only after it.
    ASSERT_TRUE(test::passMarker());
    if (sinceClick.elapsed() < EmojiPane::bounceMs) {
        EXPECT_DOUBLE_EQ(animals->scaleOf(3), EmojiPane::bounceScale);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return animals->scaleOf(3) == 1; }, 10000));

    // With motion it springs up and back down. The springs run on a clock the test moves, so a
    // loaded machine cannot skip the top of the bounce between two looks at it.
    ManualAnimationDriver animationClock;
    animationClock.install();
    m_settings->setInterfaceAnimations(true);
    click(*animals, 4);
    // Qt starts the timers of a new animation from posted calls (one posts the next); the
    // bounce's own wall-clock timer is not delivered by them.
    for (int round = 0; round < 4 && !animationClock.isRunning(); ++round)
        QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(animationClock.isRunning());
    qreal highest = 1;
    // No events are processed in this loop, so the wall-clock timer that ends the bounce cannot
    // fire and only step() moves the scale. The highest value is kept because the top may fall on
    // any of the 16 ms steps.
    for (int ms = 0; ms < EmojiPane::bounceMs - 20; ms += 16) {
        animationClock.step(16);
        highest = std::max(highest, animals->scaleOf(4));
    }
    EXPECT_GT(highest, 1.3);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The clock has to be moved in the condition itself, as animation time would otherwise
            // stand still. qWaitFor processes events between the looks, which lets the bounce's
            // timer fire and send the spring back.
            animationClock.step(16);
            return animals->scaleOf(4) < 1.01;
        },
        10000));
    // Hands animation time back to Qt, so that animations in later tests do not wait for a clock
    // nobody steps.
    animationClock.uninstall();
}

TEST_F(EmojiPickerTest, NothingInThePickerTakesTheKeyboard)
{
    // One recent is given so that the clear button is among the children checked.
    EmojiPane &picker = pane({ u"a"_qs });
    EXPECT_EQ(picker.focusPolicy(), Qt::NoFocus);
    const auto children = picker.findChildren<QWidget *>();
    for (const QWidget *child : children) {
        SCOPED_TRACE(child->metaObject()->className());
        // Qt's StrongFocus and WheelFocus both contain the ClickFocus bit, so this one test rules
        // out all three.
        EXPECT_EQ(child->focusPolicy() & Qt::ClickFocus, 0);
    }
    // A wheel over it scrolls it: it scrolls vertically only.
    EXPECT_GT(picker.scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(picker.scrollArea()->horizontalScrollBar()->maximum(), 0);
}

TEST_F(EmojiPickerTest, ThePaneBesideTheClassicStripPastesIntoTheTargetAndItsCloseButtonPersists)
{
    animationsOff();
    m_settings->setPanelLayoutMode(PanelLayoutMode::classic);
    m_settings->setEmojiShown(true);
    // Stored before the panel is shown, because the pane built for it takes its first recents from
    // the store.
    m_settings->store().setValue(u"emojiRecents"_qs, QStringList { codePoints({ 0x1F436 }) });
    controller().rootView()->setEmojiHost(
        [this](const QString &emoji) { controller().pasteEmoji(emoji); }, &m_settings->store());
    controller().show();
    EmojiPane *picker = controller().rootView()->emojiPane();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->size(), QSize(250, 250));
    EXPECT_EQ(picker->recents(), QStringList { codePoints({ 0x1F436 }) });

    click(*picker->grid(u"Smileys"_qs), 0);
    EXPECT_EQ(m_pasteboard.string(), codePoints({ 0x1F600 }));
    // The pasteboard is filled within the click, but the keystroke follows after a delay and has
    // to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_typed.isEmpty(); }, 10000));
    EXPECT_EQ(m_typed, QStringList { codePoints({ 0x1F600 }) });
    EXPECT_EQ(m_sounds, QStringList { PasteService::pasteSound });
    EXPECT_TRUE(controller().isVisible());
    controller().clipboardContentRead();

    // Copy only: the copy sound and no keystroke; the pick is still recorded.
    m_sounds.clear();
    m_settings->setPasteToClipboardOnly(true);
    click(*picker->grid(u"Gestures"_qs), 0);
    EXPECT_EQ(m_pasteboard.string(), codePoints({ 0x1F44D }));
    EXPECT_EQ(m_sounds, QStringList { ClipboardStore::copySound });
    // No keystroke follows after the paste's delay.
    ASSERT_TRUE(test::passTimerMarker(PanelController::emojiPasteDelay));
    // m_typed was not cleared as m_sounds was, so the one entry is still the first pick's
    // keystroke.
    EXPECT_EQ(m_typed.size(), 1);
    EXPECT_EQ(stored().value(0), codePoints({ 0x1F44D }));

    QTest::mouseClick(picker->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(m_settings->emojiShown());
    QSettings reread(m_settings->store().fileName(), QSettings::IniFormat);
    m_settings->store().sync();
    EXPECT_EQ(reread.value(u"emojiShown"_qs).toBool(), false);
    // The pane is removed some time after the click, so picker must not be used from here on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller().rootView()->emojiPane(); }, 10000));
    EXPECT_FALSE(controller().rootView()->emojiSlot()->isVisible());
}

TEST_F(EmojiPickerTest, TheWindowLayoutsPopoverNeverTakesTheFocusAndItsCloseButtonOnlyClosesIt)
{
    animationsOff();
    m_settings->setPanelLayoutMode(PanelLayoutMode::mopselWindow);
    controller().rootView()->setEmojiHost(
        [this](const QString &emoji) { controller().pasteEmoji(emoji); }, &m_settings->store());
    controller().show();
    EXPECT_FALSE(session().emojiVisible());
    // In this layout the popover's state is separate from the stored emojiShown setting: opening
    // it makes emojiVisible() true and leaves the setting false.
    session().setEmoji(true);
    EXPECT_TRUE(session().emojiVisible());
    EXPECT_FALSE(m_settings->emojiShown());
    EmojiPopover *popover = controller().rootView()->emojiPopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->isWindow());
    // On X11 this hint makes the window override-redirect, so the window manager neither places it
    // nor gives it the focus. The other flag and the attribute keep Qt from activating it when it
    // is shown.
    EXPECT_TRUE(popover->windowFlags() & Qt::X11BypassWindowManagerHint);
    EXPECT_TRUE(popover->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(popover->testAttribute(Qt::WA_ShowWithoutActivating));
    ASSERT_NE(popover->pane(), nullptr);
    EXPECT_EQ(popover->pane()->size(), EmojiPopover::paneSize);
    // Inside the panel's frame, by its top right.
    EXPECT_TRUE(controller().window()->frameGeometry().intersects(popover->geometry()));

    click(*popover->pane()->grid(u"Food"_qs), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_typed.isEmpty(); }, 10000));
    EXPECT_EQ(m_typed, QStringList { codePoints({ 0x1F34E }) });
    controller().clipboardContentRead();

    QTest::mouseClick(popover->pane()->closeButton(), Qt::LeftButton);
    // Closing hides the popover but keeps the object, so the same pointer is used for the second
    // opening.
    EXPECT_FALSE(popover->isVisible());
    EXPECT_FALSE(m_store->ui().emojiPopoverShown());
    EXPECT_FALSE(m_settings->emojiShown());

    // Opened again, it reads the recents afresh; hiding the panel closes it.
    session().setEmoji(true);
    ASSERT_TRUE(popover->isVisible());
    // The apple was picked in the earlier opening, so finding it here shows that the pick went to
    // the store and was read back.
    EXPECT_EQ(popover->pane()->recents(), QStringList { codePoints({ 0x1F34E }) });
    controller().hide();
    EXPECT_FALSE(popover->isVisible());
    EXPECT_FALSE(session().emojiVisible());
}

} // namespace
} // namespace mopsel
