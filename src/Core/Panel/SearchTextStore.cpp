// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Panel/SearchTextStore.h"

#include <algorithm>
#include <bit>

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
    // A single byte has to leave here: the middle comparison below uses length - 2, which would
    // wrap around to a huge size_t.
    if (length == 1)
        return static_cast<const char *>(::memchr(haystack, needle[0], size));
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[length - 1]);
    // Each round tests the starts i to i + 15. With 40 bytes and a needle of 2, rounds run at 0
    // and 16 (16 + 1 + 16 = 33 fits); at 32 the second load would end at 49, so the loop stops and
    // the tail is left to memmem.
    size_t i = 0;
    // Both 16-byte loads stay inside the haystack.
    for (; i + length - 1 + 16 <= size; i += 16) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack + i));
        const __m128i ends
            = _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack + i + length - 1));
        // Bit k is set where byte i + k equals the needle's first byte and the byte length - 1
        // further on equals its last.
        unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
        while (mask) {
            const size_t at = i + size_t(__builtin_ctz(mask));
            // First and last byte are known to agree, so only the middle is compared. For a needle
            // of two that is zero bytes, and the candidate is a hit at once.
            if (::memcmp(haystack + at + 1, needle + 1, length - 2) == 0)
                return haystack + at;
            // Clears the lowest set bit. Candidates are thus tried from left to right, which makes
            // the returned one the first occurrence.
            mask &= mask - 1;
        }
    }
    // All starts before i are ruled out, so only the tail is left. A haystack too short for one
    // round comes here whole, with i still 0.
    return static_cast<const char *>(::memmem(haystack + i, size - i, needle, length));
#else
    return static_cast<const char *>(::memmem(haystack, size, needle, length));
#endif
}

} // namespace

namespace {

// A table of this many slots holds at most seven eighths as many items.
size_t tableSlotsFor(size_t entries)
{
    // 13 entries give 13 + 1 + 1 = 15, so 16 slots; 14 give 14 + 2 + 1 = 17, so 32. The power of
    // two is what lets probes wrap with a mask and homeSlot() work with a shift. The + 1 keeps at
    // least one slot empty, which is what ends a probe for an absent id.
    return std::max<size_t>(16, std::bit_ceil(entries + entries / 7 + 1));
}

} // namespace

// A caller can lower the limit but not raise it past what a 32-bit offset can address.
SearchTextStore::SearchTextStore(qsizetype byteLimit)
    : m_byteLimit(std::min(byteLimit, defaultByteLimit))
{
}

void SearchTextStore::insert(ItemId id, const QString &text, bool cut)
{
    insertUtf8(id, text.toUtf8(), cut);
}

void SearchTextStore::reserve(qsizetype entries, qsizetype bytes)
{
    m_bytes.reserve(std::min(bytes, m_byteLimit));
    m_offsets.reserve(size_t(entries));
    m_ids.reserve(size_t(entries));
    m_cut.reserve(size_t(entries));
    // The table only grows here. Needing more slots than there are now also means that all live
    // entries fit, and resizeTable() places them again.
    if (tableSlotsFor(size_t(entries)) > m_table.size())
        resizeTable(size_t(entries));
}

size_t SearchTextStore::homeSlot(qint64 id) const
{
    // The product wraps modulo 2^64 and its top bits choose the slot. With 16 slots the shift is
    // 60, and ids 1, 2 and 3 land in slots 9, 3 and 13. Without a table the shift is 64, which is
    // undefined for a 64-bit value, so callers must rule out an empty table first.
    return size_t((quint64(id) * 0x9e3779b97f4a7c15ULL) >> m_tableShift);
}

qsizetype SearchTextStore::entryOf(ItemId id) const
{
    if (m_table.empty())
        return -1;
    const size_t mask = m_table.size() - 1;
    for (size_t slot = homeSlot(id.value);; slot = (slot + 1) & mask) {
        const quint32 entry = m_table[slot];
        if (entry == emptySlot)
            return -1;
        if (holds(entry, id.value))
            return qsizetype(entry);
    }
}

bool SearchTextStore::holds(size_t entry, qint64 id) const
{
    // A compact id is below both markers, so comparing it directly cannot mistake a dropped entry
    // or one marked otherId for it. An id outside that range, a negative one for instance, needs
    // the marker and the id kept aside to agree.
    const quint32 stored = m_ids[entry];
    if (isCompact(id))
        return stored == quint32(id);
    return stored == otherId && m_otherIds.value(quint32(entry)) == id;
}

qint64 SearchTextStore::idAt(size_t entry) const
{
    const quint32 stored = m_ids[entry];
    return stored == otherId ? m_otherIds.value(quint32(entry)) : qint64(stored);
}

