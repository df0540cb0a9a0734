// The version page: construction, rows, icons, highlight, enabling and the
// package transfers.
#include "grouppages/versionpage.h"

#include "widgets/pagerows.h"
#include "stack/bytefile.h"
#include "stack/vendor/downloads.h"
#include "stack/globals.h"
#include "stack/job.h"
#include "stack/jsonfile.h"
#include "stack/config/links.h"
#include "stack/log.h"
#include "stack/packages/installchain.h"
#include "stack/paths.h"
#include "stack/packages/registry.h"
#include "stack/control/runstate.h"
#include "stack/settings.h"
#include "stack/vendor/transfer.h"
#include "stack/waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

namespace {

bool isUpdate(const QString &type) { return type == QLatin1String("update"); }
} // namespace

void Ui::VersionPageForm::setupUi(QWidget *page, const versionpages::PageParams &params)
{
    if (page->objectName().isEmpty())
        page->setObjectName(params.className);
    page->resize(400, 300);
    const QByteArray context = params.className.toLatin1();
    page->setWindowTitle(QCoreApplication::translate(context.constData(), "Form"));
}

VersionPage::VersionPage(const versionpages::PageParams &pageParams, Ui::VersionPageForm *form, const QJsonArray &array,
                         QObject *object, int layoutMode_, const QString &highlightName_, QWidget *parent)
    : QWidget(parent),
      params(pageParams),
      ui(form),
      storedArray(array),
      storedObject(object),
      layoutMode(layoutMode_),
      highlightName(highlightName_)
{
    installManager = new QNetworkAccessManager(this);
    updateManager = new QNetworkAccessManager(this);
    libManager = new QNetworkAccessManager(this);
    imageManager = new QNetworkAccessManager(this);
    ui->setupUi(this, params);
    loadAppManagerImages();

    catalogueObject = json::readObject(appsJsonPath);
    rows = pagemodel::buildPage(registry::read(), catalogueObject, params.group, settings::vendorImagesUrl(), false);

    const Ui::PageContainers c = Ui::buildContainers(this, layoutMode == 4 ? 375 : 350);
    panel = c.panel;
    scrollArea = c.scrollArea;
    scrollAreaWidgetContents = c.contents;
    formLayout = c.formLayout;
    scrollAreaWidgetContents->setMaximumSize(params.contentsMaximum);

    const QPixmap placeholder =
            QPixmap(QStringLiteral(":/icons/images/loading.png")).scaled(100, 100, Qt::KeepAspectRatio);
    for (int r = 0; r < rows.formRowCount; ++r) {
        const Ui::RowWidgets w = Ui::buildRow(scrollAreaWidgetContents, formLayout, r, fullnames.at(r), placeholder);
        if (!params.rowFrameName.isEmpty())
            w.frame->setObjectName(params.rowFrameName);
        if (!params.iconLabelName.isEmpty())
            w.icon->setObjectName(params.iconLabelName);
        rowFrames << w.frame;
        imageLabels << w.icon;
        versionLabels << w.label;
        installButtons << w.install;
        updateButtons << w.update;
        removeButtons << w.remove;
        progressBars << w.bar;
        Ui::showRowState(pagemodel::rowState(rows, r, params.group, params.installedVersionText), w.install, w.update,
                         w.remove, w.label);
    }
    scrollArea->setWidget(scrollAreaWidgetContents);

    for (int r = 0; r < rows.formRowCount; ++r) {
        if (fullnames.at(r) != highlightName)
            continue;
        scrollArea->ensureWidgetVisible(rowFrames.at(r), 50, 50);
        if (!blinkTimer) {
            blinkTimer = new QTimer(this);
            connect(blinkTimer, &QTimer::timeout, this, &VersionPage::blink);
            blinkTimer->start(500);
        }
    }

    const int n = rows.formRowCount;
    for (int r = 0; r < n; ++r) {
        connect(installButtons.at(r), &QPushButton::clicked, this,
                [this, r, n] { download(rowSoftnames.value(r), r, n, aids.value(r)); });
        connect(removeButtons.at(r), &QPushButton::clicked, this,
                [this, r, n] { removeFile(rowSoftnames.value(r), r, n); });
        connect(updateButtons.at(r), &QPushButton::clicked, this,
                [this, r, n] { updating(rowSoftnames.value(r), r, n, aids.value(r)); });
    }

    connect(this, &VersionPage::updateDownloadProgress, this, &VersionPage::onUpdateProgress);
    connect(this, &VersionPage::updateProgress, this, &VersionPage::onUpdatingProgressOfUpdate);
    connect(this, &VersionPage::updateLibDownloadProgress, this, &VersionPage::onUpdateLibProgress);
    connect(this, &VersionPage::unzippingSignal, this, &VersionPage::unZippingProgress);
    connect(this, &VersionPage::unzippingLibSignal, this, &VersionPage::unZippingLibProgress);
    connect(this, &VersionPage::removeSignal, this, &VersionPage::removingProgress);
    connect(&pagemodel::RegistryNews::instance(), &pagemodel::RegistryNews::changed, this,
            &VersionPage::followRegistry);

    loadNextImage();
}

