// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "Core/Settings/AppSettings.h"
#include "Services/Update/UpdatePresenter.h"
#include "Services/Update/UpdateService.h"
#include "UpdateSigning.h"
#include "support/EndlessHttpServer.h"
#include "support/LoopbackHttpServer.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using Outcome = UpdateCheckResult::Outcome;

class FakePresenter final : public UpdatePresenter
{
public:
    void showUnavailable() override { ++unavailable; }
    bool offerUpdate(const UpdateRelease &release, const QVersionNumber &) override
    {
        offers.append(release);
        return acceptOffers;
    }
    void showUpToDate(const QVersionNumber &) override { ++upToDate; }
    void showCheckFailed(const UpdateError &error) override { failures.append(error.kind); }

    void reset()
    {
        unavailable = upToDate = 0;
        offers.clear();
        failures.clear();
    }

    bool acceptOffers = true;
    int unavailable = 0;
    int upToDate = 0;
    QList<UpdateRelease> offers;
    QList<UpdateErrorKind> failures;
};

const QByteArray newerFeed = R"({"releases":[
    {"version":"0.2.0","downloadPage":"https://mopsel.example.org/download/0.2.0"}]})";

class UpdateServiceTest : public ::testing::Test
{
protected:
    std::unique_ptr<UpdateService> makeService(UpdateConfiguration configuration,
                                               QSettings *store = nullptr)
    {
        auto service = std::make_unique<UpdateService>(std::move(configuration), store);
        service->setPresenter(&presenter);
        service->setPageOpener([this](const QUrl &page) {
            opened.append(page);
            return true;
        });
        QObject::connect(service.get(), &UpdateService::checkFinished, service.get(),
                         [this](const UpdateCheckResult &result) { results.append(result); });
        return service;
    }

    UpdateConfiguration configured() const
    {
        return { server.url(u"/feed.json"_s).toString(), key.publicKeyBase64(),
                 QVersionNumber(0, 1, 0) };
    }

    void publish(const QByteArray &feed, std::optional<QByteArray> signature = std::nullopt)
    {
        server.serve(u"/feed.json"_s, { 200, feed });
        server.serve(u"/feed.json.sig"_s, { 200, signature.value_or(key.sign(feed)) });
    }

    UpdateCheckResult checkNow(UpdateService &service)
    {
        const qsizetype before = results.size();
        service.checkForUpdates();
        EXPECT_FALSE(service.canCheckNow());
        EXPECT_TRUE(QTest::qWaitFor([&] { return results.size() > before; }, 10000));
        return results.isEmpty() ? UpdateCheckResult {} : results.last();
    }

    test::SigningKey key;
    test::LoopbackHttpServer server;
    FakePresenter presenter;
    QList<QUrl> opened;
    QList<UpdateCheckResult> results;
};

TEST_F(UpdateServiceTest, UnavailableUnlessConfiguredWithFeedAndKey)
{
    publish(newerFeed);
    const UpdateConfiguration good = configured();
    const struct
    {
        const char *name;
        UpdateConfiguration configuration;
    } cases[] = {
        { "nothing", { {}, {}, good.currentVersion } },
        { "feed only", { good.feedURL, {}, good.currentVersion } },
        { "key only", { {}, good.publicKey, good.currentVersion } },
        { "plain http feed",
          { u"http://updates.example.org/feed.json"_s, good.publicKey, good.currentVersion } },
        { "key not Ed25519", { good.feedURL, u"c2hvcnQ="_s, good.currentVersion } },
    };
    // Kept until the end: a request one of them sent would be cut off by its end.
    std::vector<std::unique_ptr<UpdateService>> unavailable;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        presenter.reset();
        auto &service = unavailable.emplace_back(makeService(c.configuration));
        EXPECT_FALSE(service->isAvailable());
        service->setAutomaticallyChecksForUpdates(true);
        EXPECT_FALSE(service->automaticallyChecksForUpdates());
        service->start();
        EXPECT_FALSE(service->isStarted());
        EXPECT_TRUE(service->canCheckNow());
        EXPECT_FALSE(service->lastCheckDate());
        EXPECT_FALSE(service->isInstallingUpdate());

        service->checkForUpdates();
        EXPECT_EQ(presenter.unavailable, 1);
        EXPECT_TRUE(service->canCheckNow());
        EXPECT_FALSE(service->nextAutomaticCheck()) << "nothing can go out later";
    }
    // A check by a configured service goes out after all of theirs would have, and comes back
    // after them: the server has then seen only its two requests, and it is the only answer.
    EXPECT_TRUE(results.isEmpty());
    auto configuredService = makeService(good);
    EXPECT_EQ(checkNow(*configuredService).outcome, Outcome::updateAvailable);
    EXPECT_EQ(server.requests(), (QStringList { u"/feed.json"_s, u"/feed.json.sig"_s }));
    EXPECT_EQ(results.size(), 1);
}

