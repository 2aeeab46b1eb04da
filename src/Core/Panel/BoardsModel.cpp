// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Panel/BoardsModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <QSet>
#include <QStringList>

#include "Core/Model/ViewMode.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Storage/Storage.h"
#include "Core/Storage/StorageError.h"
#include "Core/Support/Logging.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// The history's order: later first, equal times by the larger id first.
bool precedes(ItemId firstID, double firstTime, ItemId secondID, double secondTime)
{
    // The order is strict, so a card does not precede itself and two neighbours hold their places
    // when exactly one of them precedes the other. Times are compared exactly, without a
    // tolerance.
    return firstTime > secondTime || (firstTime == secondTime && firstID > secondID);
}

// A time strictly after `time`, at least `step` later.
double after(double time, double step)
{
    // The step alone can vanish in rounding: near 1e14 neighbouring doubles lie 1/64 apart, so
    // adding 0.001 gives the same number back. The next representable value then still yields a
    // strictly later time.
    return std::max(time + step, std::nextafter(time, std::numeric_limits<double>::infinity()));
}

// Lists the sort orders in list order, such as [0, 1, 1], for the log line of the repair.
QString joinedOrders(const QList<Category> &categories)
{
    QStringList orders;
    orders.reserve(categories.size());
    for (const Category &category : categories)
        orders.append(QString::number(category.sortOrder));
    return u"["_s + orders.join(u", "_s) + u"]"_s;
}

} // namespace

