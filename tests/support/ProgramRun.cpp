// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ProgramRun.h"

#include <algorithm>
#include <array>

#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include "support/DesktopTools.h"
#include "support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {

// Runs the real program on an X11 display in a temporary home and works it from outside, as a user
// would. SetUp() prepares the folders, the settings and, if asked, a receiver window; launch()
// then starts the program, and TearDown() ends whatever was started. Tests learn what happened
// from the program's log, read from its standard error, from the receiver's output and from the
// database. Input goes through xdotool. For Chinese input, a private D-Bus session and Fcitx5 are
// started before the program, which must inherit their environment.
ProgramRun::ProgramRun() = default;

ProgramRun::~ProgramRun() = default;

void ProgramRun::SetUp()
{
    MOPSEL_REQUIRE_X11();
    // A missing tool skips the test instead of failing it, before anything has been started.
    for (const QString &tool : m_options.tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << "needs " << tool.toStdString();
    }
    freshHome();
    // A failed ASSERT in freshHome() returns from that method only, so SetUp() has to stop by
    // itself before it writes into a home that is not there.
    if (HasFatalFailure())
        return;
    // The settings must be in the file before the program starts. writeSettings() gets the same
    // object last, so it can replace the values set here.
    if (m_options.onboarded) {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue(u"hasCompletedOnboarding"_s, true);
        if (m_options.quiet) {
            settings.setValue(u"interfaceAnimations"_s, false);
            settings.setValue(u"soundEffects"_s, false);
        }
        if (const QString language = languageSetting(); !language.isEmpty())
            settings.setValue(u"appLanguage"_s, language);
        writeSettings(settings);
    }
    if (m_options.receiver)
        startReceiver();
}

void ProgramRun::TearDown()
{
    // Done first, while the program and the receiver still run to get the input.
    if (isX11() && !m_options.release.isEmpty())
        runTool(u"xdotool"_s, m_options.release);
    end(m_program);
    end(m_receiver);
    for (QProcess *process : extraProcesses())
        end(*process);
    // The bus goes last, as the input method is its client.
    for (QProcess *process : { &m_trayer, &m_inputMethod, &m_bus })
        end(*process);
    // Key repeat is a setting of the whole display and outlives the test. A known bus address
    // shows that startPinyin() got far enough that it may have switched repeat off.
    if (isX11() && !m_busAddress.isEmpty())
        runTool(u"xset"_s, { u"r"_s, u"on"_s });
}

// Asks the process to quit, kills it if it outstays the configured time, then waits so that it is
// gone on return. A process that never ran is left alone, so callers need not keep track of what
// they started.
void ProgramRun::end(QProcess &process) const
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(m_options.stopTimeoutMs))
        process.kill();
    process.waitForFinished(3000);
}

void ProgramRun::freshHome()
{
    // Replacing an earlier home deletes it with its contents.
    m_home = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_home->isValid());
    QStringList folders { u"data"_s, u"config"_s, u"runtime"_s };
    folders += m_options.folders;
    for (const QString &folder : folders)
        ASSERT_TRUE(QDir(m_home->path()).mkpath(folder)) << folder.toStdString();
    // A runtime folder is expected to be open to its owner only, and mkpath() may have given
    // others access.
    QFile::setPermissions(path(u"runtime"_s),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString ProgramRun::path(const QString &relative) const
{
    return m_home->filePath(relative);
}

QString ProgramRun::settingsFile() const
{
    // Lies under the folder that environment() passes as XDG_CONFIG_HOME; the two must change
    // together.
    return path(u"config/Mopsel/Mopsel.conf"_s);
}

void ProgramRun::setSetting(const QString &key, const QVariant &value)
{
    // The temporary object writes the file when it is destroyed at the end of the statement, so
    // the value is on disk on return.
    QSettings(settingsFile(), QSettings::IniFormat).setValue(key, value);
}

QVariant ProgramRun::setting(const QString &key) const
{
    return QSettings(settingsFile(), QSettings::IniFormat).value(key);
}

// Starts from the test's own environment, so that the display and the search path reach the
// program, then points the data, configuration and runtime folders into the temporary home. The
// log has to go to standard error, because log() reads it there.
QProcessEnvironment ProgramRun::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_DATA_HOME"_s, path(u"data"_s));
    env.insert(u"XDG_CONFIG_HOME"_s, path(u"config"_s));
    env.insert(u"XDG_RUNTIME_DIR"_s, path(u"runtime"_s));
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    env.insert(u"MOPSEL_LOG"_s, u"stderr"_s);
    if (m_options.debugLog)
        env.insert(u"MOPSEL_DEBUG"_s, u"1"_s);
    return env;
}

