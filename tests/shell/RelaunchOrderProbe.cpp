// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for the relaunched program in the relaunch helper's tests (the helper starts only a
// real executable, so a script cannot): writes into the file named first whether the process
// named second was still there when it started, then stays up for the seconds named third, as
// a program that came up does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// Whether a process with that id runs: a zombie has ended (its parent just has not asked yet).
bool running(long pid)
{
    std::FILE *status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status)
        return false;
    bool zombie = false;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "State:", 6) == 0) {
            zombie = std::strchr(line + 6, 'Z') != nullptr;
            break;
        }
    }
    std::fclose(status);
    return !zombie;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const long old = std::atol(argv[2]);
    const bool oldThere = old > 0 && running(old);
    std::FILE *record = std::fopen(argv[1], "w");
    if (!record)
        return 1;
    std::fputs(oldThere ? "the old process was there\n" : "the old process was gone\n", record);
    std::fclose(record);
    sleep(static_cast<unsigned>(std::atoi(argv[3])));
    return 0;
}
