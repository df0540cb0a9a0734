#include "stack/control/appcontrol.h"

#include "platform/platform.h"
#include "platform/processes.h"
#include "platform/services.h"
#include "stack/waits.h"
#include "stack/globals.h"
#include "stack/instanceguard.h"
#include "stack/control/pidstop.h"
#include "stack/programend.h"
#include "stack/log.h"
#include "stack/packageinfo.h"
#include "stack/registry.h"
#include "stack/paths.h"
#include "stack/control/runstate.h"
#include "stack/control/serverconfig.h"
#include "stack/control/serverrecords.h"
#include "stack/control/servicecontrol.h"
#include "stack/control/servicewait.h"
#include "stack/settings.h"
#include "stack/shownapps.h"
#include "stack/control/startfailure.h"
#include "stack/timing.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegExp>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>

namespace {
const QString kStarted = QStringLiteral("Started");
const QString kStopped = QStringLiteral("Stopped");
const QString kRestarted = QStringLiteral("Restarted");
const QString kNoAdminStart = QStringLiteral("To Start Apache Service ZELVO need be run in Adminstrator Mode.");
const QString kNoAdminStop = QStringLiteral("To Stop Apache Service ZELVO needs to be run in Adminstrator Mode.");

// A command line split at blanks, double-quoted stretches kept together.
bool startCommandLine(QProcess &p, const QString &command)
{
    const QStringList parts = QProcess::splitCommand(command);
    if (parts.isEmpty())
        return false;
    p.start(parts.first(), parts.mid(1));
    return true;
}

// A server let go runs on, as after a kill -9 of the panel, and the next
// look at the processes finds it.
using platform::letGo;

// Whether p's program is done with, its end collected first when it ended
// and the event loop has not run since: a start or a stop clicked the moment
// the last one was said finds its process free. A program that has ended is
// collected at once.
bool idle(QProcess *p)
{
    if (p->state() == QProcess::Running && !platform::processRunning(p->processId()))
        p->waitForFinished(1000);
    return p->state() == QProcess::NotRunning;
}

// Enough of a failed start's error output for the line that says why: a
// server that gives up writes a few lines, a warning or two first.
constexpr int kErrorOutputKept = 16 * 1024;

// How long what a server left of itself has to end on a polite request
// before it is ended for good.
constexpr int kLeftoverGraceMs = 3000;
// How long a start waits for the program of the start before it (a server
// whose stop was said the moment its pid file went) to end.
constexpr int kOldStartEndMs = 3000;
} // namespace

AppControl::AppControl(const ShownApps *apps, QObject *parent) : QObject(parent), m_apps(apps)
{
    quitHook = &AppControl::quitAndExit;
    // A server that its start command puts in the background stays the
    // panel's descendant: the proof that it is the app's own.
    platform::adoptOrphans();
}

void AppControl::quitAndExit()
{
    QCoreApplication::quit();
    programend::exitNow(1);
}

AppControl::~AppControl()
{
    // The panel's end: no server it started ends with it.
    for (QProcess *p : qAsConst(startProcesses) + stopProcesses)
        letGo(p);
}

bool AppControl::valid(int i) const { return m_apps && i >= 0 && i < m_apps->shownNames.size(); }
QString AppControl::name(int i) const { return valid(i) ? m_apps->shownNames.at(i) : QString(); }
QString AppControl::fullname(int i) const { return valid(i) ? m_apps->shownFullnames.value(i) : QString(); }
QString AppControl::kind(int i) const { return valid(i) ? m_apps->shownKinds.value(i) : QString(); }

ServiceControl *AppControl::serviceHelper()
{
    if (serviceHelperFactory)
        if (ServiceControl *s = serviceHelperFactory())
            return s;
    m_ownHelper = std::make_unique<ServiceControl>();
    return m_ownHelper.get();
}

void AppControl::createAppProcesses()
{
    if (!m_apps)
        return;
    for (int i = 0; i < m_apps->shownNames.size(); ++i) {
        // Each server in a session of its own: the terminal's signals reach
        // the panel alone, which stops the servers by their own commands.
        auto *start = new platform::SessionProcess(this);
        // Only the error output is read (port conflicts); the rest is not kept.
        start->setStandardOutputFile(QProcess::nullDevice());
        // A program that cannot be run writes nothing: its reason is the process's own.
        connect(start, &QProcess::errorOccurred, this, [this, i, start](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart && i < m_launchFailures.size())
                m_launchFailures[i] = startfailure::launchFailure(start->program(), start->errorString());
        });
        startProcesses.append(start);
        stopProcesses.append(nullptr);
        m_stopOutputs.append(QByteArray());
        stopProcesses[i] = newStopProcess(i);
        m_startErrors.append(QByteArray());
        m_launchFailures.append(QString());
        m_errorLogs.append(startfailure::LogMark());
    }
}

void AppControl::deleteAppProcesses()
{
    // A rebuild can come while a slot of one of them is on the stack (the
    // port-conflict box of processCheck waits for the user): they go once
    // control is back in the event loop, and report nothing meanwhile. A
    // server the stop-all left running runs on; the restart after the
    // rebuild finds it running.
    for (QProcess *p : qAsConst(startProcesses) + stopProcesses)
        letGo(p);
    startProcesses.clear();
    stopProcesses.clear();
    m_stopOutputs.clear();
    m_startErrors.clear();
    m_launchFailures.clear();
    m_errorLogs.clear();
}

