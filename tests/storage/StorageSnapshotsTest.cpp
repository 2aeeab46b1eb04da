// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Core/Storage/StorageSnapshots.h"
#include "StorageFixture.h"

namespace mopsel {
namespace {

using test::RawDatabase;
using test::StorageLogCapture;
using test::writeBytes;

QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

class StorageVerifyDatabaseFile : public test::StorageFixture
{
};

TEST_F(StorageVerifyDatabaseFile, RefusesMissingAndForeignFiles)
{
    struct Case
    {
        const char *name;
        QString path;
        StorageError::Kind kind;
        QString message;
    };
    const QDir base(baseDir());
    {
        RawDatabase other(base.filePath(QStringLiteral("other.sqlite3")));
        other.exec(QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY);"));
    }
    writeBytes(base.filePath(QStringLiteral("garbage.sqlite3")), QByteArray(4096, 'g'));
    const Case cases[] = {
        { "no file", base.filePath(QStringLiteral("missing.sqlite3")), StorageError::Kind::Open,
          QStringLiteral("file not found") },
        { "no items table", base.filePath(QStringLiteral("other.sqlite3")),
          StorageError::Kind::Open, QStringLiteral("missing items table") },
        { "not a database", base.filePath(QStringLiteral("garbage.sqlite3")),
          StorageError::Kind::Prepare, QStringLiteral("file is not a database") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            StorageSnapshots::verifyDatabaseFile(c.path);
            ADD_FAILURE() << "expected a StorageError";
        } catch (const StorageError &error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

TEST_F(StorageVerifyDatabaseFile, PassesASoundFileAndLeavesItUntouched)
{
    open();
    addText(QStringLiteral("in a backup"));
    storage().exec("PRAGMA wal_checkpoint(TRUNCATE);");
    close();
    // A copy, as a backup would hold it, under a name with the URI's special characters: without
    // percent-encoding, "?" would end the file name and "#" the query.
    const QString odd = QDir(baseDir()).filePath(QStringLiteral("odd?name#1%41.sqlite3"));
    ASSERT_TRUE(QFile::copy(databasePath(), odd));
    writeBytes(QDir(baseDir()).filePath(QStringLiteral("odd")), "not a database");
    const QByteArray before = fileHash(odd);

    StorageLogCapture log;
    EXPECT_NO_THROW(StorageSnapshots::verifyDatabaseFile(odd));
    EXPECT_EQ(fileHash(odd), before);
    EXPECT_FALSE(QFileInfo::exists(odd + QStringLiteral("-wal")));
    EXPECT_FALSE(QFileInfo::exists(odd + QStringLiteral("-shm")));
    EXPECT_TRUE(log.lines().isEmpty());
}

} // namespace
} // namespace mopsel
