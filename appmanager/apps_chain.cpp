// The install and update chain after the package transfer: unzipping, the
// tar extraction, the libraries and the finishing records. The steps live in
// packages::InstallChain; the page shows what it reports.
#include "appmanager/apps.h"

#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/packages/installchain.h"

#include <QFrame>
#include <QNetworkReply>
#include <QProgressBar>

packages::InstallChain *Apps::installChain()
{
    if (chain)
        return chain;
    chain = new packages::InstallChain(libNetworkManager, this);
    connect(chain, &packages::InstallChain::bar, this, [this](int value, int maximum, const QString &format) {
        Ui::showStep(ui->progressBars.value(packageRow), value, maximum, format);
    });
    // Whatever a chain ends with, every open page follows the registry: a
    // library that came with the package shows on its own page.
    connect(chain, &packages::InstallChain::failed, this, [this] {
        enable();
        pagemodel::RegistryNews::tell();
    });
    connect(chain, &packages::InstallChain::finished, this, [this] {
        if (QProgressBar *bar = ui->progressBars.value(packageRow)) {
            bar->hide();
            bar->setValue(0);
        }
        pagemodel::RegistryNews::tell();
        enable();
    });
    // A chain found cancelled stops where it stood: whoever cleared the page's
    // flag (the window closing) takes care of the page.
    return chain;
}

void Apps::unzip(const QString &softname)
{
    packages::ChainParams p;
    p.group = groupType;
    p.row = packageRow;
    p.softname = softname;
    p.fullname = ui->rowFullnames.value(packageRow);
    p.version = ui->rowVersions.value(packageRow);
    p.downloadType = downloadType;
    p.busy = &groupflags::flag(groupType);
    installChain()->begin(p);
    chain->unzip(softname);
}

bool Apps::unzipping(const QString &softname)
{
    return packages::InstallChain::unzipping(softname, &groupflags::flag(groupType)).complete;
}

void Apps::unzippingProgress(int i, int count, const QString &softname, int buttonNo)
{
    QProgressBar *bar = ui->progressBars.value(buttonNo);
    if (!bar)
        return;
    bar->setMaximum(count);
    bar->setValue(i);
    bar->setFormat("Unzipping " + softname + " files... %p%");
}

void Apps::unzippingFinished(const QString &softname, int button)
{
    installChain()->unzippingFinished(softname, button);
}

void Apps::onLibReply(QNetworkReply *reply)
{
    // The chain's library transfers report by themselves; a reply handed in
    // here is judged the same way.
    if (!reply)
        return;
    const bool ok = reply->error() == QNetworkReply::NoError &&
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) == 200;
    reply->deleteLater();
    installChain()->libraryTransferEnded(ok);
}

void Apps::unzipLib(const QString &softname, int pos) { installChain()->unzipLib(softname, pos); }

void Apps::onUpdateLibProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    installChain()->libraryProgress(bytesReceived, bytesTotal);
}

void Apps::unzippingLibFinished(const QString &softname, int pos)
{
    installChain()->unzippingLibFinished(softname, pos);
}

void Apps::checkDependencies(const QString &softname, int libpos, const QString &statusType)
{
    installChain()->checkDependencies(softname, libpos, statusType);
}

void Apps::untarLibFinished(const QString &libName) { installChain()->untarLibFinished(libName); }

void Apps::untarPackage(const QString &softname, const QString &type, int buttonNo, const QString &statusType,
                        const QString &fullname)
{
    installChain()->untarPackage(softname, type, buttonNo, statusType, fullname);
}

bool Apps::unzippingLib(const QString &softname, int)
{
    return packages::InstallChain::unzipping(softname, &groupflags::flag(groupType)).complete;
}

void Apps::unzippingLibProgress(int i, int count, const QString &fullName, int pos)
{
    unzippingProgress(i, count, fullName, pos);
}

void Apps::extract(const QString &filename, const QString &destination, qlonglong, int, const QJsonArray &arr,
                   const QString &, const QString &, const QString &)
{
    packages::InstallChain::extract(filename, destination, json::strings(arr), &groupflags::flag(groupType));
}

void Apps::finishInstall() { installChain()->finishInstall(); }

void Apps::finishUpdate() { installChain()->finishUpdate(); }

void Apps::downloadNextLibrary() { installChain()->downloadNextLibrary(); }

bool Apps::libraryNeedsDownload(const QString &softname)
{
    return packages::InstallChain::libraryNeedsDownload(softname);
}
