// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Monitor/ClipboardMonitor.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextDocument>
#include <QUrl>

#include "Core/Content/DecoderGuard.h"
#include "Core/Content/SvgGuard.h"
#include "Core/Model/ContentHasher.h"
#include "Core/Model/FilePaths.h"
#include "Core/Model/TextUtils.h"
#include "Core/Model/URLCleaner.h"
#include "Core/Recognition/ContentRecognition.h"
#include "Core/RichText/RichText.h"
#include "Core/RichText/RtfWriter.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Support/Logging.h"
#include "Platform/Pasteboard.h"
#include "Platform/SecureInput.h"

namespace mopsel {

namespace {

// "[\"a\", \"b\"]", the form the log lines use for lists of names.
QString bracketedList(const QStringList &names)
{
    QStringList quoted;
    quoted.reserve(names.size());
    for (const QString &name : names)
        quoted.append(u'"' + name + u'"');
    return u'[' + quoted.join(QLatin1String(", ")) + u']';
}

// File URLs of a text/uri-list (or of GNOME's copied-files list, whose first line is the
// operation), in order. Other URLs are left out: only files are captured as files.
QList<QUrl> fileURLsFromList(const QByteArray &list, bool skipFirstLine)
{
    QList<QUrl> urls;
    bool first = true;
    for (QByteArray line : list.split('\n')) {
        if (std::exchange(first, false) && skipFirstLine)
            continue;
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile() && !url.toLocalFile().isEmpty())
            urls.append(url);
    }
    return urls;
}

QByteArray uriListOf(const QList<QUrl> &urls)
{
    QByteArray list;
    for (const QUrl &url : urls)
        list += url.toEncoded() + "\r\n";
    return list;
}

std::optional<QByteArray> pngOf(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}

// Image formats besides PNG that are converted to PNG, TIFF first, then what else the clipboard
// offers that Qt can read, in the clipboard's order.
QStringList convertibleImageTypes(const QStringList &types)
{
    static const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    QStringList result;
    if (types.contains(PasteboardType::Tiff))
        result.append(PasteboardType::Tiff);
    for (const QString &type : types) {
        if (!type.startsWith(QLatin1String("image/")) || type == PasteboardType::Png
            || type == PasteboardType::Tiff)
            continue;
        if (readable.contains(type.toLatin1()))
            result.append(type);
    }
    return result;
}

// Decodes with the decoder the type names and no other: left to guess from the bytes, Qt would
// hand SVG offered under any image type to its SVG decoder. SVG itself is decoded only when it
// refers to nothing outside itself (SvgGuard), a picture only when its claims fit (DecoderGuard),
// and no image is decoded beyond the pixel limit.
// Nothing when the content is refused for good (trying it again would only repeat the refusal);
// a null image when it does not decode.
std::optional<QImage> decodedImage(const QString &type, const QByteArray &bytes)
{
    const QList<QByteArray> formats = QImageReader::imageFormatsForMimeType(type.toLatin1());
    if (formats.isEmpty())
        return QImage();
    const QByteArray format = formats.first();
    if (format.startsWith("svg") && !SvgGuard::isSelfContained(bytes)) {
        qCInfo(lcClipboard).noquote()
            << QStringLiteral("skip %1: the drawing refers to outside resources").arg(type);
        return std::nullopt;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    if (!DecoderGuard::claimsFit(&buffer, qint64(ClipboardMonitor::DecodeLimitMB) * 1024 * 1024)) {
        qCInfo(lcClipboard).noquote()
            << QStringLiteral("skip %1: its headers claim more bytes than it holds or more "
                              "pixels than the decode limit")
                   .arg(type);
        return std::nullopt;
    }
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAllocationLimit(ClipboardMonitor::DecodeLimitMB);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() * 4
            > qint64(ClipboardMonitor::DecodeLimitMB) * 1024 * 1024) {
        qCInfo(lcClipboard).noquote()
            << QStringLiteral("skip %1: %2×%3 pixels exceed the decode limit")
                   .arg(type)
                   .arg(size.width())
                   .arg(size.height());
        return std::nullopt;
    }
    return reader.read();
}

// A copy whose owner went away before its content could be read is named, so that the user can
// tell a copy the history missed from one never made.
void logOwnerLeft(qint64 change)
{
    qCInfo(lcClipboard).noquote()
        << QStringLiteral("change %1 not captured: its owner left the clipboard before its "
                          "content could be read")
               .arg(change);
}

} // namespace

