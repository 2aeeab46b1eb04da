// SPDX-License-Identifier: GPL-3.0-or-later
// A small program for the crash tests: takes the start-up's crash reporting into the data folder
// given, then does what its first argument says: "segv" writes through a null pointer, "abort"
// aborts, "recurse" recurses without end on the main thread, "run" waits to be killed, "quit"
// ends on purpose.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <QCoreApplication>

#include "App/CrashReporting.h"

namespace {

// Always true; the compiler cannot know, so it keeps the recursion.
volatile bool keepRecursing = true;

__attribute__((noinline)) int recurse(int depth)
{
    volatile char frame[512];
    frame[0] = char(depth);
    if (!keepRecursing)
        return 0;
    // Used after the call, so the call cannot become a jump.
    return recurse(depth + 1) + frame[0];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 64;
    mopsel::CrashReporting reporting({ .dataFolder = QString::fromLocal8Bit(argv[2]),
                                       .version = QStringLiteral("9.9.9"),
                                       .installHandler = true });
    const char *mode = argv[1];
    if (std::strcmp(mode, "segv") == 0) {
        volatile int *nowhere = nullptr;
        *nowhere = 1;
    } else if (std::strcmp(mode, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(mode, "recurse") == 0) {
        return recurse(0);
    } else if (std::strcmp(mode, "run") == 0) {
        std::puts("ready");
        std::fflush(stdout);
        for (;;)
            ::pause();
    } else if (std::strcmp(mode, "quit") == 0) {
        reporting.end();
        return 0;
    }
    return 65;
}
