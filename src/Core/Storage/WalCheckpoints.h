// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

struct sqlite3;

namespace mopsel {

// When the write-ahead log is copied back into the database file. SQLite's own rule copies it
// on the connection that just committed, once 1000 pages wait. A bulk write of the whole history
// adds hundreds of megabytes in batches: copying them after every batch took as long as the
// batches themselves, and whatever is left waiting would fall on the next connection to commit,
// the interface's among them. So while a hold is on, no connection of the program copies the
// log; the one that ends the last hold copies it once, on its own thread (checkpoint()).
//
// One per database, shared by the connections that write to it; safe on any thread.
class WalCheckpoints
{
public:
    // Puts SQLite's rule on `db`, except while held, and a bound on the log file's size.
    void attach(sqlite3 *db);

    void hold() { m_holds.fetch_add(1, std::memory_order_relaxed); }
    void release() { m_holds.fetch_sub(1, std::memory_order_relaxed); }
    bool isHeld() const { return m_holds.load(std::memory_order_relaxed) > 0; }

    // Copies what the log holds into the database file as far as the readers let it, without
    // waiting for any lock. Answers SQLite's result code, and in `whole` whether nothing is left
    // to copy: a reader still on older pages keeps the rest waiting.
    static int checkpoint(sqlite3 *db, bool *whole);

private:
    static int onCommit(void *self, sqlite3 *db, const char *schema, int pages);

    // SQLite's default (SQLITE_DEFAULT_WAL_AUTOCHECKPOINT).
    static constexpr int pagesBeforeCopy = 1000;

    std::atomic<int> m_holds { 0 };
};

} // namespace mopsel
