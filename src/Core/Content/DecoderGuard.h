// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

class QIODevice;

namespace mopsel {

// Some decoders of the system's libraries reserve memory by what a file claims before they read
// it: the length of a chunk, of an entry, the pixels of a picture. A few hundred bytes claiming
// gigabytes then cost gigabytes, or fail the program's allocation. Pictures from outside (the
// clipboard, copied files, the web) are therefore handed to a decoder only when their claims
// fit. Each check looks at its own format's signature, is true for anything else and for data
// that cannot be read out of order, and keeps the device's position.
namespace DecoderGuard {

// False for a PNG with a chunk that claims more bytes than the data holds. libpng reserves and
// clears a chunk's claimed length before it reads it: 2 GB of memory and seconds of work.
bool pngChunksFit(QIODevice *device);

// False for an ICNS file whose blocks, or the entries its table of contents lists, claim more
// bytes than the file holds. Qt's reader reads an entry whole by its claimed length, reserving
// that much first.
bool icnsBlocksFit(QIODevice *device);

// False for an MNG or JNG file with a chunk that claims more bytes than the file holds, or whose
// frame or any picture in it has more pixels than `limitBytes` allow at 4 bytes a pixel. libmng
// reserves a picture's pixels by the size its header names, before Qt's allocation limit is
// asked.
bool mngSizesFit(QIODevice *device, qint64 limitBytes);

// All of the above.
bool claimsFit(QIODevice *device, qint64 limitBytes);

} // namespace DecoderGuard
} // namespace mopsel
