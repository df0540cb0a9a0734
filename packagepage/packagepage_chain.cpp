// The install and update chain after the package transfer: unzipping, the
// tar extraction, the libraries and the finishing records. The steps live in
// packages::InstallChain, run with the page's parameters; the page shows
// what it reports.
#include "packagepage/packagepage.h"

#include "stack/jsonfile.h"
#include "stack/packages/installchain.h"
#include "widgets/pagerows.h"

#include <QFrame>
#include <QNetworkReply>
#include <QProgressBar>

packages::InstallChain *PackagePage::installChain()
{
    if (chain)
        return chain;
    chain = new packages::InstallChain(network, this);
    connect(chain, &packages::InstallChain::bar, this, [this](int value, int maximum, const QString &format) {
        Ui::showStep(form->progressBars.value(packageRow), value, maximum, format);
    });
    // Whatever a chain ends with, every open page follows the registry: a
    // library that came with the package shows on its own page.
    connect(chain, &packages::InstallChain::failed, this, [this] {
        enable();
        pagemodel::RegistryNews::tell();
    });
    connect(chain, &packages::InstallChain::finished, this, [this] {
        if (QProgressBar *bar = form->progressBars.value(packageRow)) {
            bar->hide();
            bar->setValue(0);
        }
        pagemodel::RegistryNews::tell();
        enable();
    });
    // A chain found cancelled stops where it stood: whoever cleared the
    // page's flag (the window closing, the page going) takes care of the page.
    return chain;
}

void PackagePage::beginChain(const QString &softname, int row, const QString &type)
{
    packages::ChainParams p = params.chain;
    p.group = params.group;
    p.row = row;
    p.softname = softname;
    p.fullname = form->rowFullnames.value(row);
    p.version = form->rowVersions.value(row);
    p.downloadType = type;
    p.busy = busyFlag();
    p.packageFolderMade = packageFolderMade;
    installChain()->begin(p);
    chain->unzip(softname);
}

bool PackagePage::unzipping(const QString &softname)
{
    return packages::InstallChain::unzipping(softname, busyFlag().get()).complete;
}

void PackagePage::unzippingProgress(int i, int count, const QString &softname, int buttonNo)
{
    Ui::showStep(form->progressBars.value(buttonNo), i, count, "Unzipping " + softname + " files... %p%");
}

void PackagePage::unzippingFinished(const QString &softname, int button)
{
    installChain()->unzippingFinished(softname, button);
}

void PackagePage::onLibReply(QNetworkReply *reply)
{
    // The chain's library transfers report by themselves; a reply handed in
    // here is judged the same way.
    if (!reply)
        return;
    const bool ok = replyOk(reply);
    reply->deleteLater();
    installChain()->libraryTransferEnded(ok);
}

void PackagePage::unzipLib(const QString &softname, int pos) { installChain()->unzipLib(softname, pos); }

void PackagePage::onUpdateLibProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    installChain()->libraryProgress(bytesReceived, bytesTotal);
}

void PackagePage::unzippingLibFinished(const QString &softname, int pos)
{
    installChain()->unzippingLibFinished(softname, pos);
}

void PackagePage::checkDependencies(const QString &softname, int libpos, const QString &statusType)
{
    // The chain names the two runs by their download type; the version
    // pages name them by their status words.
    installChain()->checkDependencies(softname, libpos,
                                      statusType == QLatin1String("Updation") || statusType == QLatin1String("update")
                                              ? QStringLiteral("update")
                                              : QStringLiteral("install"));
}

void PackagePage::untarLibFinished(const QString &libName) { installChain()->untarLibFinished(libName); }

void PackagePage::untarPackage(const QString &softname, const QString &type, int buttonNo, const QString &statusType,
                               const QString &fullname)
{
    installChain()->untarPackage(softname, type, buttonNo, statusType, fullname);
}

bool PackagePage::unzippingLib(const QString &softname, int) { return unzipping(softname); }

void PackagePage::unzippingLibProgress(int i, int count, const QString &fullName, int pos)
{
    unzippingProgress(i, count, fullName, pos);
}

void PackagePage::extract(const QString &filename, const QString &destination, qlonglong, int, const QJsonArray &arr,
                          const QString &, const QString &, const QString &)
{
    packages::InstallChain::extract(filename, destination, json::strings(arr), busyFlag().get());
}

void PackagePage::finishInstall() { installChain()->finishInstall(); }

void PackagePage::finishUpdate() { installChain()->finishUpdate(); }

void PackagePage::downloadNextLibrary() { installChain()->downloadNextLibrary(); }

bool PackagePage::libraryNeedsDownload(const QString &softname)
{
    return packages::InstallChain::libraryNeedsDownload(softname);
}
