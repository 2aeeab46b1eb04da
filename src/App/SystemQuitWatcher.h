// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSessionManager;
class QSocketNotifier;

namespace mopsel {

// Notices quits that come from the system rather than the user: SIGTERM, SIGHUP and SIGINT
// (turned into an event-loop notification through a socket pair, the only safe way out of a
// signal handler) and the session manager's request at log-out. Whoever owns it answers
// systemQuitRequested() with a quit that never asks (QuitConfirmation::Source::system).
//
// At most one may exist: it owns the process's handlers of those signals while it lives. Created
// by the composition root; GUI thread only.
class SystemQuitWatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SystemQuitWatcher)

public:
    explicit SystemQuitWatcher(QObject *parent = nullptr);
    ~SystemQuitWatcher() override;

    // False when the socket pair or a handler could not be set up (logged).
    bool isWatchingSignals() const { return m_notifier != nullptr; }
    // A system quit was seen in this run.
    bool hasSystemQuitStarted() const { return m_started; }

Q_SIGNALS:
    // Emitted once per system quit request.
    void systemQuitRequested();

private:
    void onSignalByte();
    void onCommitDataRequest(QSessionManager &manager);

    QSocketNotifier *m_notifier = nullptr;
    bool m_started = false;
};

} // namespace mopsel
