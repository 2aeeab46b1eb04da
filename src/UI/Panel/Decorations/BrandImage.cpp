// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Decorations/BrandImage.h"

#include <map>
#include <optional>

#include <QPixmap>
#include <QString>

#include "UI/Shared/BundleImage.h"

namespace mopsel::BrandImage {

namespace {

// The tallest the panel draws any of its artwork, at twice the density.
constexpr qreal decodedHeight = 2 * 128;

struct Cache
{
    Loader loader;
    // A stored empty value records a name without artwork.
    std::map<QString, std::optional<QImage>> images;
};

Cache &cache()
{
    static Cache instance;
    return instance;
}

} // namespace

QImage loadFromResources(QStringView name)
{
    const QPixmap pixmap = BundleImage::fitted(name, QSizeF(decodedHeight * 4, decodedHeight), 1.0);
    return pixmap.isNull() ? QImage() : pixmap.toImage();
}

const QImage *image(QStringView name)
{
    Cache &c = cache();
    const QString key = name.toString();
    auto it = c.images.find(key);
    if (it == c.images.end()) {
        const QImage loaded = c.loader ? c.loader(name) : loadFromResources(name);
        it = c.images.emplace(key, loaded.isNull() ? std::nullopt : std::optional<QImage>(loaded))
                 .first;
    }
    return it->second ? &*it->second : nullptr;
}

void setLoader(Loader loader)
{
    cache().loader = std::move(loader);
    resetCache();
}

void resetCache()
{
    cache().images.clear();
}

} // namespace mopsel::BrandImage
