// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the user asks for while another program holds the database's write lock: a pin, a
// category move, a rename and an editor's save are refused at once with a message that names the
// lock, change nothing in the list or the database, and go through once the lock goes.
#include <functional>

#include <sqlite3.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "Core/Localization/L10n.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Store/ImageEdits.h"
#include "Core/Store/ItemPins.h"
#include "Core/Store/TextEdits.h"
#include "StoreFixture.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

class StoreLock : public StoreFixture
{
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        L10n::setLanguage(L10n::Language::en);
        makeStore();
    }
    void TearDown() override
    {
        unlock();
        StoreFixture::TearDown();
    }

    void lock()
    {
        ASSERT_EQ(sqlite3_open(QFile::encodeName(m_storage->databasePath()).constData(), &m_locker),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(m_locker, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void unlock()
    {
        if (!m_locker)
            return;
        sqlite3_exec(m_locker, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(m_locker);
        m_locker = nullptr;
    }
    // The row as the database has it: pinned, category, title and content.
    QString row(ItemId id)
    {
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(m_storage->databasePath()).constData(), &db);
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT pinned || '|' || ifnull(category_id, '-') || '|' || "
                           "ifnull(title, '-') || '|' || content FROM items WHERE id = ?;",
                           -1, &statement, nullptr);
        sqlite3_bind_int64(statement, 1, id.value);
        QString text;
        if (sqlite3_step(statement) == SQLITE_ROW)
            text = QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return text;
    }

    sqlite3 *m_locker = nullptr;
};

TEST_F(StoreLock, AUserWriteDuringALockIsRefusedAndChangesNothing)
{
    const std::optional<Category> category = store().boards().createCategory(u"Work"_s);
    ASSERT_TRUE(category);
    struct Case
    {
        const char *name;
        std::function<void(ClipboardStore &, const ClipboardItem &)> act;
        // The row once the action went through (pinned|category|title|content), for a card that
        // holds `text`.
        std::function<QString(const QString &text)> written;
        // An editor's save says so to its editor instead of a message in the panel.
        bool editorSave = false;
    };
    const QString filed = QString::number(category->id.value);
    const QList<Case> cases {
        { "pin",
          [](ClipboardStore &s, const ClipboardItem &item) { s.pins().setPinned({ item }, true); },
          [](const QString &text) -> QString { return u"1|-|-|"_s + text; } },
        { "category move",
          [&](ClipboardStore &s, const ClipboardItem &item) {
              s.boards().categorize(item, category->id);
          },
          [&](const QString &text) -> QString { return u"0|"_s + filed + u"|-|"_s + text; } },
        { "rename",
          [](ClipboardStore &s, const ClipboardItem &item) {
              s.textEdits().saveRename(item, u"名字"_s);
          },
          [](const QString &text) -> QString { return u"0|-|名字|"_s + text; } },
        { "text editor save",
          [](ClipboardStore &s, const ClipboardItem &item) {
              s.textEdits().saveEdit(item, u"edited\n  second line"_s);
          },
          [](const QString &) -> QString { return u"0|-|-|edited\n  second line"_s; }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = u"a card to "_s + QString::fromLatin1(c.name);
        const ClipboardItem item = addUser(CapturedContent::text(text));
        const ClipboardItem before = *liveItem(item.id);
        QSignalSpy failed(&store(), &ClipboardStore::editSaveFailed);
        store().ui().showToast(u"earlier"_s);
        lock();

        c.act(store(), before);
        EXPECT_EQ(*liveItem(item.id), before);
        EXPECT_EQ(row(item.id), u"0|-|-|"_s + text);
        if (c.editorSave) {
            ASSERT_EQ(failed.size(), 1);
            EXPECT_TRUE(failed.at(0).at(1).toBool());
        } else {
            EXPECT_EQ(store().ui().toastMessage(), HistoryModel::lockRefusalText());
            EXPECT_TRUE(failed.isEmpty());
        }

        unlock();
        c.act(store(), *liveItem(item.id));
        EXPECT_EQ(row(item.id), c.written(text));
    }
}

// The image editor overwrites its file before the row: during a lock neither is touched.
TEST_F(StoreLock, AnImageEditorSaveDuringALockLeavesTheFileAsItWas)
{
    const ClipboardItem item = addUser(CapturedContent::image(png(4, 3)));
    QFile file(item.content);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    QSignalSpy failed(&store(), &ClipboardStore::editSaveFailed);
    lock();
    store().imageEdits().saveImageEdit(item, png(8, 6));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed.at(0).at(1).toBool());
    store().imageEdits().finishImageWrites();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

} // namespace
} // namespace mopsel::test
