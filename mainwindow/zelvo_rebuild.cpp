// The registry watcher and the rebuild it sets off.
#include "mainwindow/zelvo.h"

#include "mainwindow/zelvoform.h"
#include "stack/globals.h"
#include "stack/packages/registry.h"
#include "stack/control/runstate.h"
#include "stack/control/shownapps.h"
#include "stack/timing.h"
#include "stack/waits.h"

#include <QAction>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {
// A rebuild can run inside a tray or row action's wait, with a slot of the
// object on the stack: the object leaves the window now (it is no longer
// found among its children) and is deleted once control is back in the
// event loop.
template<typename T> void discardLater(T *&object)
{
    if (!object)
        return;
    object->setParent(nullptr);
    object->deleteLater();
    object = nullptr;
}

void discardLater(QList<QAction *> &actions)
{
    for (QAction *a : qAsConst(actions))
        discardLater(a);
    actions.clear();
}
} // namespace

void Zelvo::watchapps()
{
    // One watcher at a time, so that a write runs one rebuild. A write
    // replaces the file by a rename, after which a watcher has lost the path:
    // the new watcher watches the file the last write put there.
    if (registryWatcher)
        registryWatcher->deleteLater();
    registryWatcher = new QFileSystemWatcher;
    registryWatcher->addPath(registry::filePath());
    connect(registryWatcher, &QFileSystemWatcher::fileChanged, this, &Zelvo::appChanged);
}

void Zelvo::discardTray()
{
    discardLater(configActions);
    discardLater(logActions);
    discardLater(extensionActions);
    // The two submenus belong to the tray menu.
    configMenu = nullptr;
    logMenu = nullptr;
    discardLater(trayMenu);
    if (trayIcon)
        trayIcon->hide();
    discardLater(trayIcon);
}

void Zelvo::appChanged()
{
    showBusy(true);
    // The watcher that reported reports nothing more (a notification still
    // pending for it is dropped); it goes once its signal has returned.
    if (registryWatcher) {
        const QStringList watched = registryWatcher->files() + registryWatcher->directories();
        if (!watched.isEmpty())
            registryWatcher->removePaths(watched);
        registryWatcher->deleteLater();
        registryWatcher = nullptr;
    }
    countRebuild();
    stop();
    stopAllRunningApps();
    if (mainTimer)
        mainTimer->stop();

    ui->deleteAppPages();
    ui->deleteOptionsMenu();
    ui->deleteVersionLists();
    discardTray();
    appControl.deleteAppProcesses();
    ui->deleteTopPanel();
    discardLater(startAllAction);
    discardLater(stopAllAction);
    discardLater(restartAllAction);
    discardLater(minimizeAction);
    discardLater(restoreAction);
    discardLater(quitAction);
    discardLater(settingsAction);
    ui->clearModel();
    appNames.clear();
    appProcessMap.clear();

    ui->buildAppsPanel();
    // The version lists are made after the overlay and would lie above it.
    ui->app_loading->raise();
    createAppProcesses();
    getProcessList();
    buildAppMenus();
    buildTrayMenu();
    setupTrayIcon();
    trayIcon->show();
    connectSignalAndSlot(false);
    gui_changes(false);
    appNames = QStringList(ui->shownNames.begin(), ui->shownNames.end());
    ensureLiveConfigs();
    chooseAutoInstallerPhp();
    firstrun();
    start();
    startApps();
    runApp();
    if (mainTimer)
        mainTimer->start(1000);
    watchapps();
    waits::msDelay(timing().rebuildSettleMs);
    showBusy(false);
    sequenceFocus();
}
