// SPDX-License-Identifier: GPL-3.0-or-later
// The video sites' embed addresses, the start-time reading and the embed page.
#include <gtest/gtest.h>

#include <QUrl>

#include "UI/OverlayWindow/WebPreviewView/WebPreviewView.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

// Checks the address and text helpers of the web view that need no browser engine: turning video
// links into player addresses, reading start times, building the page around a player and trimming
// the user agent. The link tests are tables. Each row gives a link and the exact address expected,
// a loop passes the link to the site's static function, and the result is flattened to a string
// for comparison. The tests share no state, so they can run in any order, and a new case usually
// needs just one more row.
struct EmbedCase
{
    // Printed when the row fails; the loop reports the same source line for all rows, so this text
    // is what tells them apart.
    const char *name;
    QString link;
    QString expected; // empty: no embed address
};

// Turns a missing address into an empty string, so a refused link matches a row whose expected
// value is {}. The fully encoded form keeps the comparison independent of how QUrl would prettify
// the address.
std::string embedOf(const std::optional<QUrl> &url)
{
    return url ? url->toString(QUrl::FullyEncoded).toStdString() : std::string();
}

// Units add up: 1h2m3s is 3600 + 120 + 3 = 3723, and digits left without a unit count as seconds,
// so 1m30 gives 90. A time that is zero, negative, unreadable or too large drops the start item
// but still gives the player. When a link has both t and start, the one written first wins.
TEST(WebVideoEmbedsTest, YoutubeLinksGiveThePlayerWithTheirStartTime)
{
    // Stands alone as the expected value wherever no start time may be appended.
    const QString player = u"https://www.youtube-nocookie.com/embed/abc123"_s;
    const QList<EmbedCase> cases = {
        { "watch with t=1m30s", u"https://www.youtube.com/watch?v=abc123&t=1m30s"_s,
          player + u"?start=90"_s },
        { "t=90", u"https://www.youtube.com/watch?v=abc123&t=90"_s, player + u"?start=90"_s },
        { "t=+90", u"https://www.youtube.com/watch?v=abc123&t=%2B90"_s, player + u"?start=90"_s },
        { "start=90", u"https://www.youtube.com/watch?v=abc123&start=90"_s,
          player + u"?start=90"_s },
        { "t=1h2m3s", u"https://youtube.com/watch?v=abc123&t=1h2m3s"_s,
          player + u"?start=3723"_s },
        { "t=2m", u"https://youtube.com/watch?v=abc123&t=2m"_s, player + u"?start=120"_s },
        { "t=1m30 without a final unit", u"https://youtube.com/watch?v=abc123&t=1m30"_s,
          player + u"?start=90"_s },
        { "t=0", u"https://youtube.com/watch?v=abc123&t=0"_s, player },
        { "t=-5", u"https://youtube.com/watch?v=abc123&t=-5"_s, player },
        { "t=abc", u"https://youtube.com/watch?v=abc123&t=abc"_s, player },
        { "empty t", u"https://youtube.com/watch?v=abc123&t="_s, player },
        { "start before t", u"https://youtube.com/watch?v=abc123&start=10&t=20"_s,
          player + u"?start=10"_s },
        { "t before start", u"https://youtube.com/watch?v=abc123&t=20&start=10"_s,
          player + u"?start=20"_s },
        { "watch link without v", u"https://www.youtube.com/watch?list=x"_s, {} },
        { "v without a value", u"https://www.youtube.com/watch?v="_s, {} },
        { "shorts with a trailing slash", u"https://www.youtube.com/shorts/abc123/"_s, player },
        { "embed takes the last segment", u"https://www.youtube.com/embed/abc123/xyz"_s,
          u"https://www.youtube-nocookie.com/embed/xyz"_s },
        { "short link takes the first segment", u"https://youtu.be/abc123/xyz"_s, player },
        { "short link with a time", u"https://youtu.be/abc123?t=42"_s, player + u"?start=42"_s },
        { "capitals in the host", u"https://WWW.YouTube.COM/watch?v=abc123"_s, player },
        { "/Watch is another path", u"https://www.youtube.com/Watch?v=abc123"_s, {} },
        { "a live link loads as a page", u"https://www.youtube.com/live/abc123"_s, {} },
        { "a look-alike host", u"https://notyoutube.com/watch?v=abc123"_s, {} },
        { "a look-alike short host", u"https://notyoutu.be/abc123"_s, {} },
        { "the mobile site", u"https://m.youtube.com/watch?v=abc123"_s, player },
        { "an id with a quote", u"https://www.youtube.com/watch?v=abc%22onload%3D1"_s, {} },
        { "an id with a tag", u"https://www.youtube.com/watch?v=%3Cscript%3E"_s, {} },
        { "digits beyond 64 bits give no start",
          u"https://youtube.com/watch?v=abc123&t=99999999999999999999"_s, player },
        { "Arabic-Indic digits", u"https://youtube.com/watch?v=abc123&t=١m٣٠s"_s,
          player + u"?start=90"_s },
        { "another site", u"https://example.com/watch?v=abc123"_s, {} },
    };
    // EXPECT rather than ASSERT lets the remaining rows run after one fails.
    for (const EmbedCase &c : cases) {
        const std::optional<QUrl> embed = WebPreviewView::youtubeEmbedURL(QUrl(c.link));
        EXPECT_EQ(embedOf(embed), c.expected.toStdString()) << c.name;
    }
}

