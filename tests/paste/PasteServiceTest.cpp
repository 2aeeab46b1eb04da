// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "Core/Settings/AppSettings.h"
#include "Services/Paste/PasteService.h"
#include "paste/PasteFakes.h"
#include "settings/SettingsFixture.h"
#include "support/FakePasteboard.h"
#include "support/FakeWindowSystem.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using test::FakeKeystrokePoster;
using test::LogCapture;
using test::ManualClock;

// The two windows differ in id, process and program, so no single field can make one pass for the
// other.
const ActiveWindow editor { .windowId = 0x400001,
                            .pid = 42,
                            .app = { u"org.example.Editor"_s, u"Editor"_s } };
const ActiveWindow intruder { .windowId = 0x600001,
                              .pid = 43,
                              .app = { u"org.example.Popup"_s, u"Popup"_s } };

ClipboardItem textItem(const QString &text)
{
    ClipboardItem item;
    item.type = ItemType::text;
    item.content = text;
    return item;
}

// The paste road with every neighbour replaced by a fake and time in the test's hands. The
// target window is active unless a test says otherwise.
class PasteServiceTest : public ::testing::Test
{
protected:
    // One call of the pasteboard writer, noted whether or not it goes on to report success.
    struct Write
    {
        QString content;
        bool plainText;
        std::chrono::milliseconds at;
    };

    PasteServiceTest()
        : settings(settingsFile.open())
        , poster(clock)
        , service(settings, poster, windows, pasteboard, &clock)
    {
        windows.setActive(editor);
        // This writer ends at once: it notes the call, fills the fake pasteboard and reports
        // through done before returning, so write and keystroke share one clock time. With
        // writeSucceeds false the content still lands on the pasteboard, but done reports that the
        // item did not go out as itself.
        service.setPasteboardWriter([this](const ClipboardItem &item, bool plainText,
                                           const PasteService::TextTransform &,
                                           const PasteService::WriteDone &done) {
            writes.push_back({ item.content, plainText, clock.now() });
            pasteboard.write(PasteboardPayload::plainText(item.content));
            done(writeSucceeds);
        });
        service.setSoundPlayer([this](const QString &name) { sounds.append(name); });
        service.setAccessibilityPrompt([this] { ++prompts; });
    }

    QStringList writtenContents() const
    {
        QStringList contents;
        for (const Write &write : writes)
            contents.append(write.content);
        return contents;
    }

    // Times are absolute on the manual clock, not counted from the paste.
    std::vector<std::chrono::milliseconds> postTimes() const
    {
        std::vector<std::chrono::milliseconds> times;
        for (const auto &post : poster.posts)
            times.push_back(post.at);
        return times;
    }

    // Three items without the plain text wish, for a panel that has already let go of the key
    // window, so only the clock, reads and tokens decide the pace.
    void pasteThree()
    {
        service.paste({ textItem(u"one"_s), textItem(u"two"_s), textItem(u"three"_s) }, editor,
                      false, [] { return false; });
    }

    test::SettingsFile settingsFile;
    AppSettings settings;
    // Declared before the poster and the service, which are both built with it.
    ManualClock clock;
    test::FakeWindowSystem windows;
    test::FakePasteboard pasteboard;
    FakeKeystrokePoster poster;
    PasteService service;
    std::vector<Write> writes;
    QStringList sounds;
    int prompts = 0;
    bool writeSucceeds = true;
};

