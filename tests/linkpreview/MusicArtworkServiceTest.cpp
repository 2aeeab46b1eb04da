// SPDX-License-Identifier: GPL-3.0-or-later
// The artwork of music cards against a catalogue and artwork host on a loopback HTTP server:
// the setting, the cache files, the catalogue's misses and the downloads that store nothing.
#include <gtest/gtest.h>

#include <memory>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include "LinkPreviewTestImages.h"
#include "Services/Artwork/MusicArtworkService.h"
#include "support/EndlessHttpServer.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace mopsel::test {
namespace {

using Track = MusicMetadataService::Track;

// A real MusicArtworkService is pointed at a loopback server that plays both catalogue and artwork
// host. A test first tells the server what to answer for a path and query, then calls fetched(),
// which waits for the callback. After that it checks the picture, the requests made, the files in
// the cache folder and the count of redraws. Answers must be set before the fetch, and the server
// matches the address as encoded, so the space in this search is written as %20.
const QString kSongBandSearch = u"/search?term=Song%20Band&entity=song&limit=1"_s;

// Every field counts in some test: name and artist form the search, the album stands in for a
// missing artist on the card, and 225,000 ms is the 3:45 of the card texts.
Track songByBand()
{
    return { .name = u"Song"_s,
             .artist = u"Band"_s,
             .album = u"Record"_s,
             .genre = {},
             .totalTimeMS = 225000,
             .storeURL = {} };
}

LoopbackHttpServer::Response json(const QByteArray &body, int status = 200)
{
    return { .status = status, .body = body, .contentType = "application/json" };
}

class MusicArtwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // Lets the debug lines of this category through, so that the tests with a LogCapture can
        // count them.
        QLoggingCategory::setFilterRules(u"mopsel.clipboard.debug=true"_s);
        MusicArtworkService::Options options;
        // The folder is not created here, so a test can see that the service makes it, and with
        // which mode.
        options.cacheDir = m_home.filePath(u"Mopsel/music-artwork"_s);
        // Reads the member at each call, so a test can switch the setting after the service has
        // been built.
        options.enabled = [this] { return m_enabled; };
        options.catalogue = m_server.url(u"/"_s);
        options.searchTimeout = 3000ms;
        options.downloadTimeout = 3000ms;
        m_service = std::make_unique<MusicArtworkService>(std::move(options));
        // Counts the notices that a new picture has arrived and cards need a redraw.
        m_service->setOnArtwork([this] { ++m_artworks; });
        m_server.serve(u"/art/cover.png"_s,
                       { .body = encodedImage(filledImage(QSize(300, 300), Qt::blue), "PNG"),
                         .contentType = "image/png" });
    }

    // Filter rules apply to the whole process and would otherwise carry over into other tests.
    void TearDown() override { QLoggingCategory::setFilterRules({}); }

    // The catalogue names `artwork` as the first result's artwork for the search.
    void serveCatalogue(const QString &search, const QByteArray &artwork)
    {
        // The address goes into the JSON as it is, without escaping, so it must not contain quotes
        // or backslashes.
        m_server.serve(
            search,
            json(R"({"resultCount":1,"results":[{"artworkUrl100":")" + artwork + R"("}]})"));
    }
    QByteArray artAddress(const QString &path) const { return m_server.url(path).toEncoded(); }

    // Fetches and waits for the answer.
    QImage fetched(const Track &track)
    {
        // A separate flag is needed because a null image is a valid answer, and could not be told
        // from no answer yet.
        bool done = false;
        QImage result;
        m_service->fetch(track, [&](const QImage &image) {
            result = image;
            done = true;
        });
        // Runs the event loop while waiting, which network replies need, and returns as soon as
        // the callback has come.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
        return result;
    }

    // Rebuilds the file name on its own: all 64 hexadecimal digits of the query's SHA-256, here
    // not cut in half as for link previews. The extension is ".jpg" even when the stored bytes are
    // a PNG.
    QString fileOf(const QString &query) const
    {
        return m_home.filePath(
            u"Mopsel/music-artwork/"_s
            + QString::fromLatin1(
                QCryptographicHash::hash(query.toUtf8(), QCryptographicHash::Sha256).toHex())
            + u".jpg"_s);
    }
    // Includes hidden names, so that a leftover temporary file counts; a folder that does not
    // exist gives an empty list.
    QStringList files() const
    {
        return QDir(m_home.filePath(u"Mopsel/music-artwork"_s))
            .entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir m_home;
    LoopbackHttpServer m_server;
    // Declared after the folder and the server, so it is destroyed before them.
    std::unique_ptr<MusicArtworkService> m_service;
    bool m_enabled = true;
    int m_artworks = 0;
};

