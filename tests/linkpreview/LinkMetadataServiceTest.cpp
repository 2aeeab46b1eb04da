// SPDX-License-Identifier: GPL-3.0-or-later
// The link-preview service against a loopback HTTP server: fetching under the network rules,
// the queue of four, the portal and video rules, card loads, warming, eviction and invalidation.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "Core/Panel/HistoryModel.h"
#include "LinkPreviewTestImages.h"
#include "Services/LinkPreview/LinkMetadataService.h"
#include "support/EndlessHttpServer.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace mopsel::test {
namespace {

// Milliseconds. QTest::qWaitFor runs the event loop and returns as soon as its condition holds, so
// this bound costs time only when a test is about to fail.
constexpr int kWait = 5000;

// The head is pasted in as it stands, without escaping, so callers pass finished markup.
QByteArray page(const QByteArray &head)
{
    return "<!doctype html><html><head>" + head + "</head><body>body</body></html>";
}

// The header names the charset, so the page needs no meta tag for it. A delay keeps the fetch in
// flight long enough for a test to look at the service meanwhile.
LoopbackHttpServer::Response html(const QByteArray &body, int delayMs = 0)
{
    return {
        .status = 200, .body = body, .contentType = "text/html; charset=utf-8", .delayMs = delayMs
    };
}

// The body is a real encoded PNG, because the service decodes and scales what it gets before it
// stores it.
LoopbackHttpServer::Response png(const QImage &image, int delayMs = 0)
{
    return { .status = 200,
             .body = encodedImage(image, "PNG"),
             .contentType = "image/png",
             .delayMs = delayMs };
}

// Joins a loopback server, a temporary cache folder and the service under test. A test registers
// answers on m_server, calls fetch(), lets waitSettled() run the event loop, and then compares the
// service's state, the files in the cache folder and the server's request counts. The two
// callbacks set in make() record titles and picture updates in m_titles and m_updates.
class LinkService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(m_home.isValid());
        QLoggingCategory::setFilterRules(u"mopsel.link.info=true"_s);
        make();
    }

    // Tests call this again for other site tables, another timeout, or to stand for a new run of
    // the program. The cache folder stays the same, so files outlive the old service while its
    // memory does not. m_titles and m_updates are not reset and count on across services.
    void make(LinkMetadataService::SiteTables sites = {},
              std::chrono::milliseconds timeout = 3000ms)
    {
        // Ends the old service first. The assignment below would destroy it only after the new one
        // had been built, and for a while two services would share one cache folder.
        m_service.reset();
        LinkMetadataService::Options options;
        options.cacheDir = m_home.filePath(u"link-previews"_s);
        // Reads the member at each call, so a test switches previews off by setting m_enabled and
        // need not build a new service.
        options.previewsEnabled = [this] { return m_enabled; };
        options.sites = std::move(sites);
        options.timeout = timeout;
        m_service = std::make_unique<LinkMetadataService>(std::move(options));
        m_service->setOnTitle([this](const QString &url, const QString &title) {
            m_titles.append({ url, title });
        });
        // Counts one call for each stored picture: a page with a preview and an icon brings it to
        // 2, a page with neither leaves it at 0.
        m_service->setOnUpdate([this] { ++m_updates; });
    }

    QString link(const QString &path) const { return m_server.url(path).toString(); }
    // The key under which the service tracks a link, and also the stem of its file names, as in
    // key + "-icon.png".
    static QString keyOf(const QString &url) { return LinkMetadataProvider::cacheKey(url); }
    // Returns before any answer has come. Checks placed right after it see just what the call
    // itself started, queued or refused.
    void fetch(const QString &url) { m_service->fetch(url, keyOf(url)); }
    // activeCount() covers every link, so another link's running fetch holds this back too. It is
    // already true for an address the service refused, and waiting on such a link ends at once.
    bool settled(const QString &url) const
    {
        return !m_service->isInflight(keyOf(url)) && m_service->activeCount() == 0;
    }
    // ASSERT_TRUE leaves only this helper, not the test that called it: after a timeout the test
    // is marked as failed but its next lines still run.
    void waitSettled(const QString &url)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return settled(url); }, kWait));
        // The favicon's fetch is not part of the settled state: its end, stored or not, comes
        // before the checks that nothing was stored.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_service->isIdle(); }, kWait));
    }
    QString file(const QString &name) const { return QDir(m_service->cacheDir()).filePath(name); }
    // Hidden entries are listed as well, so that a leftover dot file would also break a check for
    // an empty folder. A folder that does not exist gives an empty list.
    QStringList files() const
    {
        return QDir(m_service->cacheDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // The picture addresses are relative, so the service has to resolve them against the page's
    // address. Both pictures are larger than what gets stored: 800 × 400 becomes 640 × 320, and
    // the 128 × 128 icon becomes 64 × 64. Serving a path again replaces its earlier answer, which
    // several tests use.
    void serveFullPage(const QString &path, const QByteArray &title = "Fixture page")
    {
        m_server.serve(
            path,
            html(page("<title>" + title
                      + "</title>"
                        "<meta property=\"og:image\" content=\"/img/og.png\">"
                        "<link rel=\"icon\" sizes=\"128x128\" href=\"/img/icon.png\">")));
        m_server.serve(u"/img/og.png"_s, png(noiseImage(QSize(800, 400))));
        m_server.serve(u"/img/icon.png"_s, png(filledImage(QSize(128, 128), Qt::red)));
    }

    // Serves the fixture page at "/page", fetches it and waits until both pictures are stored.
    QString fetchedFullPage()
    {
        serveFullPage(u"/page"_s);
        const QString url = link(u"/page"_s);
        fetch(url);
        waitSettled(url);
        // One update for the preview and one for the icon. It is EXPECT and not ASSERT because
        // GoogleTest's ASSERT macros need a function that returns void.
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_updates == 2; }, kWait));
        return url;
    }

    // Members are destroyed in reverse order, so the service goes before the server it talks to
    // and before the folder it writes to.
    QTemporaryDir m_home;
    LoopbackHttpServer m_server;
    std::unique_ptr<LinkMetadataService> m_service;
    bool m_enabled = true;
    // Address and title in the order in which the titles arrived.
    QList<QPair<QString, QString>> m_titles;
    int m_updates = 0;
};

