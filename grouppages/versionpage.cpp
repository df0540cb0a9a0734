// The version page: construction, rows, icons, highlight, enabling and the
// package transfers.
#include "grouppages/versionpage.h"

#include "stack/job.h"
#include "stack/packages/installchain.h"
#include "stack/transfer.h"

void Ui::VersionPageForm::setupUi(QWidget *, const versionpages::PageParams &) {}

VersionPage::VersionPage(const versionpages::PageParams &pageParams, Ui::VersionPageForm *form, const QJsonArray &array,
                         QObject *object, int layoutMode_, const QString &highlightName_, QWidget *parent)
    : QWidget(parent),
      params(pageParams),
      ui(form),
      storedArray(array),
      storedObject(object),
      layoutMode(layoutMode_),
      highlightName(highlightName_)
{}

VersionPage::~VersionPage() { delete ui; }

void VersionPage::download(const QString &, int, int, const QString &) {}
void VersionPage::updating(const QString &, int, int, const QString &) {}
void VersionPage::onReadyRead() {}
void VersionPage::onUpdateReadyRead() {}
void VersionPage::onReadyReadLib() {}
void VersionPage::onReply(QNetworkReply *) {}
void VersionPage::onUpdateReply(QNetworkReply *) {}
void VersionPage::onLibReply(QNetworkReply *) {}
void VersionPage::onUpdateProgress(qlonglong, qlonglong) {}
void VersionPage::onUpdatingProgressOfUpdate(qlonglong, qlonglong) {}
void VersionPage::onUpdateLibProgress(qlonglong, qlonglong) {}
void VersionPage::onReadyReadImage() {}
void VersionPage::onImageReply(QNetworkReply *) {}
void VersionPage::enable() {}
void VersionPage::blink() {}
void VersionPage::loadNextImage() {}
void VersionPage::collectRunningApps() {}
void VersionPage::applyRowStates(int) {}
QList<Job *> VersionPage::runningJobs() const { return {}; }
void VersionPage::cutTransfers() {}
void VersionPage::start(const QString &, int, int, const QString &, const QString &) {}
void VersionPage::packageTransferEnded(bool) {}
void VersionPage::iconArrived(bool) {}

Database::Database(const QJsonArray &array, QObject *object, int layoutMode_, const QString &highlightName_,
                   QWidget *parent)
    : VersionPage(versionpages::database(), new Ui::Database, array, object, layoutMode_, highlightName_, parent)
{}
Database::~Database() = default;
bool Database::isAppRunning(const QString &) { return false; }

PHP::PHP(const QJsonArray &array, QObject *object, int layoutMode_, const QString &highlightName_, QWidget *parent)
    : VersionPage(versionpages::php(), new Ui::PHP, array, object, layoutMode_, highlightName_, parent)
{}
PHP::~PHP() = default;
bool PHP::isDefaultVersion(const QString &) { return false; }
void PHP::linkDefaultPhp(const QString &) {}

Webserver::Webserver(const QJsonArray &array, QObject *object, int layoutMode_, const QString &highlightName_,
                     QWidget *parent)
    : VersionPage(versionpages::webserver(), new Ui::Webserver, array, object, layoutMode_, highlightName_, parent)
{}
Webserver::~Webserver() = default;
bool Webserver::isAppRunning(const QString &) { return false; }
