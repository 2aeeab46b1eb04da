// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Store/SearchLookups.h"

#include <QPointer>

#include "Core/Storage/Storage.h"
#include "Core/Storage/StorageError.h"

namespace mopsel {

SearchLookups::SearchLookups(QString databasePath)
    : m_databasePath(std::move(databasePath))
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

SearchModel::SubstringMatch SearchLookups::match(QObject *context)
{
    // The model then computes the texts itself when the read fails (logged by the storage layer).
    return lookup(context, m_pool, m_latest, &Storage::substringMatchIDsAt);
}

SearchModel::FtsLookup SearchLookups::ftsLookup(QObject *context)
{
    // The model then asks the index itself when the read fails.
    return lookup(context, m_ftsPool, m_latestFts, &Storage::ftsMatchIDsAt);
}

SearchModel::SubstringMatch SearchLookups::lookup(QObject *context, QThreadPool &pool,
                                                  std::shared_ptr<std::atomic<quint64>> latest,
                                                  Read read)
{
    return [this, context = QPointer<QObject>(context), &pool, latest = std::move(latest),
            read](const QStringList &terms, SearchModel::SubstringMatchDone done) {
        const quint64 ticket = ++*latest;
        pool.start([path = m_databasePath, latest, receiver = &m_receiver, ticket, terms, context,
                    read, done = std::move(done)]() mutable {
            if (latest->load() != ticket)
                return;
            std::optional<SearchModel::StoredMatches> answer;
            try {
                Storage::SubstringMatches found = read(path, terms);
                answer = SearchModel::StoredMatches { std::move(found.ids), found.newest };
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
    };
}

} // namespace mopsel
