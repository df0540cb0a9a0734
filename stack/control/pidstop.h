#pragma once
// The stop of an app by its pid file, which a row's stop, a restart and the
// package page's stop before a removal or an update share: as a service
// manager stops a service, the server is asked first (SIGTERM to its main
// process, which ends its workers itself), and what is left of its process
// tree past a grace (timing().stopGraceMs) is ended for good.
#include <QString>

namespace pidstop {

// The process that is provably the app's server now: the one its record
// names while it runs (the panel started it; whatever the pid file holds
// now), else the one its pid file names when that is provably the app's
// own (runstate::provablyOwnProcess). 0 when nothing proves one.
qint64 ownServer(const QString &softname);

enum class Outcome {
    NoPidFile, // nothing at the pid path: nothing runs by it (the row shows the app stopped)
    NotAPidFile, // something at the pid path that is no pid file; left as it is, and said
    Asked, // the server was asked to stop
    Stale, // the pid file stood for nothing of the app's: it was removed
    NamesNoProcess, // the app's own programs run, but nothing proves which one is the server
};
struct Result
{
    Outcome outcome = Outcome::NoPidFile;
    qint64 pid = 0; // the process asked, with Asked
};

// Asks the app's server (ownServer) to stop, and ends what is left of its
// process tree once the grace has passed and that same process still runs;
// the pid file goes once the server has (a server removes its own). The
// pid file is read once, by one rule, whatever it holds: a regular file
// below the install root (not a link) holding a pid number or nothing,
// white space aside; anything else is left as it is, with a line that says
// so. A pid file that stands for nothing of the app's own is removed.
Result askToStop(const QString &softname);
// The same, for callers that only need to know whether anything was done:
// true with Asked and Stale.
bool killAppByPidFile(const QString &softname);

// The one stop policy, whatever road asks: how a server asked to stop ends
// if it does not by itself. A database (its registry group "database") is
// waited for while it shuts down, up to timing().databaseStopMs, and never
// ended by force; any other server is ended for good once
// timing().stopGraceMs has passed.
struct StopPolicy
{
    bool killAfterGrace = true;
    int graceMs = 0; // how long it is waited for before that, or before the wait gives up
};
StopPolicy policyFor(const QString &softname);
// Whether app softname is a database server.
bool isDatabase(const QString &softname);

// Asks process pid, app softname's server, to stop by SIGTERM; where its
// policy says so, what is left of its tree is ended once the grace has
// passed and the same process (by its start) still runs.
void signalStop(const QString &softname, qint64 pid, const QString &pidFile = QString());
// Removes the app's pid file when it still names pid and that process has
// ended: a server killed past its grace leaves it behind.
void removeIfGone(const QString &pidFile, qint64 pid);
// Removes the app's pid file when it stands for nothing of the app's own
// (runstate::stale): after a stop, what the server left behind, or a
// number another process holds now.
void removeIfStale(const QString &softname);

// The line that says the app could not be stopped because its pid file names
// no process of its own.
QString namesNoProcessLine(const QString &fullname, const QString &softname);

} // namespace pidstop
