// The behaviour of the form's widgets: the per-app and tray actions, the tray
// menu and icon, every connection of the panel and of the app control, the
// middle panel's views; and the widget side of the running state (row
// labels, tray actions) refreshed by the main timer.
#include "mainwindow/zelvo.h"

#include "dialogs/zelstart.h"
#include "mainwindow/zelvoform.h"
#include "selfupdate/downloadmanager.h"
#include "stack/globals.h"
#include "stack/packageinfo.h"
#include "stack/control/runstate.h"

#include <QAction>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

namespace {
const QString kSettingsPressed = QStringLiteral(
        "border-style: inset; border-width:1px; border-color: grey; QToolTip { color: #fff; background-color: #000; "
        "border: none; }");
const QString kSettingsNormal = QStringLiteral(
        "QPushButton#pushButton_10:Hover{ border-style:outset; border-width:1px; border-color: grey; } "
        "QPushButton#pushButton_10:Pressed{ border-style: inset; border-width:1px; border-color: grey; } QToolTip { "
        "color: #fff; background-color: #000; border: none; }");
const QString kTrayMenuLook = QStringLiteral(
        "QMenu{background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 0, stop: 0 #ffffff, stop: 1 #000);item:selected "
        "{border-color: darkblue; background: rgb(255, 255, 255);}};");

// A style sheet is set only when it changes: setting one re-polishes the
// widget, which every second on every row would cost more than the listing.
void setLook(QWidget *w, const QString &sheet)
{
    if (w->styleSheet() != sheet)
        w->setStyleSheet(sheet);
}
} // namespace

void Zelvo::buildAppMenus()
{
    for (int k = 0; k < ui->shownNames.size(); ++k) {
        const QString name = ui->shownNames.at(k);
        const QString kind = ui->shownKinds.value(k);
        const QJsonObject info = PackageInfo::load(name).json();
        // Values keep their positions: the name at e goes with the file at e.
        const QJsonArray confNames = info.value(QLatin1String("conf_name")).toArray();
        const QJsonArray confFiles = info.value(QLatin1String("conf")).toArray();
        const QJsonArray logNames = info.value(QLatin1String("logs_name")).toArray();
        const QJsonArray logFiles = info.value(QLatin1String("logs")).toArray();

        // A null extension_path counts: only an absent member gives no action.
        if (info.contains(QLatin1String("extension_path")) && kind == QLatin1String("app")) {
            auto *a = new QAction(ui->shownFullnames.value(k) + tr(" Extension"), this);
            connect(a, &QAction::triggered, this, [this, name] { PhpExtension(name); });
            extensionActions << a;
        }
        auto addFileActions = [&](const QJsonArray &names, const QJsonArray &files, QList<QAction *> &list,
                                  QToolButton *button) {
            for (int e = 0; e < names.size(); ++e) {
                auto *a = new QAction(names.at(e).toVariant().toString(), this);
                // A name without a file at its position has nothing to open.
                const bool hasFile = e < files.size();
                const QString file = files.at(e).toVariant().toString();
                connect(a, &QAction::triggered, this, [this, hasFile, file] {
                    if (hasFile)
                        open(file);
                });
                list << a;
                if (button)
                    button->addAction(a);
            }
        };
        addFileActions(confNames, confFiles, configActions, ui->appConfigButtons.value(k));
        if (kind == QLatin1String("service"))
            addFileActions(logNames, logFiles, logActions, ui->appLogButtons.value(k));
    }

    startAllAction = new QAction(tr("&Start all apps"), this);
    stopAllAction = new QAction(tr("&Stop all apps"), this);
    restartAllAction = new QAction(tr("&Restart all apps"), this);
    minimizeAction = new QAction(tr("Mi&nimize"), this);
    restoreAction = new QAction(tr("&Restore"), this);
    quitAction = new QAction(tr("&Quit"), this);
    settingsAction = new QAction(tr("&ZELVO"), this);
    connect(startAllAction, SIGNAL(triggered()), this, SLOT(startaction()));
    connect(stopAllAction, SIGNAL(triggered()), this, SLOT(stopaction()));
    connect(restartAllAction, SIGNAL(triggered()), this, SLOT(restartaction()));
    connect(minimizeAction, SIGNAL(triggered()), this, SLOT(minimizeZelvo()));
    connect(restoreAction, SIGNAL(triggered()), this, SLOT(restoreZelvo()));
    connect(quitAction, SIGNAL(triggered()), this, SLOT(on_pushButton_3_clicked()));
    connect(settingsAction, SIGNAL(triggered()), this, SLOT(ZelvoStart()));
}

void Zelvo::buildTrayMenu()
{
    trayMenu = new QMenu;
    trayMenu->setStyleSheet(kTrayMenuLook);
    configMenu = trayMenu->addMenu(tr("&Configuration"));
    configMenu->addAction(settingsAction);
    configMenu->addSeparator();
    configMenu->addActions(configActions);
    configMenu->addActions(extensionActions);
    logMenu = trayMenu->addMenu(tr("&Log Files"));
    logMenu->addActions(logActions);
    trayMenu->addAction(startAllAction);
    trayMenu->addAction(stopAllAction);
    trayMenu->addAction(restartAllAction);
    trayMenu->addAction(minimizeAction);
    trayMenu->addAction(restoreAction);
    trayMenu->addSeparator();
    trayMenu->addAction(quitAction);

    // Without a system tray (a desktop without one, or no display) the icon
    // simply never appears; the menu and its actions work all the same.
    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setContextMenu(trayMenu);
}

