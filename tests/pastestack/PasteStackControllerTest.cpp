// SPDX-License-Identifier: GPL-3.0-or-later
// The paste stack on a real store: what it collects, what each paste takes and what the
// clipboard holds in between.
#include "PasteStackFixture.h"

#include <chrono>

#include <QSignalSpy>

#include "Core/Localization/L10n.h"
#include "Core/Panel/HistoryModel.h"

namespace mopsel::test {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

const QString emptyToastText = QStringLiteral("The Paste Stack is empty");

class PasteStackFlow : public PasteStackFixture
{
protected:
    void SetUp() override
    {
        PasteStackFixture::SetUp();
        L10n::setLanguage(L10n::Language::en);
    }
};

TEST_F(PasteStackFlow, OldestFirstPastesInCopyOrder)
{
    m_stack->activate();
    copy(QStringLiteral("A"));
    EXPECT_EQ(clipboard(), u"A");
    copy(QStringLiteral("B"));
    EXPECT_EQ(clipboard(), u"A");
    copy(QStringLiteral("C"));
    EXPECT_EQ(clipboard(), u"A");
    EXPECT_EQ(stackTexts(), (QStringList { u"A"_s, u"B"_s, u"C"_s }));

    EXPECT_EQ(userPastes(), u"A");
    EXPECT_EQ(stackTexts(), (QStringList { u"B"_s, u"C"_s }));
    EXPECT_EQ(clipboard(), u"B");
    EXPECT_EQ(userPastes(), u"B");
    EXPECT_EQ(clipboard(), u"C");
    EXPECT_FALSE(toast());
    EXPECT_EQ(userPastes(), u"C");
    EXPECT_TRUE(m_stack->stackItems().isEmpty());
    EXPECT_EQ(toast(), emptyToastText);
    // Nothing new is written: the item just pasted stays.
    EXPECT_EQ(clipboard(), u"C");

    // A paste on an empty stack does nothing at all.
    const int writes = m_pasteboard.writes();
    userPastes();
    m_clock.advance(5s);
    EXPECT_EQ(m_pasteboard.writes(), writes);
}

TEST_F(PasteStackFlow, NewestFirstPastesInReverseOrder)
{
    m_stack->toggleOrder();
    m_stack->activate();
    copy(QStringLiteral("A"));
    EXPECT_EQ(clipboard(), u"A");
    copy(QStringLiteral("B"));
    EXPECT_EQ(clipboard(), u"B");
    copy(QStringLiteral("C"));
    EXPECT_EQ(clipboard(), u"C");

    EXPECT_EQ(userPastes(), u"C");
    EXPECT_EQ(userPastes(), u"B");
    EXPECT_EQ(userPastes(), u"A");
    EXPECT_TRUE(m_stack->stackItems().isEmpty());
    EXPECT_EQ(toast(), emptyToastText);
}

TEST_F(PasteStackFlow, SwitchingTheOrderPutsTheOtherEndOnTheClipboard)
{
    m_stack->activate();
    for (const char *text : { "A", "B", "C" })
        copy(QString::fromLatin1(text));
    QSignalSpy fifoChanges(m_stack.get(), &PasteStackController::fifoChanged);
    m_stack->toggleOrder();
    EXPECT_FALSE(m_stack->fifo());
    EXPECT_EQ(clipboard(), u"C");
    m_stack->toggleOrder();
    EXPECT_EQ(clipboard(), u"A");
    EXPECT_EQ(fifoChanges.count(), 2);
    // Writing the next item leaves its place in the history alone.
    EXPECT_EQ(m_store->fullItem(m_store->history().items().first())->content, u"C");
}

TEST_F(PasteStackFlow, CopyingACollectedItemAgainChangesNothing)
{
    m_stack->activate();
    for (const char *text : { "A", "B", "C" })
        copy(QString::fromLatin1(text));
    const int writes = m_pasteboard.writes();
    QSignalSpy changes(m_stack.get(), &PasteStackController::stackItemsChanged);

    copy(QStringLiteral("B"));
    EXPECT_EQ(stackTexts(), (QStringList { u"A"_s, u"B"_s, u"C"_s }));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(m_pasteboard.writes(), writes);
    EXPECT_FALSE(m_pasteboard.isOwnContent());
    EXPECT_EQ(clipboard(), u"B");
}

// Regression: a paste of something the stack did not put on the clipboard (a copy made again,
// a paste from the panel) took the stack's head, which was then never pasted.
TEST_F(PasteStackFlow, APasteOfOtherContentConsumesNothing)
{
    m_stack->activate();
    for (const char *text : { "A", "B", "C" })
        copy(QString::fromLatin1(text));
    copy(QStringLiteral("C"));

    m_watcher.press(ctrl);
    EXPECT_EQ(clipboard(), u"C");
    m_watcher.release();
    EXPECT_EQ(stackTexts(), (QStringList { u"A"_s, u"B"_s, u"C"_s }));
    // The other program's content cannot be seen being read: the swap keeps the usual timing.
    m_clock.advance(PasteStackController::swapDelay);
    EXPECT_EQ(clipboard(), u"A");
    EXPECT_EQ(userPastes(), u"A");
    EXPECT_EQ(stackTexts(), (QStringList { u"B"_s, u"C"_s }));
}

TEST_F(PasteStackFlow, PasteFromThePanelLeavesTheStackAlone)
{
    m_stack->activate();
    const ClipboardItem other = copy(QStringLiteral("other"));
    m_stack->remove(other);
    for (const char *text : { "A", "B" })
        copy(QString::fromLatin1(text));

    // The paste service writes the chosen item and posts Ctrl+V itself.
    m_store->writeToPasteboard(other, { .plainText = false, .bump = true });
    m_watcher.press(ctrl, true);
    m_pasteboard.requestOwnContent();
    m_watcher.release(true);
    m_clock.advance(5s);
    EXPECT_EQ(stackTexts(), (QStringList { u"A"_s, u"B"_s }));
    EXPECT_EQ(clipboard(), u"other");

    // The user's next Ctrl+V pastes the panel's item again; the stack's head comes back after it.
    EXPECT_EQ(userPastes(), u"other");
    EXPECT_EQ(stackTexts(), (QStringList { u"A"_s, u"B"_s }));
    EXPECT_EQ(clipboard(), u"A");
    EXPECT_EQ(userPastes(), u"A");
    EXPECT_EQ(stackTexts(), (QStringList { u"B"_s }));
}

TEST_F(PasteStackFlow, OnlyCtrlVAloneAmongCtrlAltShiftCounts)
{
    struct Case
    {
        const char *name;
        ModifierState modifiers;
        bool consumes;
    };
    const Case cases[] = {
        { "Ctrl+V", { .control = true }, true },
        { "Super+Ctrl+V", { .control = true, .super = true }, true },
        { "Shift+Ctrl+V", { .shift = true, .control = true }, false },
        { "Alt+Ctrl+V", { .control = true, .alt = true }, false },
        { "V alone", {}, false },
        { "Super+V", { .super = true }, false },
    };
    m_stack->activate();
    for (const char *text : { "A", "B" })
        copy(QString::fromLatin1(text));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_stack->deactivate();
        m_stack->activate();
        copy(QStringLiteral("A"));
        copy(QStringLiteral("B"));
        userPastes(c.modifiers);
        m_clock.advance(5s);
        EXPECT_EQ(m_stack->stackItems().size(), c.consumes ? 1 : 2);
    }
}

