// The removal of an installed package from its page row.
#include "appmanager/apps.h"

#include "stack/log.h"
#include "stack/packages/pagemodel.h"
#include "stack/packages/removal.h"

#include <QFrame>
#include <QProgressBar>

removal::Target Apps::removalTarget(const QString &softname, int row) const
{
    const QString fullname = ui->rowFullnames.value(row);
    return {removal::packageFolder(softname), ui->rowAids.value(row),
            removal::autostartKey(removal::kPackagePage, softname, fullname), fullname};
}

void Apps::removeFile(const QString &softname, int pos, int count)
{
    const QString fullname = ui->rowFullnames.value(pos);
    // The page may show the row as it was when it was built.
    const bool allowed = removal::mayRemove(softname, fullname) &&
                         pagemodel::mayStart(*ui, pos, groupType, pagemodel::Action::Remove);
    applyRowStates(ui->formRowCount);
    if (!allowed)
        return;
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

    if (!removal::stopFirst(removal::kPackagePage, softname, this, [this](const QString &app) { stopApp(app); }))
        return;

    if (!removeJob) {
        removeJob = new removal::Removal(this);
        connect(removeJob, &removal::Removal::progress, this, &Apps::removeSignal);
        connect(removeJob, &removal::Removal::walked, this, [this] { removingFinished(packageSoftname, packageRow); });
    }
    removeJob->start(removalTarget(softname, pos));
}

// The removal's walk, reporting through removeSignal (queued to the page
// when called on a worker thread). The page's own removal runs the same walk
// as its job instead.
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
    const removal::Target target = removalTarget(softname, buttonNo);
    if (!removal::record(target)) {
        enable(); // the registry has said why
        return;
    }
    if (QProgressBar *bar = ui->progressBars.value(buttonNo)) {
        bar->hide();
        bar->setValue(0);
    }
    pagemodel::RegistryNews::tell();
    enable();
    logLine(target.fullname + QStringLiteral(" Uninstalled"));
}
