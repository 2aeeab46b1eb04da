// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QSize>

namespace mopsel {

// A new, uninitialised image whose pixels live in transparent huge pages when it is large. A
// photo-sized buffer otherwise takes one page fault per 4 KiB the first time each page is
// written, which on virtual machines costs more than painting the photo itself; in 2 MiB pages
// it takes a few dozen. Small images, and systems without huge pages, get an ordinary QImage.
// A null image when the memory cannot be had.
QImage newLargeImage(QSize size, QImage::Format format);

// QImage::copy(rect) into such a buffer: the part of `image` inside `rect` (clipped to the
// image), with its format, colour space and resolution. A null image when nothing is left.
QImage copiedIntoLargeImage(const QImage &image, QRect rect);

} // namespace mopsel
