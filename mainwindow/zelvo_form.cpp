// The main window's form: built once, with the app model inside it; what the
// middle panel shows at start-up and after a rebuild, and the busy overlay.
#include "mainwindow/zelvo.h"

#include "mainwindow/zelvoform.h"
#include "stack/globals.h"
#include "stack/version.h"

#include <QFrame>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>

void Zelvo::setupForm()
{
    ui = new Ui::Zelvo;
    ui->setupUi(this);
    useConfigModel(ui);
    appControl.setApps(ui);
}

ShownApps *Zelvo::appModel() { return ui; }

void Zelvo::gui_changes(bool app_load)
{
    ui->textEdit->setReadOnly(true);
    ui->scrollArea->show();
    ui->scrollArea_3->hide();
    ui->pushButton_28->hide();
    if (app_load)
        ui->app_loading->hide();
    ui->pushButton_36->setText(programVersion());
}

void Zelvo::showBusy(bool on)
{
    if (busyMovie) {
        busyMovie->stop();
        ui->busyLabel->setMovie(nullptr);
        delete busyMovie;
    }
    busyMovie = new QMovie(rootPath + QStringLiteral("/zelvo/images/Spin.gif"), QByteArray(), this);

    for (QScrollArea *area : qAsConst(ui->versionScrollAreas)) {
        if (area->isVisible()) {
            area->hide();
            ui->scrollArea->show();
            break;
        }
    }
    if (ui->scrollArea_3->isVisible()) {
        ui->scrollArea_3->hide();
        ui->scrollArea->show();
    }
    if (on) {
        ui->busyLabel->setScaledContents(true);
        ui->busyLabel->setMovie(busyMovie);
        busyMovie->start();
        ui->app_loading->show();
        ui->app_loading->raise(); // above the version lists, which are made after it
    } else {
        busyMovie->stop();
        ui->app_loading->hide();
    }
}
