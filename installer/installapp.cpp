/*
 * Runs the first-run installer window. The constructor blocks in a local event loop until the
 * catalogue file appears or a tick limit passes, then builds the form from the installer's rows
 * and asks for update information. wire ties the installer's signals to the rows, the shared
 * spinner and the single progress bar. Continue stays disabled until the queue is labelled, and
 * again while the run goes. Failed transfers are answered through a Retry/Cancel box, and closing
 * the window abandons the run and clears the one-open-window pointer.
 */
#include "installer/installapp.h"

#include "widgets/closequestion.h"
#include "installer/installappform.h"
#include "stack/globals.h"
#include "stack/packages/firstrun.h"
#include "stack/timing.h"
#include "widgets/windowsize.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {
// QPointer turns null on its own when the window is destroyed, so openWindow never returns a
// dangling pointer.
QPointer<InstallApp> g_open;
}

InstallApp *InstallApp::openWindow() { return g_open; }

InstallApp::InstallApp(QWidget *parent) : QMainWindow(parent)
{
    g_open = this;
    waitForAppsJson();
    m_run = new firstrun::Installer(this);
    ui = new Ui::InstallApp;
    ui->setupUi(this, m_run->rows());
    windowsize(355, 280, this);
    wire();
    m_run->requestUpdateInfo();
}

InstallApp::~InstallApp() { delete ui; }

void InstallApp::waitForAppsJson()
{
    waitTimer = new QTimer(this);
    waitTimer->setInterval(timing().tickMs);
    connect(waitTimer, &QTimer::timeout, this, &InstallApp::isFileLoaded);
    waitTimer->start();
    // exec blocks the constructor here while events keep running, so the installer is only created
    // after isFileLoaded quits the loop. With a tick of 100 ms and a limit of 50 ticks, the wait
    // would end after 5 s at most.
    waitLoop.exec();
}

void InstallApp::isFileLoaded()
{
    // The tick is counted before the check, so the limit includes the current tick.
    ++waitTicks;
    if (QFileInfo::exists(appsJsonPath) || waitTicks >= timing().waitTicks) {
        waitTimer->stop();
        waitLoop.quit();
    }
}

void InstallApp::wire()
{
    using firstrun::Installer;
    connect(ui->continueButton, &QPushButton::clicked, this, &InstallApp::installButtonHandle);
    connect(m_run, &Installer::queueReady, this, &InstallApp::labelRows);
    connect(m_run, &Installer::rowStarted, this, [this](int row) {
        // Rows past the labels get no spinner; the single shared movie animates on every label
        // that currently holds it.
        if (row < ui->statusLabels.size())
            ui->statusLabels[row]->setMovie(ui->spinner);
        ui->spinner->start();
    });
    connect(m_run, &Installer::rowFinished, this, &InstallApp::showOutcome);
    connect(m_run, &Installer::bar, this, [this](int value, int maximum, const QString &format) {
        ui->progressBar->setMaximum(maximum);
        ui->progressBar->setValue(value);
        ui->progressBar->setFormat(format);
    });
    // The boxes open once the transfer that failed has ended, not inside its signal.
    connect(
            m_run, &Installer::updateInfoFailed, this,
            [this] { askAfterFailure(QStringLiteral("Internet connection could not be established!!")); },
            Qt::QueuedConnection);
    connect(
            m_run, &Installer::downloadFailed, this, [this] { askAfterFailure(QStringLiteral("Download Failed!")); },
            Qt::QueuedConnection);
    auto closeWindow = [this] {
        ui->continueButton->setEnabled(true);
        close();
    };
    connect(m_run, &Installer::gaveUp, this, closeWindow);
    connect(m_run, &Installer::finished, this, closeWindow);
}

void InstallApp::labelRows()
{
    const auto &queue = m_run->queue();
    for (int i = 0; i < ui->rowCount && i < queue.size(); ++i) {
        ui->nameLabels[i]->setText(queue.at(i).fullname);
        ui->versionLabels[i]->setText(firstrun::versionLabel(queue.at(i).version));
    }
    // Continue opens only here, once the names and versions are shown.
    ui->continueButton->setEnabled(true);
}

void InstallApp::installButtonHandle()
{
    // The button is disabled first so that a second click cannot start the run twice.
    ui->continueButton->setEnabled(false);
    m_run->start();
}

void InstallApp::showOutcome(int row, bool ok)
{
    ui->spinner->stop();
    if (row >= ui->statusLabels.size())
        return;
    QLabel *label = ui->statusLabels[row];
    label->setMovie(nullptr);
    label->setFixedSize(15, 15);
    label->setScaledContents(true);
    label->setPixmap(QPixmap(ok ? QStringLiteral(":/icons/images/download.png")
                                : QStringLiteral(":/icons/images/download_fail.png")));
}

void InstallApp::askAfterFailure(const QString &title)
{
    // The failure signal is queued, so the window may have been closed before it arrives; an
    // abandoned run asks nothing.
    if (m_run->abandoned())
        return;
    const auto answer = QMessageBox::warning(this, title, title, QMessageBox::Retry | QMessageBox::Cancel);
    m_run->answerFailure(answer == QMessageBox::Retry);
}

void InstallApp::closeEvent(QCloseEvent *event)
{
    // Once the window is disposing, any further close is accepted without asking or abandoning
    // again.
    if (m_disposing) {
        event->accept();
        return;
    }
    if (m_run->busy()) {
        if (!confirmCloseDuringDownload(
                    this, QStringLiteral("If you close downloaded data will be lost. Do you want to close?"))) {
            event->ignore();
            return;
        }
        waitTimer->stop();
    }
    // A closed window starts nothing more, whatever it was waiting for. The
    // step the close stops did not fail: its row keeps no outcome, only the
    // spinner stops.
    m_run->abandon();
    ui->spinner->stop();
    event->accept();
    m_disposing = true;
    if (g_open == this)
        g_open = nullptr;
    // A job of the run holds the window's cancel flag: the window goes after it.
    if (!hideUntilJobsEnd(this))
        deleteLater();
}
