// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Backup/BackupError.h"

#include "Core/Localization/ByteCountText.h"
#include "Core/Localization/L10n.h"
#include "Core/Storage/StorageError.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// Turns backup errors into sentences, one for the user in the interface language and one in
// English for the log. Both public descriptions of a BackupError go through description(), whose
// flag decides whether pick() takes the English literal directly or asks L10n; refusals branch off
// to refusalText(). BackupFailure sits on top: it forwards to the backup error it wraps, or
// returns the two texts stored when it was made. Variable parts such as paths and details are
// added after the language has been chosen.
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
        // What the check found ("quick_check: *** in database main ***") tells the user nothing;
        // it goes to the log only.
        if (english) {
            return u"The database inside the backup is damaged, restore aborted (your existing "
                   u"data was left untouched): "_s
                + m_detail;
        }
        return L10n::text({ .en = u"The database inside the backup is damaged, restore aborted "
                                  u"(your existing data was left untouched).",
                            .zh = u"備份檔裡的資料庫已損壞，還原中止（你的現有資料未被更動）。" });
    case Case::rollbackIncomplete: {
        // The separator between names follows the language of the sentence around it, so the
        // forced English form uses a comma even when the interface is Chinese.
        const bool chinese = !english && L10n::language() != L10n::Language::en;
        const QString names = m_names.join(chinese ? QStringLiteral("、") : QStringLiteral(", "));
        // The sentence is assembled from three literals around the folder path and the joined
        // names; a change of wording has to keep the opening and closing brackets in the second
        // and third pieces matched.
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
            .en = u"Not enough free disk space: the backup's data takes %1 and %2 more must stay "
                  u"free, but only %3 is free.",
            .zh = u"磁碟空間不足：備份的資料要佔 %1，另外還得留下 %2 可用空間，目前只剩 %3。",
        };
        if (english) {
            // The places stand for needed, margin and available, in that order. An archive with
            // 100 MiB of data and a 100 MiB margin on a disk with 150 MiB free reports 100, 100
            // and 150. The arg() overload with several arguments fills all places in one pass.
            return text.en.toString().arg(ByteCountText::fileStyleEnglish(m_needed),
                                          ByteCountText::fileStyleEnglish(m_margin),
                                          ByteCountText::fileStyleEnglish(m_available));
        }
        return L10n::text(text).arg(ByteCountText::fileStyle(m_needed),
                                    ByteCountText::fileStyle(m_margin),
                                    ByteCountText::fileStyle(m_available));
    }
    // Unlike a corrupt database, the reason is shown to the user too, so the detail follows the
    // sentence in both languages.
    case Case::unwritableBackupDatabase:
        return pick({ .en = u"The database inside the backup refuses the rows Mopsel writes, "
                            u"restore aborted (your existing data was left untouched): ",
                      .zh = u"備份檔裡的資料庫不接受 Mopsel "
                            u"寫入的資料，還原中止（你的現有資料未被更動）：" },
                    english)
            + m_detail;
    case Case::archiveRefused:
        return refusalText(english);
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
    // Reached only by a value outside the enum. Leaving out a default branch lets the compiler
    // warn when a new Case has no text.
    return {};
}