TEST_F(LinkService, StoresTitlePreviewAndFaviconOfAPage)
{
    const QString url = fetchedFullPage();
    const QString key = keyOf(url);

    EXPECT_EQ(m_titles, (QList<QPair<QString, QString>> { { url, u"Fixture page"_s } }));
    EXPECT_TRUE(m_service->isFetched(key));
    // One step for the stored preview and one for the stored icon.
    EXPECT_EQ(m_service->generation(key), 2);
    // The blanks around the address are trimmed before the lookup, so a copied link with a line
    // break finds the same entry. The width is cut from 800 to 640, and 400 × 640 / 800 gives the
    // height of 320.
    EXPECT_EQ(m_service->cachedImage(u"  "_s + url + u"\n"_s).size(), QSize(640, 320));
    EXPECT_EQ(m_service->cachedFavicon(url).size(), QSize(64, 64));
    const QString preview = LinkPreviewCache::ogCachePath(m_service->cacheDir(), key);
    ASSERT_FALSE(preview.isEmpty());
    // Octal modes: files can be read and written by their owner alone, and the folder below can be
    // entered by its owner alone.
    EXPECT_EQ(fileMode(preview), 0600);
    EXPECT_EQ(fileMode(file(key + u"-icon.png"_s)), 0600);
    EXPECT_EQ(fileImageSize(file(key + u"-icon.png"_s)), QSize(64, 64));
    EXPECT_EQ(fileMode(m_service->cacheDir()), 0700);

    // In flight or fetched: no second request. A fetch starts or queues its request at once,
    // so nothing started and nothing queued means none follows.
    fetch(url);
    EXPECT_FALSE(m_service->isInflight(key));
    EXPECT_EQ(m_service->activeCount(), 0);
    EXPECT_TRUE(m_service->queuedKeys().isEmpty());
    EXPECT_EQ(m_server.requestCount(u"/page"_s), 1);

    // The picture is still in memory, so an empty result here comes from the switch and not from a
    // lost entry.
    m_enabled = false;
    EXPECT_TRUE(m_service->cachedImage(url).isNull());
}

TEST_F(LinkService, RunsFourFetchesAtOnceAndQueuesTheRest)
{
    QStringList urls;
    for (int i = 0; i < 6; ++i) {
        const QString path = u"/slow%1"_s.arg(i);
        // The delay of 300 ms keeps the first fetches running while the queue is examined.
        m_server.serve(path, html(page("<title>slow</title>"), 300));
        urls << link(path);
    }
    for (int i = 0; i < 5; ++i)
        fetch(urls.at(i));
    fetch(urls.at(4)); // dropped: already queued
    // No event has been processed since the calls, so these are the numbers fetch() left behind:
    // of five links four run and the fifth waits.
    EXPECT_EQ(m_service->activeCount(), 4);
    EXPECT_EQ(m_service->queuedKeys(), QStringList { keyOf(urls.at(4)) });

    // The queued link is started for real when one ends, and a sixth waits behind it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_service->isInflight(keyOf(urls.at(4))); }, kWait));
    EXPECT_TRUE(m_service->queuedKeys().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_service->activeCount() == 0; }, kWait));
    for (const QString &url : urls.first(5))
        EXPECT_TRUE(m_service->isFetched(keyOf(url)));
    // The repeated fetch of the queued link added no second request.
    EXPECT_EQ(m_server.requestCount(u"/slow4"_s), 1);
}

TEST_F(LinkService, FailedFetchStaysUnmarkedAndCardLoadTriesAgain)
{
    // No answer is registered for this path, so the server replies with 404.
    const QString url = link(u"/missing"_s);
    fetch(url);
    waitSettled(url);
    EXPECT_FALSE(m_service->isFetched(keyOf(url)));

    // Starts as a picture that is not null. Finding it null afterwards proves that the callback
    // ran and ran at once, before the event loop turned.
    QImage loaded(1, 1, QImage::Format_RGB32);
    m_service->loadImageAsync(url, nullptr, [&loaded](const QImage &image) { loaded = image; });
    EXPECT_TRUE(loaded.isNull());
    // The second request comes from the card load. A link marked as fetched after its failure
    // would not be asked for again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.requestCount(u"/missing"_s) == 2; }, kWait));
}

TEST_F(LinkService, PageWithoutImageIsMarkedFetchedAndItsMissingFaviconRemembered)
{
    m_server.serve(u"/plain"_s, html(page("<title>Plain</title>")));
    const QString url = link(u"/plain"_s);
    fetch(url);
    waitSettled(url);
    EXPECT_TRUE(m_service->isFetched(keyOf(url)));
    // A title alone is no picture update.
    EXPECT_EQ(m_updates, 0);
    // The origin's icon was tried.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_server.requestCount(u"/favicon.ico"_s) == 1; }, kWait));

    // For a fetched link without a preview the load answers with a null image during the call and
    // starts no new fetch. The last check confirms that the page was requested once.
    bool answered = false;
    m_service->loadImageAsync(url, nullptr,
                              [&answered](const QImage &image) { answered = image.isNull(); });
    EXPECT_TRUE(answered);
    // The icon load finds nothing stored. The wait below is for the service to remember that, so
    // the missing icon becomes a known result.
    m_service->loadFaviconAsync(url, nullptr, [](const QImage &) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_service->isFaviconMissing(keyOf(url)); }, kWait));
    EXPECT_EQ(m_server.requestCount(u"/plain"_s), 1);
}

