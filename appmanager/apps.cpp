// The package page: its rows, the highlight of a named row, the icon queue
// and the end of every action (enable).
#include "appmanager/apps.h"

#include "stack/globals.h"
#include "stack/job.h"
#include "stack/transfer.h"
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

namespace {
// An icon is small; a reply larger than this is not one.
const qint64 kMaxIconBytes = 16 * 1024 * 1024;
} // namespace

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

QList<Job *> Apps::runningJobs() const
{
    QList<Job *> running;
    for (Job *job : findChildren<Job *>()) {
        if (job->isRunning())
            running << job;
    }
    return running;
}

void Apps::cutTransfers()
{
    for (Transfer *t : findChildren<Transfer *>()) {
        t->disconnect(this);
        delete t;
    }
}

void Apps::applyRowStates(int count)
{
    for (int r = 0; r < count && r < ui->formRowCount; ++r)
        ui->applyRowState(r, groupType);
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
    if (blinkCount > 2) {
        blinkTimer->stop();
        return;
    }
    if (blinking)
        return;
    blinking = true;
    const QPointer<Apps> self(this);
    for (int r = 0; r < ui->formRowCount; ++r) {
        if (ui->rowFullnames.at(r) != highlightName)
            continue;
        QFrame *frame = ui->rowFrames.at(r);
        frame->setObjectName(QStringLiteral("appsframe"));
        frame->setStyleSheet(QStringLiteral("#appsframe {margin-top:30;margin-bottom:6;margin-left:7;"
                                            "margin-right:7.5;border: 5px solid yellow}"));
        ui->progressBars.at(r)->setGeometry(15, 160, 565, 25);
        waits::msDelay(300);
        if (!self)
            return;
        frame->setStyleSheet(QStringLiteral("#appsframe {}"));
        waits::msDelay(300);
        if (!self)
            return;
        ++blinkCount;
    }
    blinking = false;
}

void Apps::loadNextImage()
{
    if (ui->iconUrls.isEmpty())
        return;
    TransferRequest request;
    request.url = ui->iconUrls.takeFirst();
    request.sizeLimit = kMaxIconBytes;
    imageReply = new Transfer(imageManager, request, this);
    connect(imageReply, &Transfer::finished, this, [this](const TransferResult &result) {
        imageReply->deleteLater();
        imageData = result.bytes;
        iconArrived(!result.ok);
    });
    imageReply->start();
}

void Apps::onReadyReadImage()
{
    // The transfer helper gathers the icon's bytes itself; they arrive whole
    // with its end.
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
    if (QLabel *label = ui->iconLabels.value(imageIndex)) {
        if (failed) {
            label->setPixmap(QPixmap(QStringLiteral(":/icons/images/error_log.png"))
                                     .scaled(25, 25, Qt::KeepAspectRatio, Qt::FastTransformation));
        } else {
            // Data that is not an image leaves the label empty.
            const QImage image = QImage::fromData(imageData);
            label->setPixmap(image.isNull() ? QPixmap()
                                            : QPixmap::fromImage(image).scaled(100, 100, Qt::KeepAspectRatio,
                                                                               Qt::SmoothTransformation));
        }
    }
    imageData.clear();
    ++imageIndex;
    loadNextImage();
}
