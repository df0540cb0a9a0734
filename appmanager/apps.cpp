// The package page: its rows, the highlight of a named row, the icon queue
// and the end of every action (enable).
#include "appmanager/apps.h"

#include "stack/globals.h"
#include "stack/job.h"
#include "stack/packages/registry.h"
#include "stack/vendor/transfer.h"
#include "stack/waits.h"

#include <QFormLayout>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

Apps::Apps(const QString &groupType_, const QString &highlightName_, QWidget *parent)
    : QWidget(parent), ui(new Ui::Apps), groupType(groupType_), highlightName(highlightName_)
{
    packageNetworkManager = new QNetworkAccessManager(this);
    libNetworkManager = new QNetworkAccessManager(this);
    imageManager = new QNetworkAccessManager(this);

    ui->setupUi(this, groupType);

    for (int r = 0; r < ui->formRowCount; ++r) {
        if (ui->rowFullnames.at(r) != highlightName)
            continue;
        ui->scrollArea->ensureWidgetVisible(ui->rowFrames.at(r), 50, 50);
        if (!blinkTimer) {
            blinkTimer = new QTimer(this);
            connect(blinkTimer, &QTimer::timeout, this, &Apps::blink);
            blinkTimer->start(500);
        }
    }

    for (int r = 0; r < ui->formRowCount; ++r) {
        connect(ui->installButtons.at(r), &QPushButton::clicked, this, [this, r] {
            download(ui->rowSoftnames.value(r), r, ui->formRowCount, ui->rowAids.value(r), QStringLiteral("install"));
        });
        connect(ui->removeButtons.at(r), &QPushButton::clicked, this,
                [this, r] { removeFile(ui->rowSoftnames.value(r), r, ui->formRowCount); });
        connect(ui->updateButtons.at(r), &QPushButton::clicked, this, [this, r] {
            download(ui->rowSoftnames.value(r), r, ui->formRowCount, ui->rowAids.value(r), QStringLiteral("update"));
        });
    }

    connect(this, &Apps::updateDownloadProgress, this, &Apps::onUpdateProgress);
    connect(this, &Apps::updateLibDownloadProgress, this, &Apps::onUpdateLibProgress);
    connect(this, &Apps::unzippingSignal, this, &Apps::unzippingProgress);
    connect(this, &Apps::unzippingLibSignal, this, &Apps::unzippingLibProgress);
    connect(this, &Apps::removeSignal, this, &Apps::removingProgress);
    connect(&pagemodel::RegistryNews::instance(), &pagemodel::RegistryNews::changed, this, &Apps::followRegistry);

    if (groupType != QLatin1String("libraries"))
        loadNextImage();
}

Apps::~Apps()
{
    // Transfers still running are cut without a further step; their
    // temporary files go with them.
    cutTransfers();
    delete ui;
}

QList<Job *> Apps::runningJobs() const { return runningJobsUnder(this); }

void Apps::cutTransfers() { cutTransfersUnder(this); }

void Apps::applyRowStates(int count)
{
    for (int r = 0; r < count && r < ui->formRowCount; ++r)
        ui->applyRowState(r, groupType);
}

void Apps::followRegistry()
{
    pagemodel::followRegistry(*ui, registry::read(), groupType);
    applyRowStates(ui->formRowCount);
}

void Apps::enable()
{
    for (int r = 0; r < rowCount && r < ui->formRowCount; ++r) {
        ui->progressBars.at(r)->hide();
        ui->progressBars.at(r)->setValue(0);
        ui->rowFrames.at(r)->setEnabled(true);
    }
    groupflags::clear(groupType);
}

void Apps::blink()
{
    Ui::highlightTick(this, blinkTimer, blinking, blinkCount, ui->rowFullnames, highlightName, ui->rowFrames,
                      ui->progressBars);
}

void Apps::loadNextImage()
{
    imageReply = Ui::requestNextIcon(imageManager, ui->iconUrls, this, [this](bool failed, const QByteArray &bytes) {
        imageData = bytes;
        iconArrived(failed);
    });
}

void Apps::onImageReply(QNetworkReply *reply)
{
    if (!reply)
        return;
    imageData += reply->readAll();
    reply->deleteLater();
    iconArrived(reply->error() != QNetworkReply::NoError);
}

void Apps::iconArrived(bool failed)
{
    Ui::showIcon(ui->iconLabels.value(imageIndex), failed, imageData);
    imageData.clear();
    ++imageIndex;
    loadNextImage();
}
