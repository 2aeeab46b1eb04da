// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Content/PropertyList.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

namespace Music = MusicMetadataService;

// Checks how pasteboard track lists are parsed and what is derived from a track: duration,
// subtitle, card text, album link and the JSON meta. Most parsing cases build a small XML list
// with tracksPlist and nameBody and compare the result of Music::parse, while the link and meta
// cases start from a hand-made track and skip parsing. Tables of cases run in loops that name the
// current row through SCOPED_TRACE. The last two tests cover the limit on pending tracks and
// damaged property lists. The tests share no changeable state, so they can run in any order.
QByteArray readFixture(const QString &name)
{
    QFile file(test::testDataPath(QStringLiteral("pasteboard/") + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// An XML property list of a "Tracks" dictionary; each entry is a key and the inner XML of its
// track dictionary.
QByteArray tracksPlist(const QList<std::pair<QString, QString>> &tracks)
{
    // The list is built by hand so that a test can control the order of entries and put malformed
    // values inside a track. Nothing is escaped, so keys and bodies must already be valid XML.
    QString xml
        = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>Tracks</key><dict>");
    // The two-argument arg() fills both places in one pass, so a "%2" inside a key would not be
    // replaced by the body.
    for (const auto &[key, body] : tracks)
        xml += QStringLiteral("<key>%1</key><dict>%2</dict>").arg(key, body);
    xml += QStringLiteral("</dict></dict></plist>");
    return xml.toUtf8();
}

// Returns only one key and its value, without the surrounding dictionary, so that a caller can
// append further pairs, as the duration test does with Total Time.
QString nameBody(const QString &name)
{
    return QStringLiteral("<key>Name</key><string>%1</string>").arg(name);
}

// Everything except the name and store address stays unset. The card text is then a single line
// unless an album link is derived, which the link table relies on.
Music::Track trackWithStore(const QString &storeURL)
{
    Music::Track track;
    track.name = QStringLiteral("Song");
    track.storeURL = storeURL;
    return track;
}

TEST(MusicMetadataParse, ReadsBinaryAndXmlEncodingsAlike)
{
    for (const QString &name : { QStringLiteral("track.bplist"), QStringLiteral("track.xml") }) {
        SCOPED_TRACE(name.toStdString());
        const auto track = Music::parse(readFixture(name));
        // The assertion leaves the whole test when parsing fails, so the lines below never
        // dereference an empty optional.
        ASSERT_TRUE(track);
        EXPECT_EQ(track->name, QStringLiteral("Blue in Green"));
        EXPECT_EQ(track->artist, QStringLiteral("Miles Davis"));
        EXPECT_EQ(track->album, QStringLiteral("Kind of Blue"));
        EXPECT_EQ(track->genre, QStringLiteral("Jazz"));
        // 337000 ms is 337 s, or 5 × 60 + 37, which the card below shows as 5:37.
        EXPECT_EQ(track->totalTimeMS, 337000);
        EXPECT_EQ(
            Music::displayText(*track),
            QStringLiteral("Blue in Green\nMiles Davis \u00B7 Kind of Blue\n5:37 \u00B7 Jazz\n"
                           "https://music.apple.com/album/268443092?i=268443097"));
    }
}

TEST(MusicMetadataParse, ReadsTheOldTextEncoding)
{
    // In this format a key containing a space needs quotes, while Tracks, 1 and Name can stand
    // bare.
    const QByteArray text
        = "{ Tracks = { 1 = { Name = \"Old Song\"; \"Total Time\" = 1000; }; }; }";
    const auto track = Music::parse(text);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->name, QStringLiteral("Old Song"));
    EXPECT_EQ(track->totalTimeMS, std::nullopt); // the text form has strings only
}

TEST(MusicMetadataParse, TakesTheFirstTrackInNumericKeyOrder)
{
    struct Case
    {
        const char *name;
        // Pairs in a list keep the order in which they are written, so a row can place the
        // expected track behind others.
        QList<std::pair<QString, QString>> tracks;
        QString expected;
    };
    // Keys that parse as numbers come first, lowest first: "+3" counts as 3 and beats 4. The
    // twenty-digit key exceeds the signed 64-bit maximum of 9223372036854775807, so it ranks
    // behind 5 just as "abc" ranks behind 7.
    const Case cases[] = {
        { "numeric, not text order",
          { { QStringLiteral("10"), nameBody(QStringLiteral("ten")) },
            { QStringLiteral("2"), nameBody(QStringLiteral("two")) },
            { QStringLiteral("1"), nameBody(QStringLiteral("one")) } },
          QStringLiteral("one") },
        { "non-numeric key sorts last",
          { { QStringLiteral("abc"), nameBody(QStringLiteral("letters")) },
            { QStringLiteral("7"), nameBody(QStringLiteral("seven")) } },
          QStringLiteral("seven") },
        { "signed key",
          { { QStringLiteral("+3"), nameBody(QStringLiteral("plus three")) },
            { QStringLiteral("4"), nameBody(QStringLiteral("four")) } },
          QStringLiteral("plus three") },
        { "key too long for 64 bits sorts last",
          { { QStringLiteral("99999999999999999999"), nameBody(QStringLiteral("huge")) },
            { QStringLiteral("5"), nameBody(QStringLiteral("five")) } },
          QStringLiteral("five") },
        { "entries that are not dictionaries are skipped",
          { { QStringLiteral("5"), nameBody(QStringLiteral("five")) } },
          QStringLiteral("five") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto track = Music::parse(tracksPlist(c.tracks));
        ASSERT_TRUE(track);
        EXPECT_EQ(track->name, c.expected);
    }
    // Written out by hand because tracksPlist wraps each body in a dictionary. Key 1 would win by
    // number but holds a string, so the choice moves on to key 2 instead of the whole list being
    // refused.
    const QByteArray mixed
        = "<plist><dict><key>Tracks</key><dict><key>1</key><string>x</string>"
          "<key>2</key><dict><key>Name</key><string>two</string></dict></dict></dict></plist>";
    ASSERT_TRUE(Music::parse(mixed));
    EXPECT_EQ(Music::parse(mixed)->name, QStringLiteral("two"));
}

TEST(MusicMetadataParse, RefusesWhatIsNoTrackList)
{
    // The rows fail at successive depths: the bytes themselves, the root, the Tracks entry, its
    // values and finally the name. In the name rows the only track has no usable name, so no
    // result is left; the integer 3 is not turned into text.
    const struct
    {
        const char *name;
        QByteArray data;
    } cases[] = {
        { "empty", QByteArray() },
        { "garbage", QByteArray("\x01\x02not a plist") },
        { "truncated binary", readFixture(QStringLiteral("track.bplist")).left(40) },
        { "root is an array", "<plist><array><string>x</string></array></plist>" },
        { "no Tracks", "<plist><dict><key>Other</key><dict/></dict></plist>" },
        { "Tracks values are not dictionaries",
          "<plist><dict><key>Tracks</key><dict><key>1</key><string>x</string></dict></dict></"
          "plist>" },
        { "name of spaces only",
          tracksPlist({ { QStringLiteral("1"), nameBody(QStringLiteral("  \t ")) } }) },
        { "name missing",
          tracksPlist(
              { { QStringLiteral("1"), QStringLiteral("<key>Artist</key><string>a</string>") } }) },
        { "name not a string",
          tracksPlist(
              { { QStringLiteral("1"), QStringLiteral("<key>Name</key><integer>3</integer>") } }) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Music::parse(c.data), std::nullopt);
    }
}

TEST(MusicMetadataParse, TrimsOnlySpacesAndTabsFromTheName)
{
    // The ideographic space U+3000 is trimmed like an ordinary space, at either end of the name.
    EXPECT_EQ(Music::parse(tracksPlist({ { QStringLiteral("1"),
                                           nameBody(QStringLiteral(" \u3000Song\t ")) } }))
                  ->name,
              QStringLiteral("Song"));
    // A line break is not trimmed, so a name made of nothing else still counts as a name, whereas
    // spaces and tabs alone are refused in the test above.
    EXPECT_EQ(
        Music::parse(tracksPlist({ { QStringLiteral("1"), nameBody(QStringLiteral("Song\n")) } }))
            ->name,
        QStringLiteral("Song\n"));
    EXPECT_EQ(Music::parse(tracksPlist({ { QStringLiteral("1"), nameBody(QStringLiteral("\n")) } }))
                  ->name,
              QStringLiteral("\n"));
}

TEST(MusicMetadataTrack, DurationFromTotalTime)
{
    // Milliseconds are cut down to whole seconds, not rounded: 59999 gives 59 s and 0:59, and 999
    // gives 0:00 although 0 itself gives no duration. Minutes run past 59, so 3723000 ms is 3723
    // s, or 62 × 60 + 3, shown as 62:03. A real number is accepted only when it is whole.
    const struct
    {
        const char *name;
        QString value;
        std::optional<QString> expected;
    } cases[] = {
        { "string", QStringLiteral("<string>1000</string>"), std::nullopt },
        { "zero", QStringLiteral("<integer>0</integer>"), std::nullopt },
        { "negative", QStringLiteral("<integer>-5</integer>"), std::nullopt },
        { "below a second", QStringLiteral("<integer>999</integer>"), QStringLiteral("0:00") },
        { "just under a minute", QStringLiteral("<integer>59999</integer>"),
          QStringLiteral("0:59") },
        { "a minute", QStringLiteral("<integer>60000</integer>"), QStringLiteral("1:00") },
        { "no hour field", QStringLiteral("<integer>3723000</integer>"), QStringLiteral("62:03") },
        { "whole real", QStringLiteral("<real>60000</real>"), QStringLiteral("1:00") },
        { "fractional real", QStringLiteral("<real>60000.5</real>"), std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto track = Music::parse(
            tracksPlist({ { QStringLiteral("1"),
                            nameBody(QStringLiteral("x")) + QStringLiteral("<key>Total Time</key>")
                                + c.value } }));
        // An unusable Total Time costs only the duration; the track itself must still parse.
        ASSERT_TRUE(track);
        EXPECT_EQ(track->duration(), c.expected);
    }
}

TEST(MusicMetadataTrack, SubtitleAndCardText)
{
    Music::Track track;
    track.name = QStringLiteral("Name");
    EXPECT_EQ(track.subtitle(), QString());
    EXPECT_EQ(Music::displayText(track), QStringLiteral("Name"));

    // An empty artist adds neither text nor a separator, so the album stands alone.
    track.artist = QString();
    track.album = QStringLiteral("Album");
    EXPECT_EQ(track.subtitle(), QStringLiteral("Album"));
    track.artist = QStringLiteral("Artist");
    EXPECT_EQ(track.subtitle(), QStringLiteral("Artist \u00B7 Album"));

    // The genre gets a line of its own without a leading separator while no duration is set; a
    // duration then goes in front of it, 61000 ms being 1:01.
    track.genre = QStringLiteral("Pop");
    EXPECT_EQ(Music::displayText(track), QStringLiteral("Name\nArtist \u00B7 Album\nPop"));
    track.totalTimeMS = 61000;
    EXPECT_EQ(Music::displayText(track),
              QStringLiteral("Name\nArtist \u00B7 Album\n1:01 \u00B7 Pop"));
}

TEST(MusicMetadataTrack, AlbumLinkFromTheStoreQuery)
{
    // The link needs a p made of digits only, and "12a" is refused rather than shortened to 12. An
    // unusable i is merely dropped, leaving a link to the album.
    const struct
    {
        const char *name;
        QString storeURL;
        std::optional<QString> expected;
    } cases[] = {
        { "p and i", QStringLiteral("itms://x/y?p=123&i=456"),
          QStringLiteral("https://music.apple.com/album/123?i=456") },
        { "letters in i", QStringLiteral("itms://x/y?p=123&i=abc"),
          QStringLiteral("https://music.apple.com/album/123") },
        { "empty i", QStringLiteral("itms://x/y?p=123&i="),
          QStringLiteral("https://music.apple.com/album/123") },
        { "no i", QStringLiteral("itms://x/y?p=123"),
          QStringLiteral("https://music.apple.com/album/123") },
        { "i without equals", QStringLiteral("itms://x/y?p=123&i"),
          QStringLiteral("https://music.apple.com/album/123") },
        { "first p wins", QStringLiteral("itms://x/y?p=1&p=2"),
          QStringLiteral("https://music.apple.com/album/1") },
        { "letters in p", QStringLiteral("itms://x/y?p=12a&i=4"), std::nullopt },
        { "empty p", QStringLiteral("itms://x/y?p=&i=4"), std::nullopt },
        { "no p", QStringLiteral("itms://x/y?i=4"), std::nullopt },
        { "no query", QStringLiteral("itms://x/y"), std::nullopt },
        { "names are case-sensitive", QStringLiteral("itms://x/y?P=1"), std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto url = trackWithStore(c.storeURL).appleMusicURL();
        EXPECT_EQ(url ? std::optional(url->toString()) : std::nullopt, c.expected);
        // The meta and the extra card line both depend on the link, so each must be present
        // exactly when a link is expected.
        EXPECT_EQ(Music::encodeMeta(trackWithStore(c.storeURL)).has_value(),
                  c.expected.has_value());
        EXPECT_EQ(Music::displayText(trackWithStore(c.storeURL)).contains(u'\n'),
                  c.expected.has_value());
    }
}

TEST(MusicMetadataMeta, EncodesCompactWithEscapedSlashes)
{
    const auto meta = Music::encodeMeta(trackWithStore(QStringLiteral("itms://x?p=123&i=456")));
    ASSERT_TRUE(meta);
    EXPECT_EQ(*meta,
              QStringLiteral(R"({"storeURL":"https:\/\/music.apple.com\/album\/123?i=456"})"));
    // With nothing to store the result is an empty object, not an empty string, and it decodes
    // back to a default MediaMeta.
    EXPECT_EQ(Music::encodeMediaMeta({}), QStringLiteral("{}"));
    EXPECT_EQ(Music::decodeMediaMeta(QStringLiteral("{}")), Music::MediaMeta {});
}

TEST(MusicMetadataMeta, StoreURLOpensOnlyAppleMusicAlbums)
{
    const auto meta = Music::encodeMeta(trackWithStore(QStringLiteral("itms://x?p=123&i=456")));
    // Only the scheme changes, from https to music; host, path and query are kept.
    EXPECT_EQ(Music::storeURL(meta),
              QUrl(QStringLiteral("music://music.apple.com/album/123?i=456")));

    // Stored text is checked again before it is opened: the scheme must be https, the host must
    // match and the path must not be empty. QUrl lower-cases scheme and host while parsing, so the
    // upper-case row is accepted. Absent, empty and malformed text all give no address.
    const struct
    {
        const char *name;
        std::optional<QString> meta;
        bool opens;
    } cases[] = {
        { "plain slashes, extra members, spaces",
          QStringLiteral(R"({ "other": 1, "storeURL" : "https://music.apple.com/album/9" })"),
          true },
        { "upper-case scheme and host",
          QStringLiteral(R"({"storeURL":"HTTPS://MUSIC.APPLE.COM/album/9"})"), true },
        { "http", QStringLiteral(R"({"storeURL":"http://music.apple.com/album/9"})"), false },
        { "other host", QStringLiteral(R"({"storeURL":"https://evil.example/album/9"})"), false },
        { "empty path", QStringLiteral(R"({"storeURL":"https://music.apple.com"})"), false },
        { "member missing", QStringLiteral("{}"), false },
        { "member not a string", QStringLiteral(R"({"storeURL":5})"), false },
        { "nothing", std::nullopt, false },
        { "empty text", QString(), false },
        { "invalid JSON", QStringLiteral("{\"storeURL\":"), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto url = Music::storeURL(c.meta);
        EXPECT_EQ(url.has_value(), c.opens);
        if (url) {
            EXPECT_EQ(url->scheme(), QStringLiteral("music"));
        }
    }
}

TEST(MusicPendingTracks, HoldsAtMostThirtyThreeAndGivesEachOnce)
{
    Music::PendingTracks pending;
    // One track is stored under different keys, so the size counts keys, not distinct tracks.
    Music::Track track;
    track.name = QStringLiteral("t");
    for (int i = 0; i < 33; ++i)
        pending.rememberPending(track, QString::number(i));
    EXPECT_EQ(pending.size(), 33);
    // A new key on top of 33 entries empties the collection first instead of dropping just the
    // oldest, which leaves a size of 1.
    pending.rememberPending(track, QStringLiteral("new"));
    EXPECT_EQ(pending.size(), 1);
    EXPECT_TRUE(pending.contains(QStringLiteral("new")));

    EXPECT_EQ(pending.takePending(QStringLiteral("new")), track);
    // Taking a track also removes it, so the second call for the same key finds nothing.
    EXPECT_EQ(pending.takePending(QStringLiteral("new")), std::nullopt);
}

TEST(PropertyListRead, SurvivesHostileBinaryInput)
{
    // A binary list whose only object is an array that contains itself.
    QByteArray cyclic("bplist00");
    cyclic.append(char(0xA1)).append(char(0x00)); // array of one element: object 0
    // Taken before the offset is appended, because the table starts where the objects end: 8
    // header bytes plus 2 for the array give 10.
    const qsizetype table = cyclic.size();
    cyclic.append(char(8)); // offset of object 0
    QByteArray trailer(32, '\0');
    // Bytes 6 and 7 set the width of a table offset and of an object reference to one byte each,
    // which is why single bytes are enough above. The later fields are eight-byte big-endian
    // numbers, so a small value goes into the last byte of each.
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = 1; // one object
    trailer[23] = 0; // top object 0
    trailer[31] = static_cast<char>(table);
    // Following the reference leads back to the same array, so a reader that did not notice the
    // cycle would recurse without end.
    EXPECT_EQ(PropertyList::read(cyclic + trailer), std::nullopt);

    // Every prefix of a valid list, and copies with bytes changed at random, are refused or
    // read, never a crash or a read outside the data (run under the address sanitizer).
    for (const QString &name : { QStringLiteral("track.bplist"), QStringLiteral("track.xml") }) {
        const QByteArray valid = readFixture(name);
        // The results are discarded because a damaged list may still be readable, for instance
        // when only a letter in a string changed. What counts is that each call returns.
        for (qsizetype n = 0; n < valid.size(); ++n)
            (void)Music::parse(valid.left(n));
        // The fixed seed repeats the same changes on each run, so a failing round can be
        // reproduced.
        QRandomGenerator random(42);
        for (int round = 0; round < 3000; ++round) {
            QByteArray changed = valid;
            // The number of changes cycles from 1 to 4: round 0 makes one, round 3 makes four and
            // round 4 starts again at one. A position may be drawn twice.
            for (int k = 0; k < 1 + round % 4; ++k)
                changed[random.bounded(changed.size())] = static_cast<char>(random.bounded(256));
            (void)Music::parse(changed);
        }
    }
}

} // namespace
} // namespace mopsel
