// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include "Core/Panel/SearchItemSource.h"
#include "Core/Panel/StoredTextLookups.h"
#include "Core/Storage/Storage.h"

namespace mopsel {

class HistoryModel;

// The search model's item source and stored-text lookups: the history model's items and staged
// load, and the database's copy of the search texts. The substring scan reads every row (a quarter
// of a second at 100,000 items), which the GUI thread must not wait for: it runs on a thread of its
// own with a connection of its own, and the full-text lookups read ahead while the search field's
// debounce runs go to another such thread. Only the newest request of a kind is worth running: one
// that a later request overtook before it started is dropped unanswered, as the model drops its
// answer anyway.
//
// Made and destroyed on the search model's thread, after the history model and before it goes;
// answers reach `context` (the search model) on its thread, and not at all once it is gone.
// Destruction waits for a running scan.
class SearchLookups final : public SearchItemSource, public StoredTextLookups
{
public:
    SearchLookups(HistoryModel &history, Storage &storage, QObject *context);
    ~SearchLookups() override;
    SearchLookups(const SearchLookups &) = delete;
    SearchLookups &operator=(const SearchLookups &) = delete;

    QList<ClipboardItem> items() const override;
    bool itemsComplete() const override;
    void completeItems() override;
    void loadAhead(const MatchRequest &request, std::function<void(bool)> done) override;
    ClipboardItem wholeItem(const ClipboardItem &item) override;

    std::optional<QList<ItemId>> indexAnswer(const QStringList &terms) override;
    void readIndexAhead(const QStringList &terms, Answer done) override;
    void substringAnswer(const QStringList &terms, Answer done) override;
    void substringAnswerAmong(const QStringList &terms, const QList<ItemId> &among,
                              Answer done) override;
    std::optional<QList<ItemId>> substringAnswerAmongNow(const QStringList &terms,
                                                         const QList<ItemId> &among) override;
    HeadReader headReader() override;
    bool readHeads(const QList<ItemId> &ids, const HeadSink &each) override;

private:
    using Read = std::function<Storage::SubstringMatches(const QString &databasePath)>;
    void lookup(QThreadPool &pool, const std::shared_ptr<std::atomic<quint64>> &latest, Read read,
                Answer done);

    HistoryModel &m_history;
    Storage &m_storage;
    QPointer<QObject> m_context;
    // Receives the answers on the GUI thread, where the context is looked at; outlives the scans.
    QObject m_receiver;
    std::shared_ptr<std::atomic<quint64>> m_latest = std::make_shared<std::atomic<quint64>>(0);
    std::shared_ptr<std::atomic<quint64>> m_latestAmong = std::make_shared<std::atomic<quint64>>(0);
    QThreadPool m_pool;
    std::shared_ptr<std::atomic<quint64>> m_latestFts = std::make_shared<std::atomic<quint64>>(0);
    QThreadPool m_ftsPool;
};

} // namespace mopsel
