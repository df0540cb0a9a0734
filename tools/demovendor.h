#pragma once
// The demo vendor: a catalogue of a few packages, each package archive in the
// vendor's layout (a zip holding <softname>.tar.gz, info.json, configuration
// templates and an optional install.php), an icon per package, and the demo
// install root that has some of them installed already.
//
// Where the machine has nginx and php-cli, the web server and the PHP
// packages carry copies of those programs (named "nginx.exe" and "php.exe" in
// the install tree), so an installed web server answers in a browser;
// otherwise they carry the test kit's fake server program.
#include "devkit/tarbuilder.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVector>

namespace demo {

const quint16 kVendorPort = 18480;
// The port the demo web server (nginx) listens on, on 127.0.0.1.
const quint16 kWebPort = 18090;

// The programs the packages carry: the fake server always, the real ones
// when found (empty otherwise).
struct Programs
{
    QString fake;
    QString nginx;
    QString php;
    // nginx and php-cli as installed on this machine, beside the given fake server.
    static Programs onThisMachine(const QString &fake);
};

enum class Kind { FakeService, WebServer, Php, Library };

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

// The folder under the install root that the package's tar.gz is extracted into ("apache/").
QString installFolder(const Package &p);
// What the package's tar.gz holds, named relative to the install folder.
TarEntries files(const Package &p, const Programs &programs);
// The package description (info.json) of version, for the given program files.
QJsonObject description(const Package &p, const Programs &programs, const QString &version);
// The configuration template (with placeholders), "" for a package without one.
QByteArray templateText(const Package &p);

// The catalogue as the vendor's API serves it.
QJsonObject catalogue();
// A tar.gz of entries; empty when it could not be built.
QByteArray tarGz(const TarEntries &entries);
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
