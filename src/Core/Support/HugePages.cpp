// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Support/HugePages.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace mopsel {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

#ifdef Q_OS_LINUX
// glibc keeps each arena's heaps in mappings of this size, aligned to it; a heap is writable up to
// where it has grown and inaccessible beyond.
constexpr std::size_t kArenaHeap = std::size_t(64) << 20;

struct Mapping
{
    std::size_t begin = 0;
    std::size_t end = 0;
    bool anonymous = false;
    // Where the inaccessible reserve after the writable part begins, or `end`.
    std::size_t reserve = 0;
};

// The mapping holding `address`; an anonymous one is extended over the inaccessible reserve that
// follows it (an arena heap grows into its reserve by changing the protection, which keeps the
// advice). An arena heap split into pieces by an earlier load's advice and closing is taken
// whole again, from its aligned start to its end. The main heap and file mappings are not
// anonymous here.
Mapping mappingAround(std::size_t address)
{
    const std::unique_ptr<FILE, int (*)(FILE *)> maps(std::fopen("/proc/self/maps", "re"),
                                                      &std::fclose);
    if (!maps)
        return {};
    char line[512];
    Mapping found;
    bool extending = false;
    // The adjacent anonymous pieces from an arena heap's aligned start up to this line.
    Mapping heap;
    bool inHeap = false;
    bool foundInHeap = false;
    while (std::fgets(line, sizeof line, maps.get())) {
        unsigned long begin = 0;
        unsigned long end = 0;
        char permissions[8] = {};
        unsigned long offset = 0;
        char device[16] = {};
        unsigned long inode = 0;
        int pathStart = 0;
        if (std::sscanf(line, "%lx-%lx %7s %lx %15s %lu %n", &begin, &end, permissions, &offset,
                        device, &inode, &pathStart)
            < 6)
            continue;
        const bool anonymous = inode == 0 && (line[pathStart] == '\n' || line[pathStart] == 0);
        const bool inaccessible = std::strncmp(permissions, "---", 3) == 0;
        if (anonymous && begin % kArenaHeap == 0) {
            heap = { begin, end, true, inaccessible ? begin : end };
            inHeap = true;
        } else if (inHeap && anonymous && begin == heap.end && end - heap.begin <= kArenaHeap) {
            // Writable pieces before the first inaccessible one move the reserve along.
            if (!inaccessible && heap.reserve == begin)
                heap.reserve = end;
            heap.end = end;
        } else {
            inHeap = false;
        }
        if (extending) {
            // Only pieces of the same heap: the next line may start the next arena's heap.
            if (foundInHeap) {
                if (!inHeap || heap.begin != found.begin)
                    break;
                found = heap;
                continue;
            }
            if (anonymous && begin == found.end && inaccessible) {
                found.reserve = begin;
                found.end = end;
            }
            break;
        }
        if (address >= begin && address < end) {
            found = inHeap ? heap : Mapping { begin, end, anonymous, end };
            foundInHeap = inHeap;
            if (!anonymous)
                break;
            extending = true;
        }
    }
    return found;
}
#endif

} // namespace

void adviseHugePages(void *begin, std::size_t length)
{
#ifdef Q_OS_LINUX
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    const std::uintptr_t last = (start + length) & ~std::uintptr_t(kHugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    Q_UNUSED(begin);
    Q_UNUSED(length);
#endif
}

void releaseFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

HugePageHeap::HugePageHeap()
{
    // Any allocation of this thread lies in its heap.
    const auto probe = std::make_unique<char[]>(64);
    follow(probe.get());
}

bool HugePageHeap::covered(std::size_t address) const
{
    for (const Range &range : m_advised) {
        if (address >= range.begin && address < range.end)
            return true;
    }
    return false;
}

void HugePageHeap::follow(const void *recent)
{
#ifdef Q_OS_LINUX
    const auto address = reinterpret_cast<std::size_t>(recent);
    if (!recent || covered(address))
        return;
    const Mapping mapping = mappingAround(address);
    // Remembered even when it is not advised, so the same mapping is not looked up again.
    m_advised.push_back({ mapping.begin, mapping.end, false });
    if (!mapping.anonymous || mapping.end - mapping.begin < kHugePage)
        return;
    // A heap grows a page at a time, each step moving the end of its writable mapping, and a
    // huge page is only placed where its whole 2 MiB lie inside one mapping: the reserve of a
    // glibc arena heap is opened at once so its pages can be huge. glibc's own later opening of
    // each page then changes nothing.
    if (mapping.begin % kArenaHeap == 0 && mapping.end - mapping.begin <= kArenaHeap
        && mapping.reserve < mapping.end) {
        m_advised.back().opened = mprotect(reinterpret_cast<void *>(mapping.reserve),
                                           mapping.end - mapping.reserve, PROT_READ | PROT_WRITE)
            == 0;
    }
    adviseHugePages(reinterpret_cast<void *>(mapping.begin), mapping.end - mapping.begin);
#else
    Q_UNUSED(recent);
#endif
}

void HugePageHeap::finish()
{
#if defined(Q_OS_LINUX) && defined(__GLIBC__)
    // glibc lets threads share arenas only past eight per processor; below four processors
    // another thread could be growing one of these heaps while it is closed.
    const bool ownHeaps = std::thread::hardware_concurrency() >= 4;
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    for (const Range &range : m_advised) {
        if (!range.opened)
            continue;
        // The header glibc keeps at the start of each arena heap: its arena, the heap before
        // it, the bytes in use and the bytes it has made writable (stable since glibc 2.3).
        struct Head
        {
            void *arena;
            void *previous;
            std::size_t size;
            std::size_t writable;
        };
        Head head {};
        std::memcpy(&head, reinterpret_cast<const void *>(range.begin), sizeof head);
        const std::size_t length = range.end - range.begin;
        if (head.arena == nullptr || head.size == 0 || head.size > head.writable
            || head.writable > length)
            continue;
        const std::size_t closed = (range.begin + head.writable + page - 1) & ~(page - 1);
        if (ownHeaps && closed < range.end) {
            // As glibc leaves a heap it shrinks: fresh, inaccessible, nothing resident.
            mmap(reinterpret_cast<void *>(closed), range.end - closed, PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
        }
        madvise(reinterpret_cast<void *>(range.begin), closed - range.begin, MADV_NOHUGEPAGE);
    }
#endif
}

} // namespace mopsel