TEST_F(UpdateServiceTest, SignedNewerReleaseOffersItsDownloadPageAndDownloadsNothing)
{
    publish(newerFeed);
    auto service = makeService(configured());
    ASSERT_TRUE(service->isAvailable());

    // The check's date is the time it ran; whole seconds, as it is stored.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1000);
    const UpdateCheckResult result = checkNow(*service);
    const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1000);
    EXPECT_EQ(result.outcome, Outcome::updateAvailable);
    EXPECT_TRUE(result.userInitiated);
    ASSERT_TRUE(result.release);
    EXPECT_EQ(result.release->version, QVersionNumber(0, 2, 0));
    const QUrl page(u"https://mopsel.example.org/download/0.2.0"_s);
    ASSERT_EQ(presenter.offers.size(), 1);
    EXPECT_EQ(presenter.offers.first().downloadPage, page);
    EXPECT_EQ(opened, QList<QUrl> { page });
    EXPECT_EQ(server.requests(), (QStringList { u"/feed.json"_s, u"/feed.json.sig"_s }));
    EXPECT_TRUE(service->canCheckNow());
    ASSERT_TRUE(service->lastCheckDate());
    EXPECT_GE(*service->lastCheckDate(), before);
    EXPECT_LE(*service->lastCheckDate(), after);

    // Declining the offer opens nothing.
    presenter.acceptOffers = false;
    opened.clear();
    EXPECT_EQ(checkNow(*service).outcome, Outcome::updateAvailable);
    EXPECT_EQ(presenter.offers.size(), 2);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(UpdateServiceTest, NothingNewerSaysUpToDate)
{
    publish(R"({"releases":[{"version":"0.1.0","downloadPage":"https://e.org/0.1.0"}]})");
    auto service = makeService(configured());
    EXPECT_EQ(checkNow(*service).outcome, Outcome::upToDate);
    EXPECT_EQ(presenter.upToDate, 1);
    EXPECT_TRUE(presenter.offers.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(UpdateServiceTest, BadSignaturesAndBadFeedsFailCleanly)
{
    test::SigningKey otherKey;
    const QByteArray unsigned_ = R"({"releases":"soon"})";
    const QByteArray huge
        = R"({"releases":[],"padding":")" + QByteArray(UpdateFeed::maxFeedBytes, 'x') + R"("})";
    const struct
    {
        const char *name;
        QByteArray feed;
        std::optional<QByteArray> signature;
        int signatureStatus;
        UpdateErrorKind kind;
    } cases[] = {
        { "signed by another key", newerFeed, otherKey.sign(newerFeed), 200,
          UpdateErrorKind::badSignature },
        { "feed changed after signing", newerFeed,
          key.sign(QByteArray(newerFeed).replace("0.2.0", "0.1.9")), 200,
          UpdateErrorKind::badSignature },
        { "signature not base64", newerFeed, QByteArray("-----"), 200,
          UpdateErrorKind::badSignature },
        { "signature missing", newerFeed, std::nullopt, 404, UpdateErrorKind::network },
        { "signed but malformed", unsigned_, std::nullopt, 200, UpdateErrorKind::malformedFeed },
        { "signed but not JSON", QByteArray("<rss></rss>"), std::nullopt, 200,
          UpdateErrorKind::malformedFeed },
        { "feed too large", huge, std::nullopt, 200, UpdateErrorKind::tooLarge },
    };
    auto service = makeService(configured());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        presenter.reset();
        server.serve(u"/feed.json"_s, { 200, c.feed });
        server.serve(u"/feed.json.sig"_s,
                     { c.signatureStatus, c.signature.value_or(key.sign(c.feed)) });
        const UpdateCheckResult result = checkNow(*service);
        EXPECT_EQ(result.outcome, Outcome::failed);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->kind, c.kind);
        EXPECT_EQ(presenter.failures, QList<UpdateErrorKind> { c.kind });
        EXPECT_TRUE(presenter.offers.isEmpty());
        EXPECT_TRUE(service->canCheckNow());
    }
    EXPECT_TRUE(opened.isEmpty());
    for (const QString &path : server.requests())
        EXPECT_TRUE(path == u"/feed.json"_s || path == u"/feed.json.sig"_s) << path.toStdString();
}

// A feed without end fails as too large, and its connection is closed: the HTTP stack
// would otherwise keep reading it to use the connection again.
TEST_F(UpdateServiceTest, FeedWithoutEndIsCutAndItsConnectionClosed)
{
    test::EndlessHttpServer endless(
        { .contentType = "application/json", .start = "{", .piece = QByteArray(64 * 1024, ' ') });
    UpdateConfiguration configuration = configured();
    configuration.feedURL = endless.url(u"/feed.json"_s).toString();
    auto service = makeService(configuration);
    const UpdateCheckResult result = checkNow(*service);
    EXPECT_EQ(result.outcome, Outcome::failed);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, UpdateErrorKind::tooLarge);
    const qint64 bound = test::EndlessHttpServer::bound(UpdateFeed::maxFeedBytes);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return endless.stream(0).closed || endless.stream(0).sent > bound; }, 10000))
        << "sent " << endless.stream(0).sent;
    EXPECT_TRUE(endless.stream(0).closed);
    EXPECT_LE(endless.stream(0).sent, bound);
    EXPECT_EQ(endless.streams().size(), 1);
}

