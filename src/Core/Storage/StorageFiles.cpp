// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Storage/Storage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "Core/Model/SearchText.h"
#include "Core/Storage/Connection.h"
#include "Core/Storage/PathContainment.h"
#include "Core/Storage/Statement.h"
#include "Core/Storage/StorageSupport.h"
#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

using sqlite::Sql;
using sqlite::StatementUse;
using storage::encoded;
using storage::isAttachmentType;
using storage::itemTypeOfColumn;
using storage::logged;
using storage::nowSeconds;

QString lastComponent(const QString &path)
{
    return QFileInfo(path).fileName();
}

void tightenPermissions(const QString &folder)
{
    if (::chmod(encoded(folder).constData(), 0700) != 0) {
        qCDebug(lcStorage).noquote().nospace()
            << "tighten permissions skipped for " << lastComponent(folder) << ": "
            << QString::fromLocal8Bit(strerror(errno));
    }
}

void tightenExistingAttachments(const QString &folder)
{
    QDir dir(folder);
    if (!dir.isReadable())
        return;
    int count = 0;
    const QStringList names
        = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QByteArray path = encoded(dir.filePath(name));
        struct stat info = {};
        if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if ((info.st_mode & 07777) != 0600 && ::chmod(path.constData(), 0600) == 0)
            ++count;
    }
    if (count >= 1) {
        qCInfo(lcStorage).noquote().nospace()
            << "tightened permissions on " << count << " existing attachment(s)";
    }
}

void tightenBaseDirTree(const QString &baseDir)
{
    QDir dir(baseDir);
    int folders = 0;
    int files = 0;
    const QStringList names
        = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QByteArray path = encoded(dir.filePath(name));
        struct stat info = {};
        if (::lstat(path.constData(), &info) != 0)
            continue;
        const mode_t mode = info.st_mode & 07777;
        if (S_ISDIR(info.st_mode)) {
            if (mode != 0700 && ::chmod(path.constData(), 0700) == 0)
                ++folders;
        } else if (S_ISREG(info.st_mode)) {
            if (mode != 0600 && ::chmod(path.constData(), 0600) == 0)
                ++files;
        }
    }
    if (folders + files >= 1) {
        qCInfo(lcStorage).noquote().nospace()
            << "tightened baseDir tree: " << folders << " dir(s), " << files << " file(s)";
    }
}

std::optional<QString> detectInterruptedRestore(const QString &baseDir)
{
    const QString path = QDir(baseDir).filePath(QStringLiteral("restore-bak"));
    QDir dir(path);
    if (!dir.exists() || !dir.isReadable())
        return std::nullopt;
    const qsizetype entries
        = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
              .size();
    if (entries == 0)
        return std::nullopt;
    qCWarning(lcStorage).noquote().nospace()
        << "interrupted restore detected: restore-bak has " << entries << " item(s)";
    return path;
}

// Removes a file, a link or a whole folder; a link is removed, never followed.
void removeTree(const QString &path)
{
    struct stat info = {};
    const QByteArray raw = encoded(path);
    if (::lstat(raw.constData(), &info) != 0)
        return;
    if (S_ISDIR(info.st_mode))
        QDir(path).removeRecursively();
    else
        ::unlink(raw.constData());
}

// The work folders of backups and restores that a crash or a power cut left behind (a
// "restore-bak" that holds anything is the user's data and stays).
void removeLeftoverWorkFolders(const QString &baseDir)
{
    const QStringList names = QDir(baseDir).entryList(
        { QStringLiteral("MopselBackup-*"), QStringLiteral("MopselRestore-*"),
          QStringLiteral("restore-bak-old-*") },
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        removeTree(QDir(baseDir).filePath(name));
        qCInfo(lcStorage).noquote().nospace() << "removed leftover backup work folder " << name;
    }
}

} // namespace

std::optional<QString> Storage::prepareDataFolder(const char *context)
{
    makeFilesFolder(context);
    tightenPermissions(baseDir());
    tightenExistingAttachments(filesDir());
    removeTree(trashDir());
    removeLeftoverWorkFolders(baseDir());
    return detectInterruptedRestore(baseDir());
}

void Storage::makeFilesFolder(const char *context)
{
    const QByteArray raw = encoded(filesDir());
    struct stat info = {};
    const bool isFolder = ::lstat(raw.constData(), &info) == 0 && S_ISDIR(info.st_mode);
    if (!isFolder && !QDir().mkpath(filesDir())) {
        StorageError error(StorageError::Kind::IO,
                           QStringLiteral("cannot create the folder \"files\""));
        error.logOnce(context);
        throw error;
    }
    tightenPermissions(filesDir());
}

