// SPDX-License-Identifier: GPL-3.0-or-later
#include <utility>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "Core/Localization/ByteCountText.h"
#include "Core/Localization/L10n.h"
#include "Core/Storage/StorageError.h"
#include "Services/Backup/BackupError.h"
#include "Services/Backup/BackupService.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

// Pins down the exact wording that backup failures, backup file names and byte counts take in
// English, Traditional Chinese and Simplified Chinese. The tests whose text depends on the
// interface language hold a LanguageScope, which stores a language when built and clears it when
// destroyed. That setting is shared by the whole process, so the text must be asked for while the
// scope is alive. Log texts are checked while Chinese is stored, which shows they don't follow the
// interface.
class LanguageScope
{
public:
    explicit LanguageScope(L10n::Language language) { L10n::setStoredLanguage(language); }
    // Goes back to no stored language, not to the one stored before, so when nested scopes unwind,
    // the inner one's end already leaves the outer one without its language.
    ~LanguageScope() { L10n::setStoredLanguage(std::nullopt); }
    // A copy would clear the language at its own end while the original still counts on it.
    LanguageScope(const LanguageScope &) = delete;
    LanguageScope &operator=(const LanguageScope &) = delete;
};

TEST(BackupErrorDescription, AllCasesInTheThreeLanguages)
{
    struct Case
    {
        const char *name;
        BackupError error;
        QString en;
        QString hant;
        // Empty when the exact text isn't pinned; the row then only has to differ from the
        // Traditional one.
        QString hans;
        QString log = {}; // when not the English text
    };
    const QString bak = u"/home/u/.local/share/Mopsel/restore-bak"_s;
    // Sizes are written in decimal units: 268'435'456 bytes read as 268.4 MB, not 256, and
    // gigabytes keep two decimals, so 2'500'000'000 gives 2.50 GB.
    const Case cases[] = {
        { "ditto",
          BackupError::dittoFailed(u"Write error"_s),
          u"Archive failed: Write error"_s,
          u"打包/解包失敗：Write error"_s,
          {} },
        // What the check found is for the log: it reads as noise to the user.
        { "corrupt", BackupError::corruptBackupDatabase(u"quick_check: *** in database main ***"_s),
          u"The database inside the backup is damaged, restore aborted (your existing data was "
          u"left untouched)."_s,
          u"備份檔裡的資料庫已損壞，還原中止（你的現有資料未被更動）。"_s,
          u"备份档里的数据库已损坏，还原中止（你的现有数据未被更动）。"_s,
          u"The database inside the backup is damaged, restore aborted (your existing data was "
          u"left untouched): quick_check: *** in database main ***"_s },
        { "rollback",
          BackupError::rollbackIncomplete(bak, { u"mopsel.sqlite3"_s, u"files"_s }),
          u"Restore failed and the old data couldn't be fully moved back. Please don't delete "_s
              + bak + u". Your original data is in there (mopsel.sqlite3, files)."_s,
          u"還原失敗，而且舊資料沒能全部搬回原位。請不要刪掉 "_s + bak
              + u" —— 你的原始資料在那裡（mopsel.sqlite3、files）。"_s,
          {} },
        { "invalid",
          BackupError::invalidBackup(),
          u"Not a valid Mopsel backup (missing mopsel.sqlite3)"_s,
          u"不是有效的 Mopsel 備份檔（缺 mopsel.sqlite3）"_s,
          {} },
        { "busy",
          BackupError::busy(),
          u"Another backup or restore is still running."_s,
          u"另一個備份或還原還在進行中。"_s,
          {} },
        { "space",
          BackupError::notEnoughSpace(2'500'000'000, 268'435'456, 640'000'000),
          u"Not enough free disk space: the backup's data takes 2.50 GB and 268.4 MB more must "
          u"stay free, but only 640.0 MB is free."_s,
          u"磁碟空間不足：備份的資料要佔 2.50 GB，另外還得留下 268.4 MB 可用空間，目前只剩 640.0 MB。"_s,
          {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner blocks end each scope before the next language is stored; otherwise a late
            // destructor could clear it.
            LanguageScope scope(L10n::Language::en);
            EXPECT_EQ(c.error.localizedDescription(), c.en);
        }
        {
            LanguageScope scope(L10n::Language::hant);
            EXPECT_EQ(c.error.localizedDescription(), c.hant);
            // The log line stays English whatever the interface says.
            EXPECT_EQ(c.error.englishDescription(), c.log.isEmpty() ? c.en : c.log);
        }
        LanguageScope scope(L10n::Language::hans);
        const QString hans = c.error.localizedDescription();
        if (!c.hans.isEmpty()) {
            EXPECT_EQ(hans, c.hans);
        }
        // Holds for every row, pinned or not: Traditional text showing up unconverted under
        // Simplified fails here.
        EXPECT_NE(hans, c.hant);
        // Paths are never converted between scripts.
        if (c.error.kind() == BackupError::Case::rollbackIncomplete) {
            EXPECT_TRUE(hans.contains(bak));
            // The file names stay as they are too, joined by the Chinese enumeration comma instead
            // of the English ", ".
            EXPECT_TRUE(hans.contains(u"mopsel.sqlite3、files"_s));
        }
    }
}

TEST(BackupFailureText, StorageAndSystemErrorsKeepTheirOwnTexts)
{
    // With Chinese stored, an English result below can only be the error's own text or its log
    // form.
    LanguageScope scope(L10n::Language::hant);
    const BackupFailure storage = BackupFailure::fromStorage(
        StorageError(StorageError::Kind::Step, u"database is locked"_s));
    EXPECT_EQ(storage.localizedDescription(), u"database is locked"_s);
    // The log form wraps a storage error's message in the name of its case, while the user sees
    // the bare message.
    EXPECT_EQ(storage.textualForm(), u"stepFailed(\"database is locked\")"_s);
    const BackupFailure system = BackupFailure::fromSystem(u"cannot x: No space left"_s);
    EXPECT_EQ(system.localizedDescription(), u"cannot x: No space left"_s);
    const BackupFailure backup(BackupError::busy());
    EXPECT_EQ(backup.textualForm(), u"Another backup or restore is still running."_s);
}

// A full data disk names the disk by the data folder, where the backup is put together, and says
// what helps ("database or disk is full" named neither); the log keeps the cause.
TEST(BackupFailureText, AFullDataDiskIsNamedByItsFolderInTheThreeLanguages)
{
    const QString folder = u"/home/u/.local/share/Mopsel"_s;
    const std::pair<L10n::Language, QString> cases[] = {
        { L10n::Language::en,
          u"The disk holding Mopsel's data folder "_s + folder
              + u" is full: a backup is put together there before it is written. Free some "
                u"space on that disk, then try again."_s },
        { L10n::Language::hant,
          u"Mopsel 的資料夾 "_s + folder
              + u" 所在的磁碟已滿：備份會先在那裡整理好才寫出。請先在那個磁碟騰出一些空間，再試一次。"_s },
        { L10n::Language::hans,
          u"Mopsel 的文件夹 "_s + folder
              + u" 所在的磁碟已满：备份会先在那里整理好才写出。请先在那个磁碟腾出一些空间，再试一次。"_s },
    };
    for (const auto &[language, text] : cases) {
        SCOPED_TRACE(int(language));
        LanguageScope scope(language);
        const BackupFailure full = BackupFailure::dataDiskFull(folder, u"cause"_s);
        // Compared as UTF-8 strings so that a mismatch prints readable text.
        EXPECT_EQ(full.localizedDescription().toStdString(), text.toStdString());
        EXPECT_EQ(full.textualForm(), u"cause"_s);
    }
}

TEST(BackupFileNames, DefaultAndAutomaticNamesAtAFixedLocalTime)
{
    // Built in the system's zone, so the expected digits hold on a machine in any zone. The 59
    // seconds are dropped, not rounded up: 09:07:59 gives 0907.
    const QDateTime time(QDate(2025, 1, 5), QTime(9, 7, 59), QTimeZone::systemTimeZone());
    EXPECT_EQ(BackupService::defaultFilename(time), u"Mopsel-20250105-0907.mopselbackup"_s);
    EXPECT_EQ(BackupService::autoBackupFilename(time), u"Mopsel-auto-20250105-0907.mopselbackup"_s);
    EXPECT_EQ(
        BackupService::dbFileNames(),
        QStringList({ u"mopsel.sqlite3"_s, u"mopsel.sqlite3-wal"_s, u"mopsel.sqlite3-shm"_s }));
    EXPECT_EQ(BackupService::backedUpSubdirs(), QStringList({ u"files"_s, u"link-previews"_s }));
}

TEST(ByteCountText, FileStyle)
{
    LanguageScope scope(L10n::Language::en);
    // The unit is chosen after rounding: 999'499 bytes round to 999 KB, but 999'500 would round to
    // 1000 KB and so become 1.0 MB. Kilobytes show no decimals, megabytes one, gigabytes two.
    const std::pair<qint64, QString> cases[] = {
        { 0, u"Zero KB"_s },        { 1, u"1 byte"_s },
        { 999, u"999 bytes"_s },    { 1000, u"1 KB"_s },
        { 999'499, u"999 KB"_s },   { 999'500, u"1.0 MB"_s },
        { 1'234'567, u"1.2 MB"_s }, { 1'250'000'000, u"1.25 GB"_s },
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(ByteCountText::fileStyle(bytes), text) << bytes;
    // Overrides the English scope, which is still alive; nothing reads the language after both
    // end.
    LanguageScope chinese(L10n::Language::hant);
    EXPECT_EQ(ByteCountText::fileStyle(12), u"12 位元組"_s);
    EXPECT_EQ(ByteCountText::fileStyleEnglish(12), u"12 bytes"_s);
}

} // namespace
} // namespace mopsel
