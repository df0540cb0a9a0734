#include "stack/packageinfo.h"

#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/paths.h"

QString PackageInfo::filePath(const QString &softname) { return rootPath + "/packages/" + softname + "/info.json"; }

PackageInfo PackageInfo::load(const QString &softname)
{
    if (!paths::isPlainName(softname))
        return PackageInfo();
    return PackageInfo(json::readObject(filePath(softname)));
}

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
    const PackageInfo info = PackageInfo::load(name);
    if (status == QLatin1String("Started"))
        return PackageInfo::pick(info.commands(), admin);
    if (status == QLatin1String("Restarted"))
        return PackageInfo::pick(info.restartCommands(), admin);
    if (status == QLatin1String("Stopped"))
        return PackageInfo::pick(info.stopCommands(), admin);
    return QString();
}
