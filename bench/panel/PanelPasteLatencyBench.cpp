// SPDX-License-Identifier: GPL-3.0-or-later
// Times a one-item paste from the panel in the real program: from the Return that picks the card
// to the first key event the program posts into the window the user came from. Both instants are
// read from the X server's own clock (the RECORD extension sees every device event, typed or
// faked, with its server time), so neither this driver's nor the program's scheduling blurs them.
// Each repetition opens the panel with Ctrl+Alt+V pressed key by key over the receiving window,
// then presses Return; the receiver must report the paste. Needs DISPLAY (Xvfb with a window
// manager), xdotool, xclip and sqlite3.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

// Xlib's macros (Bool, Status, KeyPress) come after Qt's headers.
#include <X11/Xlib.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

using namespace Qt::StringLiterals;

namespace {

struct Press
{
    unsigned keycode;
    quint32 serverTime;
};

// Every key press the server delivers, with its server time, gathered on a second connection.
class KeyPressClock
{
public:
    bool start()
    {
        m_control = XOpenDisplay(nullptr);
        m_data = XOpenDisplay(nullptr);
        int major = 0;
        int minor = 0;
        if (!m_control || !m_data || !XRecordQueryVersion(m_control, &major, &minor))
            return false;
        XRecordRange *range = XRecordAllocRange();
        range->device_events.first = KeyPress;
        range->device_events.last = KeyPress;
        XRecordClientSpec clients = XRecordAllClients;
        m_context = XRecordCreateContext(m_control, 0, &clients, 1, &range, 1);
        XFree(range);
        XSync(m_control, False);
        if (!m_context)
            return false;
        m_thread = std::thread([this] {
            XRecordEnableContext(m_data, m_context, &KeyPressClock::intercept,
                                 reinterpret_cast<XPointer>(this));
        });
        return true;
    }

    ~KeyPressClock()
    {
        if (m_thread.joinable()) {
            XRecordDisableContext(m_control, m_context);
            XSync(m_control, False);
            m_thread.join();
        }
        if (m_context)
            XRecordFreeContext(m_control, m_context);
        if (m_data)
            XCloseDisplay(m_data);
        if (m_control)
            XCloseDisplay(m_control);
    }

    unsigned keycode(KeySym keysym) const { return XKeysymToKeycode(m_control, keysym); }

    size_t count()
    {
        std::lock_guard lock(m_mutex);
        return m_presses.size();
    }

    // The server time from a press of `first` at or after `mark` to the next press of any key.
    std::optional<quint32> elapsedAfter(size_t mark, unsigned first, int timeoutMs)
    {
        std::unique_lock lock(m_mutex);
        std::optional<quint32> elapsed;
        m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (size_t i = mark; i + 1 < m_presses.size(); ++i) {
                if (m_presses[i].keycode == first) {
                    // Unsigned subtraction survives the 32-bit millisecond clock wrapping.
                    elapsed = m_presses[i + 1].serverTime - m_presses[i].serverTime;
                    return true;
                }
            }
            return false;
        });
        return elapsed;
    }

private:
    static void intercept(XPointer self, XRecordInterceptData *data)
    {
        auto *clock = reinterpret_cast<KeyPressClock *>(self);
        // A recorded device event is the wire event: type, detail (the keycode), sequence, time.
        if (data->category == XRecordFromServer && data->data_len * 4 >= 8) {
            const unsigned char *bytes = data->data;
            if ((bytes[0] & 0x7f) == KeyPress) {
                quint32 time = 0;
                std::memcpy(&time, bytes + 4, sizeof time);
                {
                    std::lock_guard lock(clock->m_mutex);
                    clock->m_presses.push_back({ bytes[1], time });
                }
                clock->m_arrived.notify_all();
            }
        }
        XRecordFreeData(data);
    }

    Display *m_control = nullptr;
    Display *m_data = nullptr;
    XRecordContext m_context = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Press> m_presses;
};

