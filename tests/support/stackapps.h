#pragma once
// The install root of a small stack that the control tests and the
// benchmarks share: a web server stopped by its pid file, a database server
// stopped by its own command and a PHP, with descriptions, commands and the
// fake server program under the servers' names. Commands are relative to the
// install root, which the panel runs in.
#include <QByteArray>
#include <QPair>
#include <QString>
#include <QStringList>

class FakeSystemctl;
class Fixture;

struct ShownApps;

namespace stackapps {

// Shown in this order, with these registry names and full names:
// "apache" "Apache HTTP" (service, webserver), "mysql" "MySQL Server"
// (service, database), "php" "PHP 8" (app, php).
extern const char *const kDefaultApacheStart; // "apache/bin/httpd.exe --pid apache/logs/httpd.pid"

// Writes the registry, the descriptions and the fake servers. apacheStart is
// the web server's start and restart command. moreServers adds as many plain
// server apps ("server1" "Server 1", exe "server1.exe", pid file
// "/server1/logs/server1.pid", never started) after the three.
void write(const Fixture &fx, const QString &apacheStart = QString::fromLatin1(kDefaultApacheStart),
           int moreServers = 0);

// Gives the PHP an extensions editor: "/php/php.ini" holding iniText, and
// an empty library "/php/ext/" + name for each of libraries.
void phpExtensions(const Fixture &fx, const QByteArray &iniText, const QStringList &libraries);

// The machine's PHP program and its extension folder, as that PHP says
// (Debian's: /usr/lib/php/<API>); both empty where there is no php.
QPair<QString, QString> machinePhp();
// As phpExtensions, with copies of the machine's own libraries: "" when
// done, else why not (the reason to skip a test).
QString phpMachineExtensions(const Fixture &fx, const QByteArray &iniText, const QStringList &libraries);

// The host's pid-file name for "HP.pid", which the database server writes.
QString hostPid();

// Services mode, the panel taken as administrator, with the web server as
// the stopped unit "ZELVO_Apache.service" of sc; its server writes its pid
// file pidAfterSeconds after the unit runs, as a real one does once its
// configuration is read. Returns the unit's name.
QString serviceModeApache(const Fixture &fx, const FakeSystemctl &sc, int pidAfterSeconds);

// Points the panel at the root in folder (rootPath and the working folder)
// and builds the rows' model over it as the panel does at its start.
void openPanelModel(const QString &folder, ShownApps &apps);

} // namespace stackapps
