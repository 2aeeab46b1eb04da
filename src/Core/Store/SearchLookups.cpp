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
    return [this, context = QPointer<QObject>(context)](const QStringList &terms,
                                                        SearchModel::SubstringMatchDone done) {
        const quint64 ticket = ++*m_latest;
        m_pool.start([path = m_databasePath, latest = m_latest, receiver = &m_receiver, ticket,
                      terms, context, done = std::move(done)]() mutable {
            if (latest->load() != ticket)
                return;
            std::optional<SearchModel::StoredMatches> answer;
            try {
                Storage::SubstringMatches found = Storage::substringMatchIDsAt(path, terms);
                answer = SearchModel::StoredMatches { std::move(found.ids), found.newest };
            } catch (const StorageError &) {
                // Logged by the storage layer; the model then computes the texts itself.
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

SearchModel::FtsLookup SearchLookups::ftsLookup(QObject *context)
{
    return [this, context = QPointer<QObject>(context)](const QStringList &terms,
                                                        SearchModel::FtsLookupDone done) {
        const quint64 ticket = ++*m_latestFts;
        m_ftsPool.start([path = m_databasePath, latest = m_latestFts, receiver = &m_receiver,
                         ticket, terms, context, done = std::move(done)]() mutable {
            if (latest->load() != ticket)
                return;
            std::optional<SearchModel::StoredMatches> answer;
            try {
                Storage::SubstringMatches found = Storage::ftsMatchIDsAt(path, terms);
                answer = SearchModel::StoredMatches { std::move(found.ids), found.newest };
            } catch (const StorageError &) {
                // Logged by the storage layer; the model then asks the index itself.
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
