// A self-update's file steps in a process of their own, which dies after a
// chosen step: what a kill -9 leaves on disk, for a test to take up.
//     zelvo_updatestep unpack ROOT ZIP KILL
//     zelvo_updatestep recover ROOT KILL
//     zelvo_updatestep cut ROOT ZIP STEP BYTES
//     zelvo_updatestep download FILE BYTES
// KILL counts the steps from 1 (0: run to the end); the process kills itself
// with SIGKILL after that step. With cut, the file size limit becomes BYTES
// after step STEP, and the next write past it ends the process by SIGXFSZ in
// the middle of that file. With download, the atomic writer writes BYTES
// bytes for FILE, as a download does, and the process is killed before it
// commits. Each step's name is printed as it is passed, one a line.
#include "platform/platform.h"
#include "stack/bytefile.h"
#include "stack/net/selfupdate.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace {
void limitFileSize(long bytes)
{
    // The default action, not the program's ignoring it: the write dies.
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        std::perror("setrlimit");
        std::exit(2);
    }
}
} // namespace

int main(int argc, char **argv)
{
    platform::setUpProcess();
    const auto is = [&](const char *mode, int count) { return argc == count && std::strcmp(argv[1], mode) == 0; };
    const bool unpack = is("unpack", 5);
    const bool recover = is("recover", 4);
    const bool cut = is("cut", 6);
    const bool download = is("download", 4);
    if (!unpack && !recover && !cut && !download) {
        std::fprintf(stderr,
                     "usage: %s unpack ROOT ZIP KILL | recover ROOT KILL | cut ROOT ZIP STEP BYTES | download FILE "
                     "BYTES\n",
                     argv[0]);
        return 2;
    }
    if (download) {
        bytefile::AtomicFile part(QString::fromLocal8Bit(argv[2]), bytefile::AtomicFile::Sync::Fast);
        if (!part.open() || !part.write(QByteArray(std::atoi(argv[3]), 'z')))
            return 1;
        std::raise(SIGKILL);
    }
    const QString root = QString::fromLocal8Bit(argv[2]);
    const int at = std::atoi(argv[cut ? 4 : argc - 1]);
    const long limit = cut ? std::atol(argv[5]) : -1;
    int passed = 0;
    selfupdate::setStepHook([&passed, at, limit](const char *name) {
        std::printf("%s\n", name);
        std::fflush(stdout);
        if (++passed != at)
            return;
        if (limit < 0)
            std::raise(SIGKILL);
        limitFileSize(limit);
    });
    if (recover)
        selfupdate::recoverInterruptedUpdate(root);
    else
        selfupdate::unpackUpdate(root, QString::fromLocal8Bit(argv[3]), QStringLiteral("4.3"), {}, {});
    return 0;
}
