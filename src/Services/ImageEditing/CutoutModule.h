// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QImage>

namespace mopsel {

// What the cut-out module hands the program: the image editor's subject cut-out over OpenCV,
// whose libraries (with LAPACK, BLAS and the Fortran runtime under them) only Cut Out needs.
// Loaded by the first cut-out, on the editor's worker.
struct CutoutModuleInterface
{
    int version = 0;
    // ForegroundCutout::cutOut.
    std::optional<QImage> (*cutOut)(const QImage &premultiplied) = nullptr;
};

namespace CutoutModule {

inline constexpr int version = 1;
// The module's one exported function: `const CutoutModuleInterface *name()`.
inline constexpr const char *entryPoint = "mopselCutoutModule";
inline constexpr const char *fileName = "mopsel-cutout.so";

// The module's interface, loaded by the first call (any thread; a second caller waits for the
// load); nullptr for the rest of the run when it cannot be loaded, which is logged once. The
// editor then takes the path it takes when the cut-out itself fails.
const CutoutModuleInterface *get();

} // namespace CutoutModule

} // namespace mopsel
