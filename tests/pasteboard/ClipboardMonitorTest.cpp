// SPDX-License-Identifier: GPL-3.0-or-later
#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Model/ContentHasher.h"
#include "Core/Monitor/ClipboardMonitor.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Support/Logging.h"
#include "support/FakePasteboard.h"
#include "support/FakeSecureInput.h"
#include "support/FakeWindowSystem.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

using test::FakePasteboard;

// One call of the capture handler. The handler gets its arguments by reference, so both are copied
// here and a test can still look at them after the tick that produced them has returned.
struct Capture
{
    CapturedContent content;
    std::optional<AppIdentity> app;
};

// Encodes through Qt's image writer, straight into the returned array. A failed save is recorded
// with EXPECT, which names the format and carries on; the ASSERT macros return without a value, so
// they can't be used in a function that returns bytes.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

// The sides differ, 8 by 6, so a size check on the decoded result also notices swapped dimensions.
QImage sampleImage()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    return image;
}

// A track list with one track, whose values come back in the card text that the music test
// expects: 61000 milliseconds is 61 seconds, shown as 1:01, and the XML-escaped address reads as
// p=1 and i=2 once parsed. The name is inserted without escaping, so it must not contain an
// ampersand or an angle bracket.
QByteArray musicPlist(const QString &name)
{
    return QStringLiteral(
               "<?xml version=\"1.0\"?><plist><dict><key>Tracks</key><dict><key>1</key><dict>"
               "<key>Name</key><string>%1</string><key>Total Time</key><integer>61000</integer>"
               "<key>Store "
               "URL</key><string>itms://x?p=1&amp;i=2</string></dict></dict></dict></plist>")
        .arg(name)
        .toUtf8();
}

// Takes raw bytes for each type, so a test can offer data that doesn't match its type, such as a
// TIFF that can't be decoded, or combine types that PasteboardPayload::plainText would not.
PasteboardPayload payload(std::initializer_list<std::pair<QLatin1String, QByteArray>> formats)
{
    PasteboardPayload result;
    for (const auto &[type, data] : formats)
        result.set(type, data);
    return result;
}

// The pair differs in the \b control word. With it the RTF counts as formatted and is captured
// byte for byte even beside HTML; PlainRtf has no such mark, so HTML offered beside it may replace
// it.
const QByteArray FormattedRtf = "{\\rtf1\\ansi {\\b bold} text}";
const QByteArray PlainRtf = "{\\rtf1\\ansi plain text}";

// GoogleTest makes a new fixture for each test, so the change count, the counters of the fakes and
// the settings file don't carry over from one test to the next. Within a test they do add up,
// which matters where a test loops over a table of cases.
class ClipboardMonitorTest : public ::testing::Test
{
protected:
    // The settings live in an INI file inside the temporary directory, so the tests neither read
    // nor change the settings of whoever runs them. The active application is set here because
    // captures are expected to carry it.
    ClipboardMonitorTest()
        : settings(std::make_unique<QSettings>(dir.filePath(QStringLiteral("Mopsel.conf")),
                                               QSettings::IniFormat))
    {
        windows.setActiveApp(QStringLiteral("org.example.Editor"), QStringLiteral("Editor"));
    }

    // The monitor is made after the test has set up what the clipboard holds at launch.
    ClipboardMonitor &monitor()
    {
        // The first call makes the monitor and later calls return the same one. The handler is
        // installed in the same step, so no tick of this monitor can run without it.
        if (!m_monitor) {
            m_monitor = std::make_unique<ClipboardMonitor>(pasteboard, windows, secureInput,
                                                           settings, pending);
            m_monitor->setOnCapture(
                [this](const CapturedContent &content, const std::optional<AppIdentity> &app) {
                    // The returned flag tells the monitor whether the history took the capture. It
                    // is read through the fixture at each call, so a test can change it between
                    // two copies without making a new monitor.
                    captures.append({ content, app });
                    return acceptCaptures;
                });
        }
        return *m_monitor;
    }

    // Copies `content` and runs one tick; the captures of that tick.
    QList<Capture> copyAndTick(const PasteboardPayload &content)
    {
        // The monitor must exist before the copy is made. If this call came after it, the first
        // copy of a test would count as content that was there at launch and would not be
        // captured.
        monitor();
        pasteboard.copy(content);
        // Cleared just before the tick, so the returned list holds the captures of this tick
        // alone. The member keeps them as well, and a test that goes on to call tick() itself has
        // to clear it before it can expect an empty list.
        captures.clear();
        monitor().tick();
        return captures;
    }

    // Must stay ahead of the settings: members are constructed in the order of declaration, and
    // the path of the settings file is asked of this directory.
    QTemporaryDir dir;
    AppSettings settings;
    FakePasteboard pasteboard;
    test::FakeWindowSystem windows;
    test::FakeSecureInput secureInput;
    MusicMetadataService::PendingTracks pending;
    QList<Capture> captures;
    bool acceptCaptures = true;

private:
    // Declared last so that it is destroyed first, while the pasteboard, the other fakes, the
    // settings and the pending table that were passed to it still exist.
    std::unique_ptr<ClipboardMonitor> m_monitor;
};

