// SPDX-License-Identifier: GPL-3.0-or-later
// Latency of the keyboard paths on a real X server (run under Xvfb with a window manager):
//   HotkeyPressToCallback  a key press of the panel hot key, posted as the keyboard would send it,
//                          until the panel callback runs;
//   ReturnToKeystroke      a one-item paste from the moment the panel hands it over (the user's
//                          Return) until the paste keystroke is posted into the target window;
//                          the counter receipt_ms adds the target reading the item.
// Each is the median of 20 runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "Core/Settings/AppSettings.h"
#include "Platform/X11/Input/X11GlobalHotkeys.h"
#include "Platform/X11/Input/X11KeystrokePoster.h"
#include "Platform/X11/X11Pasteboard.h"
#include "Platform/X11/X11WindowSystem.h"
#include "Services/Hotkeys/HotkeyService.h"
#include "Services/Paste/PasteService.h"

using namespace mopsel;

namespace {

// The settings live in an INI file inside `dir`. QSettings writes pending changes when destroyed,
// so callers declare `dir` first to have it outlive the result.
std::unique_ptr<AppSettings> temporarySettings(QTemporaryDir &dir)
{
    return std::make_unique<AppSettings>(std::make_unique<QSettings>(
        dir.filePath(QStringLiteral("Mopsel.conf")), QSettings::IniFormat));
}

// Runs the event loop until `done` holds. Unlike QTest::qWaitFor, which sleeps between its
// turns, the loop wakes as soon as the X connection has something to read.
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    // The condition is tested on timer ticks about 1 ms apart, so the return can lag the event.
    // Where that lag matters, callers stamp the time elsewhere.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || waited.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    // Asked again to tell success from timeout, so a condition must stay true once met. Those that
    // read process output therefore add to a buffer.
    return done();
}

