// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable failure messages for QString comparisons.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace mopsel::test {

// An opaque image whose every pixel differs from its neighbours, so moved pixels are caught.
QImage patternImage(int width, int height);

// Grey noise (seeded, so every run sees the same picture) with filled discs of a saturated
// colour on it: the subjects a cut-out must find.
struct Disc
{
    int x;
    int y;
    int radius;
};
QImage noisyBackgroundWithDiscs(int width, int height, const QList<Disc> &discs);
bool insideAnyDisc(const QList<Disc> &discs, int x, int y);

// Lines of text drawn black on white in Noto Sans CJK TC.
QImage textImage(const QStringList &lines, int pixelSize, QSize size);

} // namespace mopsel::test
