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
    // The pid file names one process; one without it (its file gone, or a
    // second server of the package) is ended as that stop ends its own.
    if (ownRuns && stopapp::choose(softname).way == stopapp::Way::PidFile) {
        for (const packageprocesses::Process &p : packageprocesses::running(softname))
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
