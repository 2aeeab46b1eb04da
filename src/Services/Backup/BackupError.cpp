// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Backup/BackupError.h"

#include "Core/Localization/ByteCountText.h"
#include "Core/Localization/L10n.h"
#include "Core/Storage/StorageError.h"

namespace mopsel {

namespace {

QString pick(L10n::Literal literal, bool english)
{
    return english ? literal.en.toString() : L10n::text(literal);
}

} // namespace

QString BackupError::localizedDescription() const
{
    return description(false);
}

QString BackupError::englishDescription() const
{
    return description(true);
}

// Paths, names and detail texts are joined outside the literals, so that the Simplified
// derivation never rewrites a folder's name.
QString BackupError::description(bool english) const
{
    switch (m_case) {
    case Case::dittoFailed:
        return pick({ .en = u"Archive failed: ", .zh = u"打包/解包失敗：" }, english) + m_detail;
    case Case::corruptBackupDatabase:
        return pick({ .en = u"The database inside the backup is damaged, restore aborted "
                            u"(your existing data was left untouched): ",
                      .zh = u"備份檔裡的資料庫已損壞，還原中止（你的現有資料未被更動）：" },
                    english)
            + m_detail;
    case Case::rollbackIncomplete: {
        const bool chinese = !english && L10n::language() != L10n::Language::en;
        const QString names = m_names.join(chinese ? QStringLiteral("、") : QStringLiteral(", "));
        return pick({ .en = u"Restore failed and the old data couldn't be fully moved back. "
                            u"Please don't delete ",
                      .zh = u"還原失敗，而且舊資料沒能全部搬回原位。請不要刪掉 " },
                    english)
            + m_bakPath
            + pick({ .en = u". Your original data is in there (",
                     .zh = u" —— 你的原始資料在那裡（" },
                   english)
            + names + pick({ .en = u").", .zh = u"）。" }, english);
    }
    case Case::invalidBackup:
        return pick({ .en = u"Not a valid Mopsel backup (missing mopsel.sqlite3)",
                      .zh = u"不是有效的 Mopsel 備份檔（缺 mopsel.sqlite3）" },
                    english);
    case Case::busy:
        return pick({ .en = u"Another backup or restore is still running.",
                      .zh = u"另一個備份或還原還在進行中。" },
                    english);
    case Case::notEnoughSpace: {
        const L10n::Literal text {
            .en = u"Not enough free disk space: the backup needs %1, only %2 is free.",
            .zh = u"磁碟空間不足：備份需要 %1，目前只剩 %2。",
        };
        if (english) {
            return text.en.toString().arg(ByteCountText::fileStyleEnglish(m_needed),
                                          ByteCountText::fileStyleEnglish(m_available));
        }
        return L10n::text(text).arg(ByteCountText::fileStyle(m_needed),
                                    ByteCountText::fileStyle(m_available));
    }
    case Case::leftoverRestoreBackup:
        return pick({ .en = u"An earlier restore didn't finish, and your data from before it is "
                            u"still in ",
                      .zh = u"上一次還原沒有完成，還原之前的資料還在 " },
                    english)
            + m_bakPath
            + pick({ .en = u". Move that folder somewhere safe (or delete it if you don't need "
                           u"it), then try again.",
                     .zh = u"。請先把這個資料夾移到安全的地方（不需要的話可以刪除），再重試。" },
                   english);
    }
    return {};
}

BackupFailure BackupFailure::fromStorage(const StorageError &error)
{
    return BackupFailure(Source::storage, error.message(), error.toString());
}

QString BackupFailure::localizedDescription() const
{
    return m_backupError ? m_backupError->localizedDescription() : m_description;
}

QString BackupFailure::textualForm() const
{
    return m_backupError ? m_backupError->englishDescription() : m_textual;
}

} // namespace mopsel
