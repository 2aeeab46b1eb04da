// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>

#include <QApplication>
#include <QFileInfo>
#include <QStringList>

#include "App/AppDelegate.h"
#include "App/CommandLine.h"
#include "Core/Support/XdgFolders.h"

int main(int argc, char *argv[])
{
    // The command line is answered before anything needs a display: --help and --version work
    // in a terminal without one, and a mistyped option ends with its error instead of a start.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QString programName = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName()
                                         : QStringLiteral("mopsel");
    const mopsel::CommandLine::Parsed parsed = mopsel::CommandLine::parse(arguments);
    switch (parsed.action) {
    case mopsel::CommandLine::Action::help:
        std::fputs(qPrintable(mopsel::CommandLine::helpText(programName)), stdout);
        return 0;
    case mopsel::CommandLine::Action::version:
        std::fputs(qPrintable(mopsel::CommandLine::versionText()), stdout);
        return 0;
    case mopsel::CommandLine::Action::error:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n",
                     qPrintable(programName), qPrintable(parsed.message), qPrintable(programName));
        return mopsel::CommandLine::usageExitCode;
    case mopsel::CommandLine::Action::run:
        break;
    }

    // The folder variables are set right before anything (Qt included) reads them, while the
    // process has one thread.
    const mopsel::XdgFolders::Review folders = mopsel::XdgFolders::reviewProcess();
    if (folders.refusal) {
        std::fprintf(stderr, "%s\n", qPrintable(*folders.refusal));
        return 1;
    }
    mopsel::XdgFolders::apply(folders);

    // No Qt::AA_ShareOpenGLContexts: it alone makes the application object create a global
    // OpenGL context, which loads the OpenGL driver at launch. The web preview's engine, the one
    // user of shared contexts, is loaded with the first web preview and draws without them.
    QApplication app(argc, argv);
    mopsel::AppDelegate::Options options;
    options.environmentNotes = folders.notes;
    options.holdHistoryRest = qEnvironmentVariableIsSet("MOPSEL_HOLD_HISTORY_REST");
    mopsel::AppDelegate delegate(std::move(options));
    if (!delegate.start())
        return delegate.exitCode();
    return QApplication::exec();
}
