// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Store/SearchLookups.h"

#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/SearchText.h"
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
    lookup(m_ftsPool, m_latestFts, &Storage::ftsMatchIDsAt, terms, std::move(done));
}

void SearchLookups::substringAnswer(const QStringList &terms, Answer done)
{
    // The model then computes the texts itself when the read fails (logged by the storage layer).
    lookup(m_pool, m_latest, &Storage::substringMatchIDsAt, terms, std::move(done));
}

void SearchLookups::lookup(QThreadPool &pool, const std::shared_ptr<std::atomic<quint64>> &latest,
                           Read read, const QStringList &terms, Answer done)
{
    const quint64 ticket = ++*latest;
    pool.start([path = m_storage.databasePath(), latest, receiver = &m_receiver, ticket, terms,
                context = m_context, read, done = std::move(done)]() mutable {
        if (latest->load() != ticket)
            return;
        std::optional<StoredMatches> answer;
        try {
            Storage::SubstringMatches found = read(path, terms);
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
