// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringView>

namespace mopsel::ImageEditService {

// The pixel layer of the image editor and of the store's in-place cut-out. Every function is
// pure: it takes image values, touches no program state, and may run on any thread (the callers
// run them on workers and apply the results on the GUI thread). Every failure is an empty
// optional, never a log line; what to tell the user is the caller's affair.
//
// Images drawn here (rotate, flip, resize, effects, cut-out) come out as 8-bit sRGB with
// premultiplied alpha (QImage::Format_ARGB32_Premultiplied).

// The eight photo effects, in the order the editor lists them.
enum class Filter {
    mono,
    noir,
    chrome,
    fade,
    instant,
    process,
    transfer,
    tonal,
};

inline constexpr std::array<Filter, 8> allFilters = {
    Filter::mono,    Filter::noir,    Filter::chrome,   Filter::fade,
    Filter::instant, Filter::process, Filter::transfer, Filter::tonal,
};

// The identifier of a filter in lists: the case name ("mono", "noir", ...).
QStringView rawValue(Filter filter);
// Exactly the eight raw values, case-sensitive; anything else gives nothing.
std::optional<Filter> filterFromRawValue(QStringView raw);
// The filter's name in the interface language, chosen each time it is asked for.
QString displayName(Filter filter);

// The image at its full pixel size with its stored orientation applied; nothing when the path
// is not a regular, decodable image file within the decoder's allocation limit.
std::optional<QImage> loadFullImage(const QString &path);

// The same-size image in which everything but the foreground subjects (found by GrabCut,
// seeded from the image border) is transparent; nothing when no distinct subject is found. Loads
// the cut-out module on first use: call it off the GUI thread.
std::optional<QImage> backgroundRemoved(const QImage &image);

// A quarter turn; width and height swap.
std::optional<QImage> rotated(const QImage &image, bool clockwise);

// Mirrored left to right.
std::optional<QImage> flippedHorizontally(const QImage &image);

// Stretched to the requested size rounded to whole pixels, halves away from zero; nothing when
// either rounded side is below one pixel.
std::optional<QImage> resized(const QImage &image, QSizeF size);

// The photo effect applied; size and alpha are kept.
std::optional<QImage> filtered(const QImage &image, Filter filter);

} // namespace mopsel::ImageEditService
