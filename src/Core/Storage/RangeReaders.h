// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QByteArray>

namespace mopsel::sqlite {

class Connection;

// Read-only connections to one database file, each owned by a thread of its own, that read the
// pieces of one read while the caller reads along: a full-text lookup over a long history splits
// into rowid ranges read at once. The pieces are taken in turn by whoever is free, the caller
// included, so a busy machine that leaves the readers waiting for a processor costs no more than
// reading every piece on the calling thread. A reader opens its connection on its first piece (a
// failure to open fails that piece, and the next piece tries again) and closes it on its own
// thread. A reader left without a piece for `idleEnd` closes its connection and ends: between
// searches its page cache and its stack are not kept, and the next run() starts it again.
//
// Made, used and destroyed by one thread (the storage's); destruction waits for the readers to
// end, which they do between pieces.
class RangeReaders
{
public:
    using Piece = std::function<void(Connection &)>;

    RangeReaders(QByteArray encodedPath, int count, std::chrono::milliseconds idleEnd);
    ~RangeReaders();
    RangeReaders(const RangeReaders &) = delete;
    RangeReaders &operator=(const RangeReaders &) = delete;

    int size() const { return int(m_threads.size()); }

    // Runs every piece, on the readers' connections or on `own` (the caller's), and returns once
    // all have ended. The first failure in the pieces' order is rethrown then; the readers'
    // StorageErrors are not logged on their threads, so the caller logs them once.
    void run(std::vector<Piece> pieces, Connection &own);

private:
    void serve(size_t slot);
    // Starts again the readers that ended when idle.
    void restartEnded();
    // Takes the next piece not yet taken and runs it on `db` (opened first when empty and
    // `path` is given); false when none is left.
    bool runNext(std::unique_lock<std::mutex> &lock, std::optional<Connection> *db,
                 Connection *own);

    QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::vector<Piece> m_pieces;
    std::vector<std::exception_ptr> m_failures;
    size_t m_next = 0;
    size_t m_unfinished = 0;
    bool m_stopping = false;
    std::chrono::milliseconds m_idleEnd;
    std::vector<std::thread> m_threads;
    // Per reader, under the mutex: it has ended (or could not be started again) and its thread
    // is left to be joined.
    std::vector<char> m_ended;
};

} // namespace mopsel::sqlite
