// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Panel/CaptureBacklog.h"

#include <QLocale>
#include <QStorageInfo>

#include "Core/Storage/StorageError.h"
#include "Core/Support/Logging.h"

namespace mopsel::captureWait {

namespace {

// SQLite's primary result codes, which the storage error carries as numbers.
constexpr int sqliteInterrupt = 9;
constexpr int sqliteIoError = 10;
constexpr int sqliteFull = 13;

// Room a folder must have beyond a file for the disk not to count as full: the database's own
// pages and journal need some too.
constexpr qsizetype kSpareBytes = qsizetype(64) * 1024;

bool lacksRoom(const QString &folder, qsizetype bytes)
{
    const QStorageInfo volume(folder);
    return volume.isValid() && volume.bytesAvailable() < bytes + kSpareBytes;
}

} // namespace

CaptureWait causeOf(const StorageError &error, const QString &dataFolder)
{
    if (error.kind() == StorageError::Kind::ClosedForRestore)
        return CaptureWait::none;
    if (error.isLock())
        return CaptureWait::locked;
    switch (error.primaryCode()) {
    case sqliteInterrupt:
        // Only the quit ends a write half-way, one that outlasted the quit's wait for a lock:
        // what it wrote is kept for the next start like the rest that waits.
        return CaptureWait::locked;
    case sqliteFull:
        return CaptureWait::diskFull;
    case sqliteIoError:
        // A write refused for want of room surfaces as an I/O error on some file systems.
        return lacksRoom(dataFolder, 0) ? CaptureWait::diskFull : CaptureWait::none;
    default:
        return CaptureWait::none;
    }
}

CaptureWait causeOfFileWrite(const QString &folder, qsizetype bytes)
{
    return lacksRoom(folder, bytes) ? CaptureWait::diskFull : CaptureWait::none;
}

QString describe(CaptureWait cause)
{
    switch (cause) {
    case CaptureWait::locked:
        return QStringLiteral("the database is locked by another program");
    case CaptureWait::diskFull:
        return QStringLiteral("the disk is full");
    case CaptureWait::none:
        break;
    }
    return QStringLiteral("nothing");
}

void logDropped(qsizetype count, qsizetype byteBound)
{
    qCWarning(lcStorage).noquote()
        << QStringLiteral("%1 waiting cop%2 dropped, the oldest: the copies waiting for the "
                          "database may hold %3")
               .arg(count)
               .arg(count == 1 ? QStringLiteral("y") : QStringLiteral("ies"))
               .arg(QLocale::c().formattedDataSize(byteBound));
}

} // namespace mopsel::captureWait
