// The main window as a window: minimising, restoring and hiding to the tray,
// snapping back to its corner, the quit request with its countdown, the
// openers of files and addresses, the windows opened from the panel, the
// options button and the keyboard focus chain.
#include "mainwindow/zelvo.h"

#include "dialogs/extension.h"
#include "dialogs/zelstart.h"
#include "mainwindow/about.h"
#include "mainwindow/credits.h"
#include "mainwindow/placement.h"
#include "mainwindow/zelvoform.h"
#include "stack/globals.h"
#include "stack/queuedrun.h"
#include "stack/control/openers.h"
#include "stack/settings.h"
#include "stack/timing.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

namespace {
QString quitText(int seconds)
{
    return QStringLiteral("Are you sure you want to quit ZELVO ?\nZELVO will close after ") + QString::number(seconds) +
           QStringLiteral(" seconds.");
}
} // namespace

// ---- minimise, restore, hide

void Zelvo::setMinimizeRestore(bool minimizeEnabled)
{
    if (minimizeAction)
        minimizeAction->setEnabled(minimizeEnabled);
    if (restoreAction)
        restoreAction->setEnabled(!minimizeEnabled);
}

void Zelvo::minimizeZelvo()
{
    showMinimized();
    setMinimizeRestore(false);
}

void Zelvo::restoreZelvo()
{
    showNormal();
    setMinimizeRestore(true);
}

void Zelvo::hideZelvo()
{
    // Without a tray there would be no way back to a hidden window.
    if (!(trayAvailable ? trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable())) {
        minimizeZelvo();
        return;
    }
    hide();
    setMinimizeRestore(false);
}

void Zelvo::on_pushButton_2_clicked()
{
    QTimer::singleShot(100, this, &Zelvo::minimizeZelvo);
    setMinimizeRestore(false);
}

bool Zelvo::event(QEvent *e)
{
    // Minimised by any means (the taskbar too): the tray actions follow.
    if (e->type() == QEvent::WindowStateChange && isMinimized()) {
        QCoreApplication::processEvents();
        QTimer::singleShot(100, this, &Zelvo::minimizeZelvo);
        setMinimizeRestore(false);
        e->ignore();
    }
    return QMainWindow::event(e);
}

void Zelvo::setVisible(bool visible)
{
    // Until the next tick sets them from the running state.
    setTrayGroupActions(visible, !visible, !visible);
    QMainWindow::setVisible(visible);
}

void Zelvo::setTrayGroupActions(bool startAll, bool stopAll, bool restartAll)
{
    // Between a rebuild's teardown and its new menus there are no actions to set.
    if (startAllAction)
        startAllAction->setEnabled(startAll);
    if (stopAllAction)
        stopAllAction->setEnabled(stopAll);
    if (restartAllAction)
        restartAllAction->setEnabled(restartAll);
}

// ---- the snap back to the corner

void Zelvo::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    move(bottomRightPosition(QGuiApplication::primaryScreen()->availableGeometry()));
}

// ---- quit

void Zelvo::setQuitHook(std::function<void()> hook) { appControl.quitHook = std::move(hook); }

void Zelvo::setTrayProbe(std::function<bool()> probe) { trayAvailable = std::move(probe); }

void Zelvo::quitNow()
{
    // Stopping the service apps keeps the event loop running; a request
    // meanwhile must not start a second quit.
    quitting = true;
    zelvoClose();
    quitting = false;
}

void Zelvo::quitOnSignal()
{
    if (!quitting)
        quitNow();
}

