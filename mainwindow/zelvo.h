#pragma once
// The main window: the hub of the panel. Most stack operations are reachable
// here under the names the other windows use; they forward to stack/.
//
// Each area of the window keeps its declarations inside its own block below
// and its definitions in its own source file (zelvo_<area>.cpp).
#include <QJsonObject>
#include <QMainWindow>
#include <QString>

#include "stack/appcontrol.h"

namespace Ui {
class Zelvo;
}
class zelstart;

class Zelvo : public QMainWindow
{
    Q_OBJECT
public:
    explicit Zelvo(QWidget *parent = nullptr);
    ~Zelvo() override;

public slots:
    // ---- settings, JSON, descriptions (zelvo.cpp)
    static QJsonObject getJsonObject(const QString &filePath);
    static bool havAdminAccess();
    static QString getCmd(const QString &name, bool admin, const QString &status);
    // Declared utilities that nothing in the panel calls.
    static QString readFile(const QString &filePath);
    static QString checkversion(const QString &path);

    // ---- start-up, catalogue, descriptions, waits, timers (zelvo_startup.cpp)

    // ---- app model, form, version lists (zelvo_form.cpp)

    // ---- running state, app control, services, wiring, ports (zelvo_control.cpp)
    static QString getprocess();
    static QString pidFilePath(const QString &pidText);
    void getProcessList();
    static bool status(int i, const QString &processName, const QString &status);
    static void checkStatus(int i, const QString &processName, const QString &status);
    static bool isProcessRunning(const QString &process_name);
    static void collectRunningApps();
    void createAppProcesses();
    void appStart(int i, const QString &status);
    void appStop(int i, const QString &status);
    void restartApp(int i);
    void execApp(const QString &command, int i, const QString &status);
    void execAppStop(const QString &command, int i, const QString &status);
    void appStopWithPid(int i, const QString &status);
    void runAppWithZelstart(int i, const QString &status);
    void startaction();
    void stopaction();
    void restartaction();
    void startApps();
    void stopAllRunningApps();
    void runApp();
    void zelvoClose();
    void reloadApache();
    static QString checkport(const QString &portfilepath);

    // ---- templates, placeholders, links, relocation, scripts (zelvo_config.cpp)

public:
    Ui::Zelvo *ui = nullptr;

private:
    // ---- start-up members

    // ---- form members

    // ---- control members
    // App control without widgets; the form hands it the model with appControl.setApps(ui).
    AppControl appControl;
    QVector<QProcess *> &startProcesses = appControl.startProcesses;
    QVector<QProcess *> &stopProcesses = appControl.stopProcesses;
    // The zelstart most recently made for a service action (or the settings dialog).
    zelstart *serviceHelper = nullptr;
    bool setUpAppControl();
    bool appControlReady = setUpAppControl();

    // ---- config members
};
