// The start of an install or update and the transfer of the package archive.
#include "appmanager/apps.h"

#include "stack/bytefile.h"
#include "stack/vendor/downloads.h"
#include "stack/globals.h"
#include "stack/log.h"
#include "stack/packages/pagemodel.h"
#include "stack/paths.h"
#include "stack/packages/registry.h"
#include "stack/control/runstate.h"
#include "stack/vendor/transfer.h"
#include "stack/waits.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QNetworkReply>
#include <QProgressBar>

namespace {
QString actionWords(const QString &downloadType)
{
    return downloadType == QLatin1String("update") ? QStringLiteral(" Updating...") : QStringLiteral(" Downloading...");
}
} // namespace

void Apps::download(const QString &softname, int pos, int count, const QString &id, const QString &download_type)
{
    // The softname names folders and files under the install root.
    if (!paths::isPlainName(softname)) {
        logLine(QStringLiteral("Installation failed!"));
        return;
    }
    if (download_type == QLatin1String("update")) {
        // The page may show the row as it was when it was built.
        const bool allowed = pagemodel::mayStart(*ui, pos, groupType, pagemodel::Action::Update);
        applyRowStates(ui->formRowCount);
        if (!allowed)
            return;
    }
    groupflags::flag(groupType) = true;
    runstate::collectRunningApps();
    for (int r = 0; r < count && r < ui->formRowCount; ++r)
        ui->rowFrames.at(r)->setEnabled(false);

    const QString toStop = pagemodel::appToStop(runningApps.values(), softname, isDefaultPhp(softname));
    if (!toStop.isEmpty()) {
        stopApp(toStop);
        const QPointer<Apps> self(this);
        waits::delay(2);
        if (!self)
            return;
    }

    packageSoftname = softname;
    packageRow = pos;
    rowCount = count;
    downloadType = download_type;
    finishedNames.clear();

    // Closed meanwhile: the page is going, nothing more is started.
    if (!groupflags::isSet(groupType)) {
        enable();
        return;
    }

    const QString url = packageDownloadUrl(id);
    const QString folder = rootPath + QStringLiteral("/packages/") + softname;
    if (!QDir(folder).exists())
        QDir().mkdir(folder);
    const QString archive = folder + QLatin1Char('/') + softname + QStringLiteral(".zip");
    if (QFile::exists(archive))
        QFile::remove(archive);

    QProgressBar *bar = ui->progressBars.value(pos);
    if (bar) {
        bar->setFormat(ui->rowFullnames.value(pos) + actionWords(download_type));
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
        logLine(QStringLiteral("Installation failed!"));
        enable();
        return;
    }

    downloadFile = archive;
    TransferRequest request;
    request.url = QUrl(url);
    request.saveTo = archive;
    request.okStatuses = {200};
    downloadReply = new Transfer(packageNetworkManager, request, this);
    connect(downloadReply, &Transfer::progress, this, &Apps::updateDownloadProgress);
    connect(downloadReply, &Transfer::finished, this, &Apps::packageTransferFinished);
    downloadReply->start();
}

void Apps::onUpdateProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    Ui::showTransferProgress(ui->progressBars.value(packageRow), bytesReceived, bytesTotal,
                             ui->rowFullnames.value(packageRow) + actionWords(downloadType));
}

void Apps::onReply(QNetworkReply *reply)
{
    if (!reply)
        return;
    const bool ok = reply->error() == QNetworkReply::NoError &&
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) == 200;
    reply->deleteLater();
    transferEnded(ok);
}

void Apps::packageTransferFinished(const TransferResult &result)
{
    if (downloadReply)
        downloadReply->deleteLater();
    transferEnded(result.ok);
}

void Apps::transferEnded(bool ok)
{
    const QString archive = downloadFile;
    downloadFile.clear();
    if (QProgressBar *bar = ui->progressBars.value(packageRow))
        bar->setRange(0, 100);
    if (!ok) {
        // The helper leaves nothing of a failed transfer; an archive written
        // some other way goes too.
        if (!archive.isEmpty())
            QFile::remove(archive);
        logLine(QStringLiteral("Internet connection could not be established!"));
        enable();
        return;
    }
    // Closed meanwhile: the chain starts no further step.
    if (!groupflags::isSet(groupType)) {
        enable();
        return;
    }
    unzip(packageSoftname);
}
