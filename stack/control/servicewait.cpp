#include "stack/control/servicewait.h"

#include "platform/services.h"
#include "stack/control/runstate.h"
#include "stack/shownapps.h"
#include "stack/timing.h"
#include "stack/waits.h"

#include <optional>

namespace servicewait {

namespace {

// A start of the unit after the mark ended without a running server.
bool startEnded(const platform::UnitStatus &now, const Before &before)
{
    if (now.invocation.isEmpty() || now.invocation == before.invocation)
        return false; // the request has not reached the unit yet
    return now.activeState == QLatin1String("failed") || now.activeState == QLatin1String("inactive");
}

bool newServerRuns(const platform::UnitStatus &now, const Before &before)
{
    return now.activeState == QLatin1String("active") && now.invocation != before.invocation && now.mainPid > 0 &&
           now.mainPid != before.mainPid;
}

// Down: neither running nor on its way up or down. Where systemd gave no
// answer the running test alone decides.
bool unitDown(const platform::UnitStatus &now)
{
    return now.activeState.isEmpty() || now.activeState == QLatin1String("inactive") ||
           now.activeState == QLatin1String("failed");
}

// Why the stop command of the stop after the mark failed: the line of the
// unit's journal since the mark that says why (the server's own lines left
// out: it is told to end meanwhile), or how the command ended. "" while it
// has not ended, or when it ended well.
QString stopFailure(const platform::UnitStatus &now, const Before &before)
{
    if (now.stopPid <= 0 || now.stopPid == before.stopPid || (!now.stopBySignal && now.stopStatus == 0))
        return QString();
    return startfailure::commandFailure(platform::serviceJournal(now.invocation, before.journalFrom, before.mainPid),
                                        QStringLiteral("stop"), now.stopBySignal, now.stopStatus);
}

} // namespace

Before mark(const QString &service, const QString &errorLog)
{
    // Taken first: what the request brings reaches the journal later.
    const qint64 clock = platform::journalClock();
    const platform::UnitStatus now = platform::serviceStatus(service);
    return {service, now.mainPid, now.invocation, startfailure::mark(errorLog), clock, now.stopPid};
}

Outcome wait(int i, const QString &processName, const QString &status, const Before &before,
             const std::function<bool()> &superseded, const std::function<void(const QString &why)> &stopFailed)
{
    const Timing &t = timing();
    const quint64 build = rebuildCount();
    const bool restart = status == QLatin1String("Restarted");
    const bool stop = status == QLatin1String("Stopped");
    bool failureSaid = false;
    // Each question to systemd and each pause serve the events.
    const auto interrupted = [&]() -> std::optional<Outcome> {
        if (rebuildCount() != build)
            return Outcome::Rebuilt;
        if (superseded && superseded())
            return Outcome::Superseded;
        return std::nullopt;
    };
    for (int k = 0; k < t.statusTries; ++k) {
        const platform::UnitStatus now = platform::serviceStatus(before.service);
        if (const auto out = interrupted())
            return *out;
        if (!stop && startEnded(now, before))
            return Outcome::Failed;
        // Said before "Stopped", as the server's end follows from it.
        if (stop && !failureSaid) {
            const QString why = stopFailure(now, before);
            if (!why.isEmpty()) {
                failureSaid = true;
                if (stopFailed)
                    stopFailed(why);
                if (const auto out = interrupted())
                    return *out;
            }
        }
        // The old server may still run while systemd stops it; and while
        // the new one comes up, before its pid file is there, the running
        // test reads it as stopped.
        const bool unitThere = stop ? unitDown(now) : !restart || newServerRuns(now, before);
        if (unitThere && runstate::status(i, processName, status)) {
            if (failureSaid && now.activeState == QLatin1String("failed"))
                platform::resetFailedUnit(before.service);
            return Outcome::Reached;
        }
        waits::msDelay(t.statusIntervalMs);
        if (const auto out = interrupted())
            return *out;
    }
    return Outcome::RanOut;
}

QString reason(const Before &before)
{
    const platform::UnitStatus now = platform::serviceStatus(before.service);
    if (now.invocation == before.invocation)
        return QString(); // no start of it happened
    // The program never ran: neither its lines nor its log can say why.
    const QString spawn = platform::spawnFailure(now);
    if (!spawn.isEmpty())
        return spawn;
    const QString why =
            startfailure::reason(platform::serviceJournal(now.invocation), startfailure::since(before.errorLog));
    if (!why.isEmpty() || now.result.isEmpty() || now.result == QLatin1String("success"))
        return why;
    return platform::serviceUnit(before.service) + QStringLiteral(": Failed with result '") + now.result +
           QStringLiteral("'.");
}

} // namespace servicewait
