// The registry watcher and the rebuild it sets off.
#include "mainwindow/zelvo.h"

#include "mainwindow/zelvoform.h"
#include "stack/globals.h"
#include "stack/registry.h"
#include "stack/control/runstate.h"
#include "stack/shownapps.h"
#include "stack/timing.h"
#include "stack/waits.h"

#include <QAction>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QMetaObject>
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

void Zelvo::discardRegistryWatcher()
{
    // The watcher reports nothing more (a notification still pending for it
    // is dropped); it goes once control is back in the event loop, as it may
    // be the one whose signal runs now.
    if (!registryWatcher)
        return;
    const QStringList watched = registryWatcher->files() + registryWatcher->directories();
    if (!watched.isEmpty())
        registryWatcher->removePaths(watched);
    registryWatcher->deleteLater();
    registryWatcher = nullptr;
}

void Zelvo::watchapps()
{
    // One watcher at a time, so that a write runs one rebuild. A write
    // replaces the file by a rename, after which a watcher has lost the path:
    // the new watcher watches the file the last write put there. A registry
    // that is missing is heard of by its folder (or the nearest one that
    // stands), where it comes back.
    discardRegistryWatcher();
    registryWatcher = new QFileSystemWatcher;
    registryWatcher->addPath(registry::watchPath());
    connect(registryWatcher, &QFileSystemWatcher::fileChanged, this, &Zelvo::appChanged);
    connect(registryWatcher, &QFileSystemWatcher::directoryChanged, this, &Zelvo::appChanged);
}

void Zelvo::waitForQuietRegistry()
{
    if (!registryQuiet) {
        registryQuiet = new QTimer(this);
        registryQuiet->setObjectName(QStringLiteral("registryQuiet"));
        registryQuiet->setSingleShot(true);
        connect(registryQuiet, &QTimer::timeout, this, &Zelvo::registryQuietOver);
    }
    registryQuietStamp = registry::stamp();
    registryQuiet->start(timing().registryQuietMs);
}

void Zelvo::registryQuietOver()
{
    // A writer that went on without a report (the watcher lost the path
    // meanwhile) still shows in the file's size and times.
    if (registry::stamp() != registryQuietStamp) {
        waitForQuietRegistry();
        return;
    }
    if (registry::changedSince(ui->registrySeen))
        rebuild();
    else
        watchapps();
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
    // A change of the file's mode, owner or times (chmod, touch, a backup
    // tool) is reported too, and so is another program's rewrite with the
    // same bytes: neither changes what the panel shows, and a rebuild would
    // stop every running server for nothing. The file that stands there now
    // is watched before it is read, so a write after the read is reported
    // again, and a file replaced by a rename stays watched. A rebuild makes
    // its own watcher at its end, so only the roads that do not rebuild make
    // a new one.
    if (!registry::changedSince(ui->registrySeen)) {
        watchapps();
        if (!registry::changedSince(ui->registrySeen))
            return;
    }
    // Read while a writer is at it: decided once the file is quiet, watched
    // meanwhile so that each of the writer's reports starts the wait anew.
    if (registry::unsettled(registry::look())) {
        watchapps();
        waitForQuietRegistry();
        return;
    }
    rebuild();
}

void Zelvo::rebuild()
{
    if (registryQuiet)
        registryQuiet->stop();
    showBusy(true);
    discardRegistryWatcher();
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
    // A write between the read this build was made from and the new watcher
    // was reported to no one: it is looked for now, and served once this
    // rebuild has come back to the event loop (its last wait included).
    if (registry::changedSince(ui->registrySeen))
        QMetaObject::invokeMethod(this, &Zelvo::appChanged, Qt::QueuedConnection);
    waits::msDelay(timing().rebuildSettleMs);
    showBusy(false);
    sequenceFocus();
}
