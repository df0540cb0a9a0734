// The applications manager's page: the package page with the manager's
// parameters, and the names the manager's page is known by.
#include "appmanager/apps.h"

void Ui::Apps::setupUi(QWidget *page, const QString &groupType)
{
    PackagePageForm::setupUi(page, versionpages::packagePage(groupType));
}

Apps::Apps(const QString &groupType_, const QString &highlightName_, QWidget *parent, QNetworkAccessManager *network_)
    : PackagePage(versionpages::packagePage(groupType_), new Ui::Apps, highlightName_, network_, parent),
      ui(static_cast<Ui::Apps *>(form))
{}

Apps::~Apps() = default;

void Apps::download(const QString &softname, int pos, int count, const QString &id, const QString &download_type)
{
    startAction(softname, pos, count, id, download_type);
}

void Apps::unzip(const QString &softname) { beginChain(softname, packageRow, downloadType); }
