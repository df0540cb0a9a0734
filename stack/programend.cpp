/*
 * Runs the program's end: first the windows' hook, then the lazily made owner object, then a
 * bounded wait for pool jobs. exitNow ends the process; afterEventLoop ends it only while a job
 * still runs. In that case static destructors are skipped.
 */
#include "stack/programend.h"

#include "stack/instanceguard.h"
#include "stack/timing.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>

namespace programend {
namespace {
QPointer<QObject> g_owner;
std::function<void()> g_windowsEnd;
std::function<void(int, bool)> g_terminator;

void terminate(int code, bool statics)
{
    if (g_terminator) {
        g_terminator(code, statics);
        return;
    }
    // Flushes every C stream, which std::_Exit does not do; std::exit also runs the static
    // destructors.
    std::fflush(nullptr);
    if (statics)
        std::exit(code);
    std::_Exit(code);
}
} // namespace

QObject *owner()
{
    // The QPointer turns null once the owner is deleted, so a call after finishThreads makes a
    // fresh owner.
    if (!g_owner)
        g_owner = new QObject;
    return g_owner;
}

void setWindowsEnd(std::function<void()> end) { g_windowsEnd = std::move(end); }

bool finishThreads()
{
    if (g_windowsEnd)
        g_windowsEnd();
    delete g_owner.data();
    // Every job runs on the global pool.
    return QThreadPool::globalInstance()->waitForDone(timing().jobEndWaitMs);
}

void exitNow(int code)
{
    const bool ended = finishThreads();
    InstanceGuard::releaseCurrent();
    terminate(code, ended);
}

int afterEventLoop(int code)
{
    if (!finishThreads()) {
        InstanceGuard::releaseCurrent();
        terminate(code, false);
    }
    return code;
}

void setTerminator(std::function<void(int, bool)> terminator) { g_terminator = std::move(terminator); }

} // namespace programend
