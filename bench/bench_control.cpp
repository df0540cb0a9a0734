// The cost of the running-state test on this machine's real /proc, with six
// shown apps: a bare scan of executable names (the floor), the process
// snapshot, the full listing with the pid-file filter, and the non-widget
// part of one main-timer tick (row states, tray actions, request files).
#include "platform/processes.h"
#include "stack/appcontrol.h"
#include "stack/globals.h"
#include "stack/runstate.h"
#include "stack/shownapps.h"
#include "sixapps.h"

#include <QFile>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct SixApps
{
    Fixture fx;
    ShownApps apps;
    SixApps()
    {
        writeSixApps(fx);
        fx.catalogue({});
        apps.buildModel();
        appNames = apps.shownNames.toList();
        runstate::getProcessList(apps);
    }
};

SixApps &fixture()
{
    static SixApps six;
    return six;
}

// The floor: the file name of every /proc/PID/exe link, nothing else; with
// withComm, the short command name of processes whose link cannot be read.
void bareScan(benchmark::State &state, bool withComm)
{
    for (auto _ : state) {
        QString listing;
        DIR *d = ::opendir("/proc");
        while (dirent *e = ::readdir(d)) {
            if (e->d_name[0] < '1' || e->d_name[0] > '9')
                continue;
            char path[300], link[4096];
            std::snprintf(path, sizeof path, "/proc/%s/exe", e->d_name);
            const ssize_t n = ::readlink(path, link, sizeof link);
            if (n <= 0) {
                if (!withComm)
                    continue;
                std::snprintf(path, sizeof path, "/proc/%s/comm", e->d_name);
                const int fd = ::open(path, O_RDONLY);
                const ssize_t c = fd < 0 ? 0 : ::read(fd, link, sizeof link);
                if (fd >= 0)
                    ::close(fd);
                if (c > 0)
                    listing += QString::fromLocal8Bit(link, int(c) - 1) + QLatin1Char('\n');
                continue;
            }
            const QByteArray target(link, int(n));
            listing += QFile::decodeName(target.mid(target.lastIndexOf('/') + 1));
            listing += QLatin1Char('\n');
        }
        ::closedir(d);
        benchmark::DoNotOptimize(listing);
    }
}

void BM_BareScan(benchmark::State &state) { bareScan(state, false); }
void BM_BareScanWithComm(benchmark::State &state) { bareScan(state, true); }

void BM_ProcessNames(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::processNames());
}

void BM_Getprocess(benchmark::State &state)
{
    fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(runstate::getprocess());
}

// As the timer does it: the row states and the tray actions take one listing each.
void BM_TimerTick(benchmark::State &state)
{
    SixApps &six = fixture();
    AppControl control(&six.apps);
    for (auto _ : state) {
        benchmark::DoNotOptimize(runstate::rowStates());
        benchmark::DoNotOptimize(runstate::trayActionState());
        control.reloadApache();
    }
}

// One listing serving both halves of the tick.
void BM_TimerTickOneListing(benchmark::State &state)
{
    SixApps &six = fixture();
    AppControl control(&six.apps);
    for (auto _ : state) {
        const QString listing = runstate::getprocess();
        benchmark::DoNotOptimize(runstate::rowStates(listing));
        benchmark::DoNotOptimize(runstate::trayActionState(listing));
        control.reloadApache();
    }
}

} // namespace

BENCHMARK(BM_BareScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareScanWithComm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessNames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Getprocess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimerTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimerTickOneListing)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
