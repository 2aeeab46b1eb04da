// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace mopsel::test {

// A filled image in an opaque format, or with an alpha channel when the colour has one.
QImage filledImage(QSize size, QColor color);
// Random pixels: images that compress badly.
QImage noiseImage(QSize size, quint32 seed = 1);
// 4:3 with black bands of an eighth of the height at the top and the bottom and a bright middle.
QImage letterboxedImage(QSize size);

QByteArray encodedImage(const QImage &image, const char *format, int quality = -1);
QSize imageSize(const QByteArray &bytes);
QSize fileImageSize(const QString &path);
// The POSIX permission bits of a file.
int fileMode(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace mopsel::test
