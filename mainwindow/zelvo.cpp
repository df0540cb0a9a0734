#include "mainwindow/zelvo.h"

#include "mainwindow/guiglobals.h"
#include "mainwindow/zelvoform.h"

#include "platform/platform.h"
#include "stack/jsonfile.h"
#include "stack/packageinfo.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTextStream>

Zelvo::~Zelvo()
{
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
    QFile f(filePath);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QString Zelvo::checkversion(const QString &)
{
    // Executables here carry no version resource.
    return QString();
}
