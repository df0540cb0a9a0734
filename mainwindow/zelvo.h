#pragma once
// The main window: the hub of the panel, and the top of it: no other window
// includes this header. Most stack operations are reachable here under the
// panel's own names; they forward to stack/, platform/ and widgets/.
//
// Each area of the window keeps its declarations inside its own block below
// and its definitions in its own source file (zelvo_<area>.cpp).
#include <QJsonObject>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <optional>

#include "stack/control/appcontrol.h"
#include "stack/registry.h"

namespace Ui {
class Zelvo;
}
class zelstart;
class QAction;
class QMenu;
class QMessageBox;
class QMovie;
class QTimer;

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

    // ---- catalogue, descriptions, waits, window size (zelvo.cpp)
    void refreshAppsCatalogue();
    void downloadAppsCatalogue();
    void fetchMissingPackageInfos();
    static QString packageDownloadUrl(const QString &aid);
    void waitWhileBusy();
    void isFileLoaded();
    static void delay(int i);
    static void ms_delay(int i);
    static void windowsize(int Wwidth, int Wheight, QWidget *winref);

    // ---- start-up, the main timer (zelvo_startup.cpp)
    void time();
    void checkInstallPath();
    void check_apps_file();
    void startUpdateCheck();

    // ---- app model, form, the middle panel's views at start, busy overlay (zelvo_form.cpp)
    // Builds the form with its app model and app panel (also its log pane).
    void setupForm();
    struct ShownApps *appModel();
    void gui_changes(bool app_load);
    void showBusy(bool on);

    // ---- running state, app control, services, ports (zelvo_control.cpp)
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
    // Shows the port-conflict box for every conflict in the new error output of start process i.
    void processCheck(int i);
    // The last step of the quit: the event loop is told to quit and the process ends (exit code 1).
    static void quitApplication();

    // ---- wiring of rows, menus and tray; row and tray state (zelvo_wiring.cpp)
    void buildAppMenus();
    void buildTrayMenu();
    void setupTrayIcon();
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void connectSignalAndSlot(bool firstTime);
    void setting(int i);
    void changeScrollArea(int g);
    void goBack(int g);
    void statechange();
    void Actioncheck();
    void on_pushButton_4_clicked();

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

    // ---- first run (zelvo_firstrun.cpp)
    void firstrun();
    void changePerlInfo();

    // ---- rebuild after a registry change (zelvo_rebuild.cpp)
    void appChanged();
    void watchapps();

    // ---- default-version switch (zelvo_version.cpp)
    void changeVersion(int g, int e);

    // ---- window behaviour, quit, openers, dialog openers (zelvo_window.cpp)
    void hideZelvo();
    void minimizeZelvo();
    void restoreZelvo();
    void on_pushButton_2_clicked();
    void on_pushButton_3_clicked();
    // Refreshes the countdown text of the quit box.
    void close_msg_timer();
    QString open(const QString &file);
    // Opens an address in the browser of the settings, else the desktop's.
    static QString openURL(const QString &address);
    void on_pushButton_clicked();
    void on_pushButton_7_clicked();
    void on_pushButton_24_clicked();
    void on_pushButton_32_clicked();
    void on_pushButton_33_clicked();
    void on_pushButton_34_clicked();
    void on_pushButton_36_clicked();
    void on_pushButton_45_clicked();
    void on_pushButton_69_clicked();
    void PhpExtension(const QString &name);
    void ZelvoStart();
    void on_pushButton_21_clicked();
    void aboutopen();
    void on_pushButton_22_clicked();
    void on_pushButton_18_clicked();
    void sequenceFocus();

    // ---- the applications manager's way in (zelvo_apps.cpp)
    void on_pushButton_70_clicked(const QString &groupType = QString(), const QString &name = QString());

public:
    // ---- the applications manager's way in (zelvo_apps.cpp)
    void disableAppControls();
    void enableAppControls();

    // ---- scripts (zelvo_config.cpp)
    void runInstallScripts();
    void runScript();
    static void finishPendingUpdate();
    // The app model the configuration operations address apps in: the form,
    // set once it exists (its ShownApps part).
    void useConfigModel(const struct ShownApps *apps);

    // ---- window behaviour (zelvo_window.cpp)
    void setVisible(bool visible) override;
    // Test seam: the last step of the quit (by default the process ends with exit code 1).
    void setQuitHook(std::function<void()> hook);
    // A termination signal's quit: the quit without its question; a quit
    // already under way goes on.
    void quitOnSignal();
    // The window of this run from the start of its construction until its
    // destruction: a termination signal quits through it also while its
    // constructor waits.
    static Zelvo *current() { return s_current; }
    // Test seam: whether the desktop has a system tray to hide to (by default
    // the toolkit's answer).
    void setTrayProbe(std::function<bool()> probe);

