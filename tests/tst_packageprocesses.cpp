// Which running processes are a package's: by name, and by where they run
// from (the program, else the working folder) under the install root, by
// the pid files and by their master, with another installed version of the
// same server beside it.
#include "platform/processes.h"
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
    // Each server runs a master and its worker (a fork of the same program):
    // the worker, whatever it shows of itself, is told as its master is.
    void running_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("folder"); // the master's working folder
        QTest::addColumn<QString>("workerFolder"); // the worker's; empty: the same
        QTest::addColumn<QString>("pidFiles"); // whose pid files name the master
        QTest::addColumn<bool>("folderGone"); // its working folder deleted under it
        QTest::addColumn<QString>("names"); // a file or folder its arguments name
        QTest::addColumn<QString>("found"); // "own", "in doubt" or "no"
        // clang-format off
        QTest::newRow("its own program")                    << "%root/srv/bin/srv.exe" << "%outside/work" << "" << "" << false << "" << "own";
        // Where a machine's program works proves nothing (a user's shell may
        // sit there): it keeps the files from being touched, unsignalled.
        QTest::newRow("a machine's program, in its folder") << "%outside/srv.exe" << "%root/srv/data" << "" << "" << false << "" << "in doubt";
        QTest::newRow("... its working folder deleted")     << "%outside/srv.exe" << "%root/srv/data" << "" << "" << true  << "" << "in doubt";
        QTest::newRow("... its worker in the root")         << "%outside/srv.exe" << "%root/srv/data" << "%root" << "" << false << "" << "in doubt";
        QTest::newRow("a machine's program naming its folder") << "%outside/srv.exe" << "%outside/work" << "" << "" << false << "%root/srv/data" << "own";
        QTest::newRow("... its worker in the root")         << "%outside/srv.exe" << "%outside/work" << "%root" << "" << false << "%root/srv/data" << "own";
        QTest::newRow("a machine's program, in the root")   << "%outside/srv.exe" << "%root" << "" << ""          << false << "" << "in doubt";
        // A pid file proves nothing of a machine's program that only works
        // in the root (a user's shell may have started it there).
        QTest::newRow("... named by its own pid file")      << "%outside/srv.exe" << "%root" << "" << "srv"       << false << "" << "in doubt";
        QTest::newRow("... named by the other's pid file")  << "%outside/srv.exe" << "%root" << "" << "main"      << false << "" << "in doubt";
        QTest::newRow("... named by both pid files")        << "%outside/srv.exe" << "%root" << "" << "srv main"  << false << "" << "in doubt";
        QTest::newRow("the other version's program")        << "%root/main/bin/srv.exe" << "%root" << "" << ""    << false << "" << "no";
        QTest::newRow("a machine's program, in the other's folder") << "%outside/srv.exe" << "%root/main/data" << "" << "" << false << "" << "in doubt";
        QTest::newRow("a machine's program naming the other's folder") << "%outside/srv.exe" << "%root" << "" << "" << false << "%root/main/data" << "no";
        QTest::newRow("... its worker in the root")         << "%outside/srv.exe" << "%outside/work" << "%root" << "" << false << "%root/main/data" << "no";
        QTest::newRow("nothing under the root")             << "%outside/srv.exe" << "%outside/work" << "" << ""  << false << "" << "no";
        // clang-format on
    }
    void running()
    {
        QFETCH(QString, program);
        QFETCH(QString, folder);
        QFETCH(QString, workerFolder);
        QFETCH(QString, pidFiles);
        QFETCH(bool, folderGone);
        QFETCH(QString, names);
        QFETCH(QString, found);
        TwoVersions v;
        program = v.place(program);
        if (program.startsWith(v.fx.root()))
            v.fx.installFakeServer(program.mid(v.fx.root().size()));
        else
            QVERIFY(QFile::copy(QString::fromLocal8Bit(ZELVO_FAKESERVER), program));

        QProcess server;
        server.setWorkingDirectory(v.place(folder));
        QStringList arguments =
                workerFolder.isEmpty() ? QStringList{"--worker"} : QStringList{"--worker-in", v.place(workerFolder)};
        if (!names.isEmpty())
            arguments << v.place(names);
        server.start(program, arguments);
        QVERIFY(server.waitForStarted());
        QList<qint64> both;
        QTRY_VERIFY((both = platform::processTree(server.processId())).size() == 2);
        for (const QString &owner : pidFiles.split(' ', Qt::SkipEmptyParts))
            v.fx.write("/" + owner + "/logs/" + owner + ".pid", QByteArray::number(server.processId()) + "\n");
        if (folderGone)
            QVERIFY(QDir(v.place(folder)).removeRecursively());

        QMap<qint64, bool> procs; // pid -> own
        for (const packageprocesses::Process &p : packageprocesses::running("srv")) {
            QCOMPARE(p.program, QString("srv.exe"));
            procs.insert(p.pid, p.own);
        }
        if (found == "no")
            QCOMPARE(procs, (QMap<qint64, bool>()));
        else
            QCOMPARE(procs, (QMap<qint64, bool>{{both.at(0), found == "own"}, {both.at(1), found == "own"}}));
        platform::killProcessTree(server.processId());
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
