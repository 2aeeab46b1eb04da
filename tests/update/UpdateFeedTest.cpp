// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "Services/Update/UpdateFeed.h"
#include "UpdateSigning.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

TEST(UpdateFeedAddress, HttpsOrLoopbackHttpOnly)
{
    const struct
    {
        const char *url;
        bool acceptable;
    } cases[] = {
        { "https://updates.example.org/mopsel/feed.json", true },
        { "http://127.0.0.1:8080/feed.json", true },
        { "http://[::1]:8080/feed.json", true },
        { "http://updates.example.org/feed.json", false },
        { "http://localhost/feed.json", false }, // a name can resolve anywhere
        { "http://127.0.0.2/feed.json", false },
        { "https://user:secret@updates.example.org/feed.json", false },
        { "ftp://updates.example.org/feed.json", false },
        { "file:///tmp/feed.json", false },
        { "https:///feed.json", false },
        { "", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(UpdateFeed::isAcceptableFeedURL(QUrl(QString::fromLatin1(c.url))), c.acceptable);
    }
}

TEST(UpdateFeedAddress, SignatureBesideTheFeedKeepsTheQuery)
{
    EXPECT_EQ(UpdateFeed::signatureURL(QUrl(u"https://u.example.org/m/feed.json?channel=1"_s)),
              QUrl(u"https://u.example.org/m/feed.json.sig?channel=1"_s));
}

TEST(UpdateFeedKey, OnlyThirtyTwoBytesOfBase64)
{
    test::SigningKey key;
    EXPECT_EQ(UpdateFeed::decodePublicKey(key.publicKeyBase64())->size(), 32);
    EXPECT_TRUE(UpdateFeed::decodePublicKey(QString(u"  "_s + key.publicKeyBase64() + u"\n"_s)));
    EXPECT_FALSE(UpdateFeed::decodePublicKey(QString::fromLatin1(QByteArray(31, 'k').toBase64())));
    EXPECT_FALSE(UpdateFeed::decodePublicKey(QString::fromLatin1(QByteArray(33, 'k').toBase64())));
    EXPECT_FALSE(UpdateFeed::decodePublicKey(u"not base64 at all!"_s));
    EXPECT_FALSE(UpdateFeed::decodePublicKey(u""_s));
}

TEST(UpdateFeedVerify, AcceptsOnlyTheExactBytesUnderTheRightKey)
{
    test::SigningKey key;
    test::SigningKey other;
    const QByteArray rawKey = *UpdateFeed::decodePublicKey(key.publicKeyBase64());
    const QByteArray feed = R"({"releases":[]})";
    const QByteArray signature = key.sign(feed);

    EXPECT_TRUE(UpdateFeed::verify(feed, signature, rawKey));
    EXPECT_TRUE(UpdateFeed::verify(feed, "\n " + signature + "\r\n", rawKey));
    EXPECT_FALSE(UpdateFeed::verify(feed + "\n", signature, rawKey));
    EXPECT_FALSE(UpdateFeed::verify(feed, other.sign(feed), rawKey));
    EXPECT_FALSE(UpdateFeed::verify(feed, signature.left(40), rawKey));
    EXPECT_FALSE(UpdateFeed::verify(feed, "", rawKey));
    EXPECT_FALSE(UpdateFeed::verify(feed, "@@@@", rawKey));
    EXPECT_FALSE(UpdateFeed::verify(feed, signature, rawKey.left(31)));
}

TEST(UpdateFeedParse, NewestNewerReleaseOrNone)
{
    const QVersionNumber current(0, 1, 0);
    const QByteArray feed = R"({"releases":[
        {"version":"0.1.0","downloadPage":"https://example.org/0.1.0"},
        {"version":"0.3.0","downloadPage":"https://example.org/0.3.0"},
        {"version":"0.2.5","downloadPage":"http://example.org/0.2.5"}]})";
    const auto newest = UpdateFeed::newestRelease(feed, current);
    ASSERT_TRUE(newest.has_value());
    ASSERT_TRUE(newest->has_value());
    EXPECT_EQ(**newest,
              (UpdateRelease { QVersionNumber(0, 3, 0), QUrl(u"https://example.org/0.3.0"_s) }));

    const auto same = UpdateFeed::newestRelease(feed, QVersionNumber(0, 3));
    ASSERT_TRUE(same.has_value());
    EXPECT_FALSE(same->has_value()) << "0.3 and 0.3.0 are the same version";
    const auto empty = UpdateFeed::newestRelease(R"({"releases":[]})", current);
    ASSERT_TRUE(empty.has_value());
    EXPECT_FALSE(empty->has_value());
}

TEST(UpdateFeedParse, AnythingElseIsMalformed)
{
    const struct
    {
        const char *name;
        QByteArray feed;
    } cases[] = {
        { "not JSON", "<rss/>" },
        { "empty", "" },
        { "a list", R"([{"version":"9.0","downloadPage":"https://e.org/"}])" },
        { "no releases", R"({"version":"9.0"})" },
        { "releases not a list", R"({"releases":{"version":"9.0"}})" },
        { "entry not an object", R"({"releases":["9.0"]})" },
        { "suffix on the version",
          R"({"releases":[{"version":"9.0-beta","downloadPage":"https://e.org/"}]})" },
        { "numeric version", R"({"releases":[{"version":9,"downloadPage":"https://e.org/"}]})" },
        { "no download page", R"({"releases":[{"version":"9.0"}]})" },
        { "file page", R"({"releases":[{"version":"9.0","downloadPage":"file:///etc/passwd"}]})" },
        { "script page",
          R"json({"releases":[{"version":"9.0","downloadPage":"javascript:alert(1)"}]})json" },
        { "page without host", R"({"releases":[{"version":"9.0","downloadPage":"https:///x"}]})" },
        // An older entry is checked too: a feed is either readable or not.
        { "bad old entry", R"({"releases":[{"version":"9.0","downloadPage":"https://e.org/"},
                              {"version":"0.0.1","downloadPage":"ftp://e.org/"}]})" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = UpdateFeed::newestRelease(c.feed, QVersionNumber(0, 1));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, UpdateErrorKind::malformedFeed);
    }
}

} // namespace
} // namespace mopsel
