// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <cstdlib>

#include "FuzzTargets.h"

namespace mopsel::fuzz {

void fail(const char *check, const char *file, int line)
{
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", check, file, line);
    std::abort();
}

} // namespace mopsel::fuzz
