// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/CardLoading/CardLoaderScheduler.h"

#include <utility>

#include "Core/Panel/PanelUIState.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/Panel/Cards/CardViewState.h"
#include "UI/Panel/Session/CardListModel.h"

namespace mopsel {

// Tracks a card per item id and restarts a background loader only when its key differs from the
// last one seen. A frame enters through rowsToBePainted() and rowPainted(), which apply what needs
// no waiting and queue the ids; showPainted() later passes them to evaluate(), which compares keys
// and calls start(). Tick changes reach the same evaluate() for the tracked cards. Results come
// back through a watcher and are dropped unless their slot still has the generation they were
// started with. Cards leave through forget(), which cancels their slots.
CardLoaderScheduler::CardLoaderScheduler(CardListModel &model, Loaders loaders,
                                         CardTaskKeys::LinkGeneration linkGeneration,
                                         QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_loaders(std::move(loaders))
    , m_linkGeneration(std::move(linkGeneration))
{
    PanelUIState &ui = model.store().ui();
    connect(&ui, &PanelUIState::fileCheckTickChanged, this, &CardLoaderScheduler::evaluateAll);
    connect(&ui, &PanelUIState::linkPreviewTickChanged, this,
            &CardLoaderScheduler::evaluateAll);
    // Cards are dropped by id here; a reset is handled separately below by asking the model which
    // tracked ids still have a row, so cards that survive it keep their keys and running loaders.
    connect(&model, &CardListModel::itemsLeft, this, &CardLoaderScheduler::forget);
    connect(&model, &QAbstractItemModel::modelReset, this, [this] {
        // Collected first because forget() removes entries from m_cards, which would invalidate
        // the iterator of this loop.
        QList<ItemId> gone;
        for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) {
            if (!m_model.rowOf(it.key()))
                gone.append(it.key());
        }
        forget(gone);
    });
}

CardLoaderScheduler::~CardLoaderScheduler()
{
    for (const auto &card : std::as_const(m_cards)) {
        for (Slot &slot : card->slots)
            cancel(slot);
    }
}

void CardLoaderScheduler::rowShown(int row)
{
    if (row < 0 || row >= m_model.rowCount())
        return;
    const ItemId id = m_model.items().at(row).id;
    // A new card has no keys yet, so evaluate() treats all four as changed.
    if (!m_cards.contains(id))
        m_cards.insert(id, std::make_shared<Card>());
    evaluate(id);
}

void CardLoaderScheduler::rowPainted(int row)
{
    if (row < 0 || row >= m_model.rowCount())
        return;
    const ClipboardItem &item = m_model.items().at(row);
    const ItemId id = item.id;
    if (!m_cards.contains(id)) {
        const auto card = std::make_shared<Card>();
        m_cards.insert(id, card);
        // Without notify, because the row is being painted now and the paint will read the state
        // just applied; a repaint request would only draw it twice.
        prepare(id, *card, item, keysOf(item).content, false);
    }
    // An id painted twice before the queued call runs is evaluated once.
    if (!m_painted.contains(id))
        m_painted.append(id);
    if (m_showPending)
        return;
    // One queued call serves the whole batch: painting five rows posts showPainted() once, and it
    // finds five ids.
    m_showPending = true;
    QMetaObject::invokeMethod(this, &CardLoaderScheduler::showPainted, Qt::QueuedConnection);
}

void CardLoaderScheduler::rowsToBePainted(const QList<int> &rows)
{
    if (!m_loaders.knownAtOnceOfMany)
        return;
    QList<ClipboardItem> items;
    QList<CardContentKey> keys;
    for (const int row : rows) {
        if (row < 0 || row >= m_model.rowCount())
            continue;
        const ClipboardItem &item = m_model.items().at(row);
        const CardContentKey key = keysOf(item).content;
        // Also a card whose content changed since (an edit): it would otherwise be painted once
        // more with what it showed before.
        if (const std::shared_ptr<Card> card = m_cards.value(item.id);
            card && card->prepared == key)
            continue;
        items.append(item);
        keys.append(key);
    }
    if (items.isEmpty())
        return;
    const QList<Apply> applies = m_loaders.knownAtOnceOfMany(items);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ItemId id = items.at(i).id;
        std::shared_ptr<Card> card = m_cards.value(id);
        if (!card) {
            card = std::make_shared<Card>();
            m_cards.insert(id, card);
        } else if (card->prepared == keys.at(i)) {
            // Reached when the same row was listed twice: its first entry has already prepared the
            // card for this key.
            continue;
        }
        // An answer list shorter than the items counts as an empty Apply for the rest: with 3
        // items and 2 answers, the third card is recorded as prepared with nothing applied.
        takePrepared(id, *card, i < applies.size() ? applies.at(i) : Apply(), keys.at(i), false);
    }
}

