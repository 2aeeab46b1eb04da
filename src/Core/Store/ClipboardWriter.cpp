// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Store/ClipboardWriter.h"

#include <algorithm>

#include <QFileInfo>
#include <QStringList>

#include "Core/Model/FilePaths.h"
#include "Core/RichText/RichText.h"
#include "Core/Store/DragTemp.h"
#include "Platform/Pasteboard.h"

namespace mopsel {
namespace {

// Replaces the Unicode line and paragraph separators with LF, so that programs splitting plain
// text at LF see the same lines.
QString withLineBreaks(QString text)
{
    text.replace(QChar(0x2028), QLatin1Char('\n'));
    text.replace(QChar(0x2029), QLatin1Char('\n'));
    return text;
}

// The plain text of RTF data; nothing when it does not parse.
std::optional<QString> rtfPlainText(const QByteArray &rtf)
{
    if (std::optional<QString> plain = RichText::plainTextOfRtf(rtf))
        return withLineBreaks(*plain);
    return std::nullopt;
}

void setPlainText(PasteboardPayload &payload, const QString &text)
{
    payload.set(PasteboardType::PlainTextUtf8, text.toUtf8());
}

// Letters, marks and digits of every script, and the nine characters a shell leaves alone.
bool needsNoQuoting(char32_t c)
{
    // The argument is a whole code point, so letters beyond the 16-bit range are judged by their
    // own category, not as two surrogates.
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        // The range test comes first: it makes the narrowing to char lossless, so a higher code
        // point can't pass for one of the nine characters.
        return c < 0x80 && QLatin1String("/._-+@%:=").contains(QLatin1Char(char(c)));
    }
}

// The lines of `bytes` (ended by LF or CR LF) other than `line`, joined as they were.
QByteArray withoutLine(const QByteArray &bytes, const QByteArray &line)
{
    QByteArrayList kept;
    for (const QByteArray &part : bytes.split('\n')) {
        const QByteArrayView bare
            = part.endsWith('\r') ? QByteArrayView(part).chopped(1) : QByteArrayView(part);
        if (bare != line)
            kept.append(part);
    }
    return kept.join('\n');
}

// --- file lists ------------------------------------------------------------------------------
// How a file item's paths are read from its content and put on the clipboard; the only place the
// writer splits or encodes a list of files.

// The lines of a file item that name an existing file or folder, in order.
QStringList existingPaths(const QString &content)
{
    // Lines that name nothing on disk are dropped without a notice. Callers report a missing file
    // only when the whole result is empty.
    QStringList paths;
    for (const QString &line : FilePaths::split(content)) {
        if (QFileInfo::exists(line))
            paths.append(line);
    }
    return paths;
}

// Gives one line of shell arguments. The paths "/a b" and "/c" become '/a b' /c, so a space inside
// a name can't be taken for the separator.
QString escapedJoined(const QStringList &paths)
{
    QStringList escaped;
    for (const QString &path : paths)
        escaped.append(ClipboardWriter::shellEscaped(path));
    return escaped.join(QLatin1Char(' '));
}

// Files as file managers and other programs take them from the clipboard.
void setFiles(PasteboardPayload &payload, const QList<QUrl> &urls)
{
    // The two formats end their lines differently. For two files the URI list is "u1\r\nu2\r\n",
    // while the other is "copy\nu1\nu2" with no final line break. withoutLine copes with both when
    // a failed copy is taken out.
    QByteArray uriList;
    QByteArray copied = "copy";
    for (const QUrl &url : urls) {
        const QByteArray encoded = url.toEncoded();
        uriList += encoded + "\r\n";
        copied += '\n' + encoded;
    }
    payload.set(PasteboardType::UriList, uriList);
    payload.set(PasteboardType::GnomeCopiedFiles, copied);
}

void setFilePaths(PasteboardPayload &payload, const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    setFiles(payload, urls);
}

} // namespace

ClipboardWriter::ClipboardWriter(const Storage &storage, Pasteboard &pasteboard, CopyFiller fill)
    : m_attachments(storage)
    , m_pasteboard(pasteboard)
    , m_fill(std::move(fill))
{
    // With a single thread, the copies are filled one after another, off the GUI thread.
    m_copyThread.setMaxThreadCount(1);
}

