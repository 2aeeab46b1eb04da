// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QImage>
#include <QStringView>

namespace mopsel {

// The panel's artwork (the mascot and the four empty-state illustrations) by name, read from the
// program's resources once per name and kept for the process's life, found or not: a name
// without loadable artwork costs one look-up, then nothing. GUI thread only.
namespace BrandImage {

// Reads the artwork of one name: a null image when there is none or it does not decode.
using Loader = std::function<QImage(QStringView name)>;

// The artwork of `name`, or nullptr when it has none. The pointer stays valid for the process's
// life (until resetCache()).
const QImage *image(QStringView name);

// The resource reader: the SVG or PNG under ":/images/", decoded at a size that stays sharp at
// the largest height the panel draws it (110) on a screen of twice the density.
QImage loadFromResources(QStringView name);

// For tests: replaces the reader (empty: the resource reader) and empties the cache.
void setLoader(Loader loader);
void resetCache();

} // namespace BrandImage
} // namespace mopsel
