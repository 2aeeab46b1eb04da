// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <iterator>
#include <optional>

#include <QList>

#include "Core/Model/ClipboardItem.h"

namespace mopsel {

// A read-only list of items that shares the loaded items instead of copying them: all of a list,
// or the positions of some of its items in the order they are shown. A search that keeps half of
// a long history would otherwise copy tens of thousands of items (and free them again with the
// next query), which costs more than finding them. Copying one is two reference counts.
//
// Converts to a QList of its own for callers that change or keep the list; for all of a list
// that is the shared list again, for a selection of it a copy of the items.
class FilteredItems
{
public:
    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = ClipboardItem;
        using difference_type = qsizetype;
        using pointer = const ClipboardItem *;
        using reference = const ClipboardItem &;

        const_iterator() = default;
        reference operator*() const { return m_list->at(m_index); }
        pointer operator->() const { return &m_list->at(m_index); }
        reference operator[](difference_type n) const { return m_list->at(m_index + n); }
        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++m_index;
            return was;
        }
        const_iterator &operator--()
        {
            --m_index;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator was = *this;
            --m_index;
            return was;
        }
        const_iterator &operator+=(difference_type n)
        {
            m_index += n;
            return *this;
        }
        const_iterator &operator-=(difference_type n)
        {
            m_index -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b)
        {
            return a.m_index - b.m_index;
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b)
        {
            return a.m_index == b.m_index;
        }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b)
        {
            return a.m_index <=> b.m_index;
        }

    private:
        friend class FilteredItems;
        const_iterator(const FilteredItems *list, qsizetype index)
            : m_list(list)
            , m_index(index)
        {
        }
        const FilteredItems *m_list = nullptr;
        qsizetype m_index = 0;
    };
    using iterator = const_iterator;
    using value_type = ClipboardItem;
    using size_type = qsizetype;

    FilteredItems() = default;
    // All of `items`, shared.
    FilteredItems(QList<ClipboardItem> items) // NOLINT: a list is a filtered list of all of it
        : m_items(std::move(items))
    {
    }
    // The items of `items` at `positions`, in that order.
    FilteredItems(QList<ClipboardItem> items, QList<qsizetype> positions)
        : m_items(std::move(items))
        , m_positions(std::move(positions))
    {
    }

    qsizetype size() const { return m_positions ? m_positions->size() : m_items.size(); }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    bool empty() const { return isEmpty(); }

    const ClipboardItem &at(qsizetype i) const
    {
        return m_positions ? m_items.at(m_positions->at(i)) : m_items.at(i);
    }
    const ClipboardItem &operator[](qsizetype i) const { return at(i); }
    const ClipboardItem &first() const { return at(0); }
    const ClipboardItem &last() const { return at(size() - 1); }
    const ClipboardItem &front() const { return first(); }
    const ClipboardItem &back() const { return last(); }
    const ClipboardItem &constFirst() const { return first(); }
    const ClipboardItem &constLast() const { return last(); }

    const_iterator begin() const { return { this, 0 }; }
    const_iterator end() const { return { this, size() }; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // The first `n` items (all when fewer) as a list of their own.
    QList<ClipboardItem> first(qsizetype n) const { return mid(0, n); }
    QList<ClipboardItem> mid(qsizetype position, qsizetype length = -1) const
    {
        if (!m_positions)
            return m_items.mid(position, length);
        const QList<qsizetype> chosen = m_positions->mid(position, length);
        QList<ClipboardItem> list;
        list.reserve(chosen.size());
        for (const qsizetype at : chosen)
            list.append(m_items.at(at));
        return list;
    }
    QList<ClipboardItem> toList() const { return m_positions ? mid(0) : m_items; }
    // NOLINTNEXTLINE: callers that keep or change the list take one of their own
    operator QList<ClipboardItem>() const { return toList(); }

    friend bool operator==(const FilteredItems &a, const FilteredItems &b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const FilteredItems &a, const QList<ClipboardItem> &b)
    {
        return std::equal(a.begin(), a.end(), b.cbegin(), b.cend());
    }
    friend bool operator==(const QList<ClipboardItem> &a, const FilteredItems &b) { return b == a; }

private:
    QList<ClipboardItem> m_items;
    // None: all of m_items.
    std::optional<QList<qsizetype>> m_positions;
};

} // namespace mopsel