VersionPage::~VersionPage()
{
    // A job still running stops at its next look at the flag; it is waited
    // for here, while the members it reads still stand.
    busy = false;
    cutTransfers();
    delete chain;
    chain = nullptr;
    for (Job *job : findChildren<Job *>(QString(), Qt::FindDirectChildrenOnly)) {
        job->cancel();
        job->wait();
    }
    delete ui;
}

QList<Job *> VersionPage::runningJobs() const { return runningJobsUnder(this); }

void VersionPage::cutTransfers() { cutTransfersUnder(this); }

void VersionPage::collectRunningApps() { runstate::collectRunningApps(); }

void VersionPage::followRegistry()
{
    pagemodel::followRegistry(rows, registry::read(), params.group);
    applyRowStates(rows.formRowCount);
}

void VersionPage::applyRowStates(int count)
{
    // Rows refreshed after an action read "Installed Version" on every page.
    for (int r = 0; r < count && r < rowFrames.size(); ++r)
        Ui::showRowState(pagemodel::rowState(rows, r, params.group), installButtons.at(r), updateButtons.at(r),
                         removeButtons.at(r), versionLabels.at(r));
}

// --- the start of an action and the package transfer ---

void VersionPage::download(const QString &softname, int buttonNo, int numberOfVersion_, const QString &id)
{
    start(softname, buttonNo, numberOfVersion_, id, QStringLiteral("install"));
}

void VersionPage::updating(const QString &softname, int buttonNo, int numberOfVersion_, const QString &id)
{
    start(softname, buttonNo, numberOfVersion_, id, QStringLiteral("update"));
}

void VersionPage::start(const QString &softname, int buttonNo, int count, const QString &id, const QString &type)
{
    const bool update = isUpdate(type);
    const QString failedLine = update ? QStringLiteral("Updation failed!") : QStringLiteral("Installation failed!");
    // The softname names folders and files under the install root.
    if (!paths::isPlainName(softname) || buttonNo < 0 || buttonNo >= rowFrames.size()) {
        logLine(failedLine);
        return;
    }
    if (update) {
        // The page may show the row as it was when it was built.
        const bool allowed = pagemodel::mayStart(rows, buttonNo, params.group, pagemodel::Action::Update);
        applyRowStates(rows.formRowCount);
        if (!allowed)
            return;
    }
    for (int r = 0; r < count && r < rowFrames.size(); ++r)
        rowFrames.at(r)->setEnabled(false);
    busy = true;
    collectRunningApps();
    if (update) {
        const bool active = params.phpVersions && versionpages::isDefaultVersion(softname);
        const QString toStop = versionpages::appToStopBeforeUpdate(params, runningApps.values(), softname, active);
        if (!toStop.isEmpty()) {
            stopApp(toStop);
            const QPointer<VersionPage> self(this);
            waits::delay(2);
            if (!self)
                return;
        }
    }

    currentSoftname = softname;
    currentButton = buttonNo;
    numberOfVersion = count;
    currentAid = id;
    downloadType = type;
    installedNames.clear();
    updatedNames.clear();

    const QString folder = rootPath + QStringLiteral("/packages/") + softname;
    if (!update && !QDir(folder).exists())
        QDir().mkdir(folder);
    const QString archive = folder + QLatin1Char('/') + softname + QStringLiteral(".zip");
    if (QFile::exists(archive))
        QFile::remove(archive);

    QProgressBar *bar = progressBars.at(buttonNo);
    bar->setFormat(fullnames.value(buttonNo) +
                   (update ? QStringLiteral(" Updating...") : QStringLiteral(" Downloading...")));
    bar->show();

    // The transfer writes under a temporary name beside the archive; whether
    // one can be made there is known before anything is sent.
    bool writable = false;
    {
        bytefile::AtomicFile probe(archive, bytefile::AtomicFile::Sync::Fast);
        writable = probe.open();
    }
    if (!writable) {
        logLine(failedLine);
        enable();
        return;
    }

    TransferRequest request;
    request.url = QUrl(packageDownloadUrl(id));
    request.saveTo = archive;
    // Any reply without a network error is taken; what it brought is judged by the unpacking.
    auto *transfer = new Transfer(update ? updateManager : installManager, request, this);
    if (update) {
        updateFile = archive;
        updateReply = transfer;
        connect(transfer, &Transfer::progress, this, &VersionPage::updateProgress);
    } else {
        downloadFile = archive;
        downloadReply = transfer;
        connect(transfer, &Transfer::progress, this, &VersionPage::updateDownloadProgress);
    }
    connect(transfer, &Transfer::finished, this, [this, transfer](const TransferResult &result) {
        transfer->deleteLater();
        packageTransferEnded(result.ok);
    });
    transfer->start();
}

