// A self-update's file steps in a process of their own, which kills itself
// with SIGKILL after a chosen step: what a kill -9 leaves on disk, for a test
// to take up.
//     zelvo_updatestep unpack ROOT ZIP KILL
//     zelvo_updatestep recover ROOT KILL
// KILL counts the steps from 1 (0: run to the end). Each step's name is
// printed as it is passed, one a line.
#include "platform/platform.h"
#include "stack/net/selfupdate.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>

int main(int argc, char **argv)
{
    platform::setUpProcess();
    const bool unpack = argc == 5 && std::strcmp(argv[1], "unpack") == 0;
    const bool recover = argc == 4 && std::strcmp(argv[1], "recover") == 0;
    if (!unpack && !recover) {
        std::fprintf(stderr, "usage: %s unpack ROOT ZIP KILL | recover ROOT KILL\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[2]);
    const int killAt = std::atoi(argv[argc - 1]);
    int passed = 0;
    selfupdate::setStepHook([&passed, killAt](const char *name) {
        std::printf("%s\n", name);
        std::fflush(stdout);
        if (++passed == killAt)
            std::raise(SIGKILL);
    });
    if (unpack)
        selfupdate::unpackUpdate(root, QString::fromLocal8Bit(argv[3]), QStringLiteral("4.3"), {}, {});
    else
        selfupdate::recoverInterruptedUpdate(root);
    return 0;
}
