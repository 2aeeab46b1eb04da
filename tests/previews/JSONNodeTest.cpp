// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QStringList>

#include "UI/OverlayWindow/RichPreviews/JSONNode.h"

namespace mopsel {
namespace {

using namespace Qt::StringLiterals;
using NodeKind = JSONNode::Kind;

// Fixes what JSONNode::parse accepts and what the resulting tree gives back. Parsing returns null
// for anything but strict JSON with an array or object at the top, and for documents past the
// limits on bytes, nodes and depth; the helpers here build inputs that sit exactly on those limits
// or one step past them. The other tests read an accepted tree through its kinds, texts and sorted
// members, then turn it back into text with serialized(), quote() and leafValue(), which differ in
// quoting and in how they treat containers.
QString repeated(QStringView piece, qsizetype times)
{
    return piece.toString().repeated(times);
}

// An array of `count` numbers, optionally followed by more elements.
QString numberArray(qsizetype count, QStringView tail = {})
{
    // Each number brings its own comma. Without a tail the last comma is cut, so a count of 3
    // gives [1,1,1]; with the tail [1] it separates the two, so a count of 2 gives [1,1,[1]].
    // Without a tail the count must be at least 1, or the chop removes the opening bracket.
    QString text = u'[' + repeated(u"1,", count);
    if (tail.isEmpty())
        text.chop(1);
    else
        text += tail;
    return text + u']';
}

QString nested(int levels)
{
    // The innermost array is empty, so the levels are the number of containers: 3 gives [[[]]].
    return repeated(u"[", levels) + repeated(u"]", levels);
}

QStringList keysOf(const JSONNode &node)
{
    QStringList keys;
    // Keeps the order of members(), which is what the sorting tests compare.
    for (const JSONNode::Member &member : node.members())
        keys.append(member.key);
    return keys;
}

TEST(JSONNodeParse, AcceptsOnlyBoundedStrictDocuments)
{
    // Three-byte characters: 4 bytes of brackets and quotes, 3 per character.
    const QString chinese = u"[\"" + repeated(u"中", 1'666'665) + u"\"]";
    struct Case
    {
        const char *name;
        QString text;
        // Whether parse() must give a tree. The node limit counts containers as well as scalars:
        // 19,999 numbers and their array make 20,000, and so do 19,997 numbers, a nested array,
        // its one element and the outer array. Depth counts containers too, so 511 objects around
        // an empty one are 512 levels.
        bool parses;
    };
    // The size limit applies to the UTF-8 form of the whole text, padding included: 4,999,999
    // bytes pass and 5,000,000 do not. For the emoji that is 4 bytes of brackets and quotes, 4 ×
    // 1,249,998 for the characters and 3 spaces, 4,999,999 in all. A count of UTF-16 units would
    // let the refused non-ASCII cases through.
    const Case cases[] = {
        { "4,999,999 bytes", u"[]" + QString(4'999'997, u' '), true },
        { "5,000,000 bytes of padding", u"[]" + QString(4'999'998, u' '), false },
        { "padding on both sides", QString(2'499'998, u'\n') + u"{}" + QString(2'499'999, u' '),
          true },
        { "padding on both sides, one byte more",
          QString(2'499'999, u'\n') + u"{}" + QString(2'499'999, u' '), false },
        { "4,999,999 bytes of Chinese", chinese, true },
        { "5,000,000 bytes of Chinese", chinese + u' ', false },
        { "4,999,999 bytes of emoji and accents",
          u"[\"" + repeated(u"😀", 1'249'998) + u"\"]   ", true },
        { "5,000,000 bytes of emoji and accents",
          u"[\"" + repeated(u"😀", 1'249'998) + u"\"]    ", false },
        { "4,999,999 bytes of two-byte letters", u"[\"" + repeated(u"é", 2'499'997) + u"\"] ",
          true },
        { "5,000,000 bytes of two-byte letters", u"[\"" + repeated(u"é", 2'499'997) + u"\"]  ",
          false },
        { "empty object in white space", u"  {}\n\n"_s, true },
        { "empty array", u"[]"_s, true },
        { "lone number", u"42"_s, false },
        { "true", u"true"_s, false },
        { "quoted string", u"\"a\""_s, false },
        { "exactly 20,000 nodes", numberArray(19'999), true },
        { "one more top-level element", numberArray(20'000), false },
        { "20,000 nodes with a nested scalar", numberArray(19'997, u"[1]"), true },
        { "one more nested scalar", numberArray(19'998, u"[1]"), false },
        { "missing brace", u"{\"a\": 1"_s, false },
        { "trailing comma", u"[1, 2,]"_s, false },
        { "trailing comma in an object", u"{\"a\": 1,}"_s, false },
        { "comment", u"{\"a\": 1 /* note */}"_s, false },
        { "leading zero", u"[01]"_s, false },
        { "single quotes", u"['a']"_s, false },
        { "raw tab in a string", u"[\"a\tb\"]"_s, false },
        { "raw line feed in a string", u"[\"a\nb\"]"_s, false },
        { "something after the document", u"{}x"_s, false },
        { "two documents", u"[] []"_s, false },
        { "NaN", u"[NaN]"_s, false },
        { "escaped high surrogate alone", u"[\"\\ud800\"]"_s, false },
        { "escaped low surrogate alone", u"[\"\\udc00x\"]"_s, false },
        { "escaped surrogate pair", u"[\"\\ud83d\\ude00\"]"_s, true },
        { "unknown escape", u"[\"\\x41\"]"_s, false },
        { "bare minus", u"[-]"_s, false },
        { "fraction without digits", u"[1.]"_s, false },
        { "exponent without digits", u"[1e+]"_s, false },
        { "512 levels", nested(512), true },
        { "513 levels", nested(513), false },
        { "512 levels of objects", repeated(u"{\"a\":", 511) + u"{}" + repeated(u"}", 511), true },
        { "513 levels of objects", repeated(u"{\"a\":", 512) + u"{}" + repeated(u"}", 512),
          false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JSONNode::parse(c.text) != nullptr, c.parses);
    }
}

TEST(JSONNodeParse, GivesEachKindAndKeepsNumbersAsWritten)
{
    const auto root = JSONNode::parse(u"[1, true, null, \"a\", false, 0]");
    ASSERT_TRUE(root);
    ASSERT_EQ(root->kind(), NodeKind::array);
    // Guards the indexing below, which would otherwise read past the end of a shorter list.
    ASSERT_EQ(root->elements().size(), 6u);
    const auto &e = root->elements();
    EXPECT_EQ(e[0]->kind(), NodeKind::number);
    EXPECT_EQ(e[0]->text(), u"1");
    EXPECT_EQ(e[1]->kind(), NodeKind::boolean);
    EXPECT_TRUE(e[1]->boolValue());
    EXPECT_EQ(e[2]->kind(), NodeKind::null);
    EXPECT_EQ(e[3]->kind(), NodeKind::string);
    EXPECT_EQ(e[3]->text(), u"a");
    EXPECT_FALSE(e[4]->boolValue());
    EXPECT_EQ(e[5]->kind(), NodeKind::number);

    // A double would turn these into other texts.
    const auto numbers = JSONNode::parse(u"[1.10, 1e400, 12345678901234567890, -0, 1E+2, 1.0]");
    ASSERT_TRUE(numbers);
    QStringList texts;
    for (const auto &n : numbers->elements())
        texts.append(*n->leafValue());
    EXPECT_EQ(texts, QStringList({ u"1.10"_s, u"1e400"_s, u"12345678901234567890"_s, u"-0"_s,
                                   u"1E+2"_s, u"1.0"_s }));
    // Serialising writes each number's source text too, so copied JSON keeps its digits, exponent
    // and sign of zero.
    EXPECT_EQ(numbers->serialized(), u"[\n  1.10,\n  1e400,\n  12345678901234567890,\n  -0,\n"
                                     u"  1E+2,\n  1.0\n]");

    // The doubled backslashes leave the escapes for the JSON parser: it joins the two surrogate
    // escapes into one emoji, and an escaped solidus becomes a plain one.
    const auto escaped = JSONNode::parse(u"[\"\\ud83d\\ude00 \\\"q\\\" \\/ \\u00e9\"]");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->elements()[0]->text(), u"😀 \"q\" / é");
}

TEST(JSONNodeParse, SortsKeysByCodePointAndKeepsTheLastOfARepeatedKey)
{
    // Capitals come before small letters, and digits compare one by one: "a10" precedes "a9"
    // because 1 is less than 9. Neither the locale nor the numeric value plays a part.
    const auto sorted = JSONNode::parse(u"{\"b\": 1, \"a\": 2, \"B\": 3, \"a9\": 4, \"a10\": 5}");
    ASSERT_TRUE(sorted);
    EXPECT_EQ(keysOf(*sorted),
              QStringList({ u"B"_s, u"a"_s, u"a10"_s, u"a9"_s, u"b"_s }));

    // UTF-16 would put the surrogate pair of U+1F600 before U+E000.
    const auto astral = JSONNode::parse(u"{\"😀\": 1, \"\ue000\": 2, \"z\": 3}");
    ASSERT_TRUE(astral);
    EXPECT_EQ(keysOf(*astral), QStringList({ u"z"_s, u"\ue000"_s, u"😀"_s }));

    // A decomposed é sorts as the composed U+00E9 does: after "f", not between "e" and "f".
    const auto composed = JSONNode::parse(u"{\"f\": 1, \"e\u0301x\": 2, \"e\": 3}");
    ASSERT_TRUE(composed);
    // Composition affects only the comparison; the key itself comes back decomposed, as it was
    // written.
    EXPECT_EQ(keysOf(*composed), QStringList({ u"e"_s, u"f"_s, u"e\u0301x"_s }));

    const auto repeatedKey = JSONNode::parse(u"{\"a\": 1, \"b\": 0, \"a\": [2]}");
    ASSERT_TRUE(repeatedKey);
    ASSERT_EQ(keysOf(*repeatedKey), QStringList({ u"a"_s, u"b"_s }));
    // The value kind shows which of the two survived: the first was a number, the last an array.
    EXPECT_EQ(repeatedKey->members()[0].value->kind(), NodeKind::array);

    // Only the kept tree counts: twice 19,997 elements under one key is a tree of 19,999 nodes.
    const QString twice = u"{\"a\": " + numberArray(19'997) + u", \"a\": " + numberArray(19'997)
        + u'}';
    EXPECT_TRUE(JSONNode::parse(twice));
    // Under different keys both arrays stay in the tree: the object and twice 19,998 nodes make
    // 39,997, past the limit of 20,000.
    const QString both = u"{\"a\": " + numberArray(19'997) + u", \"b\": " + numberArray(19'997)
        + u'}';
    EXPECT_FALSE(JSONNode::parse(both));
}

TEST(JSONNodeParse, RefusesDeepNestingWithoutExhaustingTheStack)
{
    // Far past the 512 levels allowed. A parser that recursed all the way down before checking the
    // depth could overflow the stack, which would end the whole run and not just fail this test.
    const QString deep = nested(100'000);
    EXPECT_FALSE(JSONNode::parse(deep));
    EXPECT_FALSE(JSONNode::parse(repeated(u"{\"a\":", 100'000)));

    // The deepest accepted tree serialises without trouble.
    const auto deepest = JSONNode::parse(nested(512));
    ASSERT_TRUE(deepest);
    EXPECT_EQ(deepest->serialized().count(u'['), 512);
}

TEST(JSONNodeSerialized, WritesTwoSpacesPerLevelInKeyOrder)
{
    const auto example = JSONNode::parse(u"{\"b\": {}, \"a\": [1, 2]}");
    ASSERT_TRUE(example);
    EXPECT_EQ(example->serialized(0),
              u"{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}");

    const auto one = JSONNode::parse(u"[1]");
    ASSERT_TRUE(one);
    // The argument is the level at which the value stands. At level 2 the element is indented by
    // three levels, 6 spaces, and the closing bracket by 4; the opening bracket gets no indent, as
    // it follows text already on its line.
    EXPECT_EQ(one->serialized(2), u"[\n      1\n    ]");
    EXPECT_EQ(JSONNode::parse(u"{}")->serialized(), u"{}");
    EXPECT_EQ(JSONNode::parse(u"[]")->serialized(), u"[]");
    EXPECT_EQ(JSONNode::parse(u"[[], {}, null, true]")->serialized(),
              u"[\n  [],\n  {},\n  null,\n  true\n]");
}

TEST(JSONNodeQuote, EscapesOnlyWhatJSONRequires)
{
    struct Case
    {
        const char *name;
        QString text;
        QString quoted;
    };
    // Quote, backslash, tab, line feed and carriage return get their two-character escapes. Other
    // characters below U+0020 take four lower-case hex digits, even backspace and form feed, for
    // which JSON also has short forms.
    const Case cases[] = {
        { "tab, backspace and a non-ASCII letter", u"\t\bé"_s, u"\"\\t\\u0008é\""_s },
        { "escape character", u"\x1b"_s, u"\"\\u001b\""_s },
        { "form feed and U+001F", u"\f\x1f"_s, u"\"\\u000c\\u001f\""_s },
        { "quotes, backslash, line breaks", u"\"\\\n\r"_s, u"\"\\\"\\\\\\n\\r\""_s },
        { "solidus, U+007F and emoji unchanged", u"/\x7f😀"_s, u"\"/\x7f😀\""_s },
        { "empty", QString(), u"\"\""_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JSONNode::quote(c.text), c.quoted);
    }
    // A parsed string comes back as the same JSON.
    const auto root = JSONNode::parse(u"[\"a\\u001bb\\u0000\"]");
    ASSERT_TRUE(root);
    // The embedded U+0000 must survive both ways, so nothing on the path may treat it as the end
    // of the string.
    EXPECT_EQ(root->elements()[0]->serialized(), u"\"a\\u001bb\\u0000\"");
}

TEST(JSONNodeLeafValue, IsThePlainTextOfAScalar)
{
    const auto root = JSONNode::parse(u"[\"a\\\"b\", null, false, 2.50, {}, []]");
    ASSERT_TRUE(root);
    const auto &e = root->elements();
    EXPECT_EQ(e[0]->leafValue(), u"a\"b"_s);
    // The JSON null is a leaf with the text "null"; an absent value, as for the two containers
    // below, means that the node has no plain text at all.
    EXPECT_EQ(e[1]->leafValue(), u"null"_s);
    EXPECT_EQ(e[2]->leafValue(), u"false"_s);
    EXPECT_EQ(e[3]->leafValue(), u"2.50"_s);
    EXPECT_EQ(e[4]->leafValue(), std::nullopt);
    EXPECT_EQ(e[5]->leafValue(), std::nullopt);
}

} // namespace
} // namespace mopsel
