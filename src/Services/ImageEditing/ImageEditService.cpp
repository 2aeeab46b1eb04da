// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/ImageEditing/ImageEditService.h"

#include <cmath>

#include <QColorSpace>
#include <QTransform>

#include "Core/Localization/L10n.h"
#include "Services/ImageEditing/CutoutModule.h"
#include "Services/ImageEditing/PhotoEffects.h"
#include "Services/Images/ImageFileReader.h"

namespace mopsel::ImageEditService {

namespace {

struct FilterInfo
{
    Filter filter;
    QStringView raw;
    L10n::Literal name;
};

constexpr std::array<FilterInfo, 8> kFilters = { {
    { Filter::mono, u"mono", { .en = u"Mono", .zh = u"黑白" } },
    { Filter::noir, u"noir", { .en = u"Noir", .zh = u"懷舊黑白" } },
    { Filter::chrome, u"chrome", { .en = u"Chrome", .zh = u"鮮明" } },
    { Filter::fade, u"fade", { .en = u"Fade", .zh = u"褪色" } },
    { Filter::instant, u"instant", { .en = u"Instant", .zh = u"拍立得" } },
    { Filter::process, u"process", { .en = u"Process", .zh = u"沖印" } },
    { Filter::transfer, u"transfer", { .en = u"Transfer", .zh = u"轉印" } },
    { Filter::tonal, u"tonal", { .en = u"Tonal", .zh = u"色調" } },
} };

const FilterInfo &filterInfo(Filter filter)
{
    for (const FilterInfo &entry : kFilters) {
        if (entry.filter == filter)
            return entry;
    }
    return kFilters[0];
}

// The common canvas of every drawn result: 8-bit sRGB, premultiplied alpha. Images tagged with
// another colour space are matched into sRGB; untagged ones are taken to be sRGB already.
std::optional<QImage> canvas(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return std::nullopt;
    const QColorSpace srgb(QColorSpace::SRgb);
    if (out.colorSpace().isValid() && out.colorSpace() != srgb)
        out.convertToColorSpace(srgb);
    out.setColorSpace(srgb);
    return out;
}

} // namespace

QStringView rawValue(Filter filter)
{
    return filterInfo(filter).raw;
}

std::optional<Filter> filterFromRawValue(QStringView raw)
{
    for (const FilterInfo &entry : kFilters) {
        if (entry.raw == raw)
            return entry.filter;
    }
    return std::nullopt;
}

QString displayName(Filter filter)
{
    return L10n::text(filterInfo(filter).name);
}

std::optional<QImage> loadFullImage(const QString &path)
{
    auto image = ImageFileReader::decodeFile(path);
    if (!image)
        return std::nullopt;
    return std::move(image).value();
}

std::optional<QImage> backgroundRemoved(const QImage &image)
{
    const auto source = canvas(image);
    if (!source)
        return std::nullopt;
    // OpenCV lives in the cut-out module; without it no subject is found, as when OpenCV itself
    // fails.
    const CutoutModuleInterface *module = CutoutModule::get();
    if (!module)
        return std::nullopt;
    return module->cutOut(*source);
}

std::optional<QImage> rotated(const QImage &image, bool clockwise)
{
    const auto source = canvas(image);
    if (!source)
        return std::nullopt;
    // Qt's y axis points down, so a positive angle turns the picture clockwise; quarter turns
    // take Qt's exact pixel-rotation path, no resampling.
    QImage out = source->transformed(QTransform().rotate(clockwise ? 90 : -90));
    if (out.isNull())
        return std::nullopt;
    return out;
}

std::optional<QImage> flippedHorizontally(const QImage &image)
{
    const auto source = canvas(image);
    if (!source)
        return std::nullopt;
    QImage out = source->mirrored(true, false);
    if (out.isNull())
        return std::nullopt;
    return out;
}

std::optional<QImage> resized(const QImage &image, QSizeF size)
{
    // std::lround rounds halves away from zero: 0.5 gives 1 and 99.5 gives 100.
    const long width = std::lround(size.width());
    const long height = std::lround(size.height());
    if (width < 1 || height < 1)
        return std::nullopt;
    const auto source = canvas(image);
    if (!source)
        return std::nullopt;
    QImage out
        = source->scaled(int(width), int(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (out.isNull())
        return std::nullopt;
    return out;
}

std::optional<QImage> filtered(const QImage &image, Filter filter)
{
    const auto source = canvas(image);
    if (!source)
        return std::nullopt;
    QImage out = PhotoEffects::apply(*source, filter);
    if (out.isNull())
        return std::nullopt;
    return out;
}

} // namespace mopsel::ImageEditService
