// The main timer's cost, side by side in one run: the bare scan of /proc
// (the floor to compare with), the process listing, getprocess, one tick of
// the stack (row states, tray actions, request files) with 6 and 100 shown
// apps, the same tick over a simulated /proc of about 2,000 processes, and
// one whole tick of the main window (offscreen) with 6 and 100 shown apps.
//
//   build/bench/bench_control [--benchmark_filter=...]
#include "mainwindow/zelvo.h"
#include "platform/processes.h"
#include "stack/control/appcontrol.h"
#include "stack/globals.h"
#include "stack/control/runstate.h"
#include "stack/shownapps.h"
#include "support/fakeproc.h"
#include "support/fixture.h"
#include "support/stackapps.h"
#include "support/timingoverride.h"
#include "devkit/vendorserver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

// An install root with the shared stack and as many more servers as make
// shown apps in all; the running-state tables are set up for it on use.
struct Root
{
    Fixture fx;
    ShownApps apps;
    explicit Root(int shown)
    {
        for (const char *key :
             {"VendorApiUrl", "VendorMirrorUrl", "VendorImagesUrl", "VendorSiteUrl", "AutoInstallerUrl"})
            fx.ini(key, VendorServer::unusedAddress());
        stackapps::write(fx, QString::fromLatin1(stackapps::kDefaultApacheStart), shown - 3);
        fx.catalogue({});
        apps.buildModel();
    }
    void use()
    {
        setRootPath(fx.root());
        QDir::setCurrent(fx.root());
        appNames = apps.shownNames.toList();
        appProcessMap.clear();
        appSoftnameMap.clear();
        runstate::getProcessList(apps);
    }
};

Root &root(int shown)
{
    static std::map<int, std::unique_ptr<Root>> roots;
    auto &r = roots[shown];
    if (!r)
        r = std::make_unique<Root>(shown);
    r->use();
    return *r;
}

// About 2,000 processes in the proportions of a desktop machine: most are
// kernel threads, a few belong to other users or have ended.
const FakeProc &twoThousand()
{
    static FakeProc p;
    static const bool made = [] {
        int pid = 2;
        for (int k = 0; k < 1500; ++k)
            p.kernelThread(pid++, QString("kworker/%1:1").arg(k % 8));
        for (int k = 0; k < 400; ++k)
            p.process(pid++, k % 50 == 0 ? "/srv/apache/bin/httpd.exe" : QString("/usr/bin/program%1").arg(k), 1);
        for (int k = 0; k < 60; ++k)
            p.otherUser(pid++, QString("daemon%1").arg(k));
        for (int k = 0; k < 40; ++k)
            p.zombie(pid++, QString("ended%1").arg(k));
        return true;
    }();
    Q_UNUSED(made);
    return p;
}

QString procRoot(int which) { return which == 0 ? QStringLiteral("/proc") : twoThousand().path(); }

// Today's floor: the file name of every PID/exe link, and where that cannot
// be read the short command name, with a formatted path for each read.
void bareScan(benchmark::State &state, bool withComm)
{
    const QByteArray dir = QFile::encodeName(procRoot(int(state.range(0))));
    for (auto _ : state) {
        QString listing;
        DIR *d = ::opendir(dir.constData());
        while (dirent *e = ::readdir(d)) {
            if (e->d_name[0] < '1' || e->d_name[0] > '9')
                continue;
            char path[4096], link[4096];
            std::snprintf(path, sizeof path, "%s/%s/exe", dir.constData(), e->d_name);
            const ssize_t n = ::readlink(path, link, sizeof link);
            if (n <= 0) {
                if (!withComm)
                    continue;
                std::snprintf(path, sizeof path, "%s/%s/comm", dir.constData(), e->d_name);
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

void BM_BareScan(benchmark::State &state) { bareScan(state, true); }
void BM_BareScanExeOnly(benchmark::State &state) { bareScan(state, false); }

void BM_ProcessListing(benchmark::State &state)
{
    const QString dir = procRoot(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::processListing(dir));
}

void BM_Getprocess(benchmark::State &state)
{
    root(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(runstate::getprocess());
}

// The stack's part of one tick as the window runs it: one listing for the
// rows and the tray actions, then the request files.
void stackTick(benchmark::State &state, const QString &dir)
{
    Root &r = root(int(state.range(0)));
    AppControl control(&r.apps);
    for (auto _ : state) {
        const QString listing = runstate::getprocess(dir);
        benchmark::DoNotOptimize(runstate::rowStates(listing));
        benchmark::DoNotOptimize(runstate::trayActionState(listing));
        control.reloadApache();
    }
}

void BM_Tick(benchmark::State &state) { stackTick(state, QStringLiteral("/proc")); }
void BM_Tick2000Processes(benchmark::State &state) { stackTick(state, twoThousand().path()); }

QTimer *mainTimer(Zelvo &w)
{
    for (QTimer *t : w.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        if (t->interval() == 1000)
            return t;
    return nullptr;
}

// One whole tick of the window's main timer: row labels and buttons, tray
// actions, request files.
void BM_WindowTick(benchmark::State &state)
{
    root(int(state.range(0)));
    Zelvo w;
    w.show();
    QTimer *timer = mainTimer(w);
    timer->stop(); // only the ticks asked for here
    for (auto _ : state)
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
}

} // namespace

// Argument 0: this machine's /proc; 1: the simulated one of about 2,000 processes.
BENCHMARK(BM_BareScan)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareScanExeOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessListing)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// Argument: shown apps.
BENCHMARK(BM_Getprocess)->Arg(6)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tick)->Arg(6)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tick2000Processes)->Arg(6)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowTick)->Arg(6)->Arg(100)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TimingOverride timing;
    timing.waits(1, 10);
    const QString cwd = QDir::currentPath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    QDir::setCurrent(cwd);
    return 0;
}
