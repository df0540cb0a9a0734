#pragma once
// The demo vendor: a catalogue of a few packages, each package archive in the
// vendor's layout (a zip holding <softname>.tar.gz, info.json, configuration
// templates and an optional install.php), an icon per package, and the demo
// install root that has some of them installed already.
//
// The packages wrap this machine's own servers where Debian has them
// installed: Apache with PHP as a module, MariaDB, nginx and php-cli, each
// configured to keep everything under the install root and to run without
// root privileges. Their programs carry the names the panel knows
// ("httpd.exe", "mysqld.exe", "nginx.exe", "php.exe"). Where one is missing,
// its package carries the test kit's fake server program instead.
#include "devkit/tarbuilder.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

namespace demo {

const quint16 kVendorPort = 18480;
// The ports the demo's servers listen on, on 127.0.0.1.
const quint16 kApachePort = 18081;
const quint16 kMysqlPort = 18306;
const quint16 kWebPort = 18090; // nginx

// The programs the packages carry: the fake server always, the real ones
// when found (empty otherwise).
struct Programs
{
    QString fake;
    QString nginx;
    QString php; // the PHP command-line program
    QStringList phpExtensions; // its extension libraries, Zend ones too, full paths, in the order it loads them
    QStringList phpZendExtensions; // the file names of those that are Zend extensions (zend_extension=)
    // The file names of those the machine's PHP switches on for its own
    // apache2 (its conf.d); empty where that is unknown.
    QStringList phpWebExtensions;
    QString phpIniDevelopment; // the development php.ini the machine's PHP ships, "" where missing
    QString apache; // the Apache server program
    QString apacheModules; // the folder of Apache's modules
    QString phpModule; // the file name of PHP's Apache module in that folder
    QString mariadbd; // the MariaDB server program
    QString installDb; // MariaDB's set-up of a data folder
    QString admin; // MariaDB's administration client (its shutdown)
    QString client; // the database client a user types queries in ("" where missing)
    QString tzinfoToSql; // MariaDB's converter of the system's time zones to SQL ("" where missing)
    // The library that gives the programs a page starts the environment the
    // web server was started with ("" where it was not built).
    QString pagesEnvironment;

    // The machine's servers, beside the given fake server.
    static Programs onThisMachine(const QString &fake);
    bool hasApache() const { return !apache.isEmpty() && !apacheModules.isEmpty() && !phpModule.isEmpty(); }
    bool hasMariadb() const { return !mariadbd.isEmpty() && !installDb.isEmpty() && !admin.isEmpty(); }
    // One line for each package that carries the fake server for want of a
    // Debian package; empty when every real server was found.
    QStringList fallbacks() const;
};

enum class Kind { FakeService, Apache, Database, Nginx, Php, Library };

struct Package
{
    QString aid, name, softname, fullname, description;
    QString offered; // the version the catalogue offers
    QString installed; // the version the demo root has installed, "" when not installed
    QString type, group, def;
    Kind kind;
    QString program; // the executable inside the install folder ("bin/httpd.exe"), "" for none
    QString conf; // the configuration template's file name, "" for none
    int port;
    unsigned colour; // of the icon tile, 0xRRGGBB
};

// Every package the vendor offers, in catalogue order.
const QVector<Package> &packages();

// True when the package wraps one of this machine's servers, false when it
// carries the fake server (or is a library).
bool carriesRealProgram(const Package &p, const Programs &programs);
// The folder under the install root that the package's tar.gz is extracted into ("apache/").
QString installFolder(const Package &p);
// What the package's tar.gz holds, named relative to the install folder.
TarEntries files(const Package &p, const Programs &programs);
// The package description (info.json) of version, for the given program files.
QJsonObject description(const Package &p, const Programs &programs, const QString &version);
// The configuration template (with placeholders), "" for a package without one.
QByteArray templateText(const Package &p, const Programs &programs);
// The install root's first page, www/index.php: PHP's version and the
// database server's, from a live query.
QByteArray indexPage();

// The catalogue as the vendor's API serves it.
QJsonObject catalogue();
// The package archive of the offered version.
QByteArray packageZip(const Package &p, const Programs &programs);
// The package's icon: a coloured tile with its initial, as PNG.
QByteArray icon(const Package &p);

// The request target (path and query) of an address.
QString requestTarget(const QString &address);
// Every answer of the vendor: request target (path and query) -> body.
QMap<QString, QByteArray> routes(const Programs &programs);

// Lays out the install root rootPath with the installed packages, their
// registry and the settings pointing the vendor's hosts at loopback. False
// when the root was laid out already (it is then kept as it is).
bool prepareRoot(const Programs &programs, const QString &sourceDir);
// Lays out rootPath as a fresh installation: the settings and the two
// first-run markers, nothing installed, so the panel's first run installs the
// catalogue's default packages and the auto-installer from the vendor. False
// when the root was laid out already (it is then kept as it is).
bool prepareFreshRoot(const QString &sourceDir);

} // namespace demo
