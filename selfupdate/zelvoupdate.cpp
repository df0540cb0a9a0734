#include "selfupdate/zelvoupdate.h"

#include "widgets/closequestion.h"
#include "stack/barscale.h"
#include "stack/globals.h"
#include "stack/log.h"
#include "stack/timing.h"
#include "stack/net/transfer.h"
#include "stack/waits.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <memory>
#include <utility>

namespace {
QPointer<ZelvoUpdate> g_open;

const char kUpdateFailed[] = "Update failed!!";
const char kNoConnection[] = "Internet connection could not be established!";

// The archive file could not be made: no transfer was sent.
bool localFileFailed(const TransferResult &r) { return r.status == 0 && r.error == QNetworkReply::UnknownContentError; }
} // namespace

ZelvoUpdate::ZelvoUpdate(const QString &link, const QString &from, const QString &to, QWidget *parent)
    : QMainWindow(parent), updateLink(link), fromVersion(from), toVersion(to), manager(transfer::newManager(this))
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ZelvoUpdate"));
    setAttribute(Qt::WA_DeleteOnClose);
    setupForm();

    connect(form.continueButton, &QPushButton::clicked, this, [this] { download(updateLink); });
    connect(this, &ZelvoUpdate::updateDownloadProgress, this, &ZelvoUpdate::onUpdateProgress);
    connect(&unzipJob, &Job::progress, this, &ZelvoUpdate::unzippingSignal);
    connect(this, &ZelvoUpdate::unzippingSignal, this, &ZelvoUpdate::unzippingProgress);
}

ZelvoUpdate::~ZelvoUpdate()
{
    // A transfer still running is cut without a word.
    delete reply;
}

void ZelvoUpdate::setupForm()
{
    setWindowTitle(tr("ZELVO Update"));
    const int width = 355;
    const int height = 150;
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    setGeometry((desktop.width() - width) / 2, (desktop.height() - height) / 2, width, height);
    setFixedSize(width, height);

    form.titleLabel = new QLabel(this);
    form.titleLabel->setGeometry(0, 30, 355, 25);
    form.titleLabel->setText("Update ZELVO from " + fromVersion + " to " + toVersion);
    form.titleLabel->setStyleSheet(QStringLiteral("QLabel{font-size:20px;qproperty-alignment: AlignCenter;}"));

    form.noteLabel = new QLabel(this);
    form.noteLabel->setGeometry(0, 55, 355, 20);
    form.noteLabel->setText(QStringLiteral("NOTE:ZELVO and all other services will be restarted after update"));
    form.noteLabel->setStyleSheet(QStringLiteral("QLabel{font-size:11px;qproperty-alignment:AlignCenter;}"));

    form.progressBar = new QProgressBar(this);
    form.progressBar->setGeometry(5, 80, 345, 25);
    form.progressBar->setAlignment(Qt::AlignCenter);
    form.progressBar->setValue(0);
    form.progressBar->setFormat(QString());
    form.progressBar->setStyleSheet(
            QStringLiteral("QProgressBar{border: 1px solid "
                           "grey;font-weight:bold;color:#424642}QProgressBar::chunk{background:#4cd038}"));

    form.continueButton = new QPushButton(this);
    form.continueButton->setGeometry(127, 115, 100, 25);
    form.continueButton->setText(QStringLiteral("Continue"));
}

ZelvoUpdate *ZelvoUpdate::openOne(const QString &link, const QString &from, const QString &to)
{
    if (g_open) {
        // A window that is closing behind its stopping job comes back for nothing.
        if (g_open->isOpen()) {
            g_open->raise();
            g_open->activateWindow();
        }
        return g_open;
    }
    auto *w = new ZelvoUpdate(link, from, to, nullptr);
    w->setWindowModality(Qt::ApplicationModal);
    w->show();
    g_open = w;
    return w;
}

void ZelvoUpdate::failed(const QString &line)
{
    if (!line.isEmpty())
        logLine(line);
    form.continueButton->setEnabled(true);
    busy = false;
}

void ZelvoUpdate::dropTransfer()
{
    if (reply)
        reply->deleteLater();
    reply = nullptr;
}

void ZelvoUpdate::download(const QString &link)
{
    if (busy)
        return;
    busy = true;
    form.continueButton->setEnabled(false);
    const QUrl url(link, QUrl::TolerantMode);
    // Checked before the request file, so that a refused link stops nothing.
    if (!selfupdate::linkAllowed(url)) {
        failed(kUpdateFailed);
        return;
    }
    // The main window stops the running service apps when it sees this file.
    QFile request(rootPath + "/zelvo/data/update");
    if (request.open(QIODevice::WriteOnly))
        request.close();

    TransferRequest r;
    r.url = url;
    r.saveTo = selfupdate::archivePath(rootPath);
    r.okStatuses = {200};
    reply = new Transfer(manager, r, this);
    connect(reply, &Transfer::progress, this, &ZelvoUpdate::updateDownloadProgress);
    connect(reply, &Transfer::finished, this, &ZelvoUpdate::onReply);
    reply->start();
}

