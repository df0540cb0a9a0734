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
    void refreshAppsCatalogue();
    void downloadAppsCatalogue();
    void fetchMissingPackageInfos();
    static QString packageDownloadUrl(const QString &aid);
    void waitWhileBusy();
    void isFileLoaded();
    static void delay(int i);
    static void ms_delay(int i);
    static void windowsize(int Wwidth, int Wheight, QWidget *winref);
    void time();
    void gui_changes(bool app_load);
    void checkInstallPath();
    void check_apps_file();
    void startUpdateCheck();

    // ---- app model, form, version lists (zelvo_form.cpp)
    // Builds the form with its app model and app panel (also its log pane).
    void setupForm();
    struct ShownApps *appModel();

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
    static void change(const QString &path);
    static QString getshortpath();
    void start();
    static void stop();
    void checkConfFile(const QString &path);
    void copy(const QString &path);
    void copy(const QString &templatePath, int index);
    void setconfig();
    void ensureLiveConfigs();
    static void prepareRestoreFiles(const QString &name);
    static void restoreConfig(const QString &name);
    void restoreDefaultConfiguration(int index);
    static void create_bren_php();
    static void linkDefaultPhp();
    static void create_shortcut(const QString &target, const QString &link);
    void setAllAppConfig(const QString &oldRoot, const QString &newRoot);
    static void resetConfPath(const QString &file, const QString &find, const QString &replacement);
    static void changeConfPath(const QString &name);
    static void croncheck();
    void crontimer();
    static int installBrenvalitor();
    static void remove_upgrade_php_file();
public:
    void runInstallScripts();
    void runScript();
    static void finishPendingUpdate();
    // The app model the configuration operations address apps in: the form,
    // set once it exists (its ShownApps part).
    void useConfigModel(const struct ShownApps *apps);
public slots:

    // ---- stubs: owned by other areas (deleted as each lands)
    void buildAppMenus();
    void buildTrayMenu();
    void setupTrayIcon();
    void connectSignalAndSlot(bool firstTime);
    void statechange();
    void Actioncheck();
    void firstrun();
    void watchapps();
    void changePerlInfo();
    void sequenceFocus();

public:
    Ui::Zelvo *ui = nullptr;

private:
    // ---- start-up members
    class CatalogueCache *catalogueCache = nullptr;
    class PackageInfoQueue *infoQueue = nullptr;
    class ModalWait *modalWait = nullptr;
    class QTimer *mainTimer = nullptr;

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
    const struct ShownApps &configApps() const;
    const struct ShownApps *m_configApps = nullptr;
    class QTimer *m_cronTimer = nullptr;
};