// Held from a start's, a restart's or a stop's click to the end of its wait:
// while it is, a second click the same way adds nothing, and a stop click
// takes over from a start.
class AppControl::Waiting
{
public:
    Waiting(AppControl &c, int i, bool restart)
        : m_c(c), m_app(c.name(i)), m_turn(c.m_turns.value(m_app).turn), m_restart(restart)
    {
        Turns &t = m_c.m_turns[m_app];
        t.waiting << m_turn;
        if (m_restart) {
            t.restarts << m_turn;
            emit m_c.restartBegan();
        }
    }
    ~Waiting()
    {
        Turns &t = m_c.m_turns[m_app];
        t.waiting.removeOne(m_turn);
        if (m_restart) {
            t.restarts.removeOne(m_turn);
            emit m_c.restartEnded();
        }
    }
    Waiting(const Waiting &) = delete;
    Waiting &operator=(const Waiting &) = delete;

private:
    AppControl &m_c;
    const QString m_app;
    const quint64 m_turn;
    const bool m_restart;
};

void AppControl::appStart(int i, const QString &status)
{
    if (!valid(i))
        return;
    // A second click while the first start (or a restart) waits: that one
    // says how it went. Once it has said the app came up there is nothing
    // left to start, until a stop turns the app the other way or the server
    // ends by itself.
    if (startUnderWay(i) || upByOwnStart(i))
        return;
    QString command;
    bool service = false;
    if (ServiceControl::servicesMode()) {
        if (!platform::isAdministrator()) {
            logLine(kNoAdminStart);
            return;
        }
        command = getCmd(name(i), true, kStarted);
        service = ServiceControl::serviceKeyword(command);
    } else {
        command = getCmd(name(i), false, kStarted);
    }
    if (!service && command.isEmpty()) {
        if (!name(i).contains(QLatin1String("php"), Qt::CaseInsensitive))
            logLine(QStringLiteral("Something went wrong.Please restart ZELVO"));
        return;
    }
    takeTurn(i, true);
    {
        const Waiting waiting(*this, i, false);
        if (service)
            runAppWithZelstart(i, status);
        else
            execApp(command, i, status);
    }
    emit stateSaid();
}

void AppControl::execApp(const QString &command, int i, const QString &status)
{
    if (!valid(i))
        return;
    QPointer<QProcess> p = startProcesses.value(i);
    bool launched = false;
    qint64 session = 0;
    const bool starts = status == kStarted || status == kRestarted;
    const auto superseded = supersededFrom(i);
    const auto cameUp = cameUpFrom(i);
    const quint64 build = rebuildCount();
    // A server whose stop was said the moment its pid file went may still
    // be on its way out: its end is awaited a little, so that a start
    // clicked at once finds its process object free.
    const Timing &t = timing();
    for (int k = 0; p && !idle(p) && !runs(i) && k < kOldStartEndMs / qMax(1, t.statusIntervalMs); ++k) {
        waits::msDelay(t.statusIntervalMs);
        if (rebuildCount() != build || superseded())
            return;
    }
    // A start process that still runs its program refuses a second start;
    // the wait below runs all the same.
    if (p && idle(p)) {
        // What an earlier server's file still says (a crash leaves it)
        // would read as this start's server up before it has written its own.
        if (starts)
            pidstop::removeIfStale(name(i));
        m_startErrors[i].clear();
        m_launchFailures[i].clear();
        // The log the server names may hold the errors of earlier starts.
        m_errorLogs[i] = startfailure::mark(serverconfig::errorLog(serverconfig::configFile(name(i))));
        launched = startCommandLine(*p, command);
        if (launched)
            m_turns[name(i)].comingUp = p; // what a stop clicked meanwhile lets come up first
        if (launched && p->processId() > 0) {
            // Told from a later session under the same id by when its leader started.
            session = p->processId();
            serverrecords::recordStart(name(i), session);
        }
    }
    const auto failed = [this, i, p, launched] { return launched && p && startHasFailed(i, *p); };
    // Started once the server of this start runs, by its pid file: a
    // process of the app's name alone may be a server that is about to
    // give up.
    const QString app = name(i);
    const std::function<bool()> proven = [app] { return runstate::startCameUp(app); };
    const bool reached = runstate::checkStatus(i, fullname(i), status, failed, superseded,
                                               starts ? proven : std::function<bool()>());
    if (reached && starts && rebuildCount() == build) {
        cameUp();
        if (session > 0)
            serverrecords::noteCameUp(app, session, runstate::startedServer(app));
    }
    // A stop clicked meanwhile took over, and its own wait said how it went.
    if (reached || !starts || rebuildCount() != build || superseded())
        return;
    // Nothing else tells the user: the row only goes back to its stopped state.
    processCheck(i); // error output that nobody has read yet
    if (rebuildCount() != build)
        return; // a rebuild while a port box was open: i may name another app
    QString line = fullname(i) + QStringLiteral(" could not be started");
    QString why = failureReason(i);
    if (why.isEmpty() && !failed())
        why = startfailure::noAnswer(); // the wait ran out: said so, not a warning read meanwhile
    if (!why.isEmpty())
        line += QStringLiteral(": ") + why;
    logLine(line);
    if (session > 0)
        serverrecords::forgetIfEmpty(name(i), session);
}

bool AppControl::startHasFailed(int i, const QProcess &p) const
{
    if (!m_launchFailures.value(i).isEmpty())
        return true; // its program could not be run
    // A launcher that ends with status 0 leaves its server behind: the wait goes on.
    return p.state() == QProcess::NotRunning && (p.exitStatus() == QProcess::CrashExit || p.exitCode() != 0);
}

QString AppControl::failureReason(int i) const
{
    const QString launch = m_launchFailures.value(i);
    if (!launch.isEmpty())
        return launch;
    return startfailure::reason(m_startErrors.value(i), startfailure::since(m_errorLogs.value(i)));
}

void AppControl::appStop(int i, const QString &status) { stopRequest(i, status, false); }

