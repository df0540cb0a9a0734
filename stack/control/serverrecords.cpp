#include "stack/control/serverrecords.h"

#include "platform/processes.h"
#include "stack/control/runstate.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/log.h"
#include "stack/packageinfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>

namespace serverrecords {

namespace {
QString recordsPath() { return rootPath + QStringLiteral("/zelvo/data/servers"); }

// The file as last read or written, told from a newer one by its place and
// times: every second's look at the rows asks for each app's record.
struct Cache
{
    QString path;
    bool valid = false;
    dev_t dev = 0;
    ino_t ino = 0;
    qint64 size = -1;
    qint64 mtimeNs = -1;
    QJsonObject records;
};
Cache g_cache;

bool sameFile(const Cache &c, const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return c.valid && c.path == path && c.size < 0;
    const qint64 mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return c.valid && c.path == path && c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size &&
           c.mtimeNs == mtime;
}

void remember(const QString &path, const QJsonObject &records)
{
    struct stat st;
    g_cache = Cache();
    g_cache.path = path;
    g_cache.records = records;
    g_cache.valid = true;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        g_cache.dev = st.st_dev;
        g_cache.ino = st.st_ino;
        g_cache.size = st.st_size;
        g_cache.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
}

QJsonObject current()
{
    const QString path = recordsPath();
    if (!sameFile(g_cache, path))
        remember(path, json::readObject(path));
    return g_cache.records;
}

// Whether record o was written in this boot for this root: the others name
// nothing here (ids and ticks of another boot, another root's servers in a
// copy of its records).
bool holdsHere(const QJsonObject &o, const QByteArray &boot, const QString &root)
{
    return !boot.isEmpty() && !root.isEmpty() && json::str(o, QStringLiteral("boot")).toLatin1() == boot &&
           json::str(o, QStringLiteral("root")) == root;
}

void store(QJsonObject records)
{
    const QString path = recordsPath();
    // What holds nowhere here is not carried on.
    const QByteArray boot = platform::bootId();
    const QString root = rootIdentity();
    for (auto it = records.begin(); it != records.end();)
        it = holdsHere(it->toObject(), boot, root) ? it + 1 : records.erase(it);
    QString error;
    // Without the data folder (no registry yet) the records live on in memory.
    if (QFileInfo::exists(rootPath + QStringLiteral("/zelvo/data")) && !json::writeObject(path, records, &error))
        logLine(QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), error));
    // Kept in memory only when the file is not there: a later write of it is read.
    remember(path, records);
}

// A whole number a record holds; fallback for anything else (a spoilt file
// may hold a fraction, or a value no process id or tick count reaches).
qint64 number(const QJsonObject &o, const char *key, qint64 fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    constexpr double kLimit = 9007199254740992.0; // 2^53: every whole double below it is exact
    return std::isfinite(d) && d == std::floor(d) && std::fabs(d) < kLimit ? qint64(d) : fallback;
}
} // namespace

QString rootIdentity()
{
    // The folder itself, whatever its path: a root moved keeps it, a copy
    // has its own. Its birth tells a folder made anew under a reused inode
    // number, where the file system keeps it.
    struct statx sx;
    if (::statx(AT_FDCWD, QFile::encodeName(rootPath).constData(), 0, STATX_INO | STATX_BTIME, &sx) != 0)
        return QString();
    const quint64 device = quint64(sx.stx_dev_major) << 32 | sx.stx_dev_minor;
    const QString birth =
            (sx.stx_mask & STATX_BTIME)
                    ? QStringLiteral("%1.%2").arg(qint64(sx.stx_btime.tv_sec)).arg(quint64(sx.stx_btime.tv_nsec))
                    : QStringLiteral("-");
    return QStringLiteral("%1:%2:%3").arg(device).arg(quint64(sx.stx_ino)).arg(birth);
}

std::optional<Record> find(const QString &app)
{
    const QJsonObject o = current().value(app).toObject();
    if (o.isEmpty() || !holdsHere(o, platform::bootId(), rootIdentity()))
        return std::nullopt;
    Record r;
    r.session = number(o, "session", 0);
    r.sessionStart = number(o, "sessionStart", -1);
    r.program = QByteArray::fromBase64(json::str(o, QStringLiteral("program")).toLatin1());
    r.server = number(o, "server", 0);
    r.serverStart = number(o, "serverStart", -1);
    if (r.session <= 0 && r.server <= 0)
        return std::nullopt;
    return r;
}

