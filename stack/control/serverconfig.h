#pragma once
// What a server's own configuration file says about where it writes its
// errors and on which port it serves pages, read as the servers read it:
// Apache's directives, MariaDB's option groups, Nginx's statements. Only
// files inside the install root are read, and only paths inside it are
// given back: the names come from downloaded descriptions and templates.
#include <QString>

namespace serverconfig {

// The live configuration file of the installed package softname (the
// path_conf of its description); "" when it names none or one outside the
// install root.
QString configFile(const QString &softname);

// The error log that a configuration file names: Apache's ErrorLog (a
// relative name under its ServerRoot), MariaDB's log-error or log_error in
// a server group (a relative name under its datadir, ".err" added to a name
// without extension). "" when it names none, a pipe or the system log, or a
// file outside the install root.
QString errorLog(const QString &configFile);

// The data folder that a database server's configuration file names:
// MariaDB's datadir in a server group, when it is an absolute path. "" when
// it names none, or a folder outside the install root.
QString dataDir(const QString &configFile);

// The port on which a web server's configuration file serves plain HTTP:
// Nginx's first listen (an address alone means 80), else Apache's last
// Listen, as the port-conflict check reads it. 0 when it names none.
int httpPort(const QString &configFile);

// The port of a Listen value: all of it, or what follows the last ":" of an
// address ("127.0.0.1:8081", "[::]:80").
QString portOf(const QString &listen);

} // namespace serverconfig
