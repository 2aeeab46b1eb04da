// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Storage/WalCheckpoints.h"

#include <sqlite3.h>

namespace mopsel {

void WalCheckpoints::attach(sqlite3 *db)
{
    // Replaces the hook that wal_autocheckpoint installs.
    sqlite3_wal_hook(db, &WalCheckpoints::onCommit, this);
    // Where a log that was copied whole starts again, the file is cut back to 64 MiB: after a
    // bulk write it would otherwise keep its largest size until the program quits.
    sqlite3_exec(db, "PRAGMA journal_size_limit = 67108864;", nullptr, nullptr, nullptr);
}

int WalCheckpoints::checkpoint(sqlite3 *db, bool *whole)
{
    int logPages = 0;
    int copiedPages = 0;
    const int rc
        = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copiedPages);
    *whole = rc == SQLITE_OK && copiedPages >= logPages;
    return rc;
}

int WalCheckpoints::onCommit(void *self, sqlite3 *db, const char *schema, int pages)
{
    if (pages >= pagesBeforeCopy && !static_cast<WalCheckpoints *>(self)->isHeld())
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    // A copy that could not be done now is done at a later commit; the commit itself stands.
    return SQLITE_OK;
}

} // namespace mopsel
