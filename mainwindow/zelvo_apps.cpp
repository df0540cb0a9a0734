// The way into the applications manager: the apps button, the options
// menu's "Install Apps", a row's update button and a version list's install
// entry all come here.
#include "mainwindow/zelvo.h"

#include "appmanager/zelvoupdater.h"
#include "mainwindow/zelvoform.h"
#include "stack/globals.h"

#include <QFile>
#include <QPushButton>

void Zelvo::on_pushButton_70_clicked(const QString &groupType, const QString &name)
{
    // Several ways lead here while the catalogue is fetched (a version list's
    // entry, another group's row); one run at a time.
    if (appsRunWaiting)
        return;
    if (QFile::exists(rootPath + QStringLiteral("/zelvo/data/run.txt")) &&
        QFile::exists(rootPath + QStringLiteral("/zelvo/data/run1.txt"))) {
        firstrun();
        return;
    }
    appsRunWaiting = true;
    downloadAppsCatalogue();
    disableAppControls();
    showBusy(true);
    waitWhileBusy();
    showBusy(false);
    enableAppControls();
    appsRunWaiting = false;

    auto *manager = new zelvoUpdater(this, groupType, name);
    manager->setWindowModality(Qt::ApplicationModal);
    manager->show();
}

void Zelvo::disableAppControls() { setAppControlsEnabled(false); }

void Zelvo::enableAppControls() { setAppControlsEnabled(true); }

void Zelvo::setAppControlsEnabled(bool on)
{
    ui->pushButton_70->setEnabled(on);
    if (ui->optionsInstallButton)
        ui->optionsInstallButton->setEnabled(on);
    for (QPushButton *b : qAsConst(ui->appUpdateButtons))
        b->setEnabled(on);
}
