// SPDX-License-Identifier: GPL-3.0-or-later
#include "StorageFixture.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "support/TestSupport.h"

namespace mopsel::test {

// Gives the storage tests two ways into one database file: a raw SQLite connection that bypasses
// the storage, and a fixture that owns a temporary folder and a Storage on it. A script may fill
// the database first; open() must then run before addText or fetchById, since both go through
// m_storage. Raw rows come back as QVariant lists, so a test can compare a whole result with an
// expected one.
RawDatabase::RawDatabase(const QString &path, bool readOnly)
{
    const int flags
        = readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // SQLite hands out a handle even when opening fails, which is why the error text can be read
    // from m_db here and the destructor closes it in either case.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr) != SQLITE_OK)
        ADD_FAILURE() << "cannot open test database: " << sqlite3_errmsg(m_db);
}

RawDatabase::~RawDatabase()
{
    sqlite3_close_v2(m_db);
}

bool RawDatabase::exec(const QString &sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        ADD_FAILURE() << "test SQL failed: " << (message ? message : "?") << "\n"
                      << sql.toStdString();
        // SQLite allocated the text, so it is freed here, after the failure message has copied it.
        sqlite3_free(message);
        return false;
    }
    return true;
}

QList<QVariantList> RawDatabase::rows(const QString &sql)
{
    QList<QVariantList> result;
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    // No tail pointer is passed, so only the first statement of the text is compiled; exec() is
    // the one for several.
    if (sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "test SQL failed: " << sqlite3_errmsg(m_db) << "\n" << sql.toStdString();
        return result;
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QVariantList row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER:
                row.append(QVariant::fromValue<qint64>(sqlite3_column_int64(stmt, i)));
                break;
            case SQLITE_FLOAT:
                row.append(sqlite3_column_double(stmt, i));
                break;
            case SQLITE_NULL:
                row.append(QVariant());
                break;
            // Text and blobs both end up here and are read as UTF-8. The byte count is passed
            // along, so a zero byte inside the value does not cut it short.
            default:
                row.append(
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)),
                                      sqlite3_column_bytes(stmt, i)));
                break;
            }
        }
        result.append(row);
    }
    // The loop ends on any code but a row, so an error is told from the normal end here. The rows
    // read before the error are still returned.
    if (rc != SQLITE_DONE)
        ADD_FAILURE() << "test SQL step failed: " << sqlite3_errmsg(m_db);
    sqlite3_finalize(stmt);
    return result;
}

QVariant RawDatabase::scalar(const QString &sql)
{
    const QList<QVariantList> all = rows(sql);
    return all.isEmpty() || all.first().isEmpty() ? QVariant() : all.first().first();
}

QStringList RawDatabase::columnNames(const QString &table)
{
    QStringList names;
    const QList<QVariantList> all
        = rows(QStringLiteral("SELECT name FROM pragma_table_info('%1') ORDER BY cid").arg(table));
    for (const QVariantList &row : all)
        names.append(row.value(0).toString());
    return names;
}

void StorageFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
}

QString StorageFixture::databasePath() const
{
    return QDir(baseDir()).filePath(QStringLiteral("mopsel.sqlite3"));
}

void StorageFixture::createDatabaseFromScript(const QString &scriptName)
{
    QFile script(testDataPath(QStringLiteral("storage/") + scriptName));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly)) << scriptName.toStdString();
    // Local, so this connection is closed before the test opens the storage.
    RawDatabase db(databasePath());
    ASSERT_TRUE(db.exec(QString::fromUtf8(script.readAll())));
}

Storage &StorageFixture::open()
{
    // The new Storage is built before the old one is released, so a test that reopens the file
    // calls close() first. If the constructor throws, m_storage keeps what it held.
    m_storage = std::make_unique<Storage>(baseDir());
    return *m_storage;
}

ItemId StorageFixture::addText(const QString &content, double createdAt)
{
    return m_storage->insert({ .type = ItemType::text,
                               .content = content,
                               .preview = content.trimmed().left(500),
                               .hash = QStringLiteral("hash-") + content,
                               .createdAt = createdAt,
                               .appBundleID = std::nullopt,
                               .appName = std::nullopt });
}

std::optional<ClipboardItem> StorageFixture::fetchById(ItemId id, int historyLimit)
{
    const QList<ClipboardItem> items = m_storage->fetchAll(historyLimit);
    for (const ClipboardItem &item : items) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

int permissionsOf(const QString &path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes 0644.
    return int(info.st_mode & 07777);
}

void writeBytes(const QString &path, const QByteArray &bytes, int mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    // Closing flushes the buffered bytes. The chmod that follows sets the exact bits, which the
    // umask would narrow at creation.
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode_t(mode));
}

} // namespace mopsel::test
