// The removal of an installed package from its page row.
#include "appmanager/apps.h"

#include "stack/globals.h"
#include "stack/job.h"
#include "stack/log.h"
#include "stack/packages/removal.h"
#include "stack/registry.h"
#include "stack/runstate.h"
#include "stack/waits.h"

#include <QFrame>
#include <QPointer>
#include <QProgressBar>

void Apps::removeFile(const QString &softname, int pos, int count)
{
    const QString fullname = ui->rowFullnames.value(pos);
    const QString refused = removal::refusal(softname, fullname);
    if (!refused.isEmpty()) {
        logLine(refused);
        return;
    }
    packageSoftname = softname;
    rowCount = count;
    packageRow = pos;
    QProgressBar *bar = ui->progressBars.at(pos);
    bar->setFormat(fullname + QStringLiteral(" Removing..."));
    bar->show();
    // The rows go quiet before the stop's wait, so that no second action
    // starts on the page while it passes.
    for (int r = 0; r < count && r < ui->formRowCount; ++r)
        ui->rowFrames.at(r)->setEnabled(false);

    runstate::collectRunningApps();
    if (runningApps.contains(softname)) {
        stopApp(softname);
        const QPointer<Apps> self(this);
        waits::delay(2);
        if (!self)
            return;
    }

    if (!removeJob) {
        removeJob = new Job(this);
        connect(removeJob, &Job::progress, this, &Apps::removeSignal);
        connect(removeJob, &Job::finished, this, [this] { removingFinished(packageSoftname, packageRow); });
    }
    const QString folder = removal::packageFolder(softname);
    removeJob->start([folder](const Job::Context &job) {
        removal::removeFiles(folder, [&job](int done, int n) { job.progress(done, n); });
    });
}

// The removal's walk, reporting through removeSignal (queued to the page
// when called on a worker thread). The page's own removal runs the same walk
// as its job instead, whose reports are dropped with the job.
void Apps::removingFile(const QString &filename)
{
    removal::removeFiles(filename, [this](int done, int n) { emit removeSignal(done, n); });
}

void Apps::removingProgress(int value, int count)
{
    QProgressBar *bar = ui->progressBars.value(packageRow);
    if (!bar)
        return;
    bar->setMaximum(count);
    bar->setValue(value);
    bar->setFormat(ui->rowFullnames.value(packageRow) + QStringLiteral(" Removing... %p%"));
}

void Apps::removingFinished(const QString &softname, int buttonNo)
{
    const QString aid = ui->rowAids.value(buttonNo);
    const QString fullname = ui->rowFullnames.value(buttonNo);
    removal::removeRemains(removal::packageFolder(softname));
    if (!removal::forget(aid, fullname)) {
        enable(); // the registry has said why
        return;
    }
    ui->installedAids.removeAll(aid);
    ui->updateAvailableByAid.remove(aid);
    ui->installedVersionByAid.remove(aid);
    ui->defaultByAid.remove(aid);
    pagemodel::noteInstalledVersions(*ui, registry::read(), groupType);
    applyRowStates(rowCount);
    if (QProgressBar *bar = ui->progressBars.value(buttonNo)) {
        bar->hide();
        bar->setValue(0);
    }
    enable();
    logLine(fullname + QStringLiteral(" Uninstalled"));
}
