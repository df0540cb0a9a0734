#pragma once
// Installing a server of the stack as a system service: a unit file in the
// system's unit folder, under the service name that services mode starts and
// stops, built from the server's own start and stop commands; then systemctl
// reloads the units and enables it. Removing disables and stops the unit and
// deletes its file. Nothing here starts a server.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace serviceunits {

struct Server
{
    QString service; // the service name, e.g. "ZELVO_Apache"
    QString package; // the folder of its description under packages/
    QString program; // its program relative to the install root, when the description names none
};
extern const Server kWebServer; // ZELVO_Apache: apache, "apache/bin/httpd.exe"
extern const Server kDatabaseServer; // ZELVO_MySQL: mysql, "mysql/bin/mysqld.exe"
extern const Server kFtpServer; // "FileZilla Server": FileZilla, "FileZilla/FileZilla server.exe"

// The unit file of a service: unitFolder() + "/" + its escaped name + ".service".
QString unitPath(const QString &service);

// One command line as an Exec setting reads it back into these words: a word
// with characters the setting treats specially is quoted and escaped, "%" is
// doubled so that no specifier is expanded, and so is "$" in the arguments
// (the program's path is taken as it stands). A program path that systemd
// refuses (a quote, a backslash, a control character) is started through
// /bin/sh, which becomes that program.
QString execLine(const QStringList &words);

// The unit text for the server from its description under the install root,
// or false with *problem saying why there is none (its program is missing).
// The server runs in the foreground as in process mode (Type=exec); no text
// of the description or the registry can add a line to the unit.
bool unitText(const Server &server, QByteArray *text, QString *problem);

// Writes the units of all servers (none when one cannot be made), reloads the
// units, checks that systemd loaded each and enables each. "" when done, else
// what went wrong, and then none of the units is left.
QString install(const QVector<Server> &servers);
// Disables, stops and deletes the unit of every server that has one in the
// unit folder, clears its failed state, then reloads. "" when done, else what went wrong. Where
// systemd is not reachable the files are deleted all the same, and *note
// says that systemd could not be asked to disable them.
QString remove(const QVector<Server> &servers, QString *note = nullptr);

} // namespace serviceunits
