// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/PasteStack/PasteStackController.h"

#include <algorithm>

#include <QPointer>

#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/Logging.h"
#include "Platform/PasteKeyWatcher.h"
#include "Platform/Pasteboard.h"
#include "Services/Paste/PasteClock.h"

namespace mopsel {

namespace {

QList<ClipboardItem> reversed(QList<ClipboardItem> items)
{
    std::reverse(items.begin(), items.end());
    return items;
}

QList<ClipboardItem> without(QList<ClipboardItem> items, ItemId id)
{
    items.removeIf([id](const ClipboardItem &item) { return item.id == id; });
    return items;
}

} // namespace

PasteStackController::PasteStackController(ClipboardStore &store, Pasteboard &pasteboard,
                                           PasteKeyWatcher *watcher, PasteClock *clock,
                                           QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_pasteboard(pasteboard)
    , m_watcher(watcher)
    , m_ownClock(clock ? nullptr : std::make_unique<SystemPasteClock>())
    , m_clock(clock ? *clock : *m_ownClock)
{
}

PasteStackController::~PasteStackController()
{
    removeMonitor();
}

// --- pure steps ------------------------------------------------------------------------------

std::optional<QList<ClipboardItem>>
PasteStackController::collected(const ClipboardItem &item, const QList<ClipboardItem> &stack)
{
    const bool present = std::any_of(stack.cbegin(), stack.cend(), [&](const ClipboardItem &entry) {
        return entry.id == item.id;
    });
    if (present)
        return std::nullopt;
    QList<ClipboardItem> extended = stack;
    extended.append(item);
    return extended;
}

QList<ClipboardItem> PasteStackController::pruneDead(const QList<ClipboardItem> &stack,
                                                     const QSet<ItemId> &live)
{
    QList<ClipboardItem> kept;
    kept.reserve(stack.size());
    for (const ClipboardItem &item : stack) {
        if (live.contains(item.id))
            kept.append(item);
    }
    return kept;
}

std::optional<ClipboardItem> PasteStackController::peek(const QList<ClipboardItem> &stack,
                                                        bool fifo)
{
    if (stack.isEmpty())
        return std::nullopt;
    return fifo ? stack.first() : stack.last();
}

PasteStackController::Resolution
PasteStackController::resolveNext(const QList<ClipboardItem> &stack, bool fifo,
                                  const QSet<ItemId> &live)
{
    QList<ClipboardItem> inPasteOrder = fifo ? stack : reversed(stack);
    while (!inPasteOrder.isEmpty()) {
        const ClipboardItem front = inPasteOrder.takeFirst();
        if (live.contains(front.id))
            return { front.id, fifo ? inPasteOrder : reversed(inPasteOrder) };
    }
    return {};
}

// --- switching on and off --------------------------------------------------------------------

void PasteStackController::activate()
{
    if (m_isActive)
        return;
    setStackItems({});
    m_isActive = true;
    // The window follows isActive and shows itself.
    Q_EMIT isActiveChanged();
    installMonitor();
}

void PasteStackController::deactivate()
{
    if (!m_isActive)
        return;
    m_isActive = false;
    removeMonitor();
    m_swapPending = false;
    ++m_swapGeneration;
    setKeyWatchFailed(false);
    Q_EMIT isActiveChanged();
    setStackItems({});
}

void PasteStackController::installMonitor()
{
    removeMonitor();
    if (m_watcher) {
        QPointer<PasteStackController> self(this);
        m_watcher->setKeyHandler([self](const PasteKeyEvent &event) {
            if (self)
                self->handle(event);
        });
        m_monitorInstalled = m_watcher->start();
        if (!m_monitorInstalled)
            m_watcher->setKeyHandler({});
    }
    if (!m_monitorInstalled) {
        qCCritical(lcPaste) << "paste stack key monitor install failed (XInput 2.1?)";
        m_store.ui().showToast(L10n::text(keyWatchFailedText));
    }
    setKeyWatchFailed(!m_monitorInstalled);
}

void PasteStackController::removeMonitor()
{
    if (!m_monitorInstalled || !m_watcher)
        return;
    m_watcher->stop();
    m_watcher->setKeyHandler({});
    m_monitorInstalled = false;
}

// --- the user's paste ------------------------------------------------------------------------

void PasteStackController::handle(const PasteKeyEvent &event)
{
    // The watch reports the V key only. A Ctrl+V the program posted (a paste from the panel)
    // belongs to no stack item.
    if (event.isOwn)
        return;
    if (event.kind == PasteKeyEvent::Kind::release) {
        if (m_swapPending) {
            m_swapFloorPassed = true;
            swapIfDue();
        }
        return;
    }
    // Ctrl alone among Ctrl, Alt and Shift; Super may be added (Ctrl+Shift+V and Ctrl+Alt+V are
    // other commands in most programs).
    const ModifierState &held = event.modifiers;
    if (held.control && !held.alt && !held.shift)
        handleCmdVObserved();
    else
        qCDebug(lcPaste) << "paste stack: V pressed with other modifiers than Ctrl, not a paste";
}

void PasteStackController::handleCmdVObserved()
{
    if (!m_isActive || m_stackItems.isEmpty() || m_swapPending)
        return;
    m_swapPending = true;
    m_swapFloorPassed = false;
    m_readSeen = false;
    const quint64 generation = ++m_swapGeneration;

    // The paste takes what the clipboard holds; that is a stack item only while the clipboard
    // still holds the stack's own write.
    const bool holdsStackItem
        = m_onClipboard && m_pasteboard.changeCount() == m_onClipboard->changeCount;
    if (holdsStackItem) {
        const ItemId pasted = m_onClipboard->id;
        const QSet<ItemId> live = liveIDs();
        const Resolution next = resolveNext(m_stackItems, m_fifo, live);
        // The written item may have left the history since it was written (and so would be
        // passed over as dead); it was pasted all the same and is the one to go.
        setStackItems(next.id == pasted ? next.remaining
                                        : pruneDead(without(m_stackItems, pasted), live));
        if (m_stackItems.isEmpty())
            m_store.ui().showToast(L10n::text(emptyToast));
    } else {
        qCInfo(lcPaste) << "paste stack: the clipboard holds other content, nothing consumed";
    }
    // A read can only be seen of the program's own content.
    m_swapAwaitsRead = m_pasteboard.isOwnContent();

    m_clock.schedule(swapDelay, this, [this, generation] {
        if (!m_swapPending || generation != m_swapGeneration)
            return;
        m_swapFloorPassed = true;
        swapIfDue();
    });
    if (m_swapAwaitsRead) {
        m_clock.schedule(clipboardReadLimit, this, [this, generation] {
            if (!m_swapPending || generation != m_swapGeneration)
                return;
            qCInfo(lcPaste).noquote() << u"paste stack: no clipboard read within "
                    + QString::number(clipboardReadLimit.count()) + u"ms, swapping";
            swap();
        });
    }
}

void PasteStackController::clipboardContentRead()
{
    if (!m_swapPending || !m_swapAwaitsRead)
        return;
    m_readSeen = true;
    swapIfDue();
}

// The next item may replace the pasted one only once the target has fetched it: a program that
// reads late would otherwise paste the next item in its place and the stack would lose one.
void PasteStackController::swapIfDue()
{
    if (m_swapPending && m_swapFloorPassed && (!m_swapAwaitsRead || m_readSeen))
        swap();
}

void PasteStackController::swap()
{
    m_swapPending = false;
    ++m_swapGeneration;
    prepareNextOnPasteboard();
}

// --- the clipboard ---------------------------------------------------------------------------

void PasteStackController::prepareNextOnPasteboard()
{
    if (!m_isActive)
        return;
    setStackItems(pruneDead(m_stackItems, liveIDs()));
    const std::optional<ClipboardItem> next = peek(m_stackItems, m_fifo);
    if (!next)
        return;
    const quint64 write = ++m_nextWrite;
    // Until it is written (a long text is read first) no item of the stack is on the clipboard.
    m_onClipboard.reset();
    m_store.writeToPasteboard(
        *next,
        { .plainText = false,
          .bump = false,
          .transform = {},
          .finished
          = [self = QPointer(this), write, id = next->id](ClipboardStore::WriteStatus status) {
                if (!self || write != self->m_nextWrite)
                    return;
                if (status == ClipboardStore::WriteStatus::full
                    || status == ClipboardStore::WriteStatus::fallback)
                    self->m_onClipboard = OnClipboard { id, self->m_pasteboard.changeCount() };
            } });
}

// --- the list --------------------------------------------------------------------------------

void PasteStackController::collect(const ClipboardItem &item)
{
    if (!m_isActive)
        return;
    if (std::optional<QList<ClipboardItem>> extended = collected(item, m_stackItems)) {
        // Its row shows its preview's first line, of which the list holds a part or nothing:
        // read once as it comes in, not each time the rows are made.
        extended->last() = m_store.withStoredPreview(item);
        setStackItems(*extended);
        prepareNextOnPasteboard();
    }
}

void PasteStackController::toggleOrder()
{
    m_fifo = !m_fifo;
    Q_EMIT fifoChanged();
    prepareNextOnPasteboard();
}

void PasteStackController::remove(const ClipboardItem &item)
{
    setStackItems(without(m_stackItems, item.id));
    prepareNextOnPasteboard();
}

void PasteStackController::purgeDeletedItems()
{
    if (!m_isActive || m_stackItems.isEmpty())
        return;
    const QList<ClipboardItem> pruned = pruneDead(m_stackItems, liveIDs());
    if (pruned.size() < m_stackItems.size()) {
        setStackItems(pruned);
        prepareNextOnPasteboard();
    }
}

QSet<ItemId> PasteStackController::liveIDs() const
{
    const QList<ClipboardItem> &items = m_store.history().items();
    QSet<ItemId> ids;
    ids.reserve(items.size());
    for (const ClipboardItem &item : items)
        ids.insert(item.id);
    return ids;
}

void PasteStackController::setStackItems(const QList<ClipboardItem> &items)
{
    if (items == m_stackItems)
        return;
    m_stackItems = items;
    Q_EMIT stackItemsChanged();
}

void PasteStackController::setKeyWatchFailed(bool failed)
{
    if (failed == m_keyWatchFailed)
        return;
    m_keyWatchFailed = failed;
    Q_EMIT keyWatchFailedChanged();
}

} // namespace mopsel
