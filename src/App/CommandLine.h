// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace mopsel::CommandLine {

// What a start asks for, read from its arguments before anything needs a display.
enum class Action {
    run,
    help,
    version,
    // An option the program does not know, or an argument it takes none of: `message` says
    // which, for standard error.
    error,
};

struct Parsed
{
    Action action = Action::run;
    QString message;
};

// The arguments without the program's name. The program's own options, and the few options of
// Qt that the program passes on to Qt (they are listed by helpText()), are accepted; anything
// else is an error.
Parsed parse(const QStringList &arguments);

// The text of --help, for standard output and the manual page.
QString helpText(const QString &programName);
// The text of --version.
QString versionText();

// The status of a start with a usage error.
inline constexpr int usageExitCode = 2;

} // namespace mopsel::CommandLine
