/*
 * Builds the small stack's install root under a Fixture and readies the panel over it. write()
 * puts the registry, the three descriptions, any extra servers and the fake server programs in
 * place. phpExtensions() and phpMachineExtensions() give the PHP an extension editor; the latter
 * copies in libraries from the machine's PHP, which machinePhp() finds. serviceModeApache() makes
 * the web server a unit of a FakeSystemctl. openPanelModel() points the panel's globals and
 * working folder at the root and builds its model over what the others wrote.
 */
#include "stackapps.h"

#include "apprecord.h"
#include "fakesystemctl.h"
#include "fixture.h"
#include "platform/platform.h"
#include "stack/control/runstate.h"
#include "stack/globals.h"
#include "stack/packageinfo.h"
#include "stack/shownapps.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QStandardPaths>

namespace stackapps {

// The pid file passed here is the one the apache description names, given relative to the root
// without its leading slash.
const char *const kDefaultApacheStart = "apache/bin/httpd.exe --pid apache/logs/httpd.pid";

QPair<QString, QString> machinePhp()
{
    const QString php = QStandardPaths::findExecutable("php");
    if (php.isEmpty())
        return {};
    QProcess ask;
    // -n runs PHP with no php.ini, so the answer is the extension folder built into the program.
    // echo adds no newline, so the output is taken as it is.
    ask.start(php, {"-n", "-r", "echo ini_get('extension_dir');"});
    // A php that gives no answer within 60 s counts as none, and both parts come back empty.
    if (!ask.waitForFinished(60000))
        return {};
    return {php, QString::fromLocal8Bit(ask.readAllStandardOutput())};
}

QString phpMachineExtensions(const Fixture &fx, const QByteArray &iniText, const QStringList &libraries)
{
    // Only the folder is needed. It is empty for no php or no answer, and that gives the skip
    // reason.
    const QString from = machinePhp().second;
    if (from.isEmpty())
        return "needs Debian's php-cli (php, to say where its extensions lie)";
    // The description and the ini come from phpExtensions with no libraries, which writes nothing
    // under /php/ext/. That is why the folder is made here before the copies.
    phpExtensions(fx, iniText, {});
    const QString to = fx.path("/php/ext/");
    if (!QDir().mkpath(to))
        return "cannot make " + to;
    // The first library that is missing or cannot be copied ends the loop with its reason, and
    // copies already made stay. QFile::copy refuses a target that exists, so a name given twice
    // fails the second time.
    for (const QString &name : libraries) {
        if (!QFile::exists(from + "/" + name))
            return "needs " + from + "/" + name;
        if (!QFile::copy(from + "/" + name, to + name))
            return "cannot copy " + from + "/" + name;
    }
    return {};
}

QString hostPid() { return platform::hostName() + ".pid"; }

QString serviceModeApache(const Fixture &fx, const FakeSystemctl &sc, int pidAfterSeconds)
{
    fx.ini("ZEServices", "true");
    platform::setAdministratorOverride(true);
    const QString unit = "ZELVO_Apache.service";
    // The unit is added stopped. Its command sleeps, then execs the fake server in the shell's
    // place with absolute paths. With 2 it reads: sh -c "sleep 2; exec
    // '<root>/apache/bin/httpd.exe' --pid '<root>/apache/logs/httpd.pid'".
    sc.addUnit(unit, false,
               QString("sh -c \"sleep %1; exec '%2' --pid '%3'\"")
                       .arg(pidAfterSeconds)
                       .arg(fx.path("/apache/bin/httpd.exe"), fx.path("/apache/logs/httpd.pid")));
    return unit;
}

void write(const Fixture &fx, const QString &apacheStart, int moreServers)
{
    // Ids 1 to 3 go to the three apps in their shown order. Extra servers take the ids after them.
    QJsonObject reg =
            registryOf({AppRecord("1").name("apache").fullname("Apache HTTP").type("service").group("webserver"),
                        AppRecord("2").name("mysql").fullname("MySQL Server").type("service").group("database"),
                        AppRecord("3").name("php").fullname("PHP 8").type("app").group("php")});
    fx.package("apache",
               QJsonObject{{"softname", "apache"},
                           {"process", QJsonArray{"httpd.exe"}},
                           {"pid", "/apache/logs/httpd.pid"},
                           {"zelstart", "ZELVO_Apache"},
                           {"commands", QJsonObject{{"windows", apacheStart}, {"windows_admin", "get_zelstart"}}},
                           {"restart_commands", QJsonObject{{"windows", apacheStart}, {"windows_admin", "zelstart"}}},
                           {"stop_commands", QJsonObject{{"windows", "get_pid"}, {"windows_admin", "zelstart"}}},
                           {"conf_name", QJsonArray{"httpd.conf", "php.ini"}},
                           {"conf", QJsonArray{"apache/conf/httpd.conf", "php/php.ini"}},
                           {"logs_name", QJsonArray{"Apache error log"}},
                           {"logs", QJsonArray{"apache/logs/error.log"}},
                           {"extension_path", "apache/modules"}}); // a service gets no extension action
    // The description names "/mysql/data/HP.pid" while the start and stop commands name
    // hostPid()'s file. The stop command kills the number read from that file.
    const QString mysqlStart = "mysql/bin/mysqld.exe --pid mysql/data/" + hostPid();
    fx.package("mysql",
               QJsonObject{{"softname", "mysql"},
                           {"process", QJsonArray{"mysqld.exe"}},
                           {"pid", "/mysql/data/HP.pid"},
                           {"commands", QJsonObject{{"windows", mysqlStart}}},
                           {"restart_commands", QJsonObject{{"windows", mysqlStart}}},
                           {"stop_commands", QJsonObject{{"windows", "kill $(cat mysql/data/" + hostPid() + ")"}}},
                           {"logs_name", QJsonArray{"MySQL error log", "MySQL slow log"}},
                           {"logs", QJsonArray{"mysql/data/error.log", "mysql/data/slow.log"}}});
    fx.package("php", QJsonObject{{"softname", "php"},
                                  {"process", QJsonArray{"php.exe"}},
                                  {"extension_path", QJsonValue::Null},
                                  {"conf_name", QJsonArray{"PHP ini"}},
                                  {"conf", QJsonArray{"php/php.ini"}},
                                  {"logs_name", QJsonArray{"PHP log"}},
                                  {"logs", QJsonArray{"php/error.log"}}});
    // Server k gets id 3 + k. With moreServers 2, that is ids "4" and "5", named "server1" and
    // "server2". They get no commands and no fake program.
    for (int k = 1; k <= moreServers; ++k) {
        const QString n = QString::number(k);
        const QString id = QString::number(3 + k);
        reg[id] = QJsonObject(AppRecord(id).name("server" + n).fullname("Server " + n).type("service").group("other"));
        fx.package("server" + n, QJsonObject{{"softname", "server" + n},
                                             {"process", QJsonArray{"server" + n + ".exe"}},
                                             {"pid", "/server" + n + "/logs/server" + n + ".pid"}});
    }
    // The registry is written once, only after the loop has added the extra servers to it.
    fx.registry(reg);
    fx.installFakeServer("/apache/bin/httpd.exe");
    fx.installFakeServer("/mysql/bin/mysqld.exe");
}

void phpExtensions(const Fixture &fx, const QByteArray &iniText, const QStringList &libraries)
{
    // check_extension and uncheck_extension are the ini prefixes of an enabled and a commented-out
    // extension line.
    fx.package("php", QJsonObject{{"softname", "php"},
                                  {"process", QJsonArray{"php.exe"}},
                                  {"extension_path", "/php/ext"},
                                  {"conf_path", "/php/php.ini"},
                                  {"dir", "/php/ext"},
                                  {"check_extension", "extension="},
                                  {"uncheck_extension", ";extension="}});
    fx.write("/php/php.ini", iniText);
    for (const QString &lib : libraries)
        fx.write("/php/ext/" + lib, "");
}

void openPanelModel(const QString &folder, ShownApps &apps)
{
    // Both rootPath and the working folder are set, because the descriptions' commands are
    // relative to the root.
    rootPath = folder;
    QDir::setCurrent(folder);
    // Clearing the cache makes the descriptions of this root get read, not ones kept from an
    // earlier open.
    PackageInfo::clearCache();
    apps.buildModel();
    appNames = apps.shownNames.toList();
    // The two maps are emptied of an earlier root's entries before runstate::getProcessList runs
    // over the freshly built apps.
    appProcessMap.clear();
    appSoftnameMap.clear();
    runstate::getProcessList(apps);
}

} // namespace stackapps
