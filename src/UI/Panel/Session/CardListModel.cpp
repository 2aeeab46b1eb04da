// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Session/CardListModel.h"

#include <algorithm>
#include <utility>

#include <QHash>

#include "Core/Model/Category.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/Panel/Cards/ItemCardContent.h"

namespace mopsel {

namespace {

// Turns each new item list into row removals, moves and inserts, and answers role queries from the
// rows it holds. In setItems the phases build on one another: ids that left go first, the
// survivors are put in order, newcomers fill the gaps, and changed items are signalled last.
// Selection and renaming are kept as copies of the store's values, so a change can be compared
// with the old value and reach only the rows it concerns. Card states are made and dropped
// together with their rows.
constexpr int numberedCards = 9;

// Positions (into `sequence`) of one longest strictly increasing subsequence.
QSet<int> longestIncreasingRun(const QList<int> &sequence)
{
    QList<int> tails; // index into sequence of the smallest tail of each length
    // For each position, the one before it in the best subsequence ending there, or -1 where that
    // subsequence starts. For 2, 0, 1 this becomes -1, -1, 1.
    QList<int> previous(sequence.size(), -1);
    for (int i = 0; i < sequence.size(); ++i) {
        // The values behind the tails ascend, which the binary search needs. Taking the first tail
        // that is not smaller makes an equal value replace a tail instead of extending it, so the
        // run stays strictly increasing.
        const auto place = std::lower_bound(tails.begin(), tails.end(), sequence[i],
                                            [&](int tail, int value) {
                                                return sequence[tail] < value;
                                            });
        const int length = int(place - tails.begin());
        previous[i] = length > 0 ? tails[length - 1] : -1;
        if (place == tails.end())
            tails.append(i);
        else
            *place = i;
    }
    QSet<int> run;
    // Follows the links back from the end of the longest subsequence. For 2, 0, 1 it starts at
    // position 2, goes to 1 and stops, so the run is positions 1 and 2. An empty sequence starts
    // at -1 and gives an empty run.
    for (int i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = previous[i])
        run.insert(i);
    return run;
}

} // namespace

CardListModel::CardListModel(ClipboardStore &store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
{
    // Starting values for the later comparisons: without them the first change signal could not
    // tell which rows differ.
    m_selected = store.selection().selectedIDSet();
    m_renaming = store.edit().renamingItemID();
    connect(&store.selection(), &SelectionModel::selectedIDsChanged, this,
            &CardListModel::onSelectionChanged);
    connect(&store.edit(), &EditFlow::renamingItemIDChanged, this,
            &CardListModel::onRenamingChanged);
    connect(&store.ui(), &PanelUIState::quickPasteBadgesVisibleChanged, this,
            &CardListModel::onBadgesChanged);
    // data() has no value for ClockRole; the signal itself is the message. Rows 0 to size - 1 are
    // a valid range only when there are items, hence the check.
    connect(&store.ui(), &PanelUIState::clockTickChanged, this, [this] {
        if (!m_items.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1), { ClockRole });
    });
    connect(&store.boards(), &BoardsModel::categoriesChanged, this, [this] {
        if (!m_items.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1), { CategoryRole });
    });
}

CardListModel::~CardListModel() = default;

int CardListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a card has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant CardListModel::data(const QModelIndex &index, int role) const
{
    // Refuses invalid indexes and those outside the current rows, so the lookup below cannot run
    // past the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    const ClipboardItem &item = m_items.at(row);
    switch (role) {
    case Qt::DisplayRole:
        return item.displayTitle();
    case ItemRole:
        return QVariant::fromValue(item);
    case IdRole:
        return item.id.value;
    case CategoryRole:
        if (const std::optional<Category> category = categoryOf(item))
            return QVariant::fromValue(*category);
        return {};
    case Qt::AccessibleDescriptionRole:
        // The dot is painted into the card, so its label travels with the card's own cell.
        return ItemCardView::dotAccessibilityLabel(categoryOf(item));
    case RenamingRole:
        return m_renaming == item.id;
    case IndexRole:
        return row;
    case SelectedRole:
        return m_selected.contains(item.id);
    case QuickPasteIndexRole:
        // Row 0 gives 1 and row 8 gives 9; from row 9 on there is no number.
        if (m_numbered && row < numberedCards)
            return row + 1;
        return {};
    case CmdHeldRole:
        return m_numbered && m_store.ui().quickPasteBadgesVisible();
    case LightPreviewTargetRole:
        return m_lightPreviewTarget == item.id;
    default:
        return {};
    }
}

std::optional<Category> CardListModel::categoryOf(const ClipboardItem &item) const
{
    if (item.categoryID) {
        for (const Category &category : m_store.boards().categories()) {
            if (category.id == *item.categoryID)
                return category;
        }
    }
    // Reached without a category id and also when no current category has that id; both count as
    // uncategorized.
    return std::nullopt;
}