bool AppControl::stopRequest(int i, const QString &status, bool again)
{
    if (!valid(i))
        return false;
    const bool services = ServiceControl::servicesMode();
    if (services && !platform::isAdministrator()) {
        logLine(kNoAdminStop);
        return false;
    }
    const bool sent = stopApp(i, status, services, again);
    // However the stop went, the rows show the state it left.
    emit stateSaid();
    return sent;
}

bool AppControl::stopApp(int i, const QString &status, bool services, bool again)
{
    bool tookOver = false;
    std::optional<Waiting> waiting;
    if (status == kStopped) {
        // A second click on a stop while the first one waits sends nothing
        // more and waits for nothing: that one goes on (a wait nested here
        // would hold it) and says how it went. A stop of every server (the
        // quit, the stop-all) is sent all the same, and its wait takes over:
        // an earlier stop's program may still run without reaching this
        // server (a database's stop command that waits for a pid file the
        // next server wrote).
        if (stopUnderWay(i) && !again)
            return true;
        // A stop clicked while a start or a restart waits takes over: that
        // start does not follow, or its wait ends without a word. What it
        // set going comes up first (or fails): a server stopped half-way up
        // may miss its own stop (no pid file yet, no socket for its stop
        // command) and run on, or leave its unit failed.
        tookOver = startUnderWay(i);
        takeTurn(i, false, again);
        if (tookOver && !awaitFor(i, [this, i] { return startSettled(i); }))
            return false; // a rebuild, or a later click, took over in turn
        waiting.emplace(*this, i, false);
    }
    if (services) {
        const QString command = getCmd(name(i), true, kStopped);
        if (ServiceControl::serviceKeyword(command))
            runAppWithZelstart(i, kStopped);
        else
            execAppStop(command, i, status);
        return true;
    }
    const QString command = getCmd(name(i), false, kStopped);
    if (command.contains(QLatin1String("get_pid")))
        return stopByPidFile(i, status, tookOver);
    execAppStop(command, i, status);
    return true;
}

QProcess *AppControl::newStopProcess(int i)
{
    auto *stop = new platform::SessionProcess(this);
    // What the stop command says is read: a stop that fails is said with it.
    stop->setProcessChannelMode(QProcess::MergedChannels);
    connect(stop, &QProcess::readyReadStandardOutput, this, [this, i, stop] {
        const QByteArray more = stop->readAllStandardOutput();
        if (i < m_stopOutputs.size() && stopProcesses.value(i) == stop && m_stopOutputs[i].size() < kErrorOutputKept)
            m_stopOutputs[i] += more.left(kErrorOutputKept - m_stopOutputs[i].size());
    });
    connect(stop, &QProcess::errorOccurred, this, [this, i, stop](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && i < m_stopOutputs.size() && stopProcesses.value(i) == stop)
            m_stopOutputs[i] = startfailure::launchFailure(stop->program(), stop->errorString()).toUtf8();
    });
    // Nothing but its own output ties it to the panel.
    stop->setStandardInputFile(QProcess::nullDevice());
    return stop;
}

void AppControl::execAppStop(const QString &command, int i, const QString &status)
{
    if (!valid(i))
        return;
    const QList<Session> sessions = serverSessions(i);
    // Each stop on a process of its own: an earlier stop's program that runs
    // on is let go, never killed, and this stop is sent all the same.
    if (QProcess *old = stopProcesses.value(i))
        letGo(old);
    QProcess *p = stopProcesses[i] = newStopProcess(i);
    m_stopOutputs[i].clear();
    platform::startShell(*p, command);
    if (status == kStopped)
        waitStopped(i, sessions, p, false);
}

QString AppControl::stopCommandFailure(int i, const QProcess &p) const
{
    const bool couldNotRun = p.error() == QProcess::FailedToStart;
    if (!couldNotRun &&
        (p.state() != QProcess::NotRunning || (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)))
        return QString();
    const QByteArray said = m_stopOutputs.value(i);
    if (couldNotRun)
        return QString::fromUtf8(said);
    return startfailure::commandFailure(said, QStringLiteral("stop"), p.exitStatus() == QProcess::CrashExit,
                                        p.exitCode());
}

bool AppControl::askAfterFailedStop(int i, const QString &why)
{
    const qint64 server = pidstop::ownServer(name(i));
    if (server <= 0) {
        logLine(fullname(i) + QStringLiteral(" could not be stopped: ") + why);
        return false;
    }
    logLine(fullname(i) + QStringLiteral(" stop command failed: ") + why +
            QStringLiteral("; asking it to stop by SIGTERM"));
    pidstop::signalStop(name(i), server);
    return true;
}

void AppControl::appStopWithPid(int i, const QString &status) { stopByPidFile(i, status, false); }

bool AppControl::stopByPidFile(int i, const QString &status, bool waitAnyway)
{
    if (!valid(i))
        return false;
    const QList<Session> sessions = serverSessions(i);
    const pidstop::Result asked = pidstop::askToStop(name(i));
    const PackageInfo info = PackageInfo::cached(name(i));
    const QString pidFile = runstate::pidFilePath(info.pid());
    switch (asked.outcome) {
    case pidstop::Outcome::NoPidFile: {
        // No pid file: nothing to stop. A stop that ended a restart after
        // the restart's own stop had ended the server still says so.
        const QFileInfo there(pidFile);
        if (!waitAnyway || info.pid().isEmpty() || there.exists() || there.isSymLink())
            return true;
        break;
    }
    case pidstop::Outcome::NotAPidFile:
        return false; // said
    case pidstop::Outcome::NamesNoProcess:
        // What a server whose master went left of itself is ended by the
        // wait; with nothing of the sort, no process is the server's by
        // proof, and none is signalled: said at once, never waited for.
        if (!hasLeftovers(i, sessions)) {
            logLine(pidstop::namesNoProcessLine(fullname(i), name(i)));
            return false;
        }
        // A file that names the master that went is its server's no more.
        {
            QByteArray content;
            if (runstate::readPidFile(pidFile, &content))
                pidstop::removeIfGone(pidFile, runstate::firstPid(content));
        }
        break;
    case pidstop::Outcome::Asked:
    case pidstop::Outcome::Stale:
        break;
    }
    if (status == kStopped)
        waitStopped(i, sessions, nullptr, true);
    return true;
}

