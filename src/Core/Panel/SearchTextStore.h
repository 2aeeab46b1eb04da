// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include "Core/Model/ItemId.h"

namespace mopsel {

// The folded search texts of the loaded items, as UTF-8 in one buffer (each text followed by a
// NUL), so that a query the full-text index cannot serve (one or two characters) runs as a few
// passes of a byte search over one block of memory instead of visiting 100,000 strings. UTF-8
// keeps the Latin texts at half the size of QString, and since no UTF-8 sequence starts inside
// another, a byte match of a whole term is a match of its characters.
//
// The bookkeeping beside the texts is about 15 bytes per item (a 32-bit offset, a 32-bit id and
// a slot of a flat id table), not a node per item: at a full history, a small part of the texts.
//
// A text may be the start of a longer one (SearchText::heldBytes), marked as cut: where that
// start lacks a term, only the whole text can tell, which the store does not have.
//
// A value: built on a worker from item values, then moved to the GUI thread's search model,
// which owns it from then on. Not shared between threads.
class SearchTextStore
{
public:
    // The most bytes the buffer holds: offsets are 32-bit. A text that would not fit is not
    // held, and its item is tested from the item itself.
    static constexpr qsizetype defaultByteLimit = qsizetype(std::numeric_limits<quint32>::max());

    explicit SearchTextStore(qsizetype byteLimit = defaultByteLimit);

    qsizetype size() const { return m_live; }
    bool contains(ItemId id) const { return entryOf(id) >= 0; }
    // The buffer's bytes, dropped texts included (a measure of the memory it holds).
    qsizetype byteSize() const { return m_bytes.size(); }

    // Room for `entries` texts of `bytes` bytes in all, so that a build of many texts neither
    // copies the buffer as it grows nor touches fresh pages twice.
    void reserve(qsizetype entries, qsizetype bytes);
    // Sets the item's text, replacing an earlier one; `cut`: the text is the start of a longer
    // one.
    void insert(ItemId id, const QString &text, bool cut = false);
    // The same with the text given as UTF-8.
    void insertUtf8(ItemId id, QByteArrayView text, bool cut = false);
    void remove(ItemId id);
    void clear();

    // The held text of an item, valid until the store next changes; none when not held.
    struct Held
    {
        QByteArrayView text;
        bool cut = false;
    };
    std::optional<Held> held(ItemId id) const;

    enum class Match {
        notHeld,
        found, // the text holds every term
        missing, // it lacks one, and is whole
        pastHead, // a cut text whose start lacks one: the whole text decides
    };
    // Whether folded UTF-8 `terms` are all in a held text.
    static Match matchIn(const Held &held, const QList<QByteArray> &terms);

    // Per item: whether its text contains every term. The answer of the last matchAll(); an
    // item inserted since counts as not held.
    class Matches
    {
    public:
        // `position` is the item's place in the list being filtered: items keep their order in
        // the store, so the entry is usually found at a fixed distance from it, without a lookup.
        Match match(ItemId id, qsizetype position = -1) const;
        // The same where it is a yes or no; none when not held, or past a cut text's start.
        std::optional<bool> matches(ItemId id, qsizetype position = -1) const;

    private:
        friend class SearchTextStore;
        const SearchTextStore *m_store = nullptr;
        std::vector<bool> m_entryMatches;
        // A term matches nothing (it holds a NUL), whatever a cut text holds beyond its start.
        bool m_none = false;
        mutable qsizetype m_positionDelta = 0;
    };
    // `terms` are folded like the texts; a term with a NUL matches nothing. A cut text whose
    // start lacks a term is pastHead.
    Matches matchAll(const QStringList &terms) const;

private:
    // An entry's item is its row id as 32 bits, which the ids of any real history fit; another
    // id is kept aside. Dropped: the text was replaced or removed.
    static constexpr quint32 droppedId = std::numeric_limits<quint32>::max();
    static constexpr quint32 otherId = droppedId - 1;
    static bool isCompact(qint64 id) { return id >= 0 && id < qint64(otherId); }
    static constexpr quint32 emptySlot = std::numeric_limits<quint32>::max();

    // The entry holding the item's live text, or -1.
    qsizetype entryOf(ItemId id) const;
    // Whether the entry holds the item's live text.
    bool holds(size_t entry, qint64 id) const;
    // The item of an entry not dropped.
    qint64 idAt(size_t entry) const;
    qsizetype entryEnd(size_t entry) const;
    size_t homeSlot(qint64 id) const;
    void placeInTable(quint32 entry);
    void eraseSlot(size_t slot);
    // Makes the table large enough for `entries` live entries and places every live entry.
    void resizeTable(size_t entries);
    void compactIfWasteful();

    QByteArray m_bytes;
    // In buffer order: where each text starts, and its item.
    std::vector<quint32> m_offsets;
    std::vector<quint32> m_ids;
    std::vector<bool> m_cut;
    // The ids of the entries marked otherId, by entry.
    QHash<quint32, qint64> m_otherIds;
    // Open addressing with linear probing: the entry index of each live item, emptySlot where
    // none. Row ids are mostly consecutive, which a multiplicative hash spreads evenly, so the
    // table stays short of probes while nearly full.
    std::vector<quint32> m_table;
    int m_tableShift = 64;
    qsizetype m_live = 0;
    qsizetype m_deadBytes = 0;
    qsizetype m_byteLimit = defaultByteLimit;
};

} // namespace mopsel
