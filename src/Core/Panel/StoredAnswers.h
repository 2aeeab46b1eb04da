// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QSet>
#include <QStringList>

#include "Core/Model/ItemId.h"
#include "Core/Panel/StoredTextLookups.h"

namespace mopsel {

// The database's answers the search model waits for or reads ahead, each the latest of its kind:
// the substring lookup over every row (while the model's own texts are built, or the history's
// rest is read), the lookup among the items whose held start does not decide a query (cut texts
// whose start lacks a term), and the full-text lookup read ahead while the search field's
// debounce runs. A request supersedes the one of its kind on its way: each carries a ticket, and
// an answer whose ticket is not the latest is dropped when it comes. An answer covers the rows as
// they were when it was asked for: the items whose text changed since are remembered beside it.
//
// Knows no items and no list: `answered` tells the search model that an answer its list may
// wait for has come (at once, while being asked for, or later). Lives in the search model, on
// its thread.
class StoredAnswers
{
public:
    using StoredMatches = StoredTextLookups::StoredMatches;

    explicit StoredAnswers(std::function<void()> answered);
    StoredAnswers(const StoredAnswers &) = delete;
    StoredAnswers &operator=(const StoredAnswers &) = delete;

    // Not owned, and kept until replaced. Until set: lookups that always fail.
    void setLookups(StoredTextLookups *lookups) { m_lookups = lookups; }
    StoredTextLookups *lookups() const { return m_lookups; }

    // What a lookup has given so far.
    struct Reply
    {
        bool answered = false;
        // Its answer; none while on its way or when the lookup failed.
        const StoredMatches *matches = nullptr;
    };
    // The rows whose stored text holds every term, asked for when not yet for these terms.
    Reply everyRow(const QStringList &terms);
    // Whether a lookup over every row was asked for since the model's texts were built (or the
    // data replaced): its answer may hold the old texts of items changed since.
    bool hasEveryRowLookup() const { return m_lookup.has_value(); }
    // The same among the items `among` only, asked for when not yet. Items copied or changed
    // while the query stands add only themselves to what is known, and a few of them are read at
    // once on this thread.
    Reply beyondHeads(const QStringList &terms, const QList<ItemId> &among);

    // Reads the full-text index's answer for `terms` on another thread, unless it was the last
    // asked for.
    void readIndexAhead(const QStringList &terms);
    // The answer read ahead for exactly `terms`, with the items whose text changed since it was
    // asked for; none when it is not here (yet) or failed.
    struct IndexAhead
    {
        const StoredMatches *matches = nullptr;
        const QSet<ItemId> *changed = nullptr;
    };
    std::optional<IndexAhead> indexAhead(const QStringList &terms) const;

    // The item's stored text changed, or the item is gone.
    void textChanged(ItemId id);
    // The model's own texts are in use: the lookups made for their lack, and what is known of
    // the long texts, are dropped.
    void textsBuilt();
    // The query was emptied: what is known of the long texts was for its next list only.
    void queryEmptied() { m_beyondHeads.reset(); }
    // The data was replaced: every answer is dropped, and those on their way when they come.
    void clear();

private:
    struct Lookup
    {
        QStringList terms;
        quint64 ticket = 0;
        bool answered = false;
        std::optional<StoredMatches> answer;
    };
    struct BeyondHeads
    {
        QStringList terms = {};
        QList<ItemId> among = {};
        quint64 ticket = 0;
        bool answered = false;
        std::optional<StoredMatches> answer = {};
        QSet<ItemId> changed = {};
    };
    struct FtsAhead
    {
        QStringList terms;
        quint64 ticket = 0;
        std::optional<StoredMatches> answer;
        QSet<ItemId> changed;
    };
    static Reply replyOf(bool answered, const std::optional<StoredMatches> &answer)
    {
        return { .answered = answered, .matches = answered && answer ? &*answer : nullptr };
    }

    StoredTextLookups *m_lookups = nullptr;
    std::function<void()> m_answered;
    std::optional<Lookup> m_lookup;
    std::optional<BeyondHeads> m_beyondHeads;
    // Shared by the two lookups above.
    quint64 m_lookupTicket = 0;
    std::optional<FtsAhead> m_ftsAhead;
    quint64 m_ftsTicket = 0;
};

} // namespace mopsel