namespace {
bool replyOk(QNetworkReply *reply)
{
    const bool ok = reply->error() == QNetworkReply::NoError;
    reply->deleteLater();
    return ok;
}
} // namespace

void VersionPage::onReply(QNetworkReply *reply)
{
    if (reply)
        packageTransferEnded(replyOk(reply));
}

void VersionPage::onUpdateReply(QNetworkReply *reply) { onReply(reply); }

void VersionPage::onLibReply(QNetworkReply *reply)
{
    if (reply)
        installChain()->libraryTransferEnded(replyOk(reply));
}

void VersionPage::packageTransferEnded(bool ok)
{
    const bool update = isUpdate(downloadType);
    QString &file = update ? updateFile : downloadFile;
    const QString archive = file;
    file.clear();
    if (QProgressBar *bar = progressBars.value(currentButton))
        bar->setRange(0, 100);
    if (!ok) {
        // The helper leaves nothing of a failed transfer; an archive written
        // some other way goes too.
        if (!archive.isEmpty())
            QFile::remove(archive);
        logLine(QStringLiteral("Internet connection could not be established!"));
        logLine(update ? QStringLiteral("Updation failed!") : QStringLiteral("Installation failed!"));
        enable();
        return;
    }
    if (!busy) {
        enable();
        return;
    }
    if (update)
        updateUnZip(currentSoftname, currentButton);
    else
        unZip(currentSoftname, currentButton);
}

void VersionPage::onUpdateProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    Ui::showTransferProgress(progressBars.value(currentButton), bytesReceived, bytesTotal,
                             fullnames.value(currentButton) + QStringLiteral(" Downloading..."));
}

void VersionPage::onUpdatingProgressOfUpdate(qlonglong bytesReceived, qlonglong bytesTotal)
{
    Ui::showTransferProgress(progressBars.value(currentButton), bytesReceived, bytesTotal,
                             fullnames.value(currentButton) + QStringLiteral(" Updating..."));
}

void VersionPage::onUpdateLibProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    installChain()->libraryProgress(bytesReceived, bytesTotal);
}

// --- icons, highlight, enabling ---

void VersionPage::loadNextImage()
{
    imageReply = Ui::requestNextIcon(imageManager, imageUrls, this, [this](bool failed, const QByteArray &bytes) {
        imageData = bytes;
        iconArrived(failed);
    });
}

void VersionPage::iconArrived(bool failed)
{
    Ui::showIcon(imageLabels.value(imageIndex), failed, imageData);
    imageData.clear();
    ++imageIndex;
    loadNextImage();
}

void VersionPage::onImageReply(QNetworkReply *reply)
{
    if (!reply)
        return;
    imageData += reply->readAll();
    iconArrived(!replyOk(reply));
}

void VersionPage::blink()
{
    Ui::highlightTick(this, blinkTimer, blinking, blinkCount, fullnames, highlightName, rowFrames, progressBars);
}

void VersionPage::enable()
{
    for (int r = 0; r < numberOfVersion && r < rowFrames.size(); ++r) {
        progressBars.at(r)->hide();
        progressBars.at(r)->setValue(0);
        rowFrames.at(r)->setEnabled(true);
    }
    busy = false;
}

// --- the three pages ---

Database::Database(const QJsonArray &array, QObject *object, int layoutMode_, const QString &highlightName_,
                   QWidget *parent)
    : VersionPage(versionpages::database(), new Ui::Database, array, object, layoutMode_, highlightName_, parent)
{}

Database::~Database() = default;

bool Database::isAppRunning(const QString &name) { return versionpages::isAppRunning(name); }

PHP::PHP(const QJsonArray &array, QObject *object, int layoutMode_, const QString &highlightName_, QWidget *parent)
    : VersionPage(versionpages::php(), new Ui::PHP, array, object, layoutMode_, highlightName_, parent)
{}

PHP::~PHP() = default;

bool PHP::isDefaultVersion(const QString &softname) { return versionpages::isDefaultVersion(softname); }

void PHP::linkDefaultPhp() { links::linkDefaultPhp(); }

Webserver::Webserver(const QJsonArray &array, QObject *object, int layoutMode_, const QString &highlightName_,
                     QWidget *parent)
    : VersionPage(versionpages::webserver(), new Ui::Webserver, array, object, layoutMode_, highlightName_, parent)
{}

Webserver::~Webserver() = default;

bool Webserver::isAppRunning(const QString &name) { return versionpages::isAppRunning(name); }
