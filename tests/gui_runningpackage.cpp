// Remove and Update on the applications manager of a version whose server
// runs and is no row of the main window (the group's default, another
// version of the same server, runs beside it): it is stopped first, and
// nothing is deleted or sent for while it still runs. The other version's
// processes are never touched.
#include "appmanager/apps.h"
#include "appmanager/zelvoupdater.h"
#include "platform/processes.h"
#include "stack/globals.h"
#include "stack/registry.h"
#include "stack/settings.h"
#include "support/apprecord.h"
#include "support/fixture.h"
#include "support/logcapture.h"
#include "devkit/vendorserver.h"

#include <QFrame>
#include <QJsonArray>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {
const char kRequest[] = "/giveapp.php?version=4.3&arch=win64&appid=7";

// "main" (the default, a row of the main window) and "srv" of one group,
// both run as "srv.exe"; "main" is stopped by its pid file.
struct TwoVersions
{
    Fixture fx;
    VendorServer vendor;
    LogCapture log;
    std::unique_ptr<zelvoUpdater> window;
    Apps *page = nullptr;
    int row = -1;

    explicit TwoVersions(const QString &srvStop)
    {
        for (const char *key : {"VendorApiUrl", "VendorMirrorUrl", "VendorImagesUrl"})
            fx.ini(key, vendor.baseUrl());
        fx.ini("Server 10", "true");
        fx.registry(registryOf(
                {AppRecord("1").name("main").fullname("Main Server").version("2.0").type("service").group("database"),
                 AppRecord("7")
                         .name("srv")
                         .fullname("Server 10")
                         .version("0.9")
                         .type("service")
                         .group("database")
                         .def("0")}));
        const auto entry = [](const char *aid, const char *softname, const char *fullname, const char *version) {
            return QJsonObject{{"aid", aid},
                               {"softname", softname},
                               {"fullname", fullname},
                               {"version", version},
                               {"group_type", "database"}};
        };
        fx.catalogue(QJsonObject{{"1", entry("1", "main", "Main Server", "2.0")},
                                 {"7", entry("7", "srv", "Server 10", "1.0")}});
        fx.package("main", QJsonObject{{"process", QJsonArray{"srv.exe"}},
                                       {"pid", "/main/logs/main.pid"},
                                       {"stop_commands", QJsonObject{{"windows", "get_pid"}}}});
        fx.package("srv", QJsonObject{{"process", QJsonArray{"srv.exe"}},
                                      {"pid", "/srv/logs/srv.pid"},
                                      {"stop_commands", QJsonObject{{"windows", srvStop}}}});
        fx.write("/srv/conf/srv.conf", "x");
        appProcessMap = {{0, {"srv.exe"}}};
        appSoftnameMap = {{0, "main"}};
        runningApps.clear();
    }
    ~TwoVersions()
    {
        appProcessMap.clear();
        appSoftnameMap.clear();
        runningApps.clear();
    }
    // The applications manager on the group's page, srv's row found.
    bool open()
    {
        window = std::make_unique<zelvoUpdater>(nullptr, "database", "");
        window->show();
        page = window->pages().value(0);
        row = page ? page->ui->rowSoftnames.indexOf("srv") : -1;
        return row >= 0;
    }
    QPushButton *button(bool update) const
    {
        return (update ? page->ui->updateButtons : page->ui->removeButtons).value(row);
    }
};

// Both versions run, each from its folder, main with its pid file.
struct TwoRunning : TwoVersions
{
    QProcess main, srv;

    TwoRunning(const QString &srvStop, bool srvPidFile) : TwoVersions(srvStop)
    {
        for (QProcess *p : {&main, &srv})
            p->setWorkingDirectory(fx.root());
        main.start(fx.installFakeServer("/main/bin/srv.exe"), {"--pid", "main/logs/main.pid"});
        srv.start(fx.installFakeServer("/srv/bin/srv.exe"),
                  srvPidFile ? QStringList{"--pid", "srv/logs/srv.pid"} : QStringList());
    }
    bool up()
    {
        if (!main.waitForStarted() || !srv.waitForStarted())
            return false;
        if (!QTest::qWaitFor([this] { return QFile::exists(fx.path("/main/logs/main.pid")); }))
            return false;
        return open();
    }
};
} // namespace