TEST_F(PasteStackFlow, SecondPressBeforeTheSwapConsumesNothing)
{
    m_stack->activate();
    for (const char *text : { "A", "B", "C" })
        copy(QString::fromLatin1(text));

    m_watcher.press(ctrl);
    m_pasteboard.requestOwnContent();
    m_clock.advance(50ms);
    m_watcher.press(ctrl); // key repeat, or a second press before the release
    EXPECT_EQ(stackTexts(), (QStringList { u"B"_s, u"C"_s }));
    EXPECT_EQ(clipboard(), u"A");
    // No release: the swap comes 0.15 s after the first press, once.
    m_clock.advance(PasteStackController::swapDelay - 50ms);
    EXPECT_EQ(clipboard(), u"B");
    const int writes = m_pasteboard.writes();
    m_watcher.release();
    m_clock.advance(5s);
    EXPECT_EQ(m_pasteboard.writes(), writes);
    EXPECT_EQ(stackTexts(), (QStringList { u"B"_s, u"C"_s }));
}

TEST_F(PasteStackFlow, TheSwapWaitsForTheTargetToRead)
{
    m_stack->activate();
    for (const char *text : { "A", "B", "C" })
        copy(QString::fromLatin1(text));

    // Released at once, read late: the item stays until the read.
    m_watcher.press(ctrl);
    m_watcher.release();
    m_clock.advance(1s);
    EXPECT_EQ(clipboard(), u"A");
    m_pasteboard.requestOwnContent();
    EXPECT_EQ(clipboard(), u"B");

    // Read at once, V held: the swap comes 0.15 s after the press.
    m_watcher.press(ctrl);
    m_pasteboard.requestOwnContent();
    m_clock.advance(PasteStackController::swapDelay - 1ms);
    EXPECT_EQ(clipboard(), u"B");
    m_clock.advance(1ms);
    EXPECT_EQ(clipboard(), u"C");
    m_watcher.release();

    // Never read: the swap comes at the limit.
    copy(QStringLiteral("D"));
    m_watcher.press(ctrl);
    m_watcher.release();
    m_clock.advance(PasteStackController::clipboardReadLimit - 1ms);
    EXPECT_EQ(clipboard(), u"C");
    m_clock.advance(1ms);
    EXPECT_EQ(clipboard(), u"D");
}

