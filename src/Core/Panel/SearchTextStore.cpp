// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Panel/SearchTextStore.h"

#include <algorithm>

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mopsel {

namespace {

// The first occurrence of `needle` in `haystack`, or nullptr. glibc's memmem goes through a
// text at about a byte per cycle for the short needles a search box gets; testing sixteen
// places at once for the needle's first and last byte, and comparing the rest only where both
// agree, is several times faster on search texts, where few places pass that test.
const char *findNeedle(const char *haystack, size_t size, const char *needle, size_t length)
{
    if (length == 0)
        return haystack;
    if (length > size)
        return nullptr;
    if (length == 1)
        return static_cast<const char *>(::memchr(haystack, needle[0], size));
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[length - 1]);
    size_t i = 0;
    // Both 16-byte loads stay inside the haystack.
    for (; i + length - 1 + 16 <= size; i += 16) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack + i));
        const __m128i ends
            = _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack + i + length - 1));
        unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
        while (mask) {
            const size_t at = i + size_t(__builtin_ctz(mask));
            if (::memcmp(haystack + at + 1, needle + 1, length - 2) == 0)
                return haystack + at;
            mask &= mask - 1;
        }
    }
    return static_cast<const char *>(::memmem(haystack + i, size - i, needle, length));
#else
    return static_cast<const char *>(::memmem(haystack, size, needle, length));
#endif
}

} // namespace

void SearchTextStore::insert(ItemId id, const QString &text)
{
    insertUtf8(id, text.toUtf8());
}

void SearchTextStore::reserve(qsizetype entries, qsizetype bytes)
{
    m_bytes.reserve(bytes);
    m_entries.reserve(size_t(entries));
    m_entryOf.reserve(entries);
}

void SearchTextStore::insertUtf8(ItemId id, QByteArrayView text)
{
    remove(id);
    m_entryOf.insert(id, qsizetype(m_entries.size()));
    m_entries.push_back({ m_bytes.size(), id });
    m_bytes += text;
    m_bytes += '\0';
}

void SearchTextStore::remove(ItemId id)
{
    const auto found = m_entryOf.constFind(id);
    if (found == m_entryOf.cend())
        return;
    const qsizetype index = *found;
    m_entryOf.erase(found);
    m_entries[size_t(index)].id.reset();
    const qsizetype end = size_t(index) + 1 < m_entries.size() ? m_entries[size_t(index) + 1].offset
                                                                : m_bytes.size();
    m_deadBytes += end - m_entries[size_t(index)].offset;
    compactIfWasteful();
}

void SearchTextStore::clear()
{
    m_bytes.clear();
    m_entries.clear();
    m_entryOf.clear();
    m_deadBytes = 0;
}

// Edited items leave their old text behind; once that is half the buffer, it is copied anew.
void SearchTextStore::compactIfWasteful()
{
    if (m_deadBytes < 4096 || m_deadBytes * 2 < m_bytes.size())
        return;
    QByteArray bytes;
    bytes.reserve(m_bytes.size() - m_deadBytes);
    std::vector<Entry> entries;
    entries.reserve(m_entryOf.size());
    m_entryOf.clear();
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].id)
            continue;
        const qsizetype end = i + 1 < m_entries.size() ? m_entries[i + 1].offset : m_bytes.size();
        m_entryOf.insert(*m_entries[i].id, qsizetype(entries.size()));
        entries.push_back({ bytes.size(), m_entries[i].id });
        bytes.append(QByteArrayView(m_bytes).sliced(m_entries[i].offset, end - m_entries[i].offset));
    }
    m_bytes = std::move(bytes);
    m_entries = std::move(entries);
    m_deadBytes = 0;
}

SearchTextStore::Matches SearchTextStore::matchAll(const QStringList &terms) const
{
    Matches result;
    result.m_store = this;
    result.m_entryMatches.assign(m_entries.size(), true);
    std::vector<bool> found(m_entries.size());
    for (const QString &term : terms) {
        const QByteArray needle = term.toUtf8();
        if (needle.contains('\0')) {
            result.m_entryMatches.assign(m_entries.size(), false);
            return result;
        }
        std::fill(found.begin(), found.end(), false);
        // Hits come in buffer order, so the entry holding each is found by walking forward.
        size_t entry = 0;
        qsizetype from = 0;
        while (true) {
            const char *hit = findNeedle(m_bytes.constData() + from,
                                         size_t(m_bytes.size() - from), needle.constData(),
                                         size_t(needle.size()));
            if (!hit)
                break;
            const qsizetype at = hit - m_bytes.constData();
            while (entry + 1 < m_entries.size() && m_entries[entry + 1].offset <= at)
                ++entry;
            found[entry] = true;
            // The rest of this text cannot change the answer: go on at the next one.
            from = entry + 1 < m_entries.size() ? m_entries[entry + 1].offset : m_bytes.size();
        }
        for (size_t i = 0; i < found.size(); ++i) {
            if (!found[i])
                result.m_entryMatches[i] = false;
        }
    }
    return result;
}

std::optional<bool> SearchTextStore::Matches::matches(ItemId id, qsizetype position) const
{
    if (!m_store)
        return std::nullopt;
    if (position >= 0) {
        const qsizetype guess = position + m_positionDelta;
        if (guess >= 0 && size_t(guess) < m_entryMatches.size()
            && m_store->m_entries[size_t(guess)].id == id)
            return bool(m_entryMatches[size_t(guess)]);
    }
    const auto found = m_store->m_entryOf.constFind(id);
    if (found == m_store->m_entryOf.cend() || size_t(*found) >= m_entryMatches.size())
        return std::nullopt;
    if (position >= 0)
        m_positionDelta = *found - position;
    return bool(m_entryMatches[size_t(*found)]);
}

} // namespace mopsel