TEST_F(MusicArtwork, SearchesDownloadsTheLargeSizeAndKeepsAPrivateFileTheCardFinds)
{
    // Both size markers are replaced, and the file is the bytes as sent.
    m_server.serve(u"/art/300x300bb/a300x300bb.png"_s,
                   { .body = encodedImage(filledImage(QSize(300, 300), Qt::red), "PNG"),
                     .contentType = "image/png" });
    // The catalogue names the 100-pixel address, but only the 300-pixel one is served. A picture
    // can arrive only if the address was rewritten.
    serveCatalogue(kSongBandSearch, artAddress(u"/art/100x100bb/a100x100bb.png"_s));

    EXPECT_EQ(fetched(songByBand()).size(), QSize(300, 300));

    // Compares the order as well: one search, then one download, with no attempt at the small
    // size.
    EXPECT_EQ(m_server.requests(),
              (QStringList { kSongBandSearch, u"/art/300x300bb/a300x300bb.png"_s }));
    EXPECT_EQ(m_artworks, 1);
    EXPECT_EQ(files(), QStringList { QFileInfo(fileOf(u"Song Band"_s)).fileName() });
    EXPECT_EQ(fileMode(fileOf(u"Song Band"_s)), 0600);
    // The service created this folder itself, open to its owner only.
    EXPECT_EQ(fileMode(m_home.filePath(u"Mopsel/music-artwork"_s)), 0700);
    // The card knows only its title and text. This works because the query derived from them,
    // "Song Band", is the one the fetch used to name the file.
    EXPECT_EQ(m_service->cached(u"Song"_s, MusicMetadataService::displayText(songByBand())).size(),
              QSize(300, 300));

    // Asked again: the file answers, with no request and no redraw.
    EXPECT_FALSE(fetched(songByBand()).isNull());
    // Still the two requests of the first fetch.
    EXPECT_EQ(m_server.requests().size(), 2);
    EXPECT_EQ(m_artworks, 1);
}

TEST_F(MusicArtwork, SettingOffAsksNothingButCardsStillReadTheFile)
{
    // The file is planted by hand at 30 x 30, so it cannot be confused with the 300 x 300 picture
    // on the server.
    ASSERT_TRUE(QDir().mkpath(m_home.filePath(u"Mopsel/music-artwork"_s)));
    ASSERT_TRUE(writeFile(fileOf(u"Song Band"_s),
                          encodedImage(filledImage(QSize(30, 30), Qt::green), "PNG")));
    // The catalogue has an answer ready, so the missing picture below is due to the setting and
    // not to a miss.
    m_enabled = false;
    serveCatalogue(kSongBandSearch, artAddress(u"/art/cover.png"_s));

    // Nothing is returned although the file exists: with the setting off, a fetch does not read
    // the cache either. Only cached() does.
    EXPECT_TRUE(fetched(songByBand()).isNull());
    EXPECT_TRUE(m_server.requests().isEmpty());
    EXPECT_EQ(m_service->cached(u"Song"_s, u"Song\nBand \u00B7 Record\n3:45 \u00B7 Pop"_s).size(),
              QSize(30, 30));
}

