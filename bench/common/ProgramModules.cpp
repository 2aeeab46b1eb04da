// SPDX-License-Identifier: GPL-3.0-or-later
// Benchmarks run from folders of their own; the modules the program loads at run time (text
// recognition, barcodes, the cut-out) lie beside the built program.
#include "Core/Support/RuntimeModule.h"

namespace {

const bool s_programFolderSet = [] {
    mopsel::RuntimeModule::setProgramFolder(QStringLiteral(MOPSEL_PROGRAM_DIR));
    return true;
}();

} // namespace
