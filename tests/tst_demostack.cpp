// The demo's real stack end to end, where this machine has Debian's apache2,
// libapache2-mod-php and mariadb-server: the demo root laid out, Apache and
// MariaDB started the way their rows start them, the first page answering
// with PHP's and the database server's versions, and both stopped again with
// nothing of theirs left running; each made to fail, the line that says why.
// And a PHP package's extension switched in its php.ini is what the next run
// of its php loads. The root's path holds a blank and a quote, as a clone in
// a user's "My Projects" may.
#include "platform/processes.h"
#include "stack/settings.h"
#include "stack/config/configtemplates.h"
#include "stack/config/phpextensions.h"
#include "stack/config/phpscripts.h"
#include "stack/control/appcontrol.h"
#include "stack/control/runstate.h"
#include "stack/control/shownapps.h"
#include "stack/globals.h"
#include "stack/net/packageinfo.h"
#include "support/fixture.h"
#include "support/httpget.h"
#include "support/logcapture.h"
#include "support/timingoverride.h"
#include "tools/demovendor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>

namespace {

bool portFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

// The processes whose program lies under folder.
// The processes of the root: run from a program under it, or working in it
// (the machine's own servers, which their start scripts became).
QStringList programsUnder(const QString &folder)
{
    QStringList found;
    const QString root = QDir(folder).canonicalPath();
    const QString self = QString::number(QCoreApplication::applicationPid());
    const auto inside = [&root](const QString &path) { return path == root || path.startsWith(root + '/'); };
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        pid.toInt(&number);
        if (!number || pid == self)
            continue;
        const QString exe = QFile::symLinkTarget("/proc/" + pid + "/exe");
        const QString cwd = QFile::symLinkTarget("/proc/" + pid + "/cwd");
        if (inside(exe) || inside(cwd))
            found << pid + " " + exe + " in " + cwd;
    }
    return found;
}

bool portTaken(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return probe.waitForConnected(1000);
}

// How many shutdowns MariaDB's error log tells of (the server's own line,
// after its storage engine's "Shutdown completed").
int shutdownsLogged(const Fixture &fx) { return fx.read("/mysql/logs/error.log").count(": Shutdown complete\n"); }

QString runToEnd(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished(20000) ? QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed() : QString();
}

// The demo root with the machine's servers, the model and the processes
// built as the panel builds them at its start, in the root as working folder.
struct DemoRoot
{
    Fixture fx{"zelvo demo's root-XXXXXX"};
    demo::Programs programs = demo::Programs::onThisMachine(QString::fromLocal8Bit(ZELVO_FAKESERVER));
    ShownApps apps;
    AppControl ctl{&apps};
    LogCapture log;
    QString oldCwd = QDir::currentPath();

    DemoRoot()
    {
        // Started as root, Apache serves as the web server's account, which
        // must reach www/ (a temporary folder is the owner's alone).
        QFile::setPermissions(fx.root(), QFile::permissions(fx.root()) | QFileDevice::ReadOther |
                                                 QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                 QFileDevice::ExeGroup);
        demo::prepareRoot(programs, QString());
        QDir::setCurrent(fx.root());
        apps.buildModel();
        appNames = apps.shownNames.toList();
        appProcessMap.clear();
        appSoftnameMap.clear();
        runstate::getProcessList(apps);
        config::ensureLiveConfigs(apps);
        ctl.createAppProcesses();
    }
    ~DemoRoot()
    {
        ctl.deleteAppProcesses();
        fx.killServers(); // whatever a failed check left running
        QDir::setCurrent(oldCwd);
        appNames.clear();
        appProcessMap.clear();
        appSoftnameMap.clear();
    }
    int row(const QString &name) const { return apps.shownNames.indexOf(name); }
    // Why the machine's Apache and MariaDB cannot run here; "" when they can.
    QString whyServersCannotRun() const
    {
        if (!programs.hasApache() || !programs.hasMariadb())
            return "needs Debian's apache2, libapache2-mod-php and mariadb-server";
        if (!portFree(demo::kApachePort) || !portFree(demo::kMysqlPort))
            return "the demo's ports 18081 and 18306 are taken";
        return {};
    }
};

} // namespace

