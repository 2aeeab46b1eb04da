// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include "Core/Model/SearchText.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/SearchBackend.h"
#include "Core/Storage/Storage.h"
#include "Core/Storage/StorageError.h"

namespace mopsel::test {

// The search backend of the tests: the history model's items and load, and the database's
// answers given at once, on the calling thread. A test replaces one answer to count, hold, fail
// or delay it.
class FakeSearchBackend final : public SearchBackend
{
public:
    // The references are bound after the function members below get their defaults, since they are
    // declared last. That order works because the defaults capture this and read m_storage only
    // when called. The model and the storage must outlive the backend.
    FakeSearchBackend(HistoryModel &history, Storage &storage)
        : m_history(history)
        , m_storage(storage)
    {
    }

    // None: the index fails.
    std::function<std::optional<QList<ItemId>>(const QStringList &terms)> index
        = [this](const QStringList &terms) -> std::optional<QList<ItemId>> {
        // A StorageError becomes an empty optional, which keeps a failed index apart from one that
        // answered: a search without matches gives a list with no ids in it.
        try {
            return m_storage.ftsMatchIDList(terms);
        } catch (const StorageError &) {
            return std::nullopt;
        }
    };
    std::function<void(const QStringList &terms, Answer done)> substring
        = [this](const QStringList &terms, const Answer &done) {
              // done runs before this call returns, so the code that asked must be ready to take
              // its answer while it is still asking. A test that wants a late answer stores done
              // and calls it later.
              done(stored(&Storage::substringMatchIDsAt, terms));
          };
    std::function<void(const QStringList &terms, const QList<ItemId> &among, Answer done)>
        substringAmong
        = [this](const QStringList &terms, const QList<ItemId> &among, const Answer &done) {
              // This read is static and gets only the database path, the terms and the ids to look
              // among, where substringAmongNow goes through the storage object. The ids and the
              // newest mark are passed on together as one answer.
              Storage::SubstringMatches found
                  = Storage::substringMatchIDsAmongAt(m_storage.databasePath(), terms, among);
              done(StoredMatches { found.ids, found.newest });
          };
    std::function<std::optional<QList<ItemId>>(const QStringList &terms,
                                               const QList<ItemId> &among)>
        substringAmongNow = [this](const QStringList &terms,
                                   const QList<ItemId> &among) -> std::optional<QList<ItemId>> {
        // The list is wrapped in the optional as it comes, so this default does not itself return
        // none; a test that needs none assigns its own function.
        return m_storage.substringMatchIDsAmong(terms, among);
    };
    // By default never answered, as a read overtaken by the debounce's end.
    std::function<void(const QStringList &terms, Answer done)> indexAhead
        = [](const QStringList &, const Answer &) {};

    // The database's answer as the store's backend reads it on its threads.
    StoredMatches stored(Storage::SubstringMatches (*read)(const QString &, const QStringList &),
                         const QStringList &terms) const
    {
        // read is a plain function pointer, so it fits a static read of Storage that takes a path
        // and terms, and the storage object serves only to give the path.
        Storage::SubstringMatches found = read(m_storage.databasePath(), terms);
        return { found.ids, found.newest };
    }

    QList<ClipboardItem> items() const override { return m_history.items(); }
    bool itemsComplete() const override { return m_history.isFullyLoaded(); }
    void completeItems() override { m_history.mergeRestOnceRead(); }
    void loadAhead(const MatchRequest &request, std::function<void(bool)> done) override
    {
        m_history.loadMatching({ .ftsTerms = request.ftsTerms,
                                 .substringTerms = request.substringTerms,
                                 .type = request.type },
                               {}, std::move(done));
    }
    std::optional<QList<ItemId>> indexAnswer(const QStringList &terms) override
    {
        // The override goes through the replaceable member at each call, so a function assigned
        // after the backend was handed over takes effect from the next question on.
        return index(terms);
    }
    void readIndexAhead(const QStringList &terms, Answer done) override
    {
        // With the default, done is destroyed without being called, so a caller must not depend on
        // this answer arriving.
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
        // The path is copied into the reader when it is made, and neither this nor m_storage is
        // captured, so the reader can still be called after the backend is gone.
        return [path = m_storage.databasePath()](const HeadSink &each) {
            try {
                Storage::readSearchHeadsAt(path, SearchText::storedHeadCharacters, each);
                return true;
            } catch (const StorageError &) {
                // False tells of a failed read, not of an empty one. Heads may already have gone
                // to each by then, so the caller cannot take them for the full set.
                return false;
            }
        };
    }
    bool readHeads(const QList<ItemId> &ids, const HeadSink &each) override
    {
        try {
            // Unlike headReader, this reads through the storage object at once and only for the
            // given ids; a StorageError comes out as false here too.
            m_storage.readSearchHeads(ids, SearchText::storedHeadCharacters, each);
            return true;
        } catch (const StorageError &) {
            return false;
        }
    }
    ClipboardItem wholeItem(const ClipboardItem &item) override
    {
        if (!item.contentIsHead)
            return item;
        ClipboardItem whole = item;
        std::optional<QByteArray> content = m_storage.fetchContent(item.id);
        std::optional<QByteArray> preview = m_storage.fetchPreview(item.id);
        // Content and preview are replaced together or not at all, so an item with one missing
        // text remains marked as a head.
        if (content && preview) {
            whole.content = ItemText::fromUtf8(std::move(*content));
            whole.preview = ItemText::fromUtf8(std::move(*preview));
            whole.contentIsHead = false;
        }
        return whole;
    }

private:
    HistoryModel &m_history;
    Storage &m_storage;
};

} // namespace mopsel::test
