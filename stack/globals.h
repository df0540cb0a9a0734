#pragma once
// Process-wide values of the stack, under the names the whole program uses.
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <map>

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

// Group type -> an install or update chain runs on that group's package
// page. The flag is also the chain's cancel request: its worker jobs share it
// and stop once it reads false. Each action raises a fresh flag, so that a
// job of an earlier one, cancelled and still ending, keeps its own cleared
// flag. Entries are made on the GUI thread and never removed.
extern std::map<QString, std::shared_ptr<std::atomic_bool>> groupDownloading;

namespace groupflags {
// The group's flag, made (false) when missing. GUI thread.
std::atomic_bool &flag(const QString &group);
// The same, shared with whoever must read it after the page has gone.
std::shared_ptr<std::atomic_bool> shared(const QString &group);
// A fresh flag, set, becomes the group's. GUI thread.
std::shared_ptr<std::atomic_bool> raise(const QString &group);
// The group's flag; a group without an entry reads false.
bool isSet(const QString &group);
// Whether any group's flag is set.
bool anySet();
// Clears the group's flag when it has an entry and is set.
void clear(const QString &group);
void clearAll();
} // namespace groupflags

// Sets rootPath and appsJsonPath together.
void setRootPath(const QString &root);
