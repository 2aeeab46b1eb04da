// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QSet>

#include "Core/Localization/L10n.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"

namespace mopsel {

class ClipboardStore;
class PasteClock;
class Pasteboard;
class PasteKeyWatcher;
struct PasteKeyEvent;

// The paste stack: while it is on, every item the user copies is collected, and the clipboard
// always holds the item the user's next Ctrl+V in another program should paste. The paste-key
// watch reports each Ctrl+V; the pasted item leaves the stack, and once the target has fetched it
// (or, when no read can be seen, at the key's release or shortly after the press) the next item
// of the order goes onto the clipboard. Oldest first or newest first, switchable at any time.
//
// What a Ctrl+V pastes is whatever the clipboard holds, so only the item the stack itself put
// there is consumed: when the clipboard changed since (the user copied again, or pasted from the
// panel), the paste consumes nothing and the next item goes back onto the clipboard afterwards.
//
// Created once by the composition root with the clipboard store, the clipboard and the paste-key
// watch (none where the desktop offers none), and kept until quit. The window is a view of this
// object. GUI thread only.
class PasteStackController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PasteStackController)

    Q_PROPERTY(QList<mopsel::ClipboardItem> stackItems READ stackItems NOTIFY stackItemsChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(bool fifo READ fifo NOTIFY fifoChanged)
    Q_PROPERTY(bool keyWatchFailed READ keyWatchFailed NOTIFY keyWatchFailedChanged)

public:
    // What the user's paste took from the stack: the id of the item pasted (none when no live
    // item was left) and the rest, in capture order.
    struct Resolution
    {
        std::optional<ItemId> id;
        QList<ClipboardItem> remaining;

        bool operator==(const Resolution &) const = default;
    };

    // The swap follows the key's release, or comes this long after the press.
    static constexpr std::chrono::milliseconds swapDelay { 150 };
    // How long the swap waits for the target to fetch the item it pastes.
    static constexpr std::chrono::milliseconds clipboardReadLimit { 2000 };

    static constexpr L10n::Literal emptyToast { .en = u"The Paste Stack is empty",
                                                .zh = u"Paste Stack 已經空了" };
    static constexpr L10n::Literal keyWatchFailedText {
        .en = u"Detecting Ctrl+V needs the XInput 2.1 extension of the X server - it is not "
              u"available here",
        .zh = u"偵測 Ctrl+V 需要 X 伺服器的 XInput 2.1 擴充功能 — 這裡無法使用"
    };

    // `watcher` may be none (then the stack collects and keeps its next item on the clipboard,
    // and says that it cannot see Ctrl+V); `clock` defaults to the event loop's timers. Every
    // reference must outlive the controller.
    PasteStackController(ClipboardStore &store, Pasteboard &pasteboard, PasteKeyWatcher *watcher,
                         PasteClock *clock = nullptr, QObject *parent = nullptr);
    ~PasteStackController() override;

    // The collected items in capture order, no two with the same id, each with its stored preview
    // (what its row shows) as it was when it was collected.
    const QList<ClipboardItem> &stackItems() const { return m_stackItems; }
    bool isActive() const { return m_isActive; }
    // True: the oldest collected item is pasted first. Kept for the run.
    bool fifo() const { return m_fifo; }
    // The stack is on but cannot see the user's Ctrl+V.
    bool keyWatchFailed() const { return m_keyWatchFailed; }

    // Switch the stack on (from an empty stack) and off (the items are dropped; the clipboard
    // keeps what it holds).
    void activate();
    void deactivate();

    // A new capture (connected to the store's newCapture): appended, with its stored preview read,
    // unless already collected.
    void collect(const ClipboardItem &item);
    void toggleOrder();
    // Every entry with the item's id leaves; the next item goes onto the clipboard either way.
    void remove(const ClipboardItem &item);
    // Drops the items the history no longer holds (connected to the store's itemsDeleted).
    void purgeDeletedItems();
    // Another program read what this program put on the clipboard (the clipboard's
    // own-content-requested handler).
    void clipboardContentRead();

    // The list with the item appended; none when an item with its id is already in it.
    static std::optional<QList<ClipboardItem>> collected(const ClipboardItem &item,
                                                         const QList<ClipboardItem> &stack);
    // The items whose id is in `live`, order kept.
    static QList<ClipboardItem> pruneDead(const QList<ClipboardItem> &stack,
                                          const QSet<ItemId> &live);
    // The item the next paste takes: the first when fifo, else the last; none for an empty list.
    static std::optional<ClipboardItem> peek(const QList<ClipboardItem> &stack, bool fifo);
    // The paste of the first live item in paste order; items before it that are not live go too.
    static Resolution resolveNext(const QList<ClipboardItem> &stack, bool fifo,
                                  const QSet<ItemId> &live);

Q_SIGNALS:
    void stackItemsChanged();
    void isActiveChanged();
    void fifoChanged();
    void keyWatchFailedChanged();

private:
    // The item the stack last put on the clipboard, and the clipboard's change count right after.
    struct OnClipboard
    {
        ItemId id;
        qint64 changeCount = 0;
    };

    void installMonitor();
    void removeMonitor();
    void handle(const PasteKeyEvent &event);
    void handleCmdVObserved();
    void swapIfDue();
    void swap();
    void prepareNextOnPasteboard();
    QSet<ItemId> liveIDs() const;
    void setStackItems(const QList<ClipboardItem> &items);
    void setKeyWatchFailed(bool failed);

    ClipboardStore &m_store;
    Pasteboard &m_pasteboard;
    PasteKeyWatcher *m_watcher;
    std::unique_ptr<PasteClock> m_ownClock;
    PasteClock &m_clock;

    QList<ClipboardItem> m_stackItems;
    bool m_isActive = false;
    bool m_fifo = true;
    bool m_keyWatchFailed = false;
    bool m_monitorInstalled = false;

    std::optional<OnClipboard> m_onClipboard;
    // Between the user's Ctrl+V and the swap.
    bool m_swapPending = false;
    // The swap's moment has come (key released, or the delay passed).
    bool m_swapFloorPassed = false;
    // The swap also waits for the target's read of the clipboard.
    bool m_swapAwaitsRead = false;
    bool m_readSeen = false;
    // Every Ctrl+V and every swap moves it, so that delayed steps of an earlier one do nothing.
    quint64 m_swapGeneration = 0;
    // Every write of the next item moves it: a long text's write that ends after a newer one
    // says nothing of what is on the clipboard.
    quint64 m_nextWrite = 0;
};

} // namespace mopsel
