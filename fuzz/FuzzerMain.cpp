// SPDX-License-Identifier: GPL-3.0-or-later
// The libFuzzer entry of one target; MOPSEL_FUZZ_ENTRY names its function in targets/.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "FuzzerApplication.h"
#include "targets/FuzzTargets.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    mopsel::fuzz::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    mopsel::fuzz::MOPSEL_FUZZ_ENTRY(
        QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