void Zelvo::on_pushButton_3_clicked()
{
    if (quitting)
        return;
    if (readIniValue(QStringLiteral("Close")) == QLatin1String("true")) {
        quitNow();
        return;
    }
    // A request while a box counts down shows that box: a second countdown
    // would go on after the user answered No to the first.
    if (quitBox) {
        quitBox->raise();
        quitBox->activateWindow();
        return;
    }

    QTimer *countdown = new QTimer;
    QTimer *ticker = new QTimer;
    quitTimer = countdown;
    quitTickTimer = ticker;
    countdown->setSingleShot(true);
    // Kept to the millisecond, so that the last step (0) always comes before
    // the end; coarse timers may be off by 5 %, more than half a step.
    countdown->setTimerType(Qt::PreciseTimer);
    ticker->setTimerType(Qt::PreciseTimer);
    auto finish = [countdown, ticker] {
        countdown->stop();
        ticker->stop();
        countdown->deleteLater();
        ticker->deleteLater();
    };
    connect(countdown, &QTimer::timeout, this, [this, finish] {
        finish();
        quitNow();
    });
    connect(ticker, SIGNAL(timeout()), this, SLOT(close_msg_timer()));
    countdown->start(timing().quitAfterMs);
    ticker->start(timing().quitTickMs);

    auto *box = new QMessageBox(this);
    quitBox = box;
    box->setIcon(QMessageBox::Critical);
    box->setText(quitText(countdown->remainingTime() / timing().quitTickMs));
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::No);
    const int answer = box->exec();

    // The countdown may have run out and already been scheduled for deletion.
    if (quitTimer == countdown)
        finish();
    quitTimer = nullptr;
    quitTickTimer = nullptr;
    quitBox = nullptr;
    box->deleteLater();
    if (answer == QMessageBox::Yes)
        quitNow();
}

void Zelvo::close_msg_timer()
{
    if (quitBox && quitTimer)
        quitBox->setText(quitText(quitTimer->remainingTime() / timing().quitTickMs));
}

void Zelvo::closeEvent(QCloseEvent *e)
{
    on_pushButton_3_clicked();
    e->ignore();
}

// ---- opening files, folders and addresses

QString Zelvo::open(const QString &file)
{
    openers::openFile(file);
    return QString();
}

QString Zelvo::openURL(const QString &address)
{
    openers::openAddress(address);
    return QString();
}

void Zelvo::on_pushButton_7_clicked() { openURL(settings::vendorSiteUrl() + QStringLiteral("/support")); }
void Zelvo::on_pushButton_24_clicked() { openURL(settings::vendorSiteUrl() + QStringLiteral("/docs/")); }
void Zelvo::on_pushButton_45_clicked() { openURL(settings::vendorSiteUrl() + QStringLiteral("/submit_testimonial")); }
void Zelvo::on_pushButton_clicked() { openURL(settings::vendorSiteUrl()); }
void Zelvo::on_pushButton_36_clicked() { openURL(settings::vendorSiteUrl() + QStringLiteral("/blog")); }
void Zelvo::on_pushButton_32_clicked() { openURL(openers::localAddress(QStringLiteral("/"))); }
void Zelvo::on_pushButton_33_clicked() { openURL(openers::localAddress(QStringLiteral("/zelvo"))); }
void Zelvo::on_pushButton_34_clicked() { openURL(openers::localAddress(QStringLiteral("/zelvo-admin"))); }
void Zelvo::on_pushButton_69_clicked() { openers::openWithDesktop(rootPath + QStringLiteral("/www")); }

// ---- windows opened from the panel

void Zelvo::showOver(QWidget *window, bool alsoWhenHidden)
{
    if (isMinimized())
        showNormal();
    if (alsoWhenHidden && isHidden())
        showNormal();
    window->setWindowModality(Qt::WindowModal);
    window->show();
}

void Zelvo::replaceServiceHelper(zelstart *next)
{
    if (serviceHelper && !serviceHelper->isVisible())
        serviceHelper->deleteLater();
    serviceHelper = next;
}

void Zelvo::PhpExtension(const QString &name)
{
    auto *editor = new extension(this, name);
    // The pages load the new extensions only after their web server restarts.
    // Its stop, wait and start run after the Apply that asked for it, never
    // inside it, and an Apply during a restart (in this editor or another)
    // restarts once more after it: that one may have loaded php.ini before.
    if (!webServerRestarts)
        webServerRestarts = new QueuedRun(
                [this](const QStringList &phps) {
                    if (quitting)
                        return; // the quit stops the servers: none starts again
                    for (const QString &php : phps)
                        appControl.restartWebServerForPhp(php); // only the default PHP's restarts
                },
                this);
    connect(editor, &extension::extensionsChanged, webServerRestarts, &QueuedRun::request);
    showOver(editor, true);
}

