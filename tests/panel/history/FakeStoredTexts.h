// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include "Core/Model/SearchText.h"
#include "Core/Panel/StoredTextLookups.h"
#include "Core/Storage/Storage.h"
#include "Core/Storage/StorageError.h"

namespace mopsel::test {

// The stored-text lookups of the tests: the database's answers given at once, on the calling
// thread. A test replaces one answer to count, hold, fail or delay it.
class FakeStoredTexts final : public StoredTextLookups
{
public:
    // Only a reference is kept, so the storage must outlive the lookups. The function members are
    // set before it is bound, which works because their defaults use it only when called.
    explicit FakeStoredTexts(Storage &storage)
        : m_storage(storage)
    {
    }

    // None: the index fails.
    std::function<std::optional<QList<ItemId>>(const QStringList &terms)> index
        = [this](const QStringList &terms) -> std::optional<QList<ItemId>> {
        // The exception stops here and turns into none, so callers see a failed index as a value
        // that differs from an empty list of matches.
        try {
            return m_storage.ftsMatchIDList(terms);
        } catch (const StorageError &) {
            return std::nullopt;
        }
    };
    std::function<void(const QStringList &terms, Answer done)> substring
        = [this](const QStringList &terms, const Answer &done) {
              // The answer is computed first and then handed over inside the call, so done has
              // already run when substring returns.
              done(stored(&Storage::substringMatchIDsAt, terms));
          };
    std::function<void(const QStringList &terms, const QList<ItemId> &among, Answer done)>
        substringAmong
        = [this](const QStringList &terms, const QList<ItemId> &among, const Answer &done) {
              // The search is limited to the ids in among and reads by path through a static
              // function. The result type of Storage is repacked as StoredMatches, the type that
              // Answer takes.
              Storage::SubstringMatches found
                  = Storage::substringMatchIDsAmongAt(m_storage.databasePath(), terms, among);
              done(StoredMatches { found.ids, found.newest });
          };
    std::function<std::optional<QList<ItemId>>(const QStringList &terms,
                                               const QList<ItemId> &among)>
        substringAmongNow = [this](const QStringList &terms,
                                   const QList<ItemId> &among) -> std::optional<QList<ItemId>> {
        // This variant returns its result instead of calling done, for a caller that needs it in
        // the same step, and it uses the storage object rather than the path.
        return m_storage.substringMatchIDsAmong(terms, among);
    };
    // By default never answered, as a read overtaken by the debounce's end.
    std::function<void(const QStringList &terms, Answer done)> indexAhead
        = [](const QStringList &, const Answer &) {};

    // The database's answer as the store's lookups read it on their threads.
    StoredMatches stored(Storage::SubstringMatches (*read)(const QString &, const QStringList &),
                         const QStringList &terms) const
    {
        // The caller chooses the read by passing a function pointer, so a replaced answer can call
        // this helper to get the real result and then count it or hold it back.
        Storage::SubstringMatches found = read(m_storage.databasePath(), terms);
        return { found.ids, found.newest };
    }

    std::optional<QList<ItemId>> indexAnswer(const QStringList &terms) override
    {
        // Each override only forwards to its function member, looked up at the time of the call,
        // so a test can swap an answer between two searches.
        return index(terms);
    }
    void readIndexAhead(const QStringList &terms, Answer done) override
    {
        // done is moved into the function member, which then decides whether it is ever called;
        // the default lets it go unanswered.
        indexAhead(terms, std::move(done));
    }
    void substringAnswer(const QStringList &terms, Answer done) override
    {
        substring(terms, std::move(done));
    }
    void substringAnswerAmong(const QStringList &terms, const QList<ItemId> &among,
                              Answer done) override
    {
        substringAmong(terms, among, std::move(done));
    }
    std::optional<QList<ItemId>> substringAnswerAmongNow(const QStringList &terms,
                                                         const QList<ItemId> &among) override
    {
        return substringAmongNow(terms, among);
    }
    HeadReader headReader() override
    {
        // The reader owns a copy of the path and holds no pointer to this object, so its life is
        // not tied to the lookups. Each call of it makes a new read.
        return [path = m_storage.databasePath()](const HeadSink &each) {
            try {
                Storage::readSearchHeadsAt(path, SearchText::storedHeadCharacters, each);
                return true;
            } catch (const StorageError &) {
                // The error is reduced to false, so the reader's caller needs no handling of
                // StorageError but must check the result before it relies on the heads it was
                // given.
                return false;
            }
        };
    }
    bool readHeads(const QList<ItemId> &ids, const HeadSink &each) override
    {
        try {
            // The heads are cut to the same storedHeadCharacters as in headReader, so a head read
            // again by id has the same limit as one from the full read.
            m_storage.readSearchHeads(ids, SearchText::storedHeadCharacters, each);
            return true;
        } catch (const StorageError &) {
            return false;
        }
    }

private:
    Storage &m_storage;
};

} // namespace mopsel::test
