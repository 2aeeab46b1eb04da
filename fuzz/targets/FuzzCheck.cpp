// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QImage>

#if defined(MOPSEL_SANITIZED)
#include <sanitizer/common_interface_defs.h>
#endif

#include "FuzzTargets.h"

namespace mopsel::fuzz {

namespace {

constexpr unsigned kRoads = 64;
constexpr unsigned kOutcomes = 64;
static_assert(QImage::NImageFormats <= kErrorOutcomes && kSizeOutcomes + 4 <= kOutcomes);
// libFuzzer counts every byte of this section as coverage, beside the compiler's counters, and
// clears them before each input. The decoders in the system's libraries are not instrumented:
// without these counters every picture looks alike to the fuzzer whichever way its decoder
// went, and an input of another format or pixel layout is dropped as adding nothing.
__attribute__((section("__libfuzzer_extra_counters"), used))
std::uint8_t s_outcomes[kRoads * kOutcomes];

} // namespace

void fail(const char *check, const char *file, int line)
{
    char text[1024];
    std::snprintf(text, sizeof text, "fuzz check failed: %s (%s:%d)", check, file, line);
#if defined(MOPSEL_SANITIZED)
    // Where the sanitizers report, which a run with the fuzzed code's own stderr closed
    // (-close_fd_mask=2) still shows.
    __sanitizer_report_error_summary(text);
#else
    std::fprintf(stderr, "%s\n", text);
#endif
    std::abort();
}

void reached(unsigned road, unsigned outcome)
{
    std::uint8_t &counter = s_outcomes[(road % kRoads) * kOutcomes + outcome % kOutcomes];
    if (counter < 255)
        ++counter;
}

void reachedPicture(unsigned road, QImage::Format format, QSize size)
{
    reached(road, unsigned(format));
    if (format == QImage::Format_Invalid)
        return;
    const int longer = std::max(size.width(), size.height());
    reached(road, kSizeOutcomes + (longer <= 16 ? 0 : longer <= 64 ? 1 : longer <= 640 ? 2 : 3));
}

} // namespace mopsel::fuzz