TEST_F(PasteStackFlow, DeletedItemsLeaveTheStack)
{
    m_stack->activate();
    QList<ClipboardItem> collected;
    for (const char *text : { "A", "B", "C" })
        collected.append(copy(QString::fromLatin1(text)));

    // Deleting the next item puts the following one on the clipboard.
    m_store->history().deleteItems({ collected[0] }, HistoryModel::DeleteScope::history);
    m_stack->purgeDeletedItems();
    EXPECT_EQ(stackTexts(), (QStringList { u"B"_s, u"C"_s }));
    EXPECT_EQ(clipboard(), u"B");

    // A delete that touches no stack item writes nothing.
    const ClipboardItem outsider = copy(QStringLiteral("X"));
    m_stack->remove(outsider);
    const int writes = m_pasteboard.writes();
    m_store->history().deleteItems({ outsider }, HistoryModel::DeleteScope::history);
    m_stack->purgeDeletedItems();
    EXPECT_EQ(m_pasteboard.writes(), writes);
    EXPECT_EQ(stackTexts(), (QStringList { u"B"_s, u"C"_s }));
}

// Regression: when the item on the clipboard had left the history without a purge (the count
// cap after a capture), the paste skipped it as dead and consumed the next item, never pasted.
TEST_F(PasteStackFlow, ThePastedItemIsTheOneConsumed)
{
    m_stack->activate();
    QList<ClipboardItem> collected;
    for (const char *text : { "A", "B", "C" })
        collected.append(copy(QString::fromLatin1(text)));
    ASSERT_TRUE(m_store->history().removeItem(collected[0].id));

    EXPECT_EQ(userPastes(), u"A");
    EXPECT_EQ(stackTexts(), (QStringList { u"B"_s, u"C"_s }));
    EXPECT_EQ(clipboard(), u"B");
}

TEST_F(PasteStackFlow, RemovingRewritesTheNextItem)
{
    m_stack->activate();
    QList<ClipboardItem> collected;
    for (const char *text : { "A", "B", "C" })
        collected.append(copy(QString::fromLatin1(text)));
    m_stack->remove(collected[1]);
    EXPECT_EQ(stackTexts(), (QStringList { u"A"_s, u"C"_s }));
    EXPECT_EQ(clipboard(), u"A");

    // Removing an item that is not in the stack still writes the next item.
    const int writes = m_pasteboard.writes();
    m_stack->remove(collected[1]);
    EXPECT_EQ(m_pasteboard.writes(), writes + 1);
    EXPECT_EQ(clipboard(), u"A");
}

TEST_F(PasteStackFlow, SwitchingOffDropsTheItemsAndKeepsTheOrder)
{
    QSignalSpy active(m_stack.get(), &PasteStackController::isActiveChanged);
    copy(QStringLiteral("before"));
    EXPECT_TRUE(m_stack->stackItems().isEmpty());

    const int writes = m_pasteboard.writes();
    m_stack->activate();
    m_stack->activate();
    EXPECT_EQ(m_pasteboard.writes(), writes);
    EXPECT_TRUE(m_watcher.isWatching());
    m_stack->toggleOrder();
    copy(QStringLiteral("A"));
    copy(QStringLiteral("B"));
    const int writesBeforeOff = m_pasteboard.writes();
    m_stack->deactivate();
    EXPECT_EQ(m_pasteboard.writes(), writesBeforeOff);
    EXPECT_FALSE(m_watcher.isWatching());
    EXPECT_TRUE(m_stack->stackItems().isEmpty());
    EXPECT_EQ(clipboard(), u"B");

    m_stack->activate();
    EXPECT_TRUE(m_stack->stackItems().isEmpty());
    EXPECT_FALSE(m_stack->fifo());
    EXPECT_EQ(active.count(), 3);
}

TEST_F(PasteStackFlow, WithoutTheKeyWatchTheStackStillCollects)
{
    m_watcher.available = false;
    QSignalSpy failed(m_stack.get(), &PasteStackController::keyWatchFailedChanged);
    m_stack->activate();
    EXPECT_TRUE(m_stack->isActive());
    EXPECT_TRUE(m_stack->keyWatchFailed());
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(toast(), L10n::text(PasteStackController::keyWatchFailedText));
    copy(QStringLiteral("A"));
    copy(QStringLiteral("B"));
    EXPECT_EQ(clipboard(), u"A");

    m_stack->deactivate();
    EXPECT_FALSE(m_stack->keyWatchFailed());
    m_watcher.available = true;
    m_stack->activate();
    EXPECT_FALSE(m_stack->keyWatchFailed());
}

TEST_F(PasteStackFlow, WithoutAnyWatchTheStackSaysSo)
{
    // Where the desktop offers no key watch at all, the composition root passes none.
    PasteStackController stack(*m_store, m_pasteboard, nullptr, &m_clock);
    QObject::connect(m_store.get(), &ClipboardStore::newCapture, &stack,
                     &PasteStackController::collect);
    stack.activate();
    EXPECT_TRUE(stack.keyWatchFailed());
    copy(QStringLiteral("A"));
    EXPECT_EQ(stack.stackItems().size(), 1);
}

} // namespace
} // namespace mopsel::test
