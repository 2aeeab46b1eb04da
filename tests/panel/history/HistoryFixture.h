// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QList>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include "Core/Model/ClipboardItem.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "support/LogCapture.h"

struct sqlite3;

namespace mopsel::test {

// The test's own connection to the database file: for reading what the model wrote and for
// making statements fail (a refusing trigger, a dropped table) the way a broken database does.
class RawDb
{
public:
    explicit RawDb(const QString &path);
    ~RawDb();
    RawDb(const RawDb &) = delete;
    RawDb &operator=(const RawDb &) = delete;

    void exec(const QString &sql);
    QVariant scalar(const QString &sql);

    // Makes every INSERT, UPDATE or DELETE on items fail with "provoked".
    void refuse(const char *operation);
    void allow(const char *operation);

private:
    sqlite3 *m_db = nullptr;
};

// A data folder with a real database, the settings file and, once makeModel() ran, the model.
class HistoryFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes an item row under its own id (the model's later load reads it back).
    void seed(const ClipboardItem &item);
    // A text item in history, created at `createdAt`.
    static ClipboardItem textItem(qint64 id, const QString &text, double createdAt);

    HistoryModel &makeModel();
    HistoryModel &model() { return *m_model; }
    Storage &storage() { return *m_storage; }
    AppSettings &settings() { return *m_settings; }
    RawDb &raw();

    qint64 rowCount();
    bool rowExists(ItemId id);
    QVariant column(ItemId id, const char *column);

    // The model's clock, moved by the test.
    double clock = 1'000'000.0;

    QTemporaryDir m_dir;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<Storage> m_storage;
    std::unique_ptr<HistoryModel> m_model;
    std::unique_ptr<RawDb> m_raw;
};

QList<qint64> idsOf(const QList<ClipboardItem> &items);

} // namespace mopsel::test
