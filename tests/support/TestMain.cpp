// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QStandardPaths>

#include <memory>

#include "Core/Support/RuntimeModule.h"

// One main for the three kinds of tests. Plain and widget tests always run on the offscreen
// platform; X11 tests run on the X server given by DISPLAY and skip themselves without one.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#if defined(MOPSEL_TEST_KIND_X11)
    const bool hasDisplay = !qEnvironmentVariableIsEmpty("DISPLAY");
    qputenv("QT_QPA_PLATFORM", hasDisplay ? "xcb" : "offscreen");
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QStandardPaths::setTestModeEnabled(true);
    // The program's modules lie beside the built program, not beside the test.
    mopsel::RuntimeModule::setProgramFolder(QStringLiteral(MOPSEL_PROGRAM_DIR));
    QCoreApplication::setOrganizationName(QStringLiteral("MopselTests"));
    QCoreApplication::setApplicationName(QStringLiteral("MopselTests"));
#if defined(MOPSEL_TEST_KIND_CORE)
    QGuiApplication app(argc, argv);
#else
    QApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
