// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <QList>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ContentHash.h"

namespace mopsel {

// The content hashes a history holds, as a Bloom filter: a capture whose hash it has never been
// given is new without a look at the items, and one it may have been given is looked for among
// them. A hash it was given always answers "maybe"; one it was not given answers "maybe" for
// under one in a hundred while it holds no more hashes than it was sized for, which costs that
// capture the look it would have made anyway. Ten bits per hash it is sized for, where a hash set
// takes over 100 bytes.
//
// Hashes are never taken out (an item removed leaves a "maybe" behind); rebuild() starts again
// from the items, and full() says when enough were added since that the "maybe"s grow common.
class KnownHashes
{
public:
    KnownHashes();

    // Forgets everything and takes the hash of every item, sized for a quarter more.
    void rebuild(const QList<ClipboardItem> &items);
    void add(const ContentHash &hash);
    bool mayContain(const ContentHash &hash) const;
    // More hashes were added than it was sized for.
    bool full() const { return m_added >= m_capacity; }

    size_t capacity() const { return m_capacity; }
    size_t byteSize() const { return m_words.size() * sizeof(std::uint64_t); }

private:
    void resize(size_t capacity);

    std::vector<std::uint64_t> m_words;
    std::uint64_t m_bitCount = 0;
    size_t m_capacity = 0;
    size_t m_added = 0;
};

} // namespace mopsel