void CardLoaderScheduler::showPainted()
{
    // Cleared before the loop, and the list is emptied by the exchange, so a paint caused by
    // evaluate() queues a new call and a new batch instead of changing the list being walked.
    m_showPending = false;
    // A card that left the list meanwhile is forgotten, and evaluates to nothing.
    for (const ItemId id : std::exchange(m_painted, {}))
        evaluate(id);
}

int CardLoaderScheduler::startCount(ItemId id, CardLoaderKind kind) const
{
    const auto card = m_cards.value(id);
    // Counts live in the card, so they begin at 0 again once an item has been forgotten and is
    // tracked anew.
    return card ? card->slots[size_t(kind)].starts : 0;
}

CardTaskKeys CardLoaderScheduler::keysOf(const ClipboardItem &item) const
{
    const PanelUIState &ui = m_model.store().ui();
    return CardTaskKeys::of(
        item, { .fileCheckTick = ui.fileCheckTick(), .linkPreviewTick = ui.linkPreviewTick() },
        m_linkGeneration);
}

void CardLoaderScheduler::prepare(ItemId id, Card &card, const ClipboardItem &item,
                                  const CardContentKey &key, bool notify)
{
    if (!m_loaders.knownAtOnce || card.prepared == key)
        return;
    takePrepared(id, card, m_loaders.knownAtOnce(item), key, notify);
}

bool CardLoaderScheduler::takePrepared(ItemId id, Card &card, const Apply &apply,
                                       const CardContentKey &key, bool notify)
{
    // target() matches only when the function holds an Unread object itself; one wrapped in a
    // lambda would pass as an ordinary answer. The key is left unrecorded, so the next prepare for
    // this content asks again.
    if (apply && apply.target<Unread>()) {
        card.unread = true;
        return false;
    }
    // Recorded even for an empty Apply: having nothing to show is an answer too and is not asked
    // for again.
    card.prepared = key;
    applyPrepared(id, apply, notify);
    return true;
}

void CardLoaderScheduler::applyPrepared(ItemId id, const Apply &apply, bool notify)
{
    CardViewState *state = m_model.states().find(id);
    if (!apply || !state)
        return;
    apply(*state);
    if (notify)
        m_model.notifyStateChanged(id);
}

void CardLoaderScheduler::evaluate(ItemId id)
{
    // The shared pointer keeps the card alive through this call, even if a signal sent from it
    // leads to forget().
    const std::shared_ptr<Card> card = m_cards.value(id);
    const ClipboardItem *item = m_model.itemWithId(id);
    if (!card || !item)
        return;
    const CardTaskKeys keys = keysOf(*item);
    // Empty on the first evaluation, which starts each kind that has a loader. Later, a file-check
    // tick going from 3 to 4 on a file card changes only fileExistence, so only that loader
    // restarts.
    const std::optional<CardTaskKeys> before = card->keys;
    card->keys = keys;
    // A card whose text could not be read before loads its content again once it can.
    const bool wasUnread = std::exchange(card->unread, false);
    // Comes before the loaders start, since start() copies the state's shownText into the item
    // they are given.
    prepare(id, *card, *item, keys.content, true);
    // rowsToBePainted() may already have read the text successfully; takePrepared() leaves the
    // flag set then, so this still notices the recovery and reloads content under an unchanged
    // key.
    const bool readNow = wasUnread && !card->unread;
    if (!before || before->content != keys.content || readNow)
        start(id, *card, CardLoaderKind::content, *item);
    if (!before || before->fileExistence != keys.fileExistence)
        start(id, *card, CardLoaderKind::fileExistence, *item);
    if (!before || before->linkImage != keys.linkImage)
        start(id, *card, CardLoaderKind::linkImage, *item);
    if (!before || before->albumArt != keys.albumArt)
        start(id, *card, CardLoaderKind::albumArt, *item);
}