// Both references are kept for the life of the model and are not owned, so the storage and the
// history model have to outlive it.
BoardsModel::BoardsModel(Storage &storage, HistoryModel &history, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_history(history)
{
}

BoardsModel::~BoardsModel() = default;

namespace {

// Serves the operations that catch StorageError themselves, creating and deleting a category; the
// others go through attempt(), which adds no line of its own.
void logFailure(const char *what, const StorageError &error)
{
    const QString line = QLatin1String(what) + u" failed: "_s + error.toString();
    // A restore swapping the data in is no fault of the database.
    if (error.isClosedForRestore())
        qCInfo(lcStorage).noquote() << line;
    else
        qCCritical(lcStorage).noquote() << line;
}

} // namespace

// Runs one storage write and answers whether it went through. Callers that have already changed
// memory ignore the answer; renameCategory() uses it to decide whether memory may change.
// Exceptions other than StorageError pass through.
template<typename Write> bool BoardsModel::attempt(Write &&write)
{
    // The storage layer has logged the failed statement; the memory change stands until the next
    // load shows what was stored.
    try {
        std::forward<Write>(write)();
        return true;
    } catch (const StorageError &) {
        return false;
    }
}

// --- categories ------------------------------------------------------------------------------

void BoardsModel::setCategories(const QList<Category> &categories)
{
    // An equal list leaves here before the signal, so a reload that brings nothing new does not
    // disturb the listeners.
    if (m_categories == categories)
        return;
    m_categories = categories;
    Q_EMIT categoriesChanged();
}

// Linear search by id. The answer is also the tab position and holds until the list is appended
// to, reordered or shortened; -1 stands for an unknown id.
qsizetype BoardsModel::categoryIndex(CategoryId id) const
{
    for (qsizetype i = 0; i < m_categories.size(); ++i) {
        if (m_categories.at(i).id == id)
            return i;
    }
    return -1;
}

std::optional<Category> BoardsModel::createCategory(const QString &name)
{
    const auto &palette = Category::palette();
    Storage::NewCategory values;
    values.name = name;
    // The list size before the insert is the index of the new category. With 16 colours, the 17th
    // category finds a size of 16 and starts again at colour 0.
    values.colorHex = palette[size_t(m_categories.size() % Category::paletteSize)].toString();
    values.sortOrder = 0;
    if (!m_categories.isEmpty()) {
        // The largest order counts, not the number of categories, because deleting leaves gaps:
        // with orders 0, 1 and 4 the new one gets 5, while the count would give 3 and place it
        // before an existing tab.
        values.sortOrder = std::max_element(m_categories.cbegin(), m_categories.cend(),
                                            [](const Category &a, const Category &b) {
                                                return a.sortOrder < b.sortOrder;
                                            })
                               ->sortOrder
            + 1;
    }
    try {
        const Category created = m_storage.insertCategory(values);
        // The stored category comes back with its row id. Its order is the largest, so appending
        // keeps the list in tab order without sorting.
        m_categories.append(created);
        Q_EMIT categoriesChanged();
        return created;
    } catch (const StorageError &error) {
        logFailure("create category", error);
        return std::nullopt;
    }
}

bool BoardsModel::renameCategory(const Category &category, const QString &name)
{
    const qsizetype at = categoryIndex(category.id);
    // An unknown id short-circuits before any write. The name in memory changes only after the
    // storage took it, so a refused name does not show up in the tabs.
    if (at < 0 || !attempt([&] { m_storage.renameCategory(category.id, name); }))
        return false;
    m_categories[at].name = name;
    Q_EMIT categoriesChanged();
    return true;
}

void BoardsModel::setCategoryColor(const Category &category, const QString &colorHex)
{
    const qsizetype at = categoryIndex(category.id);
    if (at < 0)
        return;
    // Unlike a rename, the colour changes on screen first and the result of the write is ignored;
    // after a failed write the new colour stays visible until the next load.
    m_categories[at].colorHex = colorHex;
    Q_EMIT categoriesChanged();
    attempt([&] { m_storage.setCategoryColor(category.id, colorHex); });
}

int BoardsModel::autoColorCategories()
{
    const auto &palette = Category::palette();
    QList<Category> changed;
    // The colour follows the position, not the category, so running this again after a reorder can
    // recolour tabs. Copies are taken after the change, which lets the writes below carry the new
    // colour.
    for (qsizetype i = 0; i < m_categories.size(); ++i) {
        const QString target = palette[size_t(i % Category::paletteSize)].toString();
        if (m_categories.at(i).colorHex != target) {
            m_categories[i].colorHex = target;
            changed.append(m_categories.at(i));
        }
    }
    if (!changed.isEmpty())
        Q_EMIT categoriesChanged();
    for (const Category &category : std::as_const(changed))
        attempt([&] { m_storage.setCategoryColor(category.id, category.colorHex); });
    return int(m_categories.size());
}

// Works from list positions and ignores the old numbers: orders 0, 2, 5 become 0, 1, 2, and the
// last two categories are returned. The copies already hold their new order. Signalling and
// writing are left to the caller.
QList<Category> BoardsModel::renumberInMemory()
{
    QList<Category> changed;
    for (qsizetype i = 0; i < m_categories.size(); ++i) {
        if (m_categories.at(i).sortOrder != i) {
            m_categories[i].sortOrder = i;
            changed.append(m_categories.at(i));
        }
    }
    return changed;
}

// Expects the result of renumberInMemory(). A refused row does not stop the later ones; it keeps
// its old number in the database, which may then equal one just written, a clash that
// repairDuplicateSortOrders() resolves when it runs on the loaded list.
void BoardsModel::writeCategorySortOrders(const QList<Category> &changed)
{
    // One by one, outside a transaction: each row that is written stays written.
    for (const Category &category : changed)
        attempt([&] { m_storage.updateCategorySortOrder(category.id, category.sortOrder); });
}

void BoardsModel::reorderCategory(CategoryMove move)
{
    if (move.draggedID == move.over)
        return;
    const qsizetype from = categoryIndex(move.draggedID);
    const qsizetype to = categoryIndex(move.over);
    if (from < 0 || to < 0)
        return;
    // The dragged tab ends at the index the other one had, so the side depends on the direction.
    // In A B C D, dragging A over C gives B C A D (after C), while dragging D over B gives A D B C
    // (before B).
    m_categories.move(from, to);
    const QList<Category> changed = renumberInMemory();
    Q_EMIT categoriesChanged();
    writeCategorySortOrders(changed);
}

std::optional<int> BoardsModel::deleteCategory(const Category &category)
{
    // Copies taken before anything changes: the storage needs the members as they are filed now,
    // and the loop after the commit still needs their ids once their category link is cleared.
    QList<ClipboardItem> members;
    for (const ClipboardItem &item : m_history.items()) {
        if (item.categoryID == category.id)
            members.append(item);
    }
    // Read once, so that the time handed to the storage and the time set in memory are the same
    // and the order does not shift at the next load.
    const double now = m_history.now();

    // Written first, and the list on screen follows only a committed delete: a rolled-back
    // transaction left the category and its members' links stored, and showing them gone would
    // claim a success that the next start contradicts.
    try {
        m_storage.deleteCategory(category.id, members, now);
    } catch (const StorageError &error) {
        logFailure("delete category", error);
        // A database closed for a restore is a passing state, so it does not raise the unavailable
        // flag; the deletion is given up in both cases.
        if (!error.isClosedForRestore())
            m_history.setDatabaseUnavailable(true);
        return std::nullopt;
    }

    int returned = 0;
    for (const ClipboardItem &member : std::as_const(members)) {
        bool back = false;
        // Repeats in memory what was committed. A member that is still in the history or pinned
        // just loses its category and keeps its creation time; one that would be in no list
        // re-enters the history stamped with now.
        m_history.updateItem(member.id, [&](ClipboardItem &item) {
            item.categoryID.reset();
            if (!item.inHistory && !item.pinned) {
                item.inHistory = true;
                item.createdAt = now;
                back = true;
            }
        });
        if (back)
            ++returned;
    }
    // Clearing a category does not affect the order of the history; a new creation time does, so
    // sorting is needed only when an item came back.
    if (returned > 0)
        m_history.sortByCreatedAt();

    const qsizetype removed
        = m_categories.removeIf([&](const Category &entry) { return entry.id == category.id; });
    if (removed > 0)
        Q_EMIT categoriesChanged();
    // Zero means the category is gone and no item had to return, which callers must keep apart
    // from the empty optional of a failed delete.
    return returned;
}

void BoardsModel::repairDuplicateSortOrders()
{
    QSet<qint64> distinct;
    for (const Category &category : std::as_const(m_categories))
        distinct.insert(category.sortOrder);
    // Fewer distinct values than categories means a shared order. Orders 0, 1, 1 give two values
    // for three categories and are renumbered; 0, 3, 7 have gaps but no clash and stay as they
    // are.
    if (distinct.size() == m_categories.size())
        return;
    // Logged before the renumbering, since the line reports the old orders. For 0, 1, 1 it says
    // that a sort_order collision was repaired, [0, 1, 1] → 0..<3.
    Logging::notice(lcStorage,
                    u"category sort_order 撞號修復："_s + joinedOrders(m_categories) + u" → 0..<"_s
                        + QString::number(m_categories.size()));
    const QList<Category> changed = renumberInMemory();
    Q_EMIT categoriesChanged();
    writeCategorySortOrders(changed);
}

void BoardsModel::migrateLegacyPaletteColors()
{
    const auto &palette = Category::palette();
    QStringList changes;
    QList<Category> changed;
    // The loop variable is a non-const reference, so the new colour goes straight into the list;
    // the copy in `changed` is what gets written afterwards.
    for (Category &category : m_categories) {
        const std::optional<int> index = Category::legacyPaletteIndex(category.colorHex);
        if (!index)
            continue; // current colours and colours of no palette stay
        const QString newColor = palette[size_t(*index)].toString();
        // Has to come before the assignment below, because the entry shows the old colour next to
        // the new one.
        changes.append(u"#"_s + QString::number(category.id.value) + u" "_s + category.colorHex
                       + u"→"_s + newColor);
        category.colorHex = newColor;
        changed.append(category);
    }
    if (changed.isEmpty())
        return;
    Q_EMIT categoriesChanged();
    for (const Category &category : std::as_const(changed))
        attempt([&] { m_storage.setCategoryColor(category.id, category.colorHex); });
    Logging::notice(lcStorage,
                    u"分類色盤遷移 "_s + QString::number(changes.size()) + u" 個："_s
                        + changes.join(u"、"_s));
}

// --- filing ----------------------------------------------------------------------------------

void BoardsModel::assignTopPinOrder(ItemId id)
{
    // The item itself is left out: togglePin() has already marked it pinned, and the order it kept
    // from an earlier pin would otherwise count as the top of the board.
    std::optional<qint32> smallest;
    for (const ClipboardItem &other : m_history.items()) {
        if (other.pinned && other.id != id)
            smallest = std::min(smallest.value_or(other.pinOrder), other.pinOrder);
    }
    // One below the smallest: a top of 0 gives -1, and an empty pinboard falls back to 1 and gives
    // 0. The subtraction is done in 64 bits, so the smallest qint32 does not overflow before
    // orderFrom() converts the result.
    const qint32 order = ClipboardItem::orderFrom(qint64(smallest.value_or(1)) - 1);
    m_history.updateItem(id, [order](ClipboardItem &item) { item.pinOrder = order; });
    attempt([&] { m_storage.updatePinOrder(id, order); });
}

bool BoardsModel::togglePin(const ClipboardItem &item)
{
    // The argument may be an outdated copy, so the pin state to flip is read from the history
    // model. An item that is not loaded is left alone.
    const std::optional<ClipboardItem> current = m_history.item(item.id);
    if (!current)
        return false;
    // Taken before the first change, so a refusal leaves memory and database untouched, and held
    // to the end of the function, so it spans the flag, the order and a possible return to the
    // history.
    const HistoryModel::UserWrite write(m_history, current->pinned ? "unpin" : "pin");
    if (write.isRefused())
        return false;
    const bool pinned = !current->pinned;
    m_history.updateItem(item.id, [pinned](ClipboardItem &stored) { stored.pinned = pinned; });
    attempt([&] { m_storage.updatePinned(item.id, pinned); });
    if (pinned)
        assignTopPinOrder(item.id);

    // An item unpinned from nowhere else would be in no list at all.
    const std::optional<ClipboardItem> now = m_history.item(item.id);
    // Read again after the flip. An item still in the history or in a category remains visible
    // there and keeps its place.
    if (now && !now->pinned && !now->inHistory && !now->categoryID) {
        m_history.restoreToHistoryTop(item.id);
        return true;
    }
    return false;
}

void BoardsModel::pinBatch(const QList<ItemId> &ids)
{
    // Keeps the order of the ids given, which becomes the order on the board. Items already pinned
    // are dropped and keep their position.
    QList<ItemId> selected;
    for (const ItemId id : ids) {
        const std::optional<ClipboardItem> item = m_history.item(id);
        if (item && !item->pinned)
            selected.append(id);
    }
    if (selected.isEmpty())
        return;
    // Comes after the filter, so a batch with nothing to pin ends quietly instead of being
    // reported as refused.
    const HistoryModel::UserWrite write(m_history, "pin");
    if (write.isRefused())
        return;
    const QSet<ItemId> selectedSet(selected.cbegin(), selected.cend());
    std::optional<qint32> top;
    for (const ClipboardItem &item : m_history.items()) {
        if (item.pinned && !selectedSet.contains(item.id))
            top = std::min(top.value_or(item.pinOrder), item.pinOrder);
    }
    const qint64 n = selected.size();
    // Leaves room for n consecutive orders ending just above the old top. With a top of -2 and
    // three items the base is -5 and they get -5, -4, -3; on an empty pinboard they get -2, -1, 0.
    const qint64 base = top.value_or(1) - n;
    for (qint64 i = 0; i < n; ++i) {
        m_history.updateItem(selected.at(i), [order = ClipboardItem::orderFrom(base + i)](
                                                  ClipboardItem &item) {
            item.pinned = true;
            item.pinOrder = order;
        });
    }
    // Flags and orders go into one transaction, so the database does not end up with part of the
    // batch pinned. The attempt() sits outside it, because the exception has to leave the
    // transaction before it is swallowed.
    attempt([&] {
        m_storage.transaction([&] {
            for (qint64 i = 0; i < n; ++i) {
                m_storage.updatePinned(selected.at(i), true);
                m_storage.updatePinOrder(selected.at(i), ClipboardItem::orderFrom(base + i));
            }
        });
    });
}

bool BoardsModel::categorize(const ClipboardItem &item, std::optional<CategoryId> target)
{
    const std::optional<ClipboardItem> current = m_history.item(item.id);
    // Also covers an item without a category when no target is given: the two empty optionals are
    // equal, so it is not lifted to the top of the history for nothing.
    if (!current || current->categoryID == target)
        return false;
    const HistoryModel::UserWrite write(m_history, "category move");
    if (write.isRefused())
        return false;
    m_history.updateItem(item.id, [target](ClipboardItem &stored) { stored.categoryID = target; });
    attempt([&] { m_storage.updateCategory(item.id, target); });

    if (!target) {
        const std::optional<ClipboardItem> now = m_history.item(item.id);
        // A pinned item stays on the pinboard, so leaving its category does not raise it in the
        // history.
        if (!now || now->pinned)
            return false;
        // Also an item still in the history: taking it out of its category is a fresh use.
        m_history.restoreToHistoryTop(item.id);
        return true;
    }

    // The item already carries the target category at this point and must be skipped, or its order
    // from the previous category would be taken for the top of this one.
    std::optional<qint32> smallest;
    for (const ClipboardItem &other : m_history.items()) {
        if (other.categoryID == target && other.id != item.id)
            smallest = std::min(smallest.value_or(other.sortOrder), other.sortOrder);
    }
    const qint32 order = ClipboardItem::orderFrom(qint64(smallest.value_or(1)) - 1);
    m_history.updateItem(item.id, [order](ClipboardItem &stored) { stored.sortOrder = order; });
    attempt([&] { m_storage.updateSortOrder(item.id, order); });
    return false;
}

void BoardsModel::categorizeBatch(const QList<ItemId> &ids, CategoryId target)
{
    QList<ItemId> selected;
    for (const ItemId id : ids) {
        const std::optional<ClipboardItem> item = m_history.item(id);
        // Items filed in another category are accepted and move over; those already in the target
        // keep their place.
        if (item && item->categoryID != target)
            selected.append(id);
    }
    if (selected.isEmpty())
        return;
    const HistoryModel::UserWrite write(m_history, "category move");
    if (write.isRefused())
        return;
    const QSet<ItemId> selectedSet(selected.cbegin(), selected.cend());
    std::optional<qint32> top;
    for (const ClipboardItem &item : m_history.items()) {
        if (item.categoryID == target && !selectedSet.contains(item.id))
            top = std::min(top.value_or(item.sortOrder), item.sortOrder);
    }
    const qint64 n = selected.size();
    // Same numbering as in pinBatch(), on the category's own order field: with a top of 0 and two
    // items the base is -2, and they get -2 and -1.
    const qint64 base = top.value_or(1) - n;
    for (qint64 i = 0; i < n; ++i) {
        m_history.updateItem(selected.at(i), [target, order = ClipboardItem::orderFrom(base + i)](
                                                  ClipboardItem &item) {
            item.categoryID = target;
            item.sortOrder = order;
        });
    }
    attempt([&] {
        m_storage.transaction([&] {
            for (qint64 i = 0; i < n; ++i) {
                m_storage.updateCategory(selected.at(i), target);
                m_storage.updateSortOrder(selected.at(i), ClipboardItem::orderFrom(base + i));
            }
        });
    });
}

void BoardsModel::moveDragged(const QList<ItemId> &group, const QList<ClipboardItem> &filtered,
                              const ViewMode &viewMode, qsizetype to)
{
    const QSet<ItemId> groupSet(group.cbegin(), group.cend());
    QList<ClipboardItem> moving;
    QList<ClipboardItem> rest;
    // Splits the board in its shown order, so the dragged cards keep their relative order whatever
    // order the group has. Ids that are not on the board drop out here.
    for (const ClipboardItem &item : filtered)
        (groupSet.contains(item.id) ? moving : rest).append(item);
    if (moving.isEmpty())
        return;

    // The index counts gaps in the full board, dragged cards included, so those lying before the
    // gap are subtracted to get the index among the remaining cards. In A B C D E, dragging B and
    // D to 4 gives 4 - 2 = 2 in A C E, and the result is A C B D E.
    const qsizetype t = std::clamp<qsizetype>(to, 0, filtered.size());
    const qsizetype before
        = std::count_if(filtered.cbegin(), filtered.cbegin() + t,
                        [&](const ClipboardItem &item) { return groupSet.contains(item.id); });
    const qsizetype insertAt = std::clamp<qsizetype>(t - before, 0, rest.size());
    QList<ClipboardItem> newList = rest;
    for (qsizetype i = 0; i < moving.size(); ++i)
        newList.insert(insertAt + i, moving.at(i));

    // Compares ids alone. It also catches a group that covers the whole board, so moveInHistory()
    // can rely on at least one card outside the block.
    const bool unchanged
        = std::equal(newList.cbegin(), newList.cend(), filtered.cbegin(), filtered.cend(),
                     [](const ClipboardItem &a, const ClipboardItem &b) { return a.id == b.id; });
    if (unchanged)
        return;

    switch (viewMode.kind()) {
    case ViewMode::Kind::history:
        moveInHistory(newList, insertAt, moving.size());
        return;
    case ViewMode::Kind::pinboard: {
        const QList<std::pair<ItemId, qint64>> orders
            = renumberItems(newList, &ClipboardItem::pinOrder);
        if (!orders.isEmpty())
            attempt([&] { m_storage.updatePinOrders(orders); });
        return;
    }
    case ViewMode::Kind::category: {
        // The list given is the category; its id is not needed.
        const QList<std::pair<ItemId, qint64>> orders
            = renumberItems(newList, &ClipboardItem::sortOrder);
        if (!orders.isEmpty())
            attempt([&] { m_storage.updateSortOrders(orders); });
        return;
    }
    }
}

// The member pointer selects the field, so pinboard and category share this code. With orders 0,
// 1, 2, 3, swapping the first two cards changes and returns just those two.
QList<std::pair<ItemId, qint64>> BoardsModel::renumberItems(const QList<ClipboardItem> &list,
                                                            qint32 ClipboardItem::*order)
{
    QList<std::pair<ItemId, qint64>> changed;
    for (qsizetype j = 0; j < list.size(); ++j) {
        const ItemId id = list.at(j).id;
        const std::optional<ClipboardItem> item = m_history.item(id);
        // A card no longer loaded is passed over, yet its position stays used, so the others still
        // get their index in the list.
        if (!item || (*item).*order == j)
            continue;
        m_history.updateItem(id, [j, order](ClipboardItem &stored) {
            stored.*order = ClipboardItem::orderFrom(j);
        });
        changed.append({ id, j });
    }
    return changed;
}

// Expresses the new order through creation times. It works on a copy of ids and times, tries to
// fit the block between its neighbours, and changes the history model and the database only once
// the times are settled.
void BoardsModel::moveInHistory(const QList<ClipboardItem> &newList, qsizetype blockStart,
                                qsizetype blockSize)
{
    struct Slot
    {
        ItemId id;
        double time = 0.0;
        // Marks the cards whose time has to be stored: the whole block, plus cards above it that
        // had to be lifted.
        bool changed = false;
    };
    QList<Slot> slots;
    slots.reserve(newList.size());
    for (const ClipboardItem &item : newList)
        slots.append({ item.id, item.createdAt, false });

    const qsizetype blockEnd = blockStart + blockSize;
    const bool hasAbove = blockStart > 0;
    const bool hasBelow = blockEnd < slots.size();
    // The 0.0 is a mere filler for a missing neighbour; the branches below use a value only where
    // that neighbour exists.
    const double above = hasAbove ? slots.at(blockStart - 1).time : 0.0;
    const double below = hasBelow ? slots.at(blockEnd).time : 0.0;
    const double n = double(blockSize);

    // Between the new neighbours; on top, up to now (at least a second above the old top); at
    // the bottom, a second apart below the last card.
    for (qsizetype i = 0; i < blockSize; ++i) {
        double time = 0.0;
        if (hasAbove && hasBelow) {
            // Splits the gap into n + 1 equal parts: between 100 and 70, two cards get 90 and 80.
            time = above - (above - below) * double(i + 1) / (n + 1.0);
        } else if (hasBelow) {
            // With now at 1000, a card below at 940 and two cards moved, they get 980 and 960,
            // both earlier than now. If the card below is stamped at or after now, the ceiling is
            // one second above it, so the span stays positive.
            const double ceiling = std::max(m_history.now(), below + 1.0);
            time = below + (ceiling - below) * double(blockSize - i) / (n + 1.0);
        } else {
            // Reached when there is no card below, so one above exists: under a card at 50, two
            // cards get 49 and 48.
            time = above - double(i + 1);
        }
        slots[blockStart + i] = { slots.at(blockStart + i).id, time, true };
    }

    // Checks the pairs inside the block and at its two edges. Pairs further away need no check,
    // since their times have not been touched.
    const auto orderHolds = [&] {
        const qsizetype first = std::max<qsizetype>(blockStart - 1, 0);
        const qsizetype last = std::min<qsizetype>(blockEnd, slots.size() - 1);
        for (qsizetype k = first; k < last; ++k) {
            if (!precedes(slots.at(k).id, slots.at(k).time, slots.at(k + 1).id,
                          slots.at(k + 1).time))
                return false;
        }
        return true;
    };

    // Neighbours that share a time (or lie too close for distinct times between them) leave no
    // room: the history would order the block by id and lose the drop position. Then the block
    // is stacked just above the card below it, a millisecond apart, and the cards above it are
    // lifted as far as needed to stay above.
    if (!orderHolds()) {
        constexpr double step = 0.001;
        double stacked = hasBelow ? below : above - n - 1.0;
        // Runs from the bottom card up, so each one is placed later than the card under it. Above
        // a card at 100, a block of two gets 100.001 for the lower and 100.002 for the upper.
        for (qsizetype i = blockSize - 1; i >= 0; --i) {
            stacked = after(stacked, step);
            slots[blockStart + i].time = stacked;
        }
        // Lifts upwards until a card already precedes the one below it; the rest are untouched and
        // can stay. With the block at 100.001, a card above it at 100 moves to 100.002, and one at
        // 105 above that ends the loop.
        for (qsizetype j = blockStart - 1; j >= 0; --j) {
            const Slot &next = slots.at(j + 1);
            if (precedes(slots.at(j).id, slots.at(j).time, next.id, next.time))
                break;
            slots[j].time = after(next.time, step);
            slots[j].changed = true;
        }
    }

    QList<std::pair<ItemId, double>> times;
    for (const Slot &slot : std::as_const(slots)) {
        // Skips cards whose time is unchanged and cards that are no longer loaded, so neither
        // memory nor the database is touched for them.
        if (!slot.changed || !m_history.item(slot.id))
            continue;
        m_history.updateItem(slot.id,
                             [time = slot.time](ClipboardItem &item) { item.createdAt = time; });
        times.append({ slot.id, slot.time });
    }
    if (!times.isEmpty())
        attempt([&] { m_storage.touchBatch(times); });
    // Sorted once, after all the times are set, and regardless of whether the write succeeded,
    // because the list on screen follows the times in memory.
    m_history.sortByCreatedAt();
}

} // namespace mopsel
