// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <memory>

#include <QObject>
#include <QString>
#include <QThreadPool>

#include "Core/Panel/SearchModel.h"
#include "Core/Storage/Storage.h"

namespace mopsel {

// The search model's substring match over the database's copy of the search texts, run on a
// thread of its own with a connection of its own: the scan reads every row (a quarter of a second
// at 100,000 items), which the GUI thread must not wait for. The full-text lookups read ahead
// while the search field's debounce runs go to another such thread. Only the newest request of a
// kind is worth running: one that a later request overtook before it started is dropped
// unanswered, as the model drops its answer anyway.
//
// Made and destroyed on the search model's thread; destruction waits for a running scan.
class SearchLookups
{
public:
    explicit SearchLookups(QString databasePath);
    ~SearchLookups();
    SearchLookups(const SearchLookups &) = delete;
    SearchLookups &operator=(const SearchLookups &) = delete;

    // A match that answers on `context`'s thread, and not at all once `context` is gone.
    SearchModel::SubstringMatch match(QObject *context);
    // The same for the full-text lookup read ahead.
    SearchModel::FtsLookup ftsLookup(QObject *context);

private:
    using Read = Storage::SubstringMatches (*)(const QString &databasePath,
                                               const QStringList &terms);
    SearchModel::SubstringMatch lookup(QObject *context, QThreadPool &pool,
                                       std::shared_ptr<std::atomic<quint64>> latest, Read read);

    QString m_databasePath;
    // Receives the answers on the GUI thread, where the context is looked at; outlives the scans.
    QObject m_receiver;
    std::shared_ptr<std::atomic<quint64>> m_latest = std::make_shared<std::atomic<quint64>>(0);
    QThreadPool m_pool;
    std::shared_ptr<std::atomic<quint64>> m_latestFts = std::make_shared<std::atomic<quint64>>(0);
    QThreadPool m_ftsPool;
};

} // namespace mopsel
