// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Storage/RangeReaders.h"

#include <system_error>

#include <sqlite3.h>

#include <QString>

#include "Core/Storage/Connection.h"
#include "Core/Storage/StorageError.h"

namespace mopsel::sqlite {

RangeReaders::RangeReaders(QByteArray encodedPath, int count, std::chrono::milliseconds idleEnd)
    : m_path(std::move(encodedPath))
    , m_idleEnd(idleEnd)
{
    const std::lock_guard lock(m_mutex);
    for (int i = 0; i < count; ++i) {
        try {
            m_threads.emplace_back([this, slot = m_threads.size()] { serve(slot); });
        } catch (const std::system_error &) {
            // Fewer readers: the caller reads more of the pieces itself.
            break;
        }
        m_ended.push_back(false);
    }
}

RangeReaders::~RangeReaders()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
}

void RangeReaders::restartEnded()
{
    for (size_t slot = 0; slot < m_threads.size(); ++slot) {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_ended[slot])
                continue;
        }
        // It ended, or is about to return: joining costs no wait worth the name.
        if (m_threads[slot].joinable())
            m_threads[slot].join();
        // Marked running before it starts, so that a reader ending again at once is seen.
        std::unique_lock lock(m_mutex);
        m_ended[slot] = false;
        lock.unlock();
        try {
            m_threads[slot] = std::thread([this, slot] { serve(slot); });
        } catch (const std::system_error &) {
            // Left ended: the caller reads that reader's share itself, and the next run tries
            // again.
            lock.lock();
            m_ended[slot] = true;
        }
    }
}

void RangeReaders::run(std::vector<Piece> pieces, Connection &own)
{
    restartEnded();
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

void RangeReaders::serve(size_t slot)
{
    // Failures are logged once by the thread that asked for the read.
    const StorageError::LogDeferral deferral;
    std::optional<Connection> db;
    std::unique_lock lock(m_mutex);
    const auto hasWork = [this] { return m_stopping || m_next < m_pieces.size(); };
    for (;;) {
        if (!m_wake.wait_for(lock, m_idleEnd, hasWork)) {
            lock.unlock();
            db.reset();
            lock.lock();
            // A run that began meanwhile is helped with a connection opened again.
            if (hasWork())
                continue;
            m_ended[slot] = true;
            return;
        }
        if (m_stopping)
            return;
        while (runNext(lock, &db, nullptr)) { }
    }
}

} // namespace mopsel::sqlite
