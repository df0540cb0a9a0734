/*
 * Reads, edits and queries the installed-apps registry, a JSON object whose object members are
 * records. Every write goes through save: it refuses a file that exists but cannot be read, reads
 * the current object, applies the caller's change, writes the result back, and counts each success
 * in g_writes. look, changedSince and unsettled let a reader keep a snapshot of the bytes and the
 * write count, and later tell whether the file has moved on or is half written. stamp and
 * watchPath serve polling and file watching. The free functions at the end walk records(), which
 * reads the file again on each call.
 */
#include "stack/registry.h"

#include "stack/bytefile.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/log.h"
#include "stack/packageinfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <sys/stat.h>

namespace registry {

QString filePath() { return rootPath + "/zelvo/data/apps"; }

QJsonObject read() { return json::readObject(filePath()); }

QVector<QJsonObject> records(const QJsonObject &reg)
{
    QVector<QJsonObject> out;
    for (const QJsonValue &v : reg) {
        if (v.isObject())
            out << v.toObject();
    }
    return out;
}

QVector<QJsonObject> records() { return records(read()); }

namespace {
quint64 g_writes = 0; // the writes through save
} // namespace

Seen look()
{
    Seen seen;
    seen.writes = g_writes;
    seen.readable = bytefile::read(filePath(), &seen.bytes);
    return seen;
}

QJsonObject objectOf(const Seen &seen) { return json::parse(seen.bytes).object(); }

bool changedSince(const Seen &seen)
{
    // Comparing the count first catches the panel's own write of identical bytes without reading
    // the file again.
    if (g_writes != seen.writes)
        return true;
    const Seen now = look();
    return now.readable != seen.readable || now.bytes != seen.bytes;
}

bool unsettled(const Seen &seen)
{
    if (!seen.readable || seen.bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error{};
    // Only a parse error counts here, so a complete document that is not an object, such as an
    // array, is settled.
    QJsonDocument::fromJson(seen.bytes, &error);
    return error.error != QJsonParseError::NoError;
}

Stamp stamp()
{
    Stamp s;
    struct stat st;
    // When stat fails, the default Stamp is returned with exists false and zeros elsewhere, so two
    // stamps of a missing file compare equal.
    if (::stat(QFile::encodeName(filePath()).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.size = qint64(st.st_size);
    // Whole seconds are scaled to nanoseconds and the nanosecond part is added: 2 s and 5 ns give
    // 2000000005.
    s.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

QString watchPath()
{
    QString path = filePath();
    // Climbs one folder per step. When only rootPath + "/zelvo" stands, the walk goes from apps to
    // data to zelvo and returns that folder. The size test stops the walk at rootPath itself, even
    // when the root is missing.
    while (!QFileInfo::exists(path) && path.size() > rootPath.size())
        path = QFileInfo(path).path();
    return path;
}

namespace {
bool fail(const QString &reason, QString *error)
{
    logLine(reason);
    if (error)
        *error = reason;
    return false;
}

QString shownPath() { return QDir::toNativeSeparators(filePath()); }
} // namespace

bool rewritable(QString *error)
{
    if (json::existsButUnreadable(filePath()))
        return fail(QStringLiteral("Could not read %1; it was left unchanged.").arg(shownPath()), error);
    return true;
}

namespace {
// The one way the registry is written.
bool save(const std::function<QJsonObject(const QJsonObject &old)> &next, QString *error)
{
    if (!rewritable(error))
        return false;
    const QString path = filePath();
    const QString shown = shownPath();
    QString why;
    // The old object is read right before writing, so next builds on the file as it is now, not on
    // an earlier read by the caller.
    if (!json::writeObject(path, next(json::readObject(path)), &why))
        return fail(QStringLiteral("Could not write %1; it was left unchanged (%2).").arg(shown, why), error);
    // Counted only after the write succeeds, so a failed edit does not make changedSince report a
    // change.
    ++g_writes;
    return true;
}
} // namespace

bool write(const QJsonObject &all, QString *error)
{
    return save([&](const QJsonObject &) { return all; }, error);
}

bool edit(const std::function<void(QJsonObject &)> &change, QString *error)
{
    return save(
            [&](const QJsonObject &old) {
                // A copy is made because old is const and the change callback needs an object it
                // can modify.
                QJsonObject reg = old;
                change(reg);
                return reg;
            },
            error);
}

bool putRecord(const QJsonObject &record, QString *error)
{
    return edit([&](QJsonObject &reg) { reg.insert(json::str(record, "aid"), record); }, error);
}

bool removeRecord(const QString &aid, QString *error)
{
    return edit([&](QJsonObject &reg) { reg.remove(aid); }, error);
}

bool setDefault(const QString &group, const QString &name, QString *error)
{
    return save(
            [&](const QJsonObject &old) {
                // Starting from an empty object drops every member of the old registry that is not
                // an object.
                QJsonObject reg;
                for (auto it = old.begin(); it != old.end(); ++it) {
                    if (!it->isObject())
                        continue;
                    QJsonObject r = it->toObject();
                    if (json::str(r, "group_type") == group)
                        r.insert("default", json::str(r, "name") == name ? "1" : "0");
                    // A record without an aid of its own keeps the name it was stored under.
                    const QString aid = json::str(r, "aid");
                    // Members are visited in ascending key order, so when two records share an aid
                    // the later one overwrites the earlier.
                    reg.insert(aid.isEmpty() ? it.key() : aid, r);
                }
                return reg;
            },
            error);
}

// The value is compared as a JSON string, so a number 1 or a bool true does not make a record the
// default.
bool isDefault(const QJsonObject &record) { return record.value("default") == QJsonValue(QStringLiteral("1")); }

namespace {
QJsonObject findDefault(const QString &group, bool last)
{
    QJsonObject found;
    for (const QJsonObject &r : records()) {
        if (json::str(r, "group_type") == group && isDefault(r)) {
            // With last set the loop never breaks and keeps overwriting found, so it ends with the
            // last match in key order.
            found = r;
            if (!last)
                break;
        }
    }
    return found;
}
} // namespace

QJsonObject firstDefault(const QString &group) { return findDefault(group, false); }
QJsonObject lastDefault(const QString &group) { return findDefault(group, true); }

} // namespace registry

bool check_apps(const QString &name)
{
    for (const QJsonObject &r : registry::records()) {
        if (json::str(r, "name") == name)
            return true;
    }
    return false;
}

bool isDefaultPhp(const QString &name)
{
    for (const QJsonObject &r : registry::records()) {
        if (json::str(r, "group_type") == QLatin1String("php") && json::str(r, "name") == name &&
            registry::isDefault(r))
            return true;
    }
    return false;
}

QJsonArray defaultWebserverProcesses()
{
    const QJsonObject web = registry::firstDefault(QStringLiteral("webserver"));
    if (web.isEmpty())
        return {};
    return json::arr(PackageInfo::load(json::str(web, "name")).json(), "process");
}

void chooseAutoInstallerPhp()
{
    const QJsonObject catalogue = json::readObject(appsJsonPath);
    if (catalogue.isEmpty())
        return;
    QString wanted;
    // The loop never breaks, so when several php entries have bren_php "1", wanted is the softname
    // of the last one in key order.
    for (const QJsonValue &v : catalogue) {
        if (!v.isObject())
            continue;
        const QJsonObject e = v.toObject();
        if (json::str(e, "group_type") == QLatin1String("php") && json::str(e, "bren_php") == QLatin1String("1"))
            wanted = json::str(e, "softname");
    }
    for (const QJsonObject &r : registry::records()) {
        if (json::str(r, "group_type") != QLatin1String("php"))
            continue;
        const QString name = json::str(r, "name");
        // A registry record named wanted wins at once. Until one is found, each default php record
        // overwrites autoInstallerPhp, so the last default in key order is kept. When there is
        // neither, autoInstallerPhp keeps its earlier value.
        if (name == wanted) {
            autoInstallerPhp = wanted;
            return;
        }
        if (registry::isDefault(r))
            autoInstallerPhp = name;
    }
}
