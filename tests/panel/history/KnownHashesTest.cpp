// SPDX-License-Identifier: GPL-3.0-or-later
// The history's filter of known content hashes: never "no" for a hash it was given, rarely
// "maybe" for one it was not, through growth past its size and a rebuild.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "Core/Model/ContentHash.h"
#include "Core/Panel/KnownHashes.h"

namespace mopsel::test {
namespace {

ContentHash sha(int n)
{
    return ContentHash::fromSha256(
        QCryptographicHash::hash(QByteArray::number(n), QCryptographicHash::Sha256));
}

QList<ClipboardItem> itemsWithHashes(int from, int to)
{
    QList<ClipboardItem> items;
    for (int n = from; n < to; ++n) {
        ClipboardItem item;
        item.id = ItemId { n };
        // Both kinds of stored hash: a SHA-256 and a text of another form.
        item.hash = n % 5 ? sha(n) : ContentHash(QStringLiteral("hash-%1").arg(n));
        items.append(item);
    }
    return items;
}

double maybeShareOfUnknown(const KnownHashes &known, int from, int count)
{
    int maybe = 0;
    for (int n = from; n < from + count; ++n)
        maybe += known.mayContain(sha(n)) ? 1 : 0;
    return double(maybe) / count;
}

TEST(KnownHashes, EveryHashGivenIsKnownAndFewOthersAre)
{
    KnownHashes known;
    const QList<ClipboardItem> items = itemsWithHashes(0, 100000);
    known.rebuild(items);
    EXPECT_LT(known.byteSize(), 200 * 1024u);
    for (const ClipboardItem &item : items)
        ASSERT_TRUE(known.mayContain(item.hash)) << item.id.value;
    EXPECT_LT(maybeShareOfUnknown(known, 1'000'000, 20000), 0.01);

    // Added up to its size: still every one known, and "maybe" stays rare.
    int next = 100000;
    while (!known.full())
        known.add(sha(next++));
    for (int n = 0; n < next; n += 7)
        ASSERT_TRUE(known.mayContain(n < 100000 ? items.at(n).hash : sha(n))) << n;
    EXPECT_LT(maybeShareOfUnknown(known, 1'000'000, 20000), 0.02);

    // Rebuilt from fewer items, it is smaller and still knows each of them.
    const QList<ClipboardItem> fewer = itemsWithHashes(50, 300);
    known.rebuild(fewer);
    EXPECT_FALSE(known.full());
    for (const ClipboardItem &item : fewer)
        EXPECT_TRUE(known.mayContain(item.hash));
    EXPECT_LT(maybeShareOfUnknown(known, 1'000'000, 20000), 0.01);
}

TEST(KnownHashes, AnEmptyFilterKnowsNothing)
{
    KnownHashes known;
    EXPECT_EQ(maybeShareOfUnknown(known, 0, 1000), 0.0);
    known.rebuild({});
    EXPECT_FALSE(known.mayContain(ContentHash()));
    known.add(ContentHash());
    EXPECT_TRUE(known.mayContain(ContentHash()));
}

} // namespace
} // namespace mopsel::test
