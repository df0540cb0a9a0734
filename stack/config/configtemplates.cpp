#include "stack/config/configtemplates.h"

#include "stack/bytefile.h"
#include "stack/globals.h"
#include "stack/config/links.h"
#include "stack/log.h"
#include "stack/packageinfo.h"
#include "stack/paths.h"
#include "stack/config/placeholders.h"
#include "stack/registry.h"
#include "stack/config/relocation.h"
#include "stack/shownapps.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace config {

QString rootFile(const QString &rel)
{
    const QString p = rootPath + rel;
    return paths::standsInsideRoot(p) ? p : QString();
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

// The one line a template change gives.
void logChange(const ShownApps &apps, const QString &path)
{
    const int i = appListing(apps, path);
    if (i >= 0)
        logLine(apps.shownFullnames.value(i) + " Configuration changed");
}

// Reads a file of the installation; one reached through a link that leads out
// of the install root (to /etc/passwd, say) reads as missing.
bool readInstalled(const QString &path, QByteArray *out) { return bytefile::readInRoot(path, out); }

// rootFile of a path that is written or deleted by; a refused one is said.
QString targetFile(const QString &rel)
{
    const QString p = rootFile(rel);
    if (p.isEmpty() && !rel.isEmpty())
        logLine(paths::refusedLine(rootPath + rel));
    return p;
}

// to, when it may be written; a refused one is said.
bool mayWrite(const QString &to)
{
    if (paths::standsInsideRoot(to))
        return true;
    logLine(paths::refusedLine(to));
    return false;
}

// Puts the template in force: the live file gets the template's text with its
// placeholders filled, in one replace, so no reader ever sees the raw template
// or an empty file. Without a readable template the live file only has its
// placeholders filled.
//
// The template always replaces the live file, whatever dir_path and dir_file
// hold: they exist to make room for a copy that cannot overwrite, and a
// replace needs none. When both are given and name another file than the live
// file, that file is still removed, as the description asks.
//
// Either path leading out of the install root (through a link, say) leaves
// both files as they are.
void putInForce(const PackageInfo &info, const QString &templatePath)
{
    const QString live = targetFile(info.pathConf());
    if (live.isEmpty())
        return;
    QString dirFile;
    if (!info.dirPath().isEmpty() && !info.dirFile().isEmpty()) {
        dirFile = targetFile(info.dirPath() + "/" + info.dirFile());
        if (dirFile.isEmpty())
            return;
    }
    QByteArray tpl;
    if (templatePath.isEmpty() || !readInstalled(templatePath, &tpl)) {
        placeholders::change(live);
        return;
    }
    if (!dirFile.isEmpty() && QDir::cleanPath(dirFile) != QDir::cleanPath(live) && QFileInfo(dirFile).isFile())
        QFile::remove(dirFile);
    placeholders::writeFilled(live, tpl, placeholders::current());
}

// Copies from to to, only when from can be read; to is replaced in one step.
void copyFile(const QString &from, const QString &to)
{
    QByteArray bytes;
    if (mayWrite(to) && readInstalled(from, &bytes))
        bytefile::writeAtomic(to, bytes);
}
} // namespace

namespace {
// How long a template must stay quiet before its change is handled: an editor's
// save (truncate then write, or move aside, delete or rename, then write) ends
// within it, so the live file gets the saved text, not a moment of the save.
const int kSettleMs = 150;

QByteArray digest(const QByteArray &bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1); }
} // namespace

ConfigWatcher::ConfigWatcher()
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &ConfigWatcher::onFileChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ConfigWatcher::onFolderChanged);
    connect(&m_settle, &QTimer::timeout, this, &ConfigWatcher::settle);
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
    QStringList files;
    QStringList folders;
    for (int i = 0; i < apps->shownNames.size(); ++i) {
        const QString p = rootFile(infoOf(*apps, i).restore().defaultFile);
        if (p.isEmpty() || m_templates.contains(p))
            continue;
        m_templates << p;
        // The folder is watched too: an editor that deletes or moves the
        // template away before writing it again leaves no file to watch.
        const QString folder = QFileInfo(p).absolutePath();
        if (QFileInfo(folder).isDir() && !folders.contains(folder))
            folders << folder;
        QByteArray bytes;
        const bool readable = readInstalled(p, &bytes);
        if (QFileInfo::exists(p))
            files << p;
        if (!readable)
            continue;
        // A change that came while nothing watched (between two arms) is
        // handled now; a template seen for the first time is taken as it is.
        const auto seen = m_seen.constFind(p);
        if (seen == m_seen.constEnd())
            m_seen.insert(p, digest(bytes));
        else if (*seen != digest(bytes))
            schedule(p);
    }
    if (!files.isEmpty())
        m_watcher.addPaths(files);
    if (!folders.isEmpty())
        m_watcher.addPaths(folders);
}

void ConfigWatcher::rearm()
{
    if (m_apps)
        arm(m_apps);
}

void ConfigWatcher::clear()
{
    const QStringList paths = m_watcher.files() + m_watcher.directories();
    if (!paths.isEmpty())
        m_watcher.removePaths(paths);
    m_templates.clear();
    m_pending.clear();
    m_settle.stop();
}

void ConfigWatcher::schedule(const QString &path)
{
    if (!m_pending.contains(path))
        m_pending << path;
    m_settle.start();
}

void ConfigWatcher::onFileChanged(const QString &path)
{
    if (m_templates.contains(path))
        schedule(path);
}

void ConfigWatcher::onFolderChanged(const QString &folder)
{
    for (const QString &t : qAsConst(m_templates)) {
        if (QFileInfo(t).absolutePath() == folder)
            schedule(t);
    }
}

void ConfigWatcher::settle()
{
    if (!m_apps)
        return;
    const ShownApps *apps = m_apps;
    const QStringList pending = m_pending;
    m_pending.clear();
    for (const QString &path : pending) {
        QByteArray bytes;
        // A template that is gone (moved aside, deleted) is waited for: the
        // folder's watch brings it back when it is written again.
        if (!readInstalled(path, &bytes))
            continue;
        const QByteArray d = digest(bytes);
        if (m_seen.value(path) == d)
            continue; // the same content once more: nothing to say or copy
        m_seen.insert(path, d);
        logChange(*apps, path);
        copy(*apps, path);
        emit handled(path);
    }
    // A template saved by replacing the file is a new file: watch it again,
    // once for every template handled in this round.
    if (m_apps)
        arm(m_apps);
    emit settled();
}

void start(const ShownApps &apps) { ConfigWatcher::instance()->arm(&apps); }

void stop()
{
    if (ConfigWatcher *w = ConfigWatcher::existing())
        w->clear();
}

void checkConfFile(const ShownApps &apps, const QString &path)
{
    logChange(apps, path);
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
    const QString package = paths::packageFolder(name);
    if (package.isEmpty())
        return;
    const QString folder = package + "/zelvo";
    if (!mayWrite(folder))
        return;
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
    else if (const QString live = targetFile(info.pathConf()); !live.isEmpty())
        placeholders::change(live);
    changeConfPath(name);
    if (isDefaultPhp(name))
        links::linkDefaultPhp();
}

bool restoreDefaultTemplate(const ShownApps &apps, int index)
{
    const RestoreFiles r = infoOf(apps, index).restore();
    const QString templatePath = targetFile(r.defaultFile);
    const QString original = rootFile(r.original);
    QByteArray bytes;
    if (templatePath.isEmpty() || original.isEmpty() || !readInstalled(original, &bytes))
        return false;
    return bytefile::writeAtomic(templatePath, bytes);
}

} // namespace config
