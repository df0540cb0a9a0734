#pragma once
// The installed-apps registry rootPath + "/zelvo/data/apps": its records, the
// edits every writer makes through, and the queries on it.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include <functional>

namespace registry {
QString filePath();
QJsonObject read();
// The members of reg that are objects, in ascending member-name order; other
// members are not records and are skipped. Every walk over the registry uses it.
QVector<QJsonObject> records(const QJsonObject &reg);
QVector<QJsonObject> records();

// The registry as a reader found it, to tell later whether it has changed.
struct Seen
{
    bool readable = false; // false for a registry missing or not readable
    QByteArray bytes;
    quint64 writes = 0; // the panel's own writes made by then
};
// Reads the registry's bytes now.
Seen look();
// The records of what was seen; empty when it was not an object.
QJsonObject objectOf(const Seen &seen);
// True when the registry is no longer what seen found: the panel has written
// it since (every write of its own is a change, even one of the same bytes),
// or its bytes, or whether it can be read, differ. A file whose mode, owner
// or times alone changed, or that another program wrote again with the same
// bytes, has not changed.
bool changedSince(const Seen &seen);
// True when what was seen cannot be what a writer finished: the file was
// missing, empty, or held JSON cut short (that does not parse). A writer
// that truncates the file first and then writes it, as a shell's
// redirection and many editors do, is reported while it is at it.
bool unsettled(const Seen &seen);
// The registry's size and times to the nanosecond, or its absence: equal
// stamps some time apart tell that no writer is at it.
struct Stamp
{
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    bool operator==(const Stamp &o) const
    {
        return exists == o.exists && size == o.size && modifiedNs == o.modifiedNs && changedNs == o.changedNs;
    }
    bool operator!=(const Stamp &o) const { return !(*this == o); }
};
Stamp stamp();
// What to watch to hear of the registry's next change: the file while it
// stands, otherwise the nearest folder on the way to it that stands, where
// its coming (or its folder's) shows.
QString watchPath();

// Edits. Each reads the registry, changes it and writes it back whole through
// a temporary file and a rename. A registry that exists but does not parse is
// never written over, as that would erase every record it may still hold.
// On failure the file is left as it was, the reason is logged and, when error
// is given, put there.
//
// True when the registry may be rewritten: it is missing, empty or parses.
// Otherwise the reason is logged (and put in error) as an edit's refusal is.
bool rewritable(QString *error = nullptr);
// Replaces the whole registry with records.
bool write(const QJsonObject &records, QString *error = nullptr);
// Any change of the registry object, written back once.
bool edit(const std::function<void(QJsonObject &reg)> &change, QString *error = nullptr);
// Adds record under its aid, replacing the record stored there.
bool putRecord(const QJsonObject &record, QString *error = nullptr);
// Removes the member named aid.
bool removeRecord(const QString &aid, QString *error = nullptr);
// Makes the record of group named name its group's default ("1") and every
// other record of the group not ("0"). The registry is rebuilt from its object
// members only, each stored under its own aid (one without an aid under the
// member name it had).
bool setDefault(const QString &group, const QString &name, QString *error = nullptr);

// True for a record whose default member is the JSON string "1".
bool isDefault(const QJsonObject &record);
// The first (or last) object record with group_type group and default "1"; empty when none.
QJsonObject firstDefault(const QString &group);
QJsonObject lastDefault(const QString &group);
} // namespace registry

// True when some record's name equals name exactly.
bool check_apps(const QString &name);
// True when some record has group_type "php", this name and default "1".
bool isDefaultPhp(const QString &name);
// The process member of the default web server's description.
QJsonArray defaultWebserverProcesses();
// Sets autoInstallerPhp from the catalogue's bren_php entry and the registry.
void chooseAutoInstallerPhp();
