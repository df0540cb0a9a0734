// The stop of a running app and the removal of an installed package from a version page.
#include "grouppages/versionpage.h"

#include "stack/log.h"
#include "stack/packages/removal.h"
#include "stack/packages/stopapp.h"

#include <QFrame>
#include <QProgressBar>

removal::Target VersionPage::removalTarget(const QString &softname, int buttonNo) const
{
    const QString fullname = fullnames.value(buttonNo);
    return {removal::packageFolder(softname), aids.value(buttonNo),
            removal::autostartKey(params.removal, softname, fullname), fullname};
}

void VersionPage::removeFile(const QString &remove, int buttonNo, int rowCount)
{
    const QString fullname = fullnames.value(buttonNo);
    // The page may show the row as it was when it was built.
    const bool allowed = removal::mayRemove(remove, fullname) &&
                         pagemodel::mayStart(rows, buttonNo, params.group, pagemodel::Action::Remove);
    applyRowStates(rows.formRowCount);
    if (!allowed)
        return;
    currentSoftname = remove;
    currentButton = buttonNo;
    numberOfVersion = rowCount;
    if (QProgressBar *bar = progressBars.value(buttonNo)) {
        bar->setFormat(fullname + QStringLiteral(" Removing..."));
        bar->show();
    }
    // The rows go quiet before the stop's wait, so that no second action
    // starts on the page while it passes.
    for (int r = 0; r < rowCount && r < rowFrames.size(); ++r)
        rowFrames.at(r)->setEnabled(false);

    if (!removal::stopFirst(params.removal, remove, this, [this](const QString &app) { stopApp(app); }))
        return;
    if (!removeJob) {
        removeJob = new removal::Removal(this);
        connect(removeJob, &removal::Removal::progress, this, &VersionPage::removeSignal);
        connect(removeJob, &removal::Removal::walked, this,
                [this] { removingFinished(currentSoftname, currentButton); });
    }
    removeJob->start(removalTarget(remove, buttonNo));
}

// The removal's walk, reporting through removeSignal (queued to the page
// when called on a worker thread). The page's own removal runs the same walk
// as its job.
void VersionPage::removingFile(const QString &filename)
{
    removal::removeFiles(filename, [this](int done, int n) { emit removeSignal(done, n); });
}

void VersionPage::removingProgress(int value, int count)
{
    QProgressBar *bar = progressBars.value(currentButton);
    if (!bar)
        return;
    bar->setMaximum(count);
    bar->setValue(value);
    bar->setFormat(fullnames.value(currentButton) + QStringLiteral(" Removing... %p%"));
}

void VersionPage::removingFinished(const QString &softname, int buttonNo)
{
    const removal::Target target = removalTarget(softname, buttonNo);
    if (!removal::record(target)) {
        enable(); // the registry has said why
        return;
    }
    if (QProgressBar *bar = progressBars.value(buttonNo)) {
        bar->hide();
        bar->setValue(0);
    }
    pagemodel::RegistryNews::tell();
    enable();
    logLine(target.fullname + QStringLiteral(" Uninstalled"));
}

void VersionPage::stopApp(const QString &softname) { stopapp::stopApp(softname); }

void VersionPage::stopAppService(const QString &softname) { stopapp::stopAppService(softname); }

void VersionPage::killAppByPidFile(const QString &softname) { stopapp::killAppByPidFile(softname); }

void VersionPage::runCommand(const QString &command) { stopapp::runCommand(command); }