void Zelvo::ZelvoStart()
{
    auto *dialog = new zelstart(this);
    replaceServiceHelper(dialog);
    showOver(dialog, true);
}

void Zelvo::on_pushButton_21_clicked()
{
    sequenceFocus();
    showOver(new zelstart(this), false);
}

void Zelvo::aboutopen() { showOver(new About(this), false); }

void Zelvo::on_pushButton_22_clicked() { showOver(new credits(this), false); }

// ---- the options button and the focus chain

void Zelvo::on_pushButton_18_clicked()
{
    // From the app list to the options menu; from the options menu or a
    // version list back to the app list.
    const bool toOptions = ui->scrollArea->isVisible();
    ui->scrollArea->setVisible(!toOptions);
    ui->scrollArea_3->setVisible(toOptions);
    for (QScrollArea *list : qAsConst(ui->versionScrollAreas))
        list->hide();
    sequenceFocus();
}

namespace {
// Each widget right after the one before it in the tab order.
void chain(std::initializer_list<QWidget *> widgets)
{
    QWidget *previous = nullptr;
    for (QWidget *w : widgets) {
        if (previous && w)
            QWidget::setTabOrder(previous, w);
        if (w)
            previous = w;
    }
}

// Focus requests wait for the event loop; the last one queued wins.
void queueFocus(QWidget *w)
{
    if (w)
        QTimer::singleShot(0, w, [w] { w->setFocus(); });
}
} // namespace

void Zelvo::sequenceFocus()
{
    queueFocus(ui->pushButton);
    chain({ui->pushButton_18, ui->pushButton_32, ui->pushButton_33, ui->pushButton_34, ui->pushButton_69,
           ui->pushButton_70});

    if (ui->shownCount > 0)
        chain({ui->pushButton_70, ui->appSettingsButtons.value(0)});
    for (int i = 0; i < ui->shownCount; ++i)
        chain({ui->appSettingsButtons.value(i), ui->appStopButtons.value(i)});

    if (upToDate)
        chain({ui->pushButton_7, ui->pushButton_36, ui->pushButton_3});
    else if (updateAvailable)
        chain({ui->pushButton_7, ui->pushButton_4, ui->pushButton_3});

    for (int i = 0; i < ui->shownCount; ++i) {
        QWidget *panel = ui->appSettingsPanels.value(i);
        if (!panel || !panel->isVisible())
            continue;
        queueFocus(ui->appSettingsButtons.value(i));
        chain({ui->appSettingsButtons.value(i), ui->appConfigButtons.value(i), ui->appRestoreButtons.value(i),
               ui->appLogButtons.value(i), ui->appRestartButtons.value(i)});
    }

    if (ui->scrollArea_3->isVisible()) {
        queueFocus(ui->pushButton_18);
        QWidget *previous = ui->pushButton_18;
        chain({previous, ui->optionsInstallButton});
        previous = ui->optionsInstallButton;
        for (QPushButton *b : qAsConst(ui->changeVersionButtons)) {
            chain({previous, b});
            previous = b;
        }
        chain({previous, ui->optionsSettingsButton, ui->optionsDocsButton, ui->optionsAboutButton,
               ui->optionsCreditsButton, ui->optionsTestimonialButton, ui->pushButton_18});
    }

    if (ui->versionGroupCount > 0) {
        for (int g = 0; g < ui->versionScrollAreas.size(); ++g) {
            QScrollArea *list = ui->versionScrollAreas.at(g);
            const QList<QPushButton *> rows = ui->versionButtons.value(g);
            if (!list->isVisible())
                continue;
            queueFocus(ui->pushButton_70);
            if (!rows.isEmpty())
                chain({rows.last(), ui->goBackButtons.value(g)});
        }
        chain({ui->pushButton_3, ui->pushButton_2, ui->min_to_tray, ui->pushButton, ui->pushButton_18});
    }
}
