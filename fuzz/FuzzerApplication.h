// SPDX-License-Identifier: GPL-3.0-or-later
// What every fuzzer sets up before its first input.
#pragma once

#include <QByteArray>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QString>

// fontconfig leaks a few hundred bytes of its configuration the first time a font is looked up
// (a drawing with text); LeakSanitizer would blame it on whichever input came last.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace mopsel::fuzz {

inline void startApplication(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // What each refused input would log (an 18 MB log in minutes) slows the run and fills the
    // disk; only critical messages are left. QT_LOGGING_RULES still turns a category on again
    // for looking into one input.
    QLoggingCategory::setFilterRules(
        QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    // Never destroyed: destroyed at exit, it drops Qt's font caches without freeing all they
    // hold, and LeakSanitizer reports that against the last input.
    static const QGuiApplication *const app = new QGuiApplication(*argc, *argv);
    Q_UNUSED(app);
}

} // namespace mopsel::fuzz
