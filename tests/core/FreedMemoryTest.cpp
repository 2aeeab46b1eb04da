// SPDX-License-Identifier: GPL-3.0-or-later
// The allocator keeps what a worker freed below a block still in use, resident, until it is asked
// for it back: returnFreedMemory() must hand it back to the system.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Core/Support/FreedMemory.h"

namespace mopsel {
namespace {

long residentBytes()
{
    long size = 0;
    long resident = 0;
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return -1;
    const int read = std::fscanf(statm, "%ld %ld", &size, &resident);
    std::fclose(statm);
    return read == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

TEST(FreedMemoryTest, WhatAWorkerFreedBelowABlockInUseLeavesTheResidentMemory)
{
    // Blocks well below the size the allocator maps on their own, made on a worker (its own
    // arena, as the program's loads are), then freed but for the last, which holds the rest in
    // place.
    constexpr size_t blockBytes = 8 * 1024;
    constexpr size_t freedBytes = 32 * 1024 * 1024;
    long before = -1;
    long after = -1;
    std::thread worker([&] {
        std::vector<char *> blocks;
        for (size_t made = 0; made < freedBytes; made += blockBytes) {
            blocks.push_back(static_cast<char *>(std::malloc(blockBytes)));
            std::memset(blocks.back(), 1, blockBytes);
        }
        char *last = static_cast<char *>(std::malloc(blockBytes));
        std::memset(last, 1, blockBytes);
        for (char *block : blocks)
            std::free(block);
        before = residentBytes();
        returnFreedMemory();
        after = residentBytes();
        std::free(last);
    });
    worker.join();
    ASSERT_GT(before, 0);
    EXPECT_LT(after, before - long(freedBytes / 2))
        << "resident before " << before << " B, after " << after << " B";
}

} // namespace
} // namespace mopsel
