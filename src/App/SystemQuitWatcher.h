// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include <QObject>

class QSessionManager;
class QSocketNotifier;

namespace mopsel {

// Notices quits that come from the system rather than the user: SIGTERM, SIGHUP and SIGINT
// (turned into an event-loop notification through a socket pair, the only safe way out of a
// signal handler) and the session manager's request at log-out. Whoever owns it answers
// systemQuitRequested() with a quit that never asks (QuitConfirmation::Source::system).
//
// No such request is ever lost: each one is reported, also those that come while a quit is under
// way, and the first one sets a deadline kept by a thread of its own, which no stuck event loop,
// open dialog or blocking write on the GUI thread can hold up: when the program has not ended by
// then, that thread ends it (with status 0 when the shutdown steps had run, else 1), and says so
// in the log.
//
// At most one may exist: it owns the process's handlers of those signals while it lives. Created
// by the composition root; GUI thread only.
class SystemQuitWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SystemQuitWatcher)

public:
    // How long the program has to end after the first request of the system.
    static constexpr std::chrono::milliseconds quitDeadline { 8000 };

    explicit SystemQuitWatcher(QObject *parent = nullptr);
    SystemQuitWatcher(std::chrono::milliseconds deadline, QObject *parent = nullptr);
    ~SystemQuitWatcher() override;

    // False when the socket pair or a handler could not be set up (logged).
    bool isWatchingSignals() const { return m_notifier != nullptr; }
    // A system quit was seen in this run.
    bool hasSystemQuitStarted() const { return m_started; }
    // The shutdown steps have run: a deadline that passes after this ends the program with 0.
    void noteShutdownComplete() { m_shutdownComplete.store(true); }

Q_SIGNALS:
    // Emitted for each system quit request, the first and every later one.
    void systemQuitRequested();

private:
    void onSignalByte();
    void onCommitDataRequest(QSessionManager &manager);
    void request(const QString &line);
    void keepDeadline();

    QSocketNotifier *m_notifier = nullptr;
    bool m_started = false;
    const std::chrono::milliseconds m_deadline;
    std::atomic<bool> m_shutdownComplete { false };
    std::thread m_deadlineThread;
};

} // namespace mopsel
