// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace mopsel::test {

// What a test of the built program asks of its surroundings.
struct ProgramRunOptions
{
    // Desktop tools the test drives; it is skipped when one is missing.
    QStringList tools { QStringLiteral("xdotool"), QStringLiteral("xclip"),
                        QStringLiteral("sqlite3") };
    // Folders made in the home besides data, config and runtime.
    QStringList folders;
    // The settings file says onboarding is done; without it no settings are written at all.
    bool onboarded = true;
    // Interface animations and sound effects off.
    bool quiet = true;
    // The keyboard tests' receiving window starts with the fixture and is the paste target.
    bool receiver = true;
    // MOPSEL_DEBUG=1: info lines such as "panel shown" reach the log.
    bool debugLog = true;
    // How long the program and the other processes get to end before they are killed.
    int stopTimeoutMs = 20000;
    // xdotool arguments run at the end to let go of whatever a failed test left held.
    QStringList release { QStringLiteral("keyup"), QStringLiteral("ctrl"), QStringLiteral("alt"),
                          QStringLiteral("shift"), QStringLiteral("v") };
};

// The built program on the X server, driven from outside as a user drives it: a private home
// (data, config and a 0700 runtime folder), a settings file without onboarding, the receiving
// window of the keyboard tests' helper, the program started with its log on standard error,
// copies made with xclip, keys pressed with xdotool, the history read with the sqlite3 command.
class ProgramRun : public ::testing::Test
{
protected:
    ProgramRun();
    ~ProgramRun() override;

    void SetUp() override;
    void TearDown() override;

    // The interface language written as appLanguage when not empty.
    virtual QString languageSetting() const { return {}; }
    // More settings written before the program first starts.
    virtual void writeSettings(QSettings &) { }
    // The program started: the one built beside the tests unless a test runs another build.
    virtual QString program() const;
    // Processes of the test's own, ended after the program and the receiver.
    virtual QList<QProcess *> extraProcesses() { return {}; }

    // A new empty home with its folders (SetUp makes the first).
    void freshHome();
    QString path(const QString &relative) const;
    QString settingsFile() const;
    void setSetting(const QString &key, const QVariant &value);
    QVariant setting(const QString &key) const;

    // The program's environment: the private home, the xcb platform, the log on stderr.
    QProcessEnvironment environment() const;
    // Starts the program and waits for its "launch finished".
    void launch(const QProcessEnvironment &env);
    void launch() { launch(environment()); }
    // Ends the program, killed when it does not end in time.
    void stopProgram();

    // The program's log so far.
    const QByteArray &log();
    bool waitForLog(const QByteArray &text, int timeoutMs = 5000, qsizetype after = 0);
    // Waits until `text` stands at least `count` times in the log.
    bool waitForLogCount(const QByteArray &text, qsizetype count, int timeoutMs);
    // Waits until the window titled `title`, shown after `after` bytes of the log, is settled
    // where the program placed it: a move made before then is put back.
    bool waitForPlacementSettled(const QString &title, qsizetype after = 0);

    // Where the log last put something on the screen after `after`: `line` is a pattern whose
    // two groups are the x and y of a line such as "bar emoji toggle at 944,510". Waited for
    // until that place lies in a visible window of the program, since a window the window
    // manager is still placing reports its widgets again once placed. A failure and (0, 0) when
    // none comes.
    QPoint reportedPlace(const QString &line, qsizetype after, int timeoutMs = 10000);
    // Where the log last put something in one of the program's windows after `after`, for a
    // click with xdotool's --window: `line` as above, for a line such as "settings tab
    // settings.backup at 344,25 in its window". Waited for until the last such place is one
    // `accept` takes (any when not given). A failure and (0, 0) when none comes.
    QPoint reportedPlaceInWindow(const QString &line, qsizetype after,
                                 const std::function<bool(QPoint)> &accept = {},
                                 int timeoutMs = 10000);

    // The keyboard tests' receiving window, started (with the helper's `options`, in the
    // environment m_receiver was given) and found by its title; one started before is ended.
    void startReceiver(const QStringList &options = {});
    QStringList lines();
    QStringList pasted();
    QString typed();

    // The sqlite3 command on the program's database.
    QString sql(const QString &statement, int *exitCode = nullptr) const;
    // The history, newest first as the panel shows it.
    QStringList history() const;
    // Puts `bytes` on the clipboard with xclip, as `target` when given.
    void putOnClipboard(const QByteArray &bytes, const QString &target = {});
    // Copies `text` and waits for it on top of the history.
    void copy(const QString &text);