void Zelvo::setupTrayIcon()
{
    const QIcon icon(QStringLiteral(":/icons/images/brenvalitorzelvo.png"));
    trayIcon->setIcon(icon);
    setWindowIcon(icon);
    trayIcon->setToolTip(QStringLiteral("ZELVO"));
}

void Zelvo::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    showNormal();
    raise();
    activateWindow();
}

void Zelvo::setUpAppControl()
{
    // Service actions reach the service manager through a hidden settings dialog.
    appControl.serviceHelperFactory = [this]() -> ServiceControl * {
        auto *helper = new zelstart();
        replaceServiceHelper(helper);
        return helper;
    };
    appControl.quitHook = &Zelvo::quitApplication;
    // The app control lives as long as the window: these are made once.
    connect(&appControl, &AppControl::trayActionsChanged, this, &Zelvo::setTrayGroupActions);
    connect(&appControl, &AppControl::extensionEditorRequested, this, &Zelvo::PhpExtension);
    connect(&appControl, &AppControl::configWatcherRearmRequested, this, [this] {
        stop();
        start();
    });
    // A restart holds the switch on its stop from its first moment; once it
    // ends the switch follows the running state at once.
    connect(&appControl, &AppControl::restartBegan, this, &Zelvo::statechange);
    connect(&appControl, &AppControl::restartEnded, this, &Zelvo::statechange);
    // A start or a stop shows on its row as soon as it is said, not at the
    // next tick: a second click lands on the face the user sees.
    connect(&appControl, &AppControl::stateSaid, this, &Zelvo::statechange);
    // A modal box without parent; the event loop runs while it is open.
    connect(&appControl, &AppControl::portInUse, this, [](const QString &message) {
        QMessageBox::critical(nullptr, QStringLiteral("Error"), message, QMessageBox::Ok);
    });
}

void Zelvo::connectSignalAndSlot(bool firstTime)
{
    // The bottom panel is built once: its buttons are wired once.
    if (firstTime) {
        connect(ui->pushButton_4, &QPushButton::clicked, this, [this] { on_pushButton_4_clicked(); });
        connect(ui->pushButton_36, &QPushButton::clicked, this, [this] { on_pushButton_36_clicked(); });
        connect(ui->pushButton_7, &QPushButton::clicked, this, [this] { on_pushButton_7_clicked(); });
    }

    // Everything else is rebuilt with the panel. Connections of an earlier
    // call die with their widgets; those still alive are dropped here.
    for (const QMetaObject::Connection &c : qAsConst(panelConnections))
        disconnect(c);
    panelConnections.clear();
    auto onClick = [this](QAbstractButton *b, auto &&f) {
        if (b)
            panelConnections << connect(b, &QAbstractButton::clicked, this, f);
    };

    onClick(ui->optionsInstallButton, [this] { on_pushButton_70_clicked(QString(), QString()); });
    onClick(ui->pushButton_70, [this] { on_pushButton_70_clicked(QString(), QString()); });
    onClick(ui->optionsTestimonialButton, [this] { on_pushButton_45_clicked(); });
    onClick(ui->optionsAboutButton, [this] { aboutopen(); });
    onClick(ui->optionsSettingsButton, [this] { on_pushButton_21_clicked(); });
    onClick(ui->optionsDocsButton, [this] { on_pushButton_24_clicked(); });
    onClick(ui->optionsCreditsButton, [this] { on_pushButton_22_clicked(); });
    onClick(ui->pushButton_18, [this] { on_pushButton_18_clicked(); });
    onClick(ui->pushButton_32, [this] { on_pushButton_32_clicked(); });
    onClick(ui->pushButton_33, [this] { on_pushButton_33_clicked(); });
    onClick(ui->pushButton_34, [this] { on_pushButton_34_clicked(); });
    onClick(ui->pushButton_69, [this] { on_pushButton_69_clicked(); });
    onClick(ui->pushButton_3, [this] { on_pushButton_3_clicked(); });
    onClick(ui->pushButton_2, [this] { on_pushButton_2_clicked(); });
    onClick(ui->pushButton, [this] { on_pushButton_clicked(); });
    onClick(ui->min_to_tray, [this] { hideZelvo(); });

    // While the busy overlay shows, the rows are out of reach: the overlay
    // takes the mouse, and a button pressed from the keyboard does nothing.
    auto onRowClick = [this, &onClick](QAbstractButton *b, auto &&f) {
        onClick(b, [this, f] {
            if (ui->app_loading->isHidden())
                f();
        });
    };
    for (int i = 0; i < ui->shownCount; ++i) {
        onRowClick(ui->appSettingsButtons.value(i), [this, i] { setting(i); });
        onRowClick(ui->appStartButtons.value(i), [this, i] { appStart(i, QStringLiteral("Started")); });
        onRowClick(ui->appStopButtons.value(i), [this, i] { appStop(i, QStringLiteral("Stopped")); });
        onRowClick(ui->appRestartButtons.value(i), [this, i] { restartApp(i); });
        if (QProcess *p = startProcesses.value(i))
            panelConnections << connect(p, &QProcess::readyReadStandardError, this, [this, i] { processCheck(i); });
        onRowClick(ui->appRestoreButtons.value(i), [this, i] { restoreDefaultConfiguration(i); });
        const QString group = ui->shownGroupTypes.value(i);
        const QString fullname = ui->shownFullnames.value(i);
        onRowClick(ui->appUpdateButtons.value(i),
                   [this, group, fullname] { on_pushButton_70_clicked(group, fullname); });
    }

    for (int g = 0; g < ui->versionGroupCount; ++g) {
        onClick(ui->changeVersionButtons.value(g), [this, g] { changeScrollArea(g); });
        onClick(ui->goBackButtons.value(g), [this, g] { goBack(g); });
        const QList<QPushButton *> rows = ui->versionButtons.value(g);
        for (int j = 0; j < ui->versionRowCounts.value(g) && j < rows.size(); ++j)
            onClick(rows.at(j), [this, g, j] { changeVersion(g, j); });
    }

    if (trayIcon)
        panelConnections << connect(trayIcon, SIGNAL(activated(QSystemTrayIcon::ActivationReason)), this,
                                    SLOT(iconActivated(QSystemTrayIcon::ActivationReason)));
}