TEST_F(UpdateServiceTest, UnreachableFeedFailsAsNetwork)
{
    UpdateConfiguration configuration = configured();
    configuration.feedURL = u"http://127.0.0.1:1/feed.json"_s;
    auto service = makeService(configuration);
    const UpdateCheckResult result = checkNow(*service);
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_EQ(result.error->kind, UpdateErrorKind::network);
}

TEST_F(UpdateServiceTest, AutomaticChecksStartOnceAfterStartAndStaySilentOnFailure)
{
    QTemporaryDir folder;
    QSettings store(folder.filePath(u"Mopsel.conf"_s), QSettings::IniFormat);
    server.serve(u"/feed.json"_s, { 500, "broken" });
    auto service = makeService(configured(), &store);
    service->setAutomaticallyChecksForUpdates(true);
    EXPECT_FALSE(service->nextAutomaticCheck()) << "no check before start()";
    EXPECT_TRUE(server.requests().isEmpty());

    service->start();
    service->start();
    EXPECT_TRUE(service->isStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.isEmpty(); }, 10000));
    ASSERT_EQ(results.size(), 1) << "one check, not one per start()";
    // Nothing runs, and the next check waits a day after this one (the timer reads to the
    // millisecond, so a little under the full day).
    EXPECT_TRUE(service->canCheckNow());
    ASSERT_TRUE(service->nextAutomaticCheck() && service->lastCheckDate());
    EXPECT_GE(*service->nextAutomaticCheck(), service->lastCheckDate()->addSecs(23 * 3600));
    EXPECT_FALSE(results.first().userInitiated);
    EXPECT_EQ(results.first().outcome, Outcome::failed);
    EXPECT_TRUE(presenter.failures.isEmpty()) << "automatic failures are only logged";

    // The next run reads the time of that check and waits a day before checking again.
    const std::optional<QDateTime> last = service->lastCheckDate();
    ASSERT_TRUE(last);
    service.reset();
    auto nextRun = makeService(configured(), &store);
    EXPECT_EQ(nextRun->lastCheckDate(), last);
    nextRun->setAutomaticallyChecksForUpdates(true);
    nextRun->start();
    ASSERT_TRUE(nextRun->nextAutomaticCheck());
    EXPECT_GE(*nextRun->nextAutomaticCheck(), last->addSecs(23 * 3600)) << "no check starts";
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(UpdateServiceTest, AutomaticCheckOffersANewerRelease)
{
    publish(newerFeed);
    auto service = makeService(configured());
    service->start();
    service->setAutomaticallyChecksForUpdates(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.isEmpty(); }, 10000));
    EXPECT_EQ(results.first().outcome, Outcome::updateAvailable);
    EXPECT_EQ(presenter.offers.size(), 1);

    // Turned off: no further automatic check is scheduled.
    service->setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(service->automaticallyChecksForUpdates());
}

TEST_F(UpdateServiceTest, FollowsTheAutomaticCheckSettingThroughTheSettingsStore)
{
    QTemporaryDir folder;
    AppSettings settings(
        std::make_unique<QSettings>(folder.filePath(u"Mopsel.conf"_s), QSettings::IniFormat));
    settings.setAutoCheckForUpdates(false);

    auto service = makeService(configured());
    settings.setUpdater(service.get());
    EXPECT_FALSE(service->automaticallyChecksForUpdates());
    settings.setAutoCheckForUpdates(true);
    EXPECT_TRUE(service->automaticallyChecksForUpdates());
    settings.setAutoCheckForUpdates(false);
    EXPECT_FALSE(service->automaticallyChecksForUpdates());

    // Unconfigured: only the stored setting changes.
    auto unconfigured = makeService({});
    settings.setUpdater(unconfigured.get());
    settings.setAutoCheckForUpdates(true);
    EXPECT_TRUE(settings.autoCheckForUpdates());
    EXPECT_FALSE(unconfigured->automaticallyChecksForUpdates());
    settings.setUpdater(nullptr);
}

TEST_F(UpdateServiceTest, OnlyWebPagesAreOpened)
{
    auto service = makeService(configured());
    EXPECT_FALSE(service->openDownloadPage({ QVersionNumber(9), QUrl(u"file:///etc/passwd"_s) }));
    EXPECT_FALSE(service->openDownloadPage({ QVersionNumber(9), QUrl(u"mopsel-run:x"_s) }));
    EXPECT_TRUE(service->openDownloadPage({ QVersionNumber(9), QUrl(u"http://e.org/"_s) }));
    EXPECT_EQ(opened, QList<QUrl> { QUrl(u"http://e.org/"_s) });
}

} // namespace
} // namespace mopsel
