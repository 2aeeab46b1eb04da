// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include "Core/Storage/Storage.h"
#include "support/LogCapture.h"

struct sqlite3;

namespace mopsel::test {

// A connection of the test's own to a database file, for looking at what the storage wrote and
// for setting up faults the storage must meet (locks, refusing triggers). Throws nothing: a
// failing statement fails the current test.
class RawDatabase
{
public:
    explicit RawDatabase(const QString &path, bool readOnly = false);
    ~RawDatabase();
    RawDatabase(const RawDatabase &) = delete;
    RawDatabase &operator=(const RawDatabase &) = delete;

    // Runs SQL text (several statements allowed); returns false and records a test failure when
    // SQLite refuses it.
    bool exec(const QString &sql);
    // The first column of the first row (a null QVariant when there is none or it is NULL).
    QVariant scalar(const QString &sql);
    // Every row, each as the list of its columns.
    QList<QVariantList> rows(const QString &sql);
    QStringList columnNames(const QString &table);

private:
    sqlite3 *m_db = nullptr;
};

// A temporary data folder and, once open() ran, a Storage on it.
class StorageFixture : public ::testing::Test
{
protected:
    void SetUp() override;

    QString baseDir() const { return m_dir.path(); }
    QString databasePath() const;

    // Creates the data folder's database from a script in tests/data/storage before the storage
    // opens it (the fixtures of older layouts).
    void createDatabaseFromScript(const QString &scriptName);

    Storage &open();
    void close() { m_storage.reset(); }
    Storage &storage() { return *m_storage; }

    // A new text item with the given content (hash and preview derived), inserted now.
    ItemId addText(const QString &content, double createdAt = 1000.0);
    std::optional<ClipboardItem> fetchById(ItemId id, int historyLimit = 100000);

    QTemporaryDir m_dir;
    std::unique_ptr<Storage> m_storage;
};

// POSIX permission bits of a path (without following a link), or -1.
int permissionsOf(const QString &path);
// Writes a file with these bytes and permission bits; a failure fails the current test.
void writeBytes(const QString &path, const QByteArray &bytes, int mode = 0644);

} // namespace mopsel::test

namespace mopsel::test {

// The messages of the storage log category while it lives.
class StorageLogCapture : public LogCapture
{
public:
    StorageLogCapture()
        : LogCapture("mopsel.storage")
    {
    }
};

} // namespace mopsel::test
