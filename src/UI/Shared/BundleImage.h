// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPixmap>
#include <QSizeF>
#include <QStringView>

namespace mopsel {

// The program's own pictures (the mascot, the onboarding and about illustrations), kept in the
// Qt resources under ":/images/" by their names, as SVG or PNG. GUI thread only.
namespace BundleImage {

// The resource path of the picture of that name: its SVG when there is one, else its PNG; empty
// when neither exists.
QString path(QStringView name);

// The picture read from its resource now (nothing is kept between calls), scaled to fit inside
// `box` logical pixels with its aspect ratio kept, at `devicePixelRatio`. A null pixmap when the
// picture is missing or does not decode.
QPixmap fitted(QStringView name, QSizeF box, qreal devicePixelRatio);

} // namespace BundleImage
} // namespace mopsel