QString ProgramRun::program() const
{
    return QString::fromUtf8(MOPSEL_PROGRAM);
}

void ProgramRun::launch(const QProcessEnvironment &env)
{
    // Without this, "launch finished" from an earlier run would end the wait below at once.
    m_log.clear();
    m_program.setProcessEnvironment(env);
    m_program.start(program(), {});
    ASSERT_TRUE(m_program.waitForStarted(5000));
    ASSERT_TRUE(waitForLog("launch finished", 20000)) << m_log.constData();
}

void ProgramRun::stopProgram()
{
    end(m_program);
}

// Moves what has arrived into m_log and returns all of it since the launch. Text is only added
// until the next launch, so a size or count taken now can later tell old lines from new. The
// reference is to the member itself, which later calls extend.
const QByteArray &ProgramRun::log()
{
    m_log += m_program.readAllStandardError();
    return m_log;
}

// `after` is a byte offset into the log. Taking log().size() before an action and passing it here
// keeps an older line from passing for the action's result.
bool ProgramRun::waitForLog(const QByteArray &text, int timeoutMs, qsizetype after)
{
    return QTest::qWaitFor([&] { return log().indexOf(text, after) >= 0; }, timeoutMs);
}

// Counts from the launch on, so a caller that awaits one more line passes the count from before
// its action plus one.
bool ProgramRun::waitForLogCount(const QByteArray &text, qsizetype count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return log().count(text) >= count; }, timeoutMs);
}

bool ProgramRun::waitForPlacementSettled(const QString &title, qsizetype after)
{
    // The line feed closes the title, so that waiting for "Notes" is not met by a line for "Notes
    // 2".
    return waitForLog("window placement settled: " + title.toUtf8() + '\n', 10000, after);
}

QPoint ProgramRun::reportedPlace(const QString &line, qsizetype after, int timeoutMs)
{
    // Accepts a place only if it lies in a window of the program that is visible now. The windows
    // are searched again at each check, since one may still be opening or moving.
    const auto inProgramWindow = [this](QPoint place) {
        const QStringList windows = runTool(u"xdotool"_s,
                                            { u"search"_s, u"--onlyvisible"_s, u"--pid"_s,
                                              QString::number(m_program.processId()) })
                                        .split(u'\n', Qt::SkipEmptyParts);
        return std::any_of(windows.begin(), windows.end(), [&](const QString &window) {
            return geometryOf(window).contains(place);
        });
    };
    return reportedPlaceInWindow(line, after, inProgramWindow, timeoutMs);
}

// `line` is a regular expression whose first two groups capture x and y. The last match after the
// offset is used, because a newer report replaces an older one, and it must also satisfy `accept`
// if one is given. On a timeout the test is marked failed but goes on, with the point (0,0).
QPoint ProgramRun::reportedPlaceInWindow(const QString &line, qsizetype after,
                                         const std::function<bool(QPoint)> &accept, int timeoutMs)
{
    const QRegularExpression pattern(line);
    std::optional<QPoint> place;
    const bool found = QTest::qWaitFor(
        [&] {
            QRegularExpressionMatch last;
            auto it = pattern.globalMatch(QString::fromUtf8(log().mid(after)));
            while (it.hasNext())
                last = it.next();
            if (!last.hasMatch())
                return false;
            // Kept even when it is then refused, so that the failure can name the last place seen;
            // -1,-1 there means that no line matched.
            place = QPoint(last.captured(1).toInt(), last.captured(2).toInt());
            return !accept || accept(*place);
        },
        timeoutMs);
    if (!found) {
        ADD_FAILURE() << "no place in a window for " << line.toStdString() << " (last "
                      << (place ? place->x() : -1) << "," << (place ? place->y() : -1) << ")\n"
                      << m_log.constData();
        return {};
    }
    return *place;
}