void ZelvoUpdate::onUpdateProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    const bar::Steps steps = bar::scale(bytesReceived, bytesTotal);
    form.progressBar->setRange(0, steps.maximum);
    form.progressBar->setValue(steps.value);
    form.progressBar->setFormat(QStringLiteral("ZELVO Downloading... %p%"));
}

void ZelvoUpdate::onReply(const TransferResult &result)
{
    dropTransfer();
    if (m_asking) {
        // The user is deciding whether to give the update up: nothing is
        // unpacked before the answer.
        m_heldReply.reset(new TransferResult(result));
        return;
    }
    if (result.ok) {
        doUnzip();
        return;
    }
    // The transfer removed what it had written.
    failed(localFileFailed(result) ? kUpdateFailed
           : result.writeFailed    ? result.errorText
                                   : QString::fromLatin1(kNoConnection));
}

void ZelvoUpdate::doUnzip()
{
    const QString zip = selfupdate::archivePath(rootPath);
    if (!QFile::exists(zip)) {
        failed(kUpdateFailed);
        return;
    }
    const QString root = rootPath;
    unzipJob.run<selfupdate::UnpackOutcome>(
            [root, zip, from = fromVersion](const Job::Context &ctx) {
                return selfupdate::unpackUpdate(
                        root, zip, from, [&ctx] { return ctx.cancelled(); },
                        [&ctx](qint64 done, qint64 total) { ctx.progressBytes(done, total); });
            },
            [this](const selfupdate::UnpackOutcome &outcome) {
                unzipOutcome = outcome;
                unzippingFinished();
            });
}

void ZelvoUpdate::unzippingProgress(int i, int count)
{
    form.progressBar->setRange(0, count);
    form.progressBar->setValue(i);
    form.progressBar->setFormat(QStringLiteral("Unzipping ZELVO files... %p%"));
}

void ZelvoUpdate::unzippingFinished()
{
    if (m_asking) {
        // The restart waits for the answer; the update itself has ended.
        m_heldFinish = true;
        return;
    }
    const selfupdate::UnpackOutcome outcome = std::exchange(unzipOutcome, selfupdate::UnpackOutcome());
    if (outcome.kind != selfupdate::UnpackOutcome::Complete) {
        if (outcome.kind == selfupdate::UnpackOutcome::Unreadable)
            failed(QStringLiteral("ZELVO update failed!"));
        else if (outcome.kind == selfupdate::UnpackOutcome::Failed)
            failed(QStringLiteral("Zelvo Update failed!"));
        else
            failed(QString());
        // Why, and where what could not be put back waits.
        if (outcome.kind != selfupdate::UnpackOutcome::Cancelled && !outcome.error.isEmpty())
            logLine(outcome.error);
        return;
    }
    QFile::remove(selfupdate::archivePath(rootPath));
    busy = false;
    form.continueButton->setEnabled(true);
    close();
    // The rest runs once the window is gone.
    QTimer::singleShot(0, qApp, [] {
        waits::msDelay(timing().restartDelayMs);
        QMessageBox box(QMessageBox::Information, QStringLiteral("Update"), QStringLiteral("ZELVO will restart now"),
                        QMessageBox::Ok);
        box.exec();
        // Escape or the close button end the box too: the restart comes all the same.
        selfupdate::restart();
    });
}

void ZelvoUpdate::closeEvent(QCloseEvent *event)
{
    if (m_asking || goingAfterJobs(this)) {
        event->ignore();
        return;
    }
    if (busy) {
        m_asking = true;
        const bool yes = confirmCloseDuringDownload(
                this, QStringLiteral("If you close downloaded data will be lost. Do you want to close?"));
        m_asking = false;
        const std::unique_ptr<TransferResult> heldReply = std::move(m_heldReply);
        const bool heldFinish = std::exchange(m_heldFinish, false);
        if (!yes) {
            event->ignore();
            // What came in while the question was open goes on now.
            if (heldReply)
                QMetaObject::invokeMethod(
                        this, [this, r = *heldReply] { onReply(r); }, Qt::QueuedConnection);
            if (heldFinish)
                QMetaObject::invokeMethod(this, &ZelvoUpdate::unzippingFinished, Qt::QueuedConnection);
            return;
        }
        busy = false;
        // Cut without a signal: a transfer the user gave up reports nothing.
        delete reply;
        reply = nullptr;
        // A download that ended under the question is given up like one cut.
        if (heldReply && heldReply->ok)
            QFile::remove(selfupdate::archivePath(rootPath));
        if (heldFinish) {
            // The job has ended: its outcome is dealt with as it would have
            // been, a complete update by the restart; then the window goes.
            hide();
            event->ignore();
            QMetaObject::invokeMethod(
                    this,
                    [self = QPointer<ZelvoUpdate>(this)] {
                        self->unzippingFinished();
                        if (self)
                            self->deleteLater();
                    },
                    Qt::QueuedConnection);
            return;
        }
    }
    if (unzipJob.isRunning()) {
        // Destroyed once the job has stopped and put the replaced files back.
        unzipJob.cancel();
        hideUntilJobsEnd(this);
        event->ignore();
        return;
    }
    event->accept();
}
