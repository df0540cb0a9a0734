#include "stack/packages/stopbefore.h"

#include "platform/processes.h"
#include "stack/control/pidstop.h"
#include "stack/globals.h"
#include "stack/packages/stopapp.h"
#include "stack/timing.h"
#include "stack/waits.h"

#include <QPointer>

#include <csignal>

namespace stopbefore {

Outcome stopAndCheck(const QString &softname, const QStringList &apps, bool stopOwn, const QObject *owner,
                     const std::function<void(const QString &app)> &stop)
{
    QStringList toStop = apps;
    toStop.removeAll(QString());
    const bool ownRuns = stopOwn && !packageprocesses::running(softname).isEmpty();
    if (ownRuns) {
        // It ran: the rebuild after the change starts it again where it is
        // a row, as it starts the rows that ran by their pid files.
        runningApps.insert(softname);
        if (!toStop.contains(softname))
            toStop << softname;
    }
    for (const QString &app : qAsConst(toStop))
        stop(app);
    const QPointer<const QObject> alive(owner);
    // The pid file names one process, which its stop asks to end, and which
    // then ends its workers itself. What else is provably the package's
    // (run from its folder, or a descendant of such a process: a server
    // that lost its pid file) is asked the same way, and what is still
    // there once the stop's grace is over is ended for good. One that may
    // be another package's is never signalled: while it runs, the check
    // below refuses.
    if (ownRuns && stopapp::choose(softname).way == stopapp::Way::PidFile) {
        const auto ownLeft = [&softname] {
            QVector<packageprocesses::Process> own;
            for (const packageprocesses::Process &p : packageprocesses::running(softname))
                if (p.own)
                    own << p;
            return own;
        };
        for (const packageprocesses::Process &p : ownLeft())
            ::kill(pid_t(p.pid), SIGTERM);
        // As long as a stop of its row waits, and ended by force only where
        // that stop would end it: a database shutting down never is.
        const pidstop::StopPolicy policy = pidstop::policyFor(softname);
        const Timing &t = timing();
        for (int waited = 0; waited < policy.graceMs && !ownLeft().isEmpty(); waited += t.statusIntervalMs) {
            waits::msDelay(t.statusIntervalMs);
            if (alive.isNull())
                return {State::OwnerGone, {}};
        }
        if (policy.killAfterGrace)
            for (const packageprocesses::Process &p : ownLeft())
                platform::killProcessTree(p.pid);
    }
    if (!toStop.isEmpty()) {
        waits::delay(2);
        if (alive.isNull())
            return {State::OwnerGone, {}};
    }
    const QVector<packageprocesses::Process> still = packageprocesses::running(softname);
    if (!still.isEmpty())
        return {State::StillRuns, still.first()};
    return {};
}

} // namespace stopbefore
