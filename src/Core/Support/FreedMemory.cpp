// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Support/FreedMemory.h"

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
