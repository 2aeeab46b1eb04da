// SPDX-License-Identifier: GPL-3.0-or-later
// What the head extractor takes from a page: titles, the preview image, the icon, the charset.
#include <gtest/gtest.h>

#include "Services/LinkPreview/PageHeadParser.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

// Feeds short pages held in memory to PageHeadParser's static functions and compares the answers,
// with no network access and no state kept between tests. parse takes the page's bytes and a
// charset name from the header, and returns title, image and icon together. charsetOf supplies
// such a name from a Content-Type value, and headEnd gives the offset just past the closing head
// tag, or -1 when there is none. Image and icon addresses come back as written in the page, so
// relative ones stay relative.
TEST(PageHeadParser, TakesOpenGraphDataBeforeTheFallbacks)
{
    struct Case
    {
        const char *name;
        // Raw bytes, because decoding is part of parse. The PNG row passes its length, 10, since a
        // plain C string would end at the first of its two zero bytes.
        QByteArray html;
        // An empty string here means nothing was found. QString's == treats null and empty as
        // equal, so the rows don't tell the two apart.
        QString title;
        QString image;
        QString icon;
    };
    const Case cases[] = {
        { "og title and image win",
          R"(<html><head><title>Plain</title><meta property="og:title" content="Open Graph">
             <meta name="twitter:image" content="/tw.png"><meta property="og:image" content="/og.png">
             </head><body></body></html>)",
          u"Open Graph"_s, u"/og.png"_s, QString() },
        { "title element and twitter image as fallbacks",
          R"(<html><head><TITLE>Plain &amp; simple</TITLE>
             <meta name="twitter:image" content="https://img.example/tw.png"></head></html>)",
          u"Plain & simple"_s, u"https://img.example/tw.png"_s, QString() },
        { "largest declared icon",
          R"(<head><link rel="icon" href="/16.png" sizes="16x16">
             <link rel="apple-touch-icon" href="/180.png" sizes="180x180">
             <link rel="shortcut icon" href="/32.png" sizes="32x32"><link rel="stylesheet" href="/s.css"></head>)",
          QString(), QString(), u"/180.png"_s },
        { "icon without sizes", R"(<head><link rel="Shortcut Icon" href="/favicon.png"></head>)",
          QString(), QString(), u"/favicon.png"_s },
        { "unclosed head, unquoted attributes",
          "<head><title>Half</title><meta property=og:image content=/x.png><p>body", u"Half"_s,
          u"/x.png"_s, QString() },
        { "nothing", "<p>no head at all</p>", QString(), QString(), QString() },
        { "a lone < in the title and markup in a script before the metadata",
          "<head><title>a < b</title><script>if (a<b) document.write('<div>')</script>"
          "<!-- <body> --><meta property=og:image content=/late.png></head>",
          u"a < b"_s, u"/late.png"_s, QString() },
        { "metadata after body content is not the head's",
          "<html><head><title>T</title><body><meta property=og:image content=/body.png>", u"T"_s,
          QString(), QString() },
        { "not html at all", QByteArray("\x89PNG\r\n\x1a\n\0\0", 10), QString(), QString(),
          QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The empty charset stands for a header that named none.
        const PageHeadParser::PageHead head = PageHeadParser::parse(c.html, {});
        EXPECT_EQ(head.title, c.title);
        EXPECT_EQ(head.image, c.image);
        EXPECT_EQ(head.icon, c.icon);
    }
}

TEST(PageHeadParser, CharsetFromHeaderElseFromThePage)
{
    // A lone 0xE9 is é in ISO-8859-1 but not valid UTF-8, so the title comes out right only if the
    // header's charset is used.
    const QByteArray latin1Page = "<html><head><title>Caf\xe9</title></head></html>";
    EXPECT_EQ(PageHeadParser::parse(latin1Page, "ISO-8859-1").title, u"Café"_s);
    // 0x80 is the euro sign in windows-1252 and a control character in ISO-8859-1, so it shows
    // which of the two tables decoded the title.
    const QByteArray declared
        = "<html><head><meta charset=\"windows-1252\"><title>Caf\xe9 \x80</title></head></html>";
    EXPECT_EQ(PageHeadParser::parse(declared, {}).title, u"Café €"_s);
    EXPECT_EQ(PageHeadParser::parse("<title>Caf\xc3\xa9</title>", "utf-8").title, u"Café"_s);
    // An unknown charset in the header leaves the decision to the page.
    EXPECT_EQ(PageHeadParser::parse(declared, "x-no-such-charset").title, u"Café €"_s);

    // The quotes are dropped and the name keeps its case.
    EXPECT_EQ(PageHeadParser::charsetOf("text/html; charset=\"ISO-8859-1\""), "ISO-8859-1");
    EXPECT_EQ(PageHeadParser::charsetOf("text/html;Charset=utf-8"), "utf-8");
    EXPECT_TRUE(PageHeadParser::charsetOf("text/html").isEmpty());
}

TEST(PageHeadParser, FindsTheEndOfTheHeadInAnyCase)
{
    // The offset counts the closing tag itself: 6 + 7 + 1 + 8 characters up to it, then 7 for the
    // tag, gives 29.
    EXPECT_EQ(PageHeadParser::headEnd("<head><title>x</title></HEAD><body>"), 29);
    EXPECT_EQ(PageHeadParser::headEnd("<head></head >"), 14);
    EXPECT_EQ(PageHeadParser::headEnd("<head><title>x</title>"), -1);
    // The closing header tag begins with the same letters, so the tag name must be matched whole.
    EXPECT_EQ(PageHeadParser::headEnd("<header></header>"), -1);
}

} // namespace
} // namespace mopsel::test
