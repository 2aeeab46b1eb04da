// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/SignalBridge.h"

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

// Carries termination signals from the signal handler into the Qt event loop. forwardSignal()
// writes the signal number as one byte to a socket pair, and the notifier on the other end wakes
// onReadable(), which emits terminationRequested(). The descriptors are globals because a plain
// handler receives no object pointer.
constexpr std::array handledSignals { SIGTERM, SIGHUP };

// Written only by the signal handler, read by the GUI thread; -1 while no bridge exists.
volatile std::sig_atomic_t s_writeFd = -1;
int s_readFd = -1;

extern "C" void forwardSignal(int signalNumber)
{
    // write() may change errno, which the interrupted code may still be about to read.
    const int savedErrno = errno;
    const int fd = s_writeFd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // The socket is non-blocking, so a full buffer drops the byte instead of hanging the
        // handler.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

SignalBridge::SignalBridge(QObject *parent)
    : QObject(parent)
{
    Q_ASSERT(s_writeFd < 0);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
        qCWarning(lcApp, "cannot watch for termination signals (socketpair errno %d)", errno);
        return;
    }
    // Descriptors and notifier are ready before the handlers are installed, so the first signal
    // already has somewhere to go.
    s_readFd = fds[1];
    s_writeFd = fds[0];
    m_notifier = std::make_unique<QSocketNotifier>(s_readFd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SignalBridge::onReadable);

    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : handledSignals)
        ::sigaction(signalNumber, &action, nullptr);
    m_installed = true;
}

SignalBridge::~SignalBridge()
{
    if (!m_installed)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : handledSignals)
        ::sigaction(signalNumber, &action, nullptr);
    // The default handlers are back by now, and the notifier must go before its descriptor is
    // closed.
    m_notifier.reset();
    const int writeFd = s_writeFd;
    s_writeFd = -1;
    ::close(writeFd);
    ::close(s_readFd);
    s_readFd = -1;
}

void SignalBridge::onReadable()
{
    unsigned char byte = 0;
    // Drains everything queued: bytes 15 and 1 (SIGTERM, SIGHUP) give two emissions in one
    // wake-up.
    while (::read(s_readFd, &byte, 1) == 1) {
        Logging::notice(lcApp, QStringLiteral("termination requested by signal %1").arg(int(byte)));
        Q_EMIT terminationRequested(int(byte));
    }
}

} // namespace mopsel
