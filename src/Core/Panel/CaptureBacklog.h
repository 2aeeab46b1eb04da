// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include <QString>
#include <QTimer>

namespace mopsel {

class StorageError;

// Why copies wait instead of being written: the database is held by another program's write
// (SQLite's busy or locked answer), or its disk has no room. Both pass by themselves.
enum class CaptureWait {
    none,
    locked,
    diskFull,
};

namespace captureWait {

// The waiting cause of a failed write, none when trying again would fail the same way.
// `dataFolder` is where the database and the attachments lie.
CaptureWait causeOf(const StorageError &error, const QString &dataFolder);
// A file of `bytes` that could not be written into `folder`: the disk is full when the folder's
// file system has no room for it.
CaptureWait causeOfFileWrite(const QString &folder, qsizetype bytes);
// For the log: "the database is locked by another program", "the disk is full".
QString describe(CaptureWait cause);
// The warning that `count` of the oldest waiting copies were dropped to keep within `byteBound`.
void logDropped(qsizetype count, qsizetype byteBound);

} // namespace captureWait

// Copies that the database could not take for a passing cause, waiting in the order they came,
// and the timer that tries the oldest again, later each time (never a busy loop). What waits is
// bounded in bytes: past the bound the oldest copies are dropped, and the log says how many.
//
// The owner takes the oldest copy out when retryDue(), writes it, and either gives it back with
// holdFront() (still refused: the next try waits longer) or reports noteWritten() (the rest
// follow at once). Copies that arrive while others wait go behind them with append(). Lives on
// one thread, whose event loop runs the timer.
template<typename Entry> class CaptureBacklog
{
public:
    // One copy of the largest text the program accepts can wait.
    static constexpr qsizetype defaultByteBound = qsizetype(256) * 1024 * 1024 + 1024 * 1024;
    static constexpr int firstRetryMs = 500;
    static constexpr int longestRetryMs = 8000;

    // `dropped` is told of each copy dropped past the bound, before it goes.
    explicit CaptureBacklog(std::function<void()> retry, qsizetype byteBound = defaultByteBound,
                            std::function<void(const Entry &)> dropped = {})
        : m_retry(std::move(retry))
        , m_dropped(std::move(dropped))
        , m_byteBound(byteBound)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_due = true;
            if (m_retry)
                m_retry();
        });
    }
    CaptureBacklog(const CaptureBacklog &) = delete;
    CaptureBacklog &operator=(const CaptureBacklog &) = delete;

    // What waits may hold this many bytes from now on.
    void setByteBound(qsizetype bytes) { m_byteBound = bytes; }
    bool isEmpty() const { return m_waiting.empty(); }
    qsizetype size() const { return qsizetype(m_waiting.size()); }
    qsizetype bytes() const { return m_bytes; }
    // Why copies wait; none once a write went through with nothing left waiting.
    CaptureWait cause() const { return m_cause; }
    // The next try may run: the timer came, or the last write went through.
    bool retryDue() const { return m_due; }
    // How long the next wait is.
    int retryDelayMs() const { return m_delayMs; }

    // The oldest copy could not be written for `cause`: it waits first in line, and the next
    // try follows after a longer wait than the last.
    void holdFront(Entry entry, qsizetype bytes, CaptureWait cause)
    {
        m_cause = cause;
        m_waiting.push_front({ std::move(entry), bytes });
        m_bytes += bytes;
        m_due = false;
        m_timer.start(m_delayMs);
        m_delayMs = std::min(m_delayMs * 2, longestRetryMs);
        keepWithinBound();
    }
    // A copy made while others wait: it goes behind them.
    void append(Entry entry, qsizetype bytes)
    {
        m_waiting.push_back({ std::move(entry), bytes });
        m_bytes += bytes;
        keepWithinBound();
    }
    // The oldest copy, for its next try; the backlog must not be empty.
    Entry takeFront()
    {
        Waiting front = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_bytes -= front.bytes;
        return std::move(front.entry);
    }
    // A write went through: the copies still waiting go at once, and a later refusal starts
    // with a short wait again. True when this ended a wait (nothing waits any more).
    bool noteWritten()
    {
        m_due = true;
        m_timer.stop();
        m_delayMs = firstRetryMs;
        if (m_cause == CaptureWait::none || !m_waiting.empty())
            return false;
        m_cause = CaptureWait::none;
        return true;
    }

    // What waits, oldest first.
    template<typename Visit> void forEach(Visit &&visit) const
    {
        for (const Waiting &waiting : m_waiting)
            visit(waiting.entry);
    }
    // Keeps only what `keep` accepts, in order.
    template<typename Keep> void keepOnly(Keep &&keep)
    {
        std::erase_if(m_waiting, [&](const Waiting &waiting) {
            if (keep(waiting.entry))
                return false;
            m_bytes -= waiting.bytes;
            return true;
        });
    }
    // No more tries from the timer: the owner tries itself from now on (at quit).
    void stopRetrying()
    {
        m_timer.stop();
        m_due = true;
    }

    // Forgets what waits (the rows it would write were replaced).
    void clear()
    {
        m_waiting.clear();
        m_bytes = 0;
        m_cause = CaptureWait::none;
        m_due = true;
        m_timer.stop();
        m_delayMs = firstRetryMs;
    }

private:
    qsizetype byteBound() const { return m_byteBound; }

    struct Waiting
    {
        Entry entry;
        qsizetype bytes = 0;
    };

    void keepWithinBound()
    {
        qsizetype dropped = 0;
        while (m_bytes > m_byteBound && !m_waiting.empty()) {
            m_bytes -= m_waiting.front().bytes;
            if (m_dropped)
                m_dropped(m_waiting.front().entry);
            m_waiting.pop_front();
            ++dropped;
        }
        if (dropped > 0)
            captureWait::logDropped(dropped, m_byteBound);
    }

    std::function<void()> m_retry;
    std::function<void(const Entry &)> m_dropped;
    qsizetype m_byteBound;
    std::deque<Waiting> m_waiting;
    qsizetype m_bytes = 0;
    CaptureWait m_cause = CaptureWait::none;
    bool m_due = true;
    int m_delayMs = firstRetryMs;
    QTimer m_timer;
};

} // namespace mopsel
