// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include "Core/Support/Result.h"

namespace mopsel {

// Writes a standard ZIP archive (libzip) to a destination that others can
// never read and that is replaced only by a complete, durable archive: libzip writes into a
// private folder beside the destination (".<name>.partial-<UUID>", 0700), the finished file is set
// to 0600, flushed, renamed over the destination, and the destination's folder is flushed. The
// work folder is removed at every exit. Files are read while the archive is written, never held in
// memory. Blocking; runs on a worker thread.
namespace ZipArchiveWriter {

struct Entry
{
    // The name inside the archive, folders without a trailing "/".
    QString name;
    // The file to read; empty for a folder.
    QString sourcePath;
    // Seconds since 1970.
    qint64 modifiedAt = 0;

    bool isFolder() const { return sourcePath.isEmpty(); }
};

struct Options
{
    // Asked while the archive is written (worker thread); true stops it.
    std::function<bool()> isCancelled;
    // The fraction written so far (worker thread).
    std::function<void(double)> onProgress;
    // zlib's level for deflated files: 1 (fastest) to 9 (smallest); 0 is libzip's default.
    int compressionLevel = 0;
};

struct Error
{
    enum class Kind {
        archive, // libzip failed; message is libzip's own text
        system, // the finished file could not be put in place; message is the system's
    };
    Kind kind = Kind::archive;
    QString message;
};

// Writes `entries` in order (files with mode 0600, folders 0700, UTF-8 names) and returns the
// archive's size in bytes. PNG, JPEG, GIF and WebP files are stored, everything else deflated.
Result<qint64, Error> write(const QString &destination, const QList<Entry> &entries,
                            const Options &options = {});

// Removes the work folders that writes into `folder` left behind when the program stopped
// during them (a crash, a kill during an automatic backup): hidden folders named as write()
// names them, for a destination whose name starts with `targetPrefix`, owned by this user,
// holding nothing but libzip's own files, and older than every write now running. Anything
// else is left alone. Returns how many went.
int removeStaleWorkFolders(const QString &folder, const QString &targetPrefix = {});

// libzip's text for a cancelled archive, for a cancel that comes before the writing.
QString cancelledMessage();

// Whether a file of this name is stored without compression (already compressed images).
inline bool isStoredUncompressed(QStringView name)
{
    for (QStringView suffix : { u".png", u".jpg", u".jpeg", u".gif", u".webp" }) {
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace ZipArchiveWriter
} // namespace mopsel
