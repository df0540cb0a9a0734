#include "stack/packages/versionpages.h"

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
        d.catalogueDefaultPinned = true;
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

} // namespace versionpages
