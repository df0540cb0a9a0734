// The real program quit as a user quits it: a click on the close button of a
// window on a virtual display, or a signal while a box is open. Whatever way
// the quit takes, the program ends with exit code 1, leaves neither the port
// nor the shared-memory segment behind, and the next start stays up.
#include "mainwindow/placement.h"
#include "support/fixture.h"
#include "support/stackapps.h"
#include "devkit/vendorserver.h"

#include <QJsonDocument>
#include <QSharedMemory>
#include <QStandardPaths>
#include <QTcpServer>
#include <QtTest>

#include <csignal>

namespace {
bool holdsPort()
{
    QTcpServer probe;
    return !probe.listen(QHostAddress("127.0.0.1"), 60800);
}

// A virtual display of its own, for as long as the object lives.
struct Display
{
    QProcess xvfb;
    QString name;
    Display()
    {
        xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        if (!xvfb.waitForStarted(30000))
            return;
        QElapsedTimer t;
        t.start();
        while (!xvfb.canReadLine() && t.elapsed() < 60000)
            xvfb.waitForReadyRead(200);
        const QByteArray n = xvfb.readLine().trimmed();
        if (!n.isEmpty())
            name = ":" + QString::fromLatin1(n);
    }
    ~Display()
    {
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }
    bool xdotool(const QStringList &args) const
    {
        QProcess x;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", name);
        x.setProcessEnvironment(env);
        x.start("xdotool", args);
        return x.waitForFinished(30000) && x.exitCode() == 0;
    }
    bool shows(const QString &title) const { return xdotool({"search", "--onlyvisible", "--name", title}); }
    bool click(const QPoint &at) const
    {
        return xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    }
};

void launch(QProcess &p, const Fixture &fx, const Display &d)
{
    p.setWorkingDirectory(fx.root());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", d.name);
    p.setProcessEnvironment(env);
    p.start(QString::fromLocal8Bit(ZELVO_BINARY), QStringList());
    QVERIFY(p.waitForStarted());
}

// A display, an install root and a vendor that answers at once, so that
// the start-up waits end at their first tick.
struct Stage
{
    Display display;
    Fixture fx;
    VendorServer vendor;
    Stage()
    {
        vendor.route("/apps.php", 200, "{}");
        vendor.route("/update-binary.php", 200, "Your ZELVO is upto date");
        fx.ini("VendorApiUrl", vendor.baseUrl());
        for (const char *key : {"VendorMirrorUrl", "VendorImagesUrl", "VendorSiteUrl", "AutoInstallerUrl"})
            fx.ini(key, VendorServer::unusedAddress());
    }
};

// True while process pid runs (a zombie has ended).
bool runs(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int state = line.lastIndexOf(')') + 2;
    return state > 1 && state < line.size() && line.at(state) != 'Z';
}
} // namespace

