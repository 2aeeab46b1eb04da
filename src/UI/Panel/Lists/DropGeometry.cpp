// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Lists/DropGeometry.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QWidget>

#include "Core/Support/Logging.h"
#include "UI/Panel/Lists/CardListView.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// Keeps, per tab key and per item id, the widgets that currently represent them, and turns those
// into rectangles in a host widget's coordinates only when asked. No rectangle is stored, so
// answers follow scrolling and layout without notifications. Card lists are kept newest first and
// tab entries oldest first, and lookups take the first entry that yields a usable rectangle. Both
// kinds of lookup pass through the same mapping step, which turns down empty rectangles and
// widgets of another window.
bool isShown(const QWidget *widget)
{
    return widget && widget->isVisible();
}

// `rect` (in `widget`'s coordinates) in the host's, when both lie in one window.
std::optional<QRect> inHost(const QWidget &widget, const QRect &rect, const QWidget &host)
{
    if (rect.isEmpty() || widget.window() != host.window())
        return std::nullopt;
    // Goes through the shared window because `mapTo` and `mapFrom` need an ancestor, while the two
    // widgets may be mere siblings. A point (10, 20) in a widget at (100, 50) is (110, 70) in the
    // window, and (70, 40) in a host at (40, 30).
    const QPoint topLeft = host.mapFrom(host.window(), widget.mapTo(widget.window(), rect.topLeft()));
    return QRect(topLeft, rect.size());
}

} // namespace

DropGeometry::DropGeometry() = default;
DropGeometry::~DropGeometry() = default;

void DropGeometry::registerCardAnchor(ItemId id, CardListView &view)
{
    // Starting with `view` and skipping it in the loop moves it to the front without a duplicate:
    // if B registers on [A, B] with both shown, the result is [B, A].
    QList<QPointer<CardListView>> kept { QPointer<CardListView>(&view) };
    for (const QPointer<CardListView> &anchor : m_cardAnchors.value(id)) {
        if (isShown(anchor) && anchor != &view)
            kept.append(anchor);
    }
    m_cardAnchors.insert(id, kept);
}

void DropGeometry::dropCardAnchor(ItemId id, const CardListView *view)
{
    const auto it = m_cardAnchors.find(id);
    if (it == m_cardAnchors.end())
        return;
    it->removeIf([view](const QPointer<CardListView> &anchor) {
        return anchor.isNull() || anchor == view;
    });
    if (it->isEmpty())
        m_cardAnchors.erase(it);
}

void DropGeometry::compactCardAnchors()
{
    for (auto it = m_cardAnchors.begin(); it != m_cardAnchors.end();) {
        it->removeIf([](const QPointer<CardListView> &anchor) { return !isShown(anchor); });
        // `erase` already returns the next entry, so the iterator advances only when the entry
        // stays.
        it = it->isEmpty() ? m_cardAnchors.erase(it) : std::next(it);
    }
}

void DropGeometry::registerTabAnchor(const QString &key, QWidget &view, TabDropTarget target)
{
    QList<TabAnchorEntry> &entries = m_tabAnchors[key];
    entries.removeIf([](const TabAnchorEntry &entry) { return entry.anchor.isNull(); });
    entries.append({ QPointer<QWidget>(&view), target });
    if (entries.size() >= 2)
        qCInfo(lcUi).noquote() << u"tab anchor "_s + key + u": "_s
                + QString::number(entries.size()) + u" candidates registered"_s;
}

std::optional<QRect> DropGeometry::liveFrame(const QWidget *anchor, const QWidget &host)
{
    if (!isShown(anchor))
        return std::nullopt;
    return inHost(*anchor, anchor->rect(), host);
}

std::optional<QRect> DropGeometry::cardFrame(ItemId id, const QWidget &host) const
{
    for (const QPointer<CardListView> &anchor : m_cardAnchors.value(id)) {
        if (!isShown(anchor))
            continue;
        // A shown list may still give no frame for the card, or one that cannot be mapped; the
        // search then goes on to the next older list.
        if (const std::optional<QRect> frame = anchor->cardFrame(id)) {
            if (auto mapped = inHost(*anchor, *frame, host))
                return mapped;
        }
    }
    return std::nullopt;
}

DropGeometry::CardFrames DropGeometry::cardFrames(const QList<ItemId> &ids, const QWidget &host,
                                                  bool arrangeMode)
{
    CardFrames out;
    for (const ItemId id : ids) {
        if (const std::optional<QRect> frame = cardFrame(id, host))
            out.frames.append(*frame);
        else
            ++out.missing;
    }
    if (!out.frames.isEmpty()) {
        m_insertCandidatesMissing = false;
        return out;
    }
    // Limits the warning to one per run of failures: for calls finding none, none, some, none, it
    // is logged on the first and the fourth.
    if (m_insertCandidatesMissing)
        return out;
    m_insertCandidatesMissing = true;
    int noAnchor = 0;
    int viewNil = 0;
    int windowNil = 0;
    int otherWindow = 0;
    int zeroSize = 0;
    for (const ItemId id : ids) {
        const auto it = m_cardAnchors.constFind(id);
        if (it == m_cardAnchors.cend() || it->isEmpty()) {
            // Counted once per id, whereas the other counters grow once per anchor, so their sum
            // can exceed the number of items.
            ++noAnchor;
            continue;
        }
        for (const QPointer<CardListView> &anchor : *it) {
            if (anchor.isNull())
                ++viewNil;
            else if (!anchor->isVisible())
                ++windowNil;
            else if (anchor->window() != host.window())
                ++otherWindow;
            else
                ++zeroSize;
        }
    }
    const auto flag = [](bool value) {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    };
    qCWarning(lcUi).noquote() << u"insert: no card frames — items="_s + QString::number(ids.size())
            + u" anchors="_s + QString::number(m_cardAnchors.size()) + u" arrange="_s
            + flag(arrangeMode) + u" selfWindow="_s + flag(host.isVisible())
            + u" fail[noAnchor="_s + QString::number(noAnchor) + u" viewNil="_s
            + QString::number(viewNil) + u" windowNil="_s + QString::number(windowNil)
            + u" otherWindow="_s + QString::number(otherWindow) + u" zeroSize="_s
            + QString::number(zeroSize) + u']';
    return out;
}

std::optional<std::pair<QString, TabDropTarget>>
DropGeometry::hitTab(const QPoint &point, const QWidget &host,
                     const QSet<CategoryId> &categories) const
{
    QStringList keys = m_tabAnchors.keys();
    // Hash order is unspecified; sorting makes the same tab win each time where grown frames
    // overlap. The order is textual, so "cat-10" comes before "cat-2".
    std::sort(keys.begin(), keys.end());
    for (const QString &key : std::as_const(keys)) {
        for (const TabAnchorEntry &entry : m_tabAnchors.value(key)) {
            if (entry.target.categoryID && !categories.contains(*entry.target.categoryID))
                continue;
            const std::optional<QRect> frame = liveFrame(entry.anchor, host);
            // A pill 50 pixels wide at x = 100 is hit from x = 96 to 153. `acceptsItems` is not
            // checked here, so the caller also receives tabs that refuse items.
            if (frame && frame->adjusted(-4, -4, 4, 4).contains(point))
                return std::pair { key, entry.target };
        }
    }
    return std::nullopt;
}

} // namespace mopsel
