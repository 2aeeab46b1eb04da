// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

#include <QList>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/OptionalCategoryId.h"
#include "Core/Model/OptionalText.h"

namespace mopsel {
namespace {

// The std::optional<QString> that an optional text stands for, hashed the way the items were
// hashed before it: presence, then the text.
size_t optionalHash(const std::optional<QString> &text, size_t seed)
{
    // The presence flag is hashed first and its result seeds the text's hash. None therefore stops
    // at the hash of false, while an empty text goes on from the hash of true.
    seed = ::qHash(text.has_value(), seed);
    return text ? ::qHash(*text, seed) : seed;
}

// One way of making an optional text, paired with the standard optional that serves as the
// reference for every check.
struct TextCase
{
    const char *name;
    OptionalText value;
    // What it must read as.
    std::optional<QString> expected;
};

// Three rows are none, three are the empty text and two are the same word, each made by a
// different route. A null QString given as a value counts as a present, empty text; only nullopt
// or an empty std::optional means none.
QList<TextCase> textCases()
{
    return {
        { "default", OptionalText(), std::nullopt },
        { "nullopt", std::nullopt, std::nullopt },
        { "empty std::optional", std::optional<QString>(), std::nullopt },
        { "empty text", QStringLiteral(""), QStringLiteral("") },
        { "null QString as a value", QString(), QStringLiteral("") },
        { "std::optional holding a null QString", std::optional<QString>(QString()),
          QStringLiteral("") },
        { "text", QStringLiteral("Safari"), QStringLiteral("Safari") },
        { "text from std::optional", std::optional<QString>(QStringLiteral("Safari")),
          QStringLiteral("Safari") },
        { "other text", QStringLiteral("剪貼簿"), QStringLiteral("剪貼簿") },
    };
}

TEST(OptionalText, NoneEmptyAndTextReadAsTheirStdOptional)
{
    for (const TextCase &c : textCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.has_value(), c.expected.has_value());
        EXPECT_EQ(bool(c.value), c.expected.has_value());
        // Converting to the standard type must keep none and empty apart, since both would look
        // alike as a plain QString.
        EXPECT_EQ(std::optional<QString>(c.value), c.expected);
        EXPECT_EQ(c.value, c.expected);
        EXPECT_EQ(c.value == std::nullopt, !c.expected);
        EXPECT_EQ(c.value.value_or(QStringLiteral("fallback")),
                  c.expected.value_or(QStringLiteral("fallback")));
        // Reading through * or -> is only allowed when a text is present, so those checks stay in
        // this branch and none is tested through value(), which throws.
        if (c.expected) {
            EXPECT_EQ(*c.value, *c.expected);
            EXPECT_EQ(c.value.value(), *c.expected);
            EXPECT_EQ(c.value->size(), c.expected->size());
            // QString treats null and empty as equal, so the comparisons above cannot tell them
            // apart. isNull() shows that a null string was turned into an empty one.
            EXPECT_FALSE(c.value->isNull()) << "a present text is never the null string";
            EXPECT_TRUE(c.value == *c.expected);
        } else {
            EXPECT_THROW((void)c.value.value(), std::bad_optional_access);
            EXPECT_FALSE(c.value == QString()) << "none is no text, not even the null one";
        }
        // The seed is not zero, so a hash that ignored it would be caught.
        EXPECT_EQ(qHash(c.value, 7), optionalHash(c.expected, 7));
    }
}

TEST(OptionalText, EqualAndHashedAlikeExactlyWhenTheirStdOptionalsAre)
{
    const QList<TextCase> cases = textCases();
    for (const TextCase &a : cases) {
        for (const TextCase &b : cases) {
            SCOPED_TRACE(std::string(a.name) + " / " + b.name);
            // The standard optionals decide what equal means. For example, "empty text" and "null
            // QString as a value" must be equal, while "default" and "empty text" must not.
            const bool same = a.expected == b.expected;
            EXPECT_EQ(a.value == b.value, same);
            EXPECT_EQ(a.value == b.expected, same);
            // Only equal values are bound to have equal hashes; different ones may collide, so
            // nothing is checked for them in the loop.
            if (same) {
                EXPECT_EQ(qHash(a.value), qHash(b.value));
            }
        }
    }
    // None and the empty text are the pair most easily confused, so their hashes are compared
    // directly.
    EXPECT_NE(qHash(OptionalText()), qHash(OptionalText(QString())));
}

TEST(OptionalText, AssignmentReplacesTheWholeValue)
{
    OptionalText text;
    text = QStringLiteral("a");
    EXPECT_EQ(text, QStringLiteral("a"));
    // Assigning a null QString does not clear the field. That takes nullopt, an empty
    // std::optional or reset(), each tried below.
    text = QString();
    EXPECT_TRUE(text.has_value()) << "a null QString assigned is the empty text";
    EXPECT_EQ(*text, QString());
    text = std::nullopt;
    EXPECT_FALSE(text);
    text = std::optional<QString>(QStringLiteral("b"));
    EXPECT_EQ(text, QStringLiteral("b"));
    text = std::optional<QString>();
    EXPECT_FALSE(text);
    text = QStringLiteral("c");
    text.reset();
    EXPECT_FALSE(text);

    // Whatever is read out and given back stays what it was.
    const OptionalText empty = QString();
    // The text is copied out as a plain QString and wrapped again. It must come back as present
    // and empty, not turn into none on the way.
    const QString copied = *empty;
    EXPECT_TRUE(OptionalText(copied).has_value());
    EXPECT_EQ(OptionalText(std::optional<QString>(empty)), empty);
    EXPECT_EQ(*OptionalText(QStringLiteral("moved")), QStringLiteral("moved"));
}

TEST(OptionalText, KeepsItsValuesWhenAListMovesThemInMemory)
{
    // The object is no larger than one pointer, so there is no separate flag for presence; none
    // has to be told from empty by the pointer's own state.
    static_assert(sizeof(OptionalText) == sizeof(void *));
    // This trait lets QList move elements as raw bytes without calling constructors. It only holds
    // while the object keeps no pointer into itself.
    EXPECT_TRUE(QTypeInfo<OptionalText>::isRelocatable);
    const QList<TextCase> cases = textCases();
    QList<OptionalText> list;
    // Inserting at the front and growing moves every element by memory, many times over.
    for (int round = 0; round < 50; ++round) {
        // Each prepend puts the new value in front, so the list ends up in reverse order: 50
        // rounds of nine cases, with the last case at index 0.
        for (const TextCase &c : cases)
            list.prepend(c.value);
    }
    // Cuts 90 elements out behind the first three, which closes a gap in the middle and leaves
    // 360.
    list.remove(3, cases.size() * 10);
    // Gives up the spare capacity, which can move the whole list to a new block once more.
    list.squeeze();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Maps the index back to the list before the cut. Index 3 was 93; 93 % 9 is 3, and 9 - 1 -
        // 3 gives case 5. Index 0 gives case 8, the last one.
        const qsizetype original = i < 3 ? i : i + cases.size() * 10;
        const TextCase &c = cases.at(cases.size() - 1 - original % cases.size());
        ASSERT_EQ(list.at(i), c.expected) << c.name << " at " << i;
    }
}

