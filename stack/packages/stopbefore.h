#pragma once
// The stop of a package's running server before its files are deleted
// (a removal) or replaced (an update), and the check afterwards that nothing
// of it still runs: nothing is touched under a server that runs.
#include "stack/packages/packageprocesses.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace stopbefore {

enum class State {
    Clear, // nothing of the package runs: its files may go
    OwnerGone, // the owner went during the wait: nothing more is done
    StillRuns, // a process of the package runs after the stop and its wait
};
struct Outcome
{
    State state = State::Clear;
    packageprocesses::Process process; // StillRuns: the first one found
};

// Stops each app of apps with stop and, when stopOwn and a process of
// softname runs (a version that is no row of the main window, a server that
// lost its pid file), softname too; a package stopped by its pid file has
// the processes that file does not name asked to end the same way where
// they are provably its own (packageprocesses::Process::own), and killed
// when they are still there once the stop's grace has passed; the others
// are never signalled. After any stop the 2 seconds a stop is given pass
// (the event loop runs). Then no process of softname may run, its own or one that may
// be its own.
Outcome stopAndCheck(const QString &softname, const QStringList &apps, bool stopOwn, const QObject *owner,
                     const std::function<void(const QString &app)> &stop);

} // namespace stopbefore
