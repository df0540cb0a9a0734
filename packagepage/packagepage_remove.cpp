// The stop of a running app and the removal of an installed package from its row.
#include "packagepage/packagepage.h"

#include "stack/log.h"
#include "stack/packages/databases.h"
#include "stack/packages/pagemodel.h"
#include "stack/packages/removal.h"
#include "stack/treeremoval.h"
#include "stack/control/pidstop.h"
#include "stack/packages/stopapp.h"

#include <QFrame>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>

removal::Target PackagePage::removalTarget(const QString &softname, int row) const
{
    const QString fullname = form->rowFullnames.value(row);
    return {removal::packageFolder(softname), form->rowAids.value(row),
            removal::autostartKey(params.removal, softname, fullname), fullname};
}

bool PackagePage::mayRemoveNow(const QString &softname, int pos)
{
    // The page may show the row as it was when it was built.
    const bool allowed = removal::mayRemove(softname, form->rowFullnames.value(pos)) &&
                         pagemodel::mayStart(*form, pos, params.group, pagemodel::Action::Remove);
    applyRowStates(form->formRowCount);
    return allowed;
}

bool PackagePage::mayDeleteData(const QString &softname, int pos)
{
    const databases::DataFolder held = databases::heldData(softname);
    if (held.folder.isEmpty())
        return true;
    const QPointer<PackagePage> self(this);
    const auto answer = QMessageBox::question(this, QStringLiteral("Remove"),
                                              databases::question(form->rowFullnames.value(pos), held),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // The box waited: the page may have gone, or its rows changed.
    return self && answer == QMessageBox::Yes && mayRemoveNow(softname, pos);
}

void PackagePage::removeFile(const QString &softname, int pos, int count)
{
    const QString fullname = form->rowFullnames.value(pos);
    if (!mayRemoveNow(softname, pos) || !mayDeleteData(softname, pos))
        return;
    packageSoftname = softname;
    rowCount = count;
    packageRow = pos;
    if (QProgressBar *bar = form->progressBars.value(pos)) {
        bar->setFormat(fullname + QStringLiteral(" Removing..."));
        bar->show();
    }
    // The rows go quiet before the stop's wait, so that no second action
    // starts on the page while it passes.
    for (int r = 0; r < count && r < form->formRowCount; ++r)
        form->rowFrames.at(r)->setEnabled(false);

    const stopbefore::Outcome stopped =
            removal::stopFirst(params.removal, softname, fullname, this, [this](const QString &app) { stopApp(app); });
    if (stopped.state == stopbefore::State::OwnerGone)
        return;
    if (stopped.state == stopbefore::State::StillRuns) {
        enable(); // the line has said why; the row stays as it was
        return;
    }

    if (!removeJob) {
        removeJob = new removal::Removal(this);
        connect(removeJob, &removal::Removal::progress, this, &PackagePage::removeSignal);
        connect(removeJob, &removal::Removal::walked, this, [this] { removingFinished(packageSoftname, packageRow); });
    }
    removeJob->start(removalTarget(softname, pos));
}

// The removal's walk, reporting through removeSignal (queued to the page
// when called on a worker thread). The page's own removal runs the same walk
// as its job instead.
void PackagePage::removingFile(const QString &filename)
{
    removal::removeFiles(filename, [this](int done, int n) { emit removeSignal(done, n); });
}

void PackagePage::removingProgress(int value, int count)
{
    QProgressBar *bar = form->progressBars.value(packageRow);
    if (!bar)
        return;
    bar->setMaximum(count);
    bar->setValue(value);
    bar->setFormat(form->rowFullnames.value(packageRow) + QStringLiteral(" Removing... %p%"));
}

void PackagePage::removingFinished(const QString &softname, int buttonNo)
{
    const removal::Target target = removalTarget(softname, buttonNo);
    if (!removal::record(target)) {
        enable(); // the registry has said why
        return;
    }
    if (QProgressBar *bar = form->progressBars.value(buttonNo)) {
        bar->hide();
        bar->setValue(0);
    }
    pagemodel::RegistryNews::tell();
    enable();
    logLine(target.fullname + QStringLiteral(" Uninstalled"));
}

void PackagePage::stopApp(const QString &softname) { stopapp::stopApp(softname); }

void PackagePage::stopAppService(const QString &softname) { stopapp::stopAppService(softname); }

void PackagePage::killAppByPidFile(const QString &softname) { pidstop::killAppByPidFile(softname); }

void PackagePage::runCommand(const QString &command) { stopapp::runCommand(command); }