void put(const QString &app, const Record &r)
{
    QJsonObject records = current();
    QJsonObject o;
    o.insert(QStringLiteral("boot"), QString::fromLatin1(platform::bootId()));
    o.insert(QStringLiteral("root"), rootIdentity());
    o.insert(QStringLiteral("session"), double(r.session));
    o.insert(QStringLiteral("sessionStart"), double(r.sessionStart));
    // A program's path is bytes.
    o.insert(QStringLiteral("program"), QString::fromLatin1(r.program.toBase64()));
    o.insert(QStringLiteral("server"), double(r.server));
    o.insert(QStringLiteral("serverStart"), double(r.serverStart));
    if (records.value(app).toObject() == o)
        return;
    records.insert(app, o);
    store(records);
}

void remove(const QString &app)
{
    QJsonObject records = current();
    if (!records.contains(app))
        return;
    records.remove(app);
    store(records);
}

bool namesProcess(const Record &r, qint64 pid, const QString &procRoot)
{
    if (pid <= 0)
        return false;
    const qint64 start = platform::processStartTicks(pid, procRoot);
    return start >= 0 && ((pid == r.server && start == r.serverStart) || (pid == r.session && start == r.sessionStart));
}

bool leaderAlive(const Record &r, const QString &procRoot)
{
    return r.session > 0 && r.sessionStart >= 0 && platform::processStartTicks(r.session, procRoot) == r.sessionStart;
}

qint64 liveProcess(const Record &r, const QString &procRoot)
{
    if (r.server > 0 && namesProcess(r, r.server, procRoot))
        return r.server;
    return leaderAlive(r, procRoot) ? r.session : 0;
}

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

void recordStart(const QString &app, qint64 leader)
{
    Record r;
    r.session = leader;
    r.sessionStart = platform::processStartTicks(leader);
    put(app, r);
}

void noteCameUp(const QString &app, qint64 leader, qint64 server)
{
    std::optional<Record> r = find(app);
    if (!r || r->session != leader)
        return;
    // The start's own process, which a launcher script may have become the server.
    if (leaderAlive(*r) && PackageInfo::cached(app).process().contains(platform::processName(leader)))
        r->program = platform::processProgram(leader);
    const qint64 start = platform::processStartTicks(server);
    if (server > 0 && start >= 0) {
        r->server = server;
        r->serverStart = start;
    }
    put(app, *r);
}

void forgetIfEmpty(const QString &app, qint64 id)
{
    const std::optional<Record> r = find(app);
    // Once nothing runs in the start's session and the server it brought up
    // (which may have left that session for one of its own) runs no more,
    // the record names nothing: one on its way out, its program let go,
    // counts as gone.
    const bool serverRuns =
            r && r->server > 0 && namesProcess(*r, r->server) && !platform::processName(r->server).isEmpty();
    if (r && (r->session == id || (r->server > 0 && r->server == id)) && nothingRunsIn(r->session) && !serverRuns)
        remove(app);
}

bool ended(const Session &session)
{
    const qint64 leader = platform::processStartTicks(session.id);
    return (leader >= 0 && leader != session.leaderStart) || nothingRunsIn(session.id);
}

std::optional<Session> aliveSession(const QString &app)
{
    // A leader that now is another process, or a session with nothing in
    // it, is no longer the one the start made.
    const std::optional<Record> r = find(app);
    if (!r || r->session <= 0)
        return std::nullopt;
    const Session started{r->session, r->sessionStart, r->program};
    if (ended(started))
        return std::nullopt;
    return started;
}

QList<Session> matchingSessions(const QString &app)
{
    QList<Session> sessions;
    if (const std::optional<Session> started = aliveSession(app))
        sessions << *started;
    // A server that left its start's session (it put itself in the
    // background), or one started before this panel ran: the process its
    // pid file names led the session its workers stay in after it went. A
    // number that another program holds now names that program's session.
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

QList<qint64> leftovers(const QString &app, const Session &session, const runstate::OwnPrograms &own)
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

} // namespace serverrecords