void Storage::recreateFolders(const char *context)
{
    if (!QDir().mkpath(filesDir())) {
        StorageError error(StorageError::Kind::IO,
                           QStringLiteral("cannot create the folder \"files\""));
        error.logOnce(context);
        throw error;
    }
    tightenPermissions(baseDir());
    tightenPermissions(filesDir());
}

void Storage::tightenDataFolder()
{
    tightenBaseDirTree(baseDir());
}

QString Storage::writeFile(const QByteArray &data, QStringView ext)
{
    requireNotClosedForRestore("writeFile(data:ext:)");
    return writeFileInto(filesDir(), data, ext);
}

QString Storage::writeFileInto(const QString &filesDir, const QByteArray &data, QStringView ext)
{
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'.' + ext;
    const QString path = QDir(filesDir).filePath(name);
    QFile file(path);
    // Created 0600 from the start, so the content is never readable by others, not even briefly.
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ok = ok && file.write(data) == data.size();
    ok = ok && file.flush();
    if (!ok) {
        StorageError error(StorageError::Kind::IO, file.errorString());
        file.close();
        QFile::remove(path);
        error.logOnce("writeFile(data:ext:)");
        throw error;
    }
    file.close();
    ::chmod(encoded(path).constData(), 0600);
    return path;
}

bool Storage::ownsAttachment(const ClipboardItem &item) const
{
    return isAttachmentType(item.type)
        && PathContainment::isInsideDirectory(item.content.toString(), filesDir());
}

void Storage::moveBackingFileToTrash(const ClipboardItem &item)
{
    if (!ownsAttachment(item))
        return;
    if (!QDir().mkpath(trashDir()))
        return;
    ::chmod(encoded(trashDir()).constData(), 0700);
    const QString destination = QDir(trashDir()).filePath(QFileInfo(item.content).fileName());
    removeTree(destination);
    QFile::rename(item.content, destination);
}

void Storage::restoreBackingFileFromTrash(const ClipboardItem &item)
{
    if (!ownsAttachment(item))
        return;
    struct stat info = {};
    if (::lstat(encoded(item.content).constData(), &info) == 0)
        return;
    const QString source = QDir(trashDir()).filePath(QFileInfo(item.content).fileName());
    if (QFileInfo(source).isFile())
        QFile::rename(source, item.content);
}

void Storage::deleteItems(const QList<ClipboardItem> &items)
{
    applyDeletes({ .deleted = items });
}

void Storage::applyDeletes(const DeleteWrites &writes)
{
    if (writes.isEmpty())
        return;
    requireNotClosedForRestore("deleteItems(_:)");
    transaction([&] {
        for (const ItemId id : writes.removedFromHistory)
            markRemovedFromHistory(id);
        for (const ItemId id : writes.unfiled)
            updateCategory(id, std::nullopt);
        for (const ItemId id : writes.unpinned)
            updatePinned(id, false);
        for (const ClipboardItem &item : writes.deleted) {
            update("DELETE FROM items WHERE id = ?;",
                   [&](StatementUse &use) { use.bind(1, item.id.value); });
        }
    });
    for (const ClipboardItem &item : writes.deleted)
        moveBackingFileToTrash(item);
}

void Storage::reinsert(const ClipboardItem &item)
{
    // The row first needs the connection; the file must not come back into a moving folder.
    requireNotClosedForRestore("reinsert(_:)");
    restoreBackingFileFromTrash(item);
    const QString blob = SearchText::of(item);
    logged("reinsert(_:)", [&] {
        StatementUse use(requireDB().cached(
            "INSERT INTO items (id, type, content, preview, hash, created_at, app_bundle_id, "
            "app_name, title, category_id, sort_order, pinned, in_history, search_blob, "
            "pin_order, media_meta) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"));
        use.bind(1, item.id.value);
        use.bind(2, toStorageString(item.type).toString());
        use.bind(3, item.content);
        use.bind(4, item.preview);
        use.bind(5, item.hash.toString());
        use.bind(6, item.createdAt);
        use.bind(7, item.appBundleID());
        use.bind(8, item.appName());
        use.bind(9, item.title);
        if (item.categoryID)
            use.bind(10, item.categoryID->value);
        else
            use.bindNull(10);
        use.bindClampedInt32(11, item.sortOrder);
        use.bind(12, qint64(item.pinned ? 1 : 0));
        use.bind(13, qint64(item.inHistory ? 1 : 0));
        use.bind(14, blob);
        use.bindClampedInt32(15, item.pinOrder);
        use.bind(16, item.mediaMeta);
        use.stepDone();
    });
}

