// Program entry: fixes the install root, takes the single-instance guards,
// builds the main window in the bottom-right corner and runs the event loop.
#include "mainwindow/endpolicy.h"
#include "mainwindow/placement.h"
#include "mainwindow/zelvo.h"
#include "platform/platform.h"
#include "stack/globals.h"
#include "stack/instanceguard.h"
#include "stack/programend.h"
#include "stack/packages/leftovers.h"
#include "stack/net/selfupdate.h"
#include "stack/version.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QScreen>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};
volatile sig_atomic_t g_signals = 0;

void onTerminate(int sig)
{
    // A second signal, while the first one's stop of the servers runs, ends
    // the program at once: the servers, each in a session of its own, run on.
    if (g_signals++ > 0) {
        ::signal(sig, SIG_DFL);
        ::raise(sig); // delivered as this handler returns
        return;
    }
    const char c = 1;
    (void)!::write(g_signalPipe[1], &c, 1);
}

// SIGTERM, SIGINT and SIGHUP take the road of Quit, without its question: the
// servers the panel started are stopped by their own stop commands, waited
// for, and the program ends with exit code 1. They are caught before the
// single-instance guards are taken, so that no signal ends the program by its
// default action while it holds them; the event loop serves them once
// serveTerminationSignals has run.
void catchTerminationSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    struct sigaction sa = {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

// From here on any wait of the program serves a signal, the main window's
// constructor included: the window quits as Quit does, the waits end with
// it. Without a window nothing was started: the program just ends.
void serveTerminationSignals(QCoreApplication *app)
{
    if (g_signalPipe[0] < 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char c;
        (void)!::read(g_signalPipe[0], &c, 1);
        if (Zelvo *w = Zelvo::current())
            w->quitOnSignal();
        else
            programend::exitNow(1);
    });
}
} // namespace

int main(int argc, char *argv[])
{
    platform::setUpProcess();
    catchTerminationSignals();
    setRootPath(QDir(QStringLiteral(".")).absolutePath());

    auto *app = new QApplication(argc, argv);
    endpolicy::setUp();
    QCoreApplication::addLibraryPath(rootPath);
    QCoreApplication::setApplicationVersion(programVersion());
    QCoreApplication::setApplicationName(QStringLiteral("ZELVO"));
    QCoreApplication::setOrganizationName(QStringLiteral("Brenvalitor"));
    // Taken now: once a self-update has moved the running file aside, the
    // program's own path leads there.
    selfupdate::captureProgram(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));

    auto *guard = new InstanceGuard(QStringLiteral("iwwoqwa"), 60800);
    const InstanceGuard::Result taken = guard->acquire();
    if (taken != InstanceGuard::Acquired) {
        delete guard;
        delete app;
        if (taken == InstanceGuard::SegmentTaken)
            return 0;
        qDebug().noquote() << "[main] Could not bind to port. Another instance running...";
        return 1;
    }
    // What a killed run's writers left; then a signal that came while the
    // guards were taken or the sweep ran ends the program: nothing was
    // started, and nothing is.
    if (g_signals == 0)
        leftovers::removeAtStart();
    if (g_signals > 0) {
        delete guard;
        delete app;
        return 1;
    }
    serveTerminationSignals(app);

    auto *w = new Zelvo();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    w->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    w->move(bottomRightPosition(area));
    w->show();
    const int code = app->exec();

    // The window cuts its own transfers and jobs; what outlived it (an
    // update check, a window of its own) goes before the statics do.
    delete w;
    const int result = programend::afterEventLoop(code);
    delete guard;
    delete app;
    return result;
}
