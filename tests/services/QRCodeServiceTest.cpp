// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Services/Barcodes/QRCodeService.h"
#include "support/TestSupport.h"

using namespace mopsel;

namespace {

// Runs the code reader against picture files, decoded images and ready-made payload lists. The
// scan tests use static calls that answer at once. The warm tests go through a service object,
// whose answers arrive in a future and are then kept under the path, so the order of warm, cached
// and remove matters there. The resolve tests need no picture, as they start from the list of
// strings a scan would return. File names are looked up in the services folder of the test data.
QString fixture(const char *name)
{
    return test::testDataPath(QStringLiteral("services/") + QLatin1String(name));
}

// Waits by turning the event loop, so work posted to this thread can still run, which a plain
// result() would block. After 20 seconds the expectation fails without ending the test, and
// result() then blocks until there is an answer.
QStringList waitFor(QFuture<QStringList> future)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 20000));
    return future.result();
}

} // namespace

TEST(QRCodeServiceScan, FindsTheLookedForSymbologies)
{
    struct Case
    {
        const char *name;
        const char *file;
        QStringList expected;
    };
    // A missing file and a file that is no image give the same empty list as a picture without a
    // looked-for code, so a caller cannot tell them apart. A payload that appears twice is listed
    // once.
    const Case cases[] = {
        { "QR link with UTF-8",
          "qr-link.png",
          { QStringLiteral("https://example.org/mopsel?q=剪貼簿") } },
        { "PDF417", "pdf417.png", { QStringLiteral("BOARDING PASS MOPSEL 42") } },
        { "Data Matrix", "datamatrix.png", { QStringLiteral("Mopsel DataMatrix") } },
        { "Aztec", "aztec.png", { QStringLiteral("Mopsel Aztec") } },
        // Linear codes are not looked for, Code 128 included.
        { "Code 128", "code128.png", {} },
        { "same code twice",
          "qr-same-twice.png",
          { QStringLiteral("https://example.org/mopsel?q=剪貼簿") } },
        { "not an image", "make-fixtures.sh", {} },
        { "missing", "no-such-file.png", {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QRCodeService::scan(fixture(c.file)), c.expected);
    }
}

TEST(QRCodeServiceScan, TwoCodesGiveBothPayloads)
{
    const QStringList found = QRCodeService::scan(fixture("qr-two.png"));
    // Stops here on a wrong count. The checks below use contains, so the order of the two payloads
    // is left open.
    ASSERT_EQ(found.size(), 2);
    EXPECT_TRUE(found.contains(QStringLiteral("https://example.org/mopsel?q=剪貼簿")));
    EXPECT_TRUE(found.contains(QStringLiteral("Mopsel 剪貼簿 text")));
}

TEST(QRCodeServiceScan, DownsamplesLargeImagesAndAppliesOrientation)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString big = dir.filePath(QStringLiteral("big.png"));
    QImage image(4000, 3000, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(big));
    // The longer side comes down from 4000 to 2000 and the shorter by the same half, from 3000 to
    // 1500, so the proportions stay.
    const auto scaled = QRCodeService::downsampledImage(big);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->size(), QSize(2000, 1500));

    const auto small = QRCodeService::downsampledImage(fixture("orientation-6.jpg"));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(32, 64)); // upright, never upscaled
}

TEST(QRCodeServiceWarm, RemembersAnswersIncludingEmptyOnes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("later.png"));
    QRCodeService service;
    // No value means the path was never answered. That differs from the empty list further down,
    // which means it was scanned and nothing was found.
    EXPECT_FALSE(service.cached(path));

    // Unreadable now: the empty answer is remembered, and stays even once a code appears there.
    EXPECT_EQ(waitFor(service.warm(path)), QStringList());
    ASSERT_TRUE(service.cached(path));
    EXPECT_TRUE(service.cached(path)->isEmpty());
    // QFile::copy refuses to overwrite, so this works only while nothing exists at the path.
    ASSERT_TRUE(QFile::copy(fixture("qr-link.png"), path));
    // Checked without waitFor, because turning the event loop would give a real scan time to
    // finish and hide it.
    const QFuture<QStringList> again = service.warm(path);
    EXPECT_TRUE(again.isFinished()); // answered from the memo, no scan
    EXPECT_EQ(again.result(), QStringList());

    // Dropping the answer puts the path back to never asked, so the next warm reads the file that
    // is there by now.
    service.remove(path);
    EXPECT_FALSE(service.cached(path));
    EXPECT_EQ(waitFor(service.warm(path)),
              QStringList { QStringLiteral("https://example.org/mopsel?q=剪貼簿") });
    EXPECT_EQ(service.cached(path),
              QStringList { QStringLiteral("https://example.org/mopsel?q=剪貼簿") });
}