QList<AppControl::Session> AppControl::serverSessions(int i) const
{
    // Services run under the service manager, which ends what they leave.
    if (ServiceControl::servicesMode())
        return {};
    return serverrecords::matchingSessions(name(i));
}

QList<qint64> AppControl::leftoversNow(int i, const QList<Session> &sessions, const runstate::OwnPrograms &own,
                                       int *orphaned)
{
    const int killAfter = qMax(1, kLeftoverGraceMs / qMax(1, timing().statusIntervalMs));
    QList<qint64> left;
    bool signalled = false;
    for (const Session &session : sessions) {
        const QList<qint64> in = serverrecords::leftovers(name(i), session, own);
        left += in;
        // While the process that led the session runs, the server's own
        // stop is under way. What a leader that went left behind is
        // ended: asked to first, then for good.
        if (in.isEmpty() || platform::processRunning(session.id))
            continue;
        // A database's are asked once and waited for, never ended by force.
        const bool ask = *orphaned < killAfter;
        if (!ask && !pidstop::policyFor(name(i)).killAfterGrace)
            continue;
        for (qint64 pid : in)
            ::kill(pid_t(pid), ask ? SIGTERM : SIGKILL);
        signalled = true;
    }
    *orphaned += signalled ? 1 : 0;
    return left;
}

bool AppControl::hasLeftovers(int i, const QList<Session> &sessions) const
{
    const runstate::OwnPrograms own = runstate::ownPrograms(name(i));
    return std::any_of(sessions.cbegin(), sessions.cend(), [&](const Session &session) {
        return !serverrecords::leftovers(name(i), session, own).isEmpty();
    });
}

// One stop's wait, looked at step by step: the stops of every server (the
// quit's, the stop-all's) are waited for side by side, so that two servers
// that each take their time to end cost that time once.
struct AppControl::StopWait
{
    int i = -1;
    QString app;
    QList<Session> sessions;
    QPointer<QProcess> command; // the stop command, when the stop ran one
    bool removeStale = false; // a stop by pid file: what its server left of its file goes
    std::function<bool()> superseded;
    runstate::OwnPrograms own;
    QString full;
    pidstop::StopPolicy policy;
    bool failureSaid = false;
    bool stillSaid = false;
    int orphaned = 0;
    int k = 0;
    qint64 waitedMs = 0;
    QList<qint64> left;
    enum class State { Waiting, Stopped, Failed } state = State::Waiting;
    // Held while the wait runs: a second click on the same stop adds nothing.
    std::unique_ptr<Waiting> waiting;
};

AppControl::StopWait AppControl::stopWaitFor(int i, const QList<Session> &sessions, QProcess *stopCommand,
                                             bool removeStale)
{
    StopWait w;
    w.i = i;
    w.app = name(i);
    w.sessions = sessions;
    w.command = stopCommand;
    w.removeStale = removeStale;
    w.superseded = supersededFrom(i);
    w.own = runstate::ownPrograms(name(i));
    w.full = fullname(i);
    w.policy = pidstop::policyFor(name(i));
    return w;
}

void AppControl::stopStep(StopWait &w)
{
    const Timing &t = timing();
    const int i = w.i;
    // A later stop (the quit's) or a start took over: its wait tells.
    if (w.superseded()) {
        endWait(w, false);
        return;
    }
    w.left = leftoversNow(i, w.sessions, w.own, &w.orphaned);
    if (w.left.isEmpty() && runstate::status(i, w.full, kStopped)) {
        forgetEnded(i, w.sessions);
        if (w.removeStale)
            pidstop::removeIfStale(name(i));
        endWait(w, true);
        return;
    }
    // A stop command that failed (a database's, whose account now wants a
    // password) is said with what it printed; the server is then asked by
    // the signal that is its own clean stop, and waited for anew.
    if (w.command && !w.failureSaid) {
        const QString why = stopCommandFailure(i, *w.command);
        if (!why.isEmpty()) {
            w.failureSaid = true;
            if (!askAfterFailedStop(i, why)) {
                endWait(w, false);
                return;
            }
            w.k = 0;
            w.waitedMs = 0;
        }
    }
    if (w.k >= t.statusTries) {
        // A database that still runs is shutting down: it is waited for,
        // as long as its policy gives, and never ended by force.
        const qint64 server = w.policy.killAfterGrace ? 0 : pidstop::ownServer(name(i));
        if (server > 0 && w.waitedMs < w.policy.graceMs) {
            if (!w.stillSaid) {
                logLine(w.full + QStringLiteral(" still shuts down; waiting for it to end"));
                m_shuttingDown.insert(w.app);
            }
            w.stillSaid = true;
        } else {
            sayNotStopped(w);
            endWait(w, false);
            return;
        }
    }
    ++w.k;
    w.waitedMs += t.statusIntervalMs;
}

void AppControl::endWait(StopWait &w, bool stopped)
{
    w.state = stopped ? StopWait::State::Stopped : StopWait::State::Failed;
    if (w.stillSaid)
        m_shuttingDown.remove(w.app);
}

bool AppControl::shutsDown(int i) const { return m_shuttingDown.contains(name(i)); }