TEST_F(LinkService, SignOnPortalPageGetsNoTitleNoPicturesAndNoSecondFetch)
{
    LinkMetadataService::SiteTables sites;
    // Matches the loopback server's own address, which turns each page it serves into a portal
    // page.
    sites.portalHostPrefixes = { u"127.0.0."_s };
    make(sites);
    // The page names pictures that the server really has. The zero request counts at the end
    // therefore mean that the service did not ask for them, not that there was nothing to ask for.
    serveFullPage(u"/by-host"_s);
    m_server.serve(u"/by-title"_s,
                   html(page("<title>" + signOnPortalTitle.toUtf8()
                             + "</title><meta property=\"og:image\" content=\"/img/og.png\">")));
    for (const bool byHost : { true, false }) {
        SCOPED_TRACE(byHost ? "host prefix" : "page title");
        if (!byHost)
            make(); // no host prefixes: only the title tells
        const QString url = link(byHost ? u"/by-host"_s : u"/by-title"_s);
        fetch(url);
        waitSettled(url);
        EXPECT_TRUE(m_service->isFetched(keyOf(url)));
        EXPECT_TRUE(m_service->isFaviconMissing(keyOf(url)));
        // A portal page counts as fetched although nothing was taken from it, so this second call
        // starts nothing.
        fetch(url);
        EXPECT_FALSE(m_service->isInflight(keyOf(url)));
    }
    // Checked once for both rounds: make() replaces the service but leaves the recorded titles and
    // updates alone.
    EXPECT_TRUE(m_titles.isEmpty());
    EXPECT_EQ(m_updates, 0);
    EXPECT_EQ(m_server.requestCount(u"/img/og.png"_s), 0);
    EXPECT_EQ(m_server.requestCount(u"/img/icon.png"_s), 0);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(LinkService, RefusesEveryAddressThatIsNotHttpOrHttps)
{
    // The first request goes to an http address and is allowed. The refused scheme appears only in
    // the redirect, so the rule has to hold for each hop as well as for the address given.
    m_server.redirect(u"/to-file"_s, "file:///etc/passwd");
    m_server.redirect(u"/to-ftp"_s, "ftp://127.0.0.1/x");
    m_server.redirect(u"/to-data"_s, "data:text/html,<title>x</title>");
    m_server.serve(
        u"/file-image"_s,
        html(page("<title>T</title><meta property=\"og:image\" content=\"file:///etc/hosts\">"
                  "<link rel=\"icon\" href=\"data:image/png;base64,AAAA\">")));
    // Refused before anything starts: no request is in flight and no place among the running
    // fetches is taken, even for a moment.
    for (const QString &refused : { u"file:///etc/passwd"_s, u"ftp://127.0.0.1/x"_s,
                                    u"data:text/html,<title>x</title>"_s, u"mailto:a@b.c"_s }) {
        fetch(refused);
        EXPECT_FALSE(m_service->isInflight(keyOf(refused)));
        EXPECT_EQ(m_service->activeCount(), 0);
    }
    for (const QString &path : { u"/to-file"_s, u"/to-ftp"_s, u"/to-data"_s, u"/file-image"_s }) {
        SCOPED_TRACE(path.toStdString());
        const QString url = link(path);
        fetch(url);
        waitSettled(url);
    }
    // Redirects to other schemes fail like network errors; the page with a file: image is
    // fetched without pictures.
    EXPECT_FALSE(m_service->isFetched(keyOf(link(u"/to-file"_s))));
    EXPECT_TRUE(m_service->isFetched(keyOf(link(u"/file-image"_s))));
    // The one title is that of /file-image. The three redirected links delivered none.
    EXPECT_EQ(m_titles.size(), 1);
    EXPECT_EQ(m_updates, 0);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(LinkService, FollowsFiveRedirectsButNotSix)
{
    // Alternates between 307 and 301, so that temporary and permanent redirects are both followed
    // and both counted. The loop also puts a redirect on /hop5, which is replaced by a page below.
    for (int i = 0; i < 6; ++i)
        m_server.redirect(u"/hop%1"_s.arg(i), u"/hop%1"_s.arg(i + 1).toUtf8(), i % 2 ? 301 : 307);
    m_server.serve(u"/hop6"_s, html(page("<title>Six hops away</title>")));
    m_server.serve(u"/hop5"_s, html(page("<title>Five hops away</title>")));
    // /hop0 → … → /hop5 is five redirects; /hop0 with /hop5 redirecting on is six.
    const QString five = link(u"/hop0"_s);
    fetch(five);
    waitSettled(five);
    // value(0) yields an empty pair when no title came, so a failure is reported as a mismatch
    // instead of an index outside the list.
    EXPECT_EQ(m_titles.value(0).second, u"Five hops away"_s);

    m_server.redirect(u"/hop5"_s, "/hop6");
    // The link is marked as fetched by now, and without this call the next fetch would be dropped.
    m_service->invalidateForRefresh(five);
    fetch(five);
    waitSettled(five);
    EXPECT_EQ(m_titles.size(), 1);
    EXPECT_FALSE(m_service->isFetched(keyOf(five)));
    // The chain is cut before the sixth target is requested, not after its page has arrived.
    EXPECT_EQ(m_server.requestCount(u"/hop6"_s), 0);
}

TEST_F(LinkService, ReadsAtMostOneMebibyteOfAPageWithoutHeadEnd)
{
    // The early title lies within the first mebibyte. The blanks that follow are a full mebibyte
    // by themselves, so the late title and the picture lie beyond the limit. No closing head tag
    // ends the reading sooner.
    QByteArray huge = "<html><head><meta property=\"og:title\" content=\"Early\">";
    huge += QByteArray(1024 * 1024, ' ');
    huge += "<title>Late</title><meta property=\"og:image\" content=\"/img/og.png\">";
    huge += QByteArray(4 * 1024 * 1024, ' ');
    m_server.serve(u"/huge"_s, html(huge));
    m_server.serve(u"/img/og.png"_s, png(filledImage(QSize(10, 10), Qt::red)));
    m_server.serve(u"/photo.png"_s, png(filledImage(QSize(10, 10), Qt::red)));
    const QString url = link(u"/huge"_s);
    fetch(url);
    waitSettled(url);
    EXPECT_EQ(m_titles.value(0).second, u"Early"_s);
    // A request for this picture would show that the service had read past the limit.
    EXPECT_EQ(m_server.requestCount(u"/img/og.png"_s), 0);

    // Not HTML: fetched, nothing read.
    const QString photo = link(u"/photo.png"_s);
    fetch(photo);
    waitSettled(photo);
    EXPECT_TRUE(m_service->isFetched(keyOf(photo)));
    // Still the title of the first page: the PNG was answered with another content type and gave
    // none.
    EXPECT_EQ(m_titles.size(), 1);
}

// A fetch that stops at its limit or its deadline closes its connection (issue 93): the HTTP
// stack kept an aborted answer's connection and read the rest of the answer to use it again,
// gigabytes a minute from a page without end.
TEST_F(LinkService, FetchesCutAtTheirLimitOrDeadlineCloseTheirConnection)
{
    // A little over 64 KiB each, so sixteen pieces pass the limit of one mebibyte.
    const QByteArray filler
        = "<meta name=\"filler\" content=\"" + QByteArray(64 * 1024, 'x') + "\">";
    const qint64 mebibyte = 1024 * 1024;
    // One endless answer and the way its fetch must end. With a deadline of 20 s the byte limit is
    // meant to come first. With 300 ms the trickling page, one small piece every 20 ms, sends only
    // about fifteen pieces before its time is up, far below a mebibyte. A deadline that began anew
    // with each piece would not end that fetch.
    struct Case
    {
        const char *name;
        EndlessHttpServer::Answer answer;
        bool asPicture; // reached as the picture of a page
        std::chrono::milliseconds deadline;
        qint64 limit; // what the fetch reads at most; 0 when its deadline ends it
    };
    const Case cases[] = {
        { "page without end of its head",
          { .start = "<html><head><title>Endless</title>", .piece = filler },
          false,
          20s,
          mebibyte },
        { "picture without end",
          { .contentType = "image/png",
            .start = encodedImage(filledImage(QSize(10, 10), Qt::red), "PNG"),
            .piece = QByteArray(64 * 1024, '\0') },
          true,
          20s,
          8 * mebibyte },
        { "error page without end",
          { .status = 404, .start = "<html><head>", .piece = filler },
          false,
          20s,
          mebibyte },
        { "page that trickles past the deadline",
          { .start = "<html><head><title>Slow</title>",
            .piece = "<meta name=\"a\" content=\"b\">",
            .pieceIntervalMs = 20 },
          false,
          300ms,
          0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make({}, c.deadline);
        EndlessHttpServer endless(c.answer);
        QString address = endless.url(u"/endless"_s).toString();
        // An endless picture cannot be fetched directly as a preview. An ordinary page on the
        // other server points to it, and fetching that page leads the service there.
        if (c.asPicture) {
            m_server.serve(u"/with-picture"_s,
                           html(page("<title>Picture</title><meta property=\"og:image\" content=\""
                                     + address.toUtf8() + "\">")));
            address = link(u"/with-picture"_s);
        }
        fetch(address);
        // The server counts what it sent, and data on its way can exceed what the fetch has read.
        // The bound therefore leaves room above the limit.
        const qint64 bound = EndlessHttpServer::bound(c.limit);
        // Until the client closes the connection, or has taken more than it may.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return endless.stream(0).closed || endless.stream(0).sent > bound; }, 30000))
            << "sent " << endless.stream(0).sent;
        // Taken once, so that the checks and the printed line all speak of the same moment.
        const EndlessHttpServer::Stream stream = endless.stream(0);
        EXPECT_TRUE(stream.closed) << "sent " << stream.sent;
        // Cut at its limit, not earlier.
        EXPECT_GE(stream.sent, c.limit);
        EXPECT_LE(stream.sent, bound);
        std::printf("%s: %lld bytes sent before the close\n", c.name,
                    static_cast<long long>(stream.sent));
        // The endless server is destroyed at the end of this round, so the fetch has to be over
        // before that.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_service->activeCount() == 0; }, kWait));
    }
}

TEST_F(LinkService, ImageOverEightMebibytesIsNotStored)
{
    m_server.serve(u"/big-image"_s,
                   html(page("<meta property=\"og:image\" content=\"/big.png\">")));
    // A valid small PNG followed by 8 MiB of zero bytes. The whole is over the limit by the size
    // of the PNG, and it is the byte count, not the picture's dimensions, that has to stop it.
    QByteArray big = encodedImage(filledImage(QSize(10, 10), Qt::red), "PNG");
    big += QByteArray(8 * 1024 * 1024, '\0');
    m_server.serve(u"/big.png"_s, { .status = 200, .body = big, .contentType = "image/png" });
    const QString url = link(u"/big-image"_s);
    fetch(url);
    waitSettled(url);
    // A preview that was turned down does not make the page itself a failure.
    EXPECT_TRUE(m_service->isFetched(keyOf(url)));
    EXPECT_TRUE(LinkPreviewCache::ogCachePath(m_service->cacheDir(), keyOf(url)).isEmpty());
}

// Each page offers the same GIF as preview and as icon, so different results for the two come from
// their different budgets. 6000 × 6000 is 36 million pixels and fails both, 600 × 600 is 360,000
// and fails just the icon's, and 40 × 30 passes both.
TEST_F(LinkService, PicturesThatDecodeBeyondTheirBudgetAreNotStoredWhateverTheirHeaderSays)
{
    // A few bytes of GIF with a tiny frame on a vast screen name a small size and decode the
    // whole screen. 6000 × 6000 is more than a preview may decode into, 600 × 600 only more
    // than an icon may.
    const struct
    {
        const char *page;
        QSize screen;
        bool previewStored;
        bool iconStored;
    } cases[] = {
        { "/small", QSize(40, 30), true, true },
        { "/vast", QSize(6000, 6000), false, false },
        { "/large", QSize(600, 600), true, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        const QString path = QString::fromLatin1(c.page);
        // Builds the two picture addresses from the page's path: "/large" leads to "/large.gif"
        // and "/large-icon.gif".
        const QByteArray head = "<meta property=\"og:image\" content=\"" + QByteArray(c.page)
            + ".gif\"><link rel=\"icon\" href=\"" + QByteArray(c.page) + "-icon.gif\">";
        m_server.serve(path, html(page(head)));
        const LoopbackHttpServer::Response gif
            = { .status = 200, .body = gifOnScreen(c.screen), .contentType = "image/gif" };
        m_server.serve(path + u".gif"_s, gif);
        m_server.serve(path + u"-icon.gif"_s, gif);
        const QString url = link(path);
        fetch(url);
        waitSettled(url);
        EXPECT_TRUE(m_service->isFetched(keyOf(url)));
        const QString cacheDir = m_service->cacheDir();
        // ogCachePath() gives an empty path when no preview is stored. For the icon the test asks
        // whether the file at its path exists.
        EXPECT_EQ(!LinkPreviewCache::ogCachePath(cacheDir, keyOf(url)).isEmpty(), c.previewStored);
        EXPECT_EQ(QFile::exists(LinkPreviewCache::faviconPath(cacheDir, keyOf(url))), c.iconStored);
    }
}

TEST_F(LinkService, TimesOutSlowPagesAndKeepsAddressesOutOfTheLog)
{
    // The page is held back for 1500 ms, so the deadline of 200 ms passes long before the answer.
    make({}, 200ms);
    m_server.serve(u"/slow?secret=token"_s, html(page("<title>Too late</title>"), 1500));
    LogCapture log;
    const QString slow = link(u"/slow?secret=token"_s);
    // Fails with 404 rather than by time, so both kinds of failure are looked for in the log.
    const QString missing = link(u"/missing?secret=token"_s);
    fetch(slow);
    fetch(missing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_service->activeCount() == 0; }, kWait));
    EXPECT_FALSE(m_service->isFetched(keyOf(slow)));
    EXPECT_TRUE(m_titles.isEmpty());
    // One line for each link. This also makes sure that the loop below has lines to examine and
    // does not pass on an empty log.
    ASSERT_EQ(log.messages().filter(u"og fetch failed, will retry later"_s).size(), 2);
    for (const QString &line : log.messages()) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_FALSE(line.contains(u"127.0.0.1"_s));
        EXPECT_FALSE(line.contains(u"secret"_s));
    }
}

// The cache key is an unsalted hash of the address: with it a reader of the log could confirm a
// guessed address. The log names a link by a tag salted for the run instead, the same for one
// link on every line.
TEST_F(LinkService, LogLinesNameALinkByARunTagNotByItsAddressOrItsHash)
{
    // Capturing starts before the first fetch, because the line about the written preview comes
    // from it.
    LogCapture log;
    const QString url = fetchedFullPage();
    const QString missing = link(u"/missing?secret=token"_s);
    fetch(missing);
    waitSettled(missing);
    m_service->invalidateForRefresh(url);
    const auto encoded = LinkPreviewCache::encodeOg(filledImage(QSize(20, 20), Qt::blue));
    ASSERT_TRUE(encoded);
    // No folder can be created under /proc, not even by root, so the write fails for whoever runs
    // the tests and the failure is logged.
    EXPECT_FALSE(LinkPreviewCache::writeOgCache(u"/proc/no-such-folder"_s, *encoded, keyOf(url)));

    const QString tag = LinkPreviewCache::logTag(keyOf(url));
    // The same link gives the same tag again and another link gives another, so lines about one
    // link can be matched without naming it.
    EXPECT_EQ(LinkPreviewCache::logTag(keyOf(url)), tag);
    EXPECT_NE(LinkPreviewCache::logTag(keyOf(missing)), tag);
    const struct
    {
        const char *line;
        QString tag;
    } expected[] = {
        { "og image written", tag },
        { "og fetch failed, will retry later", LinkPreviewCache::logTag(keyOf(missing)) },
        { "refresh invalidate", tag },
        { "og cache write failed", tag },
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.line);
        const QStringList lines = log.messages().filter(QString::fromLatin1(e.line));
        // Without this check a reworded log message would leave the inner loop empty and the test
        // would still pass.
        ASSERT_FALSE(lines.isEmpty()) << log.text().toStdString();
        for (const QString &line : lines)
            EXPECT_TRUE(line.contains(e.tag)) << line.toStdString();
    }
    for (const QString &line : log.messages()) {
        SCOPED_TRACE(line.toStdString());
        for (const QString &address : { url, missing }) {
            EXPECT_FALSE(line.contains(keyOf(address), Qt::CaseInsensitive));
            // Also catches a shortened hash: its first 16 characters would be enough to confirm a
            // guessed address. Case is ignored because hexadecimal digits can be written either
            // way.
            EXPECT_FALSE(line.contains(keyOf(address).left(16), Qt::CaseInsensitive));
            EXPECT_FALSE(line.contains(address));
        }
        EXPECT_FALSE(line.contains(u"127.0.0.1"_s));
    }
}

