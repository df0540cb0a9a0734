#pragma once
// What the panel knows of the servers it started, kept in the root's data
// ("/zelvo/data/servers") so that a later panel, after a crash or a kill -9
// of this one, knows them too. A process is one of these servers only by
// what a reused process id cannot fake and a step of the wall clock cannot
// move: this boot's id, its id and its start in clock ticks since boot. A
// record of another boot is void.
#include <QByteArray>
#include <QString>

#include <optional>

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

// The record of app's server, when one was kept in this boot.
std::optional<Record> find(const QString &app);
// Keeps r as app's record (replacing an earlier one), written at once.
void put(const QString &app, const Record &r);
// Forgets app's record.
void remove(const QString &app);

// Whether process pid is the one r names as its server, or as the leader of
// its session: the same id and the same start.
bool namesProcess(const Record &r, qint64 pid, const QString &procRoot = QStringLiteral("/proc"));
// Whether the session r's start made still runs under its leader, the
// process the start launched.
bool leaderAlive(const Record &r, const QString &procRoot = QStringLiteral("/proc"));
// The server's process r names, while it runs: its server, else the
// session's leader; 0 when neither runs any more.
qint64 liveProcess(const Record &r, const QString &procRoot = QStringLiteral("/proc"));

} // namespace serverrecords