// The picture a preview decoded anyway is scanned instead of the file: at its size, or scaled
// down to the scan's size when larger; the answer is remembered for the path like a file scan's.
TEST(QRCodeServiceWarm, ScansAnImageAlreadyDecoded)
{
    const QString link = QStringLiteral("https://example.org/mopsel?q=剪貼簿");
    QImage code(fixture("qr-link.png"));
    ASSERT_FALSE(code.isNull());
    // Nearest-neighbour scaling keeps the code's edges hard. The longer side becomes 5000 pixels,
    // well over the 2000 that downsampledImage gave above.
    QImage large = code.scaled(5000, 5000, Qt::KeepAspectRatio, Qt::FastTransformation);
    // Makes the pixel size and the device-independent size differ, 5000 against 2500 on the longer
    // side, so mixing up the two would show.
    large.setDevicePixelRatio(2);
    struct Case
    {
        const char *name;
        QImage image;
        QStringList expected;
    };
    const Case cases[] = {
        { "as decoded", code, { link } },
        { "larger than the scan's size", large, { link } },
        { "no code", QImage(64, 64, QImage::Format_RGB32), {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each row starts without the answers of the rows before it.
        QRCodeService service;
        const QString path = QStringLiteral("/nowhere/%1.png").arg(QLatin1String(c.name));
        EXPECT_EQ(waitFor(service.warm(path, c.image)), c.expected);
        EXPECT_EQ(service.cached(path), c.expected);
        // Remembered: the file, which does not exist, is never read.
        EXPECT_EQ(waitFor(service.warm(path)), c.expected);
    }
}

TEST(QRCodeServiceResolve, FirstPayloadAsLinkOrText)
{
    using Kind = QRCodeService::Resolved::Kind;
    struct Case
    {
        const char *name;
        QStringList payloads;
        std::optional<QRCodeService::Resolved> expected;
    };
    // The payload comes back exactly as scanned, so the spaces and the newline stay even when it
    // counts as a link. In these rows http and https give a link whatever their case, while other
    // schemes stay text. An empty list gives no value rather than an empty text.
    const Case cases[] = {
        { "nothing", {}, std::nullopt },
        { "https with spaces kept",
          { QStringLiteral("  https://example.org/a \n") },
          QRCodeService::Resolved { Kind::url, QStringLiteral("  https://example.org/a \n") } },
        { "capital scheme",
          { QStringLiteral("HTTP://EXAMPLE.ORG") },
          QRCodeService::Resolved { Kind::url, QStringLiteral("HTTP://EXAMPLE.ORG") } },
        { "mail",
          { QStringLiteral("mailto:someone@example.org") },
          QRCodeService::Resolved { Kind::text, QStringLiteral("mailto:someone@example.org") } },
        { "telephone",
          { QStringLiteral("tel:+886212345678") },
          QRCodeService::Resolved { Kind::text, QStringLiteral("tel:+886212345678") } },
        { "plain words",
          { QStringLiteral("plain words here") },
          QRCodeService::Resolved { Kind::text, QStringLiteral("plain words here") } },
        { "only the first counts",
          { QStringLiteral("words"), QStringLiteral("https://example.org") },
          QRCodeService::Resolved { Kind::text, QStringLiteral("words") } },
        { "ftp is not opened",
          { QStringLiteral("ftp://example.org/file") },
          QRCodeService::Resolved { Kind::text, QStringLiteral("ftp://example.org/file") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QRCodeService::resolve(c.payloads), c.expected);
    }
    // Unlike resolve, this trims the payload before making the address. A space inside the host
    // cannot be trimmed away, so that one gives no value.
    EXPECT_EQ(QRCodeService::asOpenableURL(QStringLiteral("  https://example.org/a \n")),
              QUrl(QStringLiteral("https://example.org/a")));
    EXPECT_FALSE(QRCodeService::asOpenableURL(QStringLiteral("https://exa mple.org")));
}
