// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/SystemQuitWatcher.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

// Turns quit requests of the system into a Qt signal on the GUI thread and into a time limit kept
// by a second thread. The signal handler only writes the signal's number to two channels: a socket
// that a notifier reads in the event loop, and a pipe that keepDeadline() polls. Session requests
// arrive through Qt and write to the same pipe. The channels are globals because a handler
// receives no object, so construction creates them before the handlers, and destruction restores
// the default handlers before closing them.
constexpr std::array watchedSignals { SIGTERM, SIGHUP, SIGINT };

// The bytes on the deadline's pipe besides signal numbers.
constexpr char sessionByte = 0;
// Must differ from sessionByte and from the watched signals' numbers, because keepDeadline() takes
// every other byte as a quit request.
constexpr char stopByte = 127;

// Written by the handler, read by the notifier: [0] is the handler's end.
int s_signalPipe[2] = { -1, -1 };
// Written by the handler and the GUI thread, read by the deadline's thread: [1] is the writing
// end.
int s_deadlinePipe[2] = { -1, -1 };

// Skips a descriptor of -1, so callers need not know whether a channel could be created.
void writeByte(int fd, char byte)
{
    // A full pipe already holds a pending request; nothing else can be done in a handler.
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
}

extern "C" void onQuitSignal(int signalNumber)
{
    // write() may change errno, and the interrupted code may be just about to read its own.
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    writeByte(s_signalPipe[0], byte);
    writeByte(s_deadlinePipe[1], byte);
    errno = savedErrno;
}

void closePair(int (&pair)[2])
{
    for (int &fd : pair) {
        if (fd >= 0)
            ::close(fd);
        // With -1 in place, a later writeByte() does nothing instead of writing to a reused
        // descriptor.
        fd = -1;
    }
}

} // namespace

SystemQuitWatcher::SystemQuitWatcher(QObject *parent)
    : SystemQuitWatcher(quitDeadline, parent)
{
}

SystemQuitWatcher::SystemQuitWatcher(std::chrono::milliseconds deadline, QObject *parent)
    : QObject(parent)
    , m_deadline(deadline)
{
    // Without a QGuiApplication there are no session requests to connect to; signals are still
    // watched.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::commitDataRequest, this,
                         &SystemQuitWatcher::onCommitDataRequest);
    }

    // Non-blocking, so that a full pipe cannot hang the handler. If this fails, quits are still
    // reported, but without a deadline.
    if (::pipe2(s_deadlinePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcApp) << "cannot keep a deadline for quits of the system: pipe failed, errno"
                         << errno;
        s_deadlinePipe[0] = s_deadlinePipe[1] = -1;
    } else {
        m_deadlineThread = std::thread([this] { keepDeadline(); });
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, s_signalPipe) != 0) {
        qCWarning(lcApp) << "cannot watch quit signals: socketpair failed, errno" << errno;
        s_signalPipe[0] = s_signalPipe[1] = -1;
        // m_notifier stays null, which tells the destructor to leave the signal handlers alone.
        // Session requests and their deadline still work.
        return;
    }
    struct sigaction action
    {
    };
    action.sa_handler = &onQuitSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume where they can. poll() is not among them, hence the EINTR
    // check in keepDeadline().
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : watchedSignals) {
        if (::sigaction(signalNumber, &action, nullptr) != 0)
            qCWarning(lcApp) << "cannot watch quit signal" << signalNumber << "errno" << errno;
    }
    // A signal that came since its handler was installed is not lost: its byte waits in the
    // socket.
    m_notifier = new QSocketNotifier(s_signalPipe[1], QSocketNotifier::Read, this);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this,
                     &SystemQuitWatcher::onSignalByte);
}

SystemQuitWatcher::~SystemQuitWatcher()
{
    if (m_notifier) {
        struct sigaction action
        {
        };
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        for (const int signalNumber : watchedSignals)
            ::sigaction(signalNumber, &action, nullptr);
        delete m_notifier;
        m_notifier = nullptr;
    }
    if (m_deadlineThread.joinable()) {
        // The pipe may be full of requests; the thread then reads its way to this byte.
        while (::write(s_deadlinePipe[1], &stopByte, 1) != 1 && errno == EAGAIN)
            std::this_thread::yield();
        // The thread uses this object and the pipe, so it has to end before either goes away.
        m_deadlineThread.join();
    }
    closePair(s_signalPipe);
    closePair(s_deadlinePipe);
}

void SystemQuitWatcher::onSignalByte()
{
    char bytes[16];
    ssize_t count = 0;
    int lastSignal = 0;
    // Empties the socket until read() fails with EAGAIN. Signals that pile up before the event
    // loop runs make one request: 15 followed by 2 is reported as signal 2.
    while ((count = ::read(s_signalPipe[1], bytes, sizeof bytes)) > 0)
        lastSignal = bytes[count - 1];
    if (lastSignal == 0)
        return;
    request(QStringLiteral("quit requested %1by signal %2")
                .arg(m_started ? QStringLiteral("again ") : QString())
                .arg(lastSignal));
}

void SystemQuitWatcher::onCommitDataRequest(QSessionManager &manager)
{
    // The deadline starts before the request is logged and emitted, so it also covers a slot or
    // log write that blocks.
    Q_UNUSED(manager)
    writeByte(s_deadlinePipe[1], sessionByte);
    request(QStringLiteral("quit requested %1by the session manager")
                .arg(m_started ? QStringLiteral("again ") : QString()));
}

void SystemQuitWatcher::request(const QString &line)
{
    // Set before the emit, so slots already see hasSystemQuitStarted() as true. Callers build
    // their line earlier, which keeps "again" out of the first one.
    m_started = true;
    Logging::notice(lcApp, line);
    Q_EMIT systemQuitRequested();
}

void SystemQuitWatcher::keepDeadline()
{
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> endBy;
    for (;;) {
        // A timeout of -1 waits without limit, until the first request arrives.
        int timeoutMs = -1;
        if (endBy) {
            // Rounded up: with 0.4 ms left, rounding down would give 0 and make the loop spin
            // until the time is reached.
            const auto left
                = std::chrono::ceil<std::chrono::milliseconds>(*endBy - Clock::now()).count();
            // A negative timeout would make poll() wait forever once the deadline has passed.
            timeoutMs = int(std::max<decltype(left)>(left, 0));
        }
        struct pollfd watched
        {
            s_deadlinePipe[0], POLLIN, 0
        };
        const int ready = ::poll(&watched, 1, timeoutMs);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready > 0) {
            char bytes[16];
            const ssize_t count = ::read(s_deadlinePipe[0], bytes, sizeof bytes);
            if (count == 0)
                return;
            for (ssize_t i = 0; i < count; ++i) {
                if (bytes[i] == stopByte)
                    return;
                // Later requests do not extend the time: with 8000 ms, a second request at 5000 ms
                // still leaves 3000.
                if (!endBy)
                    endBy = Clock::now() + m_deadline;
            }
        }
        if (endBy && Clock::now() >= *endBy)
            break;
    }
    // Should even the log line not get out (an error output nobody reads), the alarm ends the
    // program all the same.
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(2);
    // Read once, so that the log line and the exit status agree.
    const bool shutdownComplete = m_shutdownComplete.load();
    qCWarning(lcApp).noquote()
        << QStringLiteral("the program has not ended %1 ms after the system asked it to quit; it "
                          "ends now, %2")
               .arg(m_deadline.count())
               .arg(shutdownComplete ? QStringLiteral("after its shutdown steps")
                                     : QStringLiteral("before its shutdown steps had run"));
    ::_exit(shutdownComplete ? 0 : 1);
}

} // namespace mopsel