QString BackupError::refusalText(bool english) const
{
    // The places have fixed meanings in all the texts: %1 is the archive's file name, %2 the
    // entry, %3 the detail. A text may leave out those it does not need, as the duplicate-name one
    // does with the entry.
    L10n::Literal text;
    switch (m_refusal) {
    case Refusal::duplicateNames:
        text = { .en = u"Can't restore from \"%1\": two entries in it have the same name.",
                 .zh = u"無法從「%1」還原：裡面有兩個項目同名。" };
        break;
    case Refusal::fileAndFolder:
        text = { .en = u"Can't restore from \"%1\": it holds \"%2\" both as a file and as a "
                       u"folder.",
                 .zh = u"無法從「%1」還原：裡面的「%2」既是檔案又是資料夾。" };
        break;
    case Refusal::wrongKind:
        text = { .en = u"Can't restore from \"%1\": \"%2\" in it is a file, not a folder.",
                 .zh = u"無法從「%1」還原：裡面的「%2」是檔案，不是資料夾。" };
        break;
    case Refusal::notAFile:
        text = { .en = u"Can't restore from \"%1\": it is a pipe, a device or a folder, not a "
                       u"backup file.",
                 .zh = u"無法從「%1」還原：它是管道、裝置或資料夾，不是備份檔。" };
        break;
    // The detail is the ratio limit that checkCompression() passes as text, so with the default
    // limit %3 reads 500.
    case Refusal::tooCompressed:
        text = {
            .en = u"Can't restore from \"%1\": \"%2\" in it would unpack to more than %3 "
                  u"times its packed size, which no real file does.",
            .zh
            = u"無法從「%1」還原：裡面的「%2」解開後會超過壓縮大小的 %3 倍，真實的檔案不會這樣。"
        };
        break;
    case Refusal::sizeBeyondDisk:
        text = { .en = u"Can't restore from \"%1\": \"%2\" in it claims to be larger than the "
                       u"whole disk.",
                 .zh = u"無法從「%1」還原：裡面的「%2」聲稱比整個磁碟還大。" };
        break;
    }
    // One pass: a name holding "%2" stays as it is.
    const QString form = english ? text.en.toString() : L10n::text(text);
    QString filled;
    for (qsizetype i = 0; i < form.size(); ++i) {
        // At the last character the next one is a null QChar, which is below '1', so a percent
        // sign at the end is copied as it stands.
        const QChar next = i + 1 < form.size() ? form.at(i + 1) : QChar();
        if (form.at(i) == u'%' && next >= u'1' && next <= u'3') {
            // Only the form is scanned, never the inserted text. An archive called "a%2.zip" keeps
            // its name, where chained arg() calls would put the entry into it.
            filled += next == u'1' ? m_archiveName : next == u'2' ? m_entry : m_detail;
            // Skips the digit; the loop's own step then moves past it.
            ++i;
        } else {
            filled += form.at(i);
        }
    }
    return filled;
}

BackupFailure BackupFailure::fromStorage(const StorageError &error)
{
    // The message goes to the user and the printed form to the log; both are fixed here, so the
    // StorageError need not outlive the call.
    return BackupFailure(Source::storage, error.message(), error.toString());
}

BackupFailure BackupFailure::dataDiskFull(const QString &dataFolder, const QString &textual)
{
    // The language is settled when the failure is made and the finished text is stored, whereas a
    // wrapped BackupError builds its text at each call.
    const QString form = L10n::text(
        { .en = u"The disk holding Mopsel's data folder %1 is full: a backup is put together "
                u"there before it is written. Free some space on that disk, then try again.",
          .zh = u"Mopsel 的資料夾 %1 所在的磁碟已滿：備份會先在那裡整理好才寫出。請先在那個磁碟"
                u"騰出一些空間，再試一次。" });
    // The folder goes in after the text is chosen, so the Simplified derivation never rewrites it.
    const qsizetype at = form.indexOf(u"%1");
    // The 2 is the length of "%1". If a translation lacks the place, the text is shown whole
    // without the folder.
    const QString description = at < 0 ? form : form.left(at) + dataFolder + form.mid(at + 2);
    return BackupFailure(Source::system, description, textual);
}

QString BackupFailure::localizedDescription() const
{
    // A wrapped backup error takes precedence, since m_description and m_textual stay empty in
    // that case. A default-constructed failure has neither and gives an empty text.
    return m_backupError ? m_backupError->localizedDescription() : m_description;
}

QString BackupFailure::textualForm() const
{
    return m_backupError ? m_backupError->englishDescription() : m_textual;
}

} // namespace mopsel