void ProgramRun::startReceiver(const QStringList &options)
{
    // A receiver started again replaces the one before, and what that one reported.
    end(m_receiver);
    m_received.clear();
    m_receiver.start(QString::fromUtf8(MOPSEL_INPUT_HELPER), QStringList { u"receive"_s } + options);
    ASSERT_TRUE(m_receiver.waitForStarted(5000));
    // The window is looked up by its name next, so the helper must have reported itself ready.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines().contains(u"ready"_s); }, 10000));
    m_receiverId = runTool(u"xdotool"_s, { u"search"_s, u"--name"_s, u"^Paste receiver$"_s });
    ASSERT_FALSE(m_receiverId.isEmpty());
}

// Bytes are collected before they are decoded, so a character split between two reads comes out
// whole. Each call returns all lines since the receiver started, not just the new ones.
QStringList ProgramRun::lines()
{
    m_received += m_receiver.readAllStandardOutput();
    return QString::fromUtf8(m_received).split(u'\n', Qt::SkipEmptyParts);
}

QStringList ProgramRun::pasted()
{
    QStringList texts;
    for (const QString &line : lines()) {
        // The prefix has seven characters: "pasted:abc" gives "abc".
        if (line.startsWith(u"pasted:"))
            texts.append(line.mid(7));
    }
    return texts;
}

// Joins the pieces in the order reported: "typed:a" and "typed:bc" give "abc".
QString ProgramRun::typed()
{
    QString text;
    for (const QString &line : lines()) {
        if (line.startsWith(u"typed:"))
            text += line.mid(6);
    }
    return text;
}

QString ProgramRun::sql(const QString &statement, int *exitCode) const
{
    // The program writes while the test reads: a read waits out a passing lock (a checkpoint,
    // the switch to the write-ahead log at start) instead of failing with an empty answer.
    return runTool(u"sqlite3"_s,
                   { u"-cmd"_s, u".timeout 10000"_s, path(u"data/Mopsel/mopsel.sqlite3"_s),
                     statement },
                   exitCode);
}

// Newest first, with the higher id ahead when two items share a time. The output is split at line
// feeds, so an item of several lines yields several entries and blank lines vanish.
QStringList ProgramRun::history() const
{
    return sql(u"SELECT content FROM items WHERE in_history = 1 "
               "ORDER BY created_at DESC, id DESC;"_s)
        .split(u'\n', Qt::SkipEmptyParts);
}

void ProgramRun::putOnClipboard(const QByteArray &bytes, const QString &target)
{
    QStringList arguments { u"-selection"_s, u"clipboard"_s };
    if (!target.isEmpty())
        arguments << u"-t"_s << target;
    arguments << u"-i"_s;
    QProcess xclip;
    xclip.start(u"xclip"_s, arguments);
    ASSERT_TRUE(xclip.waitForStarted(5000));
    xclip.write(bytes);
    // xclip reads its input to the end before it offers the selection, so the channel has to be
    // closed. It then leaves a background process to serve the clipboard, and the one started here
    // finishes.
    xclip.closeWriteChannel();
    ASSERT_TRUE(xclip.waitForFinished(5000));
}

// Returns once the program has stored the text as its newest item. The first line of the history
// is compared with the whole text, so the text must be a single line.
void ProgramRun::copy(const QString &text)
{
    putOnClipboard(text.toUtf8());
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return history().value(0) == text; }, 10000))
        << history().join(u", "_s).toStdString();
}

