// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Panel/KnownHashes.h"

#include <algorithm>

namespace mopsel {

namespace {

// Ten bits and seven probes per hash: under 1 % "maybe" for hashes never given, at full load.
constexpr size_t kBitsPerHash = 10;
constexpr unsigned kProbes = 7;
constexpr size_t kMinCapacity = 1024;

// qHash promises equal values for equal hashes, not bits independent enough to be split into two
// probes; one mixing round (the finaliser of splitmix64) makes every bit depend on all of them.
std::uint64_t mixed(const ContentHash &hash)
{
    std::uint64_t x = std::uint64_t(qHash(hash));
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// The probes are h1 + i * h2 (Kirsch and Mitzenmacher), each taken onto the bit range by a
// multiply and shift instead of a division.
template<typename Visit> void forEachProbe(std::uint64_t mix, std::uint64_t bitCount, Visit visit)
{
    const auto h1 = std::uint32_t(mix);
    const auto h2 = std::uint32_t(mix >> 32) | 1U;
    std::uint32_t probe = h1;
    for (unsigned i = 0; i < kProbes; ++i) {
        visit((std::uint64_t(probe) * bitCount) >> 32);
        probe += h2;
    }
}

} // namespace

KnownHashes::KnownHashes()
{
    resize(kMinCapacity);
}

void KnownHashes::resize(size_t capacity)
{
    m_capacity = std::max(capacity, kMinCapacity);
    const size_t words = (m_capacity * kBitsPerHash + 63) / 64;
    m_words.assign(words, 0);
    // The range a 32-bit probe is taken onto; far below 2^32 for any history.
    m_bitCount = std::uint64_t(words) * 64;
    m_added = 0;
}

void KnownHashes::rebuild(const QList<ClipboardItem> &items)
{
    const auto count = size_t(items.size());
    resize(count + count / 4);
    for (const ClipboardItem &item : items)
        add(item.hash);
}

void KnownHashes::add(const ContentHash &hash)
{
    forEachProbe(mixed(hash), m_bitCount, [this](std::uint64_t bit) {
        m_words[bit / 64] |= std::uint64_t(1) << (bit % 64);
    });
    ++m_added;
}

bool KnownHashes::mayContain(const ContentHash &hash) const
{
    bool all = true;
    forEachProbe(mixed(hash), m_bitCount, [&](std::uint64_t bit) {
        all = all && (m_words[bit / 64] & (std::uint64_t(1) << (bit % 64))) != 0;
    });
    return all;
}

} // namespace mopsel
