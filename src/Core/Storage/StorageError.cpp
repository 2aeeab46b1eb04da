// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Storage/StorageError.h"

#include <cerrno>

#include <sqlite3.h>

#include <QDir>
#include <QStorageInfo>

#include "Core/Localization/L10n.h"
#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

// The leading word of the printed form, which reaches both what() and toString() through
// printed(). The switch has no default, so a compiler that checks enum switches can point out a
// new Kind without a name here; the return after it covers a value outside the enumerators.
const char *caseName(StorageError::Kind kind)
{
    switch (kind) {
    case StorageError::Kind::Open:
        return "openFailed";
    case StorageError::Kind::Prepare:
        return "prepareFailed";
    case StorageError::Kind::Bind:
        return "bindFailed";
    case StorageError::Kind::Step:
        return "stepFailed";
    case StorageError::Kind::Schema:
        return "schemaFailed";
    case StorageError::Kind::IO:
        return "ioFailed";
    case StorageError::Kind::ClosedForRestore:
        return "closedForRestore";
    }
    return "failed";
}

// Each prefix brings its own colon and space, so logOnce() can stream the message straight after
// it.
const char *logPrefix(StorageError::Kind kind)
{
    switch (kind) {
    case StorageError::Kind::Open:
        return "open: ";
    case StorageError::Kind::Prepare:
        return "prepare: ";
    case StorageError::Kind::Bind:
        return "bind: ";
    case StorageError::Kind::Step:
        return "step: ";
    case StorageError::Kind::Schema:
        return "schema: ";
    case StorageError::Kind::IO:
        return "io: ";
    case StorageError::Kind::ClosedForRestore:
        return "restore: ";
    }
    return "";
}

// A count rather than a flag, so that deferrals can nest: with two alive on a thread, the end of
// the inner one leaves 1 and logOnce() stays silent until the outer one ends too. Other threads
// keep their own count.
thread_local int t_deferrals = 0;

// Shared by the constructor and toString(), so what() and toString() give the same text. The
// message goes in unescaped, even if it holds quotes itself.
QString printed(StorageError::Kind kind, const QString &message)
{
    return QLatin1String(caseName(kind)) + u"(\"" + message + u"\")";
}

} // namespace

bool StorageError::isLock() const
{
    // Compares primary codes, so an extended code such as SQLITE_BUSY_SNAPSHOT must have been
    // reduced to its low byte before it was passed as primaryCode.
    return m_primaryCode == SQLITE_BUSY || m_primaryCode == SQLITE_LOCKED;
}

StorageError::StorageError(Kind kind, const QString &message, int primaryCode, int extendedCode,
                           const QByteArray &sql, int systemErrno)
    : std::runtime_error(printed(kind, message).toStdString())
    , m_kind(kind)
    , m_message(message)
    , m_primaryCode(primaryCode)
    , m_extendedCode(extendedCode)
    , m_sql(sql)
    , m_systemErrno(systemErrno)
{
}

bool StorageError::isDiskFull() const
{
    // Either source is enough: SQLITE_IOERR together with ENOSPC counts as a full disk although
    // SQLite did not answer SQLITE_FULL.
    return m_primaryCode == SQLITE_FULL || m_systemErrno == ENOSPC || m_systemErrno == EDQUOT;
}

bool StorageError::isReadOnlyFileSystem() const
{
    return m_systemErrno == EROFS;
}

QString StorageError::toString() const
{
    return printed(m_kind, m_message);
}

StorageError::LogDeferral::LogDeferral()
{
    ++t_deferrals;
}

// Must run on the thread that ran the constructor, since each thread has its own count.
StorageError::LogDeferral::~LogDeferral()
{
    --t_deferrals;
}

void StorageError::logOnce(const char *context)
{
    // A deferred call returns before m_logged is set, so the catcher can still log the same error
    // once the deferral is gone.
    if (m_logged || t_deferrals > 0)
        return;
    // The flag travels with the object: after logOnce() and then throw, the caught copy counts as
    // logged too.
    m_logged = true;
    if (m_kind == Kind::ClosedForRestore) {
        // Expected while a restore swaps the data in: a note, not an alarm.
        qCInfo(lcStorage).noquote().nospace() << context << " skipped — " << m_message;
        return;
    }
    // Without a statement the line leaves out the result code as well, even if it is not 0.
    if (m_sql.isEmpty()) {
        qCCritical(lcStorage).noquote().nospace()
            << context << " failed — " << logPrefix(m_kind) << m_message;
    } else {
        qCCritical(lcStorage).noquote().nospace()
            << context << " failed — " << logPrefix(m_kind) << m_message << " (code "
            << m_extendedCode << ", sql: " << QString::fromUtf8(m_sql) << ')';
    }
}

