// SPDX-License-Identifier: GPL-3.0-or-later
// Times the panel's answer to its hot key in the real program: from the program's reading of
// the Ctrl+Alt+V press to the panel's first painted frame, both taken from the time stamps of its
// debug log, on openings again (hotKeyToFirstFrame) and on the first opening of a launch
// (hotKeyToFirstFrameAfterLaunch, where every card shown is new). The history holds 5,000 or
// 100,000 items (the argument), one in twenty of the newest 5,000 a photo, so the panel shows its
// full 150 cards; one opening before the timed ones leaves every thumbnail on disk. With
// --corpus=long-texts every item is instead a note of one to eight kilobytes, longer than the start
// the program holds of a text, so each card shown reads its text from the database. Each repetition
// presses the hot key key by key with xdotool and closes the panel with Escape. Needs DISPLAY (Xvfb
// with a window manager) and xdotool.
//
// typedTextToCards: with the panel open, a number typed into the search with xdotool, timed from
// the program's reading of its last character to the first frame painted with the cards it finds
// (the search's debounce included; `afterTheDebounceMs` is the time less the debounce's interval:
// the timer's lateness, the filtering, the selection and the frame). firstSearchAfterLaunch:
// the same, typed as soon as a new launch of the program has answered the hot key, while the
// history's rest is still being read (`duringTheLoad`: the share of runs answered before it was
// in: on an idle machine the rest may be in before the first letter, and no hook of the program
// holds it back). firstSearchAfterTheLoad: the first search of a new launch typed once the rest
// is in, so that the two cases are told apart. typedShortTextToCards: typedTextToCards with
// queries of one and two characters, which no index serves; with --corpus=notes every item is a
// note of about 230 bytes, where such a query meets every item's text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include "Core/Model/ItemPreview.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Storage/Storage.h"

using namespace Qt::StringLiterals;

