// One tick of the main window's main timer (row labels, tray actions,
// request files) with six shown apps on this machine's real /proc, offscreen:
// as the timer runs it (one listing shared by the tick) and as three separate
// calls (a listing each for the rows and the tray actions).
#include "mainwindow/zelvo.h"
#include "stack/globals.h"
#include "stack/runstate.h"
#include "sixapps.h"
#include "support/fixture.h"
#include "support/vendorserver.h"

#include <QApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {
Zelvo *g_window = nullptr;

QTimer *mainTimer(Zelvo &w)
{
    for (QTimer *t : w.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        if (t->interval() == 1000)
            return t;
    return nullptr;
}

void BM_WindowTick(benchmark::State &state)
{
    QTimer *timer = mainTimer(*g_window);
    timer->stop(); // only the ticks asked for here
    for (auto _ : state)
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
}

void BM_WindowTickSeparateListings(benchmark::State &state)
{
    for (auto _ : state) {
        g_window->statechange();
        g_window->Actioncheck();
        g_window->reloadApache();
    }
}

void BM_Getprocess(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(runstate::getprocess());
}
} // namespace

BENCHMARK(BM_WindowTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WindowTickSeparateListings)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Getprocess)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    shortenWaits(1, 10);
    Fixture fx;
    for (const char *key : {"VendorApiUrl", "VendorMirrorUrl", "VendorImagesUrl", "VendorSiteUrl", "AutoInstallerUrl"})
        fx.ini(key, VendorServer::unusedAddress());
    writeSixApps(fx);
    Zelvo w;
    w.show();
    g_window = &w;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_window = nullptr;
    return 0;
}
