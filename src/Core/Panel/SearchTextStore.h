// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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
// A value: built on a worker from item values, then moved to the GUI thread's search model,
// which owns it from then on. Not shared between threads.
class SearchTextStore
{
public:
    qsizetype size() const { return m_entryOf.size(); }
    bool contains(ItemId id) const { return m_entryOf.contains(id); }
    // The buffer's bytes, dropped texts included (a measure of the memory it holds).
    qsizetype byteSize() const { return m_bytes.size(); }

    // Room for `entries` texts of `bytes` bytes in all, so that a build of many texts neither
    // copies the buffer as it grows nor touches fresh pages twice.
    void reserve(qsizetype entries, qsizetype bytes);
    // Sets the item's text, replacing an earlier one.
    void insert(ItemId id, const QString &text);
    // The same with the text given as UTF-8.
    void insertUtf8(ItemId id, QByteArrayView text);
    void remove(ItemId id);
    void clear();

    // Per item: whether its text contains every term; none for an item the store does not hold.
    // The answer of the last matchAll(); an item inserted since counts as not held.
    class Matches
    {
    public:
        // `position` is the item's place in the list being filtered: items keep their order in
        // the store, so the entry is usually found at a fixed distance from it, without a hash
        // lookup.
        std::optional<bool> matches(ItemId id, qsizetype position = -1) const;

    private:
        friend class SearchTextStore;
        const SearchTextStore *m_store = nullptr;
        std::vector<bool> m_entryMatches;
        mutable qsizetype m_positionDelta = 0;
    };
    // `terms` are folded like the texts; a term with a NUL matches nothing.
    Matches matchAll(const QStringList &terms) const;

private:
    struct Entry
    {
        qsizetype offset = 0;
        std::optional<ItemId> id; // none once the text was replaced or removed
    };
    void compactIfWasteful();

    QByteArray m_bytes;
    std::vector<Entry> m_entries; // in buffer order
    QHash<ItemId, qsizetype> m_entryOf;
    qsizetype m_deadBytes = 0;
};

} // namespace mopsel
