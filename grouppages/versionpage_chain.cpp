// The install and update chain of a version page after the package transfer:
// unzipping, the tar extraction, the libraries and the finishing records. The
// steps live in packages::InstallChain, run with the page's texts; the page
// shows what it reports.
#include "grouppages/versionpage.h"

#include "widgets/pagerows.h"
#include "stack/config/configtemplates.h"
#include "stack/jsonfile.h"
#include "stack/packages/installchain.h"

#include <QProgressBar>

// Creates the page's chain on first use and reuses it afterwards, so its three signal connections
// are made only once. Every slot below reaches the chain through here, which is why they may use
// chain directly after the call.
packages::InstallChain *VersionPage::installChain()
{
    if (chain)
        return chain;
    chain = new packages::InstallChain(libManager, this);
    connect(chain, &packages::InstallChain::bar, this, [this](int value, int maximum, const QString &format) {
        // The row is looked up when the signal arrives, so the bar that moves is the one
        // currentButton names at that moment; value() yields null for a row outside the list.
        Ui::showStep(progressBars.value(currentButton), value, maximum, format);
    });
    // Whatever a chain ends with, every open page follows the registry.
    connect(chain, &packages::InstallChain::failed, this, [this] {
        enable();
        pagemodel::RegistryNews::tell();
    });
    connect(chain, &packages::InstallChain::finished, this, [this] {
        if (QProgressBar *bar = progressBars.value(currentButton)) {
            bar->hide();
            bar->setValue(0);
        }
        pagemodel::RegistryNews::tell();
        enable();
        // Once the chain has finished, the install and update name lists are emptied so the next
        // run starts from empty lists.
        installedNames.clear();
        updatedNames.clear();
    });
    // A chain found stopped ends where it stood: whoever cleared the flag
    // (the page going away) takes care of the page.
    return chain;
}

namespace {
// Builds the parameters that install and update share; only the download type differs between the
// two callers. Fullname and version come from the row through value(), so a row outside the lists
// gives empty strings rather than an out-of-range access.
packages::ChainParams chainParams(const VersionPage &page, const QString &softname, int row, const QString &type)
{
    packages::ChainParams p;
    p.group = page.params.group;
    p.row = row;
    p.softname = softname;
    p.fullname = page.fullnames.value(row);
    p.version = page.versions.value(row);
    p.downloadType = type;
    p.texts.versionMismatch = QStringLiteral("Updation failed");
    p.texts.updateFailed = QStringLiteral("Updation failed!");
    p.okStatuses.clear();
    p.librariesStayDefault = true;
    p.brenPhpAfterInstall = page.params.phpVersions;
    return p;
}
} // namespace

void VersionPage::unZip(const QString &softname, int buttonNo)
{
    // The chain gets the page's busy flag by address, so a flag cleared on the page is seen by the
    // running chain. begin hands the parameters over before unzip starts the first step.
    packages::ChainParams p = chainParams(*this, softname, buttonNo, QStringLiteral("install"));
    p.busy = &busy;
    installChain()->begin(p);
    chain->unzip(softname);
}

void VersionPage::updateUnZip(const QString &softname, int buttonNo)
{
    packages::ChainParams p = chainParams(*this, softname, buttonNo, QStringLiteral("update"));
    p.busy = &busy;
    installChain()->begin(p);
    chain->unzip(softname);
}

void VersionPage::unZipLib(const QString &softname, int pos) { installChain()->unzipLib(softname, pos); }

void VersionPage::unZipUpdateLib(const QString &libname, int pos) { installChain()->unzipLib(libname, pos); }

// The row is not needed: whether the unpacking is complete is decided from softname and the shared
// busy flag alone.
bool VersionPage::unZipping(const QString &softname, int)
{
    return packages::InstallChain::unzipping(softname, &busy).complete;
}

bool VersionPage::unZippingLib(const QString &softname, int buttonNo, const QString &)
{
    return unZipping(softname, buttonNo);
}

void VersionPage::unZippingFinished(const QString &softname, int buttonNo)
{
    installChain()->unzippingFinished(softname, buttonNo);
}

void VersionPage::unZippingUpdateFinished(const QString &softname, int buttonNo)
{
    installChain()->unzippingFinished(softname, buttonNo);
}

void VersionPage::unZippingLibFinished(const QString &softname, int pos)
{
    installChain()->unzippingLibFinished(softname, pos);
}

void VersionPage::unZippingUpdateLibFinished(const QString &softname, int pos)
{
    installChain()->unzippingLibFinished(softname, pos);
}

void VersionPage::unZippingProgress(int i, int count, const QString &softname, int buttonNo)
{
    // %p% is the progress bar's percentage placeholder, so with i 30 and count 120 the row reads
    // "Unzipping php files... 25%".
    Ui::showStep(progressBars.value(buttonNo), i, count, "Unzipping " + softname + " files... %p%");
}

void VersionPage::unZippingLibProgress(int i, int count, const QString &fullName, int pos)
{
    // Library progress is drawn on the same row bar, with the library's full name in place of the
    // package name.
    unZippingProgress(i, count, fullName, pos);
}

void VersionPage::untarPackage(const QString &softname, const QString &type, int buttonNo, const QString &statusType,
                               const QString &fullname)
{
    installChain()->untarPackage(softname, type, buttonNo, statusType, fullname);
}

void VersionPage::extract(const QString &filename, const QString &destination, qlonglong, int, const QJsonArray &arr,
                          const QString &, const QString &)
{
    // Only the names in arr are passed on, as strings; the size, row, full name and status type
    // arguments are ignored.
    packages::InstallChain::extract(filename, destination, json::strings(arr), &busy);
}

void VersionPage::untarLibFinished(const QString &libName) { installChain()->untarLibFinished(libName); }

void VersionPage::untarLibUpdateFinished(const QString &libName) { installChain()->untarLibFinished(libName); }

// Any status other than the two update spellings, an empty one included, runs as an install.
void VersionPage::checkDependencies(const QString &softname, int libpos, const QString &statusType)
{
    // The chain names the two runs by their download type.
    installChain()->checkDependencies(softname, libpos,
                                      statusType == QLatin1String("Updation") || statusType == QLatin1String("update")
                                              ? QStringLiteral("update")
                                              : QStringLiteral("install"));
}

void VersionPage::downloadNextLibrary() { installChain()->downloadNextLibrary(); }

// This is the same call as downloadNextLibrary; the update run needs no step of its own here.
void VersionPage::downloadNextUpdateLibrary() { installChain()->downloadNextLibrary(); }

bool VersionPage::libraryNeedsDownload(const QString &softname)
{
    return packages::InstallChain::libraryNeedsDownload(softname);
}

void VersionPage::finishInstall() { installChain()->finishInstall(); }

void VersionPage::finishUpdate() { installChain()->finishUpdate(); }

void VersionPage::restoreConfig(const QString &softname) { config::restoreConfig(softname); }
