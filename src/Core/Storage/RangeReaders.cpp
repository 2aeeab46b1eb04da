// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Storage/RangeReaders.h"

#include <optional>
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
        auto reader = std::make_unique<Reader>();
        try {
            reader->thread = std::thread([this, r = reader.get()] { serve(*r); });
        } catch (const std::system_error &) {
            // Fewer readers split a read into fewer pieces.
            break;
        }
        m_readers.push_back(std::move(reader));
    }
}

RangeReaders::~RangeReaders()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (const std::unique_ptr<Reader> &reader : m_readers)
        reader->thread.join();
}

void RangeReaders::run(std::vector<Piece> pieces, const std::function<void()> &own)
{
    const size_t handedOut = std::min(pieces.size(), m_readers.size());
    {
        const std::lock_guard lock(m_mutex);
        for (size_t i = 0; i < handedOut; ++i) {
            m_readers[i]->piece = std::move(pieces[i]);
            m_readers[i]->failure = nullptr;
        }
        m_running = int(handedOut);
    }
    m_wake.notify_all();
    // The pieces refer to the caller's data: whatever `own` does, they must end first.
    std::exception_ptr ownFailure;
    try {
        own();
    } catch (...) {
        ownFailure = std::current_exception();
    }
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [this] { return m_running == 0; });
    if (ownFailure)
        std::rethrow_exception(ownFailure);
    for (size_t i = 0; i < handedOut; ++i) {
        if (m_readers[i]->failure)
            std::rethrow_exception(m_readers[i]->failure);
    }
}

void RangeReaders::serve(Reader &reader)
{
    // Failures are logged once by the thread that asked for the read.
    const StorageError::LogDeferral deferral;
    std::optional<Connection> db;
    for (;;) {
        Piece piece;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || reader.piece; });
            if (m_stopping)
                return;
            piece = std::move(reader.piece);
            reader.piece = nullptr;
        }
        std::exception_ptr failure;
        try {
            if (!db) {
                db.emplace(m_path, SQLITE_OPEN_READONLY, QStringLiteral("open failed"));
                // A checkpoint or a recovery of the log holds readers off for a moment.
                db->exec("PRAGMA busy_timeout = 5000;");
            }
            piece(*db);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard lock(m_mutex);
            reader.failure = failure;
            if (--m_running == 0)
                m_finished.notify_all();
        }
    }
}

} // namespace mopsel::sqlite
