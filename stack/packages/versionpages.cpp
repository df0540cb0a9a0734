#include "stack/packages/versionpages.h"

#include "stack/jsonfile.h"
#include "stack/vendor/packageinfo.h"
#include "stack/packages/registry.h"
#include "stack/control/runstate.h"

namespace versionpages {

namespace {
const QString kInstalledVersion = QStringLiteral("</font></b><br/><b>Installed Version: ");
const int kUnlimited = 16777215;
} // namespace

const PageParams &database()
{
    static const PageParams p = [] {
        PageParams d;
        d.group = QStringLiteral("mysql");
        d.className = QStringLiteral("Database");
        d.contentsMaximum = QSize(1600, 1600);
        d.installedVersionText = kInstalledVersion;
        d.removal = removal::kDatabasePage;
        return d;
    }();
    return p;
}

const PageParams &php()
{
    static const PageParams p = [] {
        PageParams d;
        d.group = QStringLiteral("php");
        d.className = QStringLiteral("PHP");
        d.contentsMaximum = QSize(595, kUnlimited);
        d.rowFrameName = QStringLiteral("apps");
        d.iconLabelName = QStringLiteral("logo");
        d.installedVersionText = QStringLiteral("</font></b><br/><b>Installed version: ");
        d.phpVersions = true;
        d.removal = removal::kPhpPage;
        return d;
    }();
    return p;
}

const PageParams &webserver()
{
    static const PageParams p = [] {
        PageParams d;
        d.group = QStringLiteral("webserver");
        d.className = QStringLiteral("Webserver");
        d.contentsMaximum = QSize(595, kUnlimited);
        d.installedVersionText = kInstalledVersion;
        d.removal = removal::kWebserverPage;
        return d;
    }();
    return p;
}

bool isDefaultVersion(const QString &softname)
{
    for (const QJsonObject &record : registry::records()) {
        if (json::str(record, "name") == softname && registry::isDefault(record))
            return true;
    }
    return false;
}

QString appToStopBeforeUpdate(const PageParams &page, const QStringList &running, const QString &softname,
                              bool softnameIsActive)
{
    if (!page.phpVersions)
        return running.contains(softname) ? softname : QString();
    if (!softnameIsActive)
        return QString();
    QStringList names = running;
    names.sort();
    for (const QString &name : qAsConst(names)) {
        if (name == QLatin1String("apache") || name == QLatin1String("nginx"))
            return name;
    }
    return QString();
}

bool isAppRunning(const QString &name)
{
    const QString running = runstate::getprocess();
    const PackageInfo info = PackageInfo::load(name);
    if (json::str(info.json(), "type") == QLatin1String("app"))
        return false;
    for (const QString &process : info.process()) {
        if (!running.contains(process))
            return false;
    }
    return true;
}

} // namespace versionpages
