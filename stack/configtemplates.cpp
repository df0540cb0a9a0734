#include "stack/configtemplates.h"

#include "stack/bytefile.h"
#include "stack/globals.h"
#include "stack/links.h"
#include "stack/log.h"
#include "stack/packageinfo.h"
#include "stack/paths.h"
#include "stack/placeholders.h"
#include "stack/registry.h"
#include "stack/relocation.h"
#include "stack/shownapps.h"

#include <QDir>
#include <QFileInfo>

namespace config {

QString rootFile(const QString &rel)
{
    const QString p = rootPath + rel;
    return paths::underRoot(p) ? p : QString();
}

namespace {
ConfigWatcher *g_watcher = nullptr;

PackageInfo infoOf(const ShownApps &apps, int index) { return PackageInfo::load(apps.shownNames.value(index)); }

// The index of the first shown app whose conf array lists path; -1 when none does.
int appListing(const ShownApps &apps, const QString &path)
{
    for (int i = 0; i < apps.shownNames.size(); ++i) {
        for (const QString &entry : infoOf(apps, i).conf()) {
            if (rootPath + "/" + entry == path)
                return i;
        }
    }
    return -1;
}

// Reads a file of the installation; one reached through a link that leads out
// of the install root (to /etc/passwd, say) reads as missing.
bool readInstalled(const QString &path, QByteArray *out) { return bytefile::readWithin(rootPath, path, out); }

// Puts the template in force: the live file gets the template's text with its
// placeholders filled, in one replace, so no reader ever sees the raw template
// or an empty file. Without a readable template the live file only has its
// placeholders filled. When dir_path/dir_file name another file than
// path_conf, that file is removed as the description asks, and an existing
// live file is kept.
void putInForce(const PackageInfo &info, const QString &templatePath)
{
    const QString live = rootFile(info.pathConf());
    if (live.isEmpty())
        return;
    QByteArray tpl;
    if (!templatePath.isEmpty() && readInstalled(templatePath, &tpl)) {
        const QString dirFile = rootFile(info.dirPath() + "/" + info.dirFile());
        bool write = true;
        if (!dirFile.isEmpty() && QDir::cleanPath(dirFile) != QDir::cleanPath(live)) {
            if (QFileInfo(dirFile).isFile())
                QFile::remove(dirFile);
            write = !QFileInfo::exists(live);
        }
        if (write) {
            placeholders::writeFilled(live, tpl, placeholders::current());
            return;
        }
    }
    placeholders::change(live);
}

// Copies from to to, only when from can be read; to is replaced in one step.
void copyFile(const QString &from, const QString &to)
{
    QByteArray bytes;
    if (readInstalled(from, &bytes))
        bytefile::writeAtomic(to, bytes);
}
} // namespace

ConfigWatcher::ConfigWatcher()
{
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &ConfigWatcher::onChanged);
}

ConfigWatcher *ConfigWatcher::instance()
{
    if (!g_watcher)
        g_watcher = new ConfigWatcher;
    return g_watcher;
}

ConfigWatcher *ConfigWatcher::existing() { return g_watcher; }

void ConfigWatcher::arm(const ShownApps *apps)
{
    clear();
    m_apps = apps;
    QStringList list;
    for (int i = 0; i < apps->shownNames.size(); ++i) {
        const QString rel = infoOf(*apps, i).restore().defaultFile;
        const QString p = rootFile(rel);
        // A template that is not there cannot be watched.
        if (!p.isEmpty() && QFileInfo::exists(p) && !list.contains(p))
            list << p;
    }
    if (!list.isEmpty())
        m_watcher.addPaths(list);
}

void ConfigWatcher::clear()
{
    const QStringList files = m_watcher.files();
    if (!files.isEmpty())
        m_watcher.removePaths(files);
}

void ConfigWatcher::onChanged(const QString &path)
{
    if (!m_apps)
        return;
    const ShownApps *apps = m_apps;
    checkConfFile(*apps, path);
    copy(*apps, path);
    emit handled(path);
}

void start(const ShownApps &apps) { ConfigWatcher::instance()->arm(&apps); }

void stop()
{
    if (ConfigWatcher *w = ConfigWatcher::existing())
        w->clear();
}

void checkConfFile(const ShownApps &apps, const QString &path)
{
    const int i = appListing(apps, path);
    if (i >= 0)
        logLine(apps.shownFullnames.value(i) + " Configuration changed");
    // A template saved by replacing the file is a new file: watch it again.
    stop();
    start(apps);
}

void copy(const ShownApps &apps, const QString &path)
{
    const int i = appListing(apps, path);
    if (i >= 0)
        putInForce(infoOf(apps, i), path);
}

void copy(const ShownApps &apps, const QString &templateRel, int index)
{
    if (templateRel.isEmpty())
        return;
    putInForce(infoOf(apps, index), rootFile(templateRel));
}

void setconfig(const ShownApps &apps)
{
    for (int i = 0; i < apps.shownNames.size(); ++i)
        copy(apps, infoOf(apps, i).restore().defaultFile, i);
}

void ensureLiveConfigs(const ShownApps &apps)
{
    const QVector<QString> names = apps.shownNames;
    for (int i = 0; i < names.size(); ++i) {
        const PackageInfo info = PackageInfo::load(names[i]);
        const QString live = rootFile(info.pathConf());
        if (live.isEmpty() || QFileInfo::exists(live))
            continue;
        copy(apps, info.restore().defaultFile, i);
        changeConfPath(names[i]);
    }
}

void prepareRestoreFiles(const QString &name)
{
    if (!paths::isPlainName(name))
        return;
    const QString folder = rootPath + "/" + name + "/zelvo";
    if (!QFileInfo::exists(folder))
        QDir().mkdir(folder);
    const RestoreFiles r = PackageInfo::load(name).restore();
    const QString source = rootPath + "/packages/" + name + "/";

    const QString templateName = QFileInfo(r.defaultFile).fileName();
    const QString templatePath = rootFile(r.defaultFile);
    // The user's edited template survives an update.
    if (!templateName.isEmpty() && !templatePath.isEmpty() && !QFileInfo::exists(templatePath))
        copyFile(source + templateName, folder + "/" + templateName);

    // The pristine copy is always the newest package's.
    const QString originalName = QFileInfo(r.original).fileName();
    if (!originalName.isEmpty())
        copyFile(source + originalName, folder + "/" + originalName);
}

void restoreConfig(const QString &name)
{
    const PackageInfo info = PackageInfo::load(name);
    const QString rel = info.restore().defaultFile;
    if (!rel.isEmpty())
        putInForce(info, rootFile(rel));
    else if (const QString live = rootFile(info.pathConf()); !live.isEmpty())
        placeholders::change(live);
    changeConfPath(name);
    if (isDefaultPhp(name))
        links::linkDefaultPhp();
}

bool restoreDefaultTemplate(const ShownApps &apps, int index)
{
    const RestoreFiles r = infoOf(apps, index).restore();
    const QString templatePath = rootFile(r.defaultFile);
    const QString original = rootFile(r.original);
    QByteArray bytes;
    if (templatePath.isEmpty() || original.isEmpty() || !readInstalled(original, &bytes))
        return false;
    return bytefile::writeAtomic(templatePath, bytes);
}

} // namespace config
