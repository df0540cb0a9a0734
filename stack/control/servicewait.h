#pragma once
// The wait after a start, stop or restart of an app through its service: a
// start ends when the app runs, or as soon as systemd says that the new start
// failed, and then the unit's own journal since that start says why; a stop
// ends once the unit is down and the app no longer runs, and a stop command
// of its that failed is said with the unit's journal since the stop.
#include "stack/control/startfailure.h"

#include <QString>

#include <functional>

namespace servicewait {

// Where the unit stood before the request went out.
struct Before
{
    QString service;
    qint64 mainPid = 0;
    QString invocation; // the id of its last start until then
    startfailure::LogMark errorLog; // the server's own error log
    qint64 journalFrom = 0; // the journal's clock (platform::journalClock) then
    qint64 stopPid = 0; // the process of its stop command's last run until then
};
// Taken just before the request; errorLog is the log the server's
// configuration names ("" for none).
Before mark(const QString &service, const QString &errorLog);

enum class Outcome {
    Reached, // logged as processName + " " + status
    Failed, // the unit's new start failed, or its server ended at once
    RanOut, // the tries ran out
    Rebuilt, // a rebuild renumbered the apps meanwhile
    Superseded, // a later request on the same app took over: its own wait tells
};
// Polls until app i reached status: "Started" by the running test,
// "Restarted" by the running test once the unit is active under a new start
// with a new main process, "Stopped" by the running test once the unit is
// down. The events are served meanwhile, and a click may start another
// request nested in the wait; superseded (asked after every served stretch)
// says when one did that makes this wait moot.
// A stop whose stop command fails (systemd then ends the server by its
// signal, and leaves the unit "failed") has stopFailed told why as soon as
// that is seen, and the unit's failed state is reset once it is down: the
// failure is said, and the unit is listed as any stopped one.
Outcome wait(int i, const QString &processName, const QString &status, const Before &before,
             const std::function<bool()> &superseded = {},
             const std::function<void(const QString &why)> &stopFailed = {});

// Why the start after the mark did not come up: what systemd could not do
// when it could not run the program at all; otherwise by the rule of a
// process start, its journal in place of the error output, then the error
// log; systemd's result when neither says anything. "" when nothing is known.
QString reason(const Before &before);

} // namespace servicewait
