// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "Core/Support/HugePages.h"

using mopsel::HugePageHeap;

namespace {

struct MappingFlags
{
    bool found = false;
    bool huge = false;
    bool notHuge = false;
    bool writable = false;
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

// The mapping holding `address` as /proc/self/smaps describes it.
MappingFlags flagsAt(const void *address)
{
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    MappingFlags current;
    const QList<QByteArray> lines = smaps.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        bool ok = false;
        if (dash > 0 && space > dash) {
            const std::uintptr_t begin = line.left(dash).toULongLong(&ok, 16);
            const std::uintptr_t end
                = ok ? line.mid(dash + 1, space - dash - 1).toULongLong(&ok, 16) : 0;
            if (ok) {
                current = { false, false, false, line.mid(space + 1, 2) == "rw", begin, end };
                continue;
            }
        }
        if (line.startsWith("VmFlags:") && wanted >= current.begin && wanted < current.end) {
            current.found = true;
            current.huge = line.contains(" hg");
            current.notHuge = line.contains(" nh");
            return current;
        }
    }
    return {};
}

// /proc/self/maps read into `buffer` without allocating, so the heap under test stays as it is.
std::size_t readMaps(std::vector<char> &buffer)
{
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    std::size_t used = 0;
    if (fd < 0)
        return 0;
    while (used < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + used, buffer.size() - used);
        if (got <= 0)
            break;
        used += std::size_t(got);
    }
    ::close(fd);
    return used;
}

// The mapping of a /proc/self/maps text holding `address`: its range and whether it is writable.
MappingFlags mappingIn(const std::vector<char> &buffer, std::size_t used, std::uintptr_t address)
{
    const QList<QByteArray> lines = QByteArray(buffer.data(), qsizetype(used)).split('\n');
    for (const QByteArray &line : lines) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        if (dash <= 0 || space <= dash)
            continue;
        const std::uintptr_t begin = line.left(dash).toULongLong(nullptr, 16);
        const std::uintptr_t end = line.mid(dash + 1, space - dash - 1).toULongLong(nullptr, 16);
        if (address >= begin && address < end)
            return { true, false, false, line.mid(space + 1, 2) == "rw", begin, end };
    }
    return {};
}

bool transparentHugePagesAvailable()
{
    return QFileInfo::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
}

} // namespace

// A loading thread's own heap is advised and opened whole, and stays usable: the allocations made
// after it, more than a few pages of them, are ordinary writable memory in huge-page mappings.
TEST(HugePagesTest, ThreadHeapIsAdvisedAndStaysUsable)
{
    if (!transparentHugePagesAvailable())
        GTEST_SKIP() << "no transparent huge pages";
    MappingFlags first;
    MappingFlags later;
    std::thread loader([&] {
        HugePageHeap heap;
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int i = 0; i < 20000; ++i) {
            blocks.push_back(std::make_unique<char[]>(200));
            blocks.back()[199] = char(i);
            if (i % 1024 == 0)
                heap.follow(blocks.back().get());
        }
        first = flagsAt(blocks.front().get());
        later = flagsAt(blocks.back().get());
        heap.finish();
    });
    loader.join();
    ASSERT_TRUE(first.found);
    EXPECT_TRUE(first.huge);
    EXPECT_TRUE(first.writable);
    ASSERT_TRUE(later.found);
    EXPECT_TRUE(later.huge);
    // 4 MB of small blocks lie in one opened mapping, not in a run of page-sized steps.
    EXPECT_GE(later.end - later.begin, std::uintptr_t(8) << 20);
}

// When the load is over its heap is closed again just past the end glibc reached, handing back
// the rest of the huge page that end lies in, and is no longer advised; the heap keeps growing
// as glibc grows any heap.
TEST(HugePagesTest, FinishedHeapIsClosedPastItsEnd)
{
    if (!transparentHugePagesAvailable())
        GTEST_SKIP() << "no transparent huge pages";
    if (std::thread::hardware_concurrency() < 4)
        GTEST_SKIP() << "heaps are left open below four processors";
    MappingFlags open;
    MappingFlags finished;
    MappingFlags closed;
    MappingFlags reserve;
    MappingFlags grown;
    std::uintptr_t last = 0;
    std::vector<char> maps(std::size_t(4) << 20);
    std::size_t mapsUsed = 0;
    std::thread loader([&] {
        HugePageHeap heap;
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int i = 0; i < 40000; ++i) {
            blocks.push_back(std::make_unique<char[]>(200));
            blocks.back()[199] = char(i);
            if (i % 1024 == 0)
                heap.follow(blocks.back().get());
        }
        last = reinterpret_cast<std::uintptr_t>(blocks.back().get());
        open = flagsAt(blocks.back().get());
        heap.finish();
        mapsUsed = readMaps(maps);
        finished = flagsAt(blocks.back().get());
        // Another 8 MB: glibc opens the reserve again page by page.
        for (int i = 0; i < 40000; ++i) {
            blocks.push_back(std::make_unique<char[]>(200));
            blocks.back()[199] = char(i);
        }
        grown = flagsAt(blocks.back().get());
    });
    loader.join();
    ASSERT_TRUE(open.found);
    EXPECT_TRUE(open.huge);
    ASSERT_TRUE(finished.found);
    EXPECT_TRUE(finished.notHuge);
    EXPECT_FALSE(finished.huge);
    // Closed where glibc's writable part ends: its padding past the last block, or past an
    // earlier test's blocks when the arena was theirs before, never a whole reserve.
    closed = mappingIn(maps, mapsUsed, last);
    ASSERT_TRUE(closed.found);
    EXPECT_TRUE(closed.writable);
    EXPECT_LT(closed.end - last, std::uintptr_t(2) << 20);
    reserve = mappingIn(maps, mapsUsed, closed.end);
    ASSERT_TRUE(reserve.found);
    EXPECT_FALSE(reserve.writable);
    EXPECT_EQ(reserve.end, open.end);
    ASSERT_TRUE(grown.found);
    EXPECT_TRUE(grown.writable);
}

// The program's main heap is shared by everything: it is never advised.
TEST(HugePagesTest, MainHeapIsLeftAlone)
{
    const auto block = std::make_unique<char[]>(64);
    const MappingFlags before = flagsAt(block.get());
    ASSERT_TRUE(before.found);
    if (before.huge)
        GTEST_SKIP() << "the main heap is already in huge pages";
    HugePageHeap heap;
    heap.follow(block.get());
    EXPECT_FALSE(flagsAt(block.get()).huge);
}

// Only whole 2 MiB pieces of a buffer are advised; the partial pieces at its ends keep their
// mapping as it was.
TEST(HugePagesTest, BufferAdviceCoversItsAlignedInterior)
{
    if (!transparentHugePagesAvailable())
        GTEST_SKIP() << "no transparent huge pages";
    constexpr std::size_t length = std::size_t(9) << 20;
    void *mapped
        = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    // One page past a 2 MiB boundary, so both ends are partial.
    constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
    const auto base = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t start = ((base + hugePage - 1) & ~(hugePage - 1)) + 4096;
    auto *buffer = reinterpret_cast<char *>(start);
    const std::size_t used = std::size_t(6) << 20;
    mopsel::adviseHugePages(buffer, used);
    EXPECT_FALSE(flagsAt(buffer).huge);
    EXPECT_TRUE(flagsAt(buffer + hugePage).huge);
    EXPECT_FALSE(flagsAt(buffer + used - 1).huge);
    munmap(mapped, length);
}
