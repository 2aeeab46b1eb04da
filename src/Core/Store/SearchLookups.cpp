// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Store/SearchLookups.h"

#include "Core/Model/SearchText.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Storage/Storage.h"
#include "Core/Storage/StorageError.h"

namespace mopsel {

SearchLookups::SearchLookups(HistoryModel &history, Storage &storage, QObject *context)
    : m_history(history)
    , m_storage(storage)
    , m_context(context)
{
    m_pool.setMaxThreadCount(1);
    m_ftsPool.setMaxThreadCount(1);
}

SearchLookups::~SearchLookups()
{
    m_pool.clear();
    m_ftsPool.clear();
    m_pool.waitForDone();
    m_ftsPool.waitForDone();
}

QList<ClipboardItem> SearchLookups::items() const
{
    return m_history.items();
}

bool SearchLookups::itemsComplete() const
{
    return m_history.isFullyLoaded();
}

void SearchLookups::completeItems()
{
    // The GUI thread never waits for the read: the loading's end announces the items.
    m_history.mergeRestOnceRead();
}

void SearchLookups::loadAhead(const MatchRequest &request, std::function<void(bool)> done)
{
    HistoryModel::Keep keep;
    if (request.app) {
        keep = [app = *request.app](const ClipboardItem &item) {
            return SearchText::appHolds(item, app);
        };
    }
    m_history.loadMatching({ .ftsTerms = request.ftsTerms,
                             .substringTerms = request.substringTerms,
                             .type = request.type },
                           std::move(keep), std::move(done));
}

std::optional<QList<ItemId>> SearchLookups::indexAnswer(const QStringList &terms)
{
    try {
        return m_storage.ftsMatchIDList(terms);
    } catch (const StorageError &) {
        // Logged by the storage layer; the model then tests every item's own text.
        return std::nullopt;
    }
}

void SearchLookups::readIndexAhead(const QStringList &terms, Answer done)
{
    // The model then asks the index itself when the read fails.
    lookup(
        m_ftsPool, m_latestFts,
        [terms](const QString &path) { return Storage::ftsMatchIDsAt(path, terms); },
        std::move(done));
}

void SearchLookups::substringAnswer(const QStringList &terms, Answer done)
{
    // The model then computes the texts itself when the read fails (logged by the storage layer).
    lookup(
        m_pool, m_latest,
        [terms](const QString &path) { return Storage::substringMatchIDsAt(path, terms); },
        std::move(done));
}

void SearchLookups::substringAnswerAmong(const QStringList &terms, const QList<ItemId> &among,
                                         Answer done)
{
    lookup(
        m_pool, m_latestAmong,
        [terms, among](const QString &path) {
            return Storage::substringMatchIDsAmongAt(path, terms, among);
        },
        std::move(done));
}

std::optional<QList<ItemId>> SearchLookups::substringAnswerAmongNow(const QStringList &terms,
                                                                    const QList<ItemId> &among)
{
    try {
        return m_storage.substringMatchIDsAmong(terms, among);
    } catch (const StorageError &) {
        // Logged by the storage layer; the model then asks on the other thread.
        return std::nullopt;
    }
}

StoredTextLookups::HeadReader SearchLookups::headReader()
{
    return [path = m_storage.databasePath()](const HeadSink &each) {
        try {
            Storage::readSearchHeadsAt(path, SearchText::storedHeadCharacters, each);
            return true;
        } catch (const StorageError &) {
            // Logged by the storage layer; the model then reads the items' texts one by one.
            return false;
        }
    };
}

bool SearchLookups::readHeads(const QList<ItemId> &ids, const HeadSink &each)
{
    try {
        m_storage.readSearchHeads(ids, SearchText::storedHeadCharacters, each);
        return true;
    } catch (const StorageError &) {
        // Logged by the storage layer; the model then takes the items' own texts.
        return false;
    }
}

ClipboardItem SearchLookups::wholeItem(const ClipboardItem &item)
{
    if (!item.contentIsHead)
        return item;
    try {
        // The preview too: a plain text's item holds neither, and the search text starts with it.
        // Both in one statement.
        QHash<ItemId, Storage::StoredTexts> stored = m_storage.fetchStoredTexts({ item.id });
        if (const auto found = stored.find(item.id); found != stored.end()) {
            ClipboardItem whole = item;
            whole.content = ItemText::fromUtf8(std::move(found->content));
            whole.preview = ItemText::fromUtf8(std::move(found->preview));
            whole.contentIsHead = false;
            return whole;
        }
    } catch (const StorageError &) {
        // Logged by the storage layer.
    }
    return item;
}

void SearchLookups::lookup(QThreadPool &pool, const std::shared_ptr<std::atomic<quint64>> &latest,
                           Read read, Answer done)
{
    const quint64 ticket = ++*latest;
    pool.start([path = m_storage.databasePath(), latest, receiver = &m_receiver, ticket,
                context = m_context, read = std::move(read), done = std::move(done)]() mutable {
        if (latest->load() != ticket)
            return;
        std::optional<StoredMatches> answer;
        try {
            Storage::SubstringMatches found = read(path);
            answer = StoredMatches { std::move(found.ids), found.newest };
        } catch (const StorageError &) {
            // Logged by the storage layer.
        }
        QMetaObject::invokeMethod(
            receiver,
            [context, done = std::move(done), answer = std::move(answer)]() mutable {
                if (context)
                    done(std::move(answer));
            },
            Qt::QueuedConnection);
    });
}

} // namespace mopsel