void Zelvo::setting(int i)
{
    QWidget *panel = ui->appSettingsPanels.value(i);
    QPushButton *button = ui->appSettingsButtons.value(i);
    if (!panel || !button)
        return;
    if (!panel->isVisible()) {
        panel->show();
        sequenceFocus();
        button->setStyleSheet(kSettingsPressed);
    } else {
        panel->hide();
        button->setStyleSheet(kSettingsNormal);
    }
}

void Zelvo::changeScrollArea(int g)
{
    QScrollArea *list = ui->versionScrollAreas.value(g);
    if (!list)
        return;
    ui->scrollArea->hide();
    ui->scrollArea_3->hide();
    for (QScrollArea *area : qAsConst(ui->versionScrollAreas))
        area->hide();
    list->show();
    if (list->isVisible())
        sequenceFocus();
}

void Zelvo::goBack(int g)
{
    ui->scrollArea->hide();
    if (QScrollArea *list = ui->versionScrollAreas.value(g))
        list->hide();
    ui->scrollArea_3->show();
    sequenceFocus();
}

// The main timer runs statechange, Actioncheck and reloadApache one after the
// other in one timeout, with no event handled in between. statechange takes
// the tick's listing and keeps it; Actioncheck of the same tick uses it
// instead of scanning /proc again, and reloadApache drops it. No process can
// be seen to start or end between the two steps that it would not also be
// seen to between two scans a microsecond apart, so both see what they would
// have seen alone. A call from anywhere else takes its own listing.
void Zelvo::statechange()
{
    const QString listing = runstate::getprocess();
    if (mainTimer && sender() == mainTimer)
        tickListing = listing;
    const QMap<int, bool> rows = runstate::rowStates(listing);
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        const int i = it.key();
        QLabel *label = ui->appStatusLabels.value(i);
        if (!label)
            continue;
        const bool running = it.value();
        if (ui->shownKinds.value(i) == QLatin1String("service")) {
            // A server being restarted is on its way to run, and a database
            // still shutting down has not stopped yet: its switch offers the
            // stop even while the running test reads it stopped.
            const bool offerStop = running || appControl.restartUnderWay(i) || appControl.shutsDown(i);
            if (QPushButton *b = ui->appStartButtons.value(i))
                b->setVisible(!offerStop);
            if (QPushButton *b = ui->appStopButtons.value(i))
                b->setVisible(offerStop);
        }
        // A database asked to stop that still shuts down says so, never killed meanwhile.
        if (appControl.shutsDown(i)) {
            label->setText(QStringLiteral("Shutting down"));
            setLook(label, QStringLiteral("color:#b06000;"));
            continue;
        }
        label->setText(running ? QStringLiteral("Running") : QStringLiteral("Stopped"));
        setLook(label, running ? QStringLiteral("color:green") : QStringLiteral("color:red;"));
    }
}

void Zelvo::Actioncheck()
{
    std::optional<QString> shared;
    if (mainTimer && sender() == mainTimer)
        shared.swap(tickListing);
    const runstate::TrayActionState s = shared ? runstate::trayActionState(*shared) : runstate::trayActionState();
    setTrayGroupActions(s.startAll, s.stopAll, s.restartAll);
    if (!isMinimized() && isVisible()) {
        if (restoreAction)
            restoreAction->setEnabled(false);
        if (minimizeAction)
            minimizeAction->setEnabled(true);
    }
}

void Zelvo::on_pushButton_4_clicked()
{
    // The check deletes itself once its reply is handled.
    auto *check = new DownloadManager;
    check->execute_v2(QStringLiteral("no"));
}
