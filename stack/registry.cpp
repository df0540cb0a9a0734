#include "stack/registry.h"

#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/packageinfo.h"

namespace registry {

QString filePath() { return rootPath + "/zelvo/data/apps"; }

QJsonObject read() { return json::readObject(filePath()); }

bool write(const QJsonObject &records) { return json::writeRecords(filePath(), records); }

bool isDefault(const QJsonObject &record) { return record.value("default") == QJsonValue(QStringLiteral("1")); }

namespace {
QJsonObject findDefault(const QString &group, bool last)
{
    const QJsonObject reg = read();
    QJsonObject found;
    for (auto it = reg.begin(); it != reg.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject r = it.value().toObject();
        if (json::str(r, "group_type") == group && isDefault(r)) {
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
    const QJsonObject reg = registry::read();
    for (const QJsonValue &v : reg) {
        if (v.isObject() && json::str(v.toObject(), "name") == name)
            return true;
    }
    return false;
}

bool isDefaultPhp(const QString &name)
{
    const QJsonObject reg = registry::read();
    for (const QJsonValue &v : reg) {
        if (!v.isObject())
            continue;
        const QJsonObject r = v.toObject();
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
    for (const QJsonValue &v : catalogue) {
        if (!v.isObject())
            continue;
        const QJsonObject e = v.toObject();
        if (json::str(e, "group_type") == QLatin1String("php") && json::str(e, "bren_php") == QLatin1String("1"))
            wanted = json::str(e, "softname");
    }
    const QJsonObject reg = registry::read();
    for (const QJsonValue &v : reg) {
        if (!v.isObject())
            continue;
        const QJsonObject r = v.toObject();
        if (json::str(r, "group_type") != QLatin1String("php"))
            continue;
        const QString name = json::str(r, "name");
        if (name == wanted) {
            autoInstallerPhp = wanted;
            return;
        }
        if (registry::isDefault(r))
            autoInstallerPhp = name;
    }
}
