// Running state, starting and stopping apps in both modes, the request files
// and the port-conflict check, on a fixture root with the fake server program.
#include "platform/platform.h"
#include "stack/appcontrol.h"
#include "stack/globals.h"
#include "stack/instanceguard.h"
#include "stack/log.h"
#include "stack/runstate.h"
#include "stack/shownapps.h"
#include "stack/timing.h"
#include "support/fakesystemctl.h"
#include "support/fixture.h"

#include <QProcess>
#include <QTcpServer>
#include <QtTest>

#include <ctime>

namespace {
const QString kNoAdminStart = "To Start Apache Service ZELVO need be run in Adminstrator Mode.";
const QString kNoAdminStop = "To Stop Apache Service ZELVO needs to be run in Adminstrator Mode.";

QString hostPid() { return platform::hostName() + ".pid"; }

// An install root with a web server (stopped by pid file), a database server
// (stopped by its own command) and a PHP row, the model and processes built.
struct Stack
{
    Fixture fx;
    ShownApps apps;
    AppControl ctl{&apps};
    QStringList log;
    QString oldCwd = QDir::currentPath();
    QMetaObject::Connection sink;

    explicit Stack(const QString &apacheStartExtra = QString())
    {
        fx.registry(QJsonObject{{"1", Fixture::record("1", "apache", "Apache HTTP", "service", "webserver")},
                                {"2", Fixture::record("2", "mysql", "MySQL Server", "service", "database")},
                                {"3", Fixture::record("3", "php", "PHP 8", "app", "php")}});
        const QString apacheStart = "apache/bin/httpd.exe --pid apache/logs/httpd.pid" + apacheStartExtra;
        fx.package(
                "apache",
                QJsonObject{{"softname", "apache"},
                            {"process", QJsonArray{"httpd.exe"}},
                            {"pid", "/apache/logs/httpd.pid"},
                            {"zelstart", "ZELVO_Apache"},
                            {"commands", QJsonObject{{"windows", apacheStart}, {"windows_admin", "get_zelstart"}}},
                            {"restart_commands", QJsonObject{{"windows", apacheStart}, {"windows_admin", "zelstart"}}},
                            {"stop_commands", QJsonObject{{"windows", "get_pid"}, {"windows_admin", "zelstart"}}}});
        fx.package("mysql",
                   QJsonObject{
                           {"softname", "mysql"},
                           {"process", QJsonArray{"mysqld.exe"}},
                           {"pid", "/mysql/data/HP.pid"},
                           {"commands", QJsonObject{{"windows", "mysql/bin/mysqld.exe --pid mysql/data/" + hostPid()}}},
                           {"stop_commands", QJsonObject{{"windows", "kill $(cat mysql/data/" + hostPid() + ")"}}}});
        fx.package("php", QJsonObject{{"softname", "php"}, {"process", QJsonArray{"php.exe"}}});
        fx.installFakeServer("/apache/bin/httpd.exe");
        fx.installFakeServer("/mysql/bin/mysqld.exe");
        QDir::setCurrent(fx.root()); // commands are relative to the install root, the working directory
        apps.buildModel();
        appNames = apps.shownNames.toList();
        appProcessMap.clear();
        appSoftnameMap.clear();
        runstate::getProcessList(apps);
        ctl.createAppProcesses();
        sink = QObject::connect(LogSink::instance(), &LogSink::line, [this](const QString &l) { log << l; });
    }
    ~Stack()
    {
        QObject::disconnect(sink);
        ctl.deleteAppProcesses();
        QDir::setCurrent(oldCwd);
        appNames.clear();
        appProcessMap.clear();
        appSoftnameMap.clear();
        runningApps.clear();
    }
    qint64 pidOf(const QString &rel) const { return fx.read(rel).trimmed().toLongLong(); }
    bool runs(int app) const { return runstate::rowStates().value(app); }
};

bool alive(qint64 pid)
{
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = f.readAll();
    return s.mid(s.lastIndexOf(')') + 2, 1) != "Z";
}
} // namespace

