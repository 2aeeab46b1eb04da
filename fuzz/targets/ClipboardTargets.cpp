// SPDX-License-Identifier: GPL-3.0-or-later
// What another program puts on the clipboard, read by the monitor as a copy is: the clipboard
// offers the formats an input makes, one tick reads them, and the capture it hands on is
// checked. Three inputs reach three readers: HTML without RTF (the program's own tag scanner in
// front of Qt's importer, then the RTF writer), a picture in a format other than PNG (decoded
// within the decode limit and converted), and a list of copied files.
#include <memory>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextDocument>

#include "Core/Content/MusicMetadataService.h"
#include "Core/Monitor/ClipboardMonitor.h"
#include "Core/RichText/RichText.h"
#include "Core/RichText/RtfReader.h"
#include "Core/Settings/AppSettings.h"
#include "FuzzTargets.h"
#include "support/FakePasteboard.h"
#include "support/FakeSecureInput.h"
#include "support/FakeWindowSystem.h"

namespace mopsel::fuzz {

namespace {

// Names here are the file's own: the corpus test compiles the targets in batches.
struct FuzzClipboard
{
    QTemporaryDir settingsDir;
    AppSettings settings { std::make_unique<QSettings>(
        settingsDir.filePath(QStringLiteral("clipboard.conf")), QSettings::IniFormat) };
    test::FakePasteboard pasteboard;
    test::FakeWindowSystem windows;
    test::FakeSecureInput secureInput;
    MusicMetadataService::PendingTracks pending;
    std::unique_ptr<ClipboardMonitor> monitor;
    QList<CapturedContent> captures;

    FuzzClipboard()
    {
        monitor = std::make_unique<ClipboardMonitor>(pasteboard, windows, secureInput, settings,
                                                     pending);
        monitor->setOnCapture([this](const CapturedContent &content,
                                     const std::optional<AppIdentity> &) {
            captures.append(content);
            return true;
        });
        // What the clipboard held at launch is never captured.
        monitor->tick();
    }

    // Another program copies `payload`; what the tick that reads it captured.
    QList<CapturedContent> copy(const PasteboardPayload &payload)
    {
        captures.clear();
        pasteboard.copy(payload);
        monitor->tick();
        MOPSEL_FUZZ_CHECK(captures.size() <= 1);
        return captures;
    }
};

FuzzClipboard &fuzzClipboard()
{
    static FuzzClipboard instance;
    return instance;
}

} // namespace

void clipboardHtml(const QByteArray &data)
{
    // A first line "text:" puts the rest of that line beside the HTML as the program's own plain
    // text, as browsers do.
    PasteboardPayload payload;
    QByteArray html = data;
    if (data.startsWith("text:")) {
        const qsizetype end = data.indexOf('\n');
        const QByteArray text = data.mid(5, end < 0 ? -1 : end - 5);
        html = end < 0 ? QByteArray() : data.mid(end + 1);
        payload.set(PasteboardType::PlainTextUtf8, text);
    }
    payload.set(PasteboardType::Html, html);
    for (const CapturedContent &capture : fuzzClipboard().copy(payload)) {
        if (const CapturedContent::Rtf *rich = capture.asRtf()) {
            // What the import wrote reads back as rich text with the text it stands for.
            MOPSEL_FUZZ_CHECK(!rich->data.isEmpty());
            MOPSEL_FUZZ_CHECK(!rich->plain.trimmed().isEmpty());
            QTextDocument document;
            MOPSEL_FUZZ_CHECK(RtfReader::read(rich->data, document).has_value());
        } else {
            MOPSEL_FUZZ_CHECK(capture.asText() != nullptr);
        }
    }
}

void clipboardImage(const QByteArray &data)
{
    // The first byte picks the type the picture is offered as, among all those the monitor
    // converts (PNG is kept as it comes); the rest are its bytes.
    static const char *const types[] = {
        "image/tiff", "image/bmp", "image/gif", "image/jpeg", "image/svg+xml",
        "image/webp", "image/x-portable-pixmap", "image/x-portable-graymap",
        "image/x-xbitmap", "image/x-xpixmap", "image/vnd.microsoft.icon", "image/x-tga",
        "image/x-portable-bitmap", "image/vnd.wap.wbmp", "image/x-icns", "image/x-mng",
    };
    if (data.isEmpty())
        return;
    const unsigned type = static_cast<unsigned char>(data.at(0)) % std::size(types);
    PasteboardPayload payload;
    payload.set(QLatin1String(types[type]), data.mid(1));
    const QList<CapturedContent> captures = fuzzClipboard().copy(payload);
    if (captures.isEmpty())
        reachedPicture(type, QImage::Format_Invalid, {});
    for (const CapturedContent &capture : captures) {
        const CapturedContent::Image *image = capture.asImage();
        MOPSEL_FUZZ_CHECK(image != nullptr);
        // Converted to PNG, of a size within the limit.
        QBuffer buffer;
        buffer.setData(image->pngData);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "png");
        const QSize size = reader.size();
        MOPSEL_FUZZ_CHECK(size.isValid() && !size.isEmpty());
        MOPSEL_FUZZ_CHECK(qint64(size.width()) * size.height() * 4
                          <= qint64(ClipboardMonitor::DecodeLimitMB) * 1024 * 1024);
        // The PNG's layout follows the decoded picture's.
        reachedPicture(type, reader.imageFormat(), size);
    }
}

void uriList(const QByteArray &data)
{
    // A first byte below 0x80 offers the list as text/uri-list, any other as GNOME's list of
    // copied files (whose first line is the operation).
    if (data.isEmpty())
        return;
    PasteboardPayload payload;
    const bool gnome = static_cast<unsigned char>(data.at(0)) >= 0x80;
    payload.set(gnome ? QString(PasteboardType::GnomeCopiedFiles)
                      : QString(PasteboardType::UriList),
                data.mid(1));
    for (const CapturedContent &capture : fuzzClipboard().copy(payload)) {
        const CapturedContent::FileURLs *files = capture.asFileURLs();
        MOPSEL_FUZZ_CHECK(files != nullptr);
        MOPSEL_FUZZ_CHECK(!files->urls.isEmpty());
        for (const QUrl &url : files->urls) {
            MOPSEL_FUZZ_CHECK(url.isLocalFile());
            MOPSEL_FUZZ_CHECK(!url.toLocalFile().isEmpty());
            MOPSEL_FUZZ_CHECK(!url.toLocalFile().contains(u'\n'));
        }
    }
}

} // namespace mopsel::fuzz
