#pragma once
// Starting, stopping and restarting the shown apps, one by one or as a
// group, in the process mode or the service mode (settings key ZEServices),
// each followed by the wait for the new running state; the two request
// files of "/zelvo/data"; and the port-conflict check on the start
// processes' error output. Window-side effects leave through signals.
#include <QHash>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include "stack/control/pidstop.h"
#include "stack/control/runstate.h"
#include "stack/control/serverrecords.h"
#include "stack/control/startfailure.h"

#include <functional>
#include <memory>
#include <vector>

class QProcess;
class ServiceControl;
struct ShownApps;

class AppControl : public QObject
{
    Q_OBJECT
public:
    explicit AppControl(const ShownApps *apps = nullptr, QObject *parent = nullptr);
    ~AppControl() override;

    void setApps(const ShownApps *apps) { m_apps = apps; }
    const ShownApps *apps() const { return m_apps; }

    // One start and one stop process per shown app, by app index.
    QVector<QProcess *> startProcesses;
    QVector<QProcess *> stopProcesses;

    // Makes the object a service action uses (the window hands out its hidden
    // settings dialog); by default a plain ServiceControl owned here.
    std::function<ServiceControl *()> serviceHelperFactory;
    // The last step of zelvoClose; by default quitAndExit.
    std::function<void()> quitHook;
    // Tells the event loop to quit and ends the process at once with exit
    // code 1, once no transfer or worker job runs any more (programend).
    static void quitAndExit();

    void createAppProcesses();
    // Discards both lists' processes; the objects are deleted once control is
    // back in the event loop. A program one of them still runs is left
    // running, never killed.
    void deleteAppProcesses();

    void appStart(int i, const QString &status);
    void appStop(int i, const QString &status);
    void restartApp(int i);
    void execApp(const QString &command, int i, const QString &status);
    void execAppStop(const QString &command, int i, const QString &status);
    void appStopWithPid(int i, const QString &status);
    void runAppWithZelstart(int i, const QString &status);
    // Whether a restart of app i is under way (its stop, its pause, its
    // start) and no later request turned the app the other way: its row
    // offers the stop.
    bool restartUnderWay(int i) const;
    // Whether a stop of app i waits for a database that still shuts down,
    // past the usual wait: its row says so.
    bool shutsDown(int i) const;

    // The tray's start-all, stop-all and restart-all.
    void startaction();
    void stopaction();
    void restartaction();

    void startApps();
    void stopAllRunningApps();
    void runApp();
    void zelvoClose();
    void reloadApache();
    // After the extension lines of the PHP package php changed: when it is
    // the default PHP, the one the default web server loads, and that web
    // server runs, it restarts as its row's Restart restarts it, so that the
    // pages load the new set. Nothing otherwise.
    void restartWebServerForPhp(const QString &php);

    // The port of the Listen lines of a web-server configuration file; "" when none.
    static QString checkport(const QString &portfilepath);
    // The web server's configuration file that the port check reads.
    static QString webServerConfig();
    // The port-conflict messages for app i raised by errorText.
    QStringList portConflicts(int i, const QString &errorText) const;
    // Reads the new error output of start process i and announces each
    // conflict; the output is kept for a start that fails.
    void processCheck(int i);

signals:
    // startaction/stopaction set the tray's group actions.
    void trayActionsChanged(bool startAll, bool stopAll, bool restartAll);
    // A restart of a row of kind "app" opens its extensions editor instead.
    void extensionEditorRequested(const QString &name);
    // "restart_webserver" was served: the configuration watcher is to be armed again.
    void configWatcherRearmRequested();
    // One port-conflict message; the receiver shows it and returns when it was read.
    void portInUse(const QString &message);
    // A restart has begun, or ended: the rows show the switch it offers.
    void restartBegan();
    void restartEnded();
    // A start or a stop has said how it went: the rows show the new state
    // now, so that a quick second click on a switch is read as its new face.
    void stateSaid();

private:
    bool valid(int i) const;
    QString name(int i) const;
    QString fullname(int i) const;
    QString kind(int i) const;
    ServiceControl *serviceHelper();
    // True when the request file at path is there and this appearance of it
    // was not served yet; removes it.
    bool takeRequest(const QString &path);
    // The quit's stop of what is not running yet: the apps whose start was
    // made here and is still waited for, and their stop once they are up.
    QList<int> startsUnderWay();
    void stopOnceUp(const QList<int> &apps);

    // Why the last start of app i failed, as far as it said.
    QString failureReason(int i) const;
    // Whether the start that p, app i's start process, was given has failed
    // for good: its program could not be run, or ended with a non-zero
    // status or by a signal.
    bool startHasFailed(int i, const QProcess &p) const;