class TestDemoStack : public QObject
{
    Q_OBJECT

private slots:
    void stackAnswersFromItsRows()
    {
        DemoRoot root;
        const QString cannotRun = root.whyServersCannotRun();
        if (!cannotRun.isEmpty())
            QSKIP(qPrintable(cannotRun));
        TimingOverride timing;
        timing.statusTries(600); // the first start makes the data folder first; a busy machine is slow
        const int web = root.row("apache"), db = root.row("mysql");
        QVERIFY(web >= 0 && db >= 0);

        root.ctl.appStart(web, "Started");
        root.ctl.appStart(db, "Started");
        QVERIFY2(root.log.lines().contains("Apache Started"), qPrintable(root.log.lines().join('\n')));
        QVERIFY2(root.log.lines().contains("MySQL Started"), qPrintable(root.log.lines().join('\n')));
        QVERIFY(QFileInfo(root.fx.path("/mysql/data/mysql")).isDir()); // made by the first start

        const QString php = runToEnd(root.programs.php, {"-n", "-r", "echo PHP_VERSION;"});
        const QString mariadb = runToEnd(root.programs.mariadbd, {"--version"});
        QStringList lines;
        // The server may take a moment to take connections after its pid file.
        for (int i = 0; i < 20; ++i) {
            lines = QString::fromUtf8(httpGet(QStringLiteral("http://127.0.0.1:%1/").arg(demo::kApachePort)))
                            .split('\n', Qt::SkipEmptyParts);
            if (lines.size() == 2 && mariadb.contains(lines.at(1).mid(10)))
                break;
            QTest::qWait(500);
        }
        QCOMPARE(lines.value(0), "php: " + php);
        QVERIFY2(lines.value(1).startsWith("database: ") && lines.value(1).contains("MariaDB") &&
                         mariadb.contains(lines.value(1).mid(10)),
                 qPrintable(lines.value(1) + " / " + mariadb));

        root.ctl.appStop(web, "Stopped");
        root.ctl.appStop(db, "Stopped");
        QVERIFY(root.log.lines().contains("Apache Stopped"));
        QVERIFY(root.log.lines().contains("MySQL Stopped"));
        QTRY_VERIFY2_WITH_TIMEOUT(programsUnder(root.fx.root()).isEmpty(),
                                  qPrintable(programsUnder(root.fx.root()).join(", ")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(portFree(demo::kApachePort) && portFree(demo::kMysqlPort), 10000);
        // MariaDB ended by its own shutdown, which removes its pid file.
        QVERIFY(!QFile::exists(runstate::pidFilePath(PackageInfo::load("mysql").pid())));
    }

    // Apache refuses a directive it does not know (restarted, as after an
    // edit of its configuration); MariaDB finds its port taken and says so
    // in its error log only.
    void failedStartsSayWhy()
    {
        DemoRoot root;
        const QString cannotRun = root.whyServersCannotRun();
        if (!cannotRun.isEmpty())
            QSKIP(qPrintable(cannotRun));
        TimingOverride timing;
        const int web = root.row("apache"), db = root.row("mysql");
        QVERIFY(web >= 0 && db >= 0);

        // Said as Apache gives up, not once the wait has run out; a restart
        // (as after an edit of the configuration) takes the same road.
        timing.statusTries(600);
        const QByteArray conf = root.fx.read("/apache/conf/httpd.conf");
        root.fx.write("/apache/conf/httpd.conf", conf + "BogusDirective on\n");
        const QString bogus = QStringLiteral("Apache could not be started: AH00526: Syntax error on line %1 of "
                                             "apache/conf/httpd.conf: Invalid command 'BogusDirective', perhaps "
                                             "misspelled or defined by a module not included in the server "
                                             "configuration")
                                      .arg(conf.count('\n') + 1);
        QElapsedTimer clock;
        clock.start();
        root.ctl.appStart(web, "Started");
        QCOMPARE(root.log.lines(), QStringList{bogus});
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        root.log.clear();
        root.ctl.restartApp(web);
        QCOMPARE(root.log.lines(), QStringList{bogus});

        // The first start makes the data folder, which takes a while: made
        // here, the failing start fails at once.
        timing.statusTries(600);
        root.ctl.appStart(db, "Started");
        root.ctl.appStop(db, "Stopped");
        QTRY_VERIFY_WITH_TIMEOUT(portFree(demo::kMysqlPort), 30000);
        QTcpServer holder; // another program on the database's port
        QVERIFY(holder.listen(QHostAddress::LocalHost, demo::kMysqlPort));
        timing.statusTries(50);
        root.log.clear();
        root.ctl.appStart(db, "Started");
        QCOMPARE(root.log.lines(), QStringList{"MySQL could not be started: Can't start server: Bind on TCP/IP port. "
                                               "Got error: 98: Address already in use"});
        QTRY_VERIFY_WITH_TIMEOUT(programsUnder(root.fx.root()).isEmpty(), 10000);
    }

    // The real panel with Apache and MariaDB started (by their autostart
    // keys): a signal stops both by their own stop commands before the panel
    // ends, as Quit does. Apache's own stop, which signals its process
    // group, does not reach the panel.
    void signalEndsThePanelAsQuitDoes_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("SIGTERM to the panel") << "term";
        QTest::newRow("Ctrl-C: SIGINT to the panel's process group") << "ctrl-c";
        QTest::newRow("Apache's master ended by SIGTERM, then SIGHUP") << "apache first";
    }
    void signalEndsThePanelAsQuitDoes()
    {
        QFETCH(QString, way);
        DemoRoot root;
        const QString cannotRun = root.whyServersCannotRun();
        if (!cannotRun.isEmpty())
            QSKIP(qPrintable(cannotRun));
        if (portTaken(60800))
            QSKIP("another panel holds the single-instance port");
        writeIniValue("Apache", "true");
        writeIniValue("MySQL", "true");
        // In a session of its own, as a terminal's foreground job is in a group of its own.
        platform::SessionProcess panel;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        panel.setProcessEnvironment(env);
        panel.setWorkingDirectory(root.fx.root());
        panel.start(QString::fromLocal8Bit(ZELVO_BINARY), QStringList());
        QVERIFY(panel.waitForStarted());
        const auto output = [&panel] { return QString::fromLocal8Bit(panel.readAllStandardError()); };
        QTRY_VERIFY2_WITH_TIMEOUT(portTaken(demo::kApachePort) && portTaken(demo::kMysqlPort), qPrintable(output()),
                                  120000);
        const int shutdowns = shutdownsLogged(root.fx);

        const auto pid = pid_t(panel.processId());
        if (way == "term") {
            ::kill(pid, SIGTERM);
        } else if (way == "ctrl-c") {
            ::kill(-pid, SIGINT);
        } else {
            const qint64 apache = root.fx.read("/apache/logs/apache.pid").trimmed().toLongLong();
            QVERIFY(apache > 0);
            ::kill(pid_t(apache), SIGTERM);
            QTRY_VERIFY_WITH_TIMEOUT(!portTaken(demo::kApachePort), 20000);
            QTest::qWait(1500); // a signal that reached the panel has ended it by now
            QCOMPARE(panel.state(), QProcess::Running);
            ::kill(pid, SIGHUP);
        }
        QVERIFY(panel.waitForFinished(60000));
        const QString said = output();
        QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(panel.exitCode(), 1); // Quit's
        QVERIFY2(!said.contains("Destroyed while process"), qPrintable(said));
        // MariaDB went by its shutdown, not by a kill.
        QCOMPARE(shutdownsLogged(root.fx), shutdowns + 1);
        QVERIFY(!portTaken(demo::kApachePort) && !portTaken(demo::kMysqlPort));
        const QStringList left = programsUnder(root.fx.root());
        QVERIFY2(left.filter(QRegularExpression("/(apache2|mariadbd) ")).isEmpty(), qPrintable(left.join(", ")));
        // The shutdown client may take a moment more to see the server gone.
        QTRY_VERIFY2_WITH_TIMEOUT(programsUnder(root.fx.root()).isEmpty(),
                                  qPrintable(programsUnder(root.fx.root()).join(", ")), 10000);
    }

    void extensionSwitchTakesEffect()
    {
        DemoRoot root;
        if (root.programs.php.isEmpty() || root.programs.phpExtensions.size() < 2)
            QSKIP("needs Debian's php-cli with its extensions");
        root.fx.write("/zelvo/check.php", "<?php echo json_encode(get_loaded_extensions());");
        const auto loaded = [&root] {
            const scripts::Command c = scripts::phpCommand(rootPath, "php82", "/zelvo/check.php");
            return QJsonDocument::fromJson(runToEnd(c.program, c.arguments).toUtf8()).toVariant().toStringList();
        };
        const QString ini = QString::fromUtf8(root.fx.read("/php82/php.ini"));
        const QString on = QRegularExpression("^extension=(\\S+)\\.so$", QRegularExpression::MultilineOption)
                                   .match(ini)
                                   .captured(1);
        const QString off = QRegularExpression("^;extension=(\\S+)\\.so$", QRegularExpression::MultilineOption)
                                    .match(ini)
                                    .captured(1);
        QVERIFY(!on.isEmpty() && !off.isEmpty());
        const QStringList before = loaded();
        QVERIFY2(before.contains(on) && !before.contains(off), qPrintable(before.join(' ')));

        phpext::Editor e("php82");
        QVERIFY(e.usable());
        e.setup();
        QVERIFY(e.save({off + ".so"}, {on + ".so"}));
        const QStringList after = loaded();
        QVERIFY2(!after.contains(on) && after.contains(off), qPrintable(after.join(' ')));
    }
};

QTEST_GUILESS_MAIN(TestDemoStack)
#include "tst_demostack.moc"
