/*
 * Starts a row's restart and, from a timer served while restartApp runs, clicks stop at the chosen
 * moment, recording whether the row offered a stop then.
 */
#include "restartclick.h"

#include "stack/control/appcontrol.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

RestartClick restartWithStopClick(AppControl &ctl, int app, const QString &moment)
{
    RestartClick out;
    // The pid of a start process from before, so only a new process counts as starting.
    const qint64 firstStart = ctl.startProcesses.value(app) ? ctl.startProcesses[app]->processId() : 0;
    QElapsedTimer sinceRestart;
    QTimer click; // polls the moment while the restart runs
    QObject::connect(&click, &QTimer::timeout, [&] {
        const QProcess *p = ctl.startProcesses.value(app);
        const bool starting = p && p->state() != QProcess::NotRunning && p->processId() != firstStart;
        // "at its start" waits for a starting process and the other moments wait for its absence.
        // "in its pause" also waits 1.5 s, and after the click every tick does nothing.
        if (out.clicked || (moment == QLatin1String("at its start")) != starting ||
            (moment == QLatin1String("in its pause") && sinceRestart.elapsed() < 1500))
            return;
        out.clicked = true;
        out.offeredStop = ctl.restartUnderWay(app);
        ctl.appStop(app, QStringLiteral("Stopped"));
    });
    click.start(moment == QLatin1String("in its pause") ? 20 : 0);
    sinceRestart.start();
    ctl.restartApp(app);
    return out;
}
