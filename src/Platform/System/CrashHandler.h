// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace mopsel {

// Writes the program's own crash reports. No system crash reporter writes reports for us, and
// the cores that some systems keep hold the process's memory, clipboard content included; so a
// handler of the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) writes a short,
// bounded text report into the crash-reports folder and then lets the signal end the process as
// before, so the exit status and the system's core handling still see the crash.
//
// A report is "Mopsel-<UTC yyyy-MM-dd-HHmmss>-<pid>.crash" (0600): the first line "Mopsel crash
// report", then "version:", "time:", "pid:", "signal:", "code:", "address:", "build-id:" and
// "backtrace:" with at most 64 frames as module, offset and address (symbolised offline against
// the same build by its build id). Nothing else: no registers, memory, environment, command line
// or host names.
//
// Everything the handler needs is prepared by install(); the handler itself calls only
// async-signal-safe functions, allocates nothing and takes no lock. Once a report is written
// the marker of the running program (RunMarker) is removed, since the end is accounted for.
//
// The handler belongs to the process: install() on the GUI thread (whose stack overflow is then
// still reported, on an alternate signal stack), once the data folder is known.
namespace CrashHandler {

struct Config
{
    // The folder the reports go into (created 0700 when missing).
    QString reportsFolder;
    // Removed once a report is written; empty: none.
    QString markerPath;
    QString version;
};

// False in sanitizer builds: the sanitizer's own report says more, and the handler stays out of
// its way.
bool isAvailable();

// Installs the handler (again: with the new configuration). False when it is not available or
// the folder cannot be made (logged).
bool install(const Config &config);

// Puts back the actions that were in place before install(). Nothing when none was installed.
void uninstall();

// The build id of the running executable as lower-case hex, read from its own ELF note; empty
// when it carries none.
QString buildId();

// The report's file name for a crash at `secondsSinceEpoch` (UTC) in process `pid`.
QString reportFileName(qint64 secondsSinceEpoch, qint64 pid);

} // namespace CrashHandler
} // namespace mopsel