    using Session = serverrecords::Session;
    // The sessions app i's server may run in: none in services mode, where
    // the service manager ends what a service leaves.
    QList<Session> serverSessions(int i) const;
    // After a stop: waits until nothing of the app is left in its sessions,
    // ending what a server whose main process went left behind, and the
    // stopped state is reached. A stop command (stopCommand, when the stop
    // ran one) that fails is said with what it printed, and the server is
    // then asked by SIGTERM and waited for anew. Says why when the server
    // did not stop; ends without a word once a later request took over.
    // removeStale: a stop by pid file, whose server's file goes once it has
    // stopped. While a stop of every server collects its waits, the wait
    // joins them instead (true).
    bool waitStopped(int i, const QList<Session> &sessions, QProcess *stopCommand, bool removeStale);
    struct StopWait;
    StopWait stopWaitFor(int i, const QList<Session> &sessions, QProcess *stopCommand, bool removeStale);
    // One look of a stop's wait; its state says when it is over.
    void stopStep(StopWait &w);
    // Ends the wait w, its server stopped or not (its row no longer says
    // the server shuts down).
    void endWait(StopWait &w, bool stopped);
    // Says why the stop w waited for did not end its server.
    void sayNotStopped(StopWait &w);
    // Waits for all of waits side by side, until each is over or a rebuild came.
    void awaitStops(std::vector<StopWait> &waits);
    // One look at what is left in the sessions: what a leader that went
    // left behind is asked to end, and past a grace ended (*orphaned counts
    // the looks that signalled).
    QList<qint64> leftoversNow(int i, const QList<Session> &sessions, const runstate::OwnPrograms &own, int *orphaned);
    bool hasLeftovers(int i, const QList<Session> &sessions) const;
    // Forgets those of the sessions that nothing runs in any more.
    void forgetEnded(int i, const QList<Session> &sessions);
    // Why the stop command p ran failed: it could not be run, or ended with a
    // non-zero status or by a signal; its output says why where it can. ""
    // while it runs or when it succeeded.
    QString stopCommandFailure(int i, const QProcess &p) const;
    // After a stop command failed (why): says so, and asks the server that
    // is provably the app's own by SIGTERM, its clean stop, never by a kill.
    // False when there is none to ask: then it says it could not be stopped.
    bool askAfterFailedStop(int i, const QString &why);
    // A stop process for app i whose output is kept.
    QProcess *newStopProcess(int i);
    // appStop's checks, then the stop; again: sent also while an earlier
    // stop waits (the quit, the stop-all). False when nothing could be sent
    // (said).
    bool stopRequest(int i, const QString &status, bool again);
    // The first half of that wait: until nothing of the app is left in its
    // sessions, ending what a server whose main process went left behind.
    // False when a rebuild came meanwhile; *left holds what still runs.
    bool endLeftovers(int i, const QList<Session> &sessions, QList<qint64> *left);
    // The line that says which of the app's processes still run.
    void sayStillRuns(int i, const QList<qint64> &left);
    // A request of app i's service and the wait for its state; it stops
    // waiting, or asking, once superseded says a later request took over.
    void serviceRequest(int i, const QString &status, const std::function<bool()> &superseded);
    // appStop past its checks of the mode's rights.
    bool stopApp(int i, const QString &status, bool services, bool again);
    // The process-mode restart: the stop, the pause, the start.
    void restartProcess(int i);
    // A services-mode restart command of the package's own, waited for.
    void restartWithCommand(int i, const QString &command);
    // The stop by pid file; waitAnyway: wait for the stopped state (and say
    // it) also when there is no pid file. False when the server could not
    // be asked to stop (said): a restart then starts nothing beside it.
    bool stopByPidFile(int i, const QString &status, bool waitAnyway);

    // Notes a request that heads app i toward running (or not) and returns
    // its turn: a new one when the direction changes, or always (fresh).
    quint64 takeTurn(int i, bool toRun, bool fresh = false);
    // Whether a later request has taken over from the turn app i is in now.
    std::function<bool()> supersededFrom(int i) const;
    // Whether a start or restart of app i waits, and no later request
    // turned the app the other way.
    bool startUnderWay(int i) const;
    // Whether an executable of app i runs, by the running test; says nothing.
    bool runs(int i) const;
    // Notes, when called, that the start or restart in the turn app i is in
    // now said the app came up; nothing once a later request took over.
    std::function<void()> cameUpFrom(int i);
    // Whether the panel's own start or restart brought app i up and no
    // later request turned it the other way, and it still runs.
    bool upByOwnStart(int i) const;
    // Whether what the start or restart under way set going has come up, or
    // ended: a stop sent now reaches a server that can stop.
    bool startSettled(int i) const;
    // Waits, up to the time a start has, until done says so; false when a
    // rebuild or a later click that turned app i came meanwhile.
    bool awaitFor(int i, const std::function<bool()> &done);
    // Whether a stop of app i waits, and no later request turned the app
    // the other way.
    bool stopUnderWay(int i) const;
    // Held while a start, a restart or a stop of an app runs, in its turn.
    class Waiting;

    const ShownApps *m_apps = nullptr;
    // By app index, since the last start: what the start process wrote to
    // its error output (its first 16 KiB), why its program could not be
    // run, and where the server's error log stood.
    QVector<QByteArray> m_startErrors;
    // By app index: what the last stop command printed (its first 16 KiB).
    QVector<QByteArray> m_stopOutputs;
    QVector<QString> m_launchFailures;
    QVector<startfailure::LogMark> m_errorLogs;
    // By app name: where the requests last headed and how often that
    // changed (each restart is a turn of its own), the turn of each start
    // and each restart whose wait runs, the last turn whose start said the
    // app came up, and the process the last start launched. A click during a wait runs nested in it; one that turns the
    // app the other way takes over, and the earlier wait ends without a word.
    struct Turns
    {
        bool toRun = false;
        quint64 turn = 0;
        QList<quint64> waiting;
        QList<quint64> restarts;
        quint64 cameUp = 0;
        QPointer<QProcess> comingUp;
    };
    QHash<QString, Turns> m_turns;
    std::unique_ptr<ServiceControl> m_ownHelper;
    // While a stop of every server sends its stops: where the waits of
    // m_collectedApp's stop go.
    std::vector<StopWait> *m_collected = nullptr;
    QString m_collectedApp;
    // The apps whose stop waits for their database to shut down.
    QSet<QString> m_shuttingDown;
    // Request files that could not be removed -> the modification and change
    // times they had when they were served: the same appearance is not
    // served again.
    QHash<QString, QPair<qint64, qint64>> m_servedRequests;
};
