// The start of an install or update and the transfer of the package archive.
#include "packagepage/packagepage.h"

#include "stack/bytefile.h"
#include "stack/net/downloads.h"
#include "stack/globals.h"
#include "stack/log.h"
#include "stack/packages/installchain.h"
#include "stack/packages/pagemodel.h"
#include "stack/packages/stopbefore.h"
#include "stack/paths.h"
#include "stack/control/runstate.h"
#include "stack/net/transfer.h"
#include "widgets/pagerows.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QNetworkReply>
#include <QProgressBar>

namespace {
bool isUpdate(const QString &type) { return type == QLatin1String("update"); }

QString actionWords(const QString &downloadType)
{
    return isUpdate(downloadType) ? QStringLiteral(" Updating...") : QStringLiteral(" Downloading...");
}
} // namespace

void PackagePage::startAction(const QString &softname, int row, int count, const QString &id, const QString &type)
{
    const bool update = isUpdate(type);
    const QString failedLine = update ? params.updateFailedLine : params.installFailedLine;
    // The softname names folders and files under the install root.
    if (!paths::isPlainName(softname) || row < 0 || row >= form->formRowCount) {
        logLine(failedLine);
        return;
    }
    // Nor one of the root's own folders: their files are not a package's to replace.
    if (const QString problem = paths::packageFolderProblem(softname); !problem.isEmpty()) {
        logLine(QStringLiteral("%1 was not %2: %3.")
                        .arg(form->rowFullnames.value(row),
                             update ? QStringLiteral("updated") : QStringLiteral("installed"), problem));
        return;
    }
    if (update) {
        // The page may show the row as it was when it was built.
        const bool allowed = pagemodel::mayStart(*form, row, params.group, pagemodel::Action::Update);
        applyRowStates(form->formRowCount);
        if (!allowed)
            return;
    }
    raiseBusy();
    runstate::collectRunningApps();
    for (int r = 0; r < count && r < form->formRowCount; ++r)
        form->rowFrames.at(r)->setEnabled(false);

    // An update replaces the package's files: none of its processes may run
    // then, whether a row shows it or not (a page of PHP versions stops the
    // web server instead). An install stops what it stops and goes on.
    const QString toStop = versionpages::appToStopFirst(params, type, runningApps.values(), softname);
    const stopbefore::Outcome stopped = stopbefore::stopAndCheck(softname, {toStop}, update && !params.phpVersions,
                                                                 this, [this](const QString &app) { stopApp(app); });
    if (stopped.state == stopbefore::State::OwnerGone)
        return;
    if (update && stopped.state == stopbefore::State::StillRuns) {
        logLine(packageprocesses::stillRunsLine(form->rowFullnames.value(row), QStringLiteral("updated"),
                                                stopped.process));
        rowCount = count;
        enable();
        return;
    }

    packageSoftname = softname;
    packageRow = row;
    rowCount = count;
    packageAid = id;
    downloadType = type;

    // Closed meanwhile: the page is going, nothing more is started.
    if (!isBusy()) {
        enable();
        return;
    }

    const QString folder = packages::packageFolder(softname);
    packageFolderMade = false;
    if ((!update || params.updateMakesFolder) && !QDir(folder).exists())
        packageFolderMade = QDir().mkdir(folder) && !update;
    const QString archive = packages::packageFile(softname, QStringLiteral(".zip"));
    if (QFile::exists(archive))
        QFile::remove(archive);

    if (QProgressBar *bar = form->progressBars.value(row)) {
        bar->setFormat(form->rowFullnames.value(row) + actionWords(type));
        bar->show();
    }

    // The transfer writes under a temporary name beside the archive; whether
    // one can be made there is known before anything is sent.
    bool writable = false;
    {
        bytefile::AtomicFile probe(archive, bytefile::AtomicFile::Sync::Fast);
        writable = probe.open();
    }
    if (!writable) {
        logLine(failedLine);
        if (packageFolderMade)
            packages::takeBackPackageFolder(softname);
        enable();
        return;
    }

    downloadFile = archive;
    TransferRequest request;
    request.url = QUrl(packageDownloadUrl(id));
    request.saveTo = archive;
    request.okStatuses = params.chain.okStatuses;
    downloadReply = new Transfer(network, request, this);
    connect(downloadReply, &Transfer::progress, this,
            update && params.updateHasOwnProgress ? &PackagePage::updateProgress
                                                  : &PackagePage::updateDownloadProgress);
    connect(downloadReply, &Transfer::finished, this, &PackagePage::packageTransferFinished);
    downloadReply->start();
}

void PackagePage::onUpdateProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    Ui::showTransferProgress(form->progressBars.value(packageRow), bytesReceived, bytesTotal,
                             form->rowFullnames.value(packageRow) + actionWords(downloadType));
}

void PackagePage::onReply(QNetworkReply *reply)
{
    if (!reply)
        return;
    const bool ok = replyOk(reply);
    reply->deleteLater();
    packageTransferEnded(ok);
}

void PackagePage::packageTransferFinished(const TransferResult &result)
{
    if (downloadReply)
        downloadReply->deleteLater();
    packageTransferEnded(result.ok, result.writeFailed ? result.errorText : QString());
}

void PackagePage::packageTransferEnded(bool ok, const QString &writeError)
{
    const QString archive = downloadFile;
    downloadFile.clear();
    if (QProgressBar *bar = form->progressBars.value(packageRow))
        bar->setRange(0, 100);
    if (!ok) {
        // The helper leaves nothing of a failed transfer; an archive written
        // some other way goes too.
        if (!archive.isEmpty())
            QFile::remove(archive);
        logLine(writeError.isEmpty() ? QStringLiteral("Internet connection could not be established!") : writeError);
        if (params.failedTransferSaysFailed)
            logLine(isUpdate(downloadType) ? params.updateFailedLine : params.installFailedLine);
        if (packageFolderMade)
            packages::takeBackPackageFolder(packageSoftname);
        enable();
        return;
    }
    // Closed meanwhile: the chain starts no further step.
    if (!isBusy()) {
        enable();
        return;
    }
    beginChain(packageSoftname, packageRow, downloadType);
}