QHash<int, QByteArray> CardListModel::roleNames() const
{
    // Starts from Qt's own names so that the standard roles keep theirs. StateRole and ClockRole
    // get none, as they carry no value.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(ItemRole, QByteArrayLiteral("item"));
    names.insert(IdRole, QByteArrayLiteral("itemID"));
    names.insert(CategoryRole, QByteArrayLiteral("category"));
    names.insert(RenamingRole, QByteArrayLiteral("renaming"));
    names.insert(IndexRole, QByteArrayLiteral("index"));
    names.insert(SelectedRole, QByteArrayLiteral("selected"));
    names.insert(QuickPasteIndexRole, QByteArrayLiteral("quickPasteIndex"));
    names.insert(CmdHeldRole, QByteArrayLiteral("cmdHeld"));
    names.insert(LightPreviewTargetRole, QByteArrayLiteral("lightPreviewTarget"));
    return names;
}

void CardListModel::setItems(const QList<ClipboardItem> &items)
{
    QList<ClipboardItem> target;
    QHash<ItemId, int> targetRow;
    for (const ClipboardItem &item : items) {
        // The cap counts distinct items kept, not entries read: a repeated id is skipped below,
        // its first place wins, and it uses up none of the cap.
        if (target.size() == itemCap)
            break;
        if (targetRow.contains(item.id))
            continue;
        targetRow.insert(item.id, int(target.size()));
        target.append(item);
    }

    // Removals, last rows first, a run of neighbours at a time.
    QList<ItemId> left;
    // Going from the end keeps the row numbers still to be visited valid after each removal.
    for (int row = int(m_items.size()) - 1; row >= 0; --row) {
        if (targetRow.contains(m_items[row].id))
            continue;
        int first = row;
        while (first > 0 && !targetRow.contains(m_items[first - 1].id))
            --first;
        beginRemoveRows({}, first, row);
        for (int r = first; r <= row; ++r) {
            left.append(m_items[r].id);
            m_states.drop(m_items[r].id);
        }
        m_items.remove(first, row - first + 1);
        endRemoveRows();
        // The loop's own decrement then continues just above the removed run.
        row = first;
    }

    // Moves: the longest run already in order stays; every other card moves once, in the order
    // of its new place, to just after the card that precedes it in the new list.
    QList<int> sequence;
    // The new row of each remaining card, in present order. Every id has one, since the others
    // were removed above. A, B, C becoming B, C, A gives 2, 0, 1: B and C stay and only A moves.
    for (const ClipboardItem &item : std::as_const(m_items))
        sequence.append(targetRow.value(item.id));
    const QSet<int> staying = longestIncreasingRun(sequence);
    QList<int> moving;
    for (int i = 0; i < sequence.size(); ++i) {
        if (!staying.contains(i))
            moving.append(sequence[i]);
    }
    // Ascending new places mean that the cards preceding a moved one are already in order when its
    // destination is worked out.
    std::sort(moving.begin(), moving.end());
    QSet<ItemId> present;
    for (const ClipboardItem &item : std::as_const(m_items))
        present.insert(item.id);
    for (const int t : std::as_const(moving)) {
        const int from = *rowOf(target[t].id);
        int to = 0;
        for (int k = t - 1; k >= 0; --k) {
            // Newcomers are not inserted yet, so the nearest earlier card that already has a row
            // serves as the anchor. With none, the card goes to row 0.
            if (!present.contains(target[k].id))
                continue;
            const int predecessor = *rowOf(target[k].id);
            // The destination is the row after the move. Taking out a card above its predecessor
            // shifts the predecessor up by one. For A, B, C becoming B, C, A, A is at 0 and C at
            // 2, so A goes to 2; a predecessor below `from` in number does not shift, so the card
            // goes one past it.
            to = predecessor < from ? predecessor + 1 : predecessor;
            break;
        }
        moveRow(from, to);
    }

    // Inserts in new order, a run of neighbours at a time.
    for (int t = 0; t < target.size(); ++t) {
        if (present.contains(target[t].id))
            continue;
        // Rows before t already match the new list, so t is the right insertion row. From A, D to
        // A, B, C, D, the run is rows 1 to 2 in one insert.
        int last = t;
        while (last + 1 < target.size() && !present.contains(target[last + 1].id))
            ++last;
        beginInsertRows({}, t, last);
        for (int r = t; r <= last; ++r) {
            m_items.insert(r, target[r]);
            m_states.ensure(target[r].id);
        }
        endInsertRows();
        t = last;
    }

    // Items that stayed but changed (a new title, a new hash after an edit).
    for (int row = 0; row < target.size(); ++row) {
        if (m_items[row] == target[row])
            continue;
        m_items[row] = target[row];
        // Moves the card's generation before the signal, so a view that repaints at once does not
        // reuse a painted copy of the old item.
        m_states.touch(target[row].id);
        Q_EMIT dataChanged(index(row), index(row));
    }

    // Emitted after all row changes, so a receiver that looks at the model finds the finished
    // list.
    if (!left.isEmpty())
        Q_EMIT itemsLeft(left);
}

