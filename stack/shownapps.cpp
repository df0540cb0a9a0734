/*
 * Builds the main window's app model from the registry and the catalogue file. Registry records of
 * type "app" or "service" are grouped by group_type, and those that registry::isDefault accepts
 * get one entry in each parallel shown list, so index i names the same app in every list.
 * Catalogue entries of those types are grouped the same way, and a group gets a version list only
 * when the catalogue has at least two entries for it and the registry at least one. buildModel
 * only appends, so it expects an empty model, as clearModel or a fresh object gives.
 */
#include "stack/shownapps.h"

#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/registry.h"
#include "stack/version.h"

#include <QFile>
#include <QJsonArray>

namespace {
// Opening for reading and writing creates a missing file when its folder exists.
void createMissing(const QString &path)
{
    QFile f(path);
    if (!f.exists())
        f.open(QIODevice::ReadWrite);
}

bool isShownType(const QString &t) { return t == QLatin1String("app") || t == QLatin1String("service"); }

// QJsonObject hands out copies, so the array is taken out, extended and stored back. A group not
// yet present starts as an empty array.
void appendTo(QJsonObject &groups, const QString &group, const QJsonValue &v)
{
    QJsonArray a = groups.value(group).toArray();
    a.append(v);
    groups[group] = a;
}
} // namespace

namespace {
quint64 g_rebuilds = 0;
}

quint64 rebuildCount() { return g_rebuilds; }
void countRebuild() { ++g_rebuilds; }

// Assigning a default-built ShownApps resets every list, map and count, registrySeen included.
void ShownApps::clearModel() { *this = ShownApps(); }

void ShownApps::buildModel()
{
    createMissing(registry::filePath());
    registrySeen = registry::look();
    const QJsonObject reg = registry::objectOf(registrySeen);
    for (auto it = reg.begin(); it != reg.end(); ++it) {
        const QJsonObject r = it.value().toObject();
        const QString type = json::str(r, "type");
        if (!isShownType(type))
            continue;
        // The whole record is grouped whether or not it is shown, so installed group sizes also
        // count installs that are not the default.
        appendTo(installedByGroup, json::str(r, "group_type"), it.value());
        // The six shown lists are appended together, which keeps one index per app across all of
        // them.
        if (it.value().isObject() && registry::isDefault(r)) {
            shownNames << json::str(r, "name");
            shownKinds << type;
            shownVersions << json::str(r, "version");
            shownFullnames << json::str(r, "fullname");
            shownAids << json::str(r, "aid");
            shownGroupTypes << json::str(r, "group_type");
        }
    }

    createMissing(appsJsonPath);
    const QJsonObject cat = json::readObject(appsJsonPath);
    for (auto it = cat.begin(); it != cat.end(); ++it) {
        const QJsonObject e = it.value().toObject();
        if (isShownType(json::str(e, "type")))
            appendTo(catalogueByGroup, json::str(e, "group_type"), it.value());
    }

    for (auto it = installedByGroup.begin(); it != installedByGroup.end(); ++it)
        installedGroupSizes[it.key()] = it.value().toArray().size();
    for (auto it = catalogueByGroup.begin(); it != catalogueByGroup.end(); ++it) {
        if (it.value().toArray().size() >= 2)
            catalogueGroupSizes[it.key()] = it.value().toArray().size();
    }
    for (auto it = catalogueGroupSizes.begin(); it != catalogueGroupSizes.end(); ++it) {
        if (!installedGroupSizes.contains(it.key()))
            continue;
        versionGroups << it.key();
        const int installed = installedGroupSizes.value(it.key());
        // A single install still gets two rows: 1 installed gives 2, 3 installed gives 3. Groups
        // with one catalogue entry never reach this loop.
        versionRowCounts << (installed == 1 ? 2 : installed);
    }
    versionGroupCount = versionGroups.size();

    // Versions are compared part by part as numbers: "2.4.9" is older than
    // "2.5", and "8.0" is the same release as "8.0.0".
    for (int i = 0; i < shownNames.size(); ++i) {
        // The catalogue is keyed by aid. An aid that is absent from the catalogue gives an empty
        // object to read the version from.
        const QString latest = json::str(cat.value(shownAids[i]).toObject(), "version");
        latestVersions << latest;
        // An update is flagged only for a known, strictly newer catalogue version: installed
        // "2.4.9" against "2.5" gives true, and "8.0" against "8.0.0" gives false.
        hasUpdate << (!latest.isEmpty() && compareVersions(shownVersions[i], latest) < 0);
    }
    shownCount = shownNames.size();
}

QString groupDisplayName(const QString &group)
{
    if (group.contains(QLatin1String("php"), Qt::CaseInsensitive))
        return group.toUpper();
    if (group == QLatin1String("mongodb"))
        return QStringLiteral("MongoDB");
    if (group == QLatin1String("mysql"))
        return QStringLiteral("MySQL");
    // Other names keep only their first letter upper-case: "nginx" and "NGINX" both become
    // "Nginx".
    return group.left(1).toUpper() + group.mid(1).toLower();
}
