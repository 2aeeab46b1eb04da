// SPDX-License-Identifier: GPL-3.0-or-later
// What a start reads before its interface: the command line, answered without a display, and
// the folder variables, read by the base-directory rules.
#include <gtest/gtest.h>

#include <map>

#include <QProcess>
#include <QProcessEnvironment>

#include "App/CommandLine.h"
#include "Core/Support/XdgFolders.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

// What one run of the program left behind. A default-made Ran, with -1 and empty texts, is also
// the answer for a run that never started or never ended.
struct Ran
{
    // A normal exit on Linux gives 0 to 255, so -1 can't be mistaken for a code the program
    // returned.
    int exitCode = -1;
    QString out;
    QString err;
};

// The built program without a display: whatever needs one fails at once.
Ran runProgram(const QStringList &arguments)
{
    QProcess program;
    // The rest of the environment is kept, so the program still finds its libraries and its home;
    // only what leads to a display is taken out below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    // A test run often sets this to a platform such as offscreen, which needs no display. Left in,
    // it would let the interface start, and the test would no longer show that the answer comes
    // before it.
    env.remove(u"QT_QPA_PLATFORM"_s);
    program.setProcessEnvironment(env);
    program.start(QString::fromUtf8(MOPSEL_PROGRAM), arguments);
    // False means the 20 seconds ran out or the program could not be started. Killing it and
    // waiting again ends the child before its QProcess is destroyed.
    if (!program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished();
        return {};
    }
    // exitCode() means nothing after a crash, so a crash is given as -1. What was printed up to
    // then is still returned, for the failure messages.
    return { program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
             QString::fromLocal8Bit(program.readAllStandardOutput()),
             QString::fromLocal8Bit(program.readAllStandardError()) };
}

// --help and --version started the interface, which aborted without a display.
TEST(ProgramCommandLine, AnswersHelpAndVersionOnStandardOutputWithoutADisplay)
{
    const Ran help = runProgram({ u"--help"_s });
    EXPECT_EQ(help.exitCode, 0) << qPrintable(help.err);
    EXPECT_TRUE(help.out.startsWith(u"Usage: mopsel [OPTION]...\n"_s)) << qPrintable(help.out);
    EXPECT_TRUE(help.err.isEmpty()) << qPrintable(help.err);
    // Every option the program takes is listed, and so are its files and variables.
    for (const QString &part :
         { u"-h, --help"_s, u"--version"_s, u"-platform NAME"_s, u"-display DISPLAY"_s,
           u"-session ID"_s, u"Mopsel/Mopsel.conf"_s, u"$XDG_DATA_HOME/Mopsel/"_s, u"debug-logs"_s,
           u"MOPSEL_LOG=stderr"_s, u"MOPSEL_DEBUG=1"_s, u"XDG_RUNTIME_DIR"_s, u"HOME"_s }) {
        EXPECT_TRUE(help.out.contains(part)) << qPrintable(part);
    }
    // The short form must give the same text to the last character, so the checks on the long form
    // hold for it too.
    EXPECT_EQ(runProgram({ u"-h"_s }).out, help.out);
    // Every line is whole in a terminal of 80 columns.
    for (const QString &line : help.out.split(u'\n'))
        EXPECT_LE(line.size(), 80) << qPrintable(line);

    const Ran version = runProgram({ u"--version"_s });
    EXPECT_EQ(version.exitCode, 0) << qPrintable(version.err);
    // versionText() is called in the test's own process and compared with what the built program
    // printed. The check after it pins the beginning, which equality alone would not.
    EXPECT_EQ(version.out, CommandLine::versionText());
    EXPECT_TRUE(version.out.startsWith(u"Mopsel "_s));
    EXPECT_TRUE(version.err.isEmpty()) << qPrintable(version.err);
}

TEST(ProgramCommandLine, RefusesWhatItDoesNotKnowOnStandardErrorWithoutADisplay)
{
    struct Case
    {
        const char *name;
        QStringList arguments;
        QString error;
    };
    const Case cases[] = {
        { "unknown long option", { u"--bogus"_s }, u"mopsel: unknown option '--bogus'\n"_s },
        { "unknown short option", { u"-x"_s }, u"mopsel: unknown option '-x'\n"_s },
        { "argument", { u"file.txt"_s }, u"mopsel: unexpected argument 'file.txt'\n"_s },
        { "Qt's option without its value",
          { u"-display"_s },
          u"mopsel: option '-display' needs a value\n"_s },
    };
    for (const Case &c : cases) {
        // The cases share the checks below, so a failure is told apart only by this name.
        SCOPED_TRACE(c.name);
        const Ran ran = runProgram(c.arguments);
        EXPECT_EQ(ran.exitCode, CommandLine::usageExitCode);
        EXPECT_TRUE(ran.out.isEmpty()) << qPrintable(ran.out);
        // The whole of standard error is compared: the error, then the hint, each ending its line.
        // One more warning printed there fails the case.
        EXPECT_EQ(ran.err, c.error + u"Try 'mopsel --help' for more information.\n"_s);
    }
}

// Calls the parser directly, since a command line that gives Action::run would go on to start the
// interface if the program itself were run.
TEST(CommandLineParse, PassesQtsOwnOptionsWithTheirValuesAndStopsAtHelp)
{
    using CommandLine::Action;
    struct Case
    {
        const char *name;
        QStringList arguments;
        Action action;
    };
    // An option's value is taken whatever it looks like: in "-platform --help" the second word is
    // the value, so the action is run. In "-platform xcb --help" the value is xcb, and --help is
    // then read as an option.
    const Case cases[] = {
        { "nothing", {}, Action::run },
        { "platform", { u"-platform"_s, u"xcb"_s }, Action::run },
        { "two dashes", { u"--display"_s, u":1"_s, u"-session"_s, u"abc"_s }, Action::run },
        { "a value that looks like an option", { u"-platform"_s, u"--help"_s }, Action::run },
        { "help after another option", { u"-platform"_s, u"xcb"_s, u"--help"_s }, Action::help },
        { "version", { u"--version"_s }, Action::version },
        { "Qt's unlisted option", { u"-style"_s, u"fusion"_s }, Action::error },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CommandLine::parse(c.arguments).action, c.action);
    }
}

