// The real program as a user starts it: one instance at a time, and a crash
// or a quit never locks the next start out; a termination signal at any
// moment of the start-up ends it as Quit does.
#include "devkit/vendorserver.h"
#include "support/fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSharedMemory>
#include <QTcpServer>
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Starts zelvo in root; returns once it runs (or has ended).
void launch(QProcess &p, const QString &root)
{
    p.setWorkingDirectory(root);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(QString::fromLocal8Bit(ZELVO_BINARY), QStringList());
    QVERIFY(p.waitForStarted());
}

// True once the running instance holds its port.
bool holdsPort()
{
    QTcpServer probe;
    return !probe.listen(QHostAddress("127.0.0.1"), 60800);
}

// The same without taking the port for a moment, so that it can be asked
// as often as need be while an instance starts: a connection is accepted
// once the port is held. It comes from another loopback address, since a
// connection from the port's own address whose ephemeral port happens to be
// the port itself connects to itself.
bool acceptsOnPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from = {};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_port = htons(60800);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool held = ::bind(fd, reinterpret_cast<const sockaddr *>(&from), sizeof from) == 0 &&
                      ::connect(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) == 0;
    ::close(fd);
    return held;
}

// Waits until p holds the port (true) or has ended, serving the test's
// vendor meanwhile.
bool portHeldBy(QProcess &p)
{
    QElapsedTimer t;
    t.start();
    while (!acceptsOnPort()) {
        if (p.state() != QProcess::Running || t.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents();
    }
    return true;
}

// p ended as Quit ends it: exit code 1, no crash, both guards released.
void endedAsQuit(QProcess &p)
{
    QVERIFY2(p.state() == QProcess::NotRunning || p.waitForFinished(60000), "still runs");
    const QByteArray said = p.readAllStandardError();
    QVERIFY2(p.exitStatus() == QProcess::NormalExit,
             qPrintable(QString("ended by signal %1: %2").arg(p.exitCode()).arg(QString(said))));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(!said.contains("Could not bind"));
    QVERIFY(!holdsPort());
    QSharedMemory segment("iwwoqwa");
    QVERIFY(!segment.attach());
}

// A catalogue that takes a while to store and to build the form from.
QByteArray largeCatalogue()
{
    static QByteArray bytes;
    if (bytes.isEmpty()) {
        QJsonObject entries;
        for (int i = 0; i < 60000; ++i)
            entries[QString::number(i)] = QJsonObject{{"name", QString("pkg%1").arg(i)},
                                                      {"group_type", "php"},
                                                      {"version", "1.0"},
                                                      {"fullname", QString("Package %1").arg(i)}};
        bytes = QJsonDocument(entries).toJson();
    }
    return bytes;
}

// Every transfer of the vendor's hosts goes to vendor.
void pointAt(const Fixture &fx, const VendorServer &vendor)
{
    for (const char *key : {"VendorApiUrl", "VendorMirrorUrl", "VendorImagesUrl", "VendorSiteUrl", "AutoInstallerUrl"})
        fx.ini(key, vendor.baseUrl());
}
} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    // A panel running on this machine holds the guards every case here needs.
    void init()
    {
        if (holdsPort())
            QSKIP("another instance holds the single-instance port");
    }

    void secondInstanceExitsZero()
    {
        Fixture fx;
        QProcess first;
        launch(first, fx.root());
        QTRY_VERIFY_WITH_TIMEOUT(holdsPort(), 60000);
        QProcess second;
        launch(second, fx.root());
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        QVERIFY(first.waitForFinished(60000));
    }

    void killedInstanceDoesNotBlockTheNext()
    {
        Fixture fx;
        QProcess first;
        launch(first, fx.root());
        QTRY_VERIFY_WITH_TIMEOUT(holdsPort(), 60000);
        first.kill(); // SIGKILL: no destructor runs, the segment stays behind
        QVERIFY(first.waitForFinished(60000));

        QProcess again;
        launch(again, fx.root());
        QTRY_VERIFY_WITH_TIMEOUT(holdsPort(), 60000);
        QCOMPARE(again.state(), QProcess::Running);
        again.terminate();
        QVERIFY(again.waitForFinished(60000));
        QCOMPARE(again.exitCode(), 1); // SIGTERM quits as Quit does
    }

    void quitReleasesBothGuards()
    {
        Fixture fx;
        QProcess first;
        launch(first, fx.root());
        QTRY_VERIFY_WITH_TIMEOUT(holdsPort(), 60000);
        first.terminate();
        QVERIFY(first.waitForFinished(60000));
        QVERIFY(!holdsPort());
        QSharedMemory segment("iwwoqwa");
        QVERIFY(!segment.attach());

        QProcess again;
        launch(again, fx.root());
        QTRY_VERIFY_WITH_TIMEOUT(holdsPort(), 60000);
        again.terminate();
        QVERIFY(again.waitForFinished(60000));
    }

    // The start-up's sweep of a root with many package folders runs right
    // after the guards are taken: a signal then, or while they are taken,
    // ends the panel before anything starts.
    void signalAsSoonAsThePortIsHeld()
    {
        Fixture fx;
        VendorServer vendor;
        pointAt(fx, vendor);
        for (int i = 0; i < 3000; ++i) {
            const QString folder = QString("/packages/pkg%1/").arg(i);
            fx.write(folder + "info.json", "{}");
            fx.write(folder + ".zelvo-part-" + QString::number(i), "cut");
        }
        for (int round = 0; round < 6; ++round) {
            QProcess p;
            launch(p, fx.root());
            QVERIFY(portHeldBy(p));
            ::kill(pid_t(p.processId()), SIGTERM);
            endedAsQuit(p);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // A signal while the constructor waits for the catalogue, the missing
    // descriptions or the update check, or between its waits (when the form
    // is built from a large catalogue and a signal is served only as the
    // update check has just been sent): the waits end, the transfers are cut
    // and the panel ends with exit code 1.
    void signalDuringTheStartUpWaits_data()
    {
        QTest::addColumn<QString>("vendorKind");
        QTest::addColumn<int>("afterMs"); // after the vendor was asked for the catalogue
        for (int ms : {0, 300, 800, 1500, 3000, 6000})
            QTest::addRow("silent vendor, %d ms", ms) << "silent" << ms;
        for (int ms : {0, 100, 300, 600, 900, 1000, 1100, 1200, 1300, 1400, 1500, 1700, 1900, 2200, 2600, 3500})
            QTest::addRow("large catalogue, silent update check, %d ms", ms) << "large" << ms;
    }
    void signalDuringTheStartUpWaits()
    {
        QFETCH(QString, vendorKind);
        QFETCH(int, afterMs);
        Fixture fx;
        VendorServer vendor;
        pointAt(fx, vendor);
        VendorServer::Response silent;
        silent.silent = true;
        vendor.route("/update-binary.php", silent);
        if (vendorKind == "silent") {
            vendor.route("/apps.php", silent);
            vendor.route("/giveapp.php", silent);
            // Installed packages without a description: the queue asks for them.
            QJsonObject records;
            for (int i = 0; i < 3; ++i)
                records[QString("a%1").arg(i)] =
                        QJsonObject{{"name", QString("pkg%1").arg(i)}, {"aid", QString::number(i)}, {"type", "app"}};
            fx.registry(records);
        } else {
            vendor.route("/apps.php", 200, largeCatalogue());
        }
        QElapsedTimer clock;
        qint64 askedAt = -1;
        connect(&vendor, &VendorServer::requested, this, [&](const QString &target) {
            if (target.startsWith("/apps.php") && askedAt < 0)
                askedAt = clock.elapsed();
        });

        QProcess p;
        clock.start();
        launch(p, fx.root());
        QTRY_VERIFY_WITH_TIMEOUT(askedAt >= 0 || p.state() != QProcess::Running, 60000);
        QTest::qWait(afterMs);
        QCOMPARE(p.state(), QProcess::Running);
        ::kill(pid_t(p.processId()), SIGTERM);
        // The vendor stays live while the panel ends.
        QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, 60000);
        endedAsQuit(p);
    }

    void takenPortEndsWithOne()
    {
        Fixture fx;
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress("127.0.0.1"), 60800));
        QProcess p;
        launch(p, fx.root());
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().contains("[main] Could not bind to port. Another instance running..."));
        QSharedMemory segment("iwwoqwa");
        QVERIFY(!segment.attach());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "gui_single_instance.moc"