class TestControl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        Timing t;
        t.statusTries = 50; // 5 s before a test gives up on a state
        setTestTiming(t);
    }
    void cleanup() { platform::setAdministratorOverride(std::nullopt); }

    void pidFilePathFollowsTheHostRule_data()
    {
        QTest::addColumn<QString>("pid");
        QTest::addColumn<QString>("path");
        const QString h = platform::hostName();
        // clang-format off
        QTest::newRow("plain") << "/apache/logs/httpd.pid" << "/apache/logs/httpd.pid";
        QTest::newRow("hostname") << "/mysql/data/hostname.pid" << "//mysql/data/" + h + ".pid";
        QTest::newRow("HP") << "mysql/HP.pid" << "/mysql/" + h + ".pid";
        QTest::newRow("both markers") << "HP.pid hostname.pid" << "/" + h + ".pid hostname.pid";
        QTest::newRow("absent") << "" << "";
        // clang-format on
    }
    void pidFilePathFollowsTheHostRule()
    {
        QFETCH(QString, pid);
        QFETCH(QString, path);
        Fixture fx;
        QCOMPARE(runstate::pidFilePath(pid), fx.root() + path);
    }

    void listingHidesAppsWithoutPidFile()
    {
        Stack s;
        QProcess server;
        server.start(s.fx.path("/apache/bin/httpd.exe"), QStringList());
        QVERIFY(server.waitForStarted());
        QTRY_VERIFY(QFile::exists("/proc/" + QString::number(server.processId())));
        QVERIFY(!runstate::getprocess().contains("httpd.exe"));
        QVERIFY(!runstate::isProcessRunning("httpd.exe"));
        s.fx.write("/apache/logs/httpd.pid", "1\n");
        QVERIFY(runstate::getprocess().contains("httpd.exe\n"));
        // The PHP row follows the default web server's executables.
        QCOMPARE(runstate::rowStates(), (QMap<int, bool>{{0, true}, {1, false}, {2, true}}));
        s.fx.write("/zelvo/data/run.txt", "");
        const runstate::TrayActionState locked = runstate::trayActionState();
        QVERIFY(!locked.startAll && !locked.stopAll && !locked.restartAll);
        server.kill();
        server.waitForFinished();
    }

    void rowFollowsTheFirstNamedExecutable()
    {
        Stack s;
        s.fx.write("/apache/logs/httpd.pid", "1\n");
        appProcessMap[0] = QStringList{"httpd.exe", "rotatelogs.exe"};
        QProcess server;
        server.start(s.fx.path("/apache/bin/httpd.exe"), QStringList());
        QVERIFY(server.waitForStarted());
        QTRY_VERIFY(s.runs(0));
        // One missing executable is enough for "Stopped", one running one for "Started".
        QVERIFY(runstate::status(0, "Apache HTTP", "Stopped"));
        QVERIFY(runstate::status(0, "Apache HTTP", "Started"));
        QVERIFY(!runstate::status(0, "Apache HTTP", "Running"));
        QCOMPARE(s.log, (QStringList{"Apache HTTP Stopped", "Apache HTTP Started"}));
        server.kill();
        server.waitForFinished();
    }

    void trayStartAllAndStopAllByPidAndCommand()
    {
        Stack s;
        QSignalSpy tray(&s.ctl, &AppControl::trayActionsChanged);
        const runstate::TrayActionState idle = runstate::trayActionState();
        QVERIFY(idle.startAll && !idle.stopAll && !idle.restartAll);

        s.ctl.startaction();
        QCOMPARE(s.log, (QStringList{"Apache HTTP Started", "MySQL Server Started"}));
        QCOMPARE(tray.takeFirst(), (QVariantList{false, true, true}));
        QVERIFY(s.runs(0) && s.runs(1));
        const runstate::TrayActionState busy = runstate::trayActionState();
        QVERIFY(!busy.startAll && busy.stopAll && busy.restartAll);
        const qint64 web = s.pidOf("/apache/logs/httpd.pid");
        const qint64 db = s.pidOf("/mysql/data/" + hostPid());
        QVERIFY(alive(web) && alive(db));

        s.log.clear();
        s.ctl.stopaction();
        QCOMPARE(s.log, (QStringList{"Apache HTTP Stopped", "MySQL Server Stopped"}));
        QCOMPARE(tray.takeFirst(), (QVariantList{true, false, false}));
        QTRY_VERIFY(!alive(web));
        QTRY_VERIFY(!alive(db));
        QVERIFY(!QFile::exists(s.fx.path("/apache/logs/httpd.pid")));
        QCOMPARE(s.fx.killServers(), 0);
    }

    void stopByPidFileKillsNothingOnABadPid_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("negative") << QByteArray("-1\n");
        QTest::newRow("zero") << QByteArray("0\n");
        QTest::newRow("text") << QByteArray("httpd\n");
        QTest::newRow("empty") << QByteArray("");
    }
    void stopByPidFileKillsNothingOnABadPid()
    {
        QFETCH(QByteArray, content);
        Stack s;
        s.ctl.appStart(0, "Started");
        const qint64 web = s.pidOf("/apache/logs/httpd.pid");
        s.fx.write("/apache/logs/httpd.pid", content);
        s.log.clear();
        s.ctl.appStop(0, "Stopped");
        QVERIFY(s.log.isEmpty());
        QVERIFY(alive(web));
        // The pid file stays: the server is not reported stopped while it runs.
        QCOMPARE(s.fx.read("/apache/logs/httpd.pid"), content);
        QVERIFY(s.runs(0));
        QFile::remove(s.fx.path("/apache/logs/httpd.pid"));
        s.ctl.appStop(0, "Stopped"); // no pid file: nothing at all
        QVERIFY(s.log.isEmpty());
        QVERIFY(alive(web));
    }

    void restartInProcessMode()
    {
        Stack s;
        s.ctl.appStart(0, "Started");
        const qint64 before = s.pidOf("/apache/logs/httpd.pid");
        s.log.clear();
        s.ctl.restartApp(0);
        QCOMPARE(s.log, QStringList{"Apache HTTP Restarted"});
        QVERIFY(!alive(before));
        const qint64 after = s.pidOf("/apache/logs/httpd.pid");
        QVERIFY(after != before && alive(after));
        QCOMPARE(s.fx.read("/apache/bin/httpd.exe.args").count('\n'), 2);

        // A row of kind "app" opens its extensions editor and runs nothing.
        QSignalSpy editor(&s.ctl, &AppControl::extensionEditorRequested);
        s.ctl.restartApp(2);
        QCOMPARE(editor.count(), 1);
        QCOMPARE(editor.at(0).at(0).toString(), QString("php"));
        s.ctl.appStart(2, "Started"); // PHP has no start command: silence
        QCOMPARE(s.log.size(), 1);
    }

    void servicesModeThroughTheServiceManager()
    {
        Stack s;
        FakeSystemctl sc;
        s.fx.ini("ZEServices", "true");
        sc.addUnit("ZELVO_Apache.service", false,
                   "'" + s.fx.path("/apache/bin/httpd.exe") + "' --pid '" + s.fx.path("/apache/logs/httpd.pid") + "'");

        platform::setAdministratorOverride(false);
        s.ctl.appStart(0, "Started");
        s.ctl.appStop(0, "Stopped");
        s.ctl.restartApp(0);
        QCOMPARE(s.log, (QStringList{kNoAdminStart, kNoAdminStop, kNoAdminStart}));
        QVERIFY(sc.calls().isEmpty());

        platform::setAdministratorOverride(true);
        s.log.clear();
        s.ctl.appStart(0, "Started");
        QCOMPARE(sc.state("ZELVO_Apache.service"), QString("active"));
        const qint64 first = s.pidOf("/apache/logs/httpd.pid");
        QTRY_VERIFY(alive(first));
        s.ctl.restartApp(0);
        QTRY_VERIFY(!alive(first));
        s.ctl.appStop(0, "Stopped");
        // In this mode the app is named by its folder name.
        QCOMPARE(s.log, (QStringList{"apache Started", "apache Restarted", "apache Stopped"}));
        QCOMPARE(sc.state("ZELVO_Apache.service"), QString("inactive"));

        // The database has no service-mode start command.
        s.log.clear();
        s.ctl.appStart(1, "Started");
        QCOMPARE(s.log, QStringList{"Something went wrong.Please restart ZELVO"});
        s.fx.ini("ZEServices", "True"); // only the exact text selects services mode
        s.log.clear();
        s.ctl.appStart(1, "Started");
        QCOMPARE(s.log, QStringList{"MySQL Server Started"});
    }

    void autostartByFullName()
    {
        Stack s;
        s.fx.ini("Apache HTTP", "true");
        s.fx.ini("MySQL Server", "TRUE");
        s.ctl.startApps();
        QCOMPARE(s.log, QStringList{"Apache HTTP Started"});
        QVERIFY(s.runs(0));
        QVERIFY(!s.runs(1));
    }

    void bothRequestFilesInOneTick()
    {
        Stack s;
        s.ctl.startaction();
        s.log.clear();
        s.fx.write("/zelvo/data/restart_webserver", "");
        s.fx.write("/zelvo/data/update", "");
        QSignalSpy rearm(&s.ctl, &AppControl::configWatcherRearmRequested);
        s.ctl.reloadApache();
        QCOMPARE(s.log, (QStringList{"Apache HTTP Restarted", "Apache HTTP Stopped", "MySQL Server Stopped"}));
        QCOMPARE(rearm.count(), 1);
        QVERIFY(!QFile::exists(s.fx.path("/zelvo/data/restart_webserver")));
        QVERIFY(!QFile::exists(s.fx.path("/zelvo/data/update")));
        s.log.clear();
        s.ctl.reloadApache(); // nothing requested: nothing happens
        QVERIFY(s.log.isEmpty());
        QCOMPARE(rearm.count(), 1);
    }

    void runAppStartsRememberedAppsThatAreDown()
    {
        Stack s;
        s.ctl.appStart(0, "Started");
        s.log.clear();
        runningApps = {"apache", "mysql"};
        s.ctl.runApp();
        QCOMPARE(s.log, QStringList{"MySQL Server Started"});
        QVERIFY(runningApps.isEmpty());
        runstate::collectRunningApps();
        QCOMPARE(runningApps, (QSet<QString>{"apache", "mysql", "php"}));
    }

    void closeStopsServicesAndReleasesTheGuards()
    {
        Stack s;
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress("127.0.0.1")));
        const quint16 port = probe.serverPort();
        probe.close();
        InstanceGuard guard("zelvo-test-control-" + QString::number(QCoreApplication::applicationPid()), port);
        QCOMPARE(guard.acquire(), InstanceGuard::Acquired);
        s.ctl.startaction();
        bool quit = false;
        s.ctl.quitApplication = [&] {
            quit = true;
            QTcpServer again;
            QVERIFY(again.listen(QHostAddress("127.0.0.1"), port)); // released before the end
        };
        s.log.clear();
        s.ctl.zelvoClose();
        QVERIFY(quit);
        QCOMPARE(s.log, (QStringList{"Apache HTTP Stopped", "MySQL Server Stopped"}));
    }

    void checkportReadsTheListenLines_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("port");
        QTest::newRow("one") << "httpd.conf" << QByteArray("ServerRoot x\nListen 80\n") << "80";
        QTest::newRow("two, last wins") << "httpd.conf" << QByteArray("Listen 80\nListen 8080\n") << "8080";
        QTest::newRow("commented with blank") << "httpd-ssl.conf" << QByteArray("# Listen 8443\n") << "8443";
        QTest::newRow("commented without blank") << "httpd-ssl.conf" << QByteArray("#Listen 8443\n") << "";
        QTest::newRow("address") << "httpd.conf" << QByteArray("Listen 0.0.0.0:80\n") << "0.0.0.0:80";
        QTest::newRow("other file") << "other.conf" << QByteArray("Listen 80\n") << "";
        QTest::newRow("missing") << "" << QByteArray() << "";
    }
    void checkportReadsTheListenLines()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, port);
        Fixture fx;
        if (!file.isEmpty())
            fx.write("/conf/" + file, content);
        QCOMPARE(AppControl::checkport(fx.path("/conf/" + (file.isEmpty() ? "httpd.conf" : file))), port);
    }

    void portConflictRaisesOneNoticePerMatch()
    {
        QTcpServer holder; // another program on the web server's port
        QVERIFY(holder.listen(QHostAddress::AnyIPv4));
        const QString port = QString::number(holder.serverPort());
        Stack s(" --port " + port);
        Timing t;
        t.statusTries = 10;
        setTestTiming(t);
        QSignalSpy notices(&s.ctl, &AppControl::portInUse);
        QObject::connect(s.ctl.startProcesses[0], &QProcess::readyReadStandardError, &s.ctl,
                         [&s] { s.ctl.processCheck(0); });

        s.fx.write("/apache/zelvo/httpd.conf", "Listen " + port.toUtf8() + "\n");
        s.fx.write("/apache/conf/extra/httpd-ssl.conf", "Listen 1\n");
        s.ctl.appStart(0, "Started");
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), "Apache HTTP port:" + port + " is being used by another application.");
        QVERIFY(s.log.isEmpty()); // the server ended: the wait ran out silently

        s.fx.write("/apache/conf/extra/httpd-ssl.conf", "Listen " + port.toUtf8() + "\n");
        notices.clear();
        s.ctl.appStart(0, "Started");
        QCOMPARE(notices.count(), 2);
        QCOMPARE(s.ctl.portConflicts(0, "could not bind to address 0.0.0.0:1"), QStringList());
        setTestTiming(Timing{50});
    }

    void statusPollingKeepsTheEventLoopRunning()
    {
        Stack s;
        Timing t;
        t.statusTries = 10;
        setTestTiming(t);
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(20);
        QElapsedTimer wall;
        wall.start();
        const std::clock_t cpu = std::clock();
        runstate::checkStatus(7, "Nothing", "Started"); // an app without executables never gets there
        const double cpuMs = double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC;
        QVERIFY(wall.elapsed() >= 1000);
        QVERIFY2(ticks >= 25, qPrintable(QString::number(ticks)));
        QVERIFY2(cpuMs < wall.elapsed() / 2.0, qPrintable(QString::number(cpuMs))); // sleeps, not spins
        QVERIFY(s.log.isEmpty());
        setTestTiming(Timing{50});
    }
};

QTEST_GUILESS_MAIN(TestControl)
#include "tst_control.moc"
