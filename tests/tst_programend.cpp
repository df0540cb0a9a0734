// Every way the panel ends (Quit, X, the tray, the countdown, the signal
// road, main's return), also from inside an open box, ends its transfers,
// network threads and worker jobs before the statics go: the panel runs in
// a process of its own, which tells what still stood when it was about to
// end.
#include "support/fixture.h"
#include "support/stackapps.h"
#include "devkit/vendorserver.h"

#include <QProcess>
#include <QTcpServer>
#include <QtTest>

namespace {
// An install root whose vendor answers the update check at once; quitting
// asks nothing unless the way out is the countdown.
struct EndRoot
{
    Fixture fx;
    VendorServer vendor;
    explicit EndRoot(const QString &way)
    {
        VendorServer::Response silent;
        silent.silent = true;
        vendor.route("/quiet", silent);
        vendor.route("/update-binary.php", 200, "Your ZELVO is upto date");
        for (const char *key : {"VendorApiUrl", "VendorMirrorUrl", "VendorImagesUrl", "AutoInstallerUrl"})
            fx.ini(key, vendor.baseUrl());
        if (way != "countdown")
            fx.ini("Close", "true");
    }

    // Runs the panel to its end by way, from inside box when one is named,
    // and returns the line it tells.
    QString endBy(const QString &way, const QString &box = QString())
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{fx.root(), way, vendor.baseUrl() + "/quiet"};
        if (!box.isEmpty())
            args << box;
        p.start(QString::fromLocal8Bit(ZELVO_ENDSTEP), args);
        if (!p.waitForStarted())
            return "not started";
        // The way out is taken only once both of the panel's transfers are
        // held open by the vendor, however long a busy machine takes.
        const int before = vendor.count("/quiet");
        if (!QTest::qWaitFor([&] { return vendor.count("/quiet") >= before + 2 || p.state() == QProcess::NotRunning; },
                             120000))
            return "its transfers never came";
        p.write("go\n");
        // The transfers are held open while the panel ends: the vendor answers here.
        if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 120000))
            return "still runs";
        if (p.exitStatus() != QProcess::NormalExit)
            return QString("crashed, signal %1").arg(p.exitCode());
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
};
} // namespace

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
        EndRoot r(way);
        r.fx.registry(QJsonObject());

        QCOMPARE(r.endBy(way), QString("code=%1 statics=1 windows=0 boxes=0 transfers=0 managers=0 jobs=0").arg(code));
        QCOMPARE(r.vendor.count("/quiet"), 2);
    }

    // The roads that come while a box or a dialog is open (a signal, the
    // tray, the countdown) come from inside its event loop, the box often
    // on the stack of the code that asks: it is closed, the windows go and
    // the panel ends with the code Quit gives.
    void aBoxOpenAtTheEnd_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("way");
        for (const char *box : {"port conflict", "saved extensions", "restore question", "file dialog"})
            for (const char *way : {"signal", "tray", "countdown"})
                QTest::addRow("%s, %s", box, way) << box << way;
    }
    void aBoxOpenAtTheEnd()
    {
        QFETCH(QString, box);
        QFETCH(QString, way);
        EndRoot r(way);
        stackapps::write(r.fx);
        // The database server's start fails on the web server's port.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::AnyIPv4));
        const QByteArray port = QByteArray::number(taken.serverPort());
        r.fx.write("/apache/zelvo/httpd.conf", "Listen " + port + "\n");
        r.fx.write("/mysql/bin/mysqld.exe.opts", "--port " + port);
        stackapps::phpExtensions(r.fx, ";extension=curl.so\n", {"curl.so"});

        QCOMPARE(r.endBy(way, box), QString("code=1 statics=1 windows=0 boxes=0 transfers=0 managers=0 jobs=0"));
    }
};

QTEST_GUILESS_MAIN(TestProgramEnd)
#include "tst_programend.moc"