TEST_F(ClipboardMonitorTest, CapturesEachNewChangeOnceWithTheFrontmostApp)
{
    // Copied before the first call of monitor(), so it is what the clipboard holds at launch: the
    // tick that follows must treat it as already seen.
    pasteboard.copyText(QStringLiteral("there before launch"));
    monitor().tick();
    EXPECT_TRUE(captures.isEmpty());

    const auto got = copyAndTick(PasteboardPayload::plainText(QStringLiteral("  hello \n")));
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].content, CapturedContent::text(QStringLiteral("  hello \n"))); // untrimmed
    // Its UTF-8 comes along, shared with the copy kept for when the owner exits.
    EXPECT_EQ(got[0].content.asText()->utf8, QByteArray("  hello \n"));
    EXPECT_EQ(got[0].app,
              (AppIdentity { QStringLiteral("org.example.Editor"), QStringLiteral("Editor") }));

    // A text longer than any link comes as its UTF-8 alone, to be decoded once it is stored; one
    // of nothing but white space is not taken.
    const QString longText = QStringLiteral("剪貼簿 line\n").repeated(30'000);
    // The repeated piece is 9 UTF-16 units and 15 bytes in UTF-8, so the whole text is 270,000
    // units or 450,000 bytes. The comparison further down also requires that an undecoded text
    // equals the same text built from a QString.
    const auto longGot = copyAndTick(PasteboardPayload::plainText(longText));
    ASSERT_EQ(longGot.size(), 1);
    ASSERT_TRUE(longGot[0].content.asText()->isUndecoded());
    EXPECT_EQ(longGot[0].content.asText()->utf8, longText.toUtf8());
    EXPECT_EQ(longGot[0].content, CapturedContent::text(longText));
    // U+3000, the ideographic space, lies outside ASCII, so the check for blank text has to know
    // Unicode white space. At 300,000 characters the text is also long, so the check must hold for
    // long text as well as short.
    EXPECT_TRUE(
        copyAndTick(PasteboardPayload::plainText(QStringLiteral(" \u3000\n").repeated(100'000)))
            .isEmpty());

    captures.clear();
    monitor().tick();
    EXPECT_TRUE(captures.isEmpty());
}

// The poll keeps running while nothing is copied, so a tick without a change must cost next to
// nothing. One copy is captured first, which leaves no retry pending; the three counters are then
// noted and must be unchanged after ten more ticks.
TEST_F(ClipboardMonitorTest, IdleTicksReadOnlyTheChangeCount)
{
    copyAndTick(PasteboardPayload::plainText(QStringLiteral("x")));
    const int reads = pasteboard.contentReads();
    const int probes = secureInput.probes();
    const int queries = windows.queries();
    for (int i = 0; i < 10; ++i)
        monitor().tick();
    EXPECT_EQ(pasteboard.contentReads(), reads);
    EXPECT_EQ(secureInput.probes(), probes);
    EXPECT_EQ(windows.queries(), queries);
}

// Each attempt asks for the active window once, so windows.queries() counts attempts. The tick
// inside copyAndTick makes the first, the next five ticks use up the retries, which gives 6, and
// the last three of the eight do nothing because the retry has been dropped.
TEST_F(ClipboardMonitorTest, RetriesAMissFiveTimesThenGivesUp)
{
    // Rich text whose plain text is only white space, and nothing else: a miss.
    copyAndTick(payload(
        { { PasteboardType::Rtf, FormattedRtf }, { PasteboardType::PlainTextUtf8, " \n\t" } }));
    // While a miss is pending, this holds the number of the change to be tried again. It is empty
    // once the change was captured, skipped or given up, and the other tests use it to tell a miss
    // from a change that is finished with.
    EXPECT_EQ(monitor().retryChangeCount(), pasteboard.changeCount());
    EXPECT_EQ(monitor().retriesLeft(), 5);
    EXPECT_EQ(windows.queries(), 1);
    for (int i = 0; i < 8; ++i)
        monitor().tick();
    EXPECT_EQ(windows.queries(), 6); // the first attempt and five retries
    EXPECT_EQ(monitor().retryChangeCount(), std::nullopt);
    EXPECT_TRUE(captures.isEmpty());
}

TEST_F(ClipboardMonitorTest, ARetryCapturesDataThatArrivesLate)
{
    PasteboardPayload content = PasteboardPayload::plainText(QStringLiteral("late"));
    // Makes the monitor before the copy, so that the copy counts as a new change. copyAndTick
    // can't be used here, because the data has to be made unreadable between the copy and the
    // first tick.
    monitor();
    pasteboard.copy(content);
    pasteboard.markUnreadable(PasteboardType::PlainTextUtf8);
    // The first attempt and one retry both miss. The type becomes readable with retries still
    // left, so the third tick captures the text and clears the pending retry.
    monitor().tick();
    monitor().tick();
    EXPECT_TRUE(captures.isEmpty());
    pasteboard.markReadable(PasteboardType::PlainTextUtf8);
    monitor().tick();
    ASSERT_EQ(captures.size(), 1);
    EXPECT_EQ(monitor().retryChangeCount(), std::nullopt);
    monitor().tick();
    EXPECT_EQ(captures.size(), 1); // never handed over twice
}

// A TIFF that can't be decoded leaves a retry pending, and the text copied next must replace it.
// If the old retry lived on, it would be spent on content the clipboard no longer holds.
TEST_F(ClipboardMonitorTest, ANewChangeAbandonsAPendingRetry)
{
    copyAndTick(payload({ { PasteboardType::Tiff, "not a tiff" } }));
    ASSERT_TRUE(monitor().retryChangeCount());
    const auto got = copyAndTick(PasteboardPayload::plainText(QStringLiteral("next")));
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].content, CapturedContent::text(QStringLiteral("next")));
    EXPECT_EQ(monitor().retryChangeCount(), std::nullopt);
    // Noted after the new text was captured. The six ticks that follow are one more than the five
    // retries a miss gets, so a retry left over from the first change would raise the count.
    const int attempts = windows.queries();
    for (int i = 0; i < 6; ++i)
        monitor().tick();
    EXPECT_EQ(windows.queries(), attempts);
}

TEST_F(ClipboardMonitorTest, MarkersSkipTheChangeWithoutRetry)
{
    const struct
    {
        const char *name;
        PasteboardPayload extra;
        bool ignoreConfidential;
        bool ignoreTransient;
        bool captured;
    } cases[] = {
        { "concealed, setting on", payload({ { PasteboardType::Concealed, "" } }), true, true,
          false },
        { "concealed, setting off", payload({ { PasteboardType::Concealed, "" } }), false, true,
          true },
        { "KDE hint secret", payload({ { PasteboardType::KdePasswordManagerHint, "secret" } }),
          true, true, false },
        { "KDE hint secret, setting off",
          payload({ { PasteboardType::KdePasswordManagerHint, "secret" } }), false, true, true },
        { "KDE hint of another value",
          payload({ { PasteboardType::KdePasswordManagerHint, "public" } }), true, true, true },
        { "transient, setting on", payload({ { PasteboardType::Transient, "" } }), true, true,
          false },
        { "transient, setting off", payload({ { PasteboardType::Transient, "" } }), true, false,
          true },
        { "auto-generated only, setting on", payload({ { PasteboardType::AutoGenerated, "" } }),
          true, true, false },
        { "auto-generated only, setting off", payload({ { PasteboardType::AutoGenerated, "" } }),
          true, false, true },
        { "no marker", PasteboardPayload {}, true, true, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings.setIgnoreConfidential(c.ignoreConfidential);
        settings.setIgnoreTransient(c.ignoreTransient);
        PasteboardPayload content = c.extra;
        content.set(PasteboardType::PlainTextUtf8, "secret text");
        // A skipped change must not look like a miss. If it left a retry behind, the marked
        // content would be read again on later ticks, so the retry is expected to be empty in the
        // rows that are captured and in those that are not.
        EXPECT_EQ(copyAndTick(content).size(), c.captured ? 1 : 0);
        EXPECT_EQ(monitor().retryChangeCount(), std::nullopt);
    }
}

// A change that arrives during secure input is used up by that one look. It must not surface once
// secure input ends, when the text is still on the clipboard, and only the next copy is captured
// again.
TEST_F(ClipboardMonitorTest, SecureInputMarksTheChangeSeenForGood)
{
    monitor();
    secureInput.setActive(true);
    EXPECT_TRUE(
        copyAndTick(PasteboardPayload::plainText(QStringLiteral("typed password"))).isEmpty());
    EXPECT_EQ(secureInput.probes(), 1);
    secureInput.setActive(false);
    monitor().tick();
    monitor().tick();
    EXPECT_TRUE(captures.isEmpty());
    EXPECT_EQ(secureInput.probes(), 1); // probed only for the new change
    EXPECT_EQ(copyAndTick(PasteboardPayload::plainText(QStringLiteral("later"))).size(), 1);
}

// The rows fix which type wins when several are offered: files first, then rich text, then a
// picture, then plain text. A type that yields nothing usable passes on to the next one, and only
// when all fail is the change a miss. Plain text that reads as markdown is the exception, as it is
// taken ahead of the RTF beside it.
TEST_F(ClipboardMonitorTest, CaptureOrderAndFallbacks)
{
    const QString home = QDir::homePath();
    // A path under ~/.var/app belongs to an application's container. Paired with a file on the
    // desktop it is kept, and the whole list is captured in its order; only a list made up
    // entirely of such paths is left out, as FilesAllInsideContainersAreHandledWithoutCapture
    // checks.
    const QUrl inContainer
        = QUrl::fromLocalFile(home + QStringLiteral("/.var/app/org.example.App/cache/a.txt"));
    const QUrl onDesktop = QUrl::fromLocalFile(home + QStringLiteral("/Desktop/b.txt"));
    const QByteArray png = encoded(sampleImage(), "PNG");
    const QByteArray markdown = "# Notes\n\n- one\n- two\n- three\n\n```\ncode\n```\n";

    const struct
    {
        const char *name;
        PasteboardPayload content;
        std::optional<CapturedContent> expected; // nothing: a miss
    } cases[] = {
        { "files before everything",
          payload({ { PasteboardType::UriList,
                      inContainer.toEncoded() + "\r\n" + onDesktop.toEncoded() + "\r\n" },
                    { PasteboardType::PlainTextUtf8, "b.txt" } }),
          CapturedContent::fileURLs({ inContainer, onDesktop }) },
        { "GNOME's copied-files list",
          payload({ { PasteboardType::GnomeCopiedFiles, "copy\n" + onDesktop.toEncoded() } }),
          CapturedContent::fileURLs({ onDesktop }) },
        { "web links are not files",
          payload({ { PasteboardType::UriList, "https://example.com/\r\n" },
                    { PasteboardType::PlainTextUtf8, "link" } }),
          CapturedContent::text(QStringLiteral("link")) },
        { "formatted RTF as it is",
          payload({ { PasteboardType::Rtf, FormattedRtf },
                    { PasteboardType::PlainTextUtf8, "bold text" },
                    { PasteboardType::Html, "<i>other</i>" } }),
          CapturedContent::rtf(FormattedRtf, QStringLiteral("bold text")) },
        { "application/rtf too",
          payload({ { PasteboardType::RtfApplication, FormattedRtf },
                    { PasteboardType::PlainTextUtf8, "bold text" } }),
          CapturedContent::rtf(FormattedRtf, QStringLiteral("bold text")) },
        { "unformatted RTF without HTML unchanged",
          payload({ { PasteboardType::Rtf, PlainRtf },
                    { PasteboardType::PlainTextUtf8, "plain text" } }),
          CapturedContent::rtf(PlainRtf, QStringLiteral("plain text")) },
        { "markdown as plain text",
          payload({ { PasteboardType::Rtf, FormattedRtf },
                    { PasteboardType::PlainTextUtf8, markdown } }),
          CapturedContent::text(QString::fromUtf8(markdown)) },
        { "RTF with blank plain text falls to PNG",
          payload({ { PasteboardType::Rtf, FormattedRtf },
                    { PasteboardType::PlainTextUtf8, "  " },
                    { PasteboardType::Png, png } }),
          CapturedContent::image(png) },
        { "PNG unchanged before text",
          payload({ { PasteboardType::Png, png }, { PasteboardType::PlainTextUtf8, "caption" } }),
          CapturedContent::image(png) },
        { "undecodable TIFF falls to text",
          payload({ { PasteboardType::Tiff, "not a tiff" },
                    { PasteboardType::PlainTextUtf8, "caption" } }),
          CapturedContent::text(QStringLiteral("caption")) },
        { "undecodable TIFF alone is a miss", payload({ { PasteboardType::Tiff, "not a tiff" } }),
          std::nullopt },
        { "blank text is a miss", PasteboardPayload::plainText(QStringLiteral(" \n ")),
          std::nullopt },
        { "HTML without text is a miss", payload({ { PasteboardType::Html, "<p> </p>" } }),
          std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = copyAndTick(c.content);
        // A miss leaves its retry pending, which is checked against the current change number. It
        // doesn't disturb the next row, because the next copy is a new change and abandons the
        // retry.
        if (!c.expected) {
            EXPECT_TRUE(got.isEmpty());
            EXPECT_EQ(monitor().retryChangeCount(), pasteboard.changeCount());
            continue;
        }
        ASSERT_EQ(got.size(), 1);
        EXPECT_EQ(got[0].content, *c.expected);
    }
}

// RTF without formatting beside HTML suggests that the styling is in the HTML alone, so the RTF is
// made anew from it. The generated bytes are not compared as a whole: it is enough that they
// differ from the original, start as RTF and carry formatting marks.
TEST_F(ClipboardMonitorTest, UnformattedRtfIsRebuiltFromHtml)
{
    const auto got = copyAndTick(payload({ { PasteboardType::Rtf, PlainRtf },
                                           { PasteboardType::PlainTextUtf8, "plain text" },
                                           { PasteboardType::Html, "<p><b>plain</b> text</p>" } }));
    ASSERT_EQ(got.size(), 1);
    const auto *rtf = got[0].content.asRtf();
    ASSERT_TRUE(rtf);
    EXPECT_NE(rtf->data, PlainRtf);
    EXPECT_TRUE(rtf->data.startsWith("{\\rtf"));
    EXPECT_TRUE(ClipboardMonitor::rtfHasFormatting(rtf->data));
    EXPECT_EQ(rtf->plain, QStringLiteral("plain text")); // still the clipboard's own text

    // HTML that yields no text leaves the RTF as it was.
    const auto empty = copyAndTick(payload({ { PasteboardType::Rtf, PlainRtf },
                                             { PasteboardType::PlainTextUtf8, "plain text" },
                                             { PasteboardType::Html, "<p></p>" } }));
    ASSERT_EQ(empty.size(), 1);
    EXPECT_EQ(empty[0].content, CapturedContent::rtf(PlainRtf, QStringLiteral("plain text")));
}

// Linux programs offer their rich text as HTML, mostly without RTF: it becomes rich text through
// the program's own HTML import, with the clipboard's plain text when there is one.
TEST_F(ClipboardMonitorTest, HtmlWithoutRtfBecomesRichText)
{
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QByteArray markdown = "# Notes\n\n- one\n- two\n- three\n\n```\ncode\n```\n";

    struct Case
    {
        const char *name;
        PasteboardPayload content;
        // The plain text of the rich text; none for another kind.
        std::optional<QString> richPlain;
        // Each row sets exactly one of the two expectations. The loop looks at this one first and
        // reads richPlain without a check when it is empty, so a new row that sets neither would
        // dereference an empty optional.
        std::optional<CapturedContent> other;
    };
    const Case cases[] = {
        { "HTML alone, its text from the document",
          payload({ { PasteboardType::Html, "<p><b>Bold</b> and <i>italic</i></p>" } }),
          u"Bold and italic"_s, std::nullopt },
        { "HTML with the program's plain text",
          payload({ { PasteboardType::Html, "<ul><li><b>one</b></li><li>two</li></ul>" },
                    { PasteboardType::PlainTextUtf8, "one\ntwo" } }),
          u"one\ntwo"_s, std::nullopt },
        { "HTML with blank plain text takes the document's",
          payload({ { PasteboardType::Html, "<p><u>under</u></p>" },
                    { PasteboardType::PlainTextUtf8, " " } }),
          u"under"_s, std::nullopt },
        { "HTML without text leaves the plain text",
          payload({ { PasteboardType::Html, "<p></p>" },
                    { PasteboardType::PlainTextUtf8, "just text" } }),
          std::nullopt, CapturedContent::text(u"just text"_s) },
        { "markdown beside its HTML stays a note",
          payload({ { PasteboardType::Html, "<h1>Notes</h1><ul><li>one</li></ul>" },
                    { PasteboardType::PlainTextUtf8, markdown } }),
          std::nullopt, CapturedContent::text(QString::fromUtf8(markdown)) },
        { "a copied picture with its <img> stays a picture",
          payload({ { PasteboardType::Html, "<img src=\"https://example.com/a.png\" alt=\"\">" },
                    { PasteboardType::Png, png } }),
          std::nullopt, CapturedContent::image(png) },
        { "RTF beside HTML still wins",
          payload({ { PasteboardType::Rtf, FormattedRtf },
                    { PasteboardType::PlainTextUtf8, "bold text" },
                    { PasteboardType::Html, "<i>other</i>" } }),
          std::nullopt, CapturedContent::rtf(FormattedRtf, u"bold text"_s) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = copyAndTick(c.content);
        ASSERT_EQ(got.size(), 1);
        // Text, pictures and RTF that was on the clipboard can be compared exactly. RTF generated
        // from HTML can't be spelled out here, so those rows check its header, its plain text and
        // that it has formatting.
        if (c.other) {
            EXPECT_EQ(got[0].content, *c.other);
            continue;
        }
        const auto *rtf = got[0].content.asRtf();
        ASSERT_TRUE(rtf);
        EXPECT_TRUE(rtf->data.startsWith("{\\rtf"));
        EXPECT_EQ(rtf->plain, *c.richPlain);
        // The formatting came along.
        EXPECT_TRUE(ClipboardMonitor::rtfHasFormatting(rtf->data)) << rtf->data.constData();
    }
}

TEST_F(ClipboardMonitorTest, OtherImageFormatsBecomePng)
{
    for (const char *format : { "TIFF", "JPEG", "BMP" }) {
        SCOPED_TRACE(format);
        // The names are compared through QByteArrayView because two char pointers would be
        // compared by address. The writer wants the Qt format name and the clipboard the MIME
        // type, hence the translation.
        const QLatin1String type(format == QByteArrayView("TIFF")       ? "image/tiff"
                                     : format == QByteArrayView("JPEG") ? "image/jpeg"
                                                                        : "image/bmp");
        const auto got = copyAndTick(payload({ { type, encoded(sampleImage(), format) } }));
        ASSERT_EQ(got.size(), 1);
        const auto *image = got[0].content.asImage();
        ASSERT_TRUE(image);
        // A PNG file starts with the byte 0x89 and the letters PNG, so this shows that the picture
        // was really converted and not passed on in its own format. The size is compared rather
        // than the pixels, which JPEG compression may alter.
        EXPECT_TRUE(image->pngData.startsWith("\x89PNG"));
        EXPECT_EQ(QImage::fromData(image->pngData).size(), QSize(8, 6));
    }
}

// Regression: SVG went to Qt's SVG decoder, which reads the files an <image> names: a FIFO there
// hung the program, and a private picture was copied into the history.
TEST_F(ClipboardMonitorTest, SvgIsDrawnOnlyWhenItRefersToNothingOutsideItself)
{
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString picture = dir.filePath(QStringLiteral("private.png"));
    ASSERT_TRUE(sampleImage().save(picture));
    // Whoever opens the FIFO for reading releases this writer, and the open is noticed.
    std::atomic<bool> opened = false;
    // Set just before the test opens the FIFO itself, so that the writer can tell that open from
    // one made while a drawing was being decoded.
    std::atomic<bool> finishing = false;
    std::thread watchdog([&] {
        // Opening a FIFO for writing blocks until somebody opens it for reading, so the thread
        // waits here through all the rows. If it gets past this line before the test is finishing,
        // opened becomes true and the last check fails.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        opened = !finishing;
        if (fd >= 0)
            ::close(fd);
    });

    // The prolog goes in front of the root element because a document type declaration, which the
    // external entity row needs, is only allowed there. The drawing is 20 by 10, the size expected
    // of the PNG.
    const auto svg = [](const QString &body, const QString &prolog = {}) {
        return (prolog
                + QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                 "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"20\" "
                                 "height=\"10\">")
                + body + QStringLiteral("</svg>"))
            .toUtf8();
    };
    // The use element points to a rectangle in the same document. Such an inner reference must
    // still be drawn, so refusing every href would fail this row.
    const QByteArray drawing = svg(QStringLiteral("<defs><rect id=\"r\" width=\"20\" height=\"10\" "
                                                  "fill=\"red\"/></defs><use xlink:href=\"#r\"/>"));
    const QString fifoURL = QUrl::fromLocalFile(fifo).toString();
    const QLatin1String svgType("image/svg+xml");
    struct Case
    {
        const char *name;
        QLatin1String type;
        QByteArray bytes;
        bool captured;
    };
    // Each refused row refers outside in its own way: an image by path or by URL, a use element,
    // an entity, a style import and a fill. The last one labels SVG bytes as a bitmap, so the
    // decision can't rest on the offered type alone.
    const Case cases[] = {
        { "self-contained drawing", svgType, drawing, true },
        { "image of a FIFO", svgType,
          svg(QStringLiteral("<image xlink:href=\"%1\" width=\"20\" height=\"10\"/>").arg(fifo)),
          false },
        { "image of a private picture by URL", svgType,
          svg(QStringLiteral("<image href=\"%1\" width=\"20\" height=\"10\"/>")
                  .arg(QUrl::fromLocalFile(picture).toString())),
          false },
        { "use of another file", svgType,
          svg(QStringLiteral("<use xlink:href=\"%1#r\"/>").arg(fifoURL)), false },
        { "external entity", svgType,
          svg(QStringLiteral("<text>&x;</text>"),
              QStringLiteral("<!DOCTYPE svg [<!ENTITY x SYSTEM \"%1\">]>").arg(fifoURL)),
          false },
        { "style sheet import", svgType,
          svg(QStringLiteral("<style>@import \"%1\";</style>").arg(fifoURL)), false },
        { "fill from another file", svgType,
          svg(QStringLiteral("<rect width=\"5\" height=\"5\" style=\"fill:url(%1#g)\"/>")
                  .arg(fifoURL)),
          false },
        { "SVG offered as a bitmap type", QLatin1String("image/bmp"),
          svg(QStringLiteral("<image xlink:href=\"%1\" width=\"20\" height=\"10\"/>").arg(fifo)),
          false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = copyAndTick(payload({ { c.type, c.bytes } }));
        if (!c.captured) {
            EXPECT_TRUE(got.isEmpty());
            // A refusal is final: no retries that would only repeat it.
            if (c.type == svgType) {
                EXPECT_EQ(monitor().retriesLeft(), 0);
            }
            continue;
        }
        ASSERT_EQ(got.size(), 1);
        const auto *image = got[0].content.asImage();
        ASSERT_TRUE(image);
        const QImage png = QImage::fromData(image->pngData, "PNG");
        EXPECT_EQ(png.size(), QSize(20, 10));
        // The middle of the picture. The right size alone would also fit an empty drawing; red
        // here shows that the referenced rectangle was painted.
        EXPECT_EQ(png.pixelColor(10, 5), QColor(Qt::red));
    }

    // The order matters. The flag is set first, so that the writer released by the next line
    // doesn't report a foreign reader. The read end is opened without blocking, since the writer
    // may already be gone, and it is closed only after the join: closed earlier, it could leave a
    // writer that had not yet reached its open waiting forever.
    finishing = true;
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    watchdog.join();
    ::close(reader);
    EXPECT_FALSE(opened);
}

// Both files lie inside an application's container, so nothing is captured, not even the plain
// text offered beside them. The change is finished with at once: no retry is pending and the
// single window query shows a single attempt.
TEST_F(ClipboardMonitorTest, FilesAllInsideContainersAreHandledWithoutCapture)
{
    const QString root = QDir::homePath() + QStringLiteral("/.var/app/org.example.App/");
    const QByteArray list = QUrl::fromLocalFile(root + QStringLiteral("a")).toEncoded() + "\r\n"
        + QUrl::fromLocalFile(root + QStringLiteral("b")).toEncoded() + "\r\n";
    EXPECT_TRUE(copyAndTick(payload({ { PasteboardType::UriList, list },
                                      { PasteboardType::PlainTextUtf8, "a" } }))
                    .isEmpty());
    EXPECT_EQ(monitor().retryChangeCount(), std::nullopt);
    EXPECT_EQ(windows.queries(), 1);
}

// Regression: "x%0A/R/victim/id_rsa" was taken as one file, stored as two lines and written back
// as two files, the second one never copied. A list with a line break in a path is handled (not
// retried) without a capture, also when plain text is offered beside it; other odd characters
// are taken whole.
TEST_F(ClipboardMonitorTest, FileListsAreTakenOnlyWithEveryPathWhole)
{
    struct Case
    {
        const char *name;
        PasteboardPayload content;
        QList<QUrl> captured; // empty: no capture
    };
    const QByteArray broken = "file:///R/dl/x%0A/R/victim/id_rsa";
    // The name holds a real tab and a real carriage return. In its encoded form these are %09 and
    // %0D, so they can't be confused with the line ends of the list and the path comes back whole.
    const QUrl odd = QUrl::fromLocalFile(QStringLiteral("/R/dl/tab\there cr\rname"));
    const Case cases[] = {
        { "uri list", payload({ { PasteboardType::UriList, broken + "\r\n" } }), {} },
        { "uri list beside text",
          payload({ { PasteboardType::UriList, "file:///R/a.txt\r\n" + broken + "\r\n" },
                    { PasteboardType::PlainTextUtf8, "/R/a.txt" } }),
          {} },
        { "copied files",
          payload({ { PasteboardType::GnomeCopiedFiles, "copy\n" + broken } }),
          {} },
        { "tab and carriage return",
          payload({ { PasteboardType::UriList, odd.toEncoded() + "\r\n" } }),
          { odd } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Capture> got = copyAndTick(c.content);
        // Checked before the rows part ways, as neither outcome may leave a retry: a refused list
        // would only be refused again, and a captured one is done.
        EXPECT_EQ(monitor().retryChangeCount(), std::nullopt);
        if (c.captured.isEmpty()) {
            EXPECT_TRUE(got.isEmpty());
            continue;
        }
        ASSERT_EQ(got.size(), 1);
        ASSERT_TRUE(got[0].content.asFileURLs());
        EXPECT_EQ(got[0].content.asFileURLs()->urls, c.captured);
    }
}

// The track data wins over the plain text beside it. The card is built from the name, the length
// and the store address, whose p=1 and i=2 turn up in the link as album/1?i=2. The card text is
// both captured and written to the clipboard in place of what was there.
TEST_F(ClipboardMonitorTest, MusicCopyIsCapturedAsItsCardTextAndWrittenBack)
{
    PasteboardPayload content = PasteboardPayload::plainText(QStringLiteral("Song - Artist"));
    content.set(MusicMetadataService::flavor, musicPlist(QStringLiteral("Song")));
    const auto got = copyAndTick(content);
    ASSERT_EQ(got.size(), 1);
    const QString card = QStringLiteral("Song\n1:01\nhttps://music.apple.com/album/1?i=2");
    EXPECT_EQ(got[0].content, CapturedContent::text(card));
    EXPECT_EQ(pasteboard.content(), PasteboardPayload::plainText(card));
    // The pending table is keyed by the hash of the card text as a text capture, so the track can
    // be found again from the captured content alone.
    const QString hash = ContentHasher::hash(CapturedContent::text(card)).toString();
    ASSERT_TRUE(pending.contains(hash));
    EXPECT_EQ(pending.takePending(hash)->name, QStringLiteral("Song"));

    captures.clear();
    monitor().tick();
    EXPECT_TRUE(captures.isEmpty()); // the write-back is not captured again
}

// The numbered names give 33 different card texts and so 33 different hashes. The next track finds
// the table full, and it is emptied as a whole before the track goes in, which leaves 1 entry
// rather than 33 with the oldest replaced.
TEST_F(ClipboardMonitorTest, MusicTableIsEmptiedWhenFull)
{
    for (int i = 0; i < 33; ++i) {
        PasteboardPayload content = PasteboardPayload::plainText(QStringLiteral("x"));
        content.set(MusicMetadataService::flavor, musicPlist(QStringLiteral("Song %1").arg(i)));
        copyAndTick(content);
    }
    EXPECT_EQ(pending.size(), 33);
    PasteboardPayload content = PasteboardPayload::plainText(QStringLiteral("x"));
    content.set(MusicMetadataService::flavor, musicPlist(QStringLiteral("Last")));
    copyAndTick(content);
    EXPECT_EQ(pending.size(), 1);
}

// Track data that can't be parsed must not cost the user the copy. The plain text is captured as
// usual, and neither the pending table nor the clipboard is touched.
TEST_F(ClipboardMonitorTest, UnparsableMusicDataIsOrdinaryText)
{
    PasteboardPayload content = PasteboardPayload::plainText(QStringLiteral("Song"));
    content.set(MusicMetadataService::flavor, "garbage");
    const auto got = copyAndTick(content);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].content, CapturedContent::text(QStringLiteral("Song")));
    EXPECT_EQ(pending.size(), 0);
    EXPECT_EQ(pasteboard.writes(), 0);
}

TEST_F(ClipboardMonitorTest, WithoutHandlerChangesAreStillHandled)
{
    // Made directly, because monitor() would install a handler. A change without one still counts
    // as handled, and track data still gets its pending entry and its card written to the
    // clipboard.
    ClipboardMonitor bare(pasteboard, windows, secureInput, settings, pending);
    pasteboard.copyText(QStringLiteral("x"));
    bare.tick();
    EXPECT_EQ(bare.retryChangeCount(), std::nullopt);

    PasteboardPayload music = PasteboardPayload::plainText(QStringLiteral("x"));
    music.set(MusicMetadataService::flavor, musicPlist(QStringLiteral("Song")));
    pasteboard.copy(music);
    bare.tick();
    EXPECT_EQ(pending.size(), 1);
    EXPECT_EQ(pasteboard.writes(), 1);
}

// Two ways of writing are covered: through the monitor, and straight to the pasteboard behind its
// back. The second must also move lastChangeCount forward, so that the write is passed over once
// and not looked at again.
TEST_F(ClipboardMonitorTest, OwnWritesAreNeverCaptured)
{
    monitor();
    monitor().writeString(QStringLiteral("ours"));
    monitor().tick();
    EXPECT_TRUE(captures.isEmpty());

    // Even a write that nobody re-synchronised after.
    pasteboard.write(PasteboardPayload::plainText(QStringLiteral("ours too")));
    monitor().tick();
    EXPECT_TRUE(captures.isEmpty());
    EXPECT_EQ(monitor().lastChangeCount(), pasteboard.changeCount());
}

// The owner of a copy exits before its content could be read, and its content is put back over
// it: the lost copy is named once, whether the put-back is seen as a change of its own or not,
// comes before the monitor first looked at the copy, or was refused (nothing put back).
TEST_F(ClipboardMonitorTest, ACopyWhoseOwnerLeftBeforeItWasReadIsNamed)
{
    enum class Exit { putBackCounted, putBack, putBackBeforeFirstLook, putBackRefused };
    for (const Exit exit : { Exit::putBackCounted, Exit::putBack, Exit::putBackBeforeFirstLook,
                             Exit::putBackRefused }) {
        SCOPED_TRACE(int(exit));
        // Captured first, so that there is content to put back when the owner of the second copy
        // exits. The loop shares one monitor, and this also starts each round from a clean state
        // with no retry pending.
        copyAndTick(PasteboardPayload::plainText(QStringLiteral("kept")));
        monitor();
        pasteboard.copy(PasteboardPayload::plainText(QStringLiteral("gone")));
        pasteboard.markUnreadable(PasteboardType::PlainTextUtf8);
        captures.clear();
        const qint64 lost = pasteboard.changeCount();
        // Normally the monitor sees the copy once, misses it and waits to retry. In the remaining
        // case it gets no tick here and meets the change only after its owner has left, yet it
        // must still report it under the same number.
        if (exit != Exit::putBackBeforeFirstLook) {
            monitor().tick();
            ASSERT_EQ(monitor().retryChangeCount(), lost);
        }

        test::LogCapture log(lcClipboard());
        if (exit == Exit::putBackCounted)
            pasteboard.write(PasteboardPayload::plainText(QStringLiteral("kept")));
        else
            pasteboard.ownerExits(exit != Exit::putBackRefused);
        const int readsBefore = pasteboard.contentReads();
        // One tick more than there are retries, 6 in all, so a message repeated on each attempt
        // would appear several times. The list of matching messages is compared as a whole, which
        // requires exactly one, with the number of the lost change.
        for (int tick = 0; tick < ClipboardMonitor::MaxRetries + 1; ++tick)
            monitor().tick();
        EXPECT_TRUE(captures.isEmpty());
        EXPECT_EQ(log.messages().filter(QStringLiteral("not captured: its owner left")),
                  QStringList { QStringLiteral("change %1 not captured: its owner left the "
                                               "clipboard before its content could be read")
                                    .arg(lost) });
        EXPECT_EQ(monitor().retryChangeCount(), std::nullopt);
        // Nothing of a departed owner is read again.
        EXPECT_EQ(pasteboard.contentReads(), readsBefore);
    }
}

TEST_F(ClipboardMonitorTest, AcceptedCaptureIsKeptAliveWhenItsOwnerExits)
{
    copyAndTick(PasteboardPayload::plainText(QStringLiteral("keep me")));
    EXPECT_EQ(pasteboard.keepAlive(), PasteboardPayload::plainText(QStringLiteral("keep me")));

    // Putting the kept content back leaves the change count as it was, so the next tick finds
    // nothing new and the text isn't captured a second time.
    const qint64 count = pasteboard.changeCount();
    pasteboard.ownerExits();
    EXPECT_EQ(pasteboard.string(), QStringLiteral("keep me"));
    EXPECT_EQ(pasteboard.changeCount(), count);
    captures.clear();
    monitor().tick();
    EXPECT_TRUE(captures.isEmpty());

    // A capture the history did not take (paused, excluded application) is not kept.
    acceptCaptures = false;
    // The handler now declines, so the kept content must still be the earlier accepted text: a
    // declined copy neither replaces it nor clears it.
    copyAndTick(PasteboardPayload::plainText(QStringLiteral("excluded")));
    EXPECT_EQ(pasteboard.keepAlive(), PasteboardPayload::plainText(QStringLiteral("keep me")));
}

// Here nobody calls tick(). qWaitFor runs the event loop, without which the timer could not fire,
// and returns as soon as the capture arrives; the 5 seconds are only an upper limit for a slow
// machine.
TEST_F(ClipboardMonitorTest, TimerDrivesTheTicks)
{
    monitor().start(std::chrono::milliseconds(5));
    EXPECT_TRUE(monitor().isRunning());
    pasteboard.copyText(QStringLiteral("timed"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !captures.isEmpty(); }, 5000));
    monitor().stop();
    EXPECT_FALSE(monitor().isRunning());
}

TEST_F(ClipboardMonitorTest, AnnouncedChangeIsReadBetweenTicksOnce)
{
    // The poll is an hour away: only the announcement can bring the capture.
    monitor().start(std::chrono::hours(1));
    pasteboard.copyText(QStringLiteral("announced"));
    // One owner change arrives as several platform events, each announced.
    pasteboard.announceChange();
    pasteboard.announceChange();
    pasteboard.announceChange();
    EXPECT_TRUE(captures.isEmpty()) << "read inside the platform's event handling";
    // The reads the announcements bring are queued to the monitor: a marker behind them comes
    // once each has run, so a second read cannot come after the count below.
    ASSERT_TRUE(test::passMarker(monitor()));
    ASSERT_EQ(captures.size(), 1);
    EXPECT_EQ(captures[0].content, CapturedContent::text(QStringLiteral("announced")));
    // One window query for three announcements: the first queued read handles the change, and the
    // others find the change count already seen.
    EXPECT_EQ(windows.queries(), 1);

    // The poll that follows finds nothing new, and a late announcement of the same change reads
    // nothing either.
    const int reads = pasteboard.contentReads();
    monitor().tick();
    pasteboard.announceChange();
    ASSERT_TRUE(test::passMarker(monitor()));
    EXPECT_EQ(captures.size(), 1);
    EXPECT_EQ(pasteboard.contentReads(), reads);

    // A miss found through an announcement is retried by the poll, as any other miss is.
    pasteboard.copyText(QStringLiteral("late"));
    pasteboard.markUnreadable(PasteboardType::PlainTextUtf8);
    pasteboard.announceChange();
    // Waiting on the pending retry runs the event loop until the queued read has missed. All
    // retries are still left afterwards, because the first attempt doesn't count as one. The next
    // capture therefore comes from the explicit tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor().retryChangeCount().has_value(); }, 5000));
    EXPECT_EQ(monitor().retriesLeft(), ClipboardMonitor::MaxRetries);
    pasteboard.markReadable(PasteboardType::PlainTextUtf8);
    monitor().tick();
    ASSERT_EQ(captures.size(), 2);
    EXPECT_EQ(captures[1].content, CapturedContent::text(QStringLiteral("late")));

    // A stopped monitor reads nothing when told of a change.
    monitor().stop();
    pasteboard.copyText(QStringLiteral("while stopped"));
    pasteboard.announceChange();
    ASSERT_TRUE(test::passMarker(monitor()));
    EXPECT_EQ(captures.size(), 2);
}

TEST(ClipboardMonitorRtf, FormattingControlWords)
{
    const struct
    {
        const char *name;
        QByteArray rtf;
        bool formatted;
    } cases[] = {
        { "bold", "{\\rtf1 {\\b x}}", true },
        { "bold with parameter", "{\\rtf1 \\b0 x}", true },
        { "bold-prefixed word", "{\\rtf1 \\bin x \\blue0}", false },
        { "italic", "{\\rtf1 {\\i x}}", true },
        { "italic with parameter", "{\\rtf1 \\i0 x}", false },
        { "info group", "{\\rtf1 {\\info x}}", false },
        { "underline", "{\\rtf1 \\ul x}", true },
        { "underline none", "{\\rtf1 \\ulnone x}", true },
        { "upper case", "{\\rtf1 \\B x \\I y}", false },
        { "none", "{\\rtf1\\ansi\\deff0 plain}", false },
        { "not UTF-8", QByteArray("{\\rtf1 \xff\xfe}"), true },
        { "UTF-8 without marks", QByteArray("{\\rtf1 caf\xc3\xa9}"), false },
        { "mark beyond the scanned part", QByteArray(ClipboardMonitor::RtfScanLimit, 'a') + "\\b x",
          false },
    };
    // In the last row the filler is exactly RtfScanLimit bytes long, so the \b starts at the first
    // byte past the limit and must go unnoticed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClipboardMonitor::rtfHasFormatting(c.rtf), c.formatted);
    }
}

} // namespace
} // namespace mopsel