void CardListModel::resetItems(const QList<ClipboardItem> &items)
{
    beginResetModel();
    QList<ItemId> before;
    for (const ClipboardItem &item : std::as_const(m_items))
        before.append(item.id);
    m_items = items.first(std::min<qsizetype>(items.size(), itemCap));
    QSet<ItemId> now;
    for (const ClipboardItem &item : std::as_const(m_items)) {
        now.insert(item.id);
        // A card that stays keeps its view state through the reset; only its generation moves. A
        // new id gets an empty state.
        m_states.ensure(item.id);
    }
    QList<ItemId> left;
    for (const ItemId id : std::as_const(before)) {
        if (!now.contains(id)) {
            m_states.drop(id);
            left.append(id);
        }
    }
    endResetModel();
    if (!left.isEmpty())
        Q_EMIT itemsLeft(left);
}

void CardListModel::moveRow(int from, int to)
{
    if (from == to)
        return;
    // Qt wants the destination as the row to insert before, counted before the move, while `to` is
    // the final row. Moving 0 to 2 therefore passes 3, and moving 3 to 0 passes 0. A move onto
    // itself is not a valid request, hence the early return.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    m_items.move(from, to);
    endMoveRows();
}

void CardListModel::setNumbered(bool numbered)
{
    if (m_numbered == numbered)
        return;
    m_numbered = numbered;
    // With four cards this is row 3; with an empty list it is -1 and nothing is signalled.
    const int last = std::min<int>(numberedCards, int(m_items.size())) - 1;
    if (last >= 0)
        Q_EMIT dataChanged(index(0), index(last), { QuickPasteIndexRole, CmdHeldRole });
}

void CardListModel::setLightPreviewTarget(std::optional<ItemId> id)
{
    if (m_lightPreviewTarget == id)
        return;
    // The old and the new target both change their answer. An id outside the list matches no row.
    QSet<ItemId> changed;
    if (m_lightPreviewTarget)
        changed.insert(*m_lightPreviewTarget);
    if (id)
        changed.insert(*id);
    m_lightPreviewTarget = id;
    emitRows(changed, { LightPreviewTargetRole });
}

std::optional<int> CardListModel::rowOf(ItemId id) const
{
    for (int row = 0; row < m_items.size(); ++row) {
        if (m_items[row].id == id)
            return row;
    }
    return std::nullopt;
}

const ClipboardItem *CardListModel::itemWithId(ItemId id) const
{
    const auto row = rowOf(id);
    // The pointer goes into m_items and holds only until the list next changes.
    return row ? &m_items[*row] : nullptr;
}

void CardListModel::notifyStateChanged(ItemId id)
{
    emitRows({ id }, { StateRole });
}

void CardListModel::emitRows(const QSet<ItemId> &ids, const QList<int> &roles)
{
    // One pass over the rows however many ids are given, with a signal for each match.
    for (int row = 0; row < m_items.size(); ++row) {
        if (ids.contains(m_items[row].id))
            Q_EMIT dataChanged(index(row), index(row), roles);
    }
}

void CardListModel::onSelectionChanged()
{
    // Card by card: Select All changes the selection of every item of the history, and sets of
    // them all, each row looked up in turn, held the interface for a tenth of a second.
    const QSet<ItemId> before = std::exchange(m_selected, m_store.selection().selectedIDSet());
    for (int row = 0; row < m_items.size(); ++row) {
        const ItemId id = m_items[row].id;
        // m_selected already holds the new set, so a view reading SelectedRole during the signal
        // gets the new answer.
        if (m_selected.contains(id) != before.contains(id))
            Q_EMIT dataChanged(index(row), index(row), { SelectedRole });
    }
}

void CardListModel::onRenamingChanged()
{
    const std::optional<ItemId> now = m_store.edit().renamingItemID();
    if (now == m_renaming)
        return;
    QSet<ItemId> changed;
    if (m_renaming)
        changed.insert(*m_renaming);
    if (now)
        changed.insert(*now);
    // Stored before the signal, because views may read RenamingRole back while it is delivered.
    m_renaming = now;
    emitRows(changed, { RenamingRole });
}

void CardListModel::onBadgesChanged()
{
    const int last = std::min<int>(numberedCards, int(m_items.size())) - 1;
    if (m_numbered && last >= 0)
        Q_EMIT dataChanged(index(0), index(last), { CmdHeldRole });
}

} // namespace mopsel
