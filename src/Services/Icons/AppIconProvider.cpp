// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Icons/AppIconProvider.h"

#include <algorithm>
#include <array>

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>

#include "Core/Support/AppId.h"

namespace mopsel {

namespace {

// Finds icons for applications and files, and derives a theme colour from an application's icon.
// icon() tries several names in turn and remembers both hits and misses; themeColor() builds on
// it, draws the icon into a small bitmap and takes the mean of the most common hue group. Each
// kind of answer has its own cache, consulted before the costly work. The caches are filled
// without locking, so calls must stay on one thread.
constexpr int kSampleSide = 24;
// Hue runs from 0 to 1, so each bucket spans 30 degrees of the colour circle.
constexpr int kHueBuckets = 12;
constexpr int kMinimumBucket = 8;

struct HSB
{
    double h;
    double s;
    double b;
};

std::optional<QIcon> themeIcon(const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    if (QDir::isAbsolutePath(name)) {
        // Checked here so that a missing file counts as a miss and icon() goes on to its next
        // name.
        if (!QFileInfo(name).isFile())
            return std::nullopt;
        return QIcon(name);
    }
    if (!QIcon::hasThemeIcon(name))
        return std::nullopt;
    return QIcon::fromTheme(name);
}

// The first of the names the icon theme has, else the last name as it stands.
QIcon firstThemeIcon(const QStringList &names)
{
    for (const QString &name : names) {
        if (auto icon = themeIcon(name))
            return *icon;
    }
    // The list must not be empty, since last() needs an element.
    return QIcon::fromTheme(names.last());
}

} // namespace

AppIconProvider::AppIconProvider(DesktopIconLookup desktopIconLookup)
    : m_desktopIconLookup(std::move(desktopIconLookup))
{
}

std::optional<QIcon> AppIconProvider::icon(const std::optional<QString> &identifier)
{
    if (!identifier || identifier->isEmpty())
        return std::nullopt;
    // A hit returns before the desktop lookup is asked, so an icon once found stays even if the
    // desktop file later names another.
    if (const auto it = m_cache.constFind(*identifier); it != m_cache.cend())
        return *it;
    const std::optional<QString> iconName
        = m_desktopIconLookup ? m_desktopIconLookup(*identifier) : std::nullopt;
    // Two absent answers compare equal, so an unknown application is not searched for again. Once
    // the lookup returns a name, the stored answer differs and the search below runs.
    if (const auto miss = m_misses.constFind(*identifier);
        miss != m_misses.cend() && *miss == iconName)
        return std::nullopt;
    std::optional<QIcon> found;
    if (iconName)
        found = themeIcon(*iconName);
    // Reached when the desktop file names no icon or one that cannot be found: "Editor" is then
    // tried as "editor".
    if (!found)
        found = themeIcon(identifier->toLower());
    if (!found && *identifier == ownSourceIdentifier)
        found = themeIcon(appId.toString());
    if (found) {
        m_cache.insert(*identifier, *found);
        m_misses.remove(*identifier);
    } else {
        m_misses.insert(*identifier, iconName);
    }
    return found;
}

QIcon AppIconProvider::fileIcon(const QString &path)
{
    if (const auto it = m_fileIconCache.constFind(path); it != m_fileIconCache.cend())
        return *it;
    const QMimeDatabase database;
    // Several types can match one name, and the first is taken; with no match the generic binary
    // type stands in.
    const QList<QMimeType> types = database.mimeTypesForFileName(QFileInfo(path).fileName());
    const QMimeType type = types.isEmpty()
        ? database.mimeTypeForName(QStringLiteral("application/octet-stream"))
        : types.first();
    const QIcon icon = firstThemeIcon(
        { type.iconName(), type.genericIconName(), QStringLiteral("text-x-generic") });
    m_fileIconCache.insert(path, icon);
    return icon;
}

QIcon AppIconProvider::folderIcon()
{
    return QIcon::fromTheme(QStringLiteral("folder"));
}

std::optional<QColor> AppIconProvider::themeColor(const std::optional<QString> &identifier)
{
    if (!identifier || identifier->isEmpty())
        return std::nullopt;
    if (const auto it = m_colorCache.constFind(*identifier); it != m_colorCache.cend())
        return *it;
    std::optional<QColor> color;
    if (const auto appIcon = icon(identifier))
        color = dominantColor(*appIcon);
    // Stores an empty result too, which the lookup above then returns as a valid answer.
    m_colorCache.insert(*identifier, color);
    return color;
}

std::optional<QColor> AppIconProvider::dominantColor(const QIcon &icon)
{
    QImage bitmap(kSampleSide, kSampleSide, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents. Cleared pixels that the icon does not cover fail the
    // alpha test later.
    bitmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the bitmap is read.
        QPainter painter(&bitmap);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        icon.paint(&painter, QRect(0, 0, kSampleSide, kSampleSide));
    }
    return dominantColor(bitmap);
}

std::optional<QColor> AppIconProvider::dominantColor(const QImage &bitmap)
{
    // Premultiplied pixels would read too dark: brightness 0.8 at alpha 0.6 would be stored as
    // 0.48.
    const QImage pixels = bitmap.convertToFormat(QImage::Format_ARGB32);
    std::array<QList<HSB>, kHueBuckets> buckets;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            const QColor color = QColor::fromRgba(pixels.pixel(x, y));
            const double alpha = color.alphaF();
            const double saturation = color.hsvSaturationF();
            const double brightness = color.valueF();
            if (!(alpha > 0.5 && saturation > 0.3 && brightness > 0.25 && brightness < 0.98))
                continue;
            // Qt gives a hue of -1 to colours without one; the floor keeps the index from going
            // negative.
            const double hue = std::max(0.0, double(color.hsvHueF()));
            // Hue 0.95 gives int(11.4), bucket 11. A hue of exactly 1.0 would give 12, past the
            // end, so it is held at 11.
            const int bucket = std::min(kHueBuckets - 1, int(hue * kHueBuckets));
            buckets[bucket].append({ hue, saturation, brightness });
        }
    }
    // max_element keeps the first of equal buckets: a tie goes to the lower hue.
    const auto best = std::max_element(
        buckets.cbegin(), buckets.cend(),
        [](const QList<HSB> &a, const QList<HSB> &b) { return a.size() < b.size(); });
    // Also covers an image with no qualifying pixel, where every bucket is empty.
    if (best->size() < kMinimumBucket)
        return std::nullopt;
    // A plain mean of hues works because one bucket never wraps: reds near 0 and near 1 fall into
    // buckets 0 and 11 and are not averaged together.
    HSB sum { 0, 0, 0 };
    for (const HSB &pixel : *best) {
        sum.h += pixel.h;
        sum.s += pixel.s;
        sum.b += pixel.b;
    }
    const double count = double(best->size());
    // fromHsvF needs values within 0 to 1, hence the cap: a mean saturation of 0.95 becomes 1.045,
    // then 1.0. A mean brightness of 0.3 is raised to 0.55.
    return QColor::fromHsvF(float(sum.h / count), float(std::min(1.0, sum.s / count * 1.1)),
                            float(std::clamp(sum.b / count, 0.55, 0.85)));
}

} // namespace mopsel