Storage::PassResult Storage::clearHistory(const QList<ClipboardItem> &allItems)
{
    PassResult result;
    QList<const ClipboardItem *> deletedItems;
    transaction([&] {
        for (const ClipboardItem &item : allItems) {
            if (!item.inHistory || item.pinned)
                continue;
            if (item.categoryID) {
                markRemovedFromHistory(item.id);
                result.marked.append(item.id);
            } else {
                update("DELETE FROM items WHERE id = ?;",
                       [&](StatementUse &use) { use.bind(1, item.id.value); });
                result.deleted.append(item.id);
                deletedItems.append(&item);
            }
        }
    });
    for (const ClipboardItem *item : deletedItems)
        moveBackingFileToTrash(*item);
    return result;
}

template<typename Bind> Storage::PassResult Storage::prunePass(Sql sql, Bind &&bind)
{
    struct Candidate
    {
        qint64 id;
        std::optional<ItemType> type;
        OptionalText content;
    };
    PassResult result;
    QList<Candidate> deletions;
    logged("prunePass(sql:bind:)", [&] {
        StatementUse use(requireDB().cached(sql));
        bind(use);
        // A failing step throws: a shorter candidate list would keep rows the user asked to lose.
        while (use.step()) {
            if (!use.isNull(3)) {
                result.marked.append(ItemId { use.int64(0) });
                continue;
            }
            deletions.append({ use.int64(0), itemTypeOfColumn(use, 1), use.optionalText(2) });
        }
    });

    if (!result.marked.isEmpty()) {
        transaction([&] {
            for (ItemId id : std::as_const(result.marked))
                markRemovedFromHistory(id);
        });
    }
    if (!deletions.isEmpty()) {
        transaction([&] {
            for (const Candidate &candidate : std::as_const(deletions)) {
                update("DELETE FROM items WHERE id = ?;",
                       [&](StatementUse &use) { use.bind(1, candidate.id); });
            }
        });
        for (const Candidate &candidate : std::as_const(deletions)) {
            result.deleted.append(ItemId { candidate.id });
            if (isAttachmentType(candidate.type) && candidate.content
                && PathContainment::isInsideDirectory(*candidate.content, filesDir())) {
                ::unlink(encoded(*candidate.content).constData());
            }
        }
    }
    return result;
}

Storage::PassResult Storage::pruneExpired(int days)
{
    if (days < 1)
        return {};
    const double cutoff = nowSeconds() - static_cast<double>(days) * 86400.0;
    return prunePass("SELECT id, type, content, category_id FROM items "
                     "INDEXED BY idx_items_retention "
                     "WHERE in_history = 1 AND pinned = 0 AND created_at < ?;",
                     [cutoff](StatementUse &use) { use.bind(1, cutoff); });
}

Storage::PassResult Storage::pruneOverflow(int maxItems)
{
    if (maxItems < 1)
        return {};
    // The rows past the newest `maxItems` are the oldest `count - maxItems`: counting and then
    // reading only those rows touches no row that stays. Counting the history rows themselves
    // would step through 100,000 index entries at every showing of the panel; the table's size
    // comes from its pages alone, and the rows that are not unpinned history (pinned, or filed
    // and out of history) are few, so their ranges of the index are short. The four ranges
    // together are exactly the rows where in_history <> 1 or pinned <> 0 (both NOT NULL).
    const qint64 overflow = logged("pruneOverflow(maxItems:)", [&] {
        StatementUse use(requireDB().cached(
            "SELECT (SELECT COUNT(*) FROM items)"
            " - (SELECT COUNT(*) FROM items INDEXED BY idx_items_retention WHERE in_history < 1)"
            " - (SELECT COUNT(*) FROM items INDEXED BY idx_items_retention WHERE in_history > 1)"
            " - (SELECT COUNT(*) FROM items INDEXED BY idx_items_retention"
            " WHERE in_history = 1 AND pinned < 0)"
            " - (SELECT COUNT(*) FROM items INDEXED BY idx_items_retention"
            " WHERE in_history = 1 AND pinned > 0);"));
        return use.step() ? use.int64(0) - maxItems : qint64 { 0 };
    });
    if (overflow < 1)
        return {};
    PassResult result = prunePass("SELECT id, type, content, category_id FROM items "
                                  "INDEXED BY idx_items_retention "
                                  "WHERE in_history = 1 AND pinned = 0 "
                                  "ORDER BY created_at ASC, id ASC LIMIT ?;",
                                  [overflow](StatementUse &use) { use.bind(1, overflow); });
    // Reported newest first, in the order of the list they leave.
    std::reverse(result.marked.begin(), result.marked.end());
    std::reverse(result.deleted.begin(), result.deleted.end());
    return result;
}

void Storage::emptyTrash()
{
    requireNotClosedForRestore("emptyTrash()");
    removeTree(trashDir());
}

} // namespace mopsel
