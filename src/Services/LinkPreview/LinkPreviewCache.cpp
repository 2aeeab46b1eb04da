// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/LinkPreview/LinkPreviewCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include "Core/Support/Logging.h"
#include "Services/Images/ImageFileReader.h"

namespace mopsel::LinkPreviewCache {

namespace {

// A preview of exactly this many bytes is not heavy yet, since normalizePreview compares with a
// strict "greater than".
constexpr qint64 kHeavyFileBytes = 204800;

// An empty array stands for failure, and the callers test for that. A quality of -1 leaves the
// choice to Qt's writer.
QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format, quality))
        return {};
    return bytes;
}

// Only ever shrinks: an image whose longer side already fits comes back unchanged. Each side is
// rounded but kept at one pixel or more, so a 3000x1 strip with maxSide 100 becomes 100x1 rather
// than an empty image.
QImage scaledToFit(const QImage &image, int maxSide)
{
    const int longer = std::max(image.width(), image.height());
    if (longer <= maxSide)
        return image;
    const double factor = double(maxSide) / double(longer);
    const int width = std::max(1, int(std::lround(image.width() * factor)));
    const int height = std::max(1, int(std::lround(image.height() * factor)));
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Mean of the strongest colour channel over rows y0 up to but excluding y1, read on a coarse grid
// instead of at every pixel. For a width of 100 the column step is 4, and for 45 rows the row step
// is 5. An empty range or a grid without valid colours counts as fully bright, so looksLetterboxed
// never takes it for a black bar.
double averageBrightness(const QImage &image, int y0, int y1)
{
    if (y0 >= y1)
        return 1.0;
    const int width = image.width();
    const int columnStep = width >= 24 ? width / 24 : 1;
    const int rowStep = y1 - y0 >= 8 ? (y1 - y0) / 8 : 1;
    double sum = 0;
    int count = 0;
    for (int y = y0; y < y1; y += rowStep) {
        for (int x = 0; x < width; x += columnStep) {
            const QColor color = image.pixelColor(x, y).toRgb();
            if (!color.isValid())
                continue;
            // Taking the strongest channel keeps a saturated colour such as pure blue from passing
            // as dark.
            sum += std::max({ color.redF(), color.greenF(), color.blueF() });
            ++count;
        }
    }
    return count == 0 ? 1.0 : sum / count;
}

QString filePath(const QString &dir, const QString &name)
{
    return QDir(dir).filePath(name);
}

void makePrivate(const QString &path)
{
    ::chmod(QFile::encodeName(path).constData(), 0600);
}

// Folder entries by name in ascending order; nothing when the folder cannot be listed.
std::optional<QStringList> sortedEntries(const QString &dir)
{
    const QDir folder(dir);
    if (!folder.exists() || !folder.isReadable())
        return std::nullopt;
    // Hidden entries are included so that tightenCachePermissions also reaches dot files. Folders
    // and links are listed too, so callers must filter.
    QStringList names = folder.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(names.begin(), names.end());
    return names;
}

// Rewrites one preview file when it is misnamed, letterboxed, oversized or heavy. Returns
// whether it was rewritten.
bool normalizePreview(const QString &dir, const QString &name, const QByteArray &bytes,
                      const QImage &image)
{
    const QString key = name.left(name.size() - 4);
    // Only a see-through picture stored as ".jpg" is misnamed. An opaque ".png" is valid, because
    // encodeOg picks PNG whenever it is no larger than the JPEG.
    const bool misnamed = image.hasAlphaChannel() && hasVisibleTransparency(image)
        && name.endsWith(QStringLiteral(".jpg"));
    const bool letterboxed = looksLetterboxed(image);
    const bool oversized = std::max(image.width(), image.height()) > kMaxPreviewPixels;
    const bool heavy = bytes.size() > kHeavyFileBytes;
    if (!misnamed && !letterboxed && !oversized && !heavy)
        return false;

    QImage reduced = downsampleForCache(bytes);
    if (reduced.isNull())
        return false;
    // The bars were detected on the full-size image but are cut from the reduced one. This works
    // because the band is a fraction of the height, not a pixel count.
    if (letterboxed)
        reduced = croppedLetterbox(reduced);
    const std::optional<EncodedImage> result = encodeOg(reduced);
    if (!result)
        return false;
    const bool heavyOnly = heavy && !misnamed && !letterboxed && !oversized;
    // When weight is the only complaint, a result that is no smaller would cost quality for
    // nothing, so the file stays. The other reasons justify a rewrite even if the file grows.
    if (heavyOnly && result->data.size() >= bytes.size())
        return false;

    const QString oldPath = filePath(dir, name);
    const QString newPath = filePath(dir, key + u'.' + result->ext);
    if (!writePrivateFile(newPath, result->data))
        return false;
    if (!QImageReader(newPath).canRead())
        return false;
    makePrivate(newPath);
    // With an unchanged name the rename inside writePrivateFile has already replaced the old file,
    // and removing it here would delete the new one. Under a different name the old file goes only
    // after the new one has proved readable.
    if (newPath != oldPath)
        QFile::remove(oldPath);
    return true;
}

} // namespace