qsizetype SearchTextStore::entryEnd(size_t entry) const
{
    // The span includes the text's closing NUL. The last entry has no successor and ends with the
    // buffer.
    return entry + 1 < m_offsets.size() ? qsizetype(m_offsets[entry + 1]) : m_bytes.size();
}

void SearchTextStore::placeInTable(quint32 entry)
{
    // Neither duplicates nor free room are checked: the id must not be in the table yet, and a
    // slot must be empty, or the loop would not end.
    const size_t mask = m_table.size() - 1;
    size_t slot = homeSlot(idAt(entry));
    while (m_table[slot] != emptySlot)
        slot = (slot + 1) & mask;
    m_table[slot] = entry;
}

// Linear probing without tombstones: the entries after the hole that may sit there move back.
void SearchTextStore::eraseSlot(size_t slot)
{
    const size_t mask = m_table.size() - 1;
    size_t hole = slot;
    for (size_t next = (hole + 1) & mask; m_table[next] != emptySlot; next = (next + 1) & mask) {
        const size_t home = homeSlot(idAt(m_table[next]));
        // An entry may move into the hole only if its probe passes there, that is, if its home is
        // no nearer to it than the hole is. With the hole at 5 and an entry at 7, home 4 gives 3
        // >= 2 and it moves; home 6 gives 1 >= 2 and it stays, since a probe from 6 would not
        // visit 5. The mask keeps these distances right across the table's end.
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            m_table[hole] = m_table[next];
            hole = next;
        }
    }
    m_table[hole] = emptySlot;
}

void SearchTextStore::resizeTable(size_t entries)
{
    const size_t slots = tableSlotsFor(entries);
    m_table.assign(slots, emptySlot);
    // 16 slots have 4 trailing zero bits, so the shift is 60. It must be set before the loop, as
    // placeInTable() hashes with it.
    m_tableShift = 64 - std::countr_zero(slots);
    for (size_t entry = 0; entry < m_ids.size(); ++entry) {
        if (m_ids[entry] != droppedId)
            placeInTable(quint32(entry));
    }
}

void SearchTextStore::insertUtf8(ItemId id, QByteArrayView text, bool cut)
{
    // Comes first for two reasons: an item whose new text does not fit ends up not held instead of
    // keeping its old text, and removing may compact the buffer, which renumbers the entries. For
    // the same reason `text` must not be a view into this store.
    remove(id);
    if (m_bytes.size() + text.size() + 1 > m_byteLimit)
        return;
    const auto entry = quint32(m_offsets.size());
    m_offsets.push_back(quint32(m_bytes.size()));
    m_ids.push_back(isCompact(id.value) ? quint32(id.value) : otherId);
    m_cut.push_back(cut);
    if (!isCompact(id.value))
        m_otherIds.insert(entry, id.value);
    m_bytes += text;
    m_bytes += '\0';
    ++m_live;
    // Resizing places every live entry, this one included, so placing it again would give it two
    // slots.
    if (tableSlotsFor(size_t(m_live)) > m_table.size())
        resizeTable(size_t(m_live));
    else
        placeInTable(entry);
}

void SearchTextStore::remove(ItemId id)
{
    if (m_table.empty())
        return;
    const size_t mask = m_table.size() - 1;
    size_t slot = homeSlot(id.value);
    while (m_table[slot] != emptySlot && !holds(m_table[slot], id.value))
        slot = (slot + 1) & mask;
    if (m_table[slot] == emptySlot)
        return;
    const quint32 entry = m_table[slot];
    eraseSlot(slot);
    // The entry is only marked, not taken out: the table and m_otherIds refer to entries by index,
    // and closing the gap would shift all later ones.
    m_ids[entry] = droppedId;
    m_otherIds.remove(entry);
    --m_live;
    m_deadBytes += entryEnd(entry) - qsizetype(m_offsets[entry]);
    compactIfWasteful();
}

void SearchTextStore::clear()
{
    m_bytes.clear();
    m_offsets.clear();
    m_ids.clear();
    m_cut.clear();
    m_otherIds.clear();
    m_table.clear();
    m_tableShift = 64;
    m_live = 0;
    m_deadBytes = 0;
}