TEST_F(PasteServiceTest, SendsEachItemAfterTheTargetReadTheLastWithOneSound)
{
    pasteThree();
    EXPECT_EQ(windows.activated(), QList<ActiveWindow> { editor });
    // One millisecond short of the first check at 150ms: the target is already activated, but
    // nothing is written yet.
    clock.advanceTo(149ms);
    EXPECT_TRUE(writes.empty());

    clock.advanceTo(150ms); // first check of the send window finds the way clear
    EXPECT_EQ(writtenContents(), QStringList { u"one"_s });
    ASSERT_EQ(poster.posts.size(), 1u);
    EXPECT_EQ(sounds, QStringList { PasteService::pasteSound });

    clock.advanceTo(300ms);
    pasteboard.requestOwnContent(); // the editor fetched "one"
    // The test reports reads to the service by hand; without this call the chain would wait for
    // its read limit.
    service.clipboardContentRead();
    clock.advanceTo(399ms);
    EXPECT_EQ(writes.size(), 1u) << "the item delay is the floor";
    // "one" went out at 150ms and the item delay is 250ms, so "two" is due at 400ms although its
    // read came at 300ms.
    clock.advanceTo(400ms);
    EXPECT_EQ(writtenContents(), (QStringList { u"one"_s, u"two"_s }));

    clock.advanceTo(410ms);
    // Read only 10ms after "two" was sent. The delay counts from the send, not from the read, so
    // "three" comes at 400 + 250 = 650ms.
    service.clipboardContentRead();
    clock.advanceTo(650ms);
    EXPECT_EQ(writtenContents(), (QStringList { u"one"_s, u"two"_s, u"three"_s }));
    EXPECT_EQ(postTimes(), (std::vector { 150ms, 400ms, 650ms }));
    EXPECT_EQ(sounds.size(), 1);
    EXPECT_EQ(pasteboard.content(), PasteboardPayload::plainText(u"three"_s));
    // Enough time for any leftover timer to show itself as a fourth keystroke.
    clock.advance(10s);
    EXPECT_EQ(poster.posts.size(), 3u);
}

// A program that fetches the clipboard late must get the item it was sent, not the next one.
TEST_F(PasteServiceTest, SlowOrSilentReaderHoldsTheNextItemBack)
{
    pasteThree();
    clock.advanceTo(150ms);
    // 899ms after "one" was sent, well past the 250ms item delay, yet without a read nothing moves
    // on.
    clock.advanceTo(1049ms);
    EXPECT_EQ(writes.size(), 1u);
    service.clipboardContentRead(); // a late read, well past the item delay
    EXPECT_EQ(writes.size(), 1u) << "the next item comes on the next turn, not inside the read";
    // Runs what is already due without moving the time, so "two" counts as sent at 1049ms.
    clock.advance(0ms);
    EXPECT_EQ(writtenContents(), (QStringList { u"one"_s, u"two"_s }));

    // No read at all: the chain goes on after the limit.
    clock.advanceTo(1049ms + 1999ms);
    // The limit of 2000ms counts from the send of "two", so one millisecond before it the third
    // item is still held back.
    EXPECT_EQ(writes.size(), 2u);
    {
        LogCapture log("mopsel.paste");
        clock.advanceTo(1049ms + 2000ms);
        EXPECT_TRUE(log.contains(u"no pasteboard read within 2000ms"_s));
    }
    EXPECT_EQ(writtenContents(), (QStringList { u"one"_s, u"two"_s, u"three"_s }));
}

TEST_F(PasteServiceTest, ReadsOfAnEarlierPasteDoNotAdvanceALaterOne)
{
    pasteThree();
    clock.advanceTo(150ms);
    // Starts at 150ms, right after "one" was sent, and takes over from the first paste.
    service.paste({ textItem(u"solo"_s), textItem(u"duo"_s) }, editor, false, [] { return false; });
    // Belongs to "one", as "solo" is not written before 300ms. It must neither bring "two" nor
    // count as a read of "solo".
    service.clipboardContentRead();
    // No further read is reported: "solo" goes out at 300ms and "duo" follows at the read limit,
    // about 2300ms, inside the 3150ms reached here.
    clock.advance(3s);
    // The first paste stopped after "one"; the second ran on its own reads and limits.
    EXPECT_EQ(writtenContents(), (QStringList { u"one"_s, u"solo"_s, u"duo"_s }));
}

TEST_F(PasteServiceTest, ShowingThePanelAgainStopsAPendingPaste)
{
    pasteThree();
    clock.advanceTo(100ms);
    // Comes 50ms before the first send check, which then finds its token outdated and does
    // nothing.
    service.renewPasteToken();
    clock.advance(5s);
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(poster.posts.empty());

    // Between items: what was sent stays sent, the rest never comes.
    pasteThree();
    // Relative, because the clock already stands past 5s from the first half.
    clock.advance(150ms);
    service.clipboardContentRead();
    // The read just reported would let "two" follow after the item delay; the new token has to
    // stop that pending step too.
    service.renewPasteToken();
    clock.advance(5s);
    EXPECT_EQ(writtenContents(), QStringList { u"one"_s });
    EXPECT_EQ(poster.posts.size(), 1u);
}

