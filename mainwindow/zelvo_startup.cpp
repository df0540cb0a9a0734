// The main window's start-up sequence, the modal wait on downloadBusy, the
// event-processing waits, the main timer and the checks made at every start.
#include "mainwindow/zelvo.h"

#include "mainwindow/guiglobals.h"
#include "mainwindow/zelvoform.h"
#include "selfupdate/downloadmanager.h"
#include "stack/catalogue.h"
#include "stack/downloads.h"
#include "stack/globals.h"
#include "stack/log.h"
#include "stack/packageinfoqueue.h"
#include "stack/registry.h"
#include "stack/settings.h"
#include "stack/shownapps.h"
#include "stack/version.h"
#include "stack/waits.h"

#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QFrame>
#include <QTextEdit>
#include <QTimer>

Zelvo::Zelvo(QWidget *parent) : QMainWindow(parent)
{
    // 1. Members. Each transfer object owns its network access manager and
    // connects its finished signal once, here; that is steps 3 and 5 as well.
    network = new QNetworkAccessManager(this);
    catalogueCache = new CatalogueCache(network, this);
    infoQueue = new PackageInfoQueue(network, this);
    modalWait = new ModalWait(this);
    // 2-5. Catalogue refresh and the missing package descriptions.
    refreshAppsCatalogue();
    fetchMissingPackageInfos();
    // 6.
    waitWhileBusy();
    // 7.
    chooseAutoInstallerPhp();
    // 8-9. The form with the app model, published for the update check.
    setupForm();
    DownloadManager::setMainUI(ui);
    DownloadManager::setButtonHost(this);
    // 10.
    ui->textEdit->setVisible(true);
    // 11-15.
    buildAppMenus();
    buildTrayMenu();
    setupTrayIcon();
    trayIcon->show(); // does nothing where the desktop has no system tray
    createAppProcesses();
    connectSignalAndSlot(true);
    // 16. Every line of the stack goes to this pane from now on.
    QTextEdit *pane = ui->textEdit;
    mainLog = pane;
    connect(pane, &QObject::destroyed, [pane] {
        if (mainLog == pane)
            mainLog = nullptr;
    });
    connect(LogSink::instance(), &LogSink::line, pane, [pane](const QString &text) { pane->append(text); });
    // 17.
    if (ShownApps *model = appModel())
        appNames = QStringList(model->shownNames.begin(), model->shownNames.end());
    // 18-21. The install root is the pane's first line, after the relocation lines.
    windowsize(315, 500, this);
    gui_changes(true);
    checkInstallPath();
    logLine(rootPath);
    // 22-26.
    getProcessList();
    check_apps_file();
    statechange();
    time();
    crontimer();
    // 27-30. The update check's decision clears the flag and ends the wait.
    startUpdateCheck();
    finishPendingUpdate();
    downloadBusy = true;
    waitWhileBusy();
    // 31.
    sequenceFocus();
}

void Zelvo::refreshAppsCatalogue() { catalogueCache->refreshAppsCatalogue(); }

void Zelvo::downloadAppsCatalogue() { catalogueCache->downloadAppsCatalogue(); }

void Zelvo::fetchMissingPackageInfos() { infoQueue->fetchMissingPackageInfos(); }

QString Zelvo::packageDownloadUrl(const QString &aid) { return ::packageDownloadUrl(aid); }

void Zelvo::waitWhileBusy() { modalWait->waitWhileBusy(); }

void Zelvo::isFileLoaded() { modalWait->isFileLoaded(); }

void Zelvo::delay(int i) { waits::delay(i); }

void Zelvo::ms_delay(int i) { waits::msDelay(i); }

void Zelvo::windowsize(int Wwidth, int Wheight, QWidget *winref)
{
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    const int x = (desktop.width() - Wwidth) / 2;
    const int y = (desktop.height() - Wheight) / 2;
    winref->setGeometry(x, y, Wwidth, Wheight);
    winref->setFixedSize(Wwidth, Wheight);
}

void Zelvo::time()
{
    if (!mainTimer) {
        mainTimer = new QTimer(this);
        connect(mainTimer, &QTimer::timeout, this, &Zelvo::statechange);
        connect(mainTimer, &QTimer::timeout, this, &Zelvo::Actioncheck);
        connect(mainTimer, &QTimer::timeout, this, &Zelvo::reloadApache);
    }
    mainTimer->start(1000);
}

void Zelvo::gui_changes(bool app_load)
{
    ui->textEdit->setReadOnly(true);
    ui->scrollArea->show();
    ui->scrollArea_3->hide();
    ui->pushButton_28->hide();
    if (app_load)
        ui->app_loading->hide();
    ui->pushButton_36->setText(programVersion());
}

void Zelvo::checkInstallPath()
{
    const QString old = readIniValue("path");
    if (old.isEmpty()) {
        writeIniValue("path", rootPath);
        return;
    }
    if (old == rootPath)
        return;
    logLine("ZELVO Directory path changed !!!");
    logLine("Changing settings according to the new Path.");
    writeIniValue("path", rootPath);
    setconfig();
    setAllAppConfig(old, rootPath);
    changePerlInfo();
    croncheck();
}

void Zelvo::check_apps_file()
{
    if (!QFile::exists(registry::filePath())) {
        logLine("Apps file does not exist.Please restart Zelvo.");
        return;
    }
    ensureLiveConfigs();
    firstrun();
    watchapps();
    start();
    startApps();
}

void Zelvo::startUpdateCheck()
{
    // The manager deletes itself once its reply is handled.
    auto *check = new DownloadManager;
    check->execute_v2("yes");
}