ClipboardWriter::~ClipboardWriter()
{
    // The wait comes first because a running fill still writes to its target. Reports queued in
    // the meantime are not delivered during the destructor, so their copies are still in
    // m_inFlight and are ended by the loop below.
    m_copyThread.waitForDone();
    // Ends whose report had not arrived: the copies are dropped, not offered again.
    for (const DragTemp::PendingCopy &copy : std::as_const(m_inFlight))
        DragTemp::copyFinished(copy, false);
}

QStringList ClipboardWriter::formatsNamingFiles()
{
    // These formats are held back while a copy is being filled, and onCopyFinished rebuilds
    // exactly these. A new format that carries file names must be added here and encoded there to
    // match.
    return { PasteboardType::UriList, PasteboardType::GnomeCopiedFiles,
             PasteboardType::PlainTextUtf8 };
}

// Returns the path to offer for an item, possibly before its file is filled. Such a path is also
// added to `copying`, which tells writeOut to hold the write. An empty result means that no
// readable file could be made.
QString ClipboardWriter::readablePath(const ClipboardItem &item, QSet<QString> &copying)
{
    DragTemp::Readable readable = DragTemp::readableFile(item);
    // A copy being filled for a drag reports its end to no one here: this write makes one of its
    // own.
    if (readable.copying && !readable.copy && !m_inFlight.contains(readable.path))
        readable = DragTemp::separateReadableFile(item);
    if (readable.copy) {
        // The copy is taken by value, since the worker runs on after this method and `readable`
        // are gone.
        const DragTemp::PendingCopy copy = *readable.copy;
        m_inFlight.insert(copy.target, copy);
        // The worker touches only the two files; its end is reported on the GUI thread, to an
        // object that outlives the copy thread.
        m_copyThread.start([fill = m_fill, copy, separate = readable.separate,
                            results = &m_copyResults, this] {
            // The worker uses only its captured filler and copy. `this` is used in the queued
            // call, which runs in the thread of m_copyResults, so m_inFlight and m_held need no
            // lock.
            const bool filled = fill(copy);
            QMetaObject::invokeMethod(
                results, [this, copy, separate, filled] { onCopyFinished(copy, separate, filled); },
                Qt::QueuedConnection);
        });
    }
    if (readable.copying)
        copying.insert(readable.path);
    return readable.path;
}

// Ends one copy and, when it was the last one the held write waited for, releases that write. If A
// fails while B is still running, A is only noted in `failed`; when B ends, A's lines are taken
// out and the rest is released.
void ClipboardWriter::onCopyFinished(const DragTemp::PendingCopy &copy, bool separate, bool filled)
{
    m_inFlight.remove(copy.target);
    if (separate)
        DragTemp::separateCopyFinished(copy, filled);
    else
        DragTemp::copyFinished(copy, filled);
    // The copy's own bookkeeping is done by now. A write that has since been replaced no longer
    // waits for this target, so the late end of a copy must not release the newer one.
    if (!m_held || !m_held->waiting.remove(copy.target))
        return;
    if (!filled)
        m_held->failed.insert(copy.target);
    if (!m_held->waiting.isEmpty())
        return;
    // A failed copy's name leaves every form the payload gives it, one line each; the attachment
    // never stands in for it. The names are unique in a private folder, so nothing else matches.
    PasteboardPayload resolved;
    // Only the held formats are rebuilt. A format missing from the payload stays missing.
    for (const QString &type : formatsNamingFiles()) {
        std::optional<QByteArray> bytes = m_held->payload.value(type);
        if (!bytes)
            continue;
        for (const QString &failed : std::as_const(m_held->failed)) {
            // The name must be encoded just as it was written, or the line is not found: "a b.png"
            // is inside single quotes in the text, but has "%20" for the space in both URL forms.
            const bool isText = type == PasteboardType::PlainTextUtf8;
            *bytes = withoutLine(*bytes,
                                 isText ? shellEscaped(failed).toUtf8()
                                        : QUrl::fromLocalFile(failed).toEncoded());
        }
        resolved.set(type, *bytes);
    }
    // The held state is cleared before the release, so a write started as a result of the release
    // would not have its own state wiped here.
    m_held.reset();
    m_pasteboard.releaseHeld(resolved);
}

void ClipboardWriter::writeOut(const PasteboardPayload &payload, const QStringList &offeredFiles,
                               const QSet<QString> &copying)
{
    // Dropping m_held makes an earlier held write void: copies still running for it are finished
    // in onCopyFinished but release nothing.
    if (copying.isEmpty()) {
        m_held.reset();
        m_pasteboard.write(payload);
    } else {
        // The state is stored before the clipboard is told, and `copying` becomes the set of
        // targets to wait for.
        m_held = HeldWrite { payload, copying, {} };
        m_pasteboard.writeHeld(payload, formatsNamingFiles());
    }
    // Comes after the new payload has replaced the old one, so older copies are let go only when
    // the clipboard no longer names them.
    DragTemp::releaseCopiesExcept(offeredFiles);
}

