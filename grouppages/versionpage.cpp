// The version pages: the package page with each one's parameters, and the
// names a version page is known by.
#include "grouppages/versionpage.h"

#include "stack/config/configtemplates.h"
#include "stack/config/links.h"
#include "stack/control/runstate.h"

namespace {
// Layout mode 4 selects the taller scroll area.
versionpages::PageParams withLayout(versionpages::PageParams params, int layoutMode)
{
    // For example, mode 4 gives a scroll height of 375 and any other mode, such as 3, gives 350;
    // params arrives as a copy, so the caller's value is untouched.
    params.scrollHeight = layoutMode == 4 ? 375 : 350;
    return params;
}
} // namespace

// withLayout runs before the PackagePage base is built, so the base already gets the adjusted
// scroll height.
VersionPage::VersionPage(const versionpages::PageParams &pageParams, Ui::VersionPageForm *pageForm,
                         const QJsonArray &array, QObject *object, int layoutMode_, const QString &highlightName_,
                         QWidget *parent, QNetworkAccessManager *network_)
    : PackagePage(withLayout(pageParams, layoutMode_), pageForm, highlightName_, network_, parent),
      ui(pageForm),
      storedArray(array),
      storedObject(object),
      layoutMode(layoutMode_)
{}

VersionPage::~VersionPage() = default;

// --- the start of an action and the package transfer ---

void VersionPage::download(const QString &softname, int buttonNo, int numberOfVersion_, const QString &id)
{
    // download and updating differ only in the action string, "install" or "update", that
    // startAction receives.
    startAction(softname, buttonNo, numberOfVersion_, id, QStringLiteral("install"));
}

void VersionPage::updating(const QString &softname, int buttonNo, int numberOfVersion_, const QString &id)
{
    startAction(softname, buttonNo, numberOfVersion_, id, QStringLiteral("update"));
}

// Forwards to PackagePage's shared reply handler, which both actions use.
void VersionPage::onUpdateReply(QNetworkReply *reply) { onReply(reply); }

void VersionPage::onUpdatingProgressOfUpdate(qlonglong bytesReceived, qlonglong bytesTotal)
{
    onUpdateProgress(bytesReceived, bytesTotal);
}

void VersionPage::collectRunningApps() { runstate::collectRunningApps(); }

// --- unpacking, extraction and libraries ---

void VersionPage::unZip(const QString &softname, int buttonNo)
{
    // unZip and updateUnZip start the same chain and differ only in the action string.
    beginChain(softname, buttonNo, QStringLiteral("install"));
}

void VersionPage::updateUnZip(const QString &softname, int buttonNo)
{
    beginChain(softname, buttonNo, QStringLiteral("update"));
}

// Library unpacking, install or update, both go to unzipLib with the same arguments.
void VersionPage::unZipLib(const QString &softname, int pos) { unzipLib(softname, pos); }

void VersionPage::unZipUpdateLib(const QString &libname, int pos) { unzipLib(libname, pos); }

// The extra arguments are ignored: the result depends only on softname.
bool VersionPage::unZipping(const QString &softname, int) { return unzipping(softname); }

bool VersionPage::unZippingLib(const QString &softname, int, const QString &) { return unzipping(softname); }

// The install and update finish handlers both go to unzippingFinished.
void VersionPage::unZippingFinished(const QString &softname, int buttonNo) { unzippingFinished(softname, buttonNo); }

void VersionPage::unZippingUpdateFinished(const QString &softname, int buttonNo)
{
    unzippingFinished(softname, buttonNo);
}

void VersionPage::unZippingLibFinished(const QString &softname, int pos) { unzippingLibFinished(softname, pos); }

void VersionPage::unZippingUpdateLibFinished(const QString &softname, int pos) { unzippingLibFinished(softname, pos); }

void VersionPage::unZippingProgress(int i, int count, const QString &softname, int buttonNo)
{
    unzippingProgress(i, count, softname, buttonNo);
}

// Library progress uses the same handler, with the library's position where a package passes its
// button number.
void VersionPage::unZippingLibProgress(int i, int count, const QString &fullName, int pos)
{
    unzippingProgress(i, count, fullName, pos);
}

void VersionPage::extract(const QString &filename, const QString &destination, qlonglong fileSize, int buttonNo,
                          const QJsonArray &arr, const QString &fullname, const QString &statusType)
{
    // The last argument is always an empty string for every extraction from these pages.
    PackagePage::extract(filename, destination, fileSize, buttonNo, arr, fullname, statusType, QString());
}

void VersionPage::untarLibUpdateFinished(const QString &libName) { untarLibFinished(libName); }

void VersionPage::downloadNextUpdateLibrary() { downloadNextLibrary(); }

// Hands the package name to config::restoreConfig.
void VersionPage::restoreConfig(const QString &softname) { config::restoreConfig(softname); }

// --- the three pages ---

Database::Database(const QJsonArray &array, QObject *object, int layoutMode_, const QString &highlightName_,
                   QWidget *parent, QNetworkAccessManager *network_)
    : VersionPage(versionpages::database(), new Ui::Database, array, object, layoutMode_, highlightName_, parent,
                  network_)
{}

Database::~Database() = default;

// Database and Webserver both answer from versionpages::isAppRunning.
bool Database::isAppRunning(const QString &name) { return versionpages::isAppRunning(name); }

PHP::PHP(const QJsonArray &array, QObject *object, int layoutMode_, const QString &highlightName_, QWidget *parent,
         QNetworkAccessManager *network_)
    : VersionPage(versionpages::php(), new Ui::PHP, array, object, layoutMode_, highlightName_, parent, network_)
{}

PHP::~PHP() = default;

// Only the PHP page answers whether a version is the default and links the default PHP.
bool PHP::isDefaultVersion(const QString &softname) { return versionpages::isDefaultVersion(softname); }

void PHP::linkDefaultPhp() { links::linkDefaultPhp(); }

Webserver::Webserver(const QJsonArray &array, QObject *object, int layoutMode_, const QString &highlightName_,
                     QWidget *parent, QNetworkAccessManager *network_)
    : VersionPage(versionpages::webserver(), new Ui::Webserver, array, object, layoutMode_, highlightName_, parent,
                  network_)
{}

Webserver::~Webserver() = default;

bool Webserver::isAppRunning(const QString &name) { return versionpages::isAppRunning(name); }