ClipboardMonitor::ClipboardMonitor(Pasteboard &pasteboard, WindowSystem &windows,
                                   SecureInput &secureInput, const AppSettings &settings,
                                   MusicMetadataService::PendingTracks &pendingTracks,
                                   QObject *parent)
    : QObject(parent)
    , m_pasteboard(pasteboard)
    , m_windows(windows)
    , m_secureInput(secureInput)
    , m_settings(settings)
    , m_pendingTracks(pendingTracks)
    , m_lastChangeCount(pasteboard.changeCount())
{
    connect(&m_timer, &QTimer::timeout, this, &ClipboardMonitor::tick);
    m_pasteboard.setChangeAnnouncedHandler([this] { onChangeAnnounced(); });
}

ClipboardMonitor::~ClipboardMonitor()
{
    m_pasteboard.setChangeAnnouncedHandler({});
}

void ClipboardMonitor::onChangeAnnounced()
{
    // The announcement comes from inside the platform's event handling, and one owner change
    // arrives as several events: the read waits until they are all handled, and runs once.
    if (!isRunning() || m_announcedReadQueued)
        return;
    m_announcedReadQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_announcedReadQueued = false;
            if (isRunning())
                tick();
        },
        Qt::QueuedConnection);
}

void ClipboardMonitor::start(std::chrono::milliseconds interval)
{
    m_timer.stop();
    m_timer.start(interval);
}

void ClipboardMonitor::stop()
{
    m_timer.stop();
}

void ClipboardMonitor::dropRetry()
{
    m_retryChangeCount.reset();
    m_retriesLeft = 0;
}

void ClipboardMonitor::resync()
{
    m_lastChangeCount = m_pasteboard.changeCount();
    dropRetry();
}

void ClipboardMonitor::writeString(const QString &text)
{
    m_pasteboard.write(PasteboardPayload::plainText(text));
    resync();
}

// What a reading of the clipboard needs to know of the settings, as values: it runs on the
// platform's reading thread.
struct ClipboardMonitor::CaptureRules
{
    bool ignoreConfidential = false;
    bool ignoreTransient = false;
};

// What one reading of a change found.
struct ClipboardMonitor::CaptureRead
{
    enum class Kind {
        // Handled without a capture: markers, refused or app-internal content.
        skipped,
        captured,
        // The music player's data: its text is captured and replaces the data.
        musicTrack,
        // Nothing to take yet: tried again on later ticks.
        nothing,
    };
    Kind kind = Kind::nothing;
    CapturedContent content;
    PasteboardPayload keep;
    std::optional<MusicMetadataService::Track> track;
    QStringList types;
};

