#pragma once
// The sessions an app's server may run in (process mode): the one each
// app's last start made, kept in the server records (across rebuilds and
// panels) until nothing runs in it any more, and the one the process its pid
// file names led. Session ids are process ids, handed out again once
// everything in a session has ended: a kept session is told from a later one
// under the same id by when its leader started. Queries change nothing;
// forgetting is a call of its own.
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace runstate {
struct OwnPrograms;
}

class ServerSessions
{
public:
    struct Session
    {
        qint64 id = 0;
        // When its leader started (clock ticks since boot); -1 when unknown.
        qint64 leaderStart = -1;
        // The program its leader ran once its start had come up.
        QByteArray program;
    };

    // Keeps the session app's start made, which its start process leader leads.
    void record(const QString &app, qint64 leader);
    // Notes, now that the start of session id (app's last) has come up,
    // what its leader runs and which process the app's pid file names, when
    // that process runs in the session.
    void noteProgram(const QString &app, qint64 id);
    // Forgets the session app's last start made when it is id and nothing
    // at all runs in it any more: from then on its id may be anyone's.
    void forgetIfEmpty(const QString &app, qint64 id);

    // The session app's last start made, while it is provably still that one.
    std::optional<Session> alive(const QString &app) const;
    // The sessions app's server may run in: alive(app), and the one the
    // process its pid file names led, when that process is gone or runs one
    // of the app's own programs.
    QList<Session> matching(const QString &app) const;

    // Whether nothing of session runs any more, or its id went to another.
    static bool ended(const Session &session);
    // The processes of app's session that are what the server left of
    // itself: named like the app, running one of its own programs (own),
    // started no earlier than the session's leader.
    static QList<qint64> leftovers(const QString &app, const Session &session, const runstate::OwnPrograms &own);
};
