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

} // namespace

Before mark(const QString &service, const QString &errorLog)
{
    const platform::UnitStatus now = platform::serviceStatus(service);
    return {service, now.mainPid, now.invocation, startfailure::mark(errorLog)};
}

Outcome wait(int i, const QString &processName, const QString &status, const Before &before,
             const std::function<bool()> &superseded)
{
    const Timing &t = timing();
    const quint64 build = rebuildCount();
    const bool restart = status == QLatin1String("Restarted");
    const bool stop = status == QLatin1String("Stopped");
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
        // The old server may still run while systemd stops it; and while
        // the new one comes up, before its pid file is there, the running
        // test reads it as stopped.
        const bool unitThere = stop ? unitDown(now) : !restart || newServerRuns(now, before);
        if (unitThere && runstate::status(i, processName, status))
            return Outcome::Reached;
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