void ClipboardMonitor::tick()
{
    if (m_reading) {
        // Looked at again once the reading in progress has ended.
        m_tickedWhileReading = true;
        return;
    }
    const qint64 count = m_pasteboard.changeCount();
    // A change whose content had not arrived yet when the clipboard changed again.
    std::optional<qint64> unread = m_retryChangeCount == count ? m_retryChangeCount : std::nullopt;
    const bool fresh = count != m_lastChangeCount;
    if (fresh) {
        unread = m_retryChangeCount;
        m_lastChangeCount = count;
        dropRetry();
        // The probe grabs the keyboard for an instant, which the focused window notices, so it
        // runs only for a change that is new, never on idle ticks.
        if (m_secureInput.isSecureInputActive()) {
            qCInfo(lcClipboard).noquote()
                << QStringLiteral("change %1 not captured: another program holds the keyboard "
                                  "(secure input)")
                       .arg(count);
            return;
        }
    } else {
        if (m_retryChangeCount != count || m_retriesLeft < 1)
            return;
        --m_retriesLeft;
    }

    // Content the program put there itself (a write that was not followed by a resync, or the
    // content put back after an owner exited) is never captured.
    if (m_pasteboard.isOwnContent()) {
        // A change still waiting for its content was put back over: its owner went away first.
        // The put-back may itself be counted as a change before this tick sees it, or be made
        // before this tick first looks at the change.
        if (!unread && fresh && m_pasteboard.ownerLeft(count))
            unread = count;
        if (unread)
            logOwnerLeft(*unread);
        dropRetry();
        return;
    }
    // Its owner went away before the content was read, and took it along: reading (again) would
    // find nothing, and the put-back that follows is not the change.
    if (m_pasteboard.ownerLeft(count)) {
        logOwnerLeft(count);
        dropRetry();
        return;
    }

    // The application is taken when the change is seen, not when its content has arrived.
    const std::optional<AppIdentity> app = m_windows.frontmostApp();
    const CaptureRules rules { .ignoreConfidential = m_settings.ignoreConfidential(),
                               .ignoreTransient = m_settings.ignoreTransient() };
    m_reading = true;
    // Another program's content can be large or slow to arrive: the platform reads it where the
    // GUI thread does not wait (the task captures only values).
    m_pasteboard.readContent(
        [rules, count, app, self = QPointer<ClipboardMonitor>(this)](PasteboardReader &reader) {
            auto read = std::make_shared<const CaptureRead>(readCapture(reader, rules));
            return std::function<void()>([self, count, app, read] {
                if (self)
                    self->onContentRead(count, app, *read);
            });
        });
}

void ClipboardMonitor::onContentRead(qint64 count, const std::optional<AppIdentity> &app,
                                     const CaptureRead &read)
{
    m_reading = false;
    switch (read.kind) {
    case CaptureRead::Kind::skipped:
        dropRetry();
        break;
    case CaptureRead::Kind::captured:
        dropRetry();
        deliver(read.content, read.keep, app);
        break;
    case CaptureRead::Kind::musicTrack:
        dropRetry();
        qCDebug(lcClipboard).noquote()
            << QStringLiteral("music metadata hit (hasDuration: %1)")
                   .arg(read.track->duration() ? QLatin1String("true") : QLatin1String("false"));
        m_pendingTracks.rememberPending(*read.track, ContentHasher::hash(read.content).toString());
        if (m_onCapture)
            m_onCapture(read.content, app);
        // The card's text replaces the player's data; writing it is not a new change.
        writeString(read.content.asText()->text);
        break;
    case CaptureRead::Kind::nothing:
        if (count != m_lastChangeCount) {
            // A resync while reading: the change is handled.
        } else if (m_pasteboard.ownerLeft(count)) {
            // The reading found nothing because the owner had gone: no retry can find more.
            dropRetry();
            logOwnerLeft(count);
        } else if (m_retryChangeCount == count) {
            if (m_retriesLeft < 1) {
                dropRetry();
                qCDebug(lcClipboard).noquote()
                    << QStringLiteral("capture gave up on change %1 after retries").arg(count);
            }
        } else {
            m_retryChangeCount = count;
            m_retriesLeft = MaxRetries;
            qCDebug(lcClipboard).noquote()
                << QStringLiteral("capture miss on change %1, types=%2; retrying")
                       .arg(count)
                       .arg(bracketedList(read.types));
        }
        break;
    }
    if (std::exchange(m_tickedWhileReading, false) && isRunning())
        QMetaObject::invokeMethod(this, &ClipboardMonitor::tick, Qt::QueuedConnection);
}

void ClipboardMonitor::deliver(const CapturedContent &content, const PasteboardPayload &keep,
                               const std::optional<AppIdentity> &app)
{
    if (m_onCapture && m_onCapture(content, app))
        m_pasteboard.setKeepAlive(keep);
}

ClipboardMonitor::CaptureRead ClipboardMonitor::readCapture(PasteboardReader &reader,
                                                            const CaptureRules &rules)
{
    const QStringList types = reader.types();
    CaptureRead read;
    if (rules.ignoreConfidential && isConcealed(reader, types)) {
        read.kind = CaptureRead::Kind::skipped;
        return read;
    }
    if (rules.ignoreTransient
        && (types.contains(PasteboardType::Transient)
            || types.contains(PasteboardType::AutoGenerated))) {
        read.kind = CaptureRead::Kind::skipped;
        return read;
    }
    read = readContent(reader, types);
    read.types = types;
    return read;
}

