// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/Fonts.h"

#include <cmath>

#include <QFontInfo>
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

// fontconfig's generic name ("serif", "monospace") resolved to the family it stands for, with the
// colour emoji font after it. The generic name itself cannot head the list: Qt would not find a
// family of that name and would take even the spaces from the emoji font.
QFont family(const QString &generic, QFont::StyleHint hint)
{
    QFont probe(generic);
    probe.setStyleHint(hint);
    QFont font;
    font.setFamilies({ QFontInfo(probe).family(), QStringLiteral("Noto Color Emoji") });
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
    static const QFont base = family(QStringLiteral("serif"), QFont::Serif);
    return make(base, pixelSize, weight);
}

QFont monospaced(qreal pixelSize, QFont::Weight weight)
{
    static const QFont base = family(QStringLiteral("monospace"), QFont::Monospace);
    return make(base, pixelSize, weight);
}

} // namespace mopsel::Fonts
