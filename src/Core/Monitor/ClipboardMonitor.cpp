// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Monitor/ClipboardMonitor.h"

#include <algorithm>
#include <utility>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextDocument>
#include <QUrl>

#include "Core/Content/SvgGuard.h"
#include "Core/Model/ContentHasher.h"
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
// refers to nothing outside itself (SvgGuard), and no image is decoded beyond the pixel limit.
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

void ClipboardMonitor::tick()
{
    const qint64 count = m_pasteboard.changeCount();
    if (count != m_lastChangeCount) {
        m_lastChangeCount = count;
        dropRetry();
        // The probe grabs the keyboard for an instant, which the focused window notices, so it
        // runs only for a change that is new, never on idle ticks.
        if (m_secureInput.isSecureInputActive())
            return;
    } else {
        if (m_retryChangeCount != count || m_retriesLeft < 1)
            return;
        --m_retriesLeft;
    }

    // Content the program put there itself (a write that was not followed by a resync, or the
    // content put back after an owner exited) is never captured.
    if (m_pasteboard.isOwnContent()) {
        dropRetry();
        return;
    }

    const QStringList types = m_pasteboard.types();
    if (m_settings.ignoreConfidential() && isConcealed(types)) {
        dropRetry();
        return;
    }
    if (m_settings.ignoreTransient()
        && (types.contains(PasteboardType::Transient)
            || types.contains(PasteboardType::AutoGenerated))) {
        dropRetry();
        return;
    }
    if (attemptCapture(types)) {
        dropRetry();
        return;
    }
    if (m_retryChangeCount == count) {
        if (m_retriesLeft > 0)
            return;
        dropRetry();
        qCDebug(lcClipboard).noquote()
            << QStringLiteral("capture gave up on change %1 after retries").arg(count);
        return;
    }
    m_retryChangeCount = count;
    m_retriesLeft = MaxRetries;
    qCDebug(lcClipboard).noquote()
        << QStringLiteral("capture miss on change %1, types=%2; retrying")
               .arg(count)
               .arg(bracketedList(types));
}

bool ClipboardMonitor::isConcealed(const QStringList &types) const
{
    if (types.contains(PasteboardType::Concealed))
        return true;
    // What Linux password managers (KeePassXC, KDE's own) offer beside a secret.
    if (types.contains(PasteboardType::KdePasswordManagerHint)) {
        const auto hint = m_pasteboard.data(PasteboardType::KdePasswordManagerHint);
        return hint && hint->trimmed() == "secret";
    }
    return false;
}

bool ClipboardMonitor::attemptCapture(const QStringList &types)
{
    const std::optional<AppIdentity> app = m_windows.frontmostApp();
    const auto deliver = [&](const CapturedContent &content, const PasteboardPayload &keep) {
        if (m_onCapture && m_onCapture(content, app))
            m_pasteboard.setKeepAlive(keep);
        return true;
    };

    // 1. Files.
    QList<QUrl> urls;
    if (auto list = m_pasteboard.data(PasteboardType::UriList))
        urls = fileURLsFromList(*list, false);
    if (urls.isEmpty()) {
        if (auto list = m_pasteboard.data(PasteboardType::GnomeCopiedFiles))
            urls = fileURLsFromList(*list, true);
    }
    if (!urls.isEmpty()) {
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
                return deliver(CapturedContent::fileURLs(urls), keep);
            }
        }
        // File names are what the user copied, so only their number is logged.
        qCDebug(lcClipboard).noquote()
            << QStringLiteral("skip app-internal container paths (%1 file(s))").arg(urls.size());
        return true;
    }

    // 2. Rich text, with its plain text.
    auto rtf = m_pasteboard.data(PasteboardType::Rtf);
    if (!rtf)
        rtf = m_pasteboard.data(PasteboardType::RtfApplication);
    if (rtf) {
        const auto plain = m_pasteboard.string();
        if (plain && !plain->trimmed().isEmpty()) {
            PasteboardPayload keep = PasteboardPayload::plainText(*plain);
            if (ContentRecognition::markdownHeuristic(*plain))
                return deliver(CapturedContent::text(*plain), keep);
            QByteArray document = *rtf;
            if (!rtfHasFormatting(document)) {
                if (auto html = m_pasteboard.data(PasteboardType::Html)) {
                    if (auto converted = rtfFromHTML(*html))
                        document = *converted;
                }
            }
            keep.set(PasteboardType::Rtf, document);
            return deliver(CapturedContent::rtf(document, *plain), keep);
        }
    }

    // 3. PNG, as it is.
    if (auto png = m_pasteboard.data(PasteboardType::Png)) {
        PasteboardPayload keep;
        keep.set(PasteboardType::Png, *png);
        return deliver(CapturedContent::image(*png), keep);
    }

    // 4. TIFF and the other images Qt reads, converted to PNG.
    bool imageRefused = false;
    for (const QString &type : convertibleImageTypes(types)) {
        const auto bytes = m_pasteboard.data(type);
        if (!bytes)
            continue;
        const std::optional<QImage> image = decodedImage(type, *bytes);
        imageRefused = imageRefused || !image;
        if (auto png = image ? pngOf(*image) : std::nullopt) {
            PasteboardPayload keep;
            keep.set(PasteboardType::Png, *png);
            return deliver(CapturedContent::image(*png), keep);
        }
    }

    // 5. Plain text.
    const auto plain = m_pasteboard.string();
    if (!plain || plain->trimmed().isEmpty())
        return imageRefused;
    if (types.contains(MusicMetadataService::flavor)) {
        const auto metadata = m_pasteboard.data(MusicMetadataService::flavor);
        if (const auto track = metadata ? MusicMetadataService::parse(*metadata) : std::nullopt) {
            qCDebug(lcClipboard).noquote()
                << QStringLiteral("music metadata hit (hasDuration: %1)")
                       .arg(track->duration() ? QLatin1String("true") : QLatin1String("false"));
            const QString text = MusicMetadataService::displayText(*track);
            const CapturedContent content = CapturedContent::text(text);
            m_pendingTracks.rememberPending(*track, ContentHasher::hash(content));
            if (m_onCapture)
                m_onCapture(content, app);
            // The card's text replaces the player's data; writing it is not a new change.
            writeString(text);
            return true;
        }
    }
    return deliver(CapturedContent::text(*plain), PasteboardPayload::plainText(*plain));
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

const QStringList &ClipboardMonitor::containerRoots()
{
    static const QStringList roots { QDir::homePath() + QLatin1String("/.var/app/") };
    return roots;
}

} // namespace mopsel