bool ClipboardMonitor::isConcealed(PasteboardReader &reader, const QStringList &types)
{
    if (types.contains(PasteboardType::Concealed))
        return true;
    // What Linux password managers (KeePassXC, KDE's own) offer beside a secret.
    if (types.contains(PasteboardType::KdePasswordManagerHint)) {
        const auto hint = reader.data(PasteboardType::KdePasswordManagerHint);
        return hint && hint->trimmed() == "secret";
    }
    return false;
}

ClipboardMonitor::CaptureRead ClipboardMonitor::readContent(PasteboardReader &reader,
                                                            const QStringList &types)
{
    const auto captured = [](const CapturedContent &content, const PasteboardPayload &keep) {
        CaptureRead read;
        read.kind = CaptureRead::Kind::captured;
        read.content = content;
        read.keep = keep;
        return read;
    };
    CaptureRead skipped;
    skipped.kind = CaptureRead::Kind::skipped;

    // 1. Files.
    QList<QUrl> urls;
    if (auto list = reader.data(PasteboardType::UriList))
        urls = fileURLsFromList(*list, false);
    if (urls.isEmpty()) {
        if (auto list = reader.data(PasteboardType::GnomeCopiedFiles))
            urls = fileURLsFromList(*list, true);
    }
    if (!urls.isEmpty()) {
        // A list the history cannot store whole (a line break in a path) would come back as
        // other files: it is not taken, nor kept alive for when its owner exits.
        QStringList paths;
        paths.reserve(urls.size());
        for (const QUrl &url : std::as_const(urls))
            paths.append(URLCleaner::fileSystemPath(url));
        if (!FilePaths::canStore(paths)) {
            qCInfo(lcClipboard).noquote()
                << QStringLiteral("skip a file list with a line break in a path (%1 file(s))")
                       .arg(urls.size());
            return skipped;
        }
        const QStringList &roots = containerRoots();
        for (const QUrl &url : std::as_const(urls)) {
            const QString path = QDir::cleanPath(url.toLocalFile());
            const bool inContainer
                = std::any_of(roots.cbegin(), roots.cend(),
                              [&](const QString &root) { return path.startsWith(root); });
            if (!inContainer) {
                PasteboardPayload keep;
                keep.set(PasteboardType::UriList, uriListOf(urls));
                keep.set(PasteboardType::GnomeCopiedFiles,
                         "copy\n" + uriListOf(urls).replace("\r\n", "\n").trimmed());
                return captured(CapturedContent::fileURLs(urls), keep);
            }
        }
        // File names are what the user copied, so only their number is logged.
        qCDebug(lcClipboard).noquote()
            << QStringLiteral("skip app-internal container paths (%1 file(s))").arg(urls.size());
        return skipped;
    }

    // 2. Rich text, with its plain text.
    auto rtf = reader.data(PasteboardType::Rtf);
    if (!rtf)
        rtf = reader.data(PasteboardType::RtfApplication);
    if (rtf) {
        const auto plain = reader.string();
        if (plain && !plain->trimmed().isEmpty()) {
            PasteboardPayload keep = PasteboardPayload::plainText(*plain);
            if (ContentRecognition::markdownHeuristic(*plain))
                return captured(CapturedContent::text(*plain), keep);
            QByteArray document = *rtf;
            if (!rtfHasFormatting(document)) {
                if (auto html = reader.data(PasteboardType::Html)) {
                    if (auto converted = rtfFromHTML(*html))
                        document = *converted;
                }
            }
            keep.set(PasteboardType::Rtf, document);
            return captured(CapturedContent::rtf(document, *plain), keep);
        }
    }

    // 3. PNG, as it is.
    if (auto png = reader.data(PasteboardType::Png)) {
        PasteboardPayload keep;
        keep.set(PasteboardType::Png, *png);
        return captured(CapturedContent::image(*png), keep);
    }

    // 4. TIFF and the other images Qt reads, converted to PNG.
    bool imageRefused = false;
    for (const QString &type : convertibleImageTypes(types)) {
        const auto bytes = reader.data(type);
        if (!bytes)
            continue;
        const std::optional<QImage> image = decodedImage(type, *bytes);
        imageRefused = imageRefused || !image;
        if (auto png = image ? pngOf(*image) : std::nullopt) {
            PasteboardPayload keep;
            keep.set(PasteboardType::Png, *png);
            return captured(CapturedContent::image(*png), keep);
        }
    }

    // 4b. HTML: where browsers, mail and office programs on Linux put their rich text (RTF is
    // rare here). It becomes rich text through the program's own HTML import and RTF writer;
    // after the images, since a copied picture comes with an HTML <img> of itself.
    if (auto html = reader.data(PasteboardType::Html)) {
        if (auto rich = richTextFromHTML(*html, reader.string())) {
            PasteboardPayload keep = PasteboardPayload::plainText(rich->plain);
            keep.set(PasteboardType::Html, *html);
            keep.set(PasteboardType::Rtf, rich->rtf);
            return captured(CapturedContent::rtf(rich->rtf, rich->plain), keep);
        }
    }

    // 5. Plain text, as its UTF-8: one copy serves the clipboard kept alive, the hash and the
    // stored row, and a huge text is decoded only once it is stored.
    const auto utf8 = reader.utf8String();
    if (!utf8 || TextUtils::isBlankUtf8(*utf8))
        return imageRefused ? skipped : CaptureRead {};
    if (types.contains(MusicMetadataService::flavor)) {
        const auto metadata = reader.data(MusicMetadataService::flavor);
        if (auto track = metadata ? MusicMetadataService::parse(*metadata) : std::nullopt) {
            CaptureRead read;
            read.kind = CaptureRead::Kind::musicTrack;
            read.content = CapturedContent::text(MusicMetadataService::displayText(*track));
            read.track = std::move(track);
            return read;
        }
    }
    PasteboardPayload keep;
    keep.set(PasteboardType::PlainTextUtf8, *utf8);
    return captured(CapturedContent::fromUtf8(*utf8), keep);
}