// A long text is written once it was read away from the GUI thread: the keystroke waits for the
// write, follows it only when the item went out as itself, and never comes for a paste that
// was stopped meanwhile.
TEST_F(PasteServiceTest, TheKeystrokeWaitsForAWriteThatEndsLater)
{
    // Holds the completion callbacks, so the test decides when each write ends and with what
    // result.
    std::vector<PasteService::WriteDone> pending;
    service.setPasteboardWriter([&](const ClipboardItem &item, bool,
                                    const PasteService::TextTransform &,
                                    const PasteService::WriteDone &done) {
        writes.push_back({ item.content, false, clock.now() });
        pending.push_back(done);
    });
    const struct
    {
        const char *name;
        bool asItself;
        bool stopped;
        size_t posts;
    } cases[] = {
        { "written", true, false, 1 },
        { "not written as itself", false, false, 0 },
        { "stopped while written", true, true, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pending.clear();
        poster.posts.clear();
        service.paste({ textItem(u"a long log"_s) }, editor, false, [] { return false; });
        // Well past the 150ms check, so the write has been asked for and only its end is awaited.
        clock.advance(1s);
        // Needed before front() below, which must not be called on an empty vector.
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_TRUE(poster.posts.empty());
        // The token changes while the write is under way, so even a successful end must not bring
        // the keystroke.
        if (c.stopped)
            service.renewPasteToken();
        pending.front()(c.asItself);
        clock.advance(1s);
        EXPECT_EQ(poster.posts.size(), c.posts);
    }
}

TEST_F(PasteServiceTest, SendWindowWaitsForPanelAndStrayModifiers)
{
    // One paste with the times at which its obstacles vanish, and the moment and log text
    // expected. The panel and the modifiers are scripted apart from each other, so each can hold
    // the send back alone.
    struct Case
    {
        const char *name;
        std::chrono::milliseconds panelKeyUntil; // from the paste, on the clock
        std::chrono::milliseconds modifiersUntil;
        ModifierState held;
        std::chrono::milliseconds expectedSend;
        QString expectedLog; // empty: nothing logged before the keystroke
    };
    const ModifierState shift { .shift = true };
    const ModifierState ctrl { .control = true };
    const ModifierState superKey { .super = true };
    // Checks start at 150ms, repeat every 20ms and give up 600ms later, at 750ms. A panel gone at
    // 210ms has blocked those at 150, 170 and 190ms, hence 60ms extra. Shift released at 275ms
    // still blocks the check at 270ms, so the send comes at 290ms, 140ms extra.
    const Case cases[] = {
        { "clear at once", 0ms, 0ms, {}, 150ms, {} },
        { "panel lets go after three checks",
          210ms,
          0ms,
          {},
          210ms,
          u"waited extra 60ms for panel to release key window"_s },
        { "shift released", 0ms, 275ms, shift, 290ms, u"waited extra 140ms"_s },
        { "held ctrl does not block", 0ms, 10s, ctrl, 150ms, {} },
        { "panel never lets go",
          10s,
          0ms,
          {},
          750ms,
          u"still not clear to send after 600ms (panelKey=true strayMods=false) - pasting anyway"_s },
        { "super kept down", 0ms, 10s, superKey, 750ms,
          u"still not clear to send after 600ms (panelKey=false strayMods=true) - pasting anyway"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        poster.posts.clear();
        writes.clear();
        // The clock runs on across the cases, so all their times are taken relative to this one.
        const auto start = clock.now();
        poster.heldAt = [&](std::chrono::milliseconds now) {
            return now - start < c.modifiersUntil ? c.held : ModifierState {};
        };
        LogCapture log("mopsel.paste");
        service.paste({ textItem(u"x"_s) }, editor, false,
                      [&] { return clock.now() - start < c.panelKeyUntil; });
        // Stops one millisecond early, so that together with the next step the send time is pinned
        // exactly.
        clock.advance(c.expectedSend - 1ms);
        EXPECT_TRUE(poster.posts.empty());
        clock.advance(1ms);
        ASSERT_EQ(poster.posts.size(), 1u);
        // Looks only for the two waiting messages, so other lines in this category do not fail the
        // case.
        if (c.expectedLog.isEmpty())
            EXPECT_FALSE(log.contains(u"waited extra"_s) || log.contains(u"not clear"_s));
        else
            EXPECT_TRUE(log.contains(c.expectedLog)) << log.messages().join(u'\n').toStdString();
        // Lets whatever the paste still has pending run out before the next case begins.
        clock.advance(5s);
    }
}

TEST_F(PasteServiceTest, CopyOnlyWritesTheFirstItemWithASound)
{
    settings.setPasteToClipboardOnly(true);
    // Both settings go through one fixture: the write must happen either way, and only the sound
    // follows the setting.
    for (const bool sound : { true, false }) {
        SCOPED_TRACE(sound ? "sound effects on" : "sound effects off");
        settings.setSoundEffects(sound);
        writes.clear();
        sounds.clear();
        service.paste({ textItem(u"a"_s), textItem(u"b"_s), textItem(u"c"_s), textItem(u"d"_s),
                        textItem(u"e"_s) },
                      editor, false, [] { return false; });
        clock.advance(10s);
        EXPECT_EQ(writtenContents(), QStringList { u"a"_s });
        EXPECT_EQ(sounds.size(), sound ? 1 : 0);
    }
    // Checked after both rounds: in this mode the target is neither brought forward nor typed
    // into.
    EXPECT_TRUE(windows.activated().isEmpty());
    EXPECT_TRUE(poster.posts.empty());
}

TEST_F(PasteServiceTest, WithoutKeystrokesOnlyTheFirstItemIsWrittenAndThePromptComesOnce)
{
    poster.available = false;
    LogCapture log("mopsel.paste");
    // Two pastes show what repeats and what does not: the write and the log line come each time,
    // the prompt only once.
    for (int paste = 0; paste < 2; ++paste) {
        service.paste({ textItem(u"a"_s), textItem(u"b"_s) }, editor, false, [] { return false; });
        clock.advance(10s);
    }
    EXPECT_EQ(prompts, 1);
    // The pastes have used up the one prompt, so a direct request returns false and shows nothing.
    EXPECT_FALSE(service.promptAccessibilityOnce());
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(writtenContents(), (QStringList { u"a"_s, u"a"_s }));
    EXPECT_EQ(
        log.messages().count(u"no accessibility permission, item copied to pasteboard only"_s), 2);
    // Unlike the chosen copy-only mode, this fallback stays silent.
    EXPECT_TRUE(sounds.isEmpty());
    EXPECT_TRUE(windows.activated().isEmpty());
}

TEST_F(PasteServiceTest, AlwaysPlainTextOverridesTheWish)
{
    settings.setAlwaysPlainText(true);
    // The caller asks for false here, so a true in the records can only come from the setting.
    service.paste({ textItem(u"a"_s), textItem(u"b"_s) }, editor, false, [] { return false; });
    clock.advanceTo(150ms);
    // With this read "two" items fit in the time given: the second is due at 400ms, while the read
    // limit would put it at 2150ms, past the end at 1150ms.
    service.clipboardContentRead();
    clock.advance(1s);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_TRUE(writes[0].plainText);
    EXPECT_TRUE(writes[1].plainText);
}

TEST_F(PasteServiceTest, EmptyListChangesNothing)
{
    // An unchanged token means that an empty paste does not stop one already under way.
    const QUuid token = service.pasteToken();
    LogCapture log("mopsel.paste");
    // Even the panel check is left empty, as there is nothing to send that would need it.
    service.paste({}, editor, false, {});
    clock.advance(5s);
    EXPECT_EQ(service.pasteToken(), token);
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(windows.activated().isEmpty());
    EXPECT_TRUE(log.messages().isEmpty());
}

// Clipboard content (possibly a password) must not be typed into a window that took the focus.
TEST_F(PasteServiceTest, NothingIsTypedIntoAWindowThatIsNotTheTarget)
{
    windows.setActive(intruder);
    {
        LogCapture log("mopsel.paste");
        service.paste({ textItem(u"secret"_s), textItem(u"more"_s) }, editor, false,
                      [] { return false; });
        clock.advance(10s);
        EXPECT_TRUE(log.contains(u"not active after 600ms"_s));
    }
    EXPECT_TRUE(poster.posts.empty());
    EXPECT_EQ(writtenContents(), QStringList { u"secret"_s }) << "left on the clipboard";

    // The target comes to the front late, within the send window: the paste goes ahead.
    writes.clear();
    service.paste({ textItem(u"late"_s) }, editor, false, [] { return false; });
    // Between the first check at 150ms and the end of the window at 750ms, so the paste is still
    // waiting when the editor comes forward.
    clock.advance(400ms);
    windows.setActive(editor);
    clock.advance(1s);
    EXPECT_EQ(postTimes().size(), 1u);

    // Focus lost between two items: the second is written but not typed, the third never comes.
    poster.posts.clear();
    writes.clear();
    pasteThree();
    clock.advance(150ms);
    windows.setActive(intruder);
    // Lets the second item come after its delay. It is written, finds the intruder in front, and
    // the chain ends there.
    service.clipboardContentRead();
    clock.advance(5s);
    EXPECT_EQ(poster.posts.size(), 1u);
    EXPECT_EQ(writtenContents(), (QStringList { u"one"_s, u"two"_s }));
}

TEST_F(PasteServiceTest, NoKeystrokeWithoutATargetOrAfterAFallbackWrite)
{
    // Without a target there is no window to check or type into, so the first item is copied and
    // the rest dropped.
    service.paste({ textItem(u"a"_s), textItem(u"b"_s) }, std::nullopt, false,
                  [] { return false; });
    clock.advance(5s);
    EXPECT_EQ(writtenContents(), QStringList { u"a"_s });
    EXPECT_TRUE(poster.posts.empty());

    writes.clear();
    // The writer still fills the pasteboard but reports failure through done. That alone must hold
    // back the keystroke, the sound and the second item.
    writeSucceeds = false; // say, the image file of the item is gone
    service.paste({ textItem(u"a"_s), textItem(u"b"_s) }, editor, false, [] { return false; });
    clock.advance(5s);
    EXPECT_EQ(writtenContents(), QStringList { u"a"_s });
    EXPECT_TRUE(poster.posts.empty());
    EXPECT_TRUE(sounds.isEmpty());
}

TEST_F(PasteServiceTest, TerminalsGetTheirOwnChord)
{
    // The identifier is what the fake poster matches on to choose the terminal chord.
    const ActiveWindow terminal { .windowId = 0x800001,
                                  .pid = 7,
                                  .app = { u"kitty"_s, u"kitty"_s } };
    // The target has to be in front, or the keystroke would be held back and no chord recorded.
    windows.setActive(terminal);
    service.paste({ textItem(u"ls"_s) }, terminal, false, [] { return false; });
    clock.advance(1s);
    ASSERT_EQ(poster.posts.size(), 1u);
    EXPECT_EQ(poster.posts[0].chord, PasteChord::controlShift);
}

TEST(PasteServiceModifierDescription, NamesHeldModifiersInOrder)
{
    struct Case
    {
        const char *name;
        ModifierState state;
        QString expected;
    };
    // The output order is fixed as shift, alt, super, ctrl, whatever the order of the fields. An
    // empty state gives the word "none", not an empty string.
    const Case cases[] = {
        { "none", {}, u"none"_s },
        { "ctrl and shift", { .shift = true, .control = true }, u"shift+ctrl"_s },
        { "all",
          { .shift = true, .control = true, .alt = true, .super = true },
          u"shift+alt+super+ctrl"_s },
        { "alt", { .alt = true }, u"alt"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PasteService::modifierDescription(c.state), c.expected);
    }
}

} // namespace
} // namespace mopsel