TEST_F(LinkService, SendsNoCookiesNoCredentialsAndItsOwnUserAgent)
{
    // Registers the pictures. The page it puts on /cookie is replaced at once by one that sets a
    // cookie, while the answer for the preview stays.
    serveFullPage(u"/cookie"_s);
    m_server.serve(
        u"/cookie"_s,
        { .status = 200,
          .body = page("<title>Cookie</title><meta property=\"og:image\" content=\"/img/og.png\">"),
          .contentType = "text/html",
          .headers = { { "Set-Cookie", "session=abc; Path=/" } } });
    QUrl withUser = m_server.url(u"/cookie"_s);
    withUser.setUserInfo(u"alice:secret"_s);
    const QString url = withUser.toString();
    fetch(url);
    waitSettled(url);
    // Lets the link be fetched a second time. With a cookie store in use, the cookie from the
    // first answer would come back in the requests that follow it.
    m_service->invalidateForRefresh(url);
    fetch(url);
    waitSettled(url);

    // The page and its preview, each requested twice. Requests for an icon can add to that.
    ASSERT_GE(m_server.requestDetails().size(), 4);
    for (const LoopbackHttpServer::Request &request : m_server.requestDetails()) {
        SCOPED_TRACE(request.path.toStdString());
        EXPECT_TRUE(request.header("Cookie").isEmpty());
        EXPECT_TRUE(request.header("Authorization").isEmpty());
        EXPECT_TRUE(request.header("User-Agent").startsWith("Mopsel"));
    }
    EXPECT_EQ(m_titles.size(), 2);
}

