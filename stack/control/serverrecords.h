#pragma once
// What the panel knows of the servers it started, kept in the root's data
// ("/zelvo/data/servers") so that a later panel, after a crash or a kill -9
// of this one, knows them too. A process is one of these servers only by
// what a reused process id cannot fake and a step of the wall clock cannot
// move: this boot's id, its id and its start in clock ticks since boot. A
// record holds for the root that wrote it alone, told by its folder's
// identity (device, inode, birth), which a copy of the root does not share
// and a move keeps; a record of another boot or another root is void.
//
// The sessions a server may run in (process mode) live here too: the one
// each app's last start made, until nothing runs in it any more, and the one
// the process its pid file names led. Session ids are process ids, handed
// out again once everything in a session has ended: a kept session is told
// from a later one under the same id by when its leader started.
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace runstate {
struct OwnPrograms;
}

namespace serverrecords {

struct Record
{
    // The start process, which leads the session the server runs in.
    qint64 session = 0;
    qint64 sessionStart = -1;
    // The program the session's leader ran once the start had come up.
    QByteArray program;
    // The server's main process, the one its pid file named once it had
    // come up; 0 until then.
    qint64 server = 0;
    qint64 serverStart = -1;
};

// The record of app's server, when one was kept in this boot for this root.
std::optional<Record> find(const QString &app);
// Keeps r as app's record (replacing an earlier one), written at once.
void put(const QString &app, const Record &r);
// Forgets app's record.
void remove(const QString &app);
// The identity of the install root's folder as records carry it; empty when
// the folder cannot be read.
QString rootIdentity();

// Whether process pid is the one r names as its server, or as the leader of
// its session: the same id and the same start.
bool namesProcess(const Record &r, qint64 pid, const QString &procRoot = QStringLiteral("/proc"));
// Whether the session r's start made still runs under its leader, the
// process the start launched.
bool leaderAlive(const Record &r, const QString &procRoot = QStringLiteral("/proc"));
// The server's process r names, while it runs: its server, else the
// session's leader; 0 when neither runs any more.
qint64 liveProcess(const Record &r, const QString &procRoot = QStringLiteral("/proc"));

struct Session
{
    qint64 id = 0;
    // When its leader started (clock ticks since boot); -1 when unknown.
    qint64 leaderStart = -1;
    // The program its leader ran once its start had come up.
    QByteArray program;
};

// Keeps the session app's start made, which its start process leader leads:
// a new record, the earlier one's server forgotten.
void recordStart(const QString &app, qint64 leader);
// Notes, now that the start led by leader (app's last) has come up, what
// its leader runs and the server this start brought up (pid, which
// runstate::startedServer proved), from then on the app's server by its
// start, whoever holds its number later.
void noteCameUp(const QString &app, qint64 leader, qint64 server);
// Forgets the session app's last start made when it is id and nothing at
// all runs in it any more: from then on its id may be anyone's.
void forgetIfEmpty(const QString &app, qint64 id);

// The session app's last start made, while it is provably still that one.
std::optional<Session> aliveSession(const QString &app);
// The sessions app's server may run in: aliveSession(app), and the one the
// process its pid file names led, when that process is gone or is provably
// the app's own.
QList<Session> matchingSessions(const QString &app);
// Whether nothing of session runs any more, or its id went to another.
bool ended(const Session &session);
// The processes of app's session that are what the server left of itself:
// named like the app, running one of its own programs (own), started no
// earlier than the session's leader.
QList<qint64> leftovers(const QString &app, const Session &session, const runstate::OwnPrograms &own);

} // namespace serverrecords
