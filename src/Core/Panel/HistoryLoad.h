// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Storage/Storage.h"

namespace mopsel {

// The staged load of the history model's list, owned by the model: the pinned and filed items
// and the newest screenful are read by the model at creation; the rest (only items in the
// history, neither pinned nor filed) is read here on the loader's thread, with a connection of
// its own, and handed over in one step, its buffer becoming the list's. Until then, every item
// that entered the list is remembered, so that the rest brings no item twice and none the user
// deleted meanwhile; a search during the load has the rows it may find read on the finder's
// thread and taken in ahead (loadMatching()).
//
// Its contract with the capture recorder: a capture's row may be committed, and read here,
// before its result reaches the GUI thread; a merge while a capture runs is noted through the
// list (ListAccess::noteMergeDuringCapture()), and the recording then finds the row in the list
// instead of adding it again.
//
// Link items read with the sign-on portal's title (a preview fetched while a session had expired)
// lose it as they are merged, and at start (purgeSignOnPortalPollution()).
//
// GUI thread only, apart from its two pools' reads; results reach it through its own context
// object, and none after it is gone (its pools are destroyed first, waiting for a running read).
class HistoryLoad
{
public:
    explicit HistoryLoad(HistoryModel::ListAccess list);
    ~HistoryLoad();
    HistoryLoad(const HistoryLoad &) = delete;
    HistoryLoad &operator=(const HistoryLoad &) = delete;

    // HistoryModel::startLoadingRest().
    void start();
    bool isLoading() const { return m_loading; }
    void ensureFullyLoaded();
    // HistoryModel::mergeRestOnceRead().
    void mergeOnceRead();
    qsizetype unloadedCount() const { return m_unloadedCount; }
    void loadMatching(const Storage::HistoryQuery &query, HistoryModel::Keep keep,
                      HistoryModel::MatchingDone done);
    void setMergeHeld(bool held);
    // A reload replaced the list: what is being read is dropped.
    void cancel();

    // An item that entered the list during the load: the rest must not bring it again.
    void noteEntered(ItemId id)
    {
        if (m_loading)
            m_enteredIds.insert(id);
    }
    bool isEntered(ItemId id) const { return m_enteredIds.contains(id); }
    // Puts an item read from the database into its place in the newest-first order.
    void insertInOrder(const ClipboardItem &item);

    // HistoryModel::purgeSignOnPortalPollution(): every loaded link item loses the portal's title.
    void purgeSignOnPortalPollution();

private:
    // What the loader read.
    struct RestRead
    {
        std::mutex mutex;
        bool done = false;
        std::optional<QList<ClipboardItem>> items;
        QString failure;
    };
    void onRestRead(quint64 generation);
    // Takes the loader's result once it is there; false while it is not.
    bool takeRest();
    // Hands the rest over in one step and ends the load.
    void mergeRest();
    // Moves the items of [first, last) (read newest first) that have not entered the list yet
    // into their places and notes them as entered; inside changeInPlace(). Their count.
    qsizetype mergeRead(QList<ClipboardItem> &items, QList<ClipboardItem>::iterator first,
                        QList<ClipboardItem>::iterator last, QList<ItemId> &polluted);
    static bool hasSignOnPortalTitle(const ClipboardItem &item);
    // The item at `index` loses the sign-on portal's title, in memory and in its row.
    void purgeSignOnPortalTitle(qsizetype index);
    void onMatchingRead(quint64 generation, std::optional<QList<ClipboardItem>> items,
                        const HistoryModel::MatchingDone &done);
    void endLoadingState();
    void finishLoading();

    HistoryModel::ListAccess m_list;
    bool m_loading = false;
    quint64 m_loadGeneration = 0;
    qsizetype m_unloadedCount = 0;
    QSet<ItemId> m_enteredIds;
    std::shared_ptr<RestRead> m_restRead;
    QList<ClipboardItem> m_rest;
    bool m_mergeHeld = false;
    // Something needs every item: the rest is merged as soon as it is read, held or not.
    bool m_mergeWanted = false;
    // Receives the reads' results on the GUI thread.
    QObject m_context;
    // Last, so that they are the first members destroyed: each waits for its running read,
    // whose result is then dropped with the context.
    QThreadPool m_loader;
    // Reads what a search during the load needs, beside the loader.
    QThreadPool m_finder;
};

} // namespace mopsel
