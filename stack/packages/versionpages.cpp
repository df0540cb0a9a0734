/*
 * Holds the settings that tell one shared package page which page it is: three version pages, each
 * cached as a function-local static built on a common base, and an applications-manager page built
 * anew for each group. The remaining functions pick the running app that an install or an update
 * stops first, and test a package's processes against the running-process text.
 */
#include "stack/packages/versionpages.h"

#include "stack/jsonfile.h"
#include "stack/packages/pagemodel.h"
#include "stack/packageinfo.h"
#include "stack/registry.h"
#include "stack/control/runstate.h"

namespace versionpages {

namespace {
// Shared by the database, web server and applications-manager pages; the PHP page writes its own
// text, with a lower-case "version".
const QString kInstalledVersion = QStringLiteral("</font></b><br/><b>Installed Version: ");
const int kUnlimited = 16777215;

// What the three version pages share.
PageParams versionPage()
{
    PageParams d;
    d.chain.texts.versionMismatch = QStringLiteral("Updation failed");
    d.chain.texts.updateFailed = QStringLiteral("Updation failed!");
    d.chain.okStatuses.clear();
    d.chain.librariesStayDefault = true;
    return d;
}
} // namespace

const PageParams &database()
{
    // Built once, on the first call; every later call returns a reference to the same object,
    // which lives to the program's end.
    static const PageParams p = [] {
        PageParams d = versionPage();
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
        PageParams d = versionPage();
        d.group = QStringLiteral("php");
        d.className = QStringLiteral("PHP");
        d.contentsMaximum = QSize(595, kUnlimited);
        d.rowFrameName = QStringLiteral("apps");
        d.iconLabelName = QStringLiteral("logo");
        d.installedVersionText = QStringLiteral("</font></b><br/><b>Installed version: ");
        d.phpVersions = true;
        d.chain.brenPhpAfterInstall = true;
        d.removal = removal::kPhpPage;
        return d;
    }();
    return p;
}

const PageParams &webserver()
{
    static const PageParams p = [] {
        PageParams d = versionPage();
        d.group = QStringLiteral("webserver");
        d.className = QStringLiteral("Webserver");
        d.contentsMaximum = QSize(595, kUnlimited);
        d.installedVersionText = kInstalledVersion;
        d.removal = removal::kWebserverPage;
        return d;
    }();
    return p;
}

PageParams packagePage(const QString &group)
{
    const bool libraries = group == QLatin1String("libraries");
    PageParams d;
    d.group = group;
    d.className = QStringLiteral("Apps");
    d.formTitle = QStringLiteral("Zelvo Application Manager");
    d.formSize = QSize(631, 500);
    d.scrollHeight = 0;
    // The libraries group shows a fixed icon, asks for no icons and offers no Remove.
    if (libraries)
        d.placeholderIcon = QStringLiteral(":/icons/images/libraries.png");
    d.loadsIcons = !libraries;
    d.removeShown = !libraries;
    d.installedVersionText = kInstalledVersion;
    d.autoInstallerPhpPinned = true;
    d.groupBusyFlag = true;
    d.stopBefore = StopBefore::AnyAction;
    d.updateMakesFolder = true;
    d.updateHasOwnProgress = false;
    // Copies the default install line, so both kinds of failure log "Installation failed!"; this
    // must come after any assignment to installFailedLine.
    d.updateFailedLine = d.installFailedLine;
    d.failedTransferSaysFailed = false;
    d.removal = removal::kPackagePage;
    return d;
}

bool isDefaultVersion(const QString &softname)
{
    // A record of any group counts, and the first default record with a matching name ends the
    // scan.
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
    // Sorted, so the result does not depend on the order of running: for {"nginx", "php8",
    // "apache"} the result is "apache".
    QStringList names = running;
    names.sort();
    for (const QString &name : qAsConst(names)) {
        if (name == QLatin1String("apache") || name == QLatin1String("nginx"))
            return name;
    }
    return QString();
}

QString appToStopFirst(const PageParams &page, const QString &downloadType, const QStringList &running,
                       const QString &softname)
{
    // Install and update both take this path, whatever downloadType is.
    if (page.stopBefore == StopBefore::AnyAction)
        return pagemodel::appToStop(running, softname, isDefaultPhp(softname));
    if (downloadType != QLatin1String("update"))
        return QString();
    // The registry is scanned only for a page of PHP versions; every other page ignores the flag.
    const bool active = page.phpVersions && isDefaultVersion(softname);
    return appToStopBeforeUpdate(page, running, softname, active);
}

bool isAppRunning(const QString &name)
{
    // Each listed process is looked for as a substring of this text, so a name also matches inside
    // a longer one.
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
