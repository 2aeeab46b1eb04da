// SPDX-License-Identifier: GPL-3.0-or-later
// The database file inside a backup, as a restore reads it before it replaces the live one: the
// read-only check, the attachments it names, and the preparation that refuses what could run
// code or reach outside its tables and points the attachments at the live folder. The input is
// the database file itself.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "Core/Storage/StorageError.h"
#include "Core/Storage/StorageSnapshots.h"
#include "FuzzTargets.h"

namespace mopsel::fuzz {

namespace {

// The attachments the backup brought along; the seeds' rows name these.
constexpr const char *backupUnpackedNames[] = { "a.png", "b.rtf", "c.png" };

struct BackupWorkDir
{
    QTemporaryDir dir;
    BackupWorkDir()
    {
        QDir(dir.path()).mkpath(QStringLiteral("unpacked"));
        for (const char *name : backupUnpackedNames) {
            QFile file(dir.filePath(QStringLiteral("unpacked/") + QLatin1String(name)));
            if (file.open(QIODevice::WriteOnly))
                file.write("attachment");
        }
    }
};

const QTemporaryDir &backupWorkDir()
{
    static const BackupWorkDir work;
    return work.dir;
}

} // namespace

void backupDatabase(const QByteArray &data)
{
    const QTemporaryDir &dir = backupWorkDir();
    const QString path = dir.filePath(QStringLiteral("Mopsel.sqlite"));
    for (const char *suffix : { "", "-wal", "-shm", "-journal" })
        QFile::remove(path + QLatin1String(suffix));
    {
        QFile file(path);
        MOPSEL_FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        MOPSEL_FUZZ_CHECK(file.write(data) == data.size());
    }
    try {
        StorageSnapshots::verifyDatabaseFile(path);
    } catch (const StorageError &) {
        return;
    }
    try {
        (void)StorageSnapshots::attachmentPaths(path);
    } catch (const StorageError &) {
    }

    const QString unpacked = dir.filePath(QStringLiteral("unpacked"));
    const QString live = dir.filePath(QStringLiteral("live"));
    try {
        StorageSnapshots::prepareRestoredDatabase(path, unpacked, live);
    } catch (const StorageError &) {
        return;
    }
    // What the preparation let through is a database the program takes: it passes the check
    // again, and every attachment the backup brought is named in the live folder.
    StorageSnapshots::verifyDatabaseFile(path);
    for (const QString &attachment : StorageSnapshots::attachmentPaths(path)) {
        const QString name = QFileInfo(attachment).fileName();
        if (!name.isEmpty() && QFileInfo(unpacked + u'/' + name).isFile())
            MOPSEL_FUZZ_CHECK(attachment == live + u'/' + name);
    }
}

} // namespace mopsel::fuzz