TEST_F(MusicArtwork, TrackWithoutArtistSearchesItsNameAndIsFoundByItsCard)
{
    Track track = songByBand();
    track.artist.reset();
    // The search uses the name alone, while the file is stored under "Song Record". The two differ
    // on purpose: the card cannot tell an album from an artist in its second line, so the file
    // must be named the way the card will ask for it.
    serveCatalogue(u"/search?term=Song&entity=song&limit=1"_s, artAddress(u"/art/cover.png"_s));

    EXPECT_FALSE(fetched(track).isNull());
    // The card's second line begins with the album.
    const QString text = MusicMetadataService::displayText(track);
    EXPECT_FALSE(m_service->cached(track.name, text).isNull());
    EXPECT_TRUE(QFileInfo::exists(fileOf(u"Song Record"_s)));
}

TEST_F(MusicArtwork, SearchTermIsEncodedAsOneQueryItem)
{
    Track track = songByBand();
    track.artist = u"Band & Co"_s;
    // The ampersand must become %26. Left as it is, it would end the term after "Band" and start
    // another query item.
    const QString search = u"/search?term=Song%20Band%20%26%20Co&entity=song&limit=1"_s;
    serveCatalogue(search, artAddress(u"/art/cover.png"_s));

    EXPECT_FALSE(fetched(track).isNull());
    EXPECT_EQ(m_server.requests().value(0), search);
}

TEST_F(MusicArtwork, CatalogueMissesGiveNothingWithoutALogLine)
{
    // In turn: an error status with a usable body, no results, a result without the artwork field,
    // a number where text is expected, and an array where the outer object belongs.
    const QList<LoopbackHttpServer::Response> misses {
        json(R"({"results":[{"artworkUrl100":"x"}]})", 404),
        json(R"({"resultCount":0,"results":[]})"),
        json(R"({"results":[{"trackName":"Song"}]})"),
        json(R"({"results":[{"artworkUrl100":42}]})"),
        json(R"(["results"])"),
    };
    for (const auto &miss : misses) {
        SCOPED_TRACE(miss.body.toStdString());
        m_server.serve(kSongBandSearch, miss);
        // Created anew in each round, so a line is blamed on the miss that caused it.
        LogCapture log;
        EXPECT_TRUE(fetched(songByBand()).isNull());
        EXPECT_TRUE(log.messages().isEmpty()) << log.text().toStdString();
    }
    // One search per miss: a miss is not remembered, so the same track is asked for again, and no
    // download follows.
    EXPECT_EQ(m_server.requests().size(), misses.size());
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(m_artworks, 0);
}

TEST_F(MusicArtwork, CatalogueAnswerThatIsNotJsonLogsOneLineWithoutTheTrack)
{
    m_server.serve(kSongBandSearch,
                   { .body = "<html>Song Band</html>", .contentType = "text/html" });
    LogCapture log;

    EXPECT_TRUE(fetched(songByBand()).isNull());

    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().at(0).startsWith(u"artwork lookup failed: "_s));
    // The answer itself contains the title, so a log line that quoted the body or the search
    // address would fail here.
    EXPECT_FALSE(log.messages().at(0).contains(u"Song"_s));
}

TEST_F(MusicArtwork, DownloadsThatAreNoPictureOrNoWebAddressStoreNothing)
{
    m_server.serve(u"/art/empty"_s, { .body = {} });
    m_server.serve(u"/art/text"_s, { .body = "not a picture", .contentType = "image/jpeg" });
    // A genuine picture, so only its file address can be the reason for refusing it. It lies
    // outside the artwork folder and does not disturb the check for stored files.
    ASSERT_TRUE(writeFile(m_home.filePath(u"local.png"_s),
                          encodedImage(filledImage(QSize(8, 8), Qt::red), "PNG")));
    const QList<QByteArray> addresses {
        artAddress(u"/art/empty"_s),
        artAddress(u"/art/text"_s),
        artAddress(u"/art/missing"_s),
        QUrl::fromLocalFile(m_home.filePath(u"local.png"_s)).toEncoded(),
    };
    for (const QByteArray &address : addresses) {
        SCOPED_TRACE(address.toStdString());
        serveCatalogue(kSongBandSearch, address);
        // Each failed download leaves nothing behind, so the next round searches again and reaches
        // its own address.
        EXPECT_TRUE(fetched(songByBand()).isNull());
    }
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(m_artworks, 0);
    EXPECT_FALSE(m_server.requests().contains(u"/local.png"_s));
}

