// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Support/FreedMemory.h"

// Any header of the C library defines __GLIBC__ when it is glibc: tested before one is included,
// it is never defined, and the trim is compiled out without a word.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace mopsel {

void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace mopsel
