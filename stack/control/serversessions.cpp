#include "stack/control/serversessions.h"

#include "platform/processes.h"
#include "stack/control/runstate.h"
#include "stack/control/serverrecords.h"
#include "stack/packageinfo.h"

#include <algorithm>

namespace {
// Nothing runs a program in the session any more: what is still listed in
// it is ending (its program already let go) and needs no stop.
bool nothingRunsIn(qint64 session)
{
    const QList<qint64> members = platform::sessionMembers(session);
    return std::all_of(members.cbegin(), members.cend(),
                       [](qint64 pid) { return platform::processName(pid).isEmpty(); });
}
} // namespace

void ServerSessions::record(const QString &app, qint64 leader)
{
    serverrecords::Record r;
    r.session = leader;
    r.sessionStart = platform::processStartTicks(leader);
    serverrecords::put(app, r);
}

void ServerSessions::noteProgram(const QString &app, qint64 id)
{
    std::optional<serverrecords::Record> r = serverrecords::find(app);
    if (!r || r->session != id || !serverrecords::leaderAlive(*r))
        return;
    const PackageInfo info = PackageInfo::cached(app);
    // The start's own process, which a launcher script may have become the server.
    if (info.process().contains(platform::processName(id)))
        r->program = platform::processProgram(id);
    // The server its pid file names now, when it is of this start: from then
    // on that process is the server, and no other under its number.
    QByteArray content;
    if (!info.pid().isEmpty() && runstate::readPidFile(runstate::pidFilePath(info.pid()), &content)) {
        const qint64 pid = runstate::firstPid(content);
        if (pid > 0 && (pid == id || platform::processSession(pid) == id)) {
            r->server = pid;
            r->serverStart = platform::processStartTicks(pid);
        }
    }
    serverrecords::put(app, *r);
}

void ServerSessions::forgetIfEmpty(const QString &app, qint64 id)
{
    const std::optional<serverrecords::Record> r = serverrecords::find(app);
    // The server the record names runs in that session: it has gone too
    // (one on its way out, its program let go, counts as gone).
    if (r && r->session == id && nothingRunsIn(id))
        serverrecords::remove(app);
}

bool ServerSessions::ended(const Session &session)
{
    const qint64 leader = platform::processStartTicks(session.id);
    return (leader >= 0 && leader != session.leaderStart) || nothingRunsIn(session.id);
}

std::optional<ServerSessions::Session> ServerSessions::alive(const QString &app) const
{
    // A leader that now is another process, or a session with nothing in
    // it, is no longer the one the start made.
    const std::optional<serverrecords::Record> r = serverrecords::find(app);
    if (!r || r->session <= 0)
        return std::nullopt;
    const Session started{r->session, r->sessionStart, r->program};
    if (ended(started))
        return std::nullopt;
    return started;
}

QList<ServerSessions::Session> ServerSessions::matching(const QString &app) const
{
    QList<Session> sessions;
    if (const std::optional<Session> started = alive(app))
        sessions << *started;
    // A server started before this panel ran: the process its pid file
    // names led the session its workers stay in after it went. A number
    // that another program holds now names that program's session.
    const PackageInfo info = PackageInfo::cached(app);
    QByteArray content;
    if (!info.pid().isEmpty() && runstate::readPidFile(runstate::pidFilePath(info.pid()), &content)) {
        const qint64 pid = runstate::firstPid(content);
        const bool known =
                std::any_of(sessions.cbegin(), sessions.cend(), [pid](const Session &s) { return s.id == pid; });
        if (pid > 0 && !known) {
            if (runstate::provablyOwnProcess(content, info.process(), runstate::ownPrograms(app)) == pid)
                sessions << Session{pid, platform::processStartTicks(pid), QByteArray()};
            else if (!platform::processRunning(pid))
                sessions << Session{pid, -1, QByteArray()};
        }
    }
    return sessions;
}

QList<qint64> ServerSessions::leftovers(const QString &app, const Session &session, const runstate::OwnPrograms &own)
{
    QList<qint64> found;
    const QList<qint64> mine = platform::selfAndAncestors();
    if (mine.contains(session.id))
        return found;
    // A leader that is another process than the one the start made: the
    // session ended and its id went to someone else.
    const qint64 leader = platform::processStartTicks(session.id);
    if (session.leaderStart >= 0 && leader >= 0 && leader != session.leaderStart)
        return found;
    // Only the app's own programs: a session id read from a stale pid file,
    // or one handed out again, may name someone else's session, whose
    // programs may bear the server's name.
    const QStringList names = PackageInfo::cached(app).process();
    for (qint64 pid : platform::sessionMembers(session.id)) {
        if (mine.contains(pid) || !names.contains(platform::processName(pid)))
            continue;
        if (!own.runBy(pid) && (session.program.isEmpty() || platform::processProgram(pid) != session.program))
            continue;
        if (session.leaderStart >= 0 && platform::processStartTicks(pid) < session.leaderStart)
            continue;
        found << pid;
    }
    return found;
}
