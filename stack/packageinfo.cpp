/*
 * Reads package descriptions and answers typed lookups on their JSON object. cached keeps one
 * entry per plain name in a hash shared by the process, with no lock. Each call checks the file's
 * size and nanosecond modification time with one stat. A global counter gives every fresh read a
 * new generation. getCmd picks one of the three command sets out of the cached description.
 */
#include "stack/packageinfo.h"

#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/paths.h"

#include <QFile>
#include <QHash>

#include <sys/stat.h>

QString PackageInfo::filePath(const QString &softname) { return rootPath + "/packages/" + softname + "/info.json"; }

PackageInfo PackageInfo::load(const QString &softname)
{
    // An unsafe name returns an empty description without touching the disk.
    if (!paths::isPlainName(softname))
        return PackageInfo();
    return PackageInfo(json::readObject(filePath(softname)));
}

namespace {
struct CacheEntry
{
    QString root; // rootPath when it was read
    QByteArray file; // its path, encoded
    qint64 size = -1; // -1: there was no file
    qint64 mtimeNs = 0;
    // 0 means the entry must be read again: it is new, or the install root changed.
    quint64 generation = 0;
    PackageInfo info;
};
QHash<QString, CacheEntry> g_cache;
quint64 g_generation = 0;

// Size and modification time, or size -1 when nothing is there.
void stamp(const QByteArray &file, qint64 &size, qint64 &mtimeNs)
{
    struct stat st;
    if (::stat(file.constData(), &st) != 0) {
        size = -1;
        mtimeNs = 0;
        return;
    }
    size = qint64(st.st_size);
    // For example, tv_sec 10 and tv_nsec 5 give 10000000005.
    mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}
} // namespace

PackageInfo PackageInfo::cached(const QString &softname, quint64 *generation)
{
    // Only plain names get an entry: a name found needs no check again.
    auto it = g_cache.find(softname);
    if (it == g_cache.end()) {
        // Unsafe names get no entry, so they are checked again on every call and report generation
        // 0.
        if (!paths::isPlainName(softname)) {
            if (generation)
                *generation = 0;
            return PackageInfo();
        }
        it = g_cache.insert(softname, CacheEntry());
    }
    CacheEntry &e = *it;
    // A changed root re-encodes the path under the new root and forces a read below.
    if (e.root != rootPath || e.generation == 0) {
        e.root = rootPath;
        e.file = QFile::encodeName(filePath(softname));
        e.generation = 0;
    }
    qint64 size = 0, mtimeNs = 0;
    stamp(e.file, size, mtimeNs);
    // A file that is missing is stored as size -1 with an empty description, so a file that
    // appears later differs in size and is read. A rewrite with the same size and time goes
    // unnoticed.
    if (e.generation == 0 || size != e.size || mtimeNs != e.mtimeNs) {
        e.size = size;
        e.mtimeNs = mtimeNs;
        e.info = size < 0 ? PackageInfo() : load(softname);
        // The counter is incremented before it is stored, so the first read gets 1 and a read
        // entry is never 0.
        e.generation = ++g_generation;
    }
    if (generation)
        *generation = e.generation;
    return e.info;
}

void PackageInfo::clearCache() { g_cache.clear(); }

QString PackageInfo::text(const char *key) const { return json::str(m_obj, QString::fromLatin1(key)); }

QStringList PackageInfo::list(const char *key) const
{
    return json::strings(json::arr(m_obj, QString::fromLatin1(key)));
}

CommandSet PackageInfo::commandSet(const char *key) const
{
    const QJsonObject o = json::obj(m_obj, QString::fromLatin1(key));
    return CommandSet{json::str(o, "windows"), json::str(o, "windows_admin")};
}

RestoreFiles PackageInfo::restore() const
{
    const QJsonObject o = json::obj(m_obj, "restore");
    return RestoreFiles{json::str(o, "default"), json::str(o, "original")};
}

QMap<QString, LibraryRequirement> PackageInfo::libraries(const char *key) const
{
    QMap<QString, LibraryRequirement> out;
    const QJsonObject o = json::obj(m_obj, QString::fromLatin1(key));
    // Members that are not objects are skipped. QMap keeps the rest in ascending key order.
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject r = it.value().toObject();
        out.insert(it.key(), LibraryRequirement{json::str(r, "aid"), json::str(r, "fullname")});
    }
    return out;
}

QString getCmd(const QString &name, bool admin, const QString &status)
{
    // Goes through the cache, so repeated calls cost a stat rather than a parse.
    const PackageInfo info = PackageInfo::cached(name);
    if (status == QLatin1String("Started"))
        return PackageInfo::pick(info.commands(), admin);
    if (status == QLatin1String("Restarted"))
        return PackageInfo::pick(info.restartCommands(), admin);
    if (status == QLatin1String("Stopped"))
        return PackageInfo::pick(info.stopCommands(), admin);
    return QString();
}