TEST_F(LinkService, TakesTheCharsetFromTheHeaderOrThePage)
{
    // Byte E9 is é in ISO-8859-1 and is no valid UTF-8 in this place, so the title comes out right
    // only if the header's charset is used.
    m_server.serve(u"/latin1"_s,
                   { .status = 200,
                     .body = "<head><title>Caf\xe9</title></head>",
                     .contentType = "text/html; charset=ISO-8859-1" });
    // This header names no charset, so the one in the page must decide. Bytes 93 and 94 are the
    // curly quotation marks of windows-1252, whereas in ISO-8859-1 they are control characters.
    m_server.serve(
        u"/meta"_s,
        { .status = 200,
          .body = "<head><meta charset=\"windows-1252\"><title>\x93Quoted\x94</title></head>",
          .contentType = "text/html" });
    // Each link is settled before the next one starts, which fixes the order of the titles
    // compared below.
    for (const QString &path : { u"/latin1"_s, u"/meta"_s }) {
        fetch(link(path));
        waitSettled(link(path));
    }
    ASSERT_EQ(m_titles.size(), 2);
    EXPECT_EQ(m_titles.at(0).second, u"Café"_s);
    EXPECT_EQ(m_titles.at(1).second, u"“Quoted”"_s);
}

// Video links: the direct thumbnail from the thumbnail host wins over the page's own image.
class VideoLinks : public LinkService
{
protected:
    // The base class has already built a service without site tables. It is replaced by one that
    // takes the loopback address for a video host and asks the same server for thumbnails, so page
    // and thumbnail requests are counted in one place.
    void SetUp() override
    {
        LinkService::SetUp();
        LinkMetadataService::SiteTables sites;
        sites.videoDomains = { u"127.0.0.1"_s };
        sites.videoThumbnailBase = m_server.url(u"/"_s);
        make(sites);
        m_server.serve(
            u"/watch?v=abc_12-3"_s,
            html(page("<title>Video</title><meta property=\"og:image\" content=\"/img/og.png\">")));
        // A picture of 480 × 360 with bars above and below. No larger thumbnail is registered
        // here, so a test that wants one adds it and the others get 404 for it.
        m_server.serve(u"/vi/abc_12-3/hqdefault.jpg"_s,
                       { .status = 200,
                         .body = encodedImage(letterboxedImage(QSize(480, 360)), "JPEG"),
                         .contentType = "image/jpeg" });
    }
};

