#include "stack/control/serverrecords.h"

#include "platform/processes.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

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

bool sameFile(const Cache &c, const QString &path, struct stat *out)
{
    struct stat st;
    const bool there = ::stat(QFile::encodeName(path).constData(), &st) == 0;
    if (out)
        *out = st;
    if (!there)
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
    if (!sameFile(g_cache, path, nullptr))
        remember(path, json::readObject(path));
    return g_cache.records;
}

void store(const QJsonObject &records)
{
    const QString path = recordsPath();
    QString error;
    // Without the data folder (no registry yet) the records live on in memory.
    if (QFileInfo::exists(rootPath + QStringLiteral("/zelvo/data")) && !json::writeObject(path, records, &error))
        logLine(QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), error));
    // Kept in memory only when the file is not there: a later write of it is read.
    remember(path, records);
}

qint64 number(const QJsonObject &o, const char *key, qint64 fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? qint64(v.toDouble()) : fallback;
}
} // namespace

std::optional<Record> find(const QString &app)
{
    const QJsonObject o = current().value(app).toObject();
    if (o.isEmpty())
        return std::nullopt;
    const QByteArray boot = platform::bootId();
    if (boot.isEmpty() || json::str(o, QStringLiteral("boot")).toLatin1() != boot)
        return std::nullopt; // ids and ticks of another boot name nothing now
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

} // namespace serverrecords
