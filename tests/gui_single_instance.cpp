// The real program as a user starts it: one instance at a time, and a crash
// or a quit never locks the next start out.
#include "support/fixture.h"

#include <QSharedMemory>
#include <QTcpServer>
#include <QtTest>

#include <csignal>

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
