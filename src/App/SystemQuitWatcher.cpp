// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/SystemQuitWatcher.h"

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

constexpr std::array watchedSignals { SIGTERM, SIGHUP, SIGINT };

// Written by the handler, read by the notifier: [0] is the handler's end.
int s_signalPipe[2] = { -1, -1 };

extern "C" void onQuitSignal(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    // A full pipe already holds a pending request; nothing else can be done in a handler.
    [[maybe_unused]] const ssize_t written = ::write(s_signalPipe[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

SystemQuitWatcher::SystemQuitWatcher(QObject *parent)
    : QObject(parent)
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::commitDataRequest, this,
                         &SystemQuitWatcher::onCommitDataRequest);
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, s_signalPipe) != 0) {
        qCWarning(lcApp) << "cannot watch quit signals: socketpair failed, errno" << errno;
        s_signalPipe[0] = s_signalPipe[1] = -1;
        return;
    }
    struct sigaction action
    {
    };
    action.sa_handler = &onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : watchedSignals) {
        if (::sigaction(signalNumber, &action, nullptr) != 0)
            qCWarning(lcApp) << "cannot watch quit signal" << signalNumber << "errno" << errno;
    }
    m_notifier = new QSocketNotifier(s_signalPipe[1], QSocketNotifier::Read, this);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this,
                     &SystemQuitWatcher::onSignalByte);
}

SystemQuitWatcher::~SystemQuitWatcher()
{
    if (!m_notifier)
        return;
    struct sigaction action
    {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : watchedSignals)
        ::sigaction(signalNumber, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(s_signalPipe[0]);
    ::close(s_signalPipe[1]);
    s_signalPipe[0] = s_signalPipe[1] = -1;
}

void SystemQuitWatcher::onSignalByte()
{
    char bytes[16];
    ssize_t count = 0;
    int lastSignal = 0;
    while ((count = ::read(s_signalPipe[1], bytes, sizeof bytes)) > 0)
        lastSignal = bytes[count - 1];
    if (lastSignal == 0 || m_started)
        return;
    m_started = true;
    Logging::notice(lcApp, QStringLiteral("quit requested by signal %1").arg(lastSignal));
    Q_EMIT systemQuitRequested();
}

void SystemQuitWatcher::onCommitDataRequest(QSessionManager &manager)
{
    Q_UNUSED(manager)
    if (m_started)
        return;
    m_started = true;
    Logging::notice(lcApp, QStringLiteral("quit requested by the session manager"));
    Q_EMIT systemQuitRequested();
}

} // namespace mopsel
