// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include "Core/Model/CapturedContent.h"
#include "Core/Model/ContentHash.h"
#include "Core/Model/ItemId.h"

// What waited to be written when the program quit (copies, moves to the top) and could not be:
// kept in a file of its own, "waiting-writes", beside the database or, when that disk is full,
// in the cache folder, and written at the next start in the order made, with the times they
// were made.
//
// The file is the program's own, but it is read back at every start: each length is checked
// against what is left before anything is taken, every value against what the program itself
// writes, and the whole against its SHA-256. A file that fails any of it is refused whole and
// set aside, never half-read. Free functions without state; any thread.
namespace mopsel::KeptWrites {

// The file's name in each folder it may be kept in.
inline constexpr QStringView fileName = u"waiting-writes";
inline constexpr quint32 formatVersion = 1;
// Larger files are refused unread: a file holds what the waiting line holds, which stays below
// half of this.
inline constexpr qsizetype maxFileBytes = qsizetype(640) * 1024 * 1024;

struct Entry
{
    // Seconds since 1970, as the history's times.
    double madeAt = 0;
    // A copy: what was copied and where from. None for a move.
    std::optional<CapturedContent> copy = {};
    std::optional<QString> appBundleID = {};
    std::optional<QString> appName = {};
    // A move to the top: the row, the hash of its content when it moved (a row holding other
    // content by then is left alone), and whether it goes back into the history.
    ItemId movedId = {};
    ContentHash movedHash = {};
    bool restoreHistory = false;

    bool isMove() const { return !copy; }
};

QByteArray encode(const QList<Entry> &entries);

struct Decoded
{
    QList<Entry> entries;
    // Why the bytes were refused; empty when they were read.
    QString failure;
};
Decoded decode(QByteArrayView bytes);

struct Saved
{
    // Where the entries were kept; empty when no folder took them.
    QString path;
    // Why each folder refused them, for the log.
    QStringList failures;
};
// Writes the entries, whole or not at all, into the first of `folders` that takes them (0600 in
// a 0700 folder); the file of an earlier quit in the other folders goes, since what it held is
// among them.
Saved save(const QList<Entry> &entries, const QStringList &folders);

struct Loaded
{
    QList<Entry> entries;
    // The files read, to be removed once their entries are written.
    QStringList files;
};
// Reads the files of `folders`, in that order. A file that cannot be read as written is logged
// and set aside (renamed "waiting-writes.set-aside-<yyyyMMdd-HHmmss>"), and nothing of it is
// taken.
Loaded load(const QStringList &folders);
// Removes the files `load()` read.
void remove(const QStringList &files);

} // namespace mopsel::KeptWrites