    void xdotool(const QStringList &arguments);
    void keys(const QStringList &names);
    void typeText(const QString &text);
    // The panel's hot key as a hand presses it: each key down, then each key up.
    void pressHotKey();
    // The hot key over the active receiver, until the panel holds the keyboard and has drawn
    // its first frame (the debug log tells both).
    void openPanel();
    // How often the panel reported the keyboard (or the focus) taken, for a wait on the next.
    qsizetype keyboardTakenCount();
    bool waitForKeyboardTaken(qsizetype before, int timeoutMs = 10000);
    QString activeWindow() const;
    QString activeWindowName() const;
    // The screen as `name`.png where MOPSEL_SCREENSHOT_DIR says, when it says.
    void screenshot(const QString &name) const;

    // A tray for the program's status icon.
    void startTrayer();
    // Opens the status menu with a right click on the program's tray icon (the window of class
    // "mopsel" that a tray host shows) and clicks `entry` ("settings", "stats", … as the menu
    // names its entries in the debug log) where the menu says it lies once drawn. The pointer
    // stays in the menu, beside the icon, so a window the entry opens comes up on the icon's
    // monitor. False when no icon, no menu or no such entry showed.
    bool chooseFromStatusMenu(const QString &entry);
    // Fcitx5 is installed with a session bus daemon.
    static bool pinyinAvailable();
    // Fcitx5 on a private session bus with Pinyin as its input method; `env` gets the bus and
    // the input module for the program. False when a piece did not start.
    bool startPinyin(QProcessEnvironment &env);
    // What Fcitx5 started by startPinyin names its current input method (that of the input
    // context that last had the focus); nothing while it does not answer.
    std::optional<QString> fcitxInputMethod();
    // Whether Pinyin composes in Fcitx5 of startPinyin: a probe input context of its own types
    // "ni" and a space through Fcitx's bus interface, again and again, until the space commits
    // a Chinese character (the dictionaries are in) or a minute has passed.
    bool pinyinComposes();
    // Fcitx5's own account of its input contexts (Controller1.DebugInfo), one line each:
    //   IC [uuid] program:mopsel frontend:dbus cap:… focus:1
    // Nothing while it does not answer.
    std::optional<QString> fcitxInputContexts();
    // Whether Fcitx5 of startPinyin has an input context of `program` (the name of the
    // program's executable). Whether that context has Fcitx's focus is no sign of readiness:
    // Qt's Fcitx module moves a fresh context into the display's focus group by an X message
    // while it gives it the focus over the bus, and Fcitx takes the focus away again when the X
    // message comes second; the module gives it back with the next key it forwards.
    bool fcitxHasInputContextOf(const QString &program);
    // One input context of Fcitx5's account: its capabilities as the program's input module
    // set them (none until the module has taken the context's creation in), whether it has
    // Fcitx's focus, and whether it is in the display's focus group (the module moves it there by
    // an X message, which takes the focus from it when it comes after the focus).
    struct FcitxContext
    {
        QString id;
        quint64 capabilities = 0;
        bool focus = false;
        bool inGroup = false;
    };
    QList<FcitxContext> fcitxInputContextsOf(const QString &program);
    // Waits until Fcitx5's focus is on an input context of `program` that the program's input
    // module has taken in (it sets the capabilities once it has), moved into the display's group
    // and set up for a field that takes text: that of the window with the keyboard, whose keys
    // the module forwards through it from then on. Before, a key goes straight to the window and
    // past Fcitx, and Fcitx's state answers for another context of the program (the panel's,
    // made as it gives way to an editor, may be listed first). End, pressed while such a context
    // is listed without the focus, is forwarded with the focus; a field where a test types keeps
    // its cursor at the end.
    bool waitForFcitxFocusOnTextFieldOf(const QString &program);
    // The program launched with Pinyin as its input method; the test is skipped when Fcitx5 or
    // a session bus daemon is not installed.
    void launchWithPinyin();
    // Fcitx5's state for the field that holds the keyboard, from fcitx5-remote: "2" with Pinyin
    // on, "1" with an input context but Pinyin off, "0" without one.
    QString pinyinState() const;

    // Set by a test's constructor.
    ProgramRunOptions m_options;
    std::unique_ptr<QTemporaryDir> m_home;
    QProcess m_program;
    QProcess m_receiver;
    QProcess m_trayer;
    QProcess m_bus;
    QProcess m_inputMethod;
    // The private session bus of startPinyin.
    QString m_busAddress;
    QByteArray m_log;
    QByteArray m_received;
    QString m_receiverId;

private:
    void end(QProcess &process) const;
    // The first value of a call to Fcitx5's controller on the test's bus; none without an answer.
    std::optional<QString> fcitxControllerAnswer(const QString &method);
};

} // namespace mopsel::test