void AppControl::sayNotStopped(StopWait &w)
{
    const Timing &t = timing();
    forgetEnded(w.i, w.sessions);
    if (w.left.isEmpty())
        if (const qint64 server = pidstop::ownServer(name(w.i)))
            w.left << server;
    if (w.left.isEmpty())
        logLine(w.full + QStringLiteral(" could not be stopped: it did not stop within ") +
                QString::number((qMax<qint64>(w.waitedMs, qint64(t.statusTries) * t.statusIntervalMs) + 999) / 1000) +
                QStringLiteral(" s"));
    else
        sayStillRuns(w.i, w.left);
}

void AppControl::awaitStops(std::vector<StopWait> &waits)
{
    const Timing &t = timing();
    const quint64 build = rebuildCount();
    for (;;) {
        bool waiting = false;
        for (StopWait &w : waits) {
            if (w.state == StopWait::State::Waiting)
                stopStep(w);
            waiting = waiting || w.state == StopWait::State::Waiting;
        }
        if (!waiting)
            return;
        waits::msDelay(t.statusIntervalMs);
        // A rebuild renumbered the apps: what the waits name is gone.
        if (rebuildCount() != build) {
            for (StopWait &w : waits)
                if (w.state == StopWait::State::Waiting)
                    endWait(w, false);
            return;
        }
    }
}

bool AppControl::waitStopped(int i, const QList<Session> &sessions, QProcess *stopCommand, bool removeStale)
{
    StopWait w = stopWaitFor(i, sessions, stopCommand, removeStale);
    // A stop of every server: its wait joins the others', and runs once all are sent.
    if (m_collected && m_collectedApp == name(i) && !w.superseded()) {
        w.waiting = std::make_unique<Waiting>(*this, i, false);
        m_collected->push_back(std::move(w));
        return true;
    }
    std::vector<StopWait> one;
    one.push_back(std::move(w));
    awaitStops(one);
    return one.front().state == StopWait::State::Stopped;
}

bool AppControl::endLeftovers(int i, const QList<Session> &sessions, QList<qint64> *out)
{
    const Timing &t = timing();
    const runstate::OwnPrograms own = runstate::ownPrograms(name(i));
    const quint64 build = rebuildCount();
    QList<qint64> left;
    for (int k = 0, orphaned = 0;; ++k) {
        left = leftoversNow(i, sessions, own, &orphaned);
        if (left.isEmpty() || k >= t.statusTries)
            break;
        waits::msDelay(t.statusIntervalMs);
        if (rebuildCount() != build)
            return false;
    }
    forgetEnded(i, sessions);
    *out = left;
    return true;
}

void AppControl::forgetEnded(int i, const QList<Session> &sessions)
{
    // A session ended whole is forgotten before its id can be handed out again.
    for (const Session &session : sessions)
        serverrecords::forgetIfEmpty(name(i), session.id);
}

void AppControl::sayStillRuns(int i, const QList<qint64> &left)
{
    QStringList running;
    for (qint64 pid : qAsConst(left))
        running << platform::processName(pid) + QStringLiteral(" (pid ") + QString::number(pid) + QLatin1Char(')');
    logLine(fullname(i) + QStringLiteral(" could not be stopped: ") + running.join(QStringLiteral(", ")) +
            (running.size() == 1 ? QStringLiteral(" still runs") : QStringLiteral(" still run")));
}

quint64 AppControl::takeTurn(int i, bool toRun, bool fresh)
{
    Turns &t = m_turns[name(i)];
    if (fresh || t.turn == 0 || t.toRun != toRun) {
        t.toRun = toRun;
        ++t.turn;
        if (toRun)
            t.comingUp.clear(); // an earlier start's process is no longer this turn's
    }
    return t.turn;
}

std::function<bool()> AppControl::supersededFrom(int i) const
{
    const QString app = name(i);
    const quint64 turn = m_turns.value(app).turn;
    return [this, app, turn] { return m_turns.value(app).turn != turn; };
}

bool AppControl::startUnderWay(int i) const
{
    const auto t = m_turns.constFind(name(i));
    return t != m_turns.cend() && t->toRun && t->waiting.contains(t->turn);
}

bool AppControl::stopUnderWay(int i) const
{
    const auto t = m_turns.constFind(name(i));
    return t != m_turns.cend() && !t->toRun && t->waiting.contains(t->turn);
}

std::function<void()> AppControl::cameUpFrom(int i)
{
    const QString app = name(i);
    const quint64 turn = m_turns.value(app).turn;
    return [this, app, turn] {
        Turns &t = m_turns[app];
        if (t.turn == turn)
            t.cameUp = turn;
    };
}

bool AppControl::upByOwnStart(int i) const
{
    const auto t = m_turns.constFind(name(i));
    return t != m_turns.cend() && t->toRun && t->cameUp == t->turn && runs(i);
}

bool AppControl::restartUnderWay(int i) const
{
    const auto t = m_turns.constFind(name(i));
    return t != m_turns.cend() && t->restarts.contains(t->turn);
}

bool AppControl::runs(int i) const
{
    const QString listing = runstate::getprocess();
    const auto pairs = runstate::processPairs(i);
    return std::any_of(pairs.cbegin(), pairs.cend(),
                       [&listing](const QPair<int, QString> &pair) { return runstate::occurs(listing, pair.second); });
}

bool AppControl::startSettled(int i) const
{
    if (ServiceControl::servicesMode()) {
        const QString service = PackageInfo::cached(name(i)).zelstart();
        if (!service.isEmpty()) {
            // systemd is stopping or starting it (a restart's two halves),
            // or runs a server that has not come up yet.
            const QString state = platform::serviceStatus(service).activeState;
            if (state == QLatin1String("activating") || state == QLatin1String("deactivating") ||
                state == QLatin1String("reloading"))
                return false;
            if (state == QLatin1String("active"))
                return runs(i);
        }
    }
    const QPointer<QProcess> up = m_turns.value(name(i)).comingUp;
    return !up || up->state() == QProcess::NotRunning || runs(i);
}

