#include "stack/globals.h"

QString rootPath;
QString appsJsonPath;
bool downloadBusy = false;
QString autoInstallerPhp;
bool updateAvailable = false;
bool upToDate = false;
QMap<int, QStringList> appProcessMap;
QMap<int, QString> appSoftnameMap;
QStringList appNames;
QSet<QString> runningApps;

void setRootPath(const QString &root)
{
    rootPath = root;
    appsJsonPath = rootPath + "/zelvo/json/zelvo_apps.json";
}
