#pragma once
// Process-wide values of the stack, under the names the whole program uses.
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// Absolute working directory at start, forward slashes, no trailing slash.
extern QString rootPath;
// rootPath + "/zelvo/json/zelvo_apps.json": the catalogue cache.
extern QString appsJsonPath;
// A transfer or script run of the main window is in progress (GUI thread only).
extern bool downloadBusy;
// Folder name of the PHP that runs package install/upgrade scripts.
extern QString autoInstallerPhp;
// Outcome of the update check.
extern bool updateAvailable;
extern bool upToDate;
// App index -> executable names of that app (several per app).
extern QMap<int, QStringList> appProcessMap;
// App index -> softname.
extern QMap<int, QString> appSoftnameMap;
// Copy of the shown names, read by the process-list operation.
extern QStringList appNames;
// Softnames of apps to start again after a rebuild.
extern QSet<QString> runningApps;

// Sets rootPath and appsJsonPath together.
void setRootPath(const QString &root);
