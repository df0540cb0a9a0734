// The real program quit as a user quits it: a click on the close button of a
// window on a virtual display. Whatever way the quit takes, the program ends
// with exit code 1, leaves neither the port nor the shared-memory segment
// behind, and the next start stays up.
#include "mainwindow/placement.h"
#include "support/fixture.h"
#include "devkit/vendorserver.h"

#include <QSharedMemory>
#include <QStandardPaths>
#include <QTcpServer>
#include <QtTest>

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
        Display display;
        QVERIFY(!display.name.isEmpty());
        Fixture fx;
        // The vendor answers at once, so the start-up waits end at their first tick.
        VendorServer vendor;
        vendor.route("/apps.php", 200, "{}");
        vendor.route("/update-binary.php", 200, "Your ZELVO is upto date");
        fx.ini("VendorApiUrl", vendor.baseUrl());
        for (const char *key : {"VendorMirrorUrl", "VendorImagesUrl", "VendorSiteUrl", "AutoInstallerUrl"})
            fx.ini(key, VendorServer::unusedAddress());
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
};

QTEST_GUILESS_MAIN(GuiQuit)
#include "gui_quit.moc"
