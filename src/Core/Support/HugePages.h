// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>

namespace mopsel {

// Loading a large history touches tens of megabytes of fresh memory at once. On virtual machines
// each freshly touched 4 KiB page can cost tens of microseconds, which for 100,000 items adds up
// to more than the reading itself; in transparent huge pages the same memory takes a few dozen
// faults. Everything here is advice: without huge pages (or off Linux) nothing changes.

// Advises the 2 MiB-aligned part of [begin, begin + length) to be backed by huge pages. Pages
// already touched keep their size.
void adviseHugePages(void *begin, std::size_t length);

// Gives the memory the allocator holds free back to the system, in every heap of the process.
// Takes a few milliseconds over a large heap, holding each heap's lock meanwhile: call it off the
// GUI thread, once after a large piece of work has let go of its temporaries.
void releaseFreedMemory();

// Follows the calling thread's own malloc heap (glibc gives each new thread an arena of its own,
// in its own mapping) and advises each mapping it grows into, so the many small allocations of a
// bulk load land in huge pages. The process's main heap is never advised: it is shared by the
// whole program. Use from the one thread doing the load.
class HugePageHeap
{
public:
    // Advises the mapping holding a fresh allocation of the calling thread.
    HugePageHeap();
    // Advises the mapping around `recent` (an allocation of this thread) when it lies outside the
    // mappings already seen: the arena has grown into a new one.
    void follow(const void *recent);
    // Ends the load's use of huge pages, from the same thread once its temporaries are freed.
    // The huge page holding a heap's end was faulted in whole, and the reserve opened for it
    // stays writable: both are handed back and closed again past the end glibc has reached. The
    // heaps are no longer advised, so pieces freed inside them later are not gathered into huge
    // pages again by the kernel's background collapsing.
    void finish();

private:
    struct Range
    {
        std::size_t begin;
        std::size_t end;
        // Its inaccessible reserve was opened.
        bool opened = false;
    };
    bool covered(std::size_t address) const;

    std::vector<Range> m_advised;
};

} // namespace mopsel
