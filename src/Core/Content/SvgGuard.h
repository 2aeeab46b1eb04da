// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

namespace mopsel {

// Qt's SVG decoder follows references: an <image> naming a local file reads that file (a FIFO
// blocks the reader for good), and it has no switch to stop that. SVG from outside (the
// clipboard, a copied file) is therefore rasterised only when it stands on its own.
namespace SvgGuard {

// True only for well-formed, uncompressed SVG without a document type (no entities), processing
// instructions or <image> elements, whose links (href, xlink:href and CSS url()) all point
// inside the document ("#id") and whose style sheets import nothing.
bool isSelfContained(const QByteArray &svg);

} // namespace SvgGuard
} // namespace mopsel
