/*
 * Writes one package description per row of a fixed table into the fixture as it goes, then writes
 * the registry of all six records in a single call at the end.
 */
#pragma once
// Six shown apps (five servers and a PHP), with descriptions naming their
// executables and pid files, laid out in a fixture install root.
#include "support/fixture.h"

#include <QJsonArray>

inline void writeSixApps(const Fixture &fx)
{
    struct App
    {
        const char *name, *full, *kind, *group, *exe, *pid;
    };
    const App list[] = {{"apache", "Apache", "service", "webserver", "httpd.exe", "/apache/logs/httpd.pid"},
                        {"mysql", "MySQL", "service", "database", "mysqld.exe", "/mysql/data/HP.pid"},
                        {"php", "PHP", "app", "php", "php.exe", ""},
                        {"nginx", "Nginx", "service", "webserver", "nginx.exe", "/nginx/logs/nginx.pid"},
                        {"mongodb", "MongoDB", "service", "database", "mongod.exe", "/mongodb/mongod.pid"},
                        {"filezilla", "FileZilla", "service", "ftp", "FileZilla server.exe", ""}};
    QJsonObject reg;
    int n = 1;
    for (const App &a : list) {
        // Ids follow table order from 1, so apache gets "1" and filezilla "6".
        const QString id = QString::number(n++);
        reg[id] = Fixture::record(id, a.name, a.full, a.kind, a.group);
        QJsonObject info{{"softname", a.name}, {"process", QJsonArray{a.exe}}};
        // An empty pid string leaves the key out, as for php and filezilla.
        if (*a.pid)
            info["pid"] = a.pid;
        fx.package(a.name, info);
    }
    fx.registry(reg);
}