// The ".jpg" wins if both files exist, which is why writeOgCache removes the other extension. The
// result is an empty string when there is neither.
QString ogCachePath(const QString &dir, const QString &key)
{
    for (const QString &ext : { QStringLiteral("jpg"), QStringLiteral("png") }) {
        const QString path = filePath(dir, key + u'.' + ext);
        if (QFile::exists(path))
            return path;
    }
    return {};
}

QString faviconPath(const QString &dir, const QString &key)
{
    return filePath(dir, key + QStringLiteral("-icon.png"));
}

QImage downsampleForCache(const QByteArray &bytes)
{
    auto decoded = ImageFileReader::decode(
        bytes,
        { .maxPixelSide = kMaxPreviewPixels, .maxDecodedPixels = kMaxRemotePreviewDecodedPixels });
    if (!decoded)
        return {};
    // Some plugins (icons among them) ignore the scaled size they were asked for.
    return scaledToFit(*decoded, kMaxPreviewPixels);
}

// Sets a limit on decoded pixels but none on the side length; faviconPNG does the shrinking. Gives
// a null image when decoding fails.
QImage decodeRemoteIcon(const QByteArray &bytes)
{
    auto decoded
        = ImageFileReader::decode(bytes, { .maxDecodedPixels = kMaxRemoteIconDecodedPixels });
    return decoded ? *decoded : QImage();
}

// Samples a 12 by 12 grid, so a transparent spot lying between the points goes unnoticed. With
// 8-bit alpha, 252 (0.988) counts as transparent and 253 (0.992) does not.
bool hasVisibleTransparency(const QImage &image)
{
    const int width = image.width();
    const int height = image.height();
    if (width < 1 || height < 1 || !image.hasAlphaChannel())
        return false;
    for (int row = 0; row < 12; ++row) {
        const int y = std::min(height - 1, height * row / 12);
        for (int column = 0; column < 12; ++column) {
            const int x = std::min(width - 1, width * column / 12);
            if (image.pixelColor(x, y).alphaF() < 0.99f)
                return true;
        }
    }
    return false;
}

// An empty array means that encoding failed, and the other format is then used. On equal sizes PNG
// wins, being lossless.
std::optional<EncodedImage> smallerEncoding(const QByteArray &png, const QByteArray &jpeg)
{
    if (jpeg.isEmpty()) {
        if (png.isEmpty())
            return std::nullopt;
        return EncodedImage { png, QStringLiteral("png") };
    }
    if (png.isEmpty() || jpeg.size() < png.size())
        return EncodedImage { jpeg, QStringLiteral("jpg") };
    return EncodedImage { png, QStringLiteral("png") };
}

// Visible transparency forces PNG, since JPEG has no alpha channel. Otherwise both formats are
// produced and the smaller one is kept.
std::optional<EncodedImage> encodeOg(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    if (hasVisibleTransparency(image)) {
        QByteArray png = encoded(image, "PNG");
        if (png.isEmpty())
            return std::nullopt;
        return EncodedImage { std::move(png), QStringLiteral("png") };
    }
    // An alpha channel nobody sees would only make the JPEG writer drop it less carefully.
    const QImage opaque
        = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image;
    return smallerEncoding(encoded(image, "PNG"), encoded(opaque, "JPEG", kJpegQuality));
}

// Nothing is returned both when the icon already fits and when encoding fails. Callers treat the
// two alike: faviconPNG encodes the image as it is, and normalizeOgFiles leaves the file alone.
std::optional<QByteArray> shrunkFaviconPNG(const QImage &image)
{
    const int longer = std::max(image.width(), image.height());
    if (longer <= kMaxFaviconPixels)
        return std::nullopt;
    // Smooth scaling blends neighbouring pixels; premultiplied alpha keeps the hidden colour of
    // transparent ones from bleeding into the edges.
    const QImage shrunk = scaledToFit(image.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                      kMaxFaviconPixels);
    QByteArray png = encoded(shrunk, "PNG");
    if (png.isEmpty())
        return std::nullopt;
    return png;
}

std::optional<QByteArray> faviconPNG(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    if (auto shrunk = shrunkFaviconPNG(image))
        return shrunk;
    QByteArray png = encoded(image, "PNG");
    if (png.isEmpty())
        return std::nullopt;
    return png;
}

