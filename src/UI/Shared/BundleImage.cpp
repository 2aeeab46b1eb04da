// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/BundleImage.h"

#include <cmath>

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

namespace mopsel::BundleImage {

namespace {

// Turns a picture's name into a pixmap sized for a box: path() finds the resource, fit() works out
// the logical size, and fitted() decodes to it. An SVG is drawn as vectors straight at the target
// resolution, while a PNG is scaled by its reader. Either way the pixmap holds logical size times
// device pixel ratio and is then tagged with that ratio, so it draws at its logical size.
QSizeF fit(QSizeF natural, QSizeF box)
{
    // A size the reader cannot tell is invalid and so counts as empty, which the callers turn into
    // a null pixmap.
    if (natural.isEmpty() || box.isEmpty())
        return {};
    return natural.scaled(box, Qt::KeepAspectRatio);
}

QPixmap rendered(QSvgRenderer &renderer, QSizeF box, qreal devicePixelRatio)
{
    const QSizeF size = fit(renderer.viewBoxF().size(), box);
    if (size.isEmpty())
        return {};
    // Rounded up so a fractional edge keeps its pixel: 33.3 logical at ratio 1.5 is 49.95, giving
    // 50.
    QPixmap pixmap(std::max(1, int(std::ceil(size.width() * devicePixelRatio))),
                   std::max(1, int(std::ceil(size.height() * devicePixelRatio))));
    // Set before the painter starts, so that painting below is in logical units.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), size));
    return pixmap;
}

} // namespace

QString path(QStringView name)
{
    if (name.isEmpty() || name.contains(u'/'))
        return {};
    for (const QStringView extension : { QStringView(u".svg"), QStringView(u".png") }) {
        const QString candidate = QLatin1String(":/images/") + name + extension;
        if (QFile::exists(candidate))
            return candidate;
    }
    return {};
}

QPixmap fitted(QStringView name, QSizeF box, qreal devicePixelRatio)
{
    const QString file = path(name);
    if (file.isEmpty())
        return {};
    if (file.endsWith(QLatin1String(".svg"))) {
        QSvgRenderer renderer(file);
        if (!renderer.isValid())
            return {};
        return rendered(renderer, box, devicePixelRatio);
    }
    QImageReader reader(file);
    const QSizeF size = fit(reader.size(), box);
    if (size.isEmpty())
        return {};
    // A very thin picture can round to nothing: 1000 by 1 in a box of 100 by 100 fits as 100 by
    // 0.1, and the lower bound keeps it one pixel high.
    reader.setScaledSize(QSize(std::max(1, int(std::lround(size.width() * devicePixelRatio))),
                               std::max(1, int(std::lround(size.height() * devicePixelRatio)))));
    QPixmap pixmap = QPixmap::fromImage(reader.read());
    if (pixmap.isNull())
        return {};
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace mopsel::BundleImage