class GuiQuit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
            QSKIP("needs Xvfb and xdotool (Debian packages xvfb, xdotool)");
    }

    // Close = "true" quits at once; otherwise the unanswered box quits by itself.
    void quitReleasesTheGuardsAndTheNextStartStaysUp_data()
    {
        QTest::addColumn<QString>("close");
        QTest::newRow("at once") << "true";
        QTest::newRow("countdown") << "";
    }
    void quitReleasesTheGuardsAndTheNextStartStaysUp()
    {
        QFETCH(QString, close);
        Stage stage;
        const Display &display = stage.display;
        const Fixture &fx = stage.fx;
        QVERIFY(!display.name.isEmpty());
        fx.ini("Close", close);

        QProcess zelvo;
        launch(zelvo, fx, display);
        QTRY_VERIFY_WITH_TIMEOUT(holdsPort() || zelvo.state() != QProcess::Running, 60000);
        if (zelvo.state() != QProcess::Running)
            qWarning() << "ended:" << zelvo.exitCode() << zelvo.readAllStandardError();
        QVERIFY(holdsPort());
        // The window is placed in the bottom-right corner; its close button is
        // the top panel's right-most 30 by 30 pixels.
        const QPoint corner = bottomRightPosition(QRect(0, 0, 1024, 768));
        QTRY_VERIFY_WITH_TIMEOUT(display.shows("Brenvalitor ZELVO"), 60000);
        QVERIFY(display.click(corner + QPoint(300, 15)));
        QTRY_VERIFY_WITH_TIMEOUT(zelvo.state() == QProcess::NotRunning, 60000);
        QCOMPARE(zelvo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(zelvo.exitCode(), 1);
        QVERIFY(!holdsPort());
        QSharedMemory segment("iwwoqwa");
        QVERIFY(!segment.attach());

        QProcess again;
        launch(again, fx, display);
        QTRY_VERIFY_WITH_TIMEOUT(holdsPort(), 60000);
        QTest::qWait(500);
        QCOMPARE(again.state(), QProcess::Running);
        again.terminate();
        QVERIFY(again.waitForFinished(60000));
    }

    // A box that opens by itself while the panel starts, then a SIGTERM
    // (Ctrl-C in the demo's terminal, a logout): the panel ends as Quit
    // does, with exit code 1, the server it started stopped, and neither a
    // crash nor a sanitizer's report.
    void signalWithABoxOpen_data()
    {
        QTest::addColumn<QString>("box"); // which one, and the title the display shows
        QTest::newRow("a start's port conflict") << "Error";
        QTest::newRow("the update question") << "Update";
        // Asked when the installer's download information could not be had.
        QTest::newRow("the first-run installer's question") << "Internet connection could not be established!!";
    }
    void signalWithABoxOpen()
    {
        QFETCH(QString, box);
        Stage stage;
        const Display &display = stage.display;
        const Fixture &fx = stage.fx;
        VendorServer &vendor = stage.vendor;
        QVERIFY(!display.name.isEmpty());
        // The web server starts with the panel; the box comes after it.
        stackapps::write(fx);
        fx.ini("Apache HTTP", "true");
        QTcpServer taken;
        if (box == "Error") {
            // The database server's start fails on the web server's port.
            QVERIFY(taken.listen(QHostAddress::AnyIPv4));
            const QByteArray port = QByteArray::number(taken.serverPort());
            fx.write("/apache/zelvo/httpd.conf", "Listen " + port + "\n");
            fx.write("/mysql/bin/mysqld.exe.opts", "--port " + port);
            fx.ini("MySQL Server", "true");
        } else if (box == "Update") {
            fx.ini("Update", "true");
            vendor.route("/update-binary.php", 200,
                         QJsonDocument(QJsonObject{{"version", "99.0"}, {"link", vendor.baseUrl() + "/update.zip"}})
                                 .toJson());
        } else {
            fx.ini("AutoInstallerUrl", vendor.baseUrl());
            fx.write("/zelvo/data/run1.txt", "");
            fx.catalogue(QJsonObject());
            vendor.route("/updates.php?version=latest&panel=zelvo&in=json", 500, "");
        }

        QProcess zelvo;
        zelvo.setProcessChannelMode(QProcess::SeparateChannels);
        launch(zelvo, fx, display);
        // Timed by the clock: each look at the display takes a while.
        QVERIFY(QTest::qWaitFor([&] { return display.shows(box) || zelvo.state() != QProcess::Running; }, 60000));
        QVERIFY2(zelvo.state() == QProcess::Running, zelvo.readAllStandardError().constData());
        qint64 server = 0;
        QTRY_VERIFY_WITH_TIMEOUT(runs(server = fx.read("/apache/logs/httpd.pid").trimmed().toLongLong()), 60000);
        ::kill(pid_t(zelvo.processId()), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(zelvo.state() == QProcess::NotRunning, 60000);
        const QByteArray said = zelvo.readAllStandardError();
        QVERIFY2(zelvo.exitStatus() == QProcess::NormalExit, said.constData());
        QCOMPARE(zelvo.exitCode(), 1);
        QVERIFY2(!said.contains("Sanitizer") && !said.contains("runtime error"), said.constData());
        QTRY_VERIFY_WITH_TIMEOUT(!runs(server), 30000);
        QVERIFY(!holdsPort());
    }
};

QTEST_GUILESS_MAIN(GuiQuit)
#include "gui_quit.moc"