bool AppControl::awaitFor(int i, const std::function<bool()> &done)
{
    const Timing &t = timing();
    const quint64 build = rebuildCount();
    const auto superseded = supersededFrom(i);
    const auto interrupted = [&] { return rebuildCount() != build || superseded(); };
    // When it never comes the caller goes on all the same, once the wait a
    // start has is over.
    for (int k = 0; k < t.statusTries && !done() && !interrupted(); ++k)
        waits::msDelay(t.statusIntervalMs);
    return !interrupted();
}

void AppControl::runAppWithZelstart(int i, const QString &status)
{
    if (!valid(i))
        return;
    // In the turn its click took: the earlier request is not sent when a
    // later click turned the app the other way before it went out, and its
    // wait ends without a word, the later one's telling.
    serviceRequest(i, status, supersededFrom(i));
}

void AppControl::serviceRequest(int i, const QString &status, const std::function<bool()> &superseded)
{
    const QString service = PackageInfo::cached(name(i)).zelstart();
    const bool starts = status == kStarted || status == kRestarted;
    const quint64 build = rebuildCount();
    const servicewait::Before before =
            servicewait::mark(service, starts ? serverconfig::errorLog(serverconfig::configFile(name(i))) : QString());
    if (rebuildCount() != build || superseded())
        return; // the question served events: i may name another app, or a later click counts
    // Made after the mark, whose question serves events: another action may
    // replace the helper meanwhile, and nothing here uses it after a wait.
    ServiceControl *helper = serviceHelper();
    bool accepted = true;
    if (status == kStarted)
        accepted = helper->startService(service);
    else if (status == kStopped)
        accepted = helper->stopService(service);
    else if (status == kRestarted)
        accepted = helper->restartService(service);
    // A request the service manager refuses is said in its own words.
    const QString refusal = accepted ? QString() : helper->refusal;
    if (!refusal.isEmpty())
        logLine(refusal);
    if (starts && !refusal.isEmpty())
        return; // nothing was asked of the unit: there is nothing to wait for
    const QString full = fullname(i);
    const auto cameUp = cameUpFrom(i);
    // As in process mode, where the panel then asks the server by its signal.
    const auto stopFailed = [full](const QString &why) {
        logLine(full + QStringLiteral(" stop command failed: ") + why);
    };
    // In this mode the app is named by its folder name, not its full name.
    const servicewait::Outcome outcome = servicewait::wait(i, name(i), status, before, superseded, stopFailed);
    if (starts && outcome == servicewait::Outcome::Reached)
        cameUp();
    if (!starts || outcome == servicewait::Outcome::Reached || outcome == servicewait::Outcome::Rebuilt ||
        outcome == servicewait::Outcome::Superseded)
        return;
    QString line = full + QStringLiteral(" could not be started");
    QString why = servicewait::reason(before);
    if (why.isEmpty() && outcome == servicewait::Outcome::RanOut)
        why = startfailure::noAnswer();
    if (!why.isEmpty())
        line += QStringLiteral(": ") + why;
    logLine(line);
}

void AppControl::restartApp(int i)
{
    if (!valid(i))
        return;
    if (kind(i) == QLatin1String("app")) {
        emit extensionEditorRequested(name(i));
        return;
    }
    const bool services = ServiceControl::servicesMode();
    if (services && !platform::isAdministrator()) {
        logLine(kNoAdminStart);
        return;
    }
    // A turn of its own, which ends what an earlier start waited for. Until
    // it ends the server is on its way to run again, though the running
    // test reads it stopped between the old one's end and the new one's pid
    // file: its row offers the stop meanwhile.
    takeTurn(i, true, true);
    const Waiting waiting(*this, i, true);
    if (!services) {
        restartProcess(i);
        return;
    }
    const QString command = getCmd(name(i), true, kRestarted);
    if (ServiceControl::serviceKeyword(command))
        runAppWithZelstart(i, kRestarted);
    else
        restartWithCommand(i, command);
}

void AppControl::restartProcess(int i)
{
    const quint64 build = rebuildCount();
    const auto superseded = supersededFrom(i);
    const QList<Session> sessions = serverSessions(i);
    // A stop that could not be sent (said) leaves the old server running:
    // a start beside it would fail on its port.
    if (!stopRequest(i, kRestarted, false))
        return;
    waits::msDelay(3000);
    // A rebuild renumbered the apps, or a stop clicked meanwhile ended the
    // restart: nothing starts.
    if (rebuildCount() != build || superseded())
        return;
    // A stop command that failed is said, and the server asked by its own
    // clean stop's signal; the wait below lets it end.
    if (QProcess *stop = stopProcesses.value(i)) {
        const QString why = stopCommandFailure(i, *stop);
        if (!why.isEmpty() && !askAfterFailedStop(i, why))
            return;
    }
    // What the old server left holding its port would fail the new one.
    QList<qint64> left;
    if (!endLeftovers(i, sessions, &left) || superseded())
        return;
    if (!left.isEmpty()) {
        sayStillRuns(i, left);
        return;
    }
    execApp(getCmd(name(i), false, kRestarted), i, kRestarted);
}

