// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Support/HugePages.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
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
// advice). The main heap and file mappings are not anonymous here.
Mapping mappingAround(std::size_t address)
{
    const std::unique_ptr<FILE, int (*)(FILE *)> maps(std::fopen("/proc/self/maps", "re"),
                                                      &std::fclose);
    if (!maps)
        return {};
    char line[512];
    Mapping found;
    bool extending = false;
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
        if (extending) {
            if (anonymous && begin == found.end && std::strncmp(permissions, "---", 3) == 0) {
                found.reserve = begin;
                found.end = end;
            }
            break;
        }
        if (address >= begin && address < end) {
            found = { begin, end, anonymous, end };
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
    m_advised.push_back({ mapping.begin, mapping.end });
    if (!mapping.anonymous || mapping.end - mapping.begin < kHugePage)
        return;
    // A heap grows a page at a time, each step moving the end of its writable mapping, and a
    // huge page is only placed where its whole 2 MiB lie inside one mapping: the reserve of a
    // glibc arena heap is opened at once so its pages can be huge. glibc's own later opening of
    // each page then changes nothing.
    if (mapping.begin % kArenaHeap == 0 && mapping.end - mapping.begin <= kArenaHeap
        && mapping.reserve < mapping.end) {
        mprotect(reinterpret_cast<void *>(mapping.reserve), mapping.end - mapping.reserve,
                 PROT_READ | PROT_WRITE);
    }
    adviseHugePages(reinterpret_cast<void *>(mapping.begin), mapping.end - mapping.begin);
#else
    Q_UNUSED(recent);
#endif
}

} // namespace mopsel