// With HOME and the folder variables unset the history went to the root of the file
// system, and a relative XDG_DATA_HOME put it under the folder the program was started from.
TEST(XdgFoldersReview, IgnoresRelativePathsAndFallsBackToTheAccountsHome)
{
    using Vars = std::map<QByteArray, QByteArray>;
    struct Case
    {
        const char *name;
        // The whole environment the case sees. A name left out is unset, which differs from a name
        // with an empty value.
        Vars variables;
        // The home folder given for the account; an empty string stands for none.
        QString accountHome;
        // The changes as NAME=value or NAME (unset).
        QStringList changes;
        // The messages expected, in order. Variables that are empty or absolute add none.
        QStringList notes;
        // Preset to false, so only the cases without a usable home have to name it.
        bool refused = false;
    };
    // In the last case "share:/usr/share::x" splits into share, /usr/share, an empty entry and x.
    // Only /usr/share stays; share and x are named in the note, the empty entry is dropped without
    // one. "etc" leaves nothing, so XDG_CONFIG_DIRS is expected unset, not set to an empty list.
    const Case cases[] = {
        { "absolute paths stay",
          { { "HOME", "/home/u" }, { "XDG_DATA_HOME", "/data" } },
          u"/home/u"_s,
          {},
          {} },
        { "relative data home",
          { { "HOME", "/home/u" }, { "XDG_DATA_HOME", "data" } },
          u"/home/u"_s,
          { u"XDG_DATA_HOME"_s },
          { u"XDG_DATA_HOME is the relative path \"data\", which is ignored; ~/.local/share is used"_s } },
        { "every home variable relative",
          { { "HOME", "/h" },
            { "XDG_CONFIG_HOME", "c" },
            { "XDG_CACHE_HOME", "./x" },
            { "XDG_STATE_HOME", "s" },
            { "XDG_RUNTIME_DIR", "r" } },
          u"/h"_s,
          { u"XDG_CONFIG_HOME"_s, u"XDG_CACHE_HOME"_s, u"XDG_STATE_HOME"_s, u"XDG_RUNTIME_DIR"_s },
          { u"XDG_CONFIG_HOME is the relative path \"c\", which is ignored; ~/.config is used"_s,
            u"XDG_CACHE_HOME is the relative path \"./x\", which is ignored; ~/.cache is used"_s,
            u"XDG_STATE_HOME is the relative path \"s\", which is ignored; ~/.local/state is used"_s,
            u"XDG_RUNTIME_DIR is the relative path \"r\", which is ignored; a private folder of "
            "Qt's own is used"_s } },
        { "empty counts as unset, quietly",
          { { "HOME", "/h" }, { "XDG_DATA_HOME", "" } },
          u"/h"_s,
          { u"XDG_DATA_HOME"_s },
          {} },
        { "no HOME",
          {},
          u"/home/account"_s,
          { u"HOME=/home/account"_s },
          { u"HOME is not set; the account's home folder /home/account from the password "
            "database is used"_s } },
        { "relative HOME",
          { { "HOME", "home" } },
          u"/home/account"_s,
          { u"HOME=/home/account"_s },
          { u"HOME is the relative path \"home\"; the account's home folder /home/account from "
            "the password database is used"_s } },
        { "no home at all", {}, QString(), {}, {}, true },
        { "relative account home", {}, u"home"_s, {}, {}, true },
        { "relative entries of the lists",
          { { "HOME", "/h" },
            { "XDG_DATA_DIRS", "share:/usr/share::x" },
            { "XDG_CONFIG_DIRS", "etc" } },
          u"/h"_s,
          { u"XDG_DATA_DIRS=/usr/share"_s, u"XDG_CONFIG_DIRS"_s },
          { u"XDG_DATA_DIRS names the relative path(s) \"share\", \"x\", which are ignored"_s,
            u"XDG_CONFIG_DIRS names the relative path(s) \"etc\", which are ignored"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both sources are handed in as functions, so the result depends on the case and not on
        // the environment or account of whoever runs the test.
        const XdgFolders::Review review = XdgFolders::review(
            [&](const char *name) -> std::optional<QByteArray> {
                const auto it = c.variables.find(name);
                // Unset must stay apart from empty: a missing XDG_DATA_HOME expects no change,
                // while an empty one expects a change that unsets it.
                if (it == c.variables.end())
                    return std::nullopt;
                return it->second;
            },
            [&] { return c.accountHome; });
        EXPECT_EQ(review.refusal.has_value(), c.refused);
        // After a refusal only its advice is checked; changes and notes are not compared.
        if (c.refused) {
            EXPECT_TRUE(review.refusal->contains(u"Set HOME to your home folder"_s));
            continue;
        }
        // Each change becomes one text to compare: without a value "XDG_DATA_HOME", with one
        // "HOME=/home/account". An empty value would give "NAME=", so it can't pass for unset.
        QStringList changes;
        for (const XdgFolders::Change &change : review.changes)
            changes.append(
                QString::fromLatin1(change.name)
                + (change.value ? u"="_s + QString::fromUtf8(*change.value) : QString()));
        // The lists are compared in order, so changes reported in another order fail as well.
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(review.notes, c.notes);
    }
}

} // namespace
} // namespace mopsel
