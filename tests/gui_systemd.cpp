// Services mode on a real systemd: the demo's Apache and MariaDB installed
// as units by the settings' Apply, started, restarted and stopped by their
// rows' switches and the tray (a stop clicked during a restart leaving the
// unit inactive, "Stopped" said once the unit is down), said when their
// start, stop command or restart command fails, and removed by unticking. systemd is booted in namespaces of its
// own (support/systemdsandbox.h); this program then runs itself inside them,
// so that the panel's systemctl calls, unit folder, process listing and
// loopback are those of that systemd, as on a machine it runs.
#include "dialogs/zelstart.h"
#include "devkit/vendorserver.h"
#include "platform/platform.h"
#include "platform/processes.h"
#include "platform/services.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/packageinfo.h"
#include "stack/control/runstate.h"
#include "stack/settings.h"
#include "support/gui/boxanswerer.h"
#include "support/gui/mainpanel.h"
#include "support/fixture.h"
#include "support/gui/rows.h"
#include "support/httpget.h"
#include "support/runclaim.h"
#include "support/systemdsandbox.h"
#include "support/timingoverride.h"
#include "tools/demovendor.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <functional>

namespace {

const char kInside[] = "ZELVO_INSIDE_SYSTEMD_SANDBOX";

demo::Programs machinePrograms() { return demo::Programs::onThisMachine(QString::fromLocal8Bit(ZELVO_FAKESERVER)); }

QString systemctl(const QStringList &arguments)
{
    QProcess p;
    p.start("systemctl", arguments);
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A temporary folder is its owner's alone.
void openToAll(const QString &folder)
{
    QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::ReadOther | QFileDevice::ExeOther |
                                          QFileDevice::ReadGroup | QFileDevice::ExeGroup);
}

bool accepts(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    return s.waitForConnected(3000);
}

// The settings dialog with its services box clicked and applied; the
// closing question answered No. What the boxes said, in order.
QStringList applyServicesBox()
{
    zelstart d(nullptr);
    d.show();
    d.ui->checkBox_2->click();
    BoxAnswerer boxes(QMessageBox::No);
    d.ui->pushButton->click();
    return boxes.seen();
}

qint64 mainPid(const QString &unit) { return systemctl({"show", "-p", "MainPID", "--value", unit}).toLongLong(); }

QByteArray page()
{
    QByteArray got;
    for (int i = 0; i < 20 && !got.startsWith("php: "); ++i) {
        got = httpGet(QStringLiteral("http://127.0.0.1:%1/").arg(demo::kApachePort));
        if (!got.startsWith("php: "))
            QTest::qWait(250);
    }
    return got;
}

const QStringList kUnits = {"ZELVO_Apache.service", "ZELVO_MySQL.service"};

// The panel on the demo's root with both servers installed as units by the
// settings' Apply, polling a state up to tries times.
struct DemoUnits
{
    TimingOverride timing;
    MainPanel p;
    int web = -1, db = -1; // the rows of Apache and MariaDB
    QString problem; // "" when the units are installed