// The result has a set order whatever the link's: the fixed items, then bvid or aid, then p, then
// t. An av id is read as a number, so av0042 becomes aid=42 and one beyond 64 bits is refused,
// while p stays text and keeps its zeros in 007. Unlike the YouTube times, t=1m is not converted
// but left out.
TEST(WebVideoEmbedsTest, BilibiliLinksGiveThePlayerWithItsItemsInTheirOrder)
{
    const QString fixed = u"https://player.bilibili.com/player.html?isOutside=true&high_quality=1"
                          "&danmaku=0&autoplay=0"_s;
    const QList<EmbedCase> cases = {
        { "bvid with p and t", u"https://www.bilibili.com/video/BV1abc?p=2&t=30"_s,
          fixed + u"&bvid=BV1abc&p=2&t=30"_s },
        { "t before p in the link", u"https://www.bilibili.com/video/BV1abc/?t=30&p=2"_s,
          fixed + u"&bvid=BV1abc&p=2&t=30"_s },
        { "t=1m is left out", u"https://www.bilibili.com/video/BV1abc?t=1m"_s,
          fixed + u"&bvid=BV1abc"_s },
        { "av0042", u"https://bilibili.com/video/av0042"_s, fixed + u"&aid=42"_s },
        { "av without a number", u"https://bilibili.com/video/av"_s, {} },
        { "avx", u"https://bilibili.com/video/avx"_s, {} },
        { "p=007 kept as written", u"https://bilibili.com/video/BV1abc?p=007"_s,
          fixed + u"&bvid=BV1abc&p=007"_s },
        { "an av number beyond 64 bits", u"https://bilibili.com/video/av99999999999999999999"_s,
          {} },
        { "an id of another kind", u"https://bilibili.com/video/xy12"_s, {} },
        { "another path", u"https://bilibili.com/bangumi/BV1abc"_s, {} },
        { "a look-alike host", u"https://notbilibili.com/video/BV1abc"_s, {} },
        { "a subdomain", u"https://m.bilibili.com/video/BV1abc"_s, fixed + u"&bvid=BV1abc"_s },
    };
    for (const EmbedCase &c : cases) {
        const std::optional<QUrl> embed = WebPreviewView::bilibiliEmbedURL(QUrl(c.link));
        EXPECT_EQ(embedOf(embed), c.expected.toStdString()) << c.name;
    }
}

