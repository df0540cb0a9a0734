// The first run: the installer while its marker stands, then the one-time
// set-up, and the Perl test script's interpreter line.
#include "installer/installapp.h"
#include "mainwindow/zelvo.h"
#include "mainwindow/zelvoform.h"
#include "stack/packages/firstrun.h"

#include <QFile>

void Zelvo::firstrun()
{
    if (QFile::exists(firstrun::installerMarker())) {
        if (InstallApp *open = InstallApp::openWindow()) {
            open->raise();
            return;
        }
        // The start-up or rebuild goes on behind the installer.
        auto *installer = new InstallApp(nullptr);
        installer->setWindowModality(Qt::ApplicationModal);
        installer->show();
        return;
    }
    create_bren_php();
    if (!QFile::exists(firstrun::setupMarker()))
        return;
    QStringList names;
    for (const QString &name : qAsConst(appModel()->shownNames))
        names << name;
    firstrun::runSetup(names, [this] { runScript(); });
}

void Zelvo::changePerlInfo() { firstrun::changePerlInfo(); }
