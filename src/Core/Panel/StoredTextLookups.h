// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QByteArrayView>
#include <QList>
#include <QStringList>

#include "Core/Model/ItemId.h"

namespace mopsel {

// The database's copy of the search texts, as the search model asks it: the full-text index and
// a plain substring scan, which hold the same texts as the model's by construction (SearchText),
// and the starts of the stored texts the model makes its own from. The clipboard store
// implements it over the storage; tests fake it.
//
// Every answer handed to a callback arrives on the search model's thread, later (through the
// event loop) or at once, and never after the search model is gone.
class StoredTextLookups
{
public:
    // The ids of the stored rows up to `newest` whose text holds every term.
    struct StoredMatches
    {
        QList<ItemId> ids;
        ItemId newest;
    };
    // None when the lookup failed.
    using Answer = std::function<void(std::optional<StoredMatches>)>;

    virtual ~StoredTextLookups() = default;

    // Index answer: the ids whose stored text holds every term (each of three characters or
    // more), each once, in any order, at once; none when the lookup failed.
    virtual std::optional<QList<ItemId>> indexAnswer(const QStringList &terms) = 0;
    // Read-ahead: the same lookup on another thread, asked for while the search field's debounce
    // runs. An answer overtaken by a later request may never come.
    virtual void readIndexAhead(const QStringList &terms, Answer done) = 0;
    // Substring answer: the rows whose stored text contains every term, of any length, read on
    // another thread. An answer overtaken by a later request may never come.
    virtual void substringAnswer(const QStringList &terms, Answer done) = 0;
    // The same among the rows `among` only (those whose start the model holds does not decide),
    // read by their ids. Overtaken only by a later request of its own kind.
    virtual void substringAnswerAmong(const QStringList &terms, const QList<ItemId> &among,
                                      Answer done)
        = 0;
    // The same for a few rows, at once on this thread (an item copied while a query stands);
    // none when the lookup failed.
    virtual std::optional<QList<ItemId>> substringAnswerAmongNow(const QStringList &terms,
                                                                 const QList<ItemId> &among)
        = 0;

    // The start of stored search texts, of which the model makes its own (SearchText::appendHeld):
    // `each` receives a row's id, its text's first SearchText::storedHeadCharacters characters
    // (UTF-8, valid during the call) and whether that is all of it. Rows without a stored text
    // are left out.
    using HeadSink = std::function<void(ItemId id, QByteArrayView head, bool whole)>;
    // Reads every row's, newest id first; false when the read failed. The reader is run on a
    // worker, once, without the lookups.
    using HeadReader = std::function<bool(const HeadSink &each)>;
    virtual HeadReader headReader() = 0;
    // The rows `ids`, read at once on this thread (a few new or changed items); false when the
    // read failed.
    virtual bool readHeads(const QList<ItemId> &ids, const HeadSink &each) = 0;
};

} // namespace mopsel
