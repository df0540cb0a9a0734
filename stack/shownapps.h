#pragma once
// The app model of the main window: which installed packages get a row, in
// which order, and which groups get a version list. Every per-app operation
// addresses an app by its index in the shown lists.
#include "stack/registry.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

struct ShownApps
{
    QVector<QString> shownNames; // registry name: folder and package key
    QVector<QString> shownKinds; // "app" or "service"
    QVector<QString> shownVersions;
    QVector<QString> shownFullnames;
    QVector<QString> shownAids;
    QVector<QString> shownGroupTypes;
    QVector<bool> hasUpdate;
    QVector<QString> latestVersions;
    int shownCount = 0;

    QJsonObject installedByGroup; // group -> array of registry records ("app"/"service")
    QJsonObject catalogueByGroup; // group -> array of catalogue entries ("app"/"service")
    QMap<QString, int> installedGroupSizes;
    QMap<QString, int> catalogueGroupSizes;
    QStringList versionGroups;
    int versionGroupCount = 0;
    QVector<int> versionRowCounts;

    // The registry as the model was built from it.
    registry::Seen registrySeen;

    // Computes the model from the registry and the catalogue under rootPath.
    // Both files are created empty when missing and their folder exists.
    void buildModel();
    // Empties every member.
    void clearModel();
};

// How many times the panel was torn down for a rebuild since the program
// started. A caller that holds an app index across a wait compares the count
// before and after: a changed count means the index may now name another app.
quint64 rebuildCount();
void countRebuild();

// The display name of a group: "PHP" for any group containing "php" (any
// case, upper-cased whole), "MongoDB", "MySQL", else capitalised.
QString groupDisplayName(const QString &group);