protected:
    bool event(QEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

public:
    Ui::Zelvo *ui = nullptr;

private:
    static Zelvo *s_current;

    // ---- start-up members
    // Carries the catalogue and description transfers.
    class QNetworkAccessManager *network = nullptr;
    class CatalogueCache *catalogueCache = nullptr;
    class PackageInfoQueue *infoQueue = nullptr;
    class ModalWait *modalWait = nullptr;
    class QTimer *mainTimer = nullptr;

    // ---- control members
    // App control without widgets; the form hands it the model with appControl.setApps(ui).
    AppControl appControl;
    QVector<QProcess *> &startProcesses = appControl.startProcesses;
    QVector<QProcess *> &stopProcesses = appControl.stopProcesses;
    // The zelstart most recently made for a service action (or the settings dialog).
    zelstart *serviceHelper = nullptr;
    // The web server's restarts after an extensions editor's Apply, one at a
    // time, each after the Apply's handler has returned; made by the first.
    class QueuedRun *webServerRestarts = nullptr;

    // ---- wiring members
    // The app control's hooks and signals; made once, after the form hands it its model.
    void setUpAppControl();
    QList<QAction *> configActions;
    QList<QAction *> logActions;
    QList<QAction *> extensionActions;
    QAction *startAllAction = nullptr;
    QAction *stopAllAction = nullptr;
    QAction *restartAllAction = nullptr;
    QAction *minimizeAction = nullptr;
    QAction *restoreAction = nullptr;
    QAction *quitAction = nullptr;
    QAction *settingsAction = nullptr;
    QMenu *trayMenu = nullptr; // no parent: deleted by the destructor and the rebuild
    QMenu *configMenu = nullptr;
    QMenu *logMenu = nullptr;
    QSystemTrayIcon *trayIcon = nullptr;
    QMovie *busyMovie = nullptr;
    // The connections connectSignalAndSlot makes on every call; dropped before
    // the next call makes them again, so that no handler ever runs twice.
    QList<QMetaObject::Connection> panelConnections;
    // The process listing of the current main-timer tick (see statechange).
    std::optional<QString> tickListing;

    // ---- window members
    void setTrayGroupActions(bool startAll, bool stopAll, bool restartAll);
    // The countdown of the open quit request and its box; null while none is open.
    QPointer<QTimer> quitTimer;
    QPointer<QTimer> quitTickTimer;
    QPointer<QMessageBox> quitBox;
    bool quitting = false; // the quit itself runs (it stops the service apps first)
    std::function<bool()> trayAvailable;
    void quitNow();
    void setMinimizeRestore(bool minimizeEnabled);
    // Shows an opened window over the main window, bringing the main window back first.
    void showOver(QWidget *window, bool alsoWhenHidden);
    // Keeps the newest zelstart; one the user still has open is left alone.
    void replaceServiceHelper(zelstart *next);

    // ---- rebuild members
    // Watches the registry file; none from the start of a rebuild's teardown
    // until its end. No parent: replaced by every watchapps.
    class QFileSystemWatcher *registryWatcher = nullptr;
    void discardRegistryWatcher();
    // A report whose read found the registry empty or cut short waits until
    // the file has been quiet for a while; then what stands there decides.
    class QTimer *registryQuiet = nullptr;
    registry::Stamp registryQuietStamp;
    void waitForQuietRegistry();
    void registryQuietOver();
    // Steps 2 to 32: the teardown and the rebuild.
    void rebuild();
    // Takes the tray icon, its menu and the per-app actions out of the window and
    // deletes them once control is back in the event loop.
    void discardTray();

    // ---- applications manager members
    bool appsRunWaiting = false; // a run of on_pushButton_70_clicked waits for the catalogue
    // The apps button, the options menu's "Install Apps" and every update button, in that order.
    void setAppControlsEnabled(bool on);

    // ---- config members
    const struct ShownApps &configApps() const;
    const struct ShownApps *m_configApps = nullptr;
    class QTimer *m_cronTimer = nullptr;
};