TEST(OptionalCategoryId, HoldsEveryRowIdButTheOneKeptForNone)
{
    // With no room for a flag beside the number, one number has to stand for none. It is the
    // smallest qint64, which isCategoryRowId() therefore refuses as a row id.
    static_assert(sizeof(OptionalCategoryId) == sizeof(qint64));
    constexpr qint64 smallest = std::numeric_limits<qint64>::min();
    EXPECT_FALSE(OptionalCategoryId::isCategoryRowId(smallest));
    struct Case
    {
        const char *name;
        OptionalCategoryId value;
        std::optional<CategoryId> expected;
    };
    // The rows next to the reserved value and at the other end of the range show that only that
    // single number is lost. Zero and negative ids remain ordinary ids.
    const Case cases[] = {
        { "default", OptionalCategoryId(), std::nullopt },
        { "nullopt", std::nullopt, std::nullopt },
        { "empty std::optional", std::optional<CategoryId>(), std::nullopt },
        { "zero", CategoryId { 0 }, CategoryId { 0 } },
        { "one", CategoryId { 1 }, CategoryId { 1 } },
        { "negative", CategoryId { -5 }, CategoryId { -5 } },
        { "next to the kept value", CategoryId { smallest + 1 }, CategoryId { smallest + 1 } },
        { "largest", CategoryId { std::numeric_limits<qint64>::max() },
          CategoryId { std::numeric_limits<qint64>::max() } },
    };
    for (const Case &a : cases) {
        SCOPED_TRACE(a.name);
        EXPECT_EQ(a.value.has_value(), a.expected.has_value());
        EXPECT_EQ(std::optional<CategoryId>(a.value), a.expected);
        EXPECT_EQ(a.value == std::nullopt, !a.expected);
        if (a.expected) {
            EXPECT_EQ(*a.value, *a.expected);
            EXPECT_EQ(a.value->value, a.expected->value);
            EXPECT_TRUE(a.value == *a.expected);
        } else {
            EXPECT_THROW((void)a.value.value(), std::bad_optional_access);
            // Category 0 is a real id, so none must not compare equal to it.
            EXPECT_FALSE(a.value == CategoryId { 0 });
        }
        EXPECT_EQ(a.value.value_or(CategoryId { 42 }), a.expected.value_or(CategoryId { 42 }));
        // The same scheme as for the texts: presence first, and its hash seeds the hash of the
        // number.
        const size_t expectedHash
            = a.expected ? ::qHash(a.expected->value, ::qHash(true, 3)) : ::qHash(false, 3);
        EXPECT_EQ(qHash(a.value, 3), expectedHash);
        // Compares each case with every other, itself included, so a wrong match between none and
        // some id would show.
        for (const Case &b : cases)
            EXPECT_EQ(a.value == b.value, a.expected == b.expected) << b.name;
    }

    OptionalCategoryId id = CategoryId { 9 };
    id.reset();
    EXPECT_FALSE(id);
    // A list that makes room by zero-filling would read category 0 instead of none.
    const QList<OptionalCategoryId> made(3);
    for (const OptionalCategoryId &each : made)
        EXPECT_FALSE(each.has_value());
}

