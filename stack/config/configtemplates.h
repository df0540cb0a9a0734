#pragma once
// Configuration templates: every configurable package keeps its live file, an
// editable template and a pristine copy. A saved template is copied over the
// live file with its placeholders filled; the pristine copy restores the template.
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

struct ShownApps;

namespace config {

// rootPath + rel (rel begins with "/") when the file may be replaced or
// deleted: the folder it stands in lies below the install root by its real
// location (paths::standsInsideRoot); else "". What is read through it is
// asked of again (the file's own real location), as every read is.
QString rootFile(const QString &rel);

// The one watcher on the templates of the shown apps.
class ConfigWatcher : public QObject
{
    Q_OBJECT
public:
    // The watcher, created on first use; existing() is null until then.
    static ConfigWatcher *instance();
    static ConfigWatcher *existing();

    // Replaces the watch list by the templates of apps and their folders.
    // apps must outlive the watch.
    void arm(const ShownApps *apps);
    // Arms again on the apps of the last arm; nothing before the first.
    void rearm();
    void clear();
    QStringList watched() const { return m_watcher.files(); }

signals:
    // A template's new content has been handled (checkConfFile, then copy).
    void handled(const QString &path);
    // The templates that changed have been looked at, whatever was found.
    void settled();

private:
    ConfigWatcher();
    void onFileChanged(const QString &path);
    void onFolderChanged(const QString &folder);
    void schedule(const QString &path);
    void settle();

    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    const ShownApps *m_apps = nullptr;
    QStringList m_templates; // watched for, also while missing
    QStringList m_pending; // changed, waiting for the save to end
    QHash<QString, QByteArray> m_seen; // digest of the content last handled, per template
};

// Arms the watcher on the templates of apps, replacing any earlier list.
void start(const ShownApps &apps);
// Empties the watch list; nothing at all before the first start.
void stop();

// Logs "<full name> Configuration changed" for the first app that lists path
// in its conf array, then re-arms the watcher.
void checkConfFile(const ShownApps &apps, const QString &path);
// Puts the changed template at path in force for the first app that lists it.
void copy(const ShownApps &apps, const QString &path);
// Puts the template templateRel (relative to the root) in force for app index.
void copy(const ShownApps &apps, const QString &templateRel, int index);
// Every shown app's template in force.
void setconfig(const ShownApps &apps);
// Recreates the live files that are missing, from their templates.
void ensureLiveConfigs(const ShownApps &apps);
// Installs a freshly unpacked package's template and pristine copy.
void prepareRestoreFiles(const QString &name);
// Puts a package's template in force after an install or update, fills its
// config_paths and relinks "/php" when the package is the default PHP.
void restoreConfig(const QString &name);
// Writes the pristine copy of app index over its template. False, leaving the
// template as it was, when the pristine copy cannot be read.
bool restoreDefaultTemplate(const ShownApps &apps, int index);

} // namespace config
