// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Panel/KeptWrites.h"

#include <cmath>
#include <cstring>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QtEndian>

#include "Core/Support/FileKind.h"
#include "Core/Support/Logging.h"

using namespace Qt::StringLiterals;

namespace mopsel::KeptWrites {

namespace {

// On disk these eight bytes come first, then the format version and the entry count as 32-bit
// numbers, the entries one after another, and a SHA-256 of all that precedes it. encode() builds
// this in memory through a Writer and save() puts it in one folder; load() reads each folder's
// file and hands the bytes to decode(), which takes them apart with a Reader. Writer and Reader
// calls must mirror each other field by field, since nothing in the file names a field.
constexpr char magic[8] = { 'M', 'P', 'S', 'L', 'W', 'A', 'I', 'T' };
constexpr qsizetype digestBytes = 32;
// Magic, version and count: 8 + 4 + 4 = 16 bytes. With the 32 of the digest, a file without
// entries has 48.
constexpr qsizetype headerBytes = qsizetype(sizeof(magic)) + 4 + 4;

// These numbers are stored in the files, as are those of ContentKind: renumbering one would make a
// file kept earlier be misread or refused.
enum class EntryKind : quint8 {
    copy = 1,
    move = 2,
};

enum class ContentKind : quint8 {
    text = 1,
    files = 2,
    image = 3,
    rtf = 4,
};

// Bounds of what the program writes itself; anything beyond is no file of ours.
constexpr qsizetype maxNameBytes = 4096;
constexpr qsizetype maxHashBytes = 256;
constexpr quint32 maxFiles = 100'000;
constexpr qsizetype maxUrlBytes = 64 * 1024;
// The smallest entry: a move with an empty hash.
constexpr qsizetype minEntryBytes = 1 + 8 + 8 + 8 + 1;
// 2100-01-01: a later time is no time a copy was made.
constexpr double latestTime = 4102444800.0;

constexpr QByteArrayView pngSignature("\x89PNG\r\n\x1a\n", 8);

// Appends fields back to back, without padding or tags. Numbers are little-endian whatever the
// machine.
class Writer
{
public:
    void u8(quint8 value) { m_bytes.append(char(value)); }
    void u32(quint32 value)
    {
        char raw[4];
        qToLittleEndian(value, raw);
        m_bytes.append(raw, 4);
    }
    void u64(quint64 value)
    {
        char raw[8];
        qToLittleEndian(value, raw);
        m_bytes.append(raw, 8);
    }
    // The bit pattern is stored, not a decimal text, so a time comes back exactly as it was.
    void f64(double value)
    {
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        u64(bits);
    }
    // The length goes first as 64 bits, so an empty blob still takes eight bytes.
    void blob(QByteArrayView bytes)
    {
        u64(quint64(bytes.size()));
        m_bytes.append(bytes);
    }
    // The presence byte keeps a missing text apart from an empty one: missing is the single byte
    // 0, empty is a 1 followed by a length of 0, nine bytes in all.
    void optionalText(const std::optional<QString> &text)
    {
        u8(text ? 1 : 0);
        if (text)
            blob(text->toUtf8());
    }
    QByteArray &bytes() { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Reads what the Writer wrote; every read checks what is left first, and the first failure
// sticks with its reason.
class Reader
{
public:
    // Only a view is held, and take() and blob() return views into the same memory, so the
    // caller's bytes must outlive the reader and whatever was taken from it without a copy.
    explicit Reader(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }

    bool ok() const { return m_failure.isEmpty(); }
    const QString &failure() const { return m_failure; }
    qsizetype left() const { return m_bytes.size() - m_at; }
    void fail(const QString &why)
    {
        if (m_failure.isEmpty())
            m_failure = why;
    }

    // After a failure nothing more is taken and the number reads built on this return 0, so a
    // caller may do several reads in a row and ask ok() once. An empty result is no sign of
    // failure by itself, as take(0) succeeds; ask ok().
    QByteArrayView take(qsizetype count)
    {
        if (!ok() || count < 0 || count > left()) {
            fail(u"cut short at byte %1"_s.arg(m_at));
            return {};
        }
        const QByteArrayView part = m_bytes.sliced(m_at, count);
        m_at += count;
        return part;
    }
    quint8 u8()
    {
        const QByteArrayView raw = take(1);
        return raw.isEmpty() ? 0 : quint8(raw.front());
    }
    quint32 u32()
    {
        const QByteArrayView raw = take(4);
        return raw.size() == 4 ? qFromLittleEndian<quint32>(raw.data()) : 0;
    }
    quint64 u64()
    {
        const QByteArrayView raw = take(8);
        return raw.size() == 8 ? qFromLittleEndian<quint64>(raw.data()) : 0;
    }
    double f64()
    {
        const quint64 bits = u64();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    QByteArrayView blob(qsizetype maxBytes, const char *what)
    {
        const quint64 size = u64();
        // Compared unsigned, before the cast below: a length of 2^63 or more would turn negative
        // as a qsizetype. The bound is the smaller of the field's own limit and what is left.
        if (ok() && size > quint64(std::min(maxBytes, left()))) {
            fail(u"%1 of %2 bytes where %3 are left"_s.arg(QLatin1String(what))
                     .arg(size)
                     .arg(left()));
            return {};
        }
        return take(qsizetype(size));
    }
    std::optional<QString> text(qsizetype maxBytes, const char *what)
    {
        const QByteArrayView raw = blob(maxBytes, what);
        if (!ok())
            return std::nullopt;
        if (!raw.isValidUtf8()) {
            fail(u"%1 is no UTF-8 text"_s.arg(QLatin1String(what)));
            return std::nullopt;
        }
        return QString::fromUtf8(raw);
    }
    // No value means either that the text was absent or that the read failed; only ok() tells the
    // two apart.
    std::optional<QString> optionalText(qsizetype maxBytes, const char *what)
    {
        const quint8 present = u8();
        if (present > 1)
            fail(u"%1 has a presence byte of %2"_s.arg(QLatin1String(what)).arg(present));
        if (!ok() || present == 0)
            return std::nullopt;
        return text(maxBytes, what);
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    QString m_failure;
};

// Needs entry.copy to be set; encode() comes here only for entries that are no move. Each branch
// writes the kind, the application's identifier and name, then the content, because readEntry()
// takes the first three before readContent() takes the rest.
void writeCopy(Writer &out, const Entry &entry)
{
    const CapturedContent &copy = *entry.copy;
    if (const CapturedContent::Text *text = copy.asText()) {
        out.u8(quint8(ContentKind::text));
        out.optionalText(entry.appBundleID);
        out.optionalText(entry.appName);
        // Bytes already held as UTF-8 are written as they are; the QString is encoded only when
        // there are none and the text is not marked undecoded. The temporary array from toUtf8()
        // lives until the end of this statement, by which time blob() has copied it.
        out.blob(text->isUndecoded() || !text->utf8.isEmpty()
                     ? QByteArrayView(text->utf8)
                     : QByteArrayView(text->text.toUtf8()));
    } else if (const CapturedContent::FileURLs *files = copy.asFileURLs()) {
        out.u8(quint8(ContentKind::files));
        out.optionalText(entry.appBundleID);
        out.optionalText(entry.appName);
        out.u32(quint32(files->urls.size()));
        for (const QUrl &url : files->urls)
            out.blob(url.toEncoded());
    } else if (const CapturedContent::Image *image = copy.asImage()) {
        out.u8(quint8(ContentKind::image));
        out.optionalText(entry.appBundleID);
        out.optionalText(entry.appName);
        out.blob(image->pngData);
    } else if (const CapturedContent::Rtf *rtf = copy.asRtf()) {
        out.u8(quint8(ContentKind::rtf));
        out.optionalText(entry.appBundleID);
        out.optionalText(entry.appName);
        out.blob(rtf->data);
        out.blob(rtf->plain.toUtf8());
    }
}

// Takes what follows the application's name. Whenever it returns nothing, the reader holds the
// reason, and decode() relies on that to refuse the file.
std::optional<CapturedContent> readContent(Reader &in, ContentKind kind)
{
    switch (kind) {
    case ContentKind::text: {
        const QByteArrayView utf8 = in.blob(maxFileBytes, "a text");
        if (!in.ok())
            return std::nullopt;
        if (utf8.isEmpty() || !utf8.isValidUtf8()) {
            in.fail(u"a text is empty or no UTF-8"_s);
            return std::nullopt;
        }
        // toByteArray() makes a copy, which the content needs because the buffer being read goes
        // away after decoding.
        return CapturedContent::fromUtf8(utf8.toByteArray());
    }
    case ContentKind::files: {
        const quint32 count = in.u32();
        // Each link takes at least the eight bytes of its length, so 1000 files cannot fit in
        // fewer than 8000 bytes. Testing maxFiles first keeps the multiplication small.
        if (in.ok() && (count == 0 || count > maxFiles || qsizetype(count) * 8 > in.left())) {
            in.fail(u"a file list of %1 files"_s.arg(count));
            return std::nullopt;
        }
        QList<QUrl> urls;
        for (quint32 i = 0; i < count && in.ok(); ++i) {
            const QByteArrayView raw = in.blob(maxUrlBytes, "a file link");
            const QUrl url = QUrl::fromEncoded(raw.toByteArray(), QUrl::StrictMode);
            // A link of another scheme, or one without a path, refuses the whole file. The URL is
            // still appended below, but the list is dropped once ok() is false.
            if (in.ok() && (!url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty()))
                in.fail(u"a file list holds no file link"_s);
            urls.append(url);
        }
        if (!in.ok())
            return std::nullopt;
        return CapturedContent::fileURLs(std::move(urls));
    }
    case ContentKind::image: {
        const QByteArrayView png = in.blob(maxFileBytes, "a picture");
        if (in.ok() && !png.startsWith(pngSignature))
            in.fail(u"a picture is no PNG"_s);
        if (!in.ok())
            return std::nullopt;
        return CapturedContent::image(png.toByteArray());
    }
    case ContentKind::rtf: {
        const QByteArrayView data = in.blob(maxFileBytes, "a rich text");
        const QByteArray kept = data.toByteArray();
        const std::optional<QString> plain = in.text(maxFileBytes, "a rich text's plain text");
        if (in.ok() && kept.isEmpty())
            in.fail(u"a rich text is empty"_s);
        if (!in.ok() || !plain)
            return std::nullopt;
        return CapturedContent::rtf(kept, *plain);
    }
    }
    // Reached by a kind byte that no case lists. The enum's underlying type is quint8, so casting
    // any byte to it is well defined and an unknown one simply falls out of the switch.
    in.fail(u"a copy of kind %1"_s.arg(int(kind)));
    return std::nullopt;
}

// The kind and the time are common to both sorts of entry and come first. As with readContent(),
// an empty result goes with a failure set in the reader.
std::optional<Entry> readEntry(Reader &in)
{
    Entry entry;
    const quint8 kind = in.u8();
    entry.madeAt = in.f64();
    if (in.ok() && !(std::isfinite(entry.madeAt) && entry.madeAt > 0 && entry.madeAt < latestTime))
        in.fail(u"a time of %1"_s.arg(entry.madeAt));
    if (!in.ok())
        return std::nullopt;
    switch (EntryKind(kind)) {
    case EntryKind::copy: {
        const quint8 content = in.u8();
        entry.appBundleID = in.optionalText(maxNameBytes, "an application's identifier");
        entry.appName = in.optionalText(maxNameBytes, "an application's name");
        if (!in.ok())
            return std::nullopt;
        entry.copy = readContent(in, ContentKind(content));
        if (!entry.copy)
            return std::nullopt;
        return entry;
    }
    case EntryKind::move: {
        const qint64 id = qint64(in.u64());
        const std::optional<QString> hash = in.text(maxHashBytes, "a moved item's hash");
        const quint8 restore = in.u8();
        // The id was stored as its unsigned bit pattern, so one with the top bit set comes back
        // negative and is refused along with 0.
        if (in.ok() && (id <= 0 || restore > 1))
            in.fail(u"a move of item %1"_s.arg(id));
        if (!in.ok() || !hash)
            return std::nullopt;
        entry.movedId = ItemId { id };
        entry.movedHash = ContentHash(*hash);
        entry.restoreHistory = restore == 1;
        return entry;
    }
    }
    in.fail(u"an entry of kind %1"_s.arg(kind));
    return std::nullopt;
}

// Returns the new path, or an empty string when the rename failed. QFile::rename() does not
// overwrite, so a target that already exists counts as a failure and the file stays where it was.
QString setAside(const QString &path)
{
    const QString target
        = path + u".set-aside-"_s + QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss");
    return QFile::rename(path, target) ? target : QString();
}

} // namespace

QByteArray encode(const QList<Entry> &entries)
{
    Writer out;
    out.bytes().append(magic, sizeof magic);
    out.u32(formatVersion);
    out.u32(quint32(entries.size()));
    for (const Entry &entry : entries) {
        out.u8(quint8(entry.isMove() ? EntryKind::move : EntryKind::copy));
        out.f64(entry.madeAt);
        if (entry.isMove()) {
            out.u64(quint64(entry.movedId.value));
            out.blob(entry.movedHash.toString().toUtf8());
            out.u8(entry.restoreHistory ? 1 : 0);
        } else {
            writeCopy(out, entry);
        }
    }
    // The argument is computed before append() runs, so the digest covers the header and the
    // entries but not itself.
    out.bytes().append(QCryptographicHash::hash(out.bytes(), QCryptographicHash::Sha256));
    // bytes() returns a reference, so without the move the whole buffer would be shared or copied
    // instead of handed over.
    return std::move(out.bytes());
}

Decoded decode(QByteArrayView bytes)
{
    if (bytes.size() > maxFileBytes)
        return { {}, u"%1 bytes, more than the program writes"_s.arg(bytes.size()) };
    // The minimum length also makes the cuts for the body and the digest below valid.
    if (bytes.size() < headerBytes + digestBytes || !bytes.startsWith(QByteArrayView(magic, 8)))
        return { {}, u"not a file of waiting writes"_s };
    const QByteArrayView body = bytes.first(bytes.size() - digestBytes);
    if (QCryptographicHash::hash(body, QCryptographicHash::Sha256) != bytes.last(digestBytes))
        return { {}, u"damaged: its checksum does not match"_s };
    Reader in(body);
    in.take(sizeof magic);
    const quint32 version = in.u32();
    if (version != formatVersion)
        return { {},
                 u"written in format %1, this program reads format %2"_s.arg(version).arg(
                     formatVersion) };
    const quint32 count = in.u32();
    // Bounds the count before reserve() uses it. An entry takes at least 26 bytes, so with 100
    // bytes left a count of 4 is refused, as 100 / 26 gives 3.
    if (qsizetype(count) > in.left() / minEntryBytes)
        return { {}, u"%1 entries in %2 bytes"_s.arg(count).arg(in.left()) };
    Decoded decoded;
    decoded.entries.reserve(count);
    for (quint32 i = 0; i < count && in.ok(); ++i) {
        if (std::optional<Entry> entry = readEntry(in))
            decoded.entries.append(std::move(*entry));
    }
    if (in.ok() && in.left() != 0)
        in.fail(u"%1 bytes after the last entry"_s.arg(in.left()));
    // Entries read before the failure are dropped too, so a caller gets the full list or none.
    if (!in.ok())
        return { {}, in.failure() };
    return decoded;
}

// Folders are tried in the order given until one succeeds. `failures` may therefore hold reasons
// even when `path` is set; only an empty path means that nothing was kept.
Saved save(const QList<Entry> &entries, const QStringList &folders)
{
    Saved saved;
    const QByteArray bytes = encode(entries);
    for (const QString &folder : folders) {
        const QString path = QDir(folder).filePath(fileName.toString());
        if (!QDir().mkpath(folder)) {
            saved.failures.append(folder + u": the folder cannot be made"_s);
            continue;
        }
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Whole or not at all: a quit cut short leaves the file of before, never half a file.
        QSaveFile file(path);
        // The steps run in this order and stop at the first that fails. Permissions are narrowed
        // before the content is written, and commit() alone puts the new file in the place of the
        // old.
        if (!file.open(QIODevice::WriteOnly)
            || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || file.write(bytes) != bytes.size() || !file.commit()) {
            saved.failures.append(path + u": "_s + file.errorString());
            file.cancelWriting();
            continue;
        }
        saved.path = path;
        break;
    }
    // Done only after a commit, so that when every folder fails the earlier files remain. load()
    // reads all the folders, and a file left in another one would bring its entries in a second
    // time.
    if (!saved.path.isEmpty()) {
        for (const QString &folder : folders) {
            const QString other = QDir(folder).filePath(fileName.toString());
            if (other != saved.path && QFileInfo::exists(other))
                QFile::remove(other);
        }
    }
    return saved;
}

Loaded load(const QStringList &folders)
{
    Loaded loaded;
    for (const QString &folder : folders) {
        const QString path = QDir(folder).filePath(fileName.toString());
        const FileKind::Found found = FileKind::at(path);
        if (found.kind == FileKind::Kind::missing)
            continue;
        QString failure;
        QByteArray bytes;
        // Tested before opening: a link could lead to a file elsewhere, and opening something like
        // a pipe could block.
        if (found.kind != FileKind::Kind::regular || found.throughLink) {
            failure = FileKind::describe(found) + u", not a file of the program's own"_s;
        } else if (QFileInfo(path).size() > maxFileBytes) {
            failure = u"%1 bytes, more than the program writes"_s.arg(QFileInfo(path).size());
        } else {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                failure = u"it cannot be read: "_s + file.errorString();
            } else {
                // One byte beyond the limit is asked for, so that a file which grew after the size
                // test is refused by decode() for its size and not silently cut.
                bytes = file.read(maxFileBytes + 1);
            }
        }
        // A reason found before decoding takes the same path as one from decode(), so both end in
        // setting the file aside and logging it.
        Decoded decoded = failure.isEmpty() ? decode(bytes) : Decoded { {}, failure };
        if (!decoded.failure.isEmpty()) {
            const QString movedTo = setAside(path);
            qCWarning(lcStorage).noquote()
                << u"the writes kept at an earlier quit in %1 are refused (%2); the file %3"_s.arg(
                       path, decoded.failure,
                       movedTo.isEmpty() ? u"could not be set aside"_s
                                         : u"is set aside as "_s + movedTo);
            continue;
        }
        loaded.entries.append(std::move(decoded.entries));
        // Only accepted files are listed, so passing the list to remove() leaves those set aside
        // alone.
        loaded.files.append(path);
    }
    return loaded;
}

void remove(const QStringList &files)
{
    for (const QString &path : files)
        QFile::remove(path);
}

} // namespace mopsel::KeptWrites
