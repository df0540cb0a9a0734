// Which running processes are a package's: by name, and by where they run
// from (the program, else the working folder) under the install root, with
// another installed version of the same server beside it.
#include "stack/packages/packageprocesses.h"
#include "support/apprecord.h"
#include "support/fixture.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QtTest>

namespace {
// Two installed versions of one server, "srv" and "main", both run as
// "srv.exe"; "main" has a pid file.
struct TwoVersions
{
    Fixture fx;
    QTemporaryDir outside;

    TwoVersions()
    {
        fx.registry(registryOf({AppRecord("1").name("main").group("database"),
                                AppRecord("7").name("srv").group("database").def("0")}));
        fx.package("srv", QJsonObject{{"process", QJsonArray{"srv.exe"}}, {"pid", "/srv/logs/srv.pid"}});
        fx.package("main", QJsonObject{{"process", QJsonArray{"srv.exe"}}, {"pid", "/main/logs/main.pid"}});
        QDir().mkpath(fx.path("/srv/data"));
        QDir().mkpath(fx.path("/main/data"));
        QDir().mkpath(outside.filePath("work"));
    }
    // A program path or working folder: "%root" and "%outside" stand for the folders.
    QString place(QString text) const { return text.replace("%root", fx.root()).replace("%outside", outside.path()); }
};
} // namespace

class TestPackageProcesses : public QObject
{
    Q_OBJECT
private slots:
    void running_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("mainsPidFile"); // the other version's pid file names it
        QTest::addColumn<bool>("folderGone"); // its working folder deleted under it
        QTest::addColumn<bool>("found");
        // clang-format off
        QTest::newRow("its own program")                  << "%root/srv/bin/srv.exe"  << "%outside/work" << false << false << true;
        QTest::newRow("a machine's program, in its folder") << "%outside/srv.exe"     << "%root/srv/data" << false << false << true;
        QTest::newRow("... its working folder deleted")   << "%outside/srv.exe"       << "%root/srv/data" << false << true  << true;
        QTest::newRow("a machine's program, in the root") << "%outside/srv.exe"       << "%root"          << false << false << true;
        QTest::newRow("... named by the other's pid file") << "%outside/srv.exe"      << "%root"          << true  << false << false;
        QTest::newRow("the other version's program")      << "%root/main/bin/srv.exe" << "%root"          << false << false << false;
        QTest::newRow("a machine's program, in the other's folder") << "%outside/srv.exe" << "%root/main/data" << false << false << false;
        QTest::newRow("nothing under the root")           << "%outside/srv.exe"       << "%outside/work"  << false << false << false;
        // clang-format on
    }
    void running()
    {
        QFETCH(QString, program);
        QFETCH(QString, folder);
        QFETCH(bool, mainsPidFile);
        QFETCH(bool, folderGone);
        QFETCH(bool, found);
        TwoVersions v;
        program = v.place(program);
        if (program.startsWith(v.fx.root()))
            v.fx.installFakeServer(program.mid(v.fx.root().size()));
        else
            QVERIFY(QFile::copy(QString::fromLocal8Bit(ZELVO_FAKESERVER), program));

        QProcess server;
        server.setWorkingDirectory(v.place(folder));
        server.start(program, QStringList());
        QVERIFY(server.waitForStarted());
        if (mainsPidFile)
            v.fx.write("/main/logs/main.pid", QByteArray::number(server.processId()) + "\n");
        if (folderGone)
            QVERIFY(QDir(v.place(folder)).removeRecursively());

        const QVector<packageprocesses::Process> procs = packageprocesses::running("srv");
        QCOMPARE(procs.size(), found ? 1 : 0);
        if (found) {
            QCOMPARE(procs.first().pid, server.processId());
            QCOMPARE(procs.first().program, QString("srv.exe"));
        }
        server.kill();
        server.waitForFinished();
    }

    // A description that names the panel's own program, which runs in the
    // root: the panel is no server of the package (a stop would kill it).
    void neverThePanel()
    {
        TwoVersions v;
        v.fx.package("srv",
                     QJsonObject{{"process", QJsonArray{QFileInfo(QCoreApplication::applicationFilePath()).fileName()}},
                                 {"stop_commands", QJsonObject{{"windows", "get_pid"}}}});
        const QString old = QDir::currentPath();
        QDir::setCurrent(v.fx.root());
        const QVector<packageprocesses::Process> procs = packageprocesses::running("srv");
        QDir::setCurrent(old);
        QVERIFY(procs.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPackageProcesses)
#include "tst_packageprocesses.moc"