// Needs no server and no service, since videoID() works on the address and the tables alone. A
// host matches when it is a listed domain or a subdomain of one: m.video.test counts as
// video.test, but evilvideo.test, which merely ends in the same letters, does not. An id may hold
// letters, digits, hyphens and underscores, and a full stop makes it invalid.
TEST(VideoID, RecognisesVideoAddressesOnlyOnTheVideoHosts)
{
    LinkMetadataService::SiteTables sites;
    sites.videoDomains = { u"video.test"_s, u"video-embed.test"_s };
    sites.videoShortDomains = { u"vid.test"_s };
    struct Case
    {
        const char *name;
        QString url;
        std::optional<QString> id;
    };
    const Case cases[] = {
        { "watch", u"https://www.video.test/watch?v=dQw4w9WgXcQ&t=1"_s, u"dQw4w9WgXcQ"_s },
        { "watch, capital host", u"https://VIDEO.test/watch?v=abc"_s, u"abc"_s },
        { "watch without v", u"https://video.test/watch?list=x"_s, std::nullopt },
        { "watch with trailing slash", u"https://video.test/watch/?v=abc"_s, std::nullopt },
        { "shorts", u"https://video.test/shorts/abc-_1"_s, u"abc-_1"_s },
        { "embed with final slash", u"https://video-embed.test/embed/abc/"_s, u"abc"_s },
        { "live", u"https://m.video.test/live/abc"_s, u"abc"_s },
        { "other path", u"https://video.test/channel/abc"_s, std::nullopt },
        { "short link with query", u"https://vid.test/abc?si=xyz"_s, u"abc"_s },
        { "short link without id", u"https://vid.test/"_s, std::nullopt },
        { "id with a full stop", u"https://vid.test/ab.c"_s, std::nullopt },
        { "look-alike host", u"https://evilvideo.test/watch?v=abc"_s, std::nullopt },
        { "look-alike short host", u"https://notvid.test/abc"_s, std::nullopt },
        { "unrelated host", u"https://example.test/watch?v=abc"_s, std::nullopt },
        { "surrounding spaces", u"  https://vid.test/abc \n"_s, u"abc"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LinkMetadataService::videoID(c.url, sites), c.id);
    }
    // With empty tables no host is a video host, so an address accepted above yields nothing.
    EXPECT_EQ(LinkMetadataService::videoID(u"https://vid.test/abc"_s, {}), std::nullopt);
}

TEST_F(VideoLinks, FallsBackToTheCroppedHighQualityThumbnail)
{
    const QString url = link(u"/watch?v=abc_12-3"_s);
    const QString key = keyOf(url);
    // Delayed by 400 ms so that the thumbnail is stored first and the page's own image arrives
    // afterwards.
    m_server.serve(u"/img/og.png"_s, png(filledImage(QSize(300, 200), Qt::blue), 400));
    fetch(url);
    waitSettled(url);
    // The thumbnail's own fetches are not part of the settled state: they end with its store.
    // The page's image is settled by then, so nothing can replace the thumbnail afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_service->cachedImage(url).isNull(); }, kWait));
    EXPECT_EQ(m_server.requestCount(u"/vi/abc_12-3/maxresdefault.jpg"_s), 1); // answered 404
    // The page's image came later and was dropped.
    EXPECT_EQ(m_service->generation(key), 1);
    // The bars are cut off: 480 × 9 / 16 leaves a height of 270 of the 360 rows.
    EXPECT_EQ(m_service->cachedImage(url).size(), QSize(480, 270));
    EXPECT_EQ(fileImageSize(LinkPreviewCache::ogCachePath(m_service->cacheDir(), key)),
              QSize(480, 270));
}

