// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of the cut-out module, the shared library the program loads with the first cut-out.
#include "Services/ImageEditing/CutoutModule.h"
#include "Services/ImageEditing/ForegroundCutout.h"

namespace mopsel {
namespace {

constexpr CutoutModuleInterface moduleInterface {
    .version = CutoutModule::version,
    .cutOut = &ForegroundCutout::cutOut,
};

} // namespace
} // namespace mopsel

extern "C" Q_DECL_EXPORT const mopsel::CutoutModuleInterface *mopselCutoutModule()
{
    return &mopsel::moduleInterface;
}
