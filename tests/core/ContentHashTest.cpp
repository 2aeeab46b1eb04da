// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QHash>
#include <QUuid>

#include "Core/Model/CapturedContent.h"
#include "Core/Model/ContentHash.h"
#include "Core/Model/ContentHasher.h"

namespace mopsel {
namespace {

// 64 lower-case hexadecimal digits, the hash of a text capture of "hello" as a later test
// confirms. Most of the near misses of a digest are cut from it; it starts with "e", so putting
// "E" in front of the rest changes only the case.
const QString kDigest
    = QStringLiteral("eadf732aba96d643feaa39909a300bc8a25b15fabdf41bf20819b8ce8fd3746f");

// One stored text and the name that a failure prints for it.
struct Spelling
{
    const char *name;
    QString text;
};

// Every value the items table may hold: the two compact forms and their near misses, which must
// come back exactly as they were stored.
QList<Spelling> spellings()
{
    // Each text must be unlike all the others, because the key test expects one entry for each.
    // Several misses have the right length and fail on one point only: a "g" among 64 characters,
    // or a dash one place late in an otherwise full UUID. U+0661 is a digit to Unicode but not a
    // hexadecimal one, and takes two bytes in UTF-8, so that text has 64 characters but 65 bytes.
    return {
        { "digest", kDigest },
        { "digest of zeros", QString(64, u'0') },
        { "digest of digits only", QString(64, u'7') },
        { "upper-case digest", kDigest.toUpper() },
        { "digest with one upper-case letter", QStringLiteral("E") + kDigest.mid(1) },
        { "63 digits", kDigest.left(63) },
        { "65 digits", kDigest + u'0' },
        { "64 characters, one not a digit", kDigest.left(63) + u'g' },
        { "digest with a non-ASCII character", kDigest.left(63) + QChar(0x0661) },
        { "manual, upper case", QStringLiteral("manual-0F8FAD5B-D9CB-469F-A165-70867728950E") },
        { "manual, lower case", QStringLiteral("manual-0f8fad5b-d9cb-469f-a165-70867728950e") },
        { "manual, digits only", QStringLiteral("manual-12345678-1234-1234-1234-123456789012") },
        { "manual, mixed case", QStringLiteral("manual-0f8fad5b-D9CB-469f-a165-70867728950e") },
        { "manual, dash misplaced", QStringLiteral("manual-0f8fad5bd-9cb-469f-a165-70867728950e") },
        { "manual, braces", QStringLiteral("manual-{0f8fad5b-d9cb-469f-a165-70867728950}") },
        { "manual, other prefix", QStringLiteral("Manual-0f8fad5b-d9cb-469f-a165-70867728950e") },
        { "manual without a UUID", QStringLiteral("manual-") },
        { "short fixture value", QStringLiteral("hash-alpha") },
        { "non-ASCII", QStringLiteral("剪貼簿-é") },
        { "empty", QString() },
    };
}

TEST(ContentHash, EverySpellingComesBackAsItWasWithItsTextsEqualityAndHash)
{
    const QList<Spelling> all = spellings();
    for (const Spelling &s : all) {
        SCOPED_TRACE(s.name);
        const ContentHash fromString(s.text);
        const ContentHash fromView = ContentHash::fromText(s.text);
        const ContentHash fromUtf8 = ContentHash::fromUtf8(s.text.toUtf8());
        // The three ways in must agree, or a value read from UTF-8 wouldn't match the same value
        // built from a string. The hash has to equal that of the plain text, with and without a
        // seed.
        for (const ContentHash &hash : { fromString, fromView, fromUtf8 }) {
            EXPECT_EQ(hash.toString(), s.text);
            EXPECT_EQ(hash.isEmpty(), s.text.isEmpty());
            EXPECT_EQ(qHash(hash), qHash(s.text));
            EXPECT_EQ(qHash(hash, 42), qHash(s.text, 42));
            EXPECT_EQ(hash, fromString);
        }
        // Every spelling is compared with every other, itself included. Two digests that differ
        // only in case are different values, just as their texts are.
        for (const Spelling &other : all) {
            EXPECT_EQ(ContentHash(s.text) == ContentHash(other.text), s.text == other.text)
                << other.name;
        }
    }
}

// The compact forms cost no string of their own; a text kept as it is costs its own string only.
TEST(ContentHash, HoldsTheCanonicalFormsInline)
{
    // Room for the 32 bytes of a SHA-256 and one byte more. An alignment of 1 means no padding is
    // added, so a larger or aligned member would stop the build here.
    static_assert(sizeof(ContentHash) <= 33 && alignof(ContentHash) == 1);
    // Lets Qt's containers move values as raw bytes, so the type must not hold a pointer into
    // itself.
    EXPECT_TRUE(QTypeInfo<ContentHash>::isRelocatable);
}

// A text kept as it is lives apart from the value: copies, moves and assignments between every
// pair of spellings keep each value whole and leave nothing shared behind (run under ASan by the
// sanitizer build).
TEST(ContentHash, CopiesMovesAndAssignmentsKeepEachValue)
{
    const QList<Spelling> all = spellings();
    for (const Spelling &s : all) {
        SCOPED_TRACE(s.name);
        for (const Spelling &other : all) {
            // The target already holds a value, so the assignment has to replace each kind of
            // content with each other kind, not just fill an empty one.
            ContentHash target(other.text);
            const ContentHash source(s.text);
            target = source;
            EXPECT_EQ(target.toString(), s.text);
            EXPECT_EQ(source.toString(), s.text);

            ContentHash moved(other.text);
            ContentHash from(s.text);
            moved = std::move(from);
            EXPECT_EQ(moved.toString(), s.text);
            // The class promises more than the language asks of a moved-from object: it is empty,
            // and the next line shows that it can be assigned again.
            EXPECT_TRUE(from.isEmpty()); // NOLINT(bugprone-use-after-move)
            from = moved;
            EXPECT_EQ(from, moved);
        }
        ContentHash self(s.text);
        const ContentHash &alias = self;
        // Assigning a value to itself: an operator that dropped its own text before copying would
        // lose it here.
        self = alias;
        EXPECT_EQ(self.toString(), s.text);
        // The copy is made before the move empties `self`, and must still hold its text
        // afterwards.
        const ContentHash copied(self);
        const ContentHash taken(std::move(self));
        EXPECT_EQ(copied, taken);
        EXPECT_EQ(taken.toString(), s.text);
    }
}

TEST(ContentHash, AHashedCaptureIsItsHexadecimalDigest)
{
    const ContentHash hash = ContentHasher::hash(CapturedContent::text(QStringLiteral("hello")));
    EXPECT_EQ(hash.toString(), kDigest);
    EXPECT_EQ(hash, ContentHash(kDigest));
    // fromSha256() takes the 32 raw bytes, not their hexadecimal text, and the value reads back in
    // lower case.
    const QByteArray digest = QCryptographicHash::hash("abc", QCryptographicHash::Sha256);
    EXPECT_EQ(ContentHash::fromSha256(digest).toString(), QString::fromLatin1(digest.toHex()));
    // Anything but 32 bytes is no SHA-256: its hexadecimal text is kept.
    EXPECT_EQ(ContentHash::fromSha256(QByteArray("\x01\xab", 2)).toString(),
              QStringLiteral("01ab"));
}

TEST(ContentHash, FreshManualIdentitiesRoundTrip)
{
    for (int i = 0; i < 50; ++i) {
        // Only the UUID is turned to upper case; the prefix stays lower case, as the compact form
        // needs.
        const QString upper = QStringLiteral("manual-")
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        EXPECT_EQ(ContentHash(upper).toString(), upper);
        const QString lower = upper.toLower();
        EXPECT_EQ(ContentHash(lower).toString(), lower);
        // A UUID without any letters would read the same in both cases, so the expectation
        // compares the texts instead of assuming that they differ.
        EXPECT_EQ(ContentHash(upper) == ContentHash(lower), upper == lower);
    }
}

TEST(ContentHash, WorksAsAKeyBesideItsText)
{
    QHash<ContentHash, int> byHash;
    const QList<Spelling> all = spellings();
    for (int i = 0; i < all.size(); ++i)
        byHash.insert(ContentHash(all[i].text), i);
    // A smaller size would mean that two spellings had been taken for the same key.
    EXPECT_EQ(byHash.size(), all.size());
    // Looked up through fromUtf8() although the keys were built from strings, so both ways must
    // give the same hash and compare equal. The default of -1 is no index and can't pass for a
    // match.
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ(byHash.value(ContentHash::fromUtf8(all[i].text.toUtf8()), -1), i) << all[i].name;
}

} // namespace
} // namespace mopsel
