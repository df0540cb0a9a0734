/*
 * Guards, performs and finishes the removal of a package folder. refusal and mayRemove decide
 * whether deleting may begin, and stopFirst stops the app and checks that it is gone. Removal then
 * walks the folder on its Job, and record() sweeps what remains and drops the registry record and
 * the autostart key. The destructor keeps that last step from being lost when the owner goes in
 * mid-walk.
 */
#include "stack/packages/removal.h"

#include "stack/globals.h"
#include "stack/job.h"
#include "stack/jsonfile.h"
#include "stack/log.h"
#include "stack/paths.h"
#include "stack/registry.h"
#include "stack/control/runstate.h"
#include "stack/settings.h"
#include "stack/treeremoval.h"

#include <QDir>

namespace removal {

QString packageFolder(const QString &softname) { return paths::packageFolder(softname); }

QString refusal(const QString &softname, const QString &fullname)
{
    const QString problem = paths::packageFolderProblem(softname);
    if (!problem.isEmpty())
        return QStringLiteral("%1 was not removed: %2.").arg(fullname, problem);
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

bool forget(const QString &aid, const QString &fullname)
{
    // The settings key is touched only after the registry write has succeeded, so a failure leaves
    // both as they were.
    if (!registry::removeRecord(aid))
        return false;
    removeIniValue(fullname);
    return true;
}

QString appToStop(const PageRules &rules, const QString &softname)
{
    runstate::collectRunningApps();
    // collectRunningApps refreshes runningApps first, so the lookup reflects the main window's
    // rows at this call.
    return rules.stopsRunningApp && runningApps.contains(softname) ? softname : QString();
}

stopbefore::Outcome stopFirst(const PageRules &rules, const QString &softname, const QString &fullname,
                              const QObject *owner, const std::function<void(const QString &app)> &stop)
{
    const stopbefore::Outcome outcome =
            stopbefore::stopAndCheck(softname, {appToStop(rules, softname)}, rules.stopsRunningApp, owner, stop);
    // Only StillRuns is logged here; the caller acts on the other outcomes.
    if (outcome.state == stopbefore::State::StillRuns)
        logLine(packageprocesses::stillRunsLine(fullname, QStringLiteral("removed"), outcome.process));
    return outcome;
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
        // folder is captured by value because the walk runs on the job after walkOf has returned.
        removeFiles(folder, [&job](int done, int n) { job.progress(done, n); });
    };
}
} // namespace

namespace {
QString leftoversLine(const QString &fullname, const Leftovers &left)
{
    const QString line = QStringLiteral("%1: could not delete %2 (%3)").arg(fullname, left.path, left.reason);
    // more counts the paths beyond the one named: with more == 2 the line ends "and 2 more.".
    return left.more == 0 ? line + '.' : line + QStringLiteral(" and %1 more.").arg(left.more);
}
} // namespace

bool record(const Target &target)
{
    // The record is dropped even when files remain; leftovers are only logged.
    const Leftovers left = removeRemains(target.folder);
    if (!left.path.isEmpty())
        logLine(leftoversLine(target.fullname, left));
    return forget(target.aid, target.autostartKey);
}

Removal::Removal(QObject *parent) : QObject(parent), m_job(new Job(this))
{
    connect(m_job, &Job::progress, this, &Removal::progress);
    connect(m_job, &Job::finished, this, &Removal::walked);
}

Removal::~Removal()
{
    // An idle job goes with its parent as usual.
    if (!m_job->isRunning())
        return;
    // The job outlives its owner and records the removal itself: a removal
    // half done would leave a record of a package whose files are gone.
    Job *job = m_job;
    // Detached from the dying Removal, the job outlives it. The lambda keeps a copy of m_target
    // because this object is gone when finished fires, and the job then deletes itself.
    job->setParent(nullptr);
    QObject::connect(job, &Job::finished, job, [job, target = m_target] {
        if (record(target))
            logLine(target.fullname + QStringLiteral(" Uninstalled"));
        job->deleteLater();
    });
}

bool Removal::start(const Target &target)
{
    // A second start while one runs is refused, and m_target stays as the running walk needs it.
    if (m_job->isRunning())
        return false;
    m_target = target;
    return m_job->start(walkOf(target.folder));
}

bool Removal::isRunning() const { return m_job->isRunning(); }

} // namespace removal