xcb_connection_t *connection()
{
    // Qt owns this connection. The native interface is null on platforms other than xcb, which is
    // why main() forces that one.
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_keycode_t keycode(xcb_key_symbols_t *symbols, xcb_keysym_t keysym)
{
    // The array is allocated for the caller and ends in 0. The first code is taken; 0, never a
    // real X keycode, means the keysym is on no key.
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    return code;
}

void fake(quint8 type, xcb_keycode_t code)
{
    // This merely queues the request; the caller must call xcb_flush() to send it.
    xcb_test_fake_input(connection(), type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void HotkeyPressToCallback(benchmark::State &state)
{
    QTemporaryDir dir;
    auto settings = temporarySettings(dir);
    X11GlobalHotkeys hotkeys;
    HotkeyService service(*settings, hotkeys);
    if (!service.registerHotkeys().isEmpty()) {
        state.SkipWithError("Ctrl+Alt+V is taken");
        return;
    }
    int fired = 0;
    QElapsedTimer timer;
    qint64 firedAt = 0;
    // The time is taken in the callback itself; waiting returns only at the next poll.
    QObject::connect(&service, &HotkeyService::triggered, &service, [&] {
        firedAt = timer.nsecsElapsed();
        ++fired;
    });
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection());
    const xcb_keycode_t ctrl = keycode(symbols, 0xffe3);
    const xcb_keycode_t alt = keycode(symbols, 0xffe9);
    const xcb_keycode_t v = keycode(symbols, 0x76);
    xcb_key_symbols_free(symbols);

    for (auto _ : state) {
        const int before = fired;
        // The modifiers go out and settle for 5 ms before the clock starts, so the measured time
        // covers the last key alone.
        fake(XCB_KEY_PRESS, ctrl);
        fake(XCB_KEY_PRESS, alt);
        xcb_flush(connection());
        QTest::qWait(5);
        timer.start();
        fake(XCB_KEY_PRESS, v);
        xcb_flush(connection());
        if (!spinUntil([&] { return fired > before; }, 5000))
            state.SkipWithError("the hot key did not fire");
        // Manual time is in seconds: 2,500,000 ns becomes 0.0025 and is shown as 2.5 ms.
        state.SetIterationTime(double(firedAt) / 1e9);
        // A timeout also falls through to these releases. Otherwise the keys would stay down on
        // the server and disturb the next repetition.
        fake(XCB_KEY_RELEASE, v);
        fake(XCB_KEY_RELEASE, alt);
        fake(XCB_KEY_RELEASE, ctrl);
        xcb_flush(connection());
        QTest::qWait(20);
    }
    service.unregisterHotkeys();
}

// Notes the moment the keystroke goes out.
class TimedPoster final : public KeystrokePoster
{
public:
    bool canPost() override { return m_poster.canPost(); }
    ModifierState heldModifiers() override { return m_poster.heldModifiers(); }
    PasteChord pasteChordFor(const ActiveWindow &target) override
    {
        return m_poster.pasteChordFor(target);
    }
    bool postPaste(PasteChord chord) override
    {
        // The clock is read after the real poster returns, so the cost of posting is included.
        const bool posted = m_poster.postPaste(chord);
        postedAt = clock.nsecsElapsed();
        return posted;
    }
    bool isPostingOwnKeystrokes() const override { return m_poster.isPostingOwnKeystrokes(); }

    QElapsedTimer clock;
    // Nanoseconds on `clock`, or -1 while nothing has been posted since the last reset. It is set
    // even if posting fails.
    qint64 postedAt = -1;

private:
    X11KeystrokePoster m_poster;
};

void ReturnToKeystroke(benchmark::State &state)
{
    QProcess receiver;
    receiver.start(QStringLiteral(MOPSEL_INPUT_HELPER), { QStringLiteral("receive") });
    QByteArray output;
    if (!spinUntil(
            [&] {
                // A read may end mid-word, as in "rea" then "dy", so the pieces are joined before
                // searching.
                output += receiver.readAllStandardOutput();
                return output.contains("ready");
            },
            10000)) {
        state.SkipWithError("no receiving window");
        return;
    }
    QTemporaryDir dir;
    auto settings = temporarySettings(dir);
    settings->setSoundEffects(false);
    X11Pasteboard pasteboard;
    X11WindowSystem windows;
    TimedPoster poster;
    PasteService service(*settings, poster, windows, pasteboard);
    // Writes the text unchanged, ignoring the flag and the transform, and reports success before
    // returning.
    service.setPasteboardWriter([&](const ClipboardItem &item, bool,
                                    const PasteService::TextTransform &,
                                    const PasteService::WriteDone &done) {
        pasteboard.write(PasteboardPayload::plainText(item.content));
        done(true);
    });
    std::optional<ActiveWindow> target;
    const bool active = spinUntil(
        [&] {
            target = windows.activeWindow();
            // Matching the process id keeps the paste from being aimed at some other window that
            // has focus.
            return target && target->pid == receiver.processId();
        },
        5000);
    if (!active) {
        state.SkipWithError("the receiving window is not active");
        return;
    }

    int run = 0;
    double receiptTotal = 0;
    for (auto _ : state) {
        ClipboardItem item;
        // `output` is never cleared, so each iteration needs its own text ("item 1", "item 2"); a
        // repeated one would match an earlier paste.
        item.content = QStringLiteral("item %1").arg(++run);
        const QByteArray expected = "pasted:" + item.content.toUtf8();
        poster.postedAt = -1;
        poster.clock.start();
        service.paste({ item }, target, false, [] { return false; });
        const bool delivered = spinUntil(
            [&] {
                output += receiver.readAllStandardOutput();
                return output.contains(expected);
            },
            5000);
        const qint64 receivedAt = poster.clock.nsecsElapsed();
        if (!delivered || poster.postedAt < 0) {
            state.SkipWithError("the paste did not arrive");
            // Leaving the loop still reaches the code below that stops the receiver.
            break;
        }
        state.SetIterationTime(double(poster.postedAt) / 1e9);
        receiptTotal += double(receivedAt) / 1e6;
    }
    // This is a sum over iterations, equal to one run's receipt time because Iterations is 1.
    state.counters["receipt_ms"] = receiptTotal;
    receiver.terminate();
    receiver.waitForFinished(5000);
}

} // namespace

// One iteration in each of 20 repetitions makes every run a separate sample for the median.
// UseManualTime keeps setup and waits out of the result.
BENCHMARK(HotkeyPressToCallback)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ReturnToKeystroke)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "keys_bench needs an X server with a window manager (DISPLAY)\n");
        return 1;
    }
    // Must precede the QGuiApplication constructor, which picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
