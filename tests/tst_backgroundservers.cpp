// A real server that puts itself in the background, where this machine has
// Debian's nginx: started by its own program with its stock daemon mode (it
// forks, leaves the start's session, rewrites its title, and its launcher
// ends), it is the root's own. "Started" is said once it runs, its row shows
// it, and the row's stop, a Restart, the "update" request and the quit each
// ask it to stop, in the panel that started it and in a later one after a
// kill -9 of that panel.
#include "platform/processes.h"
#include "stack/control/appcontrol.h"
#include "stack/control/runstate.h"
#include "stack/globals.h"
#include "stack/packageinfo.h"
#include "stack/shownapps.h"
#include "support/apprecord.h"
#include "support/fixture.h"
#include "support/logcapture.h"
#include "support/stackapps.h"
#include "support/timingoverride.h"

#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <memory>

namespace {
// Set in the run of the panel that a test kills: the root it works in.
const char kPanelRoot[] = "ZELVO_TEST_PANEL_ROOT";

QString machineNginx()
{
    const QString found = QStandardPaths::findExecutable("nginx", {"/usr/sbin", "/usr/local/sbin"});
    return found.isEmpty() ? QStandardPaths::findExecutable("nginx") : found;
}

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

bool answers(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return probe.waitForConnected(1000);
}

bool alive(qint64 pid) { return platform::processRunning(pid); }

QString quoted(const QString &path) { return '"' + path + '"'; }

// A root whose one row is the machine's nginx, started as its own program
// with the stock daemon mode, its pid file, logs and temporary folders under
// the root.
void layOut(const Fixture &fx, const QString &nginx, quint16 port)
{
    fx.registry(registryOf({AppRecord("1").name("nginx").fullname("Nginx 1.22").type("service").group("webserver")}));
    const QString dir = fx.path("/nginx/");
    const QString start = quoted(nginx) + " -p " + quoted(dir) + " -c " + quoted(dir + "conf/nginx.conf") + " -e " +
                          quoted(dir + "logs/error.log");
    fx.package("nginx", QJsonObject{{"softname", "nginx"},
                                    {"process", QJsonArray{QFileInfo(nginx).fileName()}},
                                    {"pid", "/nginx/logs/nginx.pid"},
                                    {"commands", QJsonObject{{"windows", start}}},
                                    {"restart_commands", QJsonObject{{"windows", start}}},
                                    {"stop_commands", QJsonObject{{"windows", "get_pid"}}}});
    QByteArray conf = "worker_processes 1;\n"
                      "error_log \"" +
                      QFile::encodeName(dir) +
                      "logs/error.log\" notice;\n"
                      "pid \"" +
                      QFile::encodeName(dir) +
                      "logs/nginx.pid\";\n"
                      "events { worker_connections 16; }\n"
                      "http {\n"
                      "    access_log \"" +
                      QFile::encodeName(dir) + "logs/access.log\";\n";
    for (const char *temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf += QByteArray("    ") + temp + "_temp_path \"" + QFile::encodeName(dir) + "temp/" + temp + "\";\n";
    conf += "    server { listen 127.0.0.1:" + QByteArray::number(port) + "; root \"" + QFile::encodeName(dir) +
            "html\"; }\n}\n";
    fx.write("/nginx/conf/nginx.conf", conf);
    fx.write("/nginx/html/index.html", "nginx of the root\n");
    QDir().mkpath(dir + "logs");
    QDir().mkpath(dir + "temp");
}

// The panel's model and control over the root at rootPath.
struct Panel
{
    ShownApps apps;
    std::unique_ptr<AppControl> ctl;
    explicit Panel()
    {
        stackapps::openPanelModel(rootPath, apps);
        ctl = std::make_unique<AppControl>(&apps);
        ctl->createAppProcesses();
    }
    ~Panel()
    {
        ctl->deleteAppProcesses();
        appNames.clear();
        appProcessMap.clear();
        appSoftnameMap.clear();
    }
    bool runs() const { return runstate::rowStates().value(0); }
};

qint64 masterOf(const QString &root)
{
    QFile f(root + "/nginx/logs/nginx.pid");
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
}

// How often nginx's error log tells of a stop it was asked for.
int politeStops(const QString &root)
{
    QFile f(root + "/nginx/logs/error.log");
    return f.open(QIODevice::ReadOnly) ? f.readAll().count("signal 15 (SIGTERM) received") : 0;
}
} // namespace

class TestBackgroundServers : public QObject
{
    Q_OBJECT

private slots:
    void daemonisedServerIsThePanelsOwn_data()
    {
        QTest::addColumn<QString>("start"); // "switch" or "autostart"
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("panelKilled");
        for (const char *road : {"row stop", "Restart", "update request", "quit"}) {
            QTest::newRow(qPrintable(QString("%1, the row's switch").arg(road))) << "switch" << road << false;
            QTest::newRow(qPrintable(QString("%1, autostart").arg(road))) << "autostart" << road << false;
            QTest::newRow(qPrintable(QString("%1, after a kill -9 of the panel").arg(road)))
                    << "switch" << road << true;
        }
    }
    void daemonisedServerIsThePanelsOwn()
    {
        QFETCH(QString, start);
        QFETCH(QString, road);
        QFETCH(bool, panelKilled);
        const QString nginx = machineNginx();
        if (nginx.isEmpty())
            QSKIP("needs Debian's nginx (nginx-light)");
        LogCapture log;
        TimingOverride wait;
        wait.statusTries(600); // a busy machine is slow; the wait ends as soon as it is up

        // The panel that a test kills: it starts the row and waits to be killed.
        if (qEnvironmentVariableIsSet(kPanelRoot)) {
            rootPath = qEnvironmentVariable(kPanelRoot);
            Panel panel;
            panel.ctl->appStart(0, "Started");
            std::printf("panel: %s\n", qPrintable(log.lines().join(" | ")));
            std::fflush(stdout);
            for (;;)
                QTest::qWait(1000);
        }

        Fixture fx("zelvo background (ü) 'root'-XXXXXX");
        const quint16 port = freePort();
        QVERIFY(port > 0);
        layOut(fx, nginx, port);
        if (panelKilled) {
            QProcess panel;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(kPanelRoot, fx.root());
            panel.setProcessEnvironment(env);
            panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            panel.start(QCoreApplication::applicationFilePath(),
                        {QString("daemonisedServerIsThePanelsOwn:") + QTest::currentDataTag()});
            QVERIFY(panel.waitForStarted());
            // Its word once its start said how it went, after QtTest's own lines.
            QString said;
            QTRY_VERIFY_WITH_TIMEOUT(
                    [&] {
                        while (panel.canReadLine() && said.isEmpty()) {
                            const QString line = QString::fromUtf8(panel.readLine()).trimmed();
                            if (line.startsWith("panel: "))
                                said = line.mid(7);
                        }
                        return !said.isEmpty() || panel.state() != QProcess::Running;
                    }(),
                    120000);
            QCOMPARE(said, QString("Nginx 1.22 Started"));
            ::kill(pid_t(panel.processId()), SIGKILL);
            QVERIFY(panel.waitForFinished(30000));
        }

        Panel panel;
        AppControl &ctl = *panel.ctl;
        if (!panelKilled) {
            if (start == "autostart") {
                fx.ini("Nginx 1.22", "true");
                ctl.startApps();
            } else {
                ctl.appStart(0, "Started");
            }
            QCOMPARE(log.lines(), QStringList{"Nginx 1.22 Started"});
        }
        const qint64 master = masterOf(fx.root());
        QVERIFY(alive(master));
        QVERIFY(platform::processArguments(master).value(0).startsWith("nginx: master process"));
        QTRY_VERIFY(answers(port));
        QVERIFY(panel.runs());
        // Its record proves it alone, as to a panel it does not descend from.
        QFile pidFile(fx.path("/nginx/logs/nginx.pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        QCOMPARE(runstate::provablyOwnProcess(pidFile.readAll(), {QFileInfo(nginx).fileName()},
                                              runstate::ownPrograms("nginx"), "/proc", qint64(::getppid())),
                 master);

        log.clear();
        if (road == "row stop") {
            ctl.appStop(0, "Stopped");
            QCOMPARE(log.lines(), QStringList{"Nginx 1.22 Stopped"});
        } else if (road == "Restart") {
            ctl.restartApp(0);
            QCOMPARE(log.lines(), QStringList{"Nginx 1.22 Restarted"});
            const qint64 next = masterOf(fx.root());
            QVERIFY(next != master && alive(next));
            QTRY_VERIFY(answers(port));
            QVERIFY(panel.runs());
            log.clear();
            ctl.appStop(0, "Stopped");
            QCOMPARE(log.lines(), QStringList{"Nginx 1.22 Stopped"});
        } else if (road == "update request") {
            fx.write("/zelvo/data/update", "");
            ctl.reloadApache();
            QCOMPARE(log.lines(), QStringList{"Nginx 1.22 Stopped"});
        } else {
            bool quit = false;
            ctl.quitHook = [&quit] { quit = true; };
            ctl.zelvoClose();
            QVERIFY(quit);
            QCOMPARE(log.lines(), QStringList{"Nginx 1.22 Stopped"});
        }
        QTRY_VERIFY(!alive(master));
        QTRY_VERIFY(!answers(port));
        QVERIFY(!panel.runs());
        // Each master was asked, and went by its own stop.
        QCOMPARE(politeStops(fx.root()), road == "Restart" ? 2 : 1);
        QTRY_COMPARE(fx.killServers(), 0);
    }
};

QTEST_GUILESS_MAIN(TestBackgroundServers)
#include "tst_backgroundservers.moc"