void AppControl::restartWithCommand(int i, const QString &command)
{
    const QString full = fullname(i);
    const QStringList parts = QProcess::splitCommand(command);
    if (parts.isEmpty()) {
        logLine(full + QStringLiteral(" could not be started"));
        return;
    }
    const quint64 build = rebuildCount();
    const auto superseded = supersededFrom(i);
    const auto cameUp = cameUpFrom(i);
    // The server that runs now (by its start: a reused number is another
    // process), which a command that fails may leave running.
    const qint64 server = pidstop::ownServer(name(i));
    const qint64 serverStart = server > 0 ? platform::processStartTicks(server) : -1;
    auto *p = new platform::SessionProcess(this);
    p->setStandardOutputFile(QProcess::nullDevice());
    QString launchFailure;
    connect(p, &QProcess::errorOccurred, this, [p, &launchFailure](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            launchFailure = startfailure::launchFailure(p->program(), p->errorString());
    });
    p->start(parts.first(), parts.mid(1));
    m_turns[name(i)].comingUp = p;
    // The command restarts the server and ends; only then does a server
    // that runs count as restarted (the old one ran all along).
    const Timing &t = timing();
    for (int k = 0; k < t.statusTries && p->state() != QProcess::NotRunning; ++k) {
        waits::msDelay(t.statusIntervalMs);
        if (rebuildCount() != build || superseded())
            break;
    }
    const bool ended = p->state() == QProcess::NotRunning;
    const bool crashed = p->exitStatus() == QProcess::CrashExit;
    const bool failed = !launchFailure.isEmpty() || (ended && (crashed || p->exitCode() != 0));
    QString why = launchFailure;
    if (failed && why.isEmpty())
        why = startfailure::commandFailure(p->readAllStandardError().left(kErrorOutputKept), QStringLiteral("restart"),
                                           crashed, p->exitCode());
    letGo(p); // one that runs on is left running, never killed
    if (rebuildCount() != build || superseded())
        return;
    if (ended && !failed && runstate::checkStatus(i, full, kRestarted, {}, superseded)) {
        cameUp();
        return;
    }
    if (rebuildCount() != build || superseded())
        return;
    if (!failed) {
        logLine(full + QStringLiteral(" could not be started: ") + startfailure::noAnswer());
        return;
    }
    // No restart happened: the row, which still shows the old server
    // running, is not left to say that alone.
    const bool stillRuns = server > 0 && platform::processStartTicks(server) == serverStart;
    logLine(full + QStringLiteral(" could not be restarted: ") + why +
            (stillRuns ? QStringLiteral("; the server that ran still runs") : QString()));
}

void AppControl::startaction()
{
    if (!m_apps)
        return;
    const quint64 build = rebuildCount();
    for (int i = 0; i < m_apps->shownNames.size() && rebuildCount() == build; ++i) {
        if (kind(i) != QLatin1String("service"))
            continue;
        appStart(i, kStarted);
        // The one wait that holds the event loop: a short gap between two servers.
        QThread::msleep(100);
    }
    const runstate::TrayActionState s = runstate::trayActionsAfter(true);
    emit trayActionsChanged(s.startAll, s.stopAll, s.restartAll);
}

void AppControl::stopaction()
{
    stopAllRunningApps();
    const runstate::TrayActionState s = runstate::trayActionsAfter(false);
    emit trayActionsChanged(s.startAll, s.stopAll, s.restartAll);
}

void AppControl::restartaction()
{
    if (!m_apps)
        return;
    const quint64 build = rebuildCount();
    for (int i = 0; i < m_apps->shownNames.size() && rebuildCount() == build; ++i)
        if (kind(i) == QLatin1String("service"))
            restartApp(i);
}

void AppControl::startApps()
{
    if (!m_apps)
        return;
    const quint64 build = rebuildCount();
    for (int i = 0; i < m_apps->shownNames.size() && rebuildCount() == build; ++i)
        if (readIniValue(fullname(i)) == QLatin1String("true"))
            appStart(i, kStarted);
}

void AppControl::stopAllRunningApps()
{
    // One listing for the whole walk: an app with two running executables is asked twice.
    const QString listing = runstate::getprocess();
    const quint64 build = rebuildCount();
    // Every stop is sent first, then all are waited for together.
    std::vector<StopWait> waits;
    for (const auto &pair : runstate::processPairs()) {
        if (rebuildCount() != build)
            break; // the pairs name the apps of an earlier build
        if (runstate::occurs(listing, pair.second) && kind(pair.first) == QLatin1String("service")) {
            m_collected = &waits;
            m_collectedApp = name(pair.first);
            stopRequest(pair.first, kStopped, true);
            m_collected = nullptr;
        }
    }
    if (rebuildCount() == build)
        awaitStops(waits);
    // However they went, the rows show the state they left.
    if (!waits.empty())
        emit stateSaid();
}

void AppControl::runApp()
{
    if (runningApps.isEmpty())
        return;
    const quint64 build = rebuildCount();
    if (m_apps) {
        for (int b = 0; b < m_apps->shownNames.size() && rebuildCount() == build; ++b) {
            if (!runningApps.contains(name(b)))
                continue;
            for (const auto &pair : runstate::processPairs(b)) {
                if (!runstate::isProcessRunning(pair.second)) {
                    appStart(b, kStarted);
                    break;
                }
            }
            waits::msDelay(timing().runAppGapMs);
        }
    }
    runningApps.clear();
}

QList<int> AppControl::startsUnderWay()
{
    // A server whose start this panel made is not listed until it has
    // written its pid file.
    QList<int> found;
    const QString listing = runstate::getprocess();
    for (int i = 0; m_apps && i < m_apps->shownNames.size(); ++i) {
        if (kind(i) == QLatin1String("service") && serverrecords::aliveSession(name(i)) &&
            !runstate::rowRuns(appProcessMap.value(i), listing))
            found << i;
    }
    return found;
}

