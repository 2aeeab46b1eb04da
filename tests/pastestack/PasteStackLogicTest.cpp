// SPDX-License-Identifier: GPL-3.0-or-later
// The stack's pure steps: collecting, pruning, peeking and resolving the next item.
#include <gtest/gtest.h>

#include <optional>

#include <QList>
#include <QSet>
#include <QString>

#include "Services/PasteStack/PasteStackController.h"

namespace mopsel {
namespace {

// Only the id and the content are set, and the other fields keep their defaults. The content is
// the id in decimal, so item(7) holds "7".
ClipboardItem item(qint64 id)
{
    ClipboardItem result;
    result.id = ItemId { id };
    result.content = QString::number(id);
    return result;
}

QList<ClipboardItem> items(std::initializer_list<qint64> ids)
{
    QList<ClipboardItem> result;
    for (const qint64 id : ids)
        result.append(item(id));
    return result;
}

// Reduces a stack to its ids in list order, so the comparisons below check membership and order
// but no other field of an item.
QList<qint64> ids(const QList<ClipboardItem> &list)
{
    QList<qint64> result;
    for (const ClipboardItem &entry : list)
        result.append(entry.id.value);
    return result;
}

QSet<ItemId> live(std::initializer_list<qint64> values)
{
    QSet<ItemId> result;
    for (const qint64 value : values)
        result.insert(ItemId { value });
    return result;
}

TEST(PasteStackCollected, AppendsNewIdsAndRefusesKnownOnes)
{
    struct Case
    {
        const char *name;
        QList<ClipboardItem> stack;
        qint64 added;
        // No value means the item was refused, which is different from an accepted item and its
        // resulting list.
        std::optional<QList<qint64>> expected;
    };
    const Case cases[] = {
        { "into an empty stack", {}, 1, QList<qint64> { 1 } },
        { "appended at the end", items({ 1, 2 }), 3, QList<qint64> { 1, 2, 3 } },
        { "the first again", items({ 1, 2 }), 1, std::nullopt },
        { "the last again", items({ 1, 2 }), 2, std::nullopt },
    };
    for (const Case &c : cases) {
        // All rows share the same assertion lines, so a failure can be told apart only by the row
        // name added here.
        SCOPED_TRACE(c.name);
        const auto result = PasteStackController::collected(item(c.added), c.stack);
        // This must be an ASSERT: if only the result had a value, the dereference of c.expected
        // below would be undefined. A failure leaves the whole test, so later rows do not run.
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (result) {
            EXPECT_EQ(ids(*result), *c.expected);
        }
    }
}

TEST(PasteStackPruneDead, KeepsLiveItemsInOrder)
{
    struct Case
    {
        const char *name;
        QList<ClipboardItem> stack;
        QSet<ItemId> live;
        QList<qint64> expected;
    };
    // The live set is only a filter. In the first row 9 is live but not stacked and adds nothing;
    // in "order kept" the stack 3, 1, 2 loses 1 and stays 3, 2, unsorted.
    const Case cases[] = {
        { "all live", items({ 1, 2, 3 }), live({ 1, 2, 3, 9 }), { 1, 2, 3 } },
        { "middle dead", items({ 1, 2, 3 }), live({ 1, 3 }), { 1, 3 } },
        { "order kept", items({ 3, 1, 2 }), live({ 2, 3 }), { 3, 2 } },
        { "none live", items({ 1, 2 }), live({}), {} },
        { "empty stack", {}, live({ 1 }), {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(PasteStackController::pruneDead(c.stack, c.live)), c.expected);
    }
}

TEST(PasteStackPeek, TakesThePasteEnd)
{
    struct Case
    {
        const char *name;
        QList<ClipboardItem> stack;
        bool fifo;
        std::optional<qint64> expected;
    };
    // New items are appended, so the oldest is at the front: from 1, 2, 3 the fifo flag picks 1,
    // and without it the pick is 3.
    const Case cases[] = {
        { "oldest first", items({ 1, 2, 3 }), true, 1 },
        { "newest first", items({ 1, 2, 3 }), false, 3 },
        { "one item, oldest first", items({ 7 }), true, 7 },
        { "one item, newest first", items({ 7 }), false, 7 },
        { "empty", {}, true, std::nullopt },
        { "empty, newest first", {}, false, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ClipboardItem> peeked = PasteStackController::peek(c.stack, c.fifo);
        ASSERT_EQ(peeked.has_value(), c.expected.has_value());
        if (peeked) {
            EXPECT_EQ(peeked->id.value, *c.expected);
        }
    }
}

TEST(PasteStackResolveNext, ConsumesTheFirstLiveItemInPasteOrder)
{
    struct Case
    {
        const char *name;
        QList<ClipboardItem> stack;
        bool fifo;
        QSet<ItemId> live;
        std::optional<qint64> pasted;
        // Always in capture order, also when the items are taken from the newest end.
        QList<qint64> remaining;
    };
    // The search starts at the paste end, drops dead items and stops at the first live one. Newest
    // first with 3 dead, it drops 3, pastes 2 and leaves 1. Oldest first with only 1 live, it
    // pastes 1 and never reaches 2 and 3, so both stay although they are dead.
    const Case cases[] = {
        { "oldest first", items({ 1, 2, 3 }), true, live({ 1, 2, 3 }), 1, { 2, 3 } },
        { "newest first, rest in capture order",
          items({ 1, 2, 3 }),
          false,
          live({ 1, 2, 3 }),
          3,
          { 1, 2 } },
        { "dead head skipped and dropped", items({ 1, 2, 3 }), true, live({ 2, 3 }), 2, { 3 } },
        { "dead tail skipped, newest first", items({ 1, 2, 3 }), false, live({ 1, 2 }), 2, { 1 } },
        { "dead items behind the pasted one stay",
          items({ 1, 2, 3 }),
          true,
          live({ 1 }),
          1,
          { 2, 3 } },
        { "last item", items({ 5 }), true, live({ 5 }), 5, {} },
        { "only dead items", items({ 1, 2 }), true, live({}), std::nullopt, {} },
        { "only dead items, newest first", items({ 1, 2 }), false, live({ 9 }), std::nullopt, {} },
        { "empty", {}, true, live({ 1 }), std::nullopt, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PasteStackController::Resolution result
            = PasteStackController::resolveNext(c.stack, c.fifo, c.live);
        ASSERT_EQ(result.id.has_value(), c.pasted.has_value());
        if (result.id) {
            EXPECT_EQ(result.id->value, *c.pasted);
        }
        // Checked even when nothing was pasted, because a stack of only dead items must come back
        // empty.
        EXPECT_EQ(ids(result.remaining), c.remaining);
    }
}

} // namespace
} // namespace mopsel