namespace {

// One pass, so that a path holding "%2" stays as it is.
QString filled(const QString &form, const QString &first, const QString &second)
{
    QString result;
    for (qsizetype i = 0; i < form.size(); ++i) {
        // The null character stands in past the end, so a lone "%" at the end of the form is
        // copied as it is.
        const QChar next = i + 1 < form.size() ? form.at(i + 1) : QChar();
        if (form.at(i) == u'%' && (next == u'1' || next == u'2')) {
            result += next == u'1' ? first : second;
            // Steps over the digit as well; otherwise "%1" would leave a "1" behind the inserted
            // text.
            ++i;
        } else {
            result += form.at(i);
        }
    }
    return result;
}

} // namespace

QString StorageError::userDescription(const QString &dataFolder) const
{
    const QString database = QDir(dataFolder).filePath(QStringLiteral("mopsel.sqlite3"));
    // Matches the wording that makeFilesFolder() and recreateFolders() throw, quotes included. If
    // that text changes, this test must change with it, or the alert names the database instead of
    // the folder.
    if (m_kind == Kind::IO && m_message.contains(u"\"files\"")) {
        return filled(
            L10n::text({ .en = u"The folder %1 can't be created: a file is in its "
                               u"place, or the data folder is read-only.",
                         .zh = u"無法建立資料夾 %1：那個位置已經有檔案，或資料夾是唯讀的。" }),
            QDir(dataFolder).filePath(QStringLiteral("files")), {});
    }
    L10n::Literal text;
    // What the system said comes first: SQLite reports a full disk met while it makes its side
    // files as an I/O error, and a read-only file system as a file it cannot open.
    if (isDiskFull()) {
        text = { .en = u"The disk holding the database %1 is full. Free some space on it, then "
                       u"start Mopsel again.",
                 .zh = u"資料庫 %1 所在的磁碟已滿。請先在上面騰出一些空間，再重新啟動 Mopsel。" };
        return filled(L10n::text(text), database, m_message);
    }
    // SQLite's last system error for a read-only mount is often that of a side file it then
    // looked for, so the mount itself is asked too.
    const bool refused = m_primaryCode == SQLITE_CANTOPEN || m_primaryCode == SQLITE_READONLY
        || m_primaryCode == SQLITE_PERM || m_primaryCode == SQLITE_IOERR;
    // The mount is looked up only after one of the four codes above. SQLITE_CANTOPEN with ENOENT
    // on a read-only mount thus ends here, not at the "missing or not accessible" text below.
    if (isReadOnlyFileSystem() || (refused && QStorageInfo(dataFolder).isReadOnly())) {
        text = { .en = u"The database %1 can't be written: it lies on a file system that is "
                       u"mounted read-only.",
                 .zh = u"無法寫入資料庫 %1：它所在的檔案系統是以唯讀方式掛載的。" };
        return filled(L10n::text(text), database, m_message);
    }
    // A full disk and a read-only mount are already answered, so SQLITE_READONLY here is put down
    // to the file or its folder.
    switch (m_primaryCode) {
    case SQLITE_NOTADB:
        text = { .en = u"The file %1 is not a database Mopsel can read: it is damaged, or another "
                       u"file took its place.",
                 .zh = u"檔案 %1 不是 Mopsel 能讀取的資料庫：它已損壞，或被別的檔案取代了。" };
        break;
    case SQLITE_CORRUPT:
        text = { .en = u"The database %1 is damaged.", .zh = u"資料庫 %1 已損壞。" };
        break;
    case SQLITE_READONLY:
        text = { .en = u"The database %1 can't be written: the file or its folder is read-only.",
                 .zh = u"無法寫入資料庫 %1：檔案或它所在的資料夾是唯讀的。" };
        break;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        text = { .en = u"The database %1 can't be opened: the file or its folder is missing or "
                       u"not accessible to you.",
                 .zh = u"無法開啟資料庫 %1：檔案或它所在的資料夾不存在，或你沒有存取權限。" };
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        text = { .en = u"The database %1 is held by another program.",
                 .zh = u"資料庫 %1 正被另一個程式佔用。" };
        break;
    // Also takes errors without an SQLite code (0) and SQLITE_IOERR on a writable mount. This is
    // the one form with "%2", so the raw message is shown here; the other forms ignore it.
    default:
        text = { .en = u"Mopsel can't use the database %1 (%2).",
                 .zh = u"Mopsel 無法使用資料庫 %1（%2）。" };
        break;
    }
    return filled(L10n::text(text), database, m_message);
}

} // namespace mopsel