QString run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(10'000)) {
        process.kill();
        process.waitForFinished(3'000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Reads `process` until `done` holds on all it has written, or the time runs out.
bool readUntil(QProcess &process, QByteArray &seen, const std::function<bool()> &done,
               int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(20);
        seen += process.readAll();
    }
    return true;
}

// The program with one copied item, and the window the paste goes into.
class Session
{
public:
    QString error;

    Session()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            error = u"needs DISPLAY (Xvfb with a window manager)"_s;
            return;
        }
        if (!m_clock.start()) {
            error = u"the X server offers no RECORD extension"_s;
            return;
        }
        for (const char *folder : { "data", "config", "runtime" })
            QDir(m_home.path()).mkdir(QString::fromLatin1(folder));
        QFile::setPermissions(m_home.filePath(u"runtime"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner);
        {
            QSettings settings(m_home.filePath(u"config/Mopsel/Mopsel.conf"_s),
                               QSettings::IniFormat);
            settings.setValue(u"hasCompletedOnboarding"_s, true);
            settings.setValue(u"soundEffects"_s, false);
        }

        m_receiver.start(QString::fromUtf8(MOPSEL_INPUT_HELPER), { u"receive"_s });
        if (!readUntil(
                m_receiver, m_received, [&] { return m_received.contains("ready\n"); }, 10'000)) {
            error = u"the receiving window did not start"_s;
            return;
        }
        m_receiverId = run(u"xdotool"_s, { u"search"_s, u"--name"_s, u"^Paste receiver$"_s });

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, m_home.filePath(u"runtime"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"MOPSEL_LOG"_s, u"stderr"_s);
        // The panel's showing and hiding are logged at the info level, written in debug mode.
        env.insert(u"MOPSEL_DEBUG"_s, u"1"_s);
        m_program.setProcessEnvironment(env);
        m_program.setProcessChannelMode(QProcess::MergedChannels);
        m_program.start(QString::fromUtf8(MOPSEL_PROGRAM), {});
        if (!readUntil(
                m_program, m_log, [&] { return m_log.contains("launch finished"); }, 30'000)) {
            error = u"the program did not finish its launch"_s;
            return;
        }

        m_xclip.start(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-i"_s });
        m_xclip.write("one pasted item");
        m_xclip.closeWriteChannel();
        m_xclip.waitForFinished(5'000);
        const QString database = m_home.filePath(u"data/Mopsel/mopsel.sqlite3"_s);
        QElapsedTimer timer;
        timer.start();
        while (run(u"sqlite3"_s, { database, u"SELECT count(*) FROM items;"_s }) != u"1") {
            if (timer.elapsed() > 10'000) {
                error = u"the copy did not reach the history"_s;
                return;
            }
            QThread::msleep(100);
        }
    }

    ~Session()
    {
        run(u"xdotool"_s, { u"keyup"_s, u"ctrl"_s, u"alt"_s, u"v"_s });
        for (QProcess *process : { &m_program, &m_receiver }) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(20'000))
                process->kill();
            process->waitForFinished(3'000);
        }
    }

    // Milliseconds of server time from Return to the first posted key, or nothing with `error`
    // telling which step failed.
    std::optional<quint32> pasteOnce()
    {
        run(u"xdotool"_s, { u"windowactivate"_s, u"--sync"_s, m_receiverId });
        const qsizetype shown = m_log.count("panel shown");
        run(u"xdotool"_s,
            { u"keydown"_s, u"ctrl"_s, u"keydown"_s, u"alt"_s, u"keydown"_s, u"v"_s, u"keyup"_s,
              u"v"_s, u"keyup"_s, u"alt"_s, u"keyup"_s, u"ctrl"_s });
        if (!readUntil(
                m_program, m_log, [&] { return m_log.count("panel shown") > shown; }, 10'000)) {
            error = u"the hot key did not show the panel"_s;
            return std::nullopt;
        }
        // The keyboard grab follows the window's mapping.
        QThread::msleep(300);

        const size_t mark = m_clock.count();
        const qsizetype pasted = m_received.count("pasted:");
        const qsizetype hidden = m_log.count("panel hidden");
        run(u"xdotool"_s, { u"key"_s, u"Return"_s });
        if (!readUntil(
                m_receiver, m_received, [&] { return m_received.count("pasted:") > pasted; },
                10'000)) {
            error = u"the paste did not reach the receiving window"_s;
            return std::nullopt;
        }
        const std::optional<quint32> elapsed
            = m_clock.elapsedAfter(mark, m_clock.keycode(XK_Return), 2'000);
        if (!elapsed)
            error = u"no key press followed Return"_s;
        readUntil(
            m_program, m_log, [&] { return m_log.count("panel hidden") > hidden; }, 5'000);
        QThread::msleep(200);
        return elapsed;
    }

    QByteArray log() const { return m_log; }

private:
    KeyPressClock m_clock;
    QTemporaryDir m_home;
    QProcess m_program;
    QProcess m_receiver;
    QProcess m_xclip;
    QByteArray m_log;
    QByteArray m_received;
    QString m_receiverId;
};

// One program for all repetitions; closed before the application object goes.
std::unique_ptr<Session> session;

void returnToFirstPostedKey(benchmark::State &state)
{
    if (!session)
        session = std::make_unique<Session>();
    if (!session->error.isEmpty()) {
        state.SkipWithError(session->error.toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        const std::optional<quint32> elapsed = session->pasteOnce();
        if (!elapsed) {
            state.SkipWithError(session->error.toUtf8().constData());
            std::fprintf(stderr, "%s\n", session->log().right(3000).constData());
            break;
        }
        state.SetIterationTime(double(*elapsed) / 1000.0);
    }
}

} // namespace

BENCHMARK(returnToFirstPostedKey)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->ComputeStatistics("min",
                        [](const std::vector<double> &v) { return *std::ranges::min_element(v); })
    ->ComputeStatistics("max",
                        [](const std::vector<double> &v) { return *std::ranges::max_element(v); });

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    session.reset();
    benchmark::Shutdown();
    return 0;
}
