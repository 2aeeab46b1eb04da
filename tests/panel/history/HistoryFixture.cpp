// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryFixture.h"

#include <algorithm>

#include <sqlite3.h>

#include <QDir>
#include <QStringList>

namespace mopsel::test {

// Gives the history tests a throwaway database and a second, raw SQLite connection to it. SetUp
// builds settings and storage in a temporary folder, a test seeds rows, and makeModel then loads a
// model over them. The row helpers query through raw(), so they show what reached the database and
// not what the model holds in memory. RawDb opens without the create flag, so the database file
// has to exist before raw() is first called.
RawDb::RawDb(const QString &path)
{
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
    }
    // Storage has its own connection to the same file; a lock it holds is waited out for up to two
    // seconds and does not fail the statement at once.
    sqlite3_busy_timeout(m_db, 2000);
}

RawDb::~RawDb()
{
    sqlite3_close_v2(m_db);
}

void RawDb::exec(const QString &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
        ADD_FAILURE() << "SQL refused: " << (error ? error : "?") << " in " << sql.toStdString();
    sqlite3_free(error);
}

// Returns the first column of the first row. No row, an SQL NULL and a blob all leave the variant
// invalid, which is why tests can check a cleared title with isNull().
QVariant RawDb::scalar(const QString &sql)
{
    sqlite3_stmt *statement = nullptr;
    QVariant value;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot prepare " << sql.toStdString() << ": " << sqlite3_errmsg(m_db);
        return value;
    }
    if (sqlite3_step(statement) == SQLITE_ROW) {
        switch (sqlite3_column_type(statement, 0)) {
        case SQLITE_INTEGER:
            value = qint64(sqlite3_column_int64(statement, 0));
            break;
        case SQLITE_FLOAT:
            value = sqlite3_column_double(statement, 0);
            break;
        case SQLITE_TEXT:
            value = QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)),
                sqlite3_column_bytes(statement, 0));
            break;
        default:
            break;
        }
    }
    sqlite3_finalize(statement);
    return value;
}

void RawDb::refuse(const char *operation)
{
    const QString op = QString::fromLatin1(operation);
    // The trigger is part of the schema, so it stops the storage's connection too. It fires per
    // row: refuse("UPDATE") creates refuse_UPDATE, and an UPDATE that matches no row still
    // succeeds.
    exec(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON items BEGIN "
                        "SELECT RAISE(ABORT, 'provoked'); END;")
             .arg(op));
}

void RawDb::allow(const char *operation)
{
    exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_%1;").arg(QString::fromLatin1(operation)));
}

void HistoryFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    m_settings = std::make_unique<AppSettings>(std::make_unique<QSettings>(
        m_dir.filePath(QStringLiteral("Mopsel.conf")), QSettings::IniFormat));
    m_storage = std::make_unique<Storage>(m_dir.filePath(QStringLiteral("data")));
}

void HistoryFixture::TearDown()
{
    // The model was built on references to the storage, so it has to go first.
    m_raw.reset();
    m_model.reset();
    m_storage.reset();
}

void HistoryFixture::seed(const ClipboardItem &item)
{
    m_storage->reinsert(item);
}

ClipboardItem HistoryFixture::textItem(qint64 id, const QString &text, double createdAt)
{
    ClipboardItem item;
    item.id = ItemId { id };
    item.type = ItemType::text;
    item.content = text;
    item.preview = text;
    item.hash = QStringLiteral("hash-") + text;
    item.createdAt = createdAt;
    return item;
}

HistoryModel &HistoryFixture::makeModel()
{
    m_model = std::make_unique<HistoryModel>(*m_storage, *m_settings);
    // Captures the fixture, not the value, so a test that later assigns clock moves the model's
    // time.
    m_model->setClock([this] { return clock; });
    // As at launch: the rest of a long history is read after the first stage.
    m_model->startLoadingRest();
    return *m_model;
}

RawDb &HistoryFixture::raw()
{
    if (!m_raw)
        m_raw = std::make_unique<RawDb>(m_storage->databasePath());
    return *m_raw;
}

qint64 HistoryFixture::rowCount()
{
    return raw().scalar(QStringLiteral("SELECT COUNT(*) FROM items;")).toLongLong();
}

bool HistoryFixture::rowExists(ItemId id)
{
    return raw()
               .scalar(QStringLiteral("SELECT COUNT(*) FROM items WHERE id = %1;").arg(id.value))
               .toLongLong()
        == 1;
}

// The column name is spliced in as SQL, so pass a plain identifier.
QVariant HistoryFixture::column(ItemId id, const char *column)
{
    return raw().scalar(QStringLiteral("SELECT %1 FROM items WHERE id = %2;")
                            .arg(QString::fromLatin1(column))
                            .arg(id.value));
}

QList<qint64> idsOf(const QList<ClipboardItem> &items)
{
    QList<qint64> ids;
    for (const ClipboardItem &item : items)
        ids.append(item.id.value);
    return ids;
}

} // namespace mopsel::test
