#include "stack/packages/stopbefore.h"

#include "platform/processes.h"
#include "stack/globals.h"
#include "stack/packages/stopapp.h"
#include "stack/waits.h"

#include <QPointer>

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
    // The pid file names one process; another that is provably the
    // package's (run from its folder, or a descendant of such a process) is
    // ended as that stop ends its own. One that may be another package's is
    // never signalled: while it runs, the check below refuses.
    if (ownRuns && stopapp::choose(softname).way == stopapp::Way::PidFile) {
        for (const packageprocesses::Process &p : packageprocesses::running(softname))
            if (p.own)
                platform::killProcessTree(p.pid);
    }
    if (!toStop.isEmpty()) {
        const QPointer<const QObject> alive(owner);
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
