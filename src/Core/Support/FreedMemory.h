// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace mopsel {

// Hands the memory the allocator holds free back to the system, through the C library's own
// call for it (glibc's malloc_trim; nothing elsewhere). The allocator keeps what a large piece of
// work freed, and what threads that have ended freed into arenas of their own. A walk of a large
// heap takes milliseconds, up to a tenth of a second: call it on a worker. Any thread.
void returnFreedMemory();

} // namespace mopsel