bool ClipboardMonitor::rtfHasFormatting(const QByteArray &rtf)
{
    const QByteArray head = rtf.left(RtfScanLimit);
    QString text;
    bool ascii = std::all_of(head.cbegin(), head.cend(),
                             [](char c) { return static_cast<uchar>(c) < 0x80; });
    if (ascii) {
        text = QString::fromLatin1(head);
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8(head);
        if (utf8.hasError())
            return true;
    }
    static const QRegularExpression bold(QStringLiteral(R"(\\b(?![a-z]))"));
    static const QRegularExpression italic(QStringLiteral(R"(\\i(?![a-z0-9]))"));
    return text.contains(bold) || text.contains(italic) || text.contains(QLatin1String("\\ul"));
}

std::optional<QByteArray> ClipboardMonitor::rtfFromHTML(const QByteArray &html)
{
    const auto document = RichText::documentFromHtml(html);
    if (!document || document->isEmpty())
        return std::nullopt;
    QByteArray rtf = RtfWriter::write(*document);
    if (rtf.isEmpty())
        return std::nullopt;
    return rtf;
}

std::optional<ClipboardMonitor::HtmlRichText>
ClipboardMonitor::richTextFromHTML(const QByteArray &html, const std::optional<QString> &offered)
{
    // Markdown the program offers as plain text beside its HTML rendering stays a note.
    const bool offeredText = offered && !offered->trimmed().isEmpty();
    if (offeredText && ContentRecognition::markdownHeuristic(*offered))
        return std::nullopt;
    const auto document = RichText::documentFromHtml(html);
    if (!document || document->isEmpty())
        return std::nullopt;
    // The program's own plain text when it offers one, as with RTF; else the document's.
    const QString plain = offeredText ? *offered : RichText::plainText(*document);
    if (plain.trimmed().isEmpty())
        return std::nullopt;
    QByteArray rtf = RtfWriter::write(*document);
    if (rtf.isEmpty())
        return std::nullopt;
    return HtmlRichText { std::move(rtf), plain };
}

const QStringList &ClipboardMonitor::containerRoots()
{
    static const QStringList roots { QDir::homePath() + QLatin1String("/.var/app/") };
    return roots;
}

} // namespace mopsel
