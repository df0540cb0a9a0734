// The main window's form: built once, with the app model inside it.
#include "mainwindow/zelvo.h"

#include "mainwindow/zelvoform.h"

void Zelvo::setupForm()
{
    ui = new Ui::Zelvo;
    ui->setupUi(this);
    useConfigModel(ui);
    appControl.setApps(ui);
    setUpAppControl();
}

ShownApps *Zelvo::appModel() { return ui; }
