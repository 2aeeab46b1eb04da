// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Storage/RangeReaders.h"

#include <system_error>

#include <sqlite3.h>

#include <QString>

#include "Core/Storage/Connection.h"
#include "Core/Storage/StorageError.h"

namespace mopsel::sqlite {

RangeReaders::RangeReaders(QByteArray encodedPath, int count)
    : m_path(std::move(encodedPath))
{
    for (int i = 0; i < count; ++i) {
        try {
            m_threads.emplace_back([this] { serve(); });
        } catch (const std::system_error &) {
            // Fewer readers: the caller reads more of the pieces itself.
            break;
        }
    }
}

RangeReaders::~RangeReaders()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void RangeReaders::run(std::vector<Piece> pieces, Connection &own)
{
    std::unique_lock lock(m_mutex);
    m_pieces = std::move(pieces);
    m_failures.assign(m_pieces.size(), nullptr);
    m_next = 0;
    m_unfinished = m_pieces.size();
    lock.unlock();
    m_wake.notify_all();
    lock.lock();
    while (runNext(lock, nullptr, &own)) { }
    // The pieces refer to the caller's data: every one must have ended before this returns.
    m_finished.wait(lock, [this] { return m_unfinished == 0; });
    m_pieces.clear();
    const std::vector<std::exception_ptr> failures = std::move(m_failures);
    m_failures.clear();
    lock.unlock();
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

bool RangeReaders::runNext(std::unique_lock<std::mutex> &lock, std::optional<Connection> *db,
                           Connection *own)
{
    if (m_next >= m_pieces.size())
        return false;
    const size_t index = m_next++;
    Piece piece = std::move(m_pieces[index]);
    lock.unlock();
    std::exception_ptr failure;
    try {
        if (own) {
            piece(*own);
        } else {
            if (!*db) {
                db->emplace(m_path, SQLITE_OPEN_READONLY, QStringLiteral("open failed"));
                // A checkpoint or a recovery of the log holds readers off for a moment.
                (*db)->exec("PRAGMA busy_timeout = 5000;");
            }
            piece(**db);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    piece = nullptr;
    lock.lock();
    m_failures[index] = failure;
    if (--m_unfinished == 0)
        m_finished.notify_all();
    return true;
}

void RangeReaders::serve()
{
    // Failures are logged once by the thread that asked for the read.
    const StorageError::LogDeferral deferral;
    std::optional<Connection> db;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_next < m_pieces.size(); });
        if (m_stopping)
            return;
        while (runNext(lock, &db, nullptr)) { }
    }
}

} // namespace mopsel::sqlite