// The query is the title plus the first part of the card's second line, cut at the middle dot. If
// the title is absent or empty, or that part is blank, there is no query at all. Falling back to
// the title alone would make different tracks share one file.
TEST(MusicArtworkQueries, CardTextsGiveTheQueryOfTheirTrack)
{
    struct Case
    {
        std::optional<QString> title;
        QString preview;
        std::optional<QString> query;
    };
    const QList<Case> cases {
        { std::nullopt, u"Song\nBand"_s, std::nullopt },
        { u""_s, u"Song\nBand"_s, std::nullopt },
        { u"Song"_s, u"Song"_s, std::nullopt },
        { u"Song"_s, u"Song\n\n3:45"_s, std::nullopt },
        { u"Song"_s, u"Song\n \u00B7  \u00B7 \n3:45"_s, std::nullopt },
        { u"Song"_s, u"Song\nBand \u00B7 Record\n3:45 \u00B7 Pop"_s, u"Song Band"_s },
        { u"Song"_s, u"Song\nRecord\n3:45"_s, u"Song Record"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.preview.toStdString());
        EXPECT_EQ(MusicArtworkService::cardQuery(c.title, c.preview), c.query);
    }
    // Both markers must change, in the folder and in the file name; an address without a marker is
    // returned as it came.
    EXPECT_EQ(MusicArtworkService::largeArtworkAddress(u"https://a/100x100bb/b100x100bb.jpg"_s),
              u"https://a/300x300bb/b300x300bb.jpg"_s);
    EXPECT_EQ(MusicArtworkService::largeArtworkAddress(u"https://a/cover.jpg"_s),
              u"https://a/cover.jpg"_s);
}

// A catalogue answer without end is cut at its limit and its connection closed.
TEST_F(MusicArtwork, CatalogueAnswerWithoutEndIsCutAndItsConnectionClosed)
{
    // The start is valid JSON and spaces are allowed between its values, so the answer never
    // becomes malformed. Only its size can end it.
    EndlessHttpServer catalogue({ .contentType = "application/json",
                                  .start = R"({"resultCount":1,"results":[)",
                                  .piece = QByteArray(64 * 1024, ' ') });
    MusicArtworkService::Options options;
    options.cacheDir = m_home.filePath(u"Mopsel/music-artwork"_s);
    options.enabled = [] { return true; };
    options.catalogue = catalogue.url(u"/"_s);
    // Longer than the 5 seconds fetched() waits, so the answer must come from the size limit and
    // not from the timeout.
    options.searchTimeout = 20s;
    // Replaces the fixture's service, so the rest of the test uses only the endless server.
    m_service = std::make_unique<MusicArtworkService>(std::move(options));
    EXPECT_TRUE(fetched(songByBand()).isNull());
    const qint64 bound = EndlessHttpServer::bound(MusicArtworkService::maxCatalogueBytes);
    // Stops at either outcome, so a service that reads past the bound fails at once and does not
    // use up the ten seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return catalogue.stream(0).closed || catalogue.stream(0).sent > bound; }, 10000))
        << "sent " << catalogue.stream(0).sent;
    EXPECT_TRUE(catalogue.stream(0).closed);
    EXPECT_LE(catalogue.stream(0).sent, bound);
    EXPECT_TRUE(files().isEmpty());
}

} // namespace
} // namespace mopsel::test