void CardLoaderScheduler::evaluateAll()
{
    // A copy of the ids, so the loop does not depend on m_cards staying unchanged while evaluate()
    // sends notifications.
    const QList<ItemId> ids = m_cards.keys();
    for (const ItemId id : ids)
        evaluate(id);
}

void CardLoaderScheduler::start(ItemId id, Card &card, CardLoaderKind kind,
                                const ClipboardItem &item)
{
    Slot &slot = card.slots[size_t(kind)];
    // Done even if this kind has no loader, so a result of the previous run can no longer be
    // applied.
    cancel(slot);
    const Loader &loader = loaderOf(kind);
    if (!loader)
        return;
    ++slot.starts;
    // A loader sees the item as its card shows it: with the preview its frame read, which the
    // list does not hold of a plain text (a music card's track is told by it).
    ClipboardItem shown = item;
    if (const CardViewState *state = std::as_const(m_model).states().find(id);
        state && state->shownText)
        shown.preview = *state->shownText;
    // Taken after cancel() raised it. The first start captures 1; a changed key raises the slot to
    // 2, and a result still carrying 1 is ignored.
    const int generation = slot.generation;
    slot.watcher = std::make_unique<QFutureWatcher<Apply>>();
    QFutureWatcher<Apply> *watcher = slot.watcher.get();
    // A loader may report in steps (a link's icon before its picture): each result is applied
    // as it arrives.
    connect(watcher, &QFutureWatcherBase::resultReadyAt, this,
            [this, id, kind, generation, watcher](int index) {
        // Looked up again by id instead of captured, as the card may have been forgotten, or
        // forgotten and created anew, since the start. In the latter case the generation can be
        // equal, and the watcher comparison tells the two apart.
        const std::shared_ptr<Card> current = m_cards.value(id);
        if (!current)
            return;
        const Slot &now = current->slots[size_t(kind)];
        if (now.generation != generation || now.watcher.get() != watcher)
            return;
        const QFuture<Apply> future = watcher->future();
        if (future.isCanceled())
            return;
        // A loader with nothing to say leaves the card's generation, and its kept painting, be.
        const Apply apply = future.resultAt(index);
        if (!apply)
            return;
        CardViewState *state = m_model.states().find(id);
        if (!state)
            return;
        apply(*state);
        m_model.notifyStateChanged(id);
    });
    // Set only after the connection is made, so that a future with results already in it is
    // reported too.
    watcher->setFuture(loader(shown));
    Q_EMIT loaderStarted(id, kind);
}

// Makes whatever the slot was running stale. The generation rises even without a watcher;
// disconnecting comes first so that cancelling and destroying the watcher call nothing back.
// Calling it on an idle slot does no harm.
void CardLoaderScheduler::cancel(Slot &slot)
{
    ++slot.generation;
    if (!slot.watcher)
        return;
    slot.watcher->disconnect();
    slot.watcher->cancel();
    slot.watcher.reset();
}

void CardLoaderScheduler::forget(const QList<ItemId> &ids)
{
    for (const ItemId id : ids) {
        const std::shared_ptr<Card> card = m_cards.take(id);
        if (!card)
            continue;
        for (Slot &slot : card->slots)
            cancel(slot);
    }
}

const CardLoaderScheduler::Loader &CardLoaderScheduler::loaderOf(CardLoaderKind kind) const
{
    // The reference points into m_loaders and may be to an empty function, which start() checks
    // for.
    switch (kind) {
    case CardLoaderKind::content:
        return m_loaders.content;
    case CardLoaderKind::fileExistence:
        return m_loaders.fileExistence;
    case CardLoaderKind::linkImage:
        return m_loaders.linkImage;
    case CardLoaderKind::albumArt:
        break;
    }
    return m_loaders.albumArt;
}

} // namespace mopsel