TEST_F(VideoLinks, ThumbnailReplacesAPageImageThatCameFirst)
{
    const QString url = link(u"/watch?v=abc_12-3"_s);
    const QString key = keyOf(url);
    m_server.serve(u"/img/og.png"_s, png(filledImage(QSize(300, 200), Qt::blue)));
    // The large thumbnail exists this time but comes 500 ms late, after the page's image has been
    // stored.
    m_server.serve(u"/vi/abc_12-3/maxresdefault.jpg"_s,
                   { .status = 200,
                     .body = encodedImage(filledImage(QSize(1280, 720), Qt::green), "JPEG"),
                     .contentType = "image/jpeg",
                     .delayMs = 500 });
    fetch(url);
    // The first step is the page's image and the second is the thumbnail that replaces it. The
    // page names no icon and the server has none, so no third picture takes part.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_service->generation(key) == 2; }, kWait));
    EXPECT_EQ(m_service->cachedImage(url).size(), QSize(640, 360));
    // The smaller thumbnail is a fallback and is not asked for when the large one arrives. 1280 ×
    // 720 is stored at half its size, 640 × 360.
    EXPECT_EQ(m_server.requestCount(u"/vi/abc_12-3/hqdefault.jpg"_s), 0);
}

TEST_F(LinkService, CardLoadsComeFromMemoryThenDiskThenNetwork)
{
    serveFullPage(u"/page"_s);
    const QString url = link(u"/page"_s);
    const QString key = keyOf(url);
    // Nothing cached: the load starts the fetch.
    QImage loaded(1, 1, QImage::Format_RGB32);
    m_service->loadImageAsync(url, nullptr, [&loaded](const QImage &image) { loaded = image; });
    EXPECT_TRUE(loaded.isNull());
    waitSettled(url);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_updates == 2; }, kWait));

    // Memory: at once.
    m_service->loadImageAsync(url, nullptr, [&loaded](const QImage &image) { loaded = image; });
    EXPECT_FALSE(loaded.isNull());

    // The memory cache dropped it: a fetched link is read from its file, not left empty.
    m_service->memoryCache().clear();
    // Emptied first, or the wait below would be satisfied by the picture from the earlier load.
    loaded = {};
    m_service->loadImageAsync(url, nullptr, [&loaded](const QImage &image) { loaded = image; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isNull(); }, kWait));
    // Reading the file also put the picture back into memory, where the next card finds it at
    // once.
    EXPECT_FALSE(m_service->cachedImage(url).isNull());
    QImage favicon;
    m_service->loadFaviconAsync(url, nullptr, [&favicon](const QImage &image) { favicon = image; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !favicon.isNull(); }, kWait));
    // The loads from memory and from the file, and that of the icon, caused no further request for
    // the page.
    EXPECT_EQ(m_server.requestCount(u"/page"_s), 1);

    // Previews switched off: nothing.
    m_enabled = false;
    bool nothing = false;
    m_service->loadImageAsync(url, nullptr,
                              [&nothing](const QImage &image) { nothing = image.isNull(); });
    EXPECT_TRUE(nothing);
}

TEST_F(LinkService, WarmsFromDiskWithoutNetwork)
{
    const QString url = fetchedFullPage();
    // Taken before the new service exists, so any request that warming caused would raise the
    // count.
    const qsizetype requests = m_server.requests().size();

    make(); // a new run: empty memory, files on disk
    const QString other = link(u"/never-fetched"_s);
    // The blank after the address is trimmed, as in a lookup. The second link has no files and
    // must not lead to a fetch.
    m_service->preheat({ url + u" "_s, other });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !m_service->cachedImage(url).isNull() && !m_service->cachedFavicon(url).isNull();
        },
        kWait));
    // The warming of the other link ends too; a request it started would still be running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_service->isIdle(); }, kWait));
    EXPECT_EQ(m_server.requests().size(), requests);
    EXPECT_TRUE(m_service->cachedImage(other).isNull());
    // Warming fills memory but does not mark the link as fetched in this run, so a later fetch may
    // still go to the network.
    EXPECT_FALSE(m_service->isFetched(keyOf(url)));
}

TEST_F(LinkService, EvictionEndsARunningFetchAndLeavesNoFiles)
{
    serveFullPage(u"/page"_s);
    // Replaces the fast preview answer with one that takes 300 ms, which leaves time to evict the
    // link in between.
    m_server.serve(u"/img/og.png"_s, png(noiseImage(QSize(200, 100)), 300));
    const QString url = link(u"/page"_s);
    const QString key = keyOf(url);
    fetch(url);
    // Waits until the server has the request, so the eviction meets an image fetch that is really
    // under way.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_server.requestCount(u"/img/og.png"_s) == 1; }, kWait));
    // The favicon is stored while the page's image is still on its way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_service->cachedFavicon(url).isNull(); }, kWait));
    ASSERT_TRUE(QFile::exists(LinkPreviewCache::faviconPath(m_service->cacheDir(), key)));
    m_service->evict(url);
    // The place among the running fetches is free as soon as evict() returns, without a turn of
    // the event loop.
    EXPECT_EQ(m_service->activeCount(), 0);
    EXPECT_TRUE(m_service->cachedFavicon(url).isNull());
    // The cancelled image's answer (due 300 ms after its request) stores nothing: once the
    // server is done with the request (the client left it, or took the answer), nothing of it
    // is left to run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.endedCount(u"/img/og.png"_s) == 1; }, kWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_service->isIdle(); }, kWait));
    EXPECT_TRUE(files().isEmpty());
    EXPECT_FALSE(m_service->isFetched(key));
    EXPECT_TRUE(m_service->cachedImage(url).isNull());

    // A queued link leaves the queue.
    QStringList urls;
    // Four of the five links run at once and the fifth waits, so the last address is the queued
    // one.
    for (int i = 0; i < 5; ++i) {
        m_server.serve(u"/slow%1"_s.arg(i), html(page("<title>slow</title>"), 200));
        urls << link(u"/slow%1"_s.arg(i));
        fetch(urls.last());
    }
    ASSERT_EQ(m_service->queuedKeys().size(), 1);
    m_service->evict(urls.last());
    EXPECT_TRUE(m_service->queuedKeys().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_service->activeCount() == 0; }, kWait));
    // Checked after the running fetches have ended. A link that was still queued would have been
    // started by then.
    EXPECT_EQ(m_server.requestCount(u"/slow4"_s), 0);
}

