#include "stack/control/servicewait.h"

#include "platform/services.h"
#include "stack/control/runstate.h"
#include "stack/control/shownapps.h"
#include "stack/timing.h"
#include "stack/waits.h"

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

} // namespace

Before mark(const QString &service, const QString &errorLog)
{
    const platform::UnitStatus now = platform::serviceStatus(service);
    return {service, now.mainPid, now.invocation, startfailure::mark(errorLog)};
}

Outcome wait(int i, const QString &processName, const QString &status, const Before &before)
{
    const Timing &t = timing();
    const quint64 build = rebuildCount();
    const bool restart = status == QLatin1String("Restarted");
    for (int k = 0; k < t.statusTries; ++k) {
        const platform::UnitStatus now = platform::serviceStatus(before.service);
        if (rebuildCount() != build)
            return Outcome::Rebuilt;
        if (startEnded(now, before))
            return Outcome::Failed;
        // The old server may still run while systemd stops it.
        if ((!restart || newServerRuns(now, before)) && runstate::status(i, processName, status))
            return Outcome::Reached;
        waits::msDelay(t.statusIntervalMs);
        if (rebuildCount() != build)
            return Outcome::Rebuilt;
    }
    return Outcome::RanOut;
}

QString reason(const Before &before)
{
    const platform::UnitStatus now = platform::serviceStatus(before.service);
    if (now.invocation == before.invocation)
        return QString(); // no start of it happened
    const QString why =
            startfailure::reason(platform::serviceJournal(now.invocation), startfailure::since(before.errorLog));
    if (!why.isEmpty() || now.result.isEmpty() || now.result == QLatin1String("success"))
        return why;
    return platform::serviceUnit(before.service) + QStringLiteral(": Failed with result '") + now.result +
           QStringLiteral("'.");
}

} // namespace servicewait