// Goes through writeOut like the other writes, so that plain text also ends a held write and
// releases the earlier copies.
void ClipboardWriter::writeText(const QString &text)
{
    writeOut(PasteboardPayload::plainText(text), {}, {});
}

// Reads the attachment first, builds the payload by item type, then hands it to writeOut once.
// `written` becomes true only after that, and the store relies on it to decide on the bump and its
// signal.
ClipboardWriter::Outcome ClipboardWriter::write(const ClipboardItem &item, const Options &options)
{
    const TextTransform &transform = options.transform;
    PasteboardPayload payload;
    QStringList offered;
    Outcome outcome;
    // The notice is set even when there is no text to fall back to. The payload then stays empty
    // and the status is `nothing` rather than `fallback`.
    const auto fallBackTo = [&](const QString &text, L10n::Literal notice) {
        if (!text.isEmpty())
            setPlainText(payload, text);
        outcome.notice = notice;
    };

    // A row naming a file outside the attachment folder puts nothing at all on the clipboard.
    std::optional<QByteArray> attachment;
    // Any failure other than `foreign` just leaves `attachment` empty, and the cases below then
    // fall back to the preview.
    QSet<QString> copying;
    if (item.type == ItemType::rtf || item.type == ItemType::image) {
        Result<QByteArray, AttachmentReader::Failure> read = m_attachments.read(item);
        if (!read && read.error() == AttachmentReader::Failure::foreign)
            return outcome;
        if (read)
            attachment = std::move(read).value();
    }

    switch (item.type) {
    case ItemType::text:
        // The item's own bytes, valid UTF-8 as read: a huge text is neither decoded nor copied
        // on its way out.
        if (transform)
            setPlainText(payload, transform(item.content));
        else
            payload.set(PasteboardType::PlainTextUtf8, item.content.toUtf8());
        break;
    case ItemType::url:
        setPlainText(payload, transform ? transform(item.content) : item.content.toString());
        break;
    case ItemType::rtf: {
        const std::optional<QByteArray> &rtf = attachment;
        if (!rtf) {
            fallBackTo(item.preview,
                       { .en = u"Original content file is missing", .zh = u"原始內容檔已不存在" });
            break;
        }
        const QString plain = rtfPlainText(*rtf).value_or(QString());
        // With a transform only the changed text goes out: the RTF would still carry the unchanged
        // wording, and a program that prefers RTF would paste that.
        if (transform) {
            setPlainText(payload, transform(plain));
        } else {
            if (!options.plainText)
                payload.set(PasteboardType::Rtf, *rtf);
            setPlainText(payload, plain);
        }
        break;
    }
    case ItemType::image: {
        const std::optional<QByteArray> &png = attachment;
        if (!png) {
            fallBackTo(item.preview,
                       { .en = u"Original image file is missing", .zh = u"原始圖檔已不存在" });
            break;
        }
        // The picture itself is not among the held formats, because its bytes are already here.
        // Only the forms that name the readable file depend on the copy.
        payload.set(PasteboardType::Png, *png);
        // An image of which no readable file can be made goes as its picture alone.
        const QString readable = readablePath(item, copying);
        if (readable.isEmpty())
            break;
        offered.append(readable);
        setFilePaths(payload, { readable });
        setPlainText(payload, shellEscaped(readable));
        break;
    }
    case ItemType::file: {
        const QStringList paths = existingPaths(item.content);
        if (paths.isEmpty()) {
            fallBackTo(item.content,
                       { .en = u"Original file is missing", .zh = u"原始檔案已不存在" });
        } else if (paths.size() == 1 && item.imagePath()) {
            const QString readable = readablePath(item, copying);
            setFilePaths(payload, { readable });
            setPlainText(payload, shellEscaped(readable));
        } else {
            setFilePaths(payload, paths);
            setPlainText(payload, escapedJoined(paths));
        }
        break;
    }
    }

    writeOut(payload, offered, copying);
    outcome.written = true;
    // An empty payload is tested first, so a missing original without any fallback text counts as
    // `nothing`.
    if (payload.isEmpty())
        outcome.status = WriteStatus::nothing;
    else
        outcome.status = outcome.notice ? WriteStatus::fallback : WriteStatus::full;
    return outcome;
}