TEST_F(LinkService, EvictionDuringADecodeKeepsTheImageOutOfMemory)
{
    const QString url = fetchedFullPage();
    const QString preview = LinkPreviewCache::ogCachePath(m_service->cacheDir(), keyOf(url));
    const QString kept = m_home.filePath(u"kept"_s);
    // Eviction deletes the stored preview, so a copy outside the cache folder is needed to put it
    // back.
    ASSERT_TRUE(QFile::copy(preview, kept));
    m_service->memoryCache().clear();

    // A card's decode is running when the link is evicted; the file comes back (a new capture)
    // and a second card starts its own decode.
    bool firstAnswered = false;
    m_service->loadImageAsync(url, nullptr, [&](const QImage &) { firstAnswered = true; });
    m_service->evict(url);
    // QFile::copy does not overwrite a file. That it succeeds shows that evict() had already
    // removed the preview when it returned.
    ASSERT_TRUE(QFile::copy(kept, preview));
    QImage second;
    m_service->loadImageAsync(url, nullptr, [&](const QImage &image) { second = image; });

    // The first card gets its answer although its link was evicted, so no caller is left waiting
    // for a callback.
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstAnswered && !second.isNull(); }, kWait));
    // The second decode kept its own entry and filled memory; the first never touched it.
    EXPECT_FALSE(m_service->cachedImage(url).isNull());

    // An eviction with no decode after it leaves memory empty for good.
    m_service->memoryCache().clear();
    // Reset, or the wait below would end at once on the answer from the first round.
    firstAnswered = false;
    m_service->loadImageAsync(url, nullptr, [&](const QImage &) { firstAnswered = true; });
    m_service->evict(url);
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstAnswered; }, kWait));
    EXPECT_TRUE(m_service->cachedImage(url).isNull());
}

TEST_F(LinkService, FilesThatMakeNoPictureTakeNoPlaceInMemory)
{
    // A preview file whose bytes are no image, and a favicon whose file is missing: both decodes
    // fail, and neither may leave an entry behind in the bounded memory cache.
    const QString broken = link(u"/broken"_s);
    // Written directly into the cache, past the encoder that would refuse such bytes. The service
    // finds a preview file with an ordinary name and meets the problem only when it decodes it.
    ASSERT_TRUE(LinkPreviewCache::writeOgCache(
        m_service->cacheDir(), { .data = "not a picture", .ext = u"png"_s }, keyOf(broken)));
    const QString iconless = link(u"/iconless"_s);

    int answered = 0;
    // Both start as pictures that are not null, so finding them null later proves that the
    // callbacks delivered that result.
    QImage preview(1, 1, QImage::Format_RGB32);
    QImage favicon(1, 1, QImage::Format_RGB32);
    m_service->loadImageAsync(broken, nullptr, [&](const QImage &image) {
        preview = image;
        ++answered;
    });
    m_service->loadFaviconAsync(iconless, nullptr, [&](const QImage &image) {
        favicon = image;
        ++answered;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 2; }, kWait));
    EXPECT_TRUE(preview.isNull());
    EXPECT_TRUE(favicon.isNull());
    // Not even an empty image is kept as a marker, since it would take up room meant for real
    // pictures.
    EXPECT_EQ(m_service->memoryCache().count(), 0);
    EXPECT_FALSE(m_service->memoryCache().contains(keyOf(broken)));
}

TEST_F(LinkService, RefreshFetchesAgainAndKeepsTheOldPicturesUntilNewOnesArrive)
{
    const QString url = fetchedFullPage();
    const QString key = keyOf(url);
    const QImage old = m_service->cachedImage(url);

    // The same address now gives another picture, 300 ms late. In that gap the old one must still
    // be shown.
    m_server.serve(u"/img/og.png"_s, png(filledImage(QSize(300, 300), Qt::yellow), 300));
    m_service->invalidateForRefresh(url);
    fetch(url);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_server.requestCount(u"/img/og.png"_s) == 2; }, kWait));
    // The request for the new picture has reached the server but is not answered yet. Both the
    // image in memory and, on the next line, the file are still there, so a card does not go blank
    // during a refresh.
    EXPECT_EQ(m_service->cachedImage(url), old);
    EXPECT_FALSE(LinkPreviewCache::ogCachePath(m_service->cacheDir(), key).isEmpty());
    // The count was 2 after the first fetch and continues from there instead of starting over. The
    // new picture is smaller than the preview size and is kept at 300 × 300.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_service->generation(key) == 4; }, kWait));
    EXPECT_EQ(m_service->cachedImage(url).size(), QSize(300, 300));
}

// The pass must report its end in two cases: when its folder cannot exist, and when it has files
// to rewrite. A caller that waits for the callback would otherwise wait without end in the first
// case.
TEST_F(LinkService, LaunchPassCompletesOnTheGuiThreadEvenWithoutAFolder)
{
    LinkMetadataService::Options options;
    options.cacheDir = u"/proc/no-such-folder/link-previews"_s;
    // A second service next to the fixture's own, because the folder is fixed when a service is
    // built.
    LinkMetadataService service(options);
    bool onGuiThread = false;
    bool done = false;
    service.normalizeCache([&] {
        // Noted inside the callback, since the thread it runs on can be told only there.
        onGuiThread = QThread::currentThread() == qApp->thread();
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWait));
    EXPECT_TRUE(onGuiThread);

    // With files: the summary line counts the rewritten ones.
    const QString dir = m_service->cacheDir();
    // The name has the form of a stored icon, a key of 32 characters followed by "-icon.png". At
    // 128 × 128 it is larger than the 64 × 64 of a stored icon, so the pass has to rewrite it.
    ASSERT_TRUE(writeFile(QDir(dir).filePath(u"a"_s.repeated(32) + u"-icon.png"_s),
                          encodedImage(filledImage(QSize(128, 128), Qt::red), "PNG")));
    // Starts after the first service's pass has ended, so the summary counted below belongs to the
    // second one.
    LogCapture log;
    done = false;
    m_service->normalizeCache([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWait));
    EXPECT_EQ(log.messages().filter(u"og cache normalized: 1 file(s)"_s).size(), 1);
}

} // namespace
} // namespace mopsel::test
