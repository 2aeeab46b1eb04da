// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QObject>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"
#include "UI/Panel/CardLoading/CardTaskKeys.h"

namespace mopsel {

class CardListModel;
struct CardViewState;

// The kinds of a card's background loaders, one per task key.
enum class CardLoaderKind {
    content,
    fileExistence,
    linkImage,
    albumArt,
};

// Runs the background loaders of the cards of one card list. What a card shows that is known at
// once (Loaders::knownAtOnce) is applied as its row is first painted, before the paint reads the
// card's state, and again whenever the content key changes; a card thus shows its footer in its
// first frame instead of being painted a second time for it. Loaders are given the item with the
// preview that was read for its card (CardViewState::shownText), which the list may not hold. A
// card's loaders start when its row is first painted (rowPainted(): just after the frame);
// afterwards each is cancelled and started again exactly when its key changes (a new content hash,
// a file-check tick for file cards, a link-preview tick for link and text cards), and all are
// cancelled when the row leaves the list. A loader's work runs off the GUI thread on values; its
// result is applied to the card's view state on the GUI thread only while that loader is still the
// current one of its card, and repaints only that row.
//
// Made by the card list beside its model and delegate; the model must outlive it. GUI thread only.
class CardLoaderScheduler final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardLoaderScheduler)

public:
    // What a finished loader does to the card's state; applied on the GUI thread.
    using Apply = std::function<void(CardViewState &)>;
    // Starts one loader's work for an item (a copy) and answers its future results, each applied
    // as it arrives. Work must not touch GUI objects; a cancelled future is simply dropped.
    using Loader = std::function<QFuture<Apply>(const ClipboardItem &item)>;

    // What a Prepare answers for a card whose text could not be read (the storage closed for a
    // restore, an I/O error): nothing is applied, and the card is prepared again before its next
    // frame, its content loader with it, instead of staying blank.
    struct Unread
    {
        void operator()(CardViewState &) const { }
    };

    // What a card shows that needs no waiting for its item (a copy). GUI thread, and cheap: it
    // runs in the card's first paint.
    using Prepare = std::function<Apply(const ClipboardItem &item)>;
    // Prepare for many items at once (the cards of one frame), in order.
    using PrepareMany = std::function<QList<Apply>(const QList<ClipboardItem> &items)>;

    // A kind without a loader runs nothing (its key is still followed).
    struct Loaders
    {
        Loader content;
        Loader fileExistence;
        Loader linkImage;
        Loader albumArt;
        Prepare knownAtOnce = {};
        PrepareMany knownAtOnceOfMany = {};
    };

    CardLoaderScheduler(CardListModel &model, Loaders loaders,
                        CardTaskKeys::LinkGeneration linkGeneration, QObject *parent = nullptr);
    ~CardLoaderScheduler() override;

    // The card in `row` is being painted: starts its loaders the first time, and restarts those
    // whose key changed since.
    void rowShown(int row);
    // The card in `row` is being painted: rowShown() for it once control returns to the event
    // loop, after the frame. A loader's results reach the card through the event loop in any
    // case, so the frame is the same; it is only not held up by the loaders' start and the worker
    // threads that start wakes.
    void rowPainted(int row);
    // The cards in `rows` are about to be painted in one frame: what is known at once of those
    // met for the first time, or whose content key changed since (an edit), is prepared together
    // (knownAtOnceOfMany), so that rowPainted() finds them ready.
    void rowsToBePainted(const QList<int> &rows);

    // For tests: how many times a loader of that kind was started for the item.
    int startCount(ItemId id, CardLoaderKind kind) const;
    bool isTracking(ItemId id) const { return m_cards.contains(id); }

Q_SIGNALS:
    void loaderStarted(mopsel::ItemId id, mopsel::CardLoaderKind kind);

private:
    struct Slot
    {
        int generation = 0;
        int starts = 0;
        std::unique_ptr<QFutureWatcher<Apply>> watcher;
    };
    struct Card
    {
        std::optional<CardTaskKeys> keys;
        // The content key what is known at once was last applied for.
        std::optional<CardContentKey> prepared;
        // Its text could not be read when it was last prepared.
        bool unread = false;
        std::array<Slot, 4> slots;
    };

    void showPainted();
    CardTaskKeys keysOf(const ClipboardItem &item) const;
    // Applies what is known at once unless it was for this content key; `notify` repaints the
    // card (not while it is being painted).
    void prepare(ItemId id, Card &card, const ClipboardItem &item, const CardContentKey &key,
                 bool notify);
    // Takes a prepared card's answer: false for Unread, which leaves it to be prepared again.
    bool takePrepared(ItemId id, Card &card, const Apply &apply, const CardContentKey &key,
                      bool notify);
    void applyPrepared(ItemId id, const Apply &apply, bool notify);
    void evaluate(ItemId id);
    void evaluateAll();
    void start(ItemId id, Card &card, CardLoaderKind kind, const ClipboardItem &item);
    static void cancel(Slot &slot);
    void forget(const QList<ItemId> &ids);
    const Loader &loaderOf(CardLoaderKind kind) const;

    CardListModel &m_model;
    Loaders m_loaders;
    CardTaskKeys::LinkGeneration m_linkGeneration;
    QHash<ItemId, std::shared_ptr<Card>> m_cards;
    // Painted since the event loop last ran, in the order painted.
    QList<ItemId> m_painted;
    bool m_showPending = false;
};

} // namespace mopsel
