// The main window's start-up sequence, the modal wait on downloadBusy, the
// event-processing waits, the main timer and the checks made at every start.
#include "mainwindow/zelvo.h"

#include "mainwindow/guiglobals.h"
#include "mainwindow/zelvoform.h"
#include "selfupdate/downloadmanager.h"
#include "stack/net/catalogue.h"
#include "stack/globals.h"
#include "stack/log.h"
#include "stack/net/packageinfoqueue.h"
#include "stack/net/transfer.h"
#include "stack/registry.h"
#include "stack/config/relocation.h"
#include "stack/settings.h"
#include "stack/shownapps.h"
#include "stack/net/selfupdate.h"
#include "stack/waits.h"
#include "widgets/windowdrag.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

Zelvo::Zelvo(QWidget *parent) : QMainWindow(parent)
{
    s_current = this;
    // An update the previous run did not finish is undone before anything
    // reads the installation; the pane says so once it is up.
    const QString recovered = selfupdate::recoverInterruptedUpdate(rootPath).line();
    // The transfer objects share one network access manager; each connects
    // its own transfers' ends as it makes them.
    network = transfer::newManager(this);
    catalogueCache = new CatalogueCache(network, this);
    infoQueue = new PackageInfoQueue(network, this);
    modalWait = new ModalWait(this);
    // Refresh the catalogue when it is missing or a day old, fetch the
    // missing package descriptions, and wait for them: the form is built
    // from what they store.
    refreshAppsCatalogue();
    fetchMissingPackageInfos();
    waitWhileBusy();
    chooseAutoInstallerPhp();
    // The form with the app model; published for every window, and its two
    // buttons handed to the update check.
    setupForm();
    setUpAppControl();
    mainUi = ui;
    DownloadManager::setMainUI({ui->pushButton_4, ui->pushButton_36});
    ui->textEdit->setVisible(true);
    // Menus, the tray (live from here on, before the window is shown), one
    // start and one stop process per shown app, and the signal wiring.
    buildAppMenus();
    buildTrayMenu();
    setupTrayIcon();
    trayIcon->show(); // does nothing where the desktop has no system tray
    createAppProcesses();
    connectSignalAndSlot(true);
    // Every line of the stack goes to the log pane from now on.
    QTextEdit *pane = ui->textEdit;
    mainLog = pane;
    connect(pane, &QObject::destroyed, [pane] {
        if (mainLog == pane)
            mainLog = nullptr;
    });
    connect(LogSink::instance(), &LogSink::line, pane, [pane](const QString &text) { pane->append(text); });
    if (ShownApps *model = appModel())
        appNames = QStringList(model->shownNames.begin(), model->shownNames.end());
    // Size and place the window (it has no title bar: it is dragged by
    // itself); the install root is the pane's first line, after the two
    // relocation lines when the installation was moved.
    windowsize(315, 500, this);
    enableWindowDrag(this);
    gui_changes(true);
    checkInstallPath();
    logLine(rootPath);
    if (!recovered.isEmpty())
        logLine(recovered);
    // Registry-dependent steps (live configurations, watchers, autostart),
    // the rows' state before the first tick, the main and the cron timer.
    getProcessList();
    check_apps_file();
    statechange();
    time();
    crontimer();
    // The update check, a self-update left by the previous run, and the wait
    // for the check's answer: its decision clears the flag.
    startUpdateCheck();
    finishPendingUpdate();
    downloadBusy = true;
    waitWhileBusy();
    sequenceFocus();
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

void Zelvo::checkInstallPath()
{
    const QString old = readIniValue("path");
    if (old == rootPath)
        return;
    // A missing or damaged setting (relative, "/") names no earlier root: it is
    // only replaced, since rewriting files from it would change text that is no path.
    if (!config::relocatable(old, rootPath)) {
        writeIniValue("path", rootPath);
        return;
    }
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
