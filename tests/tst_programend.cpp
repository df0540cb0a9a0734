// Every way the panel ends (Quit, X, the tray, the countdown, the signal
// road, main's return) ends its transfers, network threads and worker jobs
// before the statics go: the panel runs in a process of its own, which
// tells what still stood when it was about to end.
#include "support/fixture.h"
#include "devkit/vendorserver.h"

#include <QProcess>
#include <QtTest>

class TestProgramEnd : public QObject
{
    Q_OBJECT
private slots:
    void everyWayOutEndsTheThreadsFirst_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("code");
        for (const char *way : {"button", "close", "tray", "countdown", "signal"})
            QTest::newRow(way) << way << 1;
        QTest::newRow("main's return") << "return" << 0;
    }
    void everyWayOutEndsTheThreadsFirst()
    {
        QFETCH(QString, way);
        QFETCH(int, code);
        Fixture fx;
        VendorServer vendor;
        VendorServer::Response silent;
        silent.silent = true;
        vendor.route("/quiet", silent);
        vendor.route("/update-binary.php", 200, "Your ZELVO is upto date");
        for (const char *key : {"VendorApiUrl", "VendorMirrorUrl", "VendorImagesUrl", "AutoInstallerUrl"})
            fx.ini(key, vendor.baseUrl());
        if (way != "countdown")
            fx.ini("Close", "true");
        fx.registry(QJsonObject());

        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QString::fromLocal8Bit(ZELVO_ENDSTEP), {fx.root(), way, vendor.baseUrl() + "/quiet"});
        QVERIFY(p.waitForStarted());
        // The transfers are held open while the panel ends: the vendor answers here.
        QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, 120000);
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(vendor.count("/quiet"), 2);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
                 QString("code=%1 statics=1 windows=0 transfers=0 managers=0 jobs=0").arg(code));
    }
};

QTEST_GUILESS_MAIN(TestProgramEnd)
#include "tst_programend.moc"
