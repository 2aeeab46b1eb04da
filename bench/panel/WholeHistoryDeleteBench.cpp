// SPDX-License-Identifier: GPL-3.0-or-later
// Select All + Delete over a history of 100,000 texts of about 600 bytes (one in a hundred
// pinned), and Ctrl+Z after it, in the built program, during the history's load (the keys sent
// as soon as the launch has shown the panel) and after it. Timed from outside: `deleteMs` from
// the Delete key to the database holding no history row (read with the sqlite3 command, polled),
// `undoMs` from Ctrl+Z to every row back. Meanwhile the panel's hot key is pressed again and again
// and each press is timed from the moment xdotool was started to the program's reading of it (the
// time stamp of its debug log): `hotKeyP95Ms` and `hotKeyMaxMs` (xdotool's own start, a few
// milliseconds, is included). A copy made with xclip during the delete must be in the history at
// the end (`copyKept`). Needs DISPLAY (Xvfb with a window manager), xdotool, xclip and sqlite3.
// The history is seeded once per run (a few minutes) and copied for each launch.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include "Core/Model/ItemPreview.h"
#include "Core/Storage/Storage.h"

using namespace Qt::StringLiterals;

namespace {

// MOPSEL_BENCH_ITEMS and MOPSEL_BENCH_PROGRAM (another build of the program) change them.
const int historySize = qEnvironmentVariableIntValue("MOPSEL_BENCH_ITEMS") > 0
    ? qEnvironmentVariableIntValue("MOPSEL_BENCH_ITEMS")
    : 100'000;
constexpr int pinEvery = 100;

// About 600 bytes over a few lines, another at each index.
QString note(int index)
{
    static const QStringList lines = {
        u"Minutes of the weekly meeting: the release moves to Thursday."_s,
        u"Please review the changes to the invoice address before Friday."_s,
        u"SELECT id, name FROM customers WHERE created_at > '2024-01-01';"_s,
        u"git commit -m \"Move the panel's rooms into their own files\""_s,
        u"會議記錄：下週四發佈，請先檢查剪貼簿的歷史記錄。"_s,
        u"The build broke on the release branch after the merge."_s,
        u"Backup job took 42 minutes longer than last week."_s,
    };
    QString text = u"Note %1\n"_s.arg(index);
    for (int line = index; text.toUtf8().size() < 600; line += 1 + index % 3)
        text += lines.at(line % lines.size()) + u'\n';
    return text.trimmed();
}

void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(u"xdotool"_s, arguments);
    process.waitForFinished(10'000);
}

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
        seed();
    }

    ~Session() { stop(); }

    struct Figures
    {
        double deleteMs = 0;
        double undoMs = 0;
        QList<double> hotKeyMs;
        bool copyKept = false;
    };

    std::optional<Figures> run(bool duringTheLoad)
    {
        if (!freshHome() || !start())
            return std::nullopt;
        if (!duringTheLoad && !waitForLine("history loaded (", 1, 300'000)) {
            error = u"the history was not loaded"_s;
            return std::nullopt;
        }
        if (!openPanel())
            return std::nullopt;

        Figures figures;
        const int before = historyRows();
        QElapsedTimer clock;
        clock.start();
        xdotool({ u"key"_s, u"ctrl+a"_s, u"Delete"_s });
        putOnClipboard("copied during the delete");
        if (!pressHotKeyUntil([&] { return historyRows() == 0; }, figures.hotKeyMs)) {
            error = u"the history's rows were not deleted: "_s + logTail();
            return std::nullopt;
        }
        figures.deleteMs = double(clock.elapsed());

        if (panelShown() ? !waitForKeyboard() : !openPanel())
            return std::nullopt;
        clock.restart();
        xdotool({ u"key"_s, u"ctrl+z"_s });
        if (!pressHotKeyUntil([&] { return historyRows() >= before; }, figures.hotKeyMs)) {
            error = u"the history's rows did not come back: "_s + logTail();
            return std::nullopt;
        }
        figures.undoMs = double(clock.elapsed());
        figures.copyKept
            = sql(u"SELECT count(*) FROM items WHERE content = 'copied during the delete';"_s)
            == u"1"_s;
        stop();
        return figures;
    }

private:
    QString dataFolder() const { return m_home->filePath(u"data/Mopsel"_s); }
    QString databasePath() const { return dataFolder() + u"/mopsel.sqlite3"_s; }

    void seed()
    {
        const QString folder = m_seeded.filePath(u"Mopsel"_s);
        mopsel::Storage storage(folder);
        const double now = double(QDateTime::currentSecsSinceEpoch());
        m_seededAt = now;
        storage.transaction([&] {
            for (int i = 0; i < historySize; ++i) {
                mopsel::Storage::NewItem item;
                item.content = note(i);
                item.preview = mopsel::ItemPreview::text(item.content);
                item.hash = QString::number(i, 16).rightJustified(64, u'0');
                item.createdAt = now - double(historySize - i);
                item.appBundleID = u"org.example.Editor"_s;
                item.appName = u"Editor"_s;
                const mopsel::ItemId id = storage.insert(item);
                if (i % pinEvery == 0)
                    storage.updatePinned(id, true);
            }
        });
        storage.exec("PRAGMA wal_checkpoint(TRUNCATE);");
    }

    bool freshHome()
    {
        stop();
        m_home = std::make_unique<QTemporaryDir>();
        for (const char *folder : { "data", "config", "runtime" })
            QDir(m_home->path()).mkdir(QString::fromLatin1(folder));
        QFile::setPermissions(m_home->filePath(u"runtime"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ExeOwner);
        QDir().mkpath(dataFolder() + u"/files"_s);
        if (!QFile::copy(m_seeded.filePath(u"Mopsel/mopsel.sqlite3"_s), databasePath())) {
            error = u"the seeded history could not be copied"_s;
            return false;
        }
        QSettings settings(m_home->filePath(u"config/Mopsel/Mopsel.conf"_s), QSettings::IniFormat);
        settings.setValue(u"hasCompletedOnboarding"_s, true);
        settings.setValue(u"soundEffects"_s, false);
        settings.setValue(u"maxHistoryItems"_s, historySize);
        settings.setValue(u"retentionDays"_s, 0);
        return true;
    }

    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_DATA_HOME"_s, m_home->filePath(u"data"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, m_home->filePath(u"config"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, m_home->filePath(u"runtime"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"MOPSEL_DEBUG"_s, u"1"_s);
        m_program.setProcessEnvironment(env);
        m_program.setProcessChannelMode(QProcess::MergedChannels);
        m_program.start(
            qEnvironmentVariable("MOPSEL_BENCH_PROGRAM", QString::fromUtf8(MOPSEL_PROGRAM)), {});
        if (!waitForLine("launch finished", 1, 120'000)) {
            error = u"the program did not finish its launch"_s;
            return false;
        }
        return true;
    }

    void stop()
    {
        xdotool({ u"keyup"_s, u"ctrl"_s, u"alt"_s, u"v"_s });
        if (m_program.state() != QProcess::NotRunning) {
            m_program.terminate();
            if (!m_program.waitForFinished(60'000))
                m_program.kill();
            m_program.waitForFinished(3'000);
        }
    }

    QString sql(const QString &statement) const
    {
        QProcess process;
        process.start(u"sqlite3"_s, { databasePath(), statement });
        process.waitForFinished(30'000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    int historyRows() const
    {
        // The seeded rows only, counted in the history's index.
        return sql(u"SELECT count(*) FROM items WHERE in_history = 1 AND created_at <= %1;"_s.arg(
                       m_seededAt, 0, 'f', 0))
            .toInt();
    }

    // xclip goes on serving the clipboard in the background once it has read the bytes.
    void putOnClipboard(const QByteArray &bytes)
    {
        QProcess xclip;
        xclip.start(u"xclip"_s, { u"-selection"_s, u"clipboard"_s, u"-i"_s });
        xclip.waitForStarted(5'000);
        xclip.write(bytes);
        xclip.closeWriteChannel();
        xclip.waitForFinished(5'000);
    }

    QByteArray log()
    {
        QByteArray all;
        const QDir folder(m_home->filePath(u"data/Mopsel/debug-logs"_s));
        for (const QString &name : folder.entryList({ u"*.log"_s }, QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }

    bool waitForLine(const QByteArray &text, qsizetype count, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (log().count(text) < count) {
            if (timer.elapsed() > timeoutMs || m_program.state() == QProcess::NotRunning)
                return false;
            m_program.waitForReadyRead(20);
            m_program.readAll();
        }
        return true;
    }

    QString logTail()
    {
        QString tail = QString::fromUtf8(log().right(4000));
        if (m_program.state() == QProcess::NotRunning)
            tail += u"\nthe program ended: exit code %1, %2"_s.arg(m_program.exitCode())
                        .arg(m_program.exitStatus() == QProcess::CrashExit ? u"crashed"_s
                                                                           : u"exited"_s);
        return tail;
    }

    bool panelShown()
    {
        const QByteArray all = log();
        return all.lastIndexOf("panel shown") > all.lastIndexOf("panel hidden");
    }

    // The shown panel holds the keyboard: keys sent now reach it.
    bool waitForKeyboard()
    {
        QElapsedTimer timer;
        timer.start();
        while (true) {
            const QByteArray all = log();
            const qsizetype taken = std::max(all.lastIndexOf("panel holds the keyboard"),
                                             all.lastIndexOf("panel takes the focus"));
            // The grab may be logged just before "panel shown": the showing holds it when it
            // came after the last hide.
            if (taken > all.lastIndexOf("panel hidden"))
                return true;
            if (timer.elapsed() > 120'000 || m_program.state() == QProcess::NotRunning) {
                error = u"the panel did not take the keyboard"_s;
                return false;
            }
            QThread::msleep(20);
        }
    }

    bool openPanel()
    {
        const QByteArray all = log();
        const qsizetype taken
            = all.count("panel holds the keyboard") + all.count("panel takes the focus");
        xdotool({ u"key"_s, u"ctrl+alt+v"_s });
        QElapsedTimer timer;
        timer.start();
        while (true) {
            const QByteArray now = log();
            if (now.count("panel holds the keyboard") + now.count("panel takes the focus") > taken)
                return true;
            if (timer.elapsed() > 120'000 || m_program.state() == QProcess::NotRunning) {
                error = u"the hot key did not show the panel"_s;
                return false;
            }
            QThread::msleep(20);
        }
    }

    // Presses the hot key every fifth of a second until `done`, timing each press to the
    // program's reading of it, and looks for `done` between the presses.
    template<typename Done> bool pressHotKeyUntil(Done done, QList<double> &pressMs)
    {
        static const QRegularExpression stamp(u"^(\\S+ \\S+) .*hot key 1 pressed"_s,
                                              QRegularExpression::MultilineOption);
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > 1'800'000 || m_program.state() == QProcess::NotRunning)
                return false;
            const QByteArray before = log();
            const qsizetype seen = before.count("hot key 1 pressed");
            const qsizetype toggled = before.count("panel shown") + before.count("panel hidden");
            const qint64 sent = QDateTime::currentMSecsSinceEpoch();
            xdotool({ u"key"_s, u"ctrl+alt+v"_s });
            if (!waitForLine("hot key 1 pressed", seen + 1, 900'000))
                return false;
            // The panel's answer too, so that what follows knows whether it is shown.
            QElapsedTimer answer;
            answer.start();
            while (true) {
                const QByteArray now = log();
                if (now.count("panel shown") + now.count("panel hidden") > toggled)
                    break;
                if (answer.elapsed() > 900'000 || m_program.state() == QProcess::NotRunning)
                    return false;
                QThread::msleep(20);
            }
            QString last;
            auto matches = stamp.globalMatch(QString::fromUtf8(log()));
            while (matches.hasNext())
                last = matches.next().captured(1);
            const QDateTime read = QDateTime::fromString(last, u"yyyy-MM-dd HH:mm:ss.zzz"_s);
            pressMs.append(double(read.toMSecsSinceEpoch() - sent));
            // The rows are looked at meanwhile too, or the end would be seen up to a whole
            // press later.
            QElapsedTimer pause;
            pause.start();
            while (pause.elapsed() < 200) {
                if (done())
                    return true;
                QThread::msleep(25);
            }
        }
        return true;
    }

    QTemporaryDir m_seeded;
    double m_seededAt = 0;
    std::unique_ptr<QTemporaryDir> m_home;
    QProcess m_program;
};

std::unique_ptr<Session> session;

void wholeHistoryDelete(benchmark::State &state)
{
    if (!session)
        session = std::make_unique<Session>();
    const bool duringTheLoad = state.range(0) != 0;
    for (auto _ : state) {
        const std::optional<Session::Figures> figures
            = session->error.isEmpty() ? session->run(duringTheLoad) : std::nullopt;
        if (!figures) {
            std::fprintf(stderr, "%s\n", qPrintable(session->error));
            state.SkipWithError(session->error.toUtf8().constData());
            break;
        }
        QList<double> presses = figures->hotKeyMs;
        std::sort(presses.begin(), presses.end());
        const auto at = [&](double share) {
            return presses.isEmpty()
                ? 0.0
                : presses.at(std::min<qsizetype>(presses.size() - 1,
                                                 qsizetype(share * double(presses.size()))));
        };
        state.SetIterationTime((figures->deleteMs + figures->undoMs) / 1000.0);
        state.counters["deleteMs"] = figures->deleteMs;
        state.counters["undoMs"] = figures->undoMs;
        state.counters["hotKeyP95Ms"] = at(0.95);
        state.counters["hotKeyMaxMs"] = presses.isEmpty() ? 0.0 : presses.last();
        state.counters["presses"] = double(presses.size());
        state.counters["copyKept"] = figures->copyKept ? 1 : 0;
    }
}

BENCHMARK(wholeHistoryDelete)
    ->Name("BM_WholeHistoryDelete")
    ->ArgName("duringTheLoad")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    session.reset();
    return 0;
}
