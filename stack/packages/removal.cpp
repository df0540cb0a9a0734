#include "stack/packages/removal.h"

#include "stack/globals.h"
#include "stack/job.h"
#include "stack/jsonfile.h"
#include "stack/log.h"
#include "stack/paths.h"
#include "stack/packages/registry.h"
#include "stack/control/runstate.h"
#include "stack/settings.h"
#include "stack/waits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace removal {

QString packageFolder(const QString &softname)
{
    if (!paths::isPlainName(softname))
        return QString();
    const QString folder = rootPath + '/' + softname;
    return paths::staysUnder(rootPath, folder) ? folder : QString();
}

QString refusal(const QString &softname, const QString &fullname)
{
    if (packageFolder(softname).isEmpty())
        return QStringLiteral("%1 was not removed: \"%2\" is not a folder name of its own.").arg(fullname, softname);
    if (json::existsButUnreadable(registry::filePath()))
        return QStringLiteral("%1 was not removed: %2 could not be read.")
                .arg(fullname, QDir::toNativeSeparators(registry::filePath()));
    return QString();
}

bool mayRemove(const QString &softname, const QString &fullname)
{
    const QString refused = refusal(softname, fullname);
    if (refused.isEmpty())
        return true;
    logLine(refused);
    return false;
}

namespace {
// A folder of its own, not a link to one. Only an absolute path counts: a
// path read against the working folder (the empty one is that folder
// itself) is never deleted from.
bool isRealFolder(const QFileInfo &info) { return info.isAbsolute() && info.isDir() && !info.isSymLink(); }

QFileInfoList entries(const QString &folder, QDir::Filters kind)
{
    return QDir(folder).entryInfoList(kind | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}
} // namespace

void removeFiles(const QString &folder, const Progress &progress)
{
    if (!isRealFolder(QFileInfo(folder)))
        return;
    const QFileInfoList files = entries(folder, QDir::Files | QDir::NoSymLinks);
    for (int i = 0; i < files.size(); ++i) {
        if (QFile::remove(files[i].absoluteFilePath()) && progress)
            progress(i + 1, files.size());
    }
    for (const QFileInfo &sub : entries(folder, QDir::Dirs | QDir::NoSymLinks))
        removeFiles(sub.absoluteFilePath(), progress);
    QDir().rmdir(folder);
}

void removeRemains(const QString &folder)
{
    const QFileInfo info(folder);
    if (!isRealFolder(info)) {
        if (info.isAbsolute() && info.isSymLink())
            QFile::remove(folder);
        return;
    }
    for (const QFileInfo &e : entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System)) {
        if (isRealFolder(e))
            removeRemains(e.absoluteFilePath());
        else
            QFile::remove(e.absoluteFilePath());
    }
    QDir().rmdir(folder);
}

bool forget(const QString &aid, const QString &fullname)
{
    if (!registry::removeRecord(aid))
        return false;
    removeIniValue(fullname);
    return true;
}

QString appToStop(const PageRules &rules, const QString &softname)
{
    runstate::collectRunningApps();
    return rules.stopsRunningApp && runningApps.contains(softname) ? softname : QString();
}

bool stopFirst(const PageRules &rules, const QString &softname, const QObject *owner,
               const std::function<void(const QString &app)> &stop)
{
    const QString app = appToStop(rules, softname);
    if (app.isEmpty())
        return true;
    stop(app);
    const QPointer<const QObject> alive(owner);
    waits::delay(2);
    return !alive.isNull();
}

QString autostartKey(const PageRules &rules, const QString &softname, const QString &fullname)
{
    switch (rules.autostartKey) {
    case AutostartKey::Softname:
        return softname;
    case AutostartKey::Fullname:
        return fullname;
    case AutostartKey::None:
        break;
    }
    return QString();
}

namespace {
Job::Work walkOf(const QString &folder)
{
    return [folder](const Job::Context &job) {
        removeFiles(folder, [&job](int done, int n) { job.progress(done, n); });
    };
}
} // namespace

bool record(const Target &target)
{
    removeRemains(target.folder);
    return forget(target.aid, target.autostartKey);
}

Removal::Removal(QObject *parent) : QObject(parent), m_job(new Job(this))
{
    connect(m_job, &Job::progress, this, &Removal::progress);
    connect(m_job, &Job::finished, this, &Removal::walked);
}

Removal::~Removal()
{
    if (!m_job->isRunning())
        return;
    // The job outlives its owner and records the removal itself: a removal
    // half done would leave a record of a package whose files are gone.
    Job *job = m_job;
    job->setParent(nullptr);
    QObject::connect(job, &Job::finished, job, [job, target = m_target] {
        if (record(target))
            logLine(target.fullname + QStringLiteral(" Uninstalled"));
        job->deleteLater();
    });
}

bool Removal::start(const Target &target)
{
    if (m_job->isRunning())
        return false;
    m_target = target;
    return m_job->start(walkOf(target.folder));
}

bool Removal::isRunning() const { return m_job->isRunning(); }

} // namespace removal
