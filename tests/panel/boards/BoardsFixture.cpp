// SPDX-License-Identifier: GPL-3.0-or-later
#include "BoardsFixture.h"

#include <algorithm>

#include <QSettings>

using namespace Qt::StringLiterals;

namespace mopsel::test {

// Sets up a real database with the history and boards models on it, and gives the tests ways to
// seed and read it. Seeding writes to storage directly, so the models see new rows after load().
// Reading has two sides: item() and the list helpers use the loaded items, while stored() asks the
// database. The boards model is built on the history model, and both refer to the storage, which
// sets the order of construction and teardown.
void BoardsFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    m_storage = std::make_unique<Storage>(m_dir.filePath(u"data"_s));
    m_settings = std::make_unique<AppSettings>(
        std::make_unique<QSettings>(m_dir.filePath(u"Mopsel.conf"_s), QSettings::IniFormat));
    m_history = std::make_unique<HistoryModel>(*m_storage, *m_settings);
    // The lambda reads m_now at the time of the call, so a test can move the clock after setup.
    m_history->setClock([this] { return m_now; });
    m_boards = std::make_unique<BoardsModel>(*m_storage, *m_history);
}

void BoardsFixture::TearDown()
{
    // Reverse order of creation: the models were given references to the storage and to each
    // other, so whatever they refer to must outlive them.
    m_boards.reset();
    m_history.reset();
    m_settings.reset();
    m_storage.reset();
}

ItemId BoardsFixture::addItem(const Filing &filing)
{
    // Gives each row of a test its own content and hash.
    ++m_counter;
    Storage::NewItem row;
    row.type = ItemType::text;
    row.content = u"item %1"_s.arg(m_counter);
    row.preview = row.content;
    row.hash = u"hash-%1"_s.arg(m_counter);
    row.createdAt = filing.createdAt;
    const ItemId id = m_storage->insert(row);
    // A new row starts in the history and in no other list; the remaining state is set by separate
    // updates. An order given without its pin or category is not written.
    if (!filing.inHistory)
        m_storage->markRemovedFromHistory(id);
    if (filing.pinned) {
        m_storage->updatePinned(id, true);
        m_storage->updatePinOrder(id, filing.pinOrder);
    }
    if (filing.category) {
        m_storage->updateCategory(id, filing.category);
        m_storage->updateSortOrder(id, filing.sortOrder);
    }
    return id;
}

CategoryId BoardsFixture::addCategory(const QString &name, const QString &colorHex,
                                      qint64 sortOrder)
{
    return m_storage->insertCategory({ name, colorHex, sortOrder }).id;
}

void BoardsFixture::load()
{
    m_history->reloadItems();
    m_boards->setCategories(m_storage->fetchCategories());
}

ClipboardItem BoardsFixture::item(ItemId id) const
{
    const std::optional<ClipboardItem> found = m_history->item(id);
    // ASSERT_ macros need a function returning void, so a missing item is recorded as a failure
    // and a default item is returned.
    EXPECT_TRUE(found.has_value()) << "item " << id.value << " not loaded";
    return found.value_or(ClipboardItem());
}

ClipboardItem BoardsFixture::stored(ItemId id) const
{
    // The limit is far above what the tests insert, so it does not cut off rows.
    for (const ClipboardItem &row : m_storage->fetchAll(100000)) {
        if (row.id == id)
            return row;
    }
    ADD_FAILURE() << "item " << id.value << " not stored";
    return {};
}

QList<ClipboardItem> BoardsFixture::historyList() const
{
    QList<ClipboardItem> result;
    for (const ClipboardItem &entry : m_history->items()) {
        if (entry.inHistory)
            result.append(entry);
    }
    return result;
}

QList<ItemId> BoardsFixture::historyIDs() const
{
    return idsOf(historyList());
}

namespace {

QList<ClipboardItem> boardOrder(QList<ClipboardItem> items, qint32 ClipboardItem::*order)
{
    // Equal orders put the later creation time first. If that ties too, the stable sort keeps the
    // sequence of the loaded list.
    std::stable_sort(items.begin(), items.end(), [order](const auto &a, const auto &b) {
        if (a.*order != b.*order)
            return a.*order < b.*order;
        return a.createdAt > b.createdAt;
    });
    return items;
}

} // namespace

QList<ClipboardItem> BoardsFixture::pinboard() const
{
    QList<ClipboardItem> pinned;
    for (const ClipboardItem &entry : m_history->items()) {
        if (entry.pinned)
            pinned.append(entry);
    }
    return boardOrder(pinned, &ClipboardItem::pinOrder);
}

QList<ClipboardItem> BoardsFixture::categoryList(CategoryId id) const
{
    QList<ClipboardItem> members;
    for (const ClipboardItem &entry : m_history->items()) {
        // An item without a category holds an empty optional, which equals no id.
        if (entry.categoryID == id)
            members.append(entry);
    }
    return boardOrder(members, &ClipboardItem::sortOrder);
}

QList<ItemId> idsOf(const QList<ClipboardItem> &items)
{
    QList<ItemId> ids;
    for (const ClipboardItem &entry : items)
        ids.append(entry.id);
    return ids;
}

} // namespace mopsel::test