// Hosts passed in replace the built-in ones instead of adding to them, so a youtube.com link gives
// nothing here. Subdomains of a given domain still match, and the player address is https even for
// an http link.
TEST(WebVideoEmbedsTest, TestsGiveTheirOwnHosts)
{
    WebPreviewView::Hosts hosts {
        .youtubeDomain = u"videos.test"_s,
        .youtubeShortDomain = u"v.test"_s,
        .youtubeEmbedHost = u"player.videos.test"_s,
        .bilibiliDomain = u"clips.test"_s,
        .bilibiliPlayerHost = u"player.clips.test"_s,
    };
    EXPECT_EQ(embedOf(WebPreviewView::youtubeEmbedURL(QUrl(u"http://www.videos.test/watch?v=a1"_s),
                                                      hosts)),
              "https://player.videos.test/embed/a1");
    EXPECT_EQ(embedOf(WebPreviewView::youtubeEmbedURL(QUrl(u"https://youtube.com/watch?v=a1"_s),
                                                      hosts)),
              "");
    // Asks only that the link is recognised; the resulting address is not compared.
    EXPECT_NE(embedOf(WebPreviewView::bilibiliEmbedURL(QUrl(u"https://clips.test/video/BV1"_s),
                                                       hosts)),
              "");
}

// Reads the raw value before any embed rule applies: -5 comes back as -5 here, and it is the embed
// address that leaves it out.
TEST(WebVideoEmbedsTest, StartTimesReadDigitsOfAnyScriptAndNeverOverflow)
{
    struct Case
    {
        QString text;
        // No value means the number overflowed; text without digits gives 0 instead, so the two
        // outcomes must stay distinct.
        std::optional<qint64> seconds;
    };
    // In 1H2 the capital ends the 1 without adding it, leaving 2 seconds. 9999999999999999 fits in
    // 64 bits by itself, but times 3600 it is about 3.6e19, above the limit of about 9.2e18, so
    // the multiplication has to be checked as well as the digits.
    const QList<Case> cases = {
        { u""_s, 0 },
        { u"90"_s, 90 },
        { u"+90"_s, 90 },
        { u"-5"_s, -5 },
        { u"1h2m3s"_s, 3723 },
        { u"1H2"_s, 2 }, // a capital unit only ends a number
        { u"٩٠"_s, 90 },
        { u"९०s"_s, 90 },
        { u"9223372036854775807"_s, Q_INT64_C(9223372036854775807) },
        { u"99999999999999999999"_s, std::nullopt },
        { u"9999999999999999h"_s, std::nullopt },
        { u"x"_s, 0 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(WebPreviewView::startTime(c.text), c.seconds) << c.text.toStdString();
}

TEST(WebVideoEmbedsTest, TheEmbedPageHoldsOnlyThePlayer)
{
    const QUrl player(u"https://player.bilibili.com/player.html?isOutside=true&bvid=BV1"_s);
    // Compares the whole text, so even a moved line break in the page fails here. The & between
    // the player's query items must become &amp; because the address sits inside an HTML
    // attribute.
    EXPECT_EQ(WebPreviewView::embedPage(player),
              u"<!DOCTYPE html><html><head>\n"
              "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
              "<style>html,body{margin:0;height:100%;background:#000;overflow:hidden}\n"
              "iframe{width:100%;height:100%;border:0}</style></head>\n"
              "<body><iframe src=\"https://player.bilibili.com/player.html?isOutside=true&amp;"
              "bvid=BV1\"\n"
              "allow=\"autoplay; encrypted-media; picture-in-picture; fullscreen\"\n"
              "allowfullscreen></iframe></body></html>"_s);
    // The .invalid ending is reserved and resolves to no host, so the base address cannot belong
    // to a real site.
    EXPECT_EQ(WebPreviewView::embedBaseURL(), QUrl(u"https://mopsel.invalid/"_s));
}

TEST(WebVideoEmbedsTest, TheUserAgentLosesOnlyTheEngineToken)
{
    // The space after the removed token goes with it; otherwise two spaces would remain before
    // Chrome and the strings would differ.
    EXPECT_EQ(WebPreviewView::userAgent(
                  u"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                  "QtWebEngine/6.4.2 Chrome/102.0.5005.177 Safari/537.36"_s),
              u"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/102.0.5005.177 Safari/537.36"_s);
}

} // namespace
} // namespace mopsel
