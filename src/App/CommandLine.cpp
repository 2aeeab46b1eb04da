// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/CommandLine.h"

#include "UI/Shared/BuildInfo.h"

using namespace Qt::StringLiterals;

namespace mopsel::CommandLine {

namespace {

// Qt's own options that make sense for this program; each takes a value. Qt reads them itself
// (with one dash or two); -session is what a session manager adds when it starts the program
// again.
const QStringList qtOptionsWithValue { u"platform"_s, u"display"_s, u"session"_s };

} // namespace

// Walks the list once from the left and returns at the first argument that settles the outcome, so
// order decides: `--version --bogus` gives version, `--bogus --version` gives the error. Only a Qt
// option with its value lets the loop go on. An empty list, or one made up of such pairs alone,
// therefore ends in the default Action::run with no message.
Parsed parse(const QStringList &arguments)
{
    Parsed parsed;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"-h" || argument == u"--help")
            return { Action::help, {} };
        if (argument == u"--version")
            return { Action::version, {} };
        QString name = argument;
        // Both spellings are brought to one dash on a copy: "--platform" and "-platform" each
        // leave "platform" after mid(1) below, while `argument` keeps what was typed for the
        // messages. The whole rest must match, so "--platform=xcb" is not found in the list and
        // ends as an unknown option.
        if (name.startsWith(u"--"))
            name.remove(0, 1);
        if (name.startsWith(u'-') && qtOptionsWithValue.contains(name.mid(1))) {
            // The value has to be an argument of its own. With just "-display", i + 1 is 1 and the
            // size is 1, so it is missing. What the value looks like is not checked: in `-display
            // --help` the second word is the value and no help is shown.
            if (i + 1 >= arguments.size())
                return { Action::error, u"option '%1' needs a value"_s.arg(argument) };
            // Steps over the value; the loop's own increment then reaches the next option. Without
            // this, "xcb" in `-platform xcb` would be reported as an unexpected argument.
            ++i;
            continue;
        }
        // A lone "-" has size 1 and is treated as an unexpected argument, like an empty string or
        // a plain word.
        if (argument.startsWith(u'-') && argument.size() > 1)
            return { Action::error, u"unknown option '%1'"_s.arg(argument) };
        return { Action::error, u"unexpected argument '%1'"_s.arg(argument) };
    }
    return parsed;
}

// The option list here is written by hand and has to be kept in step with parse() and
// qtOptionsWithValue. arg() replaces %1 wherever it stands, so a percent sign followed by a digit
// cannot be used as plain text.
QString helpText(const QString &programName)
{
    return u"Usage: %1 [OPTION]...\n"
           "Mopsel, a clipboard manager for Linux desktops (X11).\n"
           "\n"
           "Mopsel keeps a history of what you copy (text, links, pictures, files, colours)\n"
           "and brings it back in a panel that a hot key opens and closes (Ctrl+Alt+V by\n"
           "default): search it, paste an earlier copy into the program you work in, keep\n"
           "favourites on boards. A second hot key (Ctrl+Alt+C) collects copies into a\n"
           "paste stack. Mopsel lives in the system tray; starting it again while it runs\n"
           "shows the running one's panel.\n"
           "\n"
           "Options:\n"
           "  -h, --help           show this help and end\n"
           "      --version        show the version and end\n"
           "  -platform NAME       the Qt platform plug-in (default: xcb, the X11 one)\n"
           "  -display DISPLAY     the X display to use (default: $DISPLAY)\n"
           "  -session ID          the session to restore, given by a session manager\n"
           "\n"
           "Files:\n"
           "  $XDG_CONFIG_HOME/Mopsel/Mopsel.conf\n"
           "      the settings (default ~/.config/Mopsel/Mopsel.conf)\n"
           "  $XDG_DATA_HOME/Mopsel/\n"
           "      the data folder (default ~/.local/share/Mopsel): the history database\n"
           "      mopsel.sqlite3, copied pictures and files, caches and crash reports\n"
           "  $XDG_DATA_HOME/Mopsel/debug-logs/\n"
           "      the debug log, written while debug mode is on\n"
           "  $XDG_CONFIG_HOME/autostart/mopsel.desktop\n"
           "      written while \"Launch at login\" is on\n"
           "  $XDG_RUNTIME_DIR/mopsel.lock, $XDG_RUNTIME_DIR/mopsel.socket\n"
           "      the running instance's lock and the channel a second start uses\n"
           "\n"
           "Log:\n"
           "  Mopsel logs to the systemd journal when one runs (journalctl -t mopsel), else\n"
           "  to standard error. It never logs what was copied.\n"
           "\n"
           "Environment:\n"
           "  MOPSEL_LOG=stderr    log to standard error even when a journal runs\n"
           "  MOPSEL_DEBUG=1       debug mode for this run: more detail in the log, and the\n"
           "                       debug log file\n"
           "  XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR\n"
           "                       where the files above live; a relative path is ignored\n"
           "  HOME                 the home folder; without it, the account's home folder\n"
           "  DISPLAY              the X display\n"_s.arg(programName);
}

QString versionText()
{
    QString text = u"Mopsel "_s + QString::fromUtf8(BuildInfo::version);
    // An empty build number drops the whole bracket. Version 1.2 with build 34 gives "Mopsel 1.2
    // (build 34)", without a build "Mopsel 1.2", each ended by a newline.
    if (const QString build = QString::fromUtf8(BuildInfo::buildNumber); !build.isEmpty())
        text += u" (build "_s + build + u')';
    return text + u'\n';
}

} // namespace mopsel::CommandLine