// Fails the test when xdotool reports an error. As with other ASSERTs in a helper, only this
// method ends; a caller that must stop has to check HasFatalFailure().
void ProgramRun::xdotool(const QStringList &arguments)
{
    int code = 0;
    runTool(u"xdotool"_s, arguments, &code);
    ASSERT_EQ(code, 0) << arguments.join(u' ').toStdString();
}

void ProgramRun::keys(const QStringList &names)
{
    xdotool(QStringList { u"key"_s, u"--delay"_s, u"60"_s } + names);
}

void ProgramRun::typeText(const QString &text)
{
    xdotool({ u"type"_s, u"--delay"_s, u"40"_s, text });
}

// Holds Ctrl and Alt around V and releases all three within one xdotool run, so no modifier stays
// down for the keys that follow.
void ProgramRun::pressHotKey()
{
    xdotool({ u"keydown"_s, u"ctrl"_s, u"keydown"_s, u"alt"_s, u"keydown"_s, u"v"_s, u"keyup"_s,
              u"v"_s, u"keyup"_s, u"alt"_s, u"keyup"_s, u"ctrl"_s });
}

// Opens the panel with the hot key, over the receiver if there is one, and returns when it can
// take keys and clicks. It waits for more log lines of each kind than there were before, so the
// panel may have been opened earlier in the same run.
void ProgramRun::openPanel()
{
    if (!m_receiverId.isEmpty())
        xdotool({ u"windowactivate"_s, u"--sync"_s, m_receiverId });
    // All counts are taken before the hot key is pressed. This first one calls log() to fetch new
    // output; the next two read the same buffer.
    const qsizetype shown = log().count("panel shown");
    const qsizetype painted = m_log.count("panel first frame painted");
    const qsizetype placed = m_log.count("panel in place");
    const qsizetype taken = keyboardTakenCount();
    pressHotKey();
    ASSERT_TRUE(waitForLogCount("panel shown", shown + 1, 10000)) << m_log.constData();
    // Keys pressed before the panel holds the keyboard go to the window behind it, and a click
    // before its first frame meets a window the server has not drawn.
    ASSERT_TRUE(waitForKeyboardTaken(taken))
        << "the panel reported neither the keyboard nor the focus taken\n"
        << m_log.constData();
    ASSERT_TRUE(waitForLogCount("panel first frame painted", painted + 1, 10000))
        << m_log.constData();
    // A click at a control's reported place meets it only once the panel has slid there.
    ASSERT_TRUE(waitForLogCount("panel in place", placed + 1, 10000)) << m_log.constData();
}

// Either message means that typed keys now reach the panel. Adding the two counts lets a caller
// wait for a rise without knowing which one will come.
qsizetype ProgramRun::keyboardTakenCount()
{
    const QByteArray &text = log();
    return text.count("panel holds the keyboard") + text.count("panel takes the focus");
}

bool ProgramRun::waitForKeyboardTaken(qsizetype before, int timeoutMs)
{
    return QTest::qWaitFor([&] { return keyboardTakenCount() > before; }, timeoutMs);
}

QString ProgramRun::activeWindow() const
{
    return runTool(u"xdotool"_s, { u"getactivewindow"_s });
}

QString ProgramRun::activeWindowName() const
{
    return runTool(u"xdotool"_s, { u"getactivewindow"_s, u"getwindowname"_s });
}

