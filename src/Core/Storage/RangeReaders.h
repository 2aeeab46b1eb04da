// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QByteArray>

namespace mopsel::sqlite {

class Connection;

// Read-only connections to one database file, each owned by a thread of its own, that run one
// piece of a read each while the caller waits: a full-text lookup over a long history splits
// into rowid ranges read at once. A reader opens its connection on its first piece (a failure
// to open fails that piece, and the next piece tries again) and closes it on its own thread.
//
// Made, used and destroyed by one thread (the storage's); destruction waits for the readers to
// end, which they do between pieces.
class RangeReaders
{
public:
    using Piece = std::function<void(Connection &)>;

    RangeReaders(QByteArray encodedPath, int count);
    ~RangeReaders();
    RangeReaders(const RangeReaders &) = delete;
    RangeReaders &operator=(const RangeReaders &) = delete;

    int size() const { return int(m_readers.size()); }

    // Hands pieces[i] to reader i (at most size() pieces), runs `own` on the calling thread
    // meanwhile, and returns once every piece has ended. The first failure (of `own`, else of
    // the readers in order) is rethrown then; the readers' StorageErrors are not logged on
    // their threads, so the caller logs them once.
    void run(std::vector<Piece> pieces, const std::function<void()> &own);

private:
    struct Reader
    {
        Piece piece;
        std::exception_ptr failure;
        std::thread thread;
    };
    void serve(Reader &reader);

    QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    int m_running = 0;
    bool m_stopping = false;
    std::vector<std::unique_ptr<Reader>> m_readers;
};

} // namespace mopsel::sqlite
