// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/Fonts.h"

#include <cmath>

#include <QGuiApplication>
#include <QScreen>

namespace mopsel::Fonts {

namespace {

void setSize(QFont &font, qreal pixelSize)
{
    if (std::abs(pixelSize - std::round(pixelSize)) < 0.001) {
        font.setPixelSize(int(std::round(pixelSize)));
        return;
    }
    qreal dpi = 96.0;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInchY();
    font.setPointSizeF(pixelSize * 72.0 / dpi);
}

QFont make(QFont font, qreal pixelSize, QFont::Weight weight)
{
    setSize(font, pixelSize);
    font.setWeight(weight);
    return font;
}

QFont family(const QString &name, QFont::StyleHint hint)
{
    QFont font;
    font.setFamilies({ name, QStringLiteral("Noto Color Emoji") });
    font.setStyleHint(hint);
    return font;
}

} // namespace

QFont system(qreal pixelSize, QFont::Weight weight)
{
    return make(QFont(), pixelSize, weight);
}

QFont serif(qreal pixelSize, QFont::Weight weight)
{
    return make(family(QStringLiteral("serif"), QFont::Serif), pixelSize, weight);
}

QFont monospaced(qreal pixelSize, QFont::Weight weight)
{
    return make(family(QStringLiteral("monospace"), QFont::Monospace), pixelSize, weight);
}

} // namespace mopsel::Fonts
