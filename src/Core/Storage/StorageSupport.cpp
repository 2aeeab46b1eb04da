// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Storage/StorageSupport.h"

#include <algorithm>
#include <vector>

#include <sqlite3.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "Core/Model/HeldContent.h"
#include "Core/Storage/Statement.h"

namespace mopsel::storage {

using sqlite::StatementUse;

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

namespace {

QByteArray existingDatabaseFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        throw StorageError(StorageError::Kind::Open, QStringLiteral("file not found"));
    return encoded(path);
}

} // namespace

ReaderConnection::ReaderConnection(const QString &databasePath)
    : sqlite::Connection(existingDatabaseFile(databasePath), SQLITE_OPEN_READONLY,
                         QStringLiteral("open failed"))
{
    exec(busyTimeoutSql);
}

QByteArray idArray(const QList<ItemId> &ids)
{
    QByteArray json;
    json.reserve(ids.size() * 8 + 2);
    json += '[';
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i > 0)
            json += ',';
        json += QByteArray::number(ids.at(i).value);
    }
    json += ']';
    return json;
}

double nowSeconds()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The item type of a column's raw text, without building a string for it.
std::optional<ItemType> itemTypeOfColumn(const StatementUse &use, int column)
{
    if (use.isNull(column))
        return std::nullopt;
    const QByteArrayView raw = use.bytes(column);
    const QLatin1StringView text(raw.data(), raw.size());
    for (ItemType type : allItemTypes) {
        if (toStorageString(type) == text)
            return type;
    }
    return std::nullopt;
}

namespace {

// Source names repeat across thousands of rows: one shared text per distinct value while a
// list is read keeps a large history load from allocating each of them again, and every item
// holds only a pointer to it.
class TextInterner
{
public:
    OptionalText take(const StatementUse &use, int column)
    {
        if (use.isNull(column))
            return std::nullopt;
        const QByteArrayView raw = use.bytes(column);
        for (const auto &[bytes, text] : m_seen) {
            if (bytes == raw)
                return text;
        }
        OptionalText text = QString::fromUtf8(raw);
        if (m_seen.size() < 32)
            m_seen.append({ raw.toByteArray(), text });
        return text;
    }

    // The pair of an item's application: the items of one app share it.
    ItemApp takeApp(const StatementUse &use, int bundleIDColumn, int nameColumn)
    {
        const OptionalText bundleID = take(use, bundleIDColumn);
        const OptionalText name = take(use, nameColumn);
        for (const ItemApp &app : m_apps) {
            if (app.bundleID() == bundleID && app.name() == name)
                return app;
        }
        ItemApp app(bundleID, name);
        if (m_apps.size() < 32)
            m_apps.append(app);
        return app;
    }

private:
    QList<std::pair<QByteArray, OptionalText>> m_seen;
    QList<ItemApp> m_apps;
};

// Newest first, ties by the larger id. The small keys are sorted and the items then put in place
// along the permutation's cycles, so each item moves about once and no second list of a possibly
// huge history is allocated.
void sortNewestFirst(QList<ClipboardItem> &items)
{
    struct Key
    {
        double createdAt;
        qint64 id;
        qsizetype index;
    };
    const qsizetype count = items.size();
    std::vector<Key> keys;
    keys.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i)
        keys.push_back({ items.at(i).createdAt, items.at(i).id.value, i });
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.id > b.id;
    });

    ClipboardItem *data = items.data();
    std::vector<bool> placed(size_t(count), false);
    for (qsizetype start = 0; start < count; ++start) {
        if (placed[size_t(start)] || keys[size_t(start)].index == start) {
            placed[size_t(start)] = true;
            continue;
        }
        ClipboardItem first = std::move(data[start]);
        qsizetype position = start;
        while (true) {
            placed[size_t(position)] = true;
            const qsizetype source = keys[size_t(position)].index;
            if (source == start) {
                data[position] = std::move(first);
                break;
            }
            data[position] = std::move(data[source]);
            position = source;
        }
    }
}

} // namespace

// The rows of fetchAll's statement, newest first, into `items`; only those `accept` keeps, when
// given, which looks at the row before anything of it is copied.
void readItems(StatementUse &use, int historyLimit, QList<ClipboardItem> &items,
               const std::function<bool(const StatementUse &)> &accept)
{
    // One allocation for a history at the largest limit; the pinned and filed items beyond it
    // grow the list once.
    items.reserve(qBound(0, historyLimit, 100000));
    TextInterner sources;
    while (use.step()) {
        const std::optional<ItemType> type = itemTypeOfColumn(use, 1);
        if (!type || use.isNull(2) || use.isNull(3) || use.isNull(4) || (accept && !accept(use)))
            continue;
        // Filled where it lies in the list: no item is moved after it is read.
        ClipboardItem &item = items.emplace_back();
        item.id = ItemId { use.int64(0) };
        item.type = *type;
        // As stored: UTF-8, copied without a conversion; of a long text only what its card shows.
        HeldContent::assign(item, use.bytes(2), use.bytes(3));
        item.hash = ContentHash::fromUtf8(use.bytes(4));
        item.createdAt = use.real(5);
        item.app = sources.takeApp(use, 6, 7);
        item.title = use.optionalText(8);
        if (const std::optional<qint64> category = use.optionalInt64(9);
            category && OptionalCategoryId::isCategoryRowId(*category))
            item.categoryID = CategoryId { *category };
        item.sortOrder = ClipboardItem::orderFrom(use.int64(10));
        item.pinned = use.int64(11) == 1;
        item.inHistory = use.int64(12) == 1;
        item.pinOrder = ClipboardItem::orderFrom(use.int64(13));
        item.mediaMeta = use.optionalText(14);
    }
    sortNewestFirst(items);
}

bool isAttachmentType(std::optional<ItemType> type)
{
    return type == ItemType::rtf || type == ItemType::image;
}

} // namespace mopsel::storage
