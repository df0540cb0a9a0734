// Running state, app control, services and ports: forwards to the stack's app control.
#include "mainwindow/zelvo.h"

#include "stack/control/runstate.h"

QString Zelvo::getprocess() { return runstate::getprocess(); }
QString Zelvo::pidFilePath(const QString &pidText) { return runstate::pidFilePath(pidText); }

void Zelvo::getProcessList()
{
    // Does nothing until the app control has been given its model. Before the form hands it over,
    // apps() is null and there is nothing to list.
    if (appControl.apps())
        runstate::getProcessList(*appControl.apps());
}

// Static, like checkStatus below. It goes straight to runstate with the row index and needs
// neither a window nor its appControl.
bool Zelvo::status(int i, const QString &processName, const QString &status)
{
    return runstate::status(i, processName, status);
}

void Zelvo::checkStatus(int i, const QString &processName, const QString &status)
{
    runstate::checkStatus(i, processName, status);
}

bool Zelvo::isProcessRunning(const QString &process_name) { return runstate::isProcessRunning(process_name); }
void Zelvo::collectRunningApps() { runstate::collectRunningApps(); }

// From here on, instance methods forward to this window's own appControl. Its start and stop
// process lists are the same vectors that startProcesses and stopProcesses refer to.
void Zelvo::createAppProcesses() { appControl.createAppProcesses(); }
void Zelvo::appStart(int i, const QString &status) { appControl.appStart(i, status); }
void Zelvo::appStop(int i, const QString &status) { appControl.appStop(i, status); }
void Zelvo::restartApp(int i) { appControl.restartApp(i); }
void Zelvo::execApp(const QString &command, int i, const QString &status) { appControl.execApp(command, i, status); }

void Zelvo::execAppStop(const QString &command, int i, const QString &status)
{
    appControl.execAppStop(command, i, status);
}

void Zelvo::appStopWithPid(int i, const QString &status) { appControl.appStopWithPid(i, status); }
void Zelvo::runAppWithZelstart(int i, const QString &status) { appControl.runAppWithZelstart(i, status); }
void Zelvo::startaction() { appControl.startaction(); }
void Zelvo::stopaction() { appControl.stopaction(); }
void Zelvo::restartaction() { appControl.restartaction(); }
void Zelvo::startApps() { appControl.startApps(); }
void Zelvo::stopAllRunningApps() { appControl.stopAllRunningApps(); }
void Zelvo::runApp() { appControl.runApp(); }
void Zelvo::zelvoClose() { appControl.zelvoClose(); }
void Zelvo::reloadApache()
{
    // The last step of a tick: its listing is not used after this.
    tickListing.reset();
    appControl.reloadApache();
}
// checkport and quitApplication call static AppControl functions, so they work with no Zelvo
// instance.
QString Zelvo::checkport(const QString &portfilepath) { return AppControl::checkport(portfilepath); }
void Zelvo::processCheck(int i) { appControl.processCheck(i); }
void Zelvo::quitApplication() { AppControl::quitAndExit(); }