// Merges several items into one list of files and one text. A text, an image and a missing file
// give three lines: the transformed text, the quoted image path and the missing file's stored
// content, with the status `fallback`.
ClipboardWriter::Outcome ClipboardWriter::write(const QList<ClipboardItem> &items,
                                                const TextTransform &transform)
{
    QSet<QString> copying;
    const MergedPayload merged = mergedPayload(items, copying);
    PasteboardPayload payload;
    if (!merged.fileURLs.isEmpty())
        setFiles(payload, merged.fileURLs);
    QStringList lines;
    // Only real content is transformed. Paths must stay exact to work and to be found by
    // withoutLine, and fallback text is left as stored.
    for (const MergedText &entry : merged.texts)
        lines.append(transform && entry.isContent ? transform(entry.text) : entry.text);
    const QString joined = lines.join(QLatin1Char('\n'));
    if (!joined.isEmpty())
        setPlainText(payload, joined);
    // Lists all files on offer, originals as well as copies, so that writeOut releases none of the
    // copies this payload names.
    QStringList offered;
    for (const QUrl &url : merged.fileURLs)
        offered.append(url.toLocalFile());
    writeOut(payload, offered, copying);

    Outcome outcome;
    outcome.written = true;
    if (merged.hasMissing)
        outcome.notice
            = L10n::Literal { .en = u"Some original files are missing", .zh = u"部分原始檔已不存在" };
    if (payload.isEmpty())
        outcome.status = WriteStatus::nothing;
    else
        outcome.status = merged.hasMissing ? WriteStatus::fallback : WriteStatus::full;
    return outcome;
}

// Collects files and texts in item order without touching the clipboard, though readablePath may
// start copies. A missing original sets hasMissing and the remaining items are still merged.
ClipboardWriter::MergedPayload ClipboardWriter::mergedPayload(const QList<ClipboardItem> &items,
                                                              QSet<QString> &copying)
{
    MergedPayload payload;
    const auto fallBackTo = [&](const QString &text) {
        if (!text.isEmpty())
            payload.texts.append({ .text = text, .isContent = false });
        payload.hasMissing = true;
    };
    for (const ClipboardItem &item : items) {
        switch (item.type) {
        case ItemType::text:
        case ItemType::url:
            payload.texts.append({ .text = item.content, .isContent = true });
            break;
        case ItemType::rtf: {
            // Unreadable and unparsable RTF are treated alike here: the preview stands in, marked
            // as not being content so that no transform is applied.
            const Result<QByteArray, AttachmentReader::Failure> rtf = m_attachments.read(item);
            const std::optional<QString> plain = rtf ? rtfPlainText(*rtf) : std::nullopt;
            if (plain)
                payload.texts.append({ .text = *plain, .isContent = true });
            else
                fallBackTo(item.preview);
            break;
        }
        case ItemType::image: {
            // A check is enough because the merged payload carries no picture bytes, only the
            // file's URL and path.
            if (!m_attachments.check(item)) {
                fallBackTo(item.preview);
                break;
            }
            const QString readable = readablePath(item, copying);
            if (readable.isEmpty())
                break;
            payload.fileURLs.append(QUrl::fromLocalFile(readable));
            // Each image path is an entry of its own and thus a whole line of the joined text,
            // which lets withoutLine remove a failed copy without harming its neighbours.
            payload.texts.append({ .text = shellEscaped(readable), .isContent = false });
            break;
        }
        case ItemType::file: {
            const QStringList paths = existingPaths(item.content);
            if (paths.isEmpty()) {
                fallBackTo(item.content);
                break;
            }
            for (const QString &path : paths)
                payload.fileURLs.append(QUrl::fromLocalFile(path));
            payload.texts.append({ .text = escapedJoined(paths), .isContent = false });
            break;
        }
        }
    }
    return payload;
}

QString ClipboardWriter::shellEscaped(const QString &path)
{
    // Decoded to code points, so that a character stored as a surrogate pair is tested as one.
    const QList<uint> scalars = path.toUcs4();
    const bool plain = std::all_of(scalars.cbegin(), scalars.cend(),
                                   [](uint c) { return needsNoQuoting(char32_t(c)); });
    if (plain)
        return path;
    QString quoted = path;
    // A single quote can't be escaped inside single quotes, so each one closes the string, adds an
    // escaped quote and opens it again: it's.png becomes 'it'\''s.png'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace mopsel
