// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QObject>

class QSocketNotifier;

namespace mopsel {

// Turns the system's requests to end the program (SIGTERM, SIGHUP) into a signal on the GUI
// thread: the handler only writes the signal number into a socket pair, and the event loop
// reads it, since nothing else may run inside a signal handler. One instance at a time; the
// destructor puts the default handlers back.
class SignalBridge final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SignalBridge)

public:
    explicit SignalBridge(QObject *parent = nullptr);
    ~SignalBridge() override;

    // False when the socket pair could not be made (the signals then keep their defaults).
    bool isInstalled() const { return m_installed; }

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void onReadable();

    bool m_installed = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace mopsel