void AppControl::stopOnceUp(const QList<int> &apps)
{
    // Each is waited for until it has come up, or its session has nothing
    // left running, and then stopped by its own stop command as a running
    // one is. One that never comes up is asked all the same, never killed.
    const Timing &t = timing();
    const quint64 build = rebuildCount();
    for (int i : apps) {
        const std::optional<Session> started = serverrecords::aliveSession(name(i));
        if (!started)
            continue;
        const Session session = *started;
        const QStringList exes = appProcessMap.value(i);
        for (int k = 0;
             k < t.statusTries && !serverrecords::ended(session) && !runstate::rowRuns(exes, runstate::getprocess());
             ++k) {
            waits::msDelay(t.statusIntervalMs);
            if (rebuildCount() != build)
                return; // the indices name the apps of an earlier build
        }
        if (!serverrecords::ended(session))
            stopRequest(i, kStopped, true);
    }
}

void AppControl::zelvoClose()
{
    // Taken before the stop-all, which may take long enough for one of
    // them to come up.
    const QList<int> underWay = startsUnderWay();
    stopAllRunningApps();
    stopOnceUp(underWay);
    InstanceGuard::releaseCurrent();
    if (quitHook)
        quitHook();
}

bool AppControl::takeRequest(const QString &path)
{
    const QFileInfo request(path);
    if (!request.exists()) {
        m_servedRequests.remove(path);
        return false;
    }
    const QPair<qint64, qint64> seen(request.lastModified().toMSecsSinceEpoch(),
                                     request.metadataChangeTime().toMSecsSinceEpoch());
    const auto served = m_servedRequests.constFind(path);
    if (served != m_servedRequests.cend() && *served == seen)
        return false;
    if (QFile::remove(path)) {
        m_servedRequests.remove(path);
    } else {
        // A folder in its place, or a folder the panel cannot write: served
        // now, and again only once it was gone or has changed.
        m_servedRequests.insert(path, seen);
        logLine(QStringLiteral("Could not delete ") + path);
    }
    return true;
}

void AppControl::reloadApache()
{
    const QString data = rootPath + QStringLiteral("/zelvo/data/");
    if (takeRequest(data + QStringLiteral("restart_webserver"))) {
        if (m_apps) {
            for (int i = 0; i < m_apps->shownGroupTypes.size(); ++i) {
                if (m_apps->shownGroupTypes.at(i).contains(QLatin1String("webserver"), Qt::CaseInsensitive)) {
                    restartApp(i);
                    break;
                }
            }
        }
        emit configWatcherRearmRequested();
    }
    if (takeRequest(data + QStringLiteral("update")))
        stopAllRunningApps();
}

void AppControl::restartWebServerForPhp(const QString &php)
{
    if (!m_apps || !isDefaultPhp(php))
        return;
    for (int i = 0; i < m_apps->shownGroupTypes.size(); ++i) {
        if (m_apps->shownGroupTypes.at(i).contains(QLatin1String("webserver"), Qt::CaseInsensitive)) {
            if (runstate::packageRuns(name(i), runstate::getprocess()))
                restartApp(i);
            return;
        }
    }
}

QString AppControl::checkport(const QString &portfilepath)
{
    if (!portfilepath.contains(QLatin1String("httpd.conf")) && !portfilepath.contains(QLatin1String("httpd-ssl.conf")))
        return QString();
    // "Listen" after text ending in white space, or at the start of the line; a digit at the end.
    const QRegExp listenAfterText(QStringLiteral("(^)(.*\\s)(Listen)(.*)[0-9]($)"));
    const QRegExp listenFirst(QStringLiteral("(^)(Listen)(.*)[0-9]($)"));
    const QRegExp upToLastBlank(QStringLiteral("[A-Z](.*\\s)"));
    const QRegExp textUpToLastBlank(QStringLiteral("(.*\\s)[A-Z](.*\\s)"));
    QFile f(portfilepath);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&f);
    QString lines, result;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (listenAfterText.indexIn(line) != -1) {
            lines += line;
            result = QString(lines).remove(textUpToLastBlank);
        } else if (listenFirst.indexIn(line) != -1) {
            lines += line;
            result = QString(lines).remove(upToLastBlank);
        }
    }
    return result.trimmed();
}

QString AppControl::webServerConfig() { return rootPath + QStringLiteral("/apache/zelvo/httpd.conf"); }

QStringList AppControl::portConflicts(int i, const QString &errorText) const
{
    QStringList messages;
    if (!valid(i))
        return messages;
    const QString ports[] = {checkport(webServerConfig()),
                             checkport(rootPath + QStringLiteral("/apache/conf/extra/httpd-ssl.conf"))};
    for (const QString &listen : ports) {
        // A Listen line that names its address ("127.0.0.1:8081") is bound,
        // and reported, at that address; a bare port at every address.
        const QString address = listen.contains(QLatin1Char(':')) ? listen : QStringLiteral("0.0.0.0:") + listen;
        const QString port = serverconfig::portOf(listen);
        if (errorText.contains(QStringLiteral("could not bind to address ") + address))
            messages << fullname(i) + QStringLiteral(" port:") + port +
                                QStringLiteral(" is being used by another application.");
    }
    return messages;
}

void AppControl::processCheck(int i)
{
    QProcess *p = startProcesses.value(i);
    if (!p)
        return;
    QByteArray raw = p->readAllStandardError();
    const int zero = raw.indexOf('\0');
    if (zero >= 0)
        raw.truncate(zero);
    if (i < m_startErrors.size()) {
        QByteArray &kept = m_startErrors[i];
        if (kept.size() < kErrorOutputKept)
            kept += raw.left(kErrorOutputKept - kept.size());
    }
    for (const QString &message : portConflicts(i, QString::fromUtf8(raw)))
        emit portInUse(message);
}
