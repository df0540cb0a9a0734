/*
 * Defines the program-wide values declared in globals.h, plus the helpers for the per-group flags
 * in groupDownloading. Those helpers create an entry when it is first asked for. Raising a flag
 * replaces the entry, so anyone holding an earlier pointer keeps that flag unchanged.
 */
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
std::map<QString, std::shared_ptr<std::atomic_bool>> groupDownloading;

namespace groupflags {

std::shared_ptr<std::atomic_bool> shared(const QString &group)
{
    // operator[] inserts an empty pointer for an unknown group, and the next line fills it with a
    // cleared flag.
    std::shared_ptr<std::atomic_bool> &entry = groupDownloading[group];
    if (!entry)
        entry = std::make_shared<std::atomic_bool>(false);
    return entry;
}

std::atomic_bool &flag(const QString &group) { return *shared(group); }

std::shared_ptr<std::atomic_bool> raise(const QString &group)
{
    auto fresh = std::make_shared<std::atomic_bool>(true);
    // Replacing the entry instead of storing true leaves a job that still holds the old flag with
    // its cleared value.
    groupDownloading[group] = fresh;
    return fresh;
}

bool isSet(const QString &group)
{
    const auto it = groupDownloading.find(group);
    // A read-only lookup: unlike shared, it never creates an entry.
    return it != groupDownloading.end() && it->second && it->second->load();
}

bool anySet()
{
    for (const auto &entry : groupDownloading) {
        if (entry.second && entry.second->load())
            return true;
    }
    return false;
}

void clear(const QString &group)
{
    const auto it = groupDownloading.find(group);
    if (it != groupDownloading.end() && it->second)
        it->second->store(false);
}

void clearAll()
{
    for (auto &entry : groupDownloading) {
        if (entry.second)
            entry.second->store(false);
    }
}

} // namespace groupflags

void setRootPath(const QString &root)
{
    rootPath = root;
    appsJsonPath = rootPath + "/zelvo/json/zelvo_apps.json";
}
