// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Panel/StoredAnswers.h"

#include <utility>

#include "Core/Panel/IdMembership.h"

namespace mopsel {

// Holds at most one answer per kind of lookup and decides, when asked, whether it still fits, can
// be extended or must be fetched anew. A request stores its state with a fresh ticket before it
// calls the lookups, because the callback may run inside that call and finds its state by the
// ticket. The reply is then read back from that state, so an answer given at once is already in
// it. Replies point into the stored answers and are good only until the state they came from is
// replaced, extended or dropped.
StoredAnswers::StoredAnswers(std::function<void()> answered)
    : m_answered(std::move(answered))
{
}

StoredAnswers::Reply StoredAnswers::everyRow(const QStringList &terms)
{
    // A failed lookup stays as answered without matches, so the same terms are not asked for again
    // until the state is dropped or other terms come.
    if (!m_lookup || m_lookup->terms != terms) {
        // A newer query supersedes the one on its way: its answer is dropped when it comes.
        m_lookup = Lookup {
            .terms = terms, .ticket = ++m_lookupTicket, .answered = false, .answer = {}
        };
        const quint64 ticket = m_lookup->ticket;
        const auto answer = [this, ticket](std::optional<StoredMatches> stored) {
            if (!m_lookup || m_lookup->ticket != ticket)
                return;
            m_lookup->answered = true;
            m_lookup->answer = std::move(stored);
            m_answered();
        };
        if (m_lookups)
            m_lookups->substringAnswer(terms, answer);
        else
            answer(std::nullopt);
    }
    return replyOf(m_lookup->answered, m_lookup->answer);
}

StoredAnswers::Reply StoredAnswers::beyondHeads(const QStringList &terms,
                                                const QList<ItemId> &among)
{
    const bool sameTerms = m_beyondHeads && m_beyondHeads->terms == terms;
    // A request still on its way matches here too, so repeated calls do not start it again.
    if (sameTerms && m_beyondHeads->among == among && m_beyondHeads->changed.isEmpty())
        return replyOf(m_beyondHeads->answered, m_beyondHeads->answer);
    // Items copied or changed while the query stands add only themselves to what is known.
    QList<ItemId> unknown = among;
    // With no successful answer to build on, all of `among` counts as unknown.
    const bool extends = sameTerms && m_beyondHeads->answer.has_value();
    if (extends) {
        const IdMembership known(m_beyondHeads->among);
        const QSet<ItemId> &changed = m_beyondHeads->changed;
        // With 1, 2, 3 known, 2 changed and 1, 2, 3, 4 asked for, only 2 and 4 are read.
        unknown.removeIf([&](ItemId id) { return known.contains(id) && !changed.contains(id); });
    }
    // A few rows read by their ids take less than a frame: no list waits for them.
    constexpr qsizetype readAtOnce = 32;
    if (unknown.size() <= readAtOnce && m_lookups) {
        if (std::optional<QList<ItemId>> found
            = m_lookups->substringAnswerAmongNow(terms, unknown)) {
            if (extends) {
                // Changed ids leave before the found ones are added: one that still matches would
                // otherwise stand twice, and one that no longer does would stay.
                const QSet<ItemId> &changed = m_beyondHeads->changed;
                m_beyondHeads->answer->ids.removeIf(
                    [&changed](ItemId id) { return changed.contains(id); });
            } else {
                m_beyondHeads = BeyondHeads { .terms = terms, .answer = StoredMatches {} };
            }
            m_beyondHeads->answer->ids += *found;
            m_beyondHeads->among = among;
            m_beyondHeads->changed.clear();
            m_beyondHeads->answered = true;
            // An answer still on its way is dropped.
            m_beyondHeads->ticket = ++m_lookupTicket;
            return replyOf(true, m_beyondHeads->answer);
        }
    }
    // Asks for all of `among`, and starts an empty `changed`: ids marked while this read runs are
    // read again by a later call.
    m_beyondHeads = BeyondHeads { .terms = terms, .among = among, .ticket = ++m_lookupTicket };
    const quint64 ticket = m_beyondHeads->ticket;
    const auto answer = [this, ticket](std::optional<StoredMatches> stored) {
        if (!m_beyondHeads || m_beyondHeads->ticket != ticket)
            return;
        m_beyondHeads->answered = true;
        m_beyondHeads->answer = std::move(stored);
        m_answered();
    };
    if (m_lookups)
        m_lookups->substringAnswerAmong(terms, among, answer);
    else
        answer(std::nullopt);
    return replyOf(m_beyondHeads->answered, m_beyondHeads->answer);
}

void StoredAnswers::readIndexAhead(const QStringList &terms)
{
    if (!m_lookups || terms.isEmpty() || (m_ftsAhead && m_ftsAhead->terms == terms))
        return;
    // A lookup overtaken by newer text is dropped.
    const quint64 ticket = ++m_ftsTicket;
    m_ftsAhead = FtsAhead { .terms = terms, .ticket = ticket, .answer = {}, .changed = {} };
    // Does not call m_answered: the result just waits for indexAhead().
    m_lookups->readIndexAhead(terms, [this, ticket](std::optional<StoredMatches> answer) {
        if (!m_ftsAhead || m_ftsAhead->ticket != ticket)
            return;
        m_ftsAhead->answer = std::move(answer);
    });
}

std::optional<StoredAnswers::IndexAhead> StoredAnswers::indexAhead(const QStringList &terms) const
{
    if (!m_ftsAhead || m_ftsAhead->terms != terms || !m_ftsAhead->answer)
        return std::nullopt;
    return IndexAhead { .matches = &*m_ftsAhead->answer, .changed = &m_ftsAhead->changed };
}

void StoredAnswers::textChanged(ItemId id)
{
    // Its text beyond the held start may have changed too.
    if (m_beyondHeads)
        m_beyondHeads->changed.insert(id);
    if (m_ftsAhead)
        m_ftsAhead->changed.insert(id);
}

void StoredAnswers::textsBuilt()
{
    // The index answer read ahead stays, as its changed ids are tracked separately.
    m_lookup.reset();
    m_beyondHeads.reset();
}

void StoredAnswers::clear()
{
    // The ticket counters are not reset, so a late answer from before cannot match a new request.
    m_lookup.reset();
    m_beyondHeads.reset();
    m_ftsAhead.reset();
}

} // namespace mopsel