    // beforeApply may change the demo's descriptions, from which Apply
    // writes the units.
    explicit DemoUnits(int tries, const std::function<void(const Fixture &)> &beforeApply = {})
    {
        timing.statusTries(tries);
        // Started as root, Apache serves as the web server's account, which must reach www/.
        openToAll(p.fx.root());
        demo::prepareRoot(machinePrograms(), QString());
        if (beforeApply)
            beforeApply(p.fx);
        for (const char *key :
             {"VendorApiUrl", "VendorMirrorUrl", "VendorImagesUrl", "VendorSiteUrl", "AutoInstallerUrl"})
            p.fx.ini(key, VendorServer::unusedAddress());
        p.open();
        web = appNames.indexOf("apache");
        db = appNames.indexOf("mysql");
        const QStringList saved = applyServicesBox();
        if (web < 0 || db < 0)
            problem = "no rows of Apache and MariaDB: " + appNames.join(' ');
        else if (saved.size() != 1 || !saved.at(0).startsWith("Settings|Configuration is saved"))
            problem = saved.join('\n') + '\n' + p.log().join('\n');
    }
};

QAction *trayAction(MainPanel &p, const QString &text)
{
    for (QAction *a : p.w->findChildren<QAction *>())
        if (a->text() == text)
            return a;
    return nullptr;
}

// The line that names the app's failed start; "" when none does.
QString failureLine(const QStringList &log, const QString &fullname)
{
    for (const QString &line : log)
        if (line.startsWith(fullname + " could not be started"))
            return line;
    return QString();
}

// Nothing brings the unit back once it is down: systemd holds no job for
// it, and after the panel's one-second check has run twice more the unit is
// still down under the same last start. What was seen otherwise; "" when it
// stays down.
QString broughtBack(MainPanel &p, const QString &unit)
{
    const QStringList state{"show", "-p", "ActiveState", "-p", "InvocationID", unit};
    const QString down = systemctl(state);
    QTimer *check = nullptr;
    for (QTimer *t : p.w->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        if (t->interval() == 1000 && t->isActive())
            check = t;
    if (!check)
        return "the panel has no one-second check";
    QSignalSpy ticks(check, &QTimer::timeout);
    const auto settled = [&] {
        return ticks.count() >= 2 && systemctl({"list-jobs", "--no-legend", "--plain", unit}).isEmpty();
    };
    if (!QTest::qWaitFor(settled, 60000))
        return QStringLiteral("%1 checks in 60 s, jobs: ").arg(ticks.count()) +
               systemctl({"list-jobs", "--no-legend", "--plain", unit});
    const QString now = systemctl(state);
    return now == down ? QString() : "down:\n" + down + "\nlater:\n" + now;
}

} // namespace

// Runs inside the sandbox's namespaces, started by UnitsUnderSystemd.
class UnitsInsideSandbox : public QObject
{
    Q_OBJECT

private slots:
    void demoServersRunAsUnits()
    {
        QVERIFY(platform::systemdReachable());
        QVERIFY(platform::isAdministrator());
        DemoUnits d(600); // the first start of MariaDB makes its data folder first
        QVERIFY2(d.problem.isEmpty(), qPrintable(d.problem));
        MainPanel &p = d.p;
        const int web = d.web, db = d.db;
        const QStringList &units = kUnits;

        // Apply installs both units, enabled, and starts nothing.
        QCOMPARE(readIniValue("ZEServices"), QString("true"));
        for (const QString &unit : units) {
            QVERIFY2(QFile::exists("/etc/systemd/system/" + unit), qPrintable(unit));
            QCOMPARE(systemctl({"is-enabled", unit}), QString("enabled"));
            QCOMPARE(systemctl({"is-active", unit}), QString("inactive"));
        }

        // The rows' switches start them through systemd, which keeps them.
        rowButton(p.ui(), "appStartButtons", web)->click();
        rowButton(p.ui(), "appStartButtons", db)->click();
        QVERIFY2(p.log().contains("apache Started") && p.log().contains("mysql Started"),
                 qPrintable(p.log().join('\n') + '\n' + systemctl(QStringList{"status", "--no-pager", "-l"} + units)));
        for (const QString &unit : units)
            QCOMPARE(systemctl({"is-active", unit}), QString("active"));
        const qint64 apache = p.fx.read("/apache/logs/apache.pid").trimmed().toLongLong();
        QCOMPARE(platform::selfAndAncestors(apache).value(1), qint64(1)); // systemd's, not the panel's
        QVERIFY2(page().startsWith("php: "), page().constData());
        QVERIFY(accepts(demo::kMysqlPort));

        // The tray's restart restarts both: new servers, said once they run.
        const qint64 oldWeb = mainPid(units[0]), oldDb = mainPid(units[1]);
        QVERIFY(oldWeb > 0 && oldDb > 0);
        QAction *restartAll = trayAction(p, "&Restart all apps");
        QVERIFY(restartAll);
        QTRY_VERIFY(restartAll->isEnabled());
        restartAll->trigger();
        QVERIFY2(p.log().contains("apache Restarted") && p.log().contains("mysql Restarted"),
                 qPrintable(p.log().join('\n') + '\n' + systemctl(QStringList{"status", "--no-pager", "-l"} + units)));
        for (const QString &unit : units)
            QCOMPARE(systemctl({"is-active", unit}), QString("active"));
        const qint64 newWeb = mainPid(units[0]), newDb = mainPid(units[1]);
        QVERIFY2(newWeb > 0 && newWeb != oldWeb, qPrintable(QString::number(newWeb)));
        QVERIFY2(newDb > 0 && newDb != oldDb, qPrintable(QString::number(newDb)));
        QVERIFY2(page().startsWith("php: "), page().constData());
        QVERIFY(accepts(demo::kMysqlPort));
        // The row's restart as well.
        rowButton(p.ui(), "appRestartButtons", web)->click();
        QCOMPARE(p.log().count("apache Restarted"), 2);
        QVERIFY(mainPid(units[0]) != newWeb);
        QVERIFY2(page().startsWith("php: "), page().constData());

        // Running servers keep their units: unticking is refused.
        const QStringList refused = applyServicesBox();
        QVERIFY2(refused.value(0).startsWith(
                         "Warning|Please stop Apache and MySql to uninstall Apache and MySQL services."),
                 qPrintable(refused.join('\n') + '\n' + runstate::getprocess()));
        QCOMPARE(readIniValue("ZEServices"), QString("true"));

        // The stop switches stop them, and nothing of theirs is left.
        rowButton(p.ui(), "appStopButtons", web)->click();
        rowButton(p.ui(), "appStopButtons", db)->click();
        QVERIFY2(p.log().contains("apache Stopped") && p.log().contains("mysql Stopped"),
                 qPrintable(p.log().join('\n')));
        for (const QString &unit : units)
            QTRY_COMPARE_WITH_TIMEOUT(systemctl({"is-active", unit}), QString("inactive"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!accepts(demo::kApachePort) && !accepts(demo::kMysqlPort), 60000);

        // Unticking removes the units.
        const QStringList removed = applyServicesBox();
        QVERIFY2(removed.size() == 1 && removed.at(0).startsWith("Settings|Configuration is saved"),
                 qPrintable(removed.join('\n')));
        QCOMPARE(readIniValue("ZEServices"), QString("false"));
        for (const QString &unit : units) {
            QVERIFY(!QFile::exists("/etc/systemd/system/" + unit));
            QCOMPARE(systemctl({"show", "-p", "LoadState", unit}), QString("LoadState=not-found"));
        }
    }

    // A click on Apache's switch as its row's Restart begins, once the new
    // server's unit runs (before its pid file is there), or right after the
    // Restart: the switch offers the stop, the stop happens, and nothing
    // starts the server again or says that its start failed.
    void stopClickDuringOrRightAfterARestart()
    {
        DemoUnits d(600);
        QVERIFY2(d.problem.isEmpty(), qPrintable(d.problem));
        MainPanel &p = d.p;
        const int web = d.web;
        const QString &unit = kUnits[0];
        for (const QString &moment : QStringList{"as it begins", "once the new unit runs", "after it"}) {
            const int logBefore = p.log().size();
            rowButton(p.ui(), "appStartButtons", web)->click();
            QVERIFY2(p.log().mid(logBefore).contains("apache Started"), qPrintable(p.log().join('\n')));
            QTRY_VERIFY(rowButton(p.ui(), "appStopButtons", web)->isVisible());
            const qint64 old = mainPid(unit);

            QString face; // the one clicked
            QTimer user; // served while the Restart's request and wait run
            QObject::connect(&user, &QTimer::timeout, [&] {
                if (!face.isEmpty())
                    return;
                if (moment == "once the new unit runs") {
                    const qint64 now = mainPid(unit);
                    if (now <= 0 || now == old)
                        return;
                }
                face = clickRowSwitch(p.ui(), web);
            });
            if (moment != "after it")
                user.start(moment == "as it begins" ? 0 : 20);
            rowButton(p.ui(), "appRestartButtons", web)->click();
            user.stop();
            if (face.isEmpty())
                face = clickRowSwitch(p.ui(), web);

            const QString said =
                    p.log().mid(logBefore).join('\n') + '\n' + systemctl({"status", "--no-pager", "-l", unit});
            QVERIFY2(face == "stop", qPrintable(moment + ": the switch offered the " + face + '\n' + said));
            QVERIFY2(p.log().mid(logBefore).contains("apache Stopped"), qPrintable(moment + '\n' + said));
            QVERIFY2(failureLine(p.log().mid(logBefore), "Apache").isEmpty(), qPrintable(moment + '\n' + said));
            QTRY_VERIFY2_WITH_TIMEOUT(systemctl({"is-active", unit}) == "inactive", qPrintable(moment + '\n' + said),
                                      20000);
            const QString back = broughtBack(p, unit);
            QVERIFY2(back.isEmpty(), qPrintable(moment + '\n' + back + '\n' + said));
            QTRY_VERIFY(rowButton(p.ui(), "appStartButtons", web)->isVisible());
        }
    }

    // A stop clicked during MariaDB's Restart, while systemd stops the old
    // server or once the new one's unit runs, stops it for good: its unit
    // ends inactive, not failed, and nothing says that a start failed. The
    // new server takes five seconds to come up, as on a loaded machine, and
    // its stop command, which needs the server's socket, fails when it comes
    // sooner: the stop waits for the Restart's server to be up before it
    // goes out.
    void stopDuringMariadbsRestartLeavesItsUnitInactive()
    {
        DemoUnits d(600, [](const Fixture &fx) {
            fx.write("/mysql/bin/slow-start.sh", "#!/bin/sh\nsleep 5\nexec \"$(dirname \"$0\")/start-mysqld.sh\"\n");
            QVERIFY(QFile::setPermissions(fx.path("/mysql/bin/slow-start.sh"),
                                          QFile::permissions(fx.path("/mysql/bin/start-mysqld.sh"))));
            QJsonObject info = json::readObject(fx.path("/packages/mysql/info.json"));
            QJsonObject start = info["commands"].toObject();
            QVERIFY(start["windows"].toString().endsWith("bin/start-mysqld.sh"));
            start["windows"] = "mysql/bin/slow-start.sh";
            info["commands"] = start;
            // MariaDB may stop within a fraction of a second: a slower stop
            // keeps the unit deactivating long enough to be seen on a
            // loaded machine, where each look through systemctl takes a
            // while. It fails at once where the server is not up (the
            // second's pause before it is far shorter than the start's).
            QJsonObject stop = info["stop_commands"].toObject();
            QVERIFY(stop["windows"].toString().endsWith(" shutdown"));
            stop["windows"] = "sleep 1; " + stop["windows"].toString() + " && sleep 2";
            info["stop_commands"] = stop;
            fx.package("mysql", info);
        });
        QVERIFY2(d.problem.isEmpty(), qPrintable(d.problem));
        MainPanel &p = d.p;
        const int db = d.db;
        const QString &unit = kUnits[1];
        for (const QString &moment : QStringList{"while its unit is deactivating", "once the new unit runs"}) {
            const int logBefore = p.log().size();
            rowButton(p.ui(), "appStartButtons", db)->click();
            QVERIFY2(p.log().mid(logBefore).contains("mysql Started"), qPrintable(p.log().join('\n')));
            QTRY_VERIFY(rowButton(p.ui(), "appStopButtons", db)->isVisible());
            const qint64 old = mainPid(unit);

            QString face;
            QTimer user;
            QObject::connect(&user, &QTimer::timeout, [&] {
                if (!face.isEmpty())
                    return;
                if (moment == "while its unit is deactivating" ? systemctl({"is-active", unit}) != "deactivating"
                                                               : mainPid(unit) <= 0 || mainPid(unit) == old)
                    return;
                face = clickRowSwitch(p.ui(), db);
            });
            user.start(5);
            rowButton(p.ui(), "appRestartButtons", db)->click();
            user.stop();

            const QString said =
                    p.log().mid(logBefore).join('\n') + '\n' + systemctl({"status", "--no-pager", "-l", unit});
            QVERIFY2(face == "stop", qPrintable(moment + ": the switch offered the " + face + '\n' + said));
            QVERIFY2(p.log().mid(logBefore).contains("mysql Stopped"), qPrintable(moment + '\n' + said));
            QVERIFY2(failureLine(p.log().mid(logBefore), "MySQL").isEmpty(), qPrintable(moment + '\n' + said));
            QTRY_VERIFY2_WITH_TIMEOUT(systemctl({"is-active", unit}) == "inactive", qPrintable(moment + '\n' + said),
                                      30000);
            const QString back = broughtBack(p, unit);
            QVERIFY2(back.isEmpty(), qPrintable(moment + '\n' + back + '\n' + said));
            QVERIFY2(systemctl({"list-units", "--failed", "--no-legend", "--plain", unit}).isEmpty(),
                     qPrintable(moment + '\n' + said));
            // A failed stop command would be said (and its failed unit cleared).
            QVERIFY2(p.log().mid(logBefore).filter("stop command failed").isEmpty(), qPrintable(moment + '\n' + said));
            QVERIFY(!accepts(demo::kMysqlPort));
        }
    }

    // "Stopped" comes once systemd has the unit down, not as soon as the
    // running test reads the server stopped: here the stop command moves
    // Apache's pid file aside first and ends Apache seconds later. A start
    // clicked right after it then starts the server again.
    void stoppedComesOnceTheUnitIsDown()
    {
        DemoUnits d(600, [](const Fixture &fx) {
            QJsonObject info = json::readObject(fx.path("/packages/apache/info.json"));
            const QString pid = "apache/logs/apache.pid";
            info["stop_commands"] =
                    QJsonObject{{"windows", QString("mv %1 %1.gone; sleep 3; kill -TERM $(cat %1.gone)").arg(pid)},
                                {"windows_admin", "zelstart"}};
            fx.package("apache", info);
        });
        QVERIFY2(d.problem.isEmpty(), qPrintable(d.problem));
        MainPanel &p = d.p;
        const QString &unit = kUnits[0];
        QVERIFY(systemctl({"cat", unit}).contains("ExecStop="));
        rowButton(p.ui(), "appStartButtons", d.web)->click();
        QVERIFY2(p.log().contains("apache Started"), qPrintable(p.log().join('\n')));
        QTRY_VERIFY(rowButton(p.ui(), "appStopButtons", d.web)->isVisible());

        rowButton(p.ui(), "appStopButtons", d.web)->click();
        const QString state = systemctl({"is-active", unit}); // as "Stopped" is said
        QVERIFY2(p.log().contains("apache Stopped"), qPrintable(p.log().join('\n')));
        QCOMPARE(state, QString("inactive"));

        const int logBefore = p.log().size();
        QTRY_VERIFY(rowButton(p.ui(), "appStartButtons", d.web)->isVisible());
        rowButton(p.ui(), "appStartButtons", d.web)->click();
        QVERIFY2(p.log().mid(logBefore) == QStringList{"apache Started"}, qPrintable(p.log().join('\n')));
        QCOMPARE(systemctl({"is-active", unit}), QString("active"));
        rowButton(p.ui(), "appStopButtons", d.web)->click();
        QTRY_COMPARE_WITH_TIMEOUT(systemctl({"is-active", unit}), QString("inactive"), 30000);
    }

    // A stop command that fails, as MariaDB's does once its root has a
    // password: systemd then ends the server by its signal, and the row says
    // why the command failed, as process mode does, before "Stopped"; the
    // unit is not left failed. A restart command that fails says its status
    // and that the server that ran still runs, which it does.
    void failedStopAndRestartCommandsSayWhy()
    {
        const QString denied = "error: 'Access denied for user 'root'@'localhost' (using password: NO)'";
        DemoUnits d(600, [&denied](const Fixture &fx) {
            QJsonObject db = json::readObject(fx.path("/packages/mysql/info.json"));
            QJsonObject stop = db["stop_commands"].toObject();
            stop["windows"] = "echo \"mariadb-admin: connect to server at 'localhost' failed\" >&2; echo \"" + denied +
                              "\" >&2; exit 1";
            db["stop_commands"] = stop;
            fx.package("mysql", db);
            QJsonObject web = json::readObject(fx.path("/packages/apache/info.json"));
            QJsonObject restart = web["restart_commands"].toObject();
            restart["windows_admin"] = "sh -c \"exit 3\"";
            web["restart_commands"] = restart;
            fx.package("apache", web);
        });
        QVERIFY2(d.problem.isEmpty(), qPrintable(d.problem));
        MainPanel &p = d.p;
        const QString &webUnit = kUnits[0], &dbUnit = kUnits[1];
        rowButton(p.ui(), "appStartButtons", d.db)->click();
        rowButton(p.ui(), "appStartButtons", d.web)->click();
        QVERIFY2(p.log().contains("mysql Started") && p.log().contains("apache Started"),
                 qPrintable(p.log().join('\n')));
        QTRY_VERIFY(rowButton(p.ui(), "appStopButtons", d.db)->isVisible());

        int logBefore = p.log().size();
        rowButton(p.ui(), "appStopButtons", d.db)->click();
        const QStringList stopped = p.log().mid(logBefore);
        const QString said = stopped.join('\n') + '\n' + systemctl({"status", "--no-pager", "-l", dbUnit});
        QVERIFY2(stopped == (QStringList{"MySQL stop command failed: " + denied, "mysql Stopped"}), qPrintable(said));
        QCOMPARE(systemctl({"is-active", dbUnit}), QString("inactive"));
        QVERIFY(!accepts(demo::kMysqlPort));

        const qint64 server = mainPid(webUnit);
        QVERIFY(server > 0);
        logBefore = p.log().size();
        rowButton(p.ui(), "appRestartButtons", d.web)->click();
        QCOMPARE(p.log().mid(logBefore),
                 QStringList{"Apache could not be restarted: its restart command ended with status 3; the server "
                             "that ran still runs"});
        QCOMPARE(mainPid(webUnit), server);
        QTRY_VERIFY(rowButton(p.ui(), "appStopButtons", d.web)->isVisible());
        QVERIFY2(page().startsWith("php: "), page().constData());
        rowButton(p.ui(), "appStopButtons", d.web)->click();
        QTRY_COMPARE_WITH_TIMEOUT(systemctl({"is-active", webUnit}), QString("inactive"), 30000);
    }

    // A start that fails says why, from what the server told systemd's
    // journal or its own log, or what systemd could not do to run it, as soon
    // as systemd gives the unit up.
    void failedStartsSayWhy()
    {
        DemoUnits d(900); // a wait that runs out takes 90 s
        QVERIFY2(d.problem.isEmpty(), qPrintable(d.problem));
        MainPanel &p = d.p;
        const int web = d.web, db = d.db;
        const QStringList &units = kUnits;

        QFile conf(p.fx.path("/apache/conf/httpd.conf"));
        QVERIFY(conf.open(QIODevice::Append));
        conf.write("\nBogusDirective on\n");
        conf.close();
        QElapsedTimer clock;
        clock.start();
        rowButton(p.ui(), "appStartButtons", web)->click();
        const QString apache = failureLine(p.log(), "Apache");
        QVERIFY2(apache.startsWith("Apache could not be started: AH00526: Syntax error on line ") &&
                         apache.contains("Invalid command 'BogusDirective'"),
                 qPrintable(p.log().join('\n') + '\n' + systemctl({"status", "--no-pager", "-l", units[0]})));
        QVERIFY2(clock.elapsed() < 30000, "the wait ran out instead of ending with the unit's failure");
        QCOMPARE(systemctl({"is-active", units[0]}), QString("failed"));

        // MariaDB says in its own log that its port is taken.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, demo::kMysqlPort));
        clock.restart();
        rowButton(p.ui(), "appStartButtons", db)->click();
        const QString mysql = failureLine(p.log(), "MySQL");
        QVERIFY2(mysql.startsWith("MySQL could not be started: ") && mysql.contains("port", Qt::CaseInsensitive),
                 qPrintable(p.log().join('\n') + '\n' + systemctl({"status", "--no-pager", "-l", units[1]})));
        QVERIFY2(clock.elapsed() < 60000, "the wait ran out instead of ending with the unit's failure");
        QVERIFY(!p.log().contains("apache Started") && !p.log().contains("mysql Started"));
        taken.close();

        // A program that cannot be run: systemd's own status says so, there
        // being no line of the server's; or, where the unit starts it
        // through the shell (a root whose path systemd would refuse), the
        // shell's line does.
        const QString httpd = p.fx.path("/apache/bin/httpd.exe");
        QVERIFY(QFile::setPermissions(httpd,
                                      QFile::permissions(httpd) & ~(QFileDevice::ExeOwner | QFileDevice::ExeUser |
                                                                    QFileDevice::ExeGroup | QFileDevice::ExeOther)));
        const bool throughShell =
                systemctl({"show", "-p", "ExecStart", "--value", units[0]}).startsWith("{ path=/bin/sh ;");
        const int logBefore = p.log().size();
        clock.restart();
        rowButton(p.ui(), "appStartButtons", web)->click();
        const QString notRun = failureLine(p.log().mid(logBefore), "Apache");
        QVERIFY2(throughShell ? notRun.startsWith("Apache could not be started: ") &&
                                        notRun.endsWith(httpd + ": Permission denied")
                              : notRun == "Apache could not be started: systemd could not run " + httpd +
                                                  " (status 203/EXEC)",
                 qPrintable(p.log().join('\n') + '\n' + systemctl({"status", "--no-pager", "-l", units[0]})));
        QVERIFY2(clock.elapsed() < 30000, "the wait ran out instead of ending with the unit's failure");

        // Unticking leaves no failed unit listed.
        const QStringList removed = applyServicesBox();
        QVERIFY2(removed.size() == 1 && removed.at(0).startsWith("Settings|Configuration is saved"),
                 qPrintable(removed.join('\n')));
        // systemd drops an unloaded unit from its tables when its own clean-up
        // next runs, a moment later on a busy machine.
        for (const QString &unit : units)
            QTRY_COMPARE_WITH_TIMEOUT(systemctl({"list-units", "--all", "--no-legend", "--plain", unit}), QString(),
                                      60000);
    }
};

// Boots the sandbox and runs UnitsInsideSandbox in it: the functions named,
// or all of them.
class UnitsUnderSystemd : public QObject
{
    Q_OBJECT

public:
    // The functions the sandbox runs; all of them when empty.
    QStringList named;

private slots:
    void runInsideASandbox()
    {
        const QString why = SystemdSandbox::unavailable();
        if (!why.isEmpty())
            QSKIP(qPrintable("booting a real systemd " + why));
        const demo::Programs programs = machinePrograms();
        if (!programs.hasApache() || !programs.hasMariadb())
            QSKIP("needs Debian's apache2, libapache2-mod-php and mariadb-server");
        // The install roots lie in the temporary folder, seen inside where it
        // is as this program and the fake server program are. A socket's path
        // has at most 107 bytes, and MariaDB's lies some 60 below this folder:
        // where the temporary folder is deep, /tmp serves.
        const QString temp = QDir::tempPath().toLocal8Bit().size() <= 40 ? QDir::tempPath() : QStringLiteral("/tmp");
        // Named by a claim of this process's, so that the next run removes
        // the roots (some 160 MB) should this one be killed; it first
        // removes those that ended runs left.
        const RunClaim claim(temp, "systemd-root-$HOME-",
                             [temp](const QString &name) { return RunClaim::removeFolder(temp + '/' + name); });
        QVERIFY2(!claim.name().isEmpty(), qPrintable(claim.error()));
        const QString scratch = temp + '/' + claim.name();
        QVERIFY(QDir().mkdir(scratch));
        openToAll(scratch);
        SystemdSandbox sandbox({QCoreApplication::applicationDirPath(), scratch,
                                QFileInfo(QString::fromLocal8Bit(ZELVO_FAKESERVER)).absolutePath()});
        if (sandbox.keepRefused())
            QSKIP(qPrintable("booting a real systemd here: " + sandbox.error()));
        QVERIFY2(sandbox.booted(), qPrintable(sandbox.error()));

        // Each of the inner run's waits is sized for a loaded machine, and
        // there they add up to many minutes: this limit catches a hang only,
        // and comes before this function's watchdog and CTest's limit (set
        // above it in tests/CMakeLists.txt) so that the inner run's output is
        // still said. The inner run's own watchdog comes a minute sooner, and
        // names the function that hung.
        const int limitSeconds = 1080;
        QProcess inside;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kInside, "1");
        env.insert("TMPDIR", scratch);
        env.insert("QTEST_FUNCTION_TIMEOUT", QString::number((limitSeconds - 60) * 1000));
        inside.setProcessEnvironment(env);
        inside.setProcessChannelMode(QProcess::MergedChannels);
        inside.start("nsenter", sandbox.enter() + QStringList{QCoreApplication::applicationFilePath()} + named);
        const bool ended = inside.waitForFinished(limitSeconds * 1000);
        const QString said = QString::fromUtf8(inside.readAll());
        const bool passed = ended && inside.exitStatus() == QProcess::NormalExit && inside.exitCode() == 0;
        if (!passed) // whole: a failure message is cut short
            std::fputs(qPrintable(said), stderr);
        QVERIFY2(ended, qPrintable(QStringLiteral("no end within %1 s").arg(limitSeconds)));
        QVERIFY2(passed, "the run inside the sandbox failed (its output is above)");
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    UnitsInsideSandbox inside;
    if (qEnvironmentVariableIsSet(kInside))
        return QTest::qExec(&inside, argc, argv);
    // The test functions are those of the run inside: -functions lists them,
    // and those named on the command line (support/testshard names a shard's)
    // are what it runs; the rest of the command line is for this side.
    QStringList here{app.arguments().value(0)}, named;
    for (const QString &argument : app.arguments().mid(1)) {
        if (argument == QLatin1String("-functions"))
            return QTest::qExec(&inside, argc, argv);
        const QByteArray slot = argument.section(':', 0, 0).toUtf8() + "()";
        if (inside.metaObject()->indexOfSlot(slot.constData()) >= 0)
            named << argument;
        else
            here << argument;
    }
    UnitsUnderSystemd outside;
    outside.named = named;
    return QTest::qExec(&outside, here);
}

#include "gui_systemd.moc"
