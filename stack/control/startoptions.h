#pragma once
// The options of the settings dialog without the widgets: what each box
// stands for in the settings file, the warnings that show where a box
// disagrees with the machine, and the actions Apply carries out (the
// autostart entry, the services, the Python include of the web server).
#include "stack/control/serviceunits.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace startoptions {

// The values the dialog shows, read from the settings file.
struct Values
{
    bool startup = true;
    bool services = false; // "ZEServices" is exactly "true": Apache and MySQL as services
    bool python = true;
    bool update = true;
    bool ftp = true;
    bool editor = true; // open configuration files in the default editor
    bool close = true; // do not prompt while closing
    QString editorPath; // "Editor2"
    QString browserPath; // "Browser"
    QVector<bool> autostart; // one per autostart name, in the same order
};

// The full names of the apps that get an autostart box: registry records
// whose type and default are the JSON strings "service" and "1".
QStringList autostartNames();
// Writes "false" under every name the settings file has no key for.
void ensureAutostartKeys(const QStringList &names);
// A boolean key: missing reads as fallback, else the usual text conversion.
bool readBool(const QString &key, bool fallback);
Values load(const QStringList &autostartNames);
// Every value under its key, in the dialog's order, in one save of the file;
// booleans as "true"/"false". Returns "" when saved, else why not.
QString save(const Values &v, const QStringList &autostartNames);

// ---- the start-up entry: a desktop autostart file that starts the program
// in its install root. Its folder is $XDG_CONFIG_HOME/autostart (by default
// ~/.config/autostart).
QString autostartEntryPath();
// Present also when it is a link that points nowhere.
bool autostartEntryExists();
// The file's text for program started in folder.
QByteArray autostartEntry(const QString &program, const QString &folder);
// Creates the entry for the running program and rootPath (true when written).
bool createAutostartEntry();
bool removeAutostartEntry();

// ---- the Python include of the web server's template
QString webserverTemplatePath(); // rootPath + "/apache/zelvo/httpd.conf"
extern const char kPythonInclude[]; // Include "{$path}/python/python.conf"
extern const char kPythonIncludeOff[]; // the same commented out with "#"
// The template's text with the include switched on or off.
QByteArray switchPython(QByteArray text, bool enable);
// Rewrites the template through the scratch file "temp1.txt" in one step and
// creates the marker "zelvo/data/restart" empty. An existing template that
// cannot be read, or one marked read-only, is left as it is (false).
bool applyPython(bool enable);

// ---- consistency warnings: the tool tip of an option's icon, "" for none
struct Machine
{
    bool autostartEntry = false;
    QStringList services; // installed service names
    QByteArray webserverTemplate;
    bool pythonInstalled = true;
    bool administrator = true;
};
extern const char kNoAdmin[]; // "Admin Privilege is not given"
extern const char kNoPython[]; // "Python is Not Installed."
QString startupWarning(bool checked, const Machine &m);
QString servicesWarning(bool checked, const Machine &m);
QString pythonWarning(bool checked, const Machine &m);
QString ftpWarning(bool checked, const Machine &m);

// ---- services (Apache and MySQL) and the FTP server as services
struct ServiceStep
{
    QString refusal; // a message to show instead of acting; "" when the step may act
    bool install = true; // install the servers' services, else remove them
    QVector<serviceunits::Server> servers; // in the order they are acted on
};
// What the services step does for the running-process listing: install
// (install true) or remove the services of the web and database servers, or
// the refusal when the process is no administrator, when an install finds
// systemd not reachable, or when a server runs (as its row shows it).
ServiceStep servicesStep(bool install, const QString &listing, bool administrator, bool systemdReachable);
ServiceStep ftpStep(bool install, const QString &listing, bool administrator, bool systemdReachable);
// Installs or removes the step's services; starts no server. "" when done,
// else what went wrong; *note gets what a removal without systemd has to say.
QString run(const ServiceStep &step, QString *note = nullptr);

} // namespace startoptions