bool writePrivateFile(const QString &path, const QByteArray &bytes)
{
    // QTemporaryFile creates its file 0600, so the bytes are never readable by others, not even
    // between the write and the rename.
    const QFileInfo target(path);
    // The temporary file sits in the target's own folder because a rename cannot cross file
    // systems. Readers therefore see either the old content or the complete new one.
    QTemporaryFile temporary(target.absoluteDir().filePath(QStringLiteral(".write-XXXXXX")));
    if (!temporary.open() || temporary.write(bytes) != bytes.size() || !temporary.flush())
        return false;
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(),
                    QFile::encodeName(path).constData())
        != 0)
        return false;
    // On the early returns above, the destructor deletes the temporary file. After the rename that
    // name is no longer ours to remove.
    temporary.setAutoRemove(false);
    return true;
}

// Lets log lines about one link be matched without revealing its key. The salt is drawn once per
// process, so a key keeps its tag during a run and gets another in the next.
QString logTag(const QString &key)
{
    static const QByteArray salt = [] {
        QByteArray bytes(32, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                              bytes.size() / int(sizeof(quint32)));
        return bytes;
    }();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(salt);
    hash.addData(key.toUtf8());
    return u"link-" + QString::fromLatin1(hash.result().toHex().left(12));
}

bool writeOgCache(const QString &dir, const EncodedImage &image, const QString &key)
{
    const QString path = filePath(dir, key + u'.' + image.ext);
    if (!writePrivateFile(path, image.data)
        || ::chmod(QFile::encodeName(path).constData(), 0600) != 0) {
        qCCritical(lcLink, "og cache write failed: %s", qUtf8Printable(logTag(key)));
        return false;
    }
    // The sibling is removed only after the write succeeded, so a failed write does not cost the
    // old preview. If "abc.jpg" stayed beside a new "abc.png", ogCachePath would keep returning
    // the old picture.
    for (const QString &ext : { QStringLiteral("jpg"), QStringLiteral("png") }) {
        if (ext != image.ext)
            QFile::remove(filePath(dir, key + u'.' + ext));
    }
    return true;
}

// Detects a 16:9 picture padded to 4:3 with black bars. At 480x360 the band is 45 rows: rows 0 to
// 44 and 315 to 359 must be nearly black, while rows 120 to 239 must be brighter, so that an
// entirely dark picture is not cropped.
bool looksLetterboxed(const QImage &image)
{
    const int width = image.width();
    const int height = image.height();
    if (width <= 16 || height <= 16)
        return false;
    if (std::abs(double(width) / double(height) - 4.0 / 3.0) >= 0.03)
        return false;
    const int band = height / 8;
    if (averageBrightness(image, 0, band) >= 0.03)
        return false;
    if (averageBrightness(image, height - band, height) >= 0.03)
        return false;
    return averageBrightness(image, height / 3, 2 * height / 3) > 0.1;
}

// Cuts the same eighth that looksLetterboxed measures: 480x360 becomes 480x270. That is no longer
// 4:3, so a later pass does not crop it again.
QImage croppedLetterbox(const QImage &image)
{
    const int height = image.height();
    if (height < 8)
        return image;
    const int band = height / 8;
    return image.copy(0, band, image.width(), height - 2 * band);
}

// Files that cannot be read or decoded are skipped and left in place. The count covers rewritten
// files, not those whose permissions alone were changed.
int normalizeOgFiles(const QString &dir)
{
    const std::optional<QStringList> names = sortedEntries(dir);
    if (!names)
        return 0;
    int count = 0;
    for (const QString &name : *names) {
        if (!name.endsWith(QStringLiteral(".png")) && !name.endsWith(QStringLiteral(".jpg")))
            continue;
        const QString path = filePath(dir, name);
        const auto bytes = ImageFileReader::readRegularFile(path);
        if (!bytes)
            continue;
        const auto image = ImageFileReader::decode(*bytes);
        if (!image)
            continue;
        // This test must precede the preview handling, because icon names end in ".png" too and
        // would otherwise be re-encoded as previews, possibly under a ".jpg" name.
        if (name.endsWith(QStringLiteral("-icon.png"))) {
            const std::optional<QByteArray> shrunk = shrunkFaviconPNG(*image);
            if (!shrunk || !writePrivateFile(path, *shrunk))
                continue;
            makePrivate(path);
            ++count;
            continue;
        }
        if (normalizePreview(dir, name, *bytes, *image))
            ++count;
    }
    tightenCachePermissions(dir);
    return count;
}

int tightenCachePermissions(const QString &dir)
{
    const std::optional<QStringList> names = sortedEntries(dir);
    if (!names)
        return 0;
    int count = 0;
    for (const QString &name : *names) {
        const QByteArray path = QFile::encodeName(filePath(dir, name));
        struct stat info
        {
        };
        // lstat does not follow symbolic links, so a link is skipped here; chmod would change the
        // file it points to.
        if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // The mask includes the setuid, setgid and sticky bits. A file with 0644 is changed and
        // counted, while one already at 0600 is neither.
        if ((info.st_mode & 07777) != 0600 && ::chmod(path.constData(), 0600) == 0)
            ++count;
    }
    return count;
}

} // namespace mopsel::LinkPreviewCache