class GuiRunningPackage : public QObject
{
    Q_OBJECT
private slots:
    void stoppedFirst_data()
    {
        QTest::addColumn<bool>("update");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<bool>("pidFile");
        QTest::addColumn<bool>("stops");
        for (const bool update : {false, true}) {
            const QByteArray action = update ? "Update: " : "Remove: ";
            QTest::newRow(action + "stopped by its pid file") << update << "get_pid" << true << true;
            QTest::newRow(action + "its pid file gone") << update << "get_pid" << false << true;
            QTest::newRow(action + "its stop command fails") << update << "exit 1" << true << false;
        }
    }
    void stoppedFirst()
    {
        QFETCH(bool, update);
        QFETCH(QString, stop);
        QFETCH(bool, pidFile);
        QFETCH(bool, stops);
        TwoRunning r(stop, pidFile);
        QVERIFY(r.up());
        r.vendor.route(kRequest, 200, "no archive");
        const qint64 pid = r.srv.processId();
        bool runningAtRequest = false;
        connect(&r.vendor, &VendorServer::requested, this,
                [&](const QString &) { runningAtRequest = platform::processRunning(pid); });
        QVERIFY(r.button(update)->isEnabled());

        r.button(update)->click();
        // The other version, the row of the main window, runs on untouched.
        QCOMPARE(r.main.state(), QProcess::Running);
        // It ran, pid file or not: where it is a row, the rebuild starts it again.
        QVERIFY(runningApps.contains("srv"));
        if (!stops) {
            QCOMPARE(r.log.lines(), QStringList{QString("Server 10 was not %1: it still runs (srv.exe, pid %2)")
                                                        .arg(update ? "updated" : "removed")
                                                        .arg(pid)});
            QCOMPARE(r.srv.state(), QProcess::Running);
            QVERIFY(r.button(update)->isEnabled() && r.page->ui->rowFrames.at(r.row)->isEnabled());
            QVERIFY(r.page->ui->progressBars.at(r.row)->isHidden());
            QTest::qWait(100);
            QCOMPARE(r.vendor.count("/giveapp.php"), 0);
            QVERIFY(QFile::exists(r.fx.path("/srv/conf/srv.conf")));
            QVERIFY(registry::read().contains("7"));
            QCOMPARE(readIniValue("Server 10"), QString("true"));
            return;
        }
        QVERIFY(r.srv.state() == QProcess::NotRunning || r.srv.waitForFinished(60000));
        if (update) {
            QTRY_COMPARE(r.vendor.count("/giveapp.php"), 1);
            QVERIFY(!runningAtRequest);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(r.log.lines().contains("Server 10 Uninstalled"), 60000);
            QVERIFY(!QFileInfo::exists(r.fx.path("/srv")));
            QVERIFY(!registry::read().contains("7"));
        }
        QCOMPARE(r.main.state(), QProcess::Running);
    }

    // The default version runs from the machine's program (as the panel
    // starts such a server: in the root), a master and its worker; srv is
    // stopped. Nothing of main is ever signalled: where its processes are
    // provably main's, srv goes; where they may be srv's, srv stays.
    void otherVersionRunsOn_data()
    {
        QTest::addColumn<bool>("update");
        QTest::addColumn<QString>("masterNames"); // a folder of main's that its master's arguments name
        QTest::addColumn<bool>("pidFile"); // main's pid file names its master
        QTest::addColumn<bool>("goesOn");
        for (const bool update : {false, true}) {
            const QByteArray action = update ? "Update: " : "Remove: ";
            QTest::newRow(action + "its pid file names the master") << update << "" << true << true;
            QTest::newRow(action + "its pid file gone") << update << "" << false << false;
            QTest::newRow(action + "a worker in the root, its master naming main's folder")
                    << update << "/main/data" << false << true;
        }
    }
    void otherVersionRunsOn()
    {
        QFETCH(bool, update);
        QFETCH(QString, masterNames);
        QFETCH(bool, pidFile);
        QFETCH(bool, goesOn);
        TwoVersions v("get_pid");
        v.vendor.route(kRequest, 200, "no archive");
        QTemporaryDir outside;
        const QString program = outside.filePath("srv.exe");
        QVERIFY(QFile::copy(QString::fromLocal8Bit(ZELVO_FAKESERVER), program));
        QProcess main;
        main.setWorkingDirectory(v.fx.root());
        QStringList args{"--worker-in", v.fx.root()};
        if (!masterNames.isEmpty()) {
            QDir().mkpath(v.fx.path(masterNames));
            args << v.fx.path(masterNames);
        }
        if (pidFile)
            args << "--pid" << v.fx.path("/main/logs/main.pid");
        main.start(program, args);
        QVERIFY(main.waitForStarted());
        QList<qint64> mains; // master, worker
        QTRY_VERIFY((mains = platform::processTree(main.processId())).size() == 2);
        if (pidFile)
            QTRY_VERIFY(QFile::exists(v.fx.path("/main/logs/main.pid")));
        QVERIFY(v.open());

        v.button(update)->click();
        if (goesOn && update) {
            QTRY_COMPARE(v.vendor.count("/giveapp.php"), 1);
        } else if (goesOn) {
            QTRY_VERIFY_WITH_TIMEOUT(v.log.lines().contains("Server 10 Uninstalled"), 60000);
            QVERIFY(!registry::read().contains("7"));
        } else {
            const QStringList lines = v.log.lines();
            QCOMPARE(lines.size(), 1);
            const QString line =
                    QString("Server 10 was not %1: it still runs (srv.exe, pid ").arg(update ? "updated" : "removed");
            QVERIFY2(lines.first() == line + QString::number(mains.at(0)) + ")" ||
                             lines.first() == line + QString::number(mains.at(1)) + ")",
                     qPrintable(lines.first()));
            QVERIFY(v.button(update)->isEnabled());
            QTest::qWait(100);
            QCOMPARE(v.vendor.count("/giveapp.php"), 0);
            QVERIFY(QFile::exists(v.fx.path("/srv/conf/srv.conf")));
            QVERIFY(registry::read().contains("7"));
        }
        for (const qint64 pid : qAsConst(mains))
            QVERIFY2(platform::processRunning(pid), qPrintable(QString::number(pid)));
        QCOMPARE(QFile::exists(v.fx.path("/main/logs/main.pid")), pidFile);
        platform::killProcessTree(main.processId());
        main.waitForFinished();
    }
};

QTEST_MAIN(GuiRunningPackage)
#include "gui_runningpackage.moc"