TEST(ClipboardItemOptionalFields, NoneAndEmptyAreDifferentItems)
{
    ClipboardItem none;
    none.content = QStringLiteral("x");
    using Set = std::function<void(ClipboardItem &, const QString &)>;
    // The two app fields go through setters because they live together in the item's shared pair,
    // while the title and the media data are plain members. All four must treat a null text alike.
    const Set setters[] = {
        [](ClipboardItem &item, const QString &text) { item.setAppBundleID(text); },
        [](ClipboardItem &item, const QString &text) { item.setAppName(text); },
        [](ClipboardItem &item, const QString &text) { item.title = text; },
        [](ClipboardItem &item, const QString &text) { item.mediaMeta = text; },
    };
    for (const Set &set : setters) {
        ClipboardItem empty = none;
        set(empty, QString());
        EXPECT_NE(none, empty);
        EXPECT_NE(qHash(none), qHash(empty));
        ClipboardItem again = none;
        set(again, QStringLiteral(""));
        // A null and an empty QString stored in the same field give the same item, so the way the
        // text was made does not leak into equality or the hash.
        EXPECT_EQ(empty, again);
        EXPECT_EQ(qHash(empty), qHash(again));
    }
    EXPECT_FALSE(none.categoryID.has_value());
    // Depends on all members being relocatable; a new member that is not would make lists of items
    // slower to grow.
    EXPECT_TRUE(QTypeInfo<ClipboardItem>::isRelocatable);
}

// The items of one application share its pair; setting one half of an item's pair leaves the
// other half, and every other item of the app, as they were.
TEST(ClipboardItemOptionalFields, AnItemsAppIsOneSharedPair)
{
    ClipboardItem first;
    first.app = ItemApp(QStringLiteral("org.example.Editor"), QStringLiteral("Editor"));
    // The copy starts out with the same pair as the first item. The setter below must give the
    // second item a pair of its own instead of writing into the shared one.
    ClipboardItem second = first;
    second.setAppName(QStringLiteral("Other"));
    EXPECT_EQ(second.appBundleID(), QStringLiteral("org.example.Editor"));
    EXPECT_EQ(second.appName(), QStringLiteral("Other"));
    EXPECT_EQ(first.appName(), QStringLiteral("Editor"));
    second.setAppBundleID(std::nullopt);
    EXPECT_FALSE(second.appBundleID().has_value());
    EXPECT_EQ(second.appName(), QStringLiteral("Other"));
    // Equal pairs are equal items, shared or not.
    ClipboardItem third;
    // This pair is built separately from the same texts, so equality and hash have to go by the
    // contents and not by the pointer.
    third.app = ItemApp(QStringLiteral("org.example.Editor"), QStringLiteral("Editor"));
    EXPECT_EQ(first, third);
    EXPECT_EQ(qHash(first), qHash(third));
    // A pair with both halves absent is the same as no pair at all, so the two ways of saying "no
    // app" do not make different items.
    EXPECT_EQ(ItemApp(std::nullopt, std::nullopt), ItemApp());
    static_assert(sizeof(ItemApp) == sizeof(void *));
}

} // namespace
} // namespace mopsel
