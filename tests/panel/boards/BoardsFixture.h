// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QList>
#include <QTemporaryDir>

#include "Core/Model/Category.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"

namespace mopsel::test {

// A real database in a temporary folder with a history model and a boards model on it, and a
// clock the test sets.
class BoardsFixture : public ::testing::Test
{
protected:
    // Where a new item is filed.
    struct Filing
    {
        double createdAt = 1000.0;
        bool inHistory = true;
        bool pinned = false;
        qint64 pinOrder = 0;
        std::optional<CategoryId> category = std::nullopt;
        qint64 sortOrder = 0;
    };

    void SetUp() override;
    void TearDown() override;

    // A row written straight to the database; load() brings it into the models.
    ItemId addItem(const Filing &filing);
    CategoryId addCategory(const QString &name, const QString &colorHex, qint64 sortOrder);
    // Loads the items and the categories as the store does at start (without the repairs).
    void load();

    // The loaded item (must exist).
    ClipboardItem item(ItemId id) const;
    // The item as stored in the database.
    ClipboardItem stored(ItemId id) const;
    // The history view: loaded items in history, in list order.
    QList<ItemId> historyIDs() const;
    QList<ClipboardItem> historyList() const;
    // The items of the pinboard or a category in board order (ascending order, later first).
    QList<ClipboardItem> pinboard() const;
    QList<ClipboardItem> categoryList(CategoryId id) const;

    QTemporaryDir m_dir;
    std::unique_ptr<Storage> m_storage;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<HistoryModel> m_history;
    std::unique_ptr<BoardsModel> m_boards;
    double m_now = 100000.0;

private:
    int m_counter = 0;
};

QList<ItemId> idsOf(const QList<ClipboardItem> &items);

} // namespace mopsel::test