// Edited items leave their old text behind; once that is half the buffer, it is copied anew.
void SearchTextStore::compactIfWasteful()
{
    // 5000 dead bytes of 9000 are compacted; 3000 of 3500 are not, being under the floor of 4096.
    if (m_deadBytes < 4096 || m_deadBytes * 2 < m_bytes.size())
        return;
    QByteArray bytes;
    bytes.reserve(m_bytes.size() - m_deadBytes);
    std::vector<quint32> offsets;
    std::vector<quint32> ids;
    std::vector<bool> cut;
    QHash<quint32, qint64> otherIds;
    offsets.reserve(size_t(m_live));
    ids.reserve(size_t(m_live));
    cut.reserve(size_t(m_live));
    for (size_t i = 0; i < m_ids.size(); ++i) {
        if (m_ids[i] == droppedId)
            continue;
        // Keyed by the entry's new index, which is the size of `ids` before the push below.
        if (m_ids[i] == otherId)
            otherIds.insert(quint32(ids.size()), idAt(i));
        const qsizetype start = m_offsets[i];
        offsets.push_back(quint32(bytes.size()));
        ids.push_back(m_ids[i]);
        cut.push_back(m_cut[i]);
        bytes.append(QByteArrayView(m_bytes).sliced(start, entryEnd(i) - start));
    }
    m_bytes = std::move(bytes);
    m_offsets = std::move(offsets);
    m_ids = std::move(ids);
    m_cut = std::move(cut);
    m_otherIds = std::move(otherIds);
    m_deadBytes = 0;
    // The old table still holds the old indexes, so it has to be rebuilt once m_ids and m_otherIds
    // are in place.
    resizeTable(size_t(m_live));
}

SearchTextStore::Matches SearchTextStore::matchAll(const QStringList &terms) const
{
    Matches result;
    // The result refers back to this store, which must therefore outlive it and stay at the same
    // address.
    result.m_store = this;
    const size_t entries = m_offsets.size();
    // Every entry starts as a match and each term strikes out those lacking it, so an empty list
    // of terms matches everything.
    result.m_entryMatches.assign(entries, true);
    std::vector<bool> found(entries);
    for (const QString &term : terms) {
        const QByteArray needle = term.toUtf8();
        // NULs separate the texts, so such a term could otherwise match across the border of two
        // of them.
        if (needle.contains('\0')) {
            result.m_entryMatches.assign(entries, false);
            result.m_none = true;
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
            // With texts starting at 0, 6 and 9, a hit at 7 moves to entry 1, and the search
            // resumes at 9. `entry` never goes back, so the walk over the offsets is made once per
            // term.
            while (entry + 1 < entries && qsizetype(m_offsets[entry + 1]) <= at)
                ++entry;
            // Dropped texts are searched and marked as well; this does no harm, as no lookup of a
            // live item ends at them.
            found[entry] = true;
            // The rest of this text cannot change the answer: go on at the next one.
            from = entryEnd(entry);
        }
        for (size_t i = 0; i < found.size(); ++i) {
            if (!found[i])
                result.m_entryMatches[i] = false;
        }
    }
    return result;
}

SearchTextStore::Match SearchTextStore::Matches::match(ItemId id, qsizetype position) const
{
    if (!m_store)
        return Match::notHeld;
    const auto answer = [this](size_t entry) {
        if (m_entryMatches[entry])
            return Match::found;
        return m_store->m_cut[entry] && !m_none ? Match::pastHead : Match::missing;
    };
    if (position >= 0) {
        // If the item at position 10 was found in entry 14, the distance is 4 and position 11
        // tries entry 15. holds() confirms the guess, so a wrong one costs only the lookup below.
        const qsizetype guess = position + m_positionDelta;
        if (guess >= 0 && size_t(guess) < m_entryMatches.size()
            && m_store->holds(size_t(guess), id.value))
            return answer(size_t(guess));
    }
    const qsizetype found = m_store->entryOf(id);
    // An entry past the end of the answers was added after matchAll() ran.
    if (found < 0 || size_t(found) >= m_entryMatches.size())
        return Match::notHeld;
    if (position >= 0)
        m_positionDelta = found - position;
    return answer(size_t(found));
}

std::optional<bool> SearchTextStore::Matches::matches(ItemId id, qsizetype position) const
{
    switch (match(id, position)) {
    case Match::found:
        return true;
    case Match::missing:
        return false;
    case Match::notHeld:
    case Match::pastHead:
        break;
    }
    return std::nullopt;
}

std::optional<SearchTextStore::Held> SearchTextStore::held(ItemId id) const
{
    const qsizetype entry = entryOf(id);
    if (entry < 0)
        return std::nullopt;
    const qsizetype start = m_offsets[size_t(entry)];
    // Without the NUL that ends it.
    return Held { .text
                  = QByteArrayView(m_bytes).sliced(start, entryEnd(size_t(entry)) - start - 1),
                  .cut = m_cut[size_t(entry)] };
}

SearchTextStore::Match SearchTextStore::matchIn(const Held &held, const QList<QByteArray> &terms)
{
    // A term with a NUL matches nothing, cut or not.
    if (std::any_of(terms.cbegin(), terms.cend(),
                    [](const QByteArray &term) { return term.contains('\0'); }))
        return Match::missing;
    // With no terms this is true, in line with matchAll().
    const bool all = std::all_of(terms.cbegin(), terms.cend(), [&held](const QByteArray &term) {
        return held.text.contains(term);
    });
    return all ? Match::found : held.cut ? Match::pastHead : Match::missing;
}

} // namespace mopsel