namespace {

enum class Corpus { photosAndTexts, longTexts, notes };
Corpus corpus = Corpus::photosAndTexts;

constexpr int photoEvery = 20;
// Photos among the newest items only: the panel shows no more, and a photo takes a while to make.
constexpr int photoWindow = 5'000;

void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(u"xdotool"_s, arguments);
    process.waitForFinished(10'000);
}

// A note of several lines, one to eight kilobytes, another at each index.
QString longNote(int index)
{
    static const QStringList lines = {
        u"Minutes of the weekly meeting: the release moves to Thursday."_s,
        u"fn load(path: &Path) -> Result<Config> { let text = read(path)?; parse(&text) }"_s,
        u"Please review the changes to the invoice address before Friday."_s,
        u"SELECT id, name FROM customers WHERE created_at > '2024-01-01' ORDER BY name;"_s,
        u"The history keeps every copied text until the retention setting removes it."_s,
        u"git commit -m \"Move the panel's rooms into their own files\""_s,
    };
    QString text = u"Note %1\n"_s.arg(index);
    const int wanted = 1024 * (1 + index % 8);
    for (int line = index; text.size() < wanted; ++line)
        text += lines.at(line % lines.size()) + u'\n';
    return text;
}

// A short note of about 230 bytes (a few sentences of a day's work), another at each index: the
// texts are longer than a card's held start, and their words are spread over the history as a
// user's are, rather than one line repeated.
QString shortNote(int index)
{
    static const QStringList sentences = {
        u"Call the dentist about moving Tuesday's appointment."_s,
        u"The build broke on the release branch after the merge."_s,
        u"Buy milk, coffee beans, and a birthday card for Jo."_s,
        u"Quarterly figures are due to finance by the fifth."_s,
        u"Wi-Fi password for the guest network is on the fridge."_s,
        u"Review the pull request that moves the settings page."_s,
        u"Lunch with the design team at noon, table for six."_s,
        u"Backup job took 42 minutes longer than last week."_s,
        u"Send the signed contract back before the weekend."_s,
    };
    QString text = u"Note %1: "_s.arg(index);
    for (int sentence = index; text.size() < 200; sentence += 1 + index % 4)
        text += sentences.at(sentence % sentences.size()) + u' ';
    return text.trimmed();
}

QString seedPhoto(const QString &folder, int index)
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1600, 1200);
    gradient.setColorAt(0, QColor::fromHsv((index * 37) % 360, 160, 220));
    gradient.setColorAt(1, QColor::fromHsv((index * 91) % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    const QString path = folder + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + u".png"_s;
    image.save(path);
    return path;
}

class Session
{
public:
    QString error;
    const int historySize;

    explicit Session(int size)
        : historySize(size)
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            error = u"needs DISPLAY (Xvfb with a window manager)"_s;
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
            settings.setValue(u"maxHistoryItems"_s, historySize);
        }
        seed();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_DATA_HOME"_s, m_home.filePath(u"data"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, m_home.filePath(u"config"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, m_home.filePath(u"runtime"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        // Debug mode writes the time-stamped log this benchmark reads.
        env.insert(u"MOPSEL_DEBUG"_s, u"1"_s);
        m_program.setProcessEnvironment(env);
        m_program.setProcessChannelMode(QProcess::MergedChannels);
        if (!start())
            return;
        // Thumbnails are made on the first showing and kept on disk.
        if (!openOnce(30'000)) {
            error = u"the hot key did not show the panel: "_s + QString::fromUtf8(log().right(1500));
            return;
        }
        // Timed once the history's load after launch is over.
        if (!waitForLine("history loaded (", 1, 120'000)) {
            error = u"the history was not loaded"_s;
            return;
        }
        QThread::msleep(3'000);
        closePanel();
    }

    ~Session()
    {
        xdotool({ u"keyup"_s, u"ctrl"_s, u"alt"_s, u"v"_s });
        stop();
    }

    bool start()
    {
        const qsizetype launches = log().count("launch finished");
        m_program.start(QString::fromUtf8(MOPSEL_PROGRAM), {});
        if (!waitForLine("launch finished", launches + 1, 60'000)) {
            error = u"the program did not finish its launch"_s;
            return false;
        }
        return true;
    }

    void stop()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.terminate();
            if (!m_program.waitForFinished(20'000))
                m_program.kill();
            m_program.waitForFinished(3'000);
        }
    }

    // The program launched again, its panel shown at once or once the history's rest is in;
    // whether the rest was still out when the panel was there.
    std::optional<bool> relaunchAndOpen(bool afterTheLoad)
    {
        stop();
        const qsizetype loaded = log().count("history loaded (");
        if (!start()) {
            error = u"the relaunched program did not finish its launch"_s;
            return std::nullopt;
        }
        if (afterTheLoad && !waitForLine("history loaded (", loaded + 1, 120'000)) {
            error = u"the relaunched program did not load the history's rest"_s;
            return std::nullopt;
        }
        if (!openOnce(30'000)) {
            error = u"the relaunched program did not show the panel"_s;
            return std::nullopt;
        }
        return log().count("history loaded (") == loaded;
    }

    bool open()
    {
        if (!openOnce()) {
            error = u"the hot key did not show the panel"_s;
            return false;
        }
        return true;
    }

    // Milliseconds from the last typed character, as the program read it, to the first frame of
    // the cards found.
    std::optional<double> typeAndTime(const QString &text, bool *beforeTheRest)
    {
        const qsizetype painted = log().count("search cards painted");
        xdotool({ u"type"_s, u"--delay"_s, u"20"_s, text });
        if (!waitForLine("search cards painted", painted + 1, 60'000)) {
            error = u"no cards were painted for the search"_s;
            return std::nullopt;
        }
        const QList<QByteArray> lines = log().split('\n');
        qsizetype paintedAt = -1;
        for (qsizetype i = lines.size() - 1; i >= 0 && paintedAt < 0; --i) {
            if (lines.at(i).contains("search cards painted"))
                paintedAt = i;
        }
        qsizetype typedAt = paintedAt;
        while (typedAt >= 0 && !lines.at(typedAt).contains("search input changed"))
            --typedAt;
        if (typedAt < 0) {
            error = u"the log holds no typed character before the cards"_s;
            return std::nullopt;
        }
        const auto stamp = [&](qsizetype at) {
            return QDateTime::fromString(QString::fromUtf8(lines.at(at).left(23)),
                                         u"yyyy-MM-dd HH:mm:ss.zzz"_s);
        };
        // Only this launch's lines count: they follow its "launch finished".
        *beforeTheRest = false;
        for (qsizetype i = paintedAt; i >= 0; --i) {
            if (lines.at(i).contains("launch finished")) {
                *beforeTheRest = true;
                for (qsizetype k = i; k < paintedAt; ++k) {
                    if (lines.at(k).contains("history loaded ("))
                        *beforeTheRest = false;
                }
                break;
            }
        }
        return double(stamp(typedAt).msecsTo(stamp(paintedAt)));
    }

    void closePanel()
    {
        // The first Escape may end the search instead.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const qsizetype hidden = log().count("panel hidden");
            xdotool({ u"key"_s, u"Escape"_s });
            if (waitForLine("panel hidden", hidden + 1, 5'000))
                break;
        }
        QThread::msleep(300);
    }

    // Milliseconds from the hot key's press to the first frame, by the log's time stamps.
    std::optional<double> openAndTime()
    {
        if (!openOnce()) {
            error = u"the hot key did not show the panel"_s;
            return std::nullopt;
        }
        const std::optional<QDateTime> pressed = lastStamp("hot key 1 pressed");
        const std::optional<QDateTime> painted = lastStamp("panel first frame painted");
        closePanel();
        if (!pressed || !painted) {
            error = u"the log holds no press or no first frame"_s;
            return std::nullopt;
        }
        return double(pressed->msecsTo(*painted));
    }

    // openAndTime() as the first opening of a new launch, once its history is in: every card is
    // met for the first time, so what the cards show is worked out before that frame.
    std::optional<double> relaunchAndTimeOpen()
    {
        stop();
        const qsizetype loaded = log().count("history loaded (");
        if (!start()) {
            error = u"the relaunched program did not finish its launch"_s;
            return std::nullopt;
        }
        if (!waitForLine("history loaded (", loaded + 1, 120'000)) {
            error = u"the relaunched program did not load the history's rest"_s;
            return std::nullopt;
        }
        return openAndTime();
    }

private:
    void seed()
    {
        const QString folder = m_home.filePath(u"data/Mopsel"_s);
        mopsel::Storage storage(folder);
        QDir().mkpath(folder + u"/files"_s);
        const double now = double(QDateTime::currentSecsSinceEpoch());
        storage.transaction([&] {
            for (int i = 0; i < historySize; ++i) {
                mopsel::Storage::NewItem item;
                if (corpus == Corpus::longTexts || corpus == Corpus::notes) {
                    item.content = corpus == Corpus::notes ? shortNote(i) : longNote(i);
                    item.preview = mopsel::ItemPreview::text(item.content);
                } else if (i % photoEvery == 0 && i >= historySize - photoWindow) {
                    item.type = mopsel::ItemType::image;
                    item.content = seedPhoto(folder + u"/files"_s, i);
                    item.preview = u"Image"_s;
                } else {
                    item.content = u"Clipboard text number %1 with a few words on a card"_s.arg(i);
                    item.preview = item.content;
                }
                item.hash = QString::number(i, 16).rightJustified(64, u'0');
                item.createdAt = now - double(historySize - i);
                item.appBundleID = u"org.example.Editor"_s;
                item.appName = u"Editor"_s;
                storage.insert(item);
            }
        });
    }

    QByteArray log()
    {
        QByteArray all;
        const QDir folder(m_home.filePath(u"data/Mopsel/debug-logs"_s));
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

    std::optional<QDateTime> lastStamp(const QByteArray &text)
    {
        const QList<QByteArray> lines = log().split('\n');
        for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
            if (line->contains(text))
                return QDateTime::fromString(QString::fromUtf8(line->left(23)),
                                             u"yyyy-MM-dd HH:mm:ss.zzz"_s);
        }
        return std::nullopt;
    }

    qsizetype keyboardTakenCount()
    {
        const QByteArray all = log();
        return all.count("panel holds the keyboard") + all.count("panel takes the focus");
    }

    // Keys typed before the panel holds the keyboard go to the window behind it, and the grab
    // may come after the first frame: both are waited for.
    bool openOnce(int timeoutMs = 10'000)
    {
        const qsizetype frames = log().count("panel first frame painted");
        const qsizetype taken = keyboardTakenCount();
        xdotool({ u"keydown"_s, u"ctrl"_s, u"keydown"_s, u"alt"_s, u"keydown"_s, u"v"_s,
                  u"keyup"_s, u"v"_s, u"keyup"_s, u"alt"_s, u"keyup"_s, u"ctrl"_s });
        if (!waitForLine("panel first frame painted", frames + 1, timeoutMs))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (keyboardTakenCount() <= taken) {
            if (timer.elapsed() > timeoutMs || m_program.state() == QProcess::NotRunning)
                return false;
            m_program.waitForReadyRead(20);
            m_program.readAll();
        }
        return true;
    }

    QTemporaryDir m_home;
    QProcess m_program;
};

std::unique_ptr<Session> session;

Session *sessionFor(benchmark::State &state)
{
    if (!session || session->historySize != int(state.range(0))) {
        session.reset();
        session = std::make_unique<Session>(int(state.range(0)));
    }
    if (!session->error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(session->error));
        state.SkipWithError(session->error.toUtf8().constData());
        return nullptr;
    }
    return session.get();
}

// Times each opening `open` makes, in milliseconds.
void timeOpenings(benchmark::State &state, std::optional<double> (Session::*open)())
{
    if (!sessionFor(state))
        return;
    for (auto _ : state) {
        const std::optional<double> elapsed = (session.get()->*open)();
        if (!elapsed) {
            std::fprintf(stderr, "%s\n", qPrintable(session->error));
            state.SkipWithError(session->error.toUtf8().constData());
            break;
        }
        state.SetIterationTime(*elapsed / 1000.0);
    }
}

void hotKeyToFirstFrame(benchmark::State &state)
{
    timeOpenings(state, &Session::openAndTime);
}

void hotKeyToFirstFrameAfterLaunch(benchmark::State &state)
{
    timeOpenings(state, &Session::relaunchAndTimeOpen);
}

// A number that a handful of the items hold, another on each run.
QString searchedNumber(int run)
{
    return QString::number(1000 + (run * 37) % 3000);
}

// Queries of one and two characters, which the full-text index cannot answer: common and rare
// letters, a digit, and pairs found in many notes or in none, another on each run.
QString searchedShortText(int run)
{
    static const QStringList texts = { u"e"_s, u"zq"_s, u"th"_s, u"q"_s, u"7"_s, u"xw"_s };
    return texts.at(run % texts.size());
}

enum class Opening { again, rightAfterALaunch, afterALaunchsLoad, againShortText };

// Types a number into the panel, opened again, right after a relaunch (the first search, during
// the load when the rest takes longer than the hot key and the typing) or after a relaunch once
// the rest is in (the first search, never during the load), and times it to its cards.
void timeTypedSearches(benchmark::State &state, Opening opening)
{
    const bool afterARelaunch = opening != Opening::again && opening != Opening::againShortText;
    Session *s = sessionFor(state);
    if (!s)
        return;
    static int run = 0;
    int during = 0;
    int runs = 0;
    double afterTheDebounceMs = 0;
    for (auto _ : state) {
        bool beforeTheRest = false;
        std::optional<double> elapsed;
        if (afterARelaunch ? s->relaunchAndOpen(opening == Opening::afterALaunchsLoad) : s->open())
            elapsed = s->typeAndTime(opening == Opening::againShortText ? searchedShortText(run++)
                                                                        : searchedNumber(run++),
                                     &beforeTheRest);
        s->closePanel();
        if (!elapsed) {
            std::fprintf(stderr, "%s\n", qPrintable(s->error));
            state.SkipWithError(s->error.toUtf8().constData());
            break;
        }
        during += beforeTheRest ? 1 : 0;
        ++runs;
        state.SetIterationTime(*elapsed / 1000.0);
        // The debounce holds every search back by design; what the user waits for beyond it is
        // what the program does.
        afterTheDebounceMs
            = *elapsed - double(mopsel::SearchModel::defaultDebounceInterval.count());
    }
    state.counters["afterTheDebounceMs"] = afterTheDebounceMs;
    if (afterARelaunch)
        state.counters["duringTheLoad"] = runs ? double(during) / runs : 0.0;
}

void typedTextToCards(benchmark::State &state)
{
    timeTypedSearches(state, Opening::again);
}

void typedShortTextToCards(benchmark::State &state)
{
    timeTypedSearches(state, Opening::againShortText);
}

void firstSearchAfterLaunch(benchmark::State &state)
{
    timeTypedSearches(state, Opening::rightAfterALaunch);
}

void firstSearchAfterTheLoad(benchmark::State &state)
{
    timeTypedSearches(state, Opening::afterALaunchsLoad);
}

double percentile(std::vector<double> values, double fraction)
{
    std::ranges::sort(values);
    const auto index = std::size_t(std::ceil(fraction * double(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

} // namespace

int main(int argc, char **argv)
{
    // Our own option, taken out before the benchmark library reads the rest.
    for (int i = 1; i < argc; ++i) {
        const bool longTexts = std::strcmp(argv[i], "--corpus=long-texts") == 0;
        if (longTexts || std::strcmp(argv[i], "--corpus=notes") == 0) {
            corpus = longTexts ? Corpus::longTexts : Corpus::notes;
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The openings are timed from the program's log, once per launch of a run, at both sizes;
    // a relaunch costs seconds, so the first searches have fewer runs.
    const auto timed = [](const char *name, void (*bench)(benchmark::State &), int repetitions) {
        return benchmark::RegisterBenchmark(name, bench)
            ->ArgName("items")
            ->Arg(5'000)
            ->Arg(100'000)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(repetitions)
            ->ComputeStatistics("p95",
                                [](const std::vector<double> &v) { return percentile(v, 0.95); });
    };
    timed("hotKeyToFirstFrame", hotKeyToFirstFrame, 20)
        ->ComputeStatistics(
            "max", [](const std::vector<double> &v) { return *std::ranges::max_element(v); });
    timed("hotKeyToFirstFrameAfterLaunch", hotKeyToFirstFrameAfterLaunch, 8);
    timed("typedTextToCards", typedTextToCards, 20);
    timed("typedShortTextToCards", typedShortTextToCards, 24);
    timed("firstSearchAfterLaunch", firstSearchAfterLaunch, 5);
    timed("firstSearchAfterTheLoad", firstSearchAfterTheLoad, 5);
    benchmark::RunSpecifiedBenchmarks();
    session.reset();
    benchmark::Shutdown();
    return 0;
}