// Does nothing unless the environment names a folder for the pictures.
void ProgramRun::screenshot(const QString &name) const
{
    const QString folder = qEnvironmentVariable("MOPSEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    // The step before may still be painting (a pop-up's fade, a repaint after typing): the
    // picture is kept once two grabs in a row agree.
    const QString file = folder + u'/' + name + u".png"_s;
    QImage previous;
    // Each grab overwrites the same file. The first is compared with a null image, so at least two
    // are made, and after twenty the last one stays even if the screen never settled.
    for (int grab = 0; grab < 20; ++grab) {
        runTool(u"import"_s, { u"-window"_s, u"root"_s, file });
        QImage current(file);
        // A null image means the grab could not be read, and trying again is given up.
        if (current.isNull() || current == previous)
            return;
        previous = std::move(current);
    }
}

void ProgramRun::startTrayer()
{
    m_trayer.start(QStandardPaths::findExecutable(u"trayer"_s),
                   { u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s, u"pixel"_s,
                     u"--width"_s, u"120"_s, u"--height"_s, u"28"_s });
    ASSERT_TRUE(m_trayer.waitForStarted(5000));
}

// Right-clicks the tray icon, reads from the log where the entry was drawn, clicks there and waits
// for the program to report a choice. A menu that closes too early is opened again, up to four
// presses in all. False means that the icon or the entry's place did not show up in time, a click
// failed or the tries ran out.
bool ProgramRun::chooseFromStatusMenu(const QString &entry)
{
    if (!m_options.debugLog) {
        ADD_FAILURE() << "the status menu tells where its entries lie in the debug log only";
        return false;
    }
    // The program's other windows share the icon's class, and a panel just hidden can still be
    // on the screen: the icon is the small one the tray holds.
    QString icon;
    // The limit of 128 pixels a side tells the icon from the program's larger windows. An empty
    // area is refused, as there is nothing to click.
    const auto isIcon = [](const QString &window) {
        const QRect area = geometryOf(window);
        return !area.isEmpty() && area.width() <= 128 && area.height() <= 128;
    };
    if (!QTest::qWaitFor(
            [&] {
                const QStringList windows
                    = runTool(u"xdotool"_s,
                              { u"search"_s, u"--onlyvisible"_s, u"--classname"_s, u"^mopsel$"_s })
                          .split(u'\n', Qt::SkipEmptyParts);
                const auto found = std::find_if(windows.begin(), windows.end(), isIcon);
                icon = found != windows.end() ? *found : QString();
                return !icon.isEmpty();
            },
            10000))
        return false;
    // The entry's text is escaped because a character such as a dot or a bracket would otherwise
    // act as a pattern. The groups capture x and y, which may be negative.
    const QRegularExpression line(
        QRegularExpression::escape(u"status menu entry "_s + entry + u" at "_s)
        + u"(-?\\d+),(-?\\d+) on the screen"_s);
    // A menu opened while the program is still learning that it lost the focus (a panel just
    // hidden gives it back) is closed by Qt, before it is drawn or just after, and the user opens
    // it again. Not on the same spot: a second press there would be taken for a double click,
    // which opens nothing.
    const std::array offsets { 6, 16, 6, 16 };
    for (const int offset : offsets) {
        // Entries logged for an earlier opening may have lain elsewhere, so only text after this
        // offset is searched.
        const qsizetype before = log().size();
        runTool(u"xdotool"_s,
                { u"mousemove"_s, u"--window"_s, icon, QString::number(offset),
                  QString::number(offset), u"click"_s, u"3"_s });
        QRegularExpressionMatch place;
        bool closedUndrawn = false;
        if (!QTest::qWaitFor(
                [&] {
                    const QString since = QString::fromUtf8(log().mid(before));
                    place = line.match(since);
                    closedUndrawn = since.contains(u"status menu closed before it was drawn"_s);
                    // Either outcome ends the wait. If both are in the log, the closing counts and
                    // the menu is opened again, since its reported place is no longer good.
                    return place.hasMatch() || closedUndrawn;
                },
                10000))
            return false;
        if (closedUndrawn)
            continue;
        const qsizetype clicked = log().size();
        int code = 0;
        runTool(u"xdotool"_s,
                { u"mousemove"_s, u"--sync"_s, place.captured(1), place.captured(2), u"click"_s,
                  u"1"_s },
                &code);
        if (code != 0)
            return false;
        // Chosen, or closed under the pointer without a choice: then it is opened again.
        if (waitForLog("status menu entry chosen", 10000, clicked))
            return true;
    }
    return false;
}

bool ProgramRun::pinyinAvailable()
{
    for (const char *tool : { "fcitx5", "dbus-daemon", "dbus-send" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    }
    return true;
}

// Starts a private bus and Fcitx5 on it, and returns true only once pinyin really composes. `env`
// is changed on the way: it gains the bus address and the input module, so the same object must
// then be passed to launch().
bool ProgramRun::startPinyin(QProcessEnvironment &env)
{
    if (!QDir().mkpath(path(u"config/fcitx5"_s)))
        return false;
    QFile profile(path(u"config/fcitx5/profile"_s));
    if (!profile.open(QIODevice::WriteOnly))
        return false;
    // One group with a plain keyboard and pinyin, pinyin being the default. Fcitx5 reads the
    // profile as it starts, so it is written and closed before that.
    profile.write("[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
                  "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                  "[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n[GroupOrder]\n0=Default\n");
    profile.close();
    // Without forking, the daemon stays this QProcess's child and TearDown() can end it. Its
    // address is printed to standard output, where the first line is read below.
    m_bus.start(u"dbus-daemon"_s, { u"--session"_s, u"--nofork"_s, u"--print-address=1"_s });
    if (!m_bus.waitForStarted(5000) || !m_bus.waitForReadyRead(5000))
        return false;
    m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_busAddress);
    env.insert(u"QT_IM_MODULE"_s, u"fcitx"_s);
    // The bus address is in `env` by now, so Fcitx5 joins the private bus and not the user's
    // session.
    m_inputMethod.setProcessEnvironment(env);
    m_inputMethod.start(u"fcitx5"_s, { u"--replace"_s });
    if (!m_inputMethod.waitForStarted(5000))
        return false;
    // Fcitx5 answers on the bus once it has loaded its addons, before the program looks for it.
    if (!QTest::qWaitFor([this] { return fcitxInputMethod().has_value(); }, 30000))
        return false;
    // Pinyin loads its dictionaries in the background after that; keys typed before then compose
    // nothing.
    if (!pinyinComposes())
        return false;
    // On a loaded machine xdotool may get the processor back only after the server's repeat
    // delay between a key's press and release, and a letter repeated makes another syllable
    // ("nnnihao" composes 你你你好). The display's other tests hold keys to repeat them.
    int code = 0;
    runTool(u"xset"_s, { u"r"_s, u"off"_s }, &code);
    return code == 0;
}

namespace {

// What Fcitx5 commits to an input context of its own, from the bus's signal.
class FcitxCommits final : public QObject
{
    Q_OBJECT

public:
    QString text;

public Q_SLOTS:
    // Appends, as one attempt may commit in several signals; the probe clears the text before each
    // attempt.
    void commit(const QString &committed) { text += committed; }
};

} // namespace

// Types on an input context of its own over D-Bus until a Chinese character comes back, so it
// needs neither a window nor the program. False if the bus or Fcitx5 refuses a step, or if nothing
// Chinese is committed within about a minute.
bool ProgramRun::pinyinComposes()
{
    const QString name = u"mopsel-test-fcitx-probe"_s;
    // Declared first so that it runs last: the guard that destroys the context still needs the
    // connection.
    const auto closeBus = qScopeGuard([&] { QDBusConnection::disconnectFromBus(name); });
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, name);
    if (!bus.isConnected())
        return false;
    const QString service = u"org.fcitx.Fcitx5"_s;
    const QString contextInterface = u"org.fcitx.Fcitx.InputContext1"_s;
    const auto call = [&](const QString &path, const QString &interface, const QString &method,
                          const QVariantList &arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        // If Fcitx5 is not there the call should fail, not have the bus start another instance.
        message.setAutoStartService(false);
        message.setArguments(arguments);
        return bus.call(message, QDBus::Block, 5000);
    };

    // A context of the probe's own, as a program's input module makes one.
    using Hints = QList<std::pair<QString, QString>>;
    // Qt can only send these types over D-Bus once they are registered; the hints travel as a list
    // of string pairs.
    qDBusRegisterMetaType<std::pair<QString, QString>>();
    qDBusRegisterMetaType<Hints>();
    const QDBusMessage created
        = call(u"/org/freedesktop/portal/inputmethod"_s, u"org.fcitx.Fcitx.InputMethod1"_s,
               u"CreateInputContext"_s,
               { QVariant::fromValue(Hints { { u"program"_s, u"mopsel-test-probe"_s } }) });
    if (created.type() != QDBusMessage::ReplyMessage || created.arguments().isEmpty())
        return false;
    // The reply names the object path of the new context, which the later calls and the signal
    // connection use.
    const QString context = created.arguments().constFirst().value<QDBusObjectPath>().path();
    const auto destroy = qScopeGuard([&] { call(context, contextInterface, u"DestroyIC"_s); });
    FcitxCommits commits;
    if (!bus.connect(service, context, contextInterface, u"CommitString"_s, &commits,
                     SLOT(commit(QString))))
        return false;
    call(context, contextInterface, u"FocusIn"_s);

    // "ni" and a space commit the first candidate, a Chinese character, once the dictionaries
    // are in; before that the keys commit nothing or the letters themselves, and the probe
    // starts again.
    const auto press = [&](uint keysym) {
        // Sends the press, then the release. For Latin letters and the space, the key symbol
        // equals the character's code, so 'n' can be passed as it is.
        for (const bool release : { false, true }) {
            call(context, contextInterface, u"ProcessKeyEvent"_s,
                 { keysym, 0u, 0u, release, 0u });
        }
    };
    const auto composedChinese = [&] {
        // Looks for the Han script because letters passed through as "ni" also arrive as committed
        // text.
        return std::any_of(commits.text.cbegin(), commits.text.cend(),
                           [](QChar c) { return c.script() == QChar::Script_Han; });
    };
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        commits.text.clear();
        // Drops what a failed attempt left half composed; otherwise its letters would run into the
        // next one's.
        call(context, contextInterface, u"Reset"_s);
        // Pinyin for the probe's context, which has the focus.
        call(u"/controller"_s, u"org.fcitx.Fcitx.Controller1"_s, u"SetCurrentIM"_s,
             { u"pinyin"_s });
        press('n');
        press('i');
        press(' ');
        // The wait runs the event loop, through which the commit signal is delivered.
        if (QTest::qWaitFor(composedChinese, 1000)) {
            call(context, contextInterface, u"FocusOut"_s);
            return true;
        }
    }
    return false;
}

// Calls a method of Fcitx5's controller that takes no arguments and returns the first value of the
// reply as text. No value means there is no bus yet, no connection, or an error or empty reply
// within two seconds.
std::optional<QString> ProgramRun::fcitxControllerAnswer(const QString &method)
{
    if (m_busAddress.isEmpty())
        return std::nullopt;
    const QString name = u"mopsel-test-fcitx"_s;
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, name);
    if (!bus.isConnected()) {
        // A connection is kept under its name, so a failed one is removed to let the next call try
        // anew. A good one stays and is used again.
        QDBusConnection::disconnectFromBus(name);
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.fcitx.Fcitx5"_s, u"/controller"_s, u"org.fcitx.Fcitx.Controller1"_s, method);
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst().toString();
}

// Also serves startPinyin() as the sign that Fcitx5 is up, since a value only comes once the
// controller answers.
std::optional<QString> ProgramRun::fcitxInputMethod()
{
    return fcitxControllerAnswer(u"CurrentInputMethod"_s);
}

std::optional<QString> ProgramRun::fcitxInputContexts()
{
    return fcitxControllerAnswer(u"DebugInfo"_s);
}

// Picks the contexts of one program out of Fcitx5's debug text, line by line. The list is empty
// both when the program has none and when Fcitx5 gave no answer.
QList<ProgramRun::FcitxContext> ProgramRun::fcitxInputContextsOf(const QString &program)
{
    QList<FcitxContext> found;
    const std::optional<QString> contexts = fcitxInputContexts();
    if (!contexts)
        return found;
    static const QRegularExpression context(u"IC \\[([0-9a-f]+)\\]"_s);
    // The contexts of a group follow its "Group [x11::0] has …" line; those in no group follow
    // "Input Context without group".
    bool inGroup = false;
    for (const QString &line : contexts->split(u'\n')) {
        if (line.startsWith(u"Group ["_s))
            inGroup = true;
        else if (line.startsWith(u"Input Context without group"_s))
            inGroup = false;
        const QRegularExpressionMatch id = context.match(line);
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        // The program must match a whole field between spaces, so a longer name that begins the
        // same is not taken.
        if (!id.hasMatch() || !fields.contains(u"program:"_s + program))
            continue;
        FcitxContext entry { id.captured(1), 0, fields.contains(u"focus:1"_s), inGroup };
        for (const QString &field : fields) {
            // The digits after "cap:" are hexadecimal: "cap:10000000000" gives 2 to the power of
            // 40, the bit tested in waitForFcitxFocusOnTextFieldOf().
            if (field.startsWith(u"cap:"_s))
                entry.capabilities = field.sliced(4).toULongLong(nullptr, 16);
        }
        found.append(entry);
    }
    return found;
}

bool ProgramRun::fcitxHasInputContextOf(const QString &program)
{
    return !fcitxInputContextsOf(program).isEmpty();
}

bool ProgramRun::waitForFcitxFocusOnTextFieldOf(const QString &program)
{
    // Fcitx's capability bit for a field that takes no input method.
    constexpr quint64 disabled = quint64(1) << 40;
    // A field that takes text is in a group, has told its capabilities and lacks the disabled bit.
    // A context without a "cap:" field keeps 0 and does not pass.
    const auto takesText = [](const FcitxContext &context) {
        return context.inGroup && context.capabilities != 0
            && (context.capabilities & disabled) == 0;
    };
    return QTest::qWaitFor(
        [&] {
            const QList<FcitxContext> contexts = fcitxInputContextsOf(program);
            if (std::any_of(contexts.cbegin(), contexts.cend(), [&](const FcitxContext &context) {
                    return takesText(context) && context.focus;
                }))
                return true;
            // The X message that moved the context into the display's group came after its
            // focus and took it away; the next key the module forwards gives it back.
            if (std::any_of(contexts.cbegin(), contexts.cend(), takesText))
                keys({ u"End"_s });
            return false;
        },
        10000);
}

// Skips the test when the tools are missing. The skip and the ASSERT end only this method, so a
// caller that has more to do must check for them.
void ProgramRun::launchWithPinyin()
{
    if (!pinyinAvailable())
        GTEST_SKIP() << "needs fcitx5 and dbus-daemon (Debian: fcitx5, fcitx5-chinese-addons, "
                     << "fcitx5-frontend-qt6)";
    QProcessEnvironment env = environment();
    // Comes before the launch, because it adds to `env` what the program needs to find the input
    // method.
    ASSERT_TRUE(startPinyin(env));
    launch(env);
}

QString ProgramRun::pinyinState() const
{
    QProcess remote;
    // The tool has to ask on the private bus, whose address is in the environment given to Fcitx5.
    remote.setProcessEnvironment(m_inputMethod.processEnvironment());
    remote.start(u"fcitx5-remote"_s, QStringList());
    // A tool that hangs is killed and waited for, and the empty answer tells the caller that no
    // state was read.
    if (!remote.waitForFinished(5000)) {
        remote.kill();
        remote.waitForFinished(5000);
        return {};
    }
    return QString::fromUtf8(remote.readAllStandardOutput()).trimmed();
}

} // namespace mopsel::test

#include "ProgramRun.moc"
