// The main window's destructor and the forwards that every area of it uses:
// settings, JSON, package descriptions, the catalogue and the description
// queue, the waits and the window size.
#include "mainwindow/zelvo.h"

#include "mainwindow/guiglobals.h"
#include "mainwindow/zelvoform.h"

#include "platform/platform.h"
#include "stack/bytefile.h"
#include "stack/jsonfile.h"
#include "stack/net/catalogue.h"
#include "stack/net/downloads.h"
#include "stack/packageinfo.h"
#include "stack/net/packageinfoqueue.h"
#include "stack/waits.h"
#include "widgets/windowsize.h"

#include <QFileSystemWatcher>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTextStream>

Zelvo *Zelvo::s_current = nullptr;

Zelvo::~Zelvo()
{
    if (s_current == this)
        s_current = nullptr;
    // The configuration watcher outlives the window and reads the app model
    // that goes with the form: no change it saw is handled any more.
    stop();
    delete registryWatcher;
    delete trayIcon;
    // The tray menu has no parent.
    delete trayMenu;
    delete ui;
}

QJsonObject Zelvo::getJsonObject(const QString &filePath) { return json::readObject(filePath); }

bool Zelvo::havAdminAccess() { return platform::isAdministrator(); }

QString Zelvo::getCmd(const QString &name, bool admin, const QString &status) { return ::getCmd(name, admin, status); }

QString Zelvo::readFile(const QString &filePath)
{
    QByteArray bytes;
    bytefile::read(filePath, &bytes);
    return QString::fromUtf8(bytes);
}

QString Zelvo::checkversion(const QString &)
{
    // Executables here carry no version resource.
    return QString();
}

void Zelvo::refreshAppsCatalogue() { catalogueCache->refreshAppsCatalogue(); }

void Zelvo::downloadAppsCatalogue() { catalogueCache->downloadAppsCatalogue(); }

void Zelvo::fetchMissingPackageInfos() { infoQueue->fetchMissingPackageInfos(); }

QString Zelvo::packageDownloadUrl(const QString &aid) { return ::packageDownloadUrl(aid); }

void Zelvo::waitWhileBusy() { modalWait->waitWhileBusy(); }

void Zelvo::isFileLoaded() { modalWait->isFileLoaded(); }

void Zelvo::delay(int i) { waits::delay(i); }

void Zelvo::ms_delay(int i) { waits::msDelay(i); }

void Zelvo::windowsize(int Wwidth, int Wheight, QWidget *winref) { ::windowsize(Wwidth, Wheight, winref); }
