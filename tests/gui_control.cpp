// The main window's rows, tray actions and port-conflict box driven by their
// widgets, on a fixture root with the fake server program.
#include "dialogs/extension.h"
#include "dialogs/zelstart.h"
#include "mainwindow/zelvo.h"
#include "mainwindow/zelvoform.h"
#include "platform/platform.h"
#include "stack/globals.h"
#include "stack/packageinfo.h"
#include "stack/queuedrun.h"
#include "support/fakesystemctl.h"
#include "support/fixture.h"
#include "support/gui/boxanswerer.h"
#include "support/gui/mainpanel.h"
#include "support/gui/rows.h"
#include "support/stackapps.h"
#include "support/timingoverride.h"
#include "devkit/vendorserver.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QJsonArray>
#include <QLabel>
#include <QStandardItemModel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
using stackapps::hostPid;

// An install root with a web server (stopped by pid file), a database server
// (stopped by its own command) and a PHP row, and the window built on it.
struct Panel : MainPanel
{
    explicit Panel(const QString &apacheStart = stackapps::kDefaultApacheStart) { stackapps::write(fx, apacheStart); }
    QString label(int i) { return rowWidget<QLabel>(ui(), "appStatusLabels", i)->text(); }
    QAction *action(const QString &text)
    {
        for (QAction *a : w->findChildren<QAction *>())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    // "S" enabled / "-" disabled for start all, stop all, restart all.
    QString trayState()
    {
        QString s;
        for (const char *t : {"&Start all apps", "&Stop all apps", "&Restart all apps"})
            s += action(t)->isEnabled() ? "S" : "-";
        return s;
    }
    qint64 pidOf(const QString &rel) const { return fx.read(rel).trimmed().toLongLong(); }
};

template<typename T> QList<T *> visible(const QWidget &parent)
{
    QList<T *> out;
    for (T *t : parent.findChildren<T *>())
        if (t->isVisible())
            out << t;
    return out;
}

// The window's one-second timer, which refreshes the rows; null when not running.
QTimer *mainTimerOf(const Zelvo &w)
{
    for (QTimer *t : w.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
        if (t->interval() == 1000 && t->isActive())
            return t;
    return nullptr;
}

QStringList texts(const QList<QAction *> &actions)
{
    QStringList t;
    for (QAction *a : actions)
        t << (a->isSeparator() ? QString("--") : a->text());
    return t;
}
} // namespace

class GuiControl : public QObject
{
    Q_OBJECT
    TimingOverride timing;

private slots:
    void initTestCase()
    {
        timing.statusTries(300).waits(2, 20); // 30 s before a state counts as never reached
    }
    void cleanup() { platform::setAdministratorOverride(std::nullopt); }

    void rowStartsStopsAndRestarts()
    {
        Panel p;
        Zelvo &w = p.open();
        QCOMPARE(p.label(0), QString("Stopped"));
        QVERIFY(rowButton(p.ui(), "appStartButtons", 0)->isVisible());

        rowButton(p.ui(), "appStartButtons", 0)->click();
        QVERIFY(p.log().contains("Apache HTTP Started"));
        QTRY_COMPARE_WITH_TIMEOUT(p.label(0), QString("Running"), 60000);
        QCOMPARE(rowWidget<QLabel>(p.ui(), "appStatusLabels", 0)->styleSheet(), QString("color:green"));
        QVERIFY(!rowButton(p.ui(), "appStartButtons", 0)->isVisible());
        QVERIFY(rowButton(p.ui(), "appStopButtons", 0)->isVisible());

        rowButton(p.ui(), "appStopButtons", 0)->click();
        QVERIFY(p.log().contains("Apache HTTP Stopped"));
        QTRY_COMPARE_WITH_TIMEOUT(p.label(0), QString("Stopped"), 60000);
        QCOMPARE(rowWidget<QLabel>(p.ui(), "appStatusLabels", 0)->styleSheet(), QString("color:red;"));
        QVERIFY(rowButton(p.ui(), "appStartButtons", 0)->isVisible());

        rowButton(p.ui(), "appStartButtons", 1)->click();
        QTRY_COMPARE_WITH_TIMEOUT(p.label(1), QString("Running"), 60000);
        const QString pidFile = "/mysql/data/" + hostPid();
        const qint64 before = p.pidOf(pidFile);
        rowButton(p.ui(), "appRestartButtons", 1)->click();
        QVERIFY(p.log().contains("MySQL Server Restarted"));
        QTRY_VERIFY(p.pidOf(pidFile) > 0 && p.pidOf(pidFile) != before);
        QTRY_COMPARE_WITH_TIMEOUT(p.label(1), QString("Running"), 60000);
        Q_UNUSED(w);
    }

    // A database that takes longer than the row's wait to shut down: its
    // row says so, its switch keeps the stop's face, and once it has ended
    // by itself the row says Stopped.
    void databaseRowSaysItShutsDown()
    {
        Panel p;
        p.fx.write("/mysql/bin/mysqld.exe.opts", "--stop-takes 4000");
        Zelvo &w = p.open();
        rowButton(p.ui(), "appStartButtons", 1)->click();
        QTRY_COMPARE_WITH_TIMEOUT(p.label(1), QString("Running"), 60000);
        TimingOverride wait;
        wait.statusTries(10);
        QStringList seen;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            const QString now = p.label(1) + (rowButton(p.ui(), "appStopButtons", 1)->isVisible() ? " (stop)" : "");
            if (seen.isEmpty() || seen.last() != now)
                seen << now;
        });
        look.start(50);
        rowButton(p.ui(), "appStopButtons", 1)->click();
        QVERIFY2(seen.contains("Shutting down (stop)"), qPrintable(seen.join(", ")));
        QVERIFY(p.log().contains("MySQL Server still shuts down; waiting for it to end"));
        QVERIFY(p.log().contains("MySQL Server Stopped"));
        QTRY_COMPARE_WITH_TIMEOUT(p.label(1), QString("Stopped"), 60000);
        QCOMPARE(p.fx.read("/mysql/bin/mysqld.exe.signals"), QByteArray("TERM\nEND\n"));
        Q_UNUSED(w);
    }

    // While Apache restarts through its service, its switch offers the stop
    // though the running test reads the new server stopped until its pid file
    // is there; a click on it then stops the unit, and the restart says nothing.
    void switchOffersTheStopThroughAServiceRestart()
    {
        FakeSystemctl sc;
        Panel p;
        TimingOverride longer;
        longer.statusTries(100);
        // A tick of the main timer comes before the new server's pid file.
        const QString unit = stackapps::serviceModeApache(p.fx, sc, 3);
        p.open();
        rowButton(p.ui(), "appStartButtons", 0)->click();
        QVERIFY(p.log().contains("apache Started"));
        QTRY_VERIFY(rowButton(p.ui(), "appStopButtons", 0)->isVisible());

        const int callsBefore = sc.calls().size();
        QElapsedTimer sinceRequest;
        QString face; // of the switch the user clicks
        QTimer user;
        connect(&user, &QTimer::timeout, this, [&] {
            if (!face.isEmpty() || !sc.calls().mid(callsBefore).contains("restart --no-block " + unit))
                return;
            if (!sinceRequest.isValid())
                sinceRequest.start();
            if (sinceRequest.elapsed() < 1500)
                return;
            face = clickRowSwitch(p.ui(), 0);
        });
        user.start(20);
        rowButton(p.ui(), "appRestartButtons", 0)->click();
        user.stop();
        QCOMPARE(face, QString("stop"));
        QCOMPARE(sc.state(unit), QString("inactive"));
        QCOMPARE(p.log().filter("apache ").mid(1), QStringList{"apache Stopped"});
        QVERIFY2(p.log().filter("could not be started").isEmpty(), qPrintable(p.log().join("\n")));
        QVERIFY(rowButton(p.ui(), "appStartButtons", 0)->isVisible());
    }

    // Through a process-mode restart, from its stop through its pause, the
    // switch offers the stop though the server is down; a click on it ends
    // the restart with the server stopped, and nothing starts it again.
    void switchOffersTheStopThroughAProcessRestart()
    {
        Panel p;
        p.open();
        rowButton(p.ui(), "appStartButtons", 0)->click();
        QVERIFY(p.log().contains("Apache HTTP Started"));
        QTRY_VERIFY(rowButton(p.ui(), "appStopButtons", 0)->isVisible());

        QString face; // of the switch the user clicks
        QElapsedTimer sinceRestart;
        QTimer user;
        connect(&user, &QTimer::timeout, this, [&] {
            // In the pause, a tick of the main timer after the old server went.
            if (face.isEmpty() && sinceRestart.elapsed() >= 1500 && !QFile::exists(p.fx.path("/apache/logs/httpd.pid")))
                face = clickRowSwitch(p.ui(), 0);
        });
        user.start(20);
        sinceRestart.start();
        rowButton(p.ui(), "appRestartButtons", 0)->click();
        user.stop();
        QCOMPARE(face, QString("stop"));
        QCOMPARE(p.log().filter("Apache HTTP ").mid(1), QStringList{"Apache HTTP Stopped"});
        QCOMPARE(p.fx.read("/apache/bin/httpd.exe.args").count('\n'), 1);
        QVERIFY(!QFile::exists(p.fx.path("/apache/logs/httpd.pid")));
        QTRY_VERIFY(rowButton(p.ui(), "appStartButtons", 0)->isVisible());
        QCOMPARE(p.label(0), QString("Stopped"));
    }

    // A start or a stop shows on its row's switch and label as soon as it is
    // said, so that the next click lands on the face the user sees. The main
    // timer is held: only the said state can move the row. The web server
    // stops by its pid file, the database by its own command.
    void switchShowsTheStateOnceSaid_data()
    {
        QTest::addColumn<int>("app");
        QTest::addColumn<bool>("services");
        QTest::newRow("by pid file") << 0 << false;
        QTest::newRow("by command") << 1 << false;
        QTest::newRow("through the service") << 0 << true;
    }
    void switchShowsTheStateOnceSaid()
    {
        QFETCH(int, app);
        QFETCH(bool, services);
        FakeSystemctl sc;
        Panel p;
        if (services)
            stackapps::serviceModeApache(p.fx, sc, 0);
        QTimer *mainTimer = mainTimerOf(p.open());
        QVERIFY(mainTimer);
        mainTimer->stop();
        const QString name = services ? "apache" : p.ui().shownFullnames.value(app);
        // The face clicked, and the label the row shows once the click returns.
        const auto click = [&](const char *face, const char *label) {
            return clickRowSwitch(p.ui(), app) == face && p.label(app) == label;
        };
        QVERIFY2(click("start", "Running"), qPrintable(p.log().join('\n')));
        QVERIFY2(click("stop", "Stopped"), qPrintable(p.log().join('\n')));
        QVERIFY2(click("start", "Running"), qPrintable(p.log().join('\n')));
        QVERIFY(rowButton(p.ui(), "appStopButtons", app)->isVisible());
        QCOMPARE(p.log().filter(QRegularExpression("^" + name + " ")),
                 (QStringList{name + " Started", name + " Stopped", name + " Started"}));
    }

    // Apply in the default PHP's extensions editor restarts the web server
    // that runs, so its pages load the new set; a stopped one stays stopped.
    // The restart comes after the Apply's box, and an Apply during it (two
    // here, from another editor) restarts once more after it has ended.
    void extensionsApplyRestartsTheRunningWebServer()
    {
        Panel p;
        stackapps::phpExtensions(p.fx, ";extension=curl.so\n", {"curl.so", "gd.so"});
        Zelvo &w = p.open();
        BoxAnswerer boxes(QMessageBox::No);
        const QString box = "Extension|Configuration is saved, Do you want to close this window";
        const auto apply = [&](const QString &lib) {
            p.action("PHP 8 Extension")->trigger();
            extension *e = visible<extension>(w).value(0);
            QVERIFY(e);
            const QModelIndex at = e->extensionModel->findItems(lib).value(0)->index();
            const QRect r = e->ui->listView->visualRect(at);
            QTest::mouseClick(e->ui->listView->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 10, r.center().y()));
            e->ui->pushButton->click();
            e->close();
        };
        const QString pidFile = "/apache/logs/httpd.pid";
        // The web server's starts, each recorded by the fake server.
        const auto starts = [&] { return p.fx.read("/apache/bin/httpd.exe.args").count('\n'); };
        const auto restarts = [&] { return p.log().filter("Apache HTTP Restarted").size(); };

        apply("curl.so");
        QCOMPARE(p.fx.read("/php/php.ini"), QByteArray("extension=curl.so\n"));
        QTest::qWait(200);
        QVERIFY2(!p.log().join('\n').contains("Apache HTTP"), qPrintable(p.log().join('\n')));
        QCOMPARE(p.label(0), QString("Stopped"));

        rowButton(p.ui(), "appStartButtons", 0)->click();
        QTRY_COMPARE_WITH_TIMEOUT(p.label(0), QString("Running"), 60000);
        const qint64 before = p.pidOf(pidFile);
        QCOMPARE(starts(), 1);

        // Once the old server has gone and before the new one starts, the
        // user applies twice more; the first time the box closes the editor.
        bool appliedDuringRestart = false;
        QTimer during;
        during.setInterval(10);
        connect(&during, &QTimer::timeout, this, [&] {
            if (p.pidOf(pidFile) == before || starts() != 1)
                return;
            during.stop();
            boxes.setAnswer(QMessageBox::Yes);
            apply("gd.so");
            boxes.setAnswer(QMessageBox::No);
            apply("curl.so");
            // Neither Apply waited for a restart of its own.
            appliedDuringRestart = starts() == 1 && restarts() == 0;
        });
        during.start();

        apply("gd.so");
        QCOMPARE(p.fx.read("/php/php.ini"), QByteArray("extension=curl.so\n\nextension=gd.so"));
        // The box was shown and answered with the old server still running.
        QCOMPARE(boxes.seen(), QStringList({box, box}));
        QCOMPARE(p.pidOf(pidFile), before);
        QCOMPARE(restarts(), 0);
        QCOMPARE(starts(), 1);

        QTRY_COMPARE_WITH_TIMEOUT(restarts(), 2, 90000);
        QVERIFY(appliedDuringRestart);
        QCOMPARE(boxes.seen().size(), 4);
        QCOMPARE(p.fx.read("/php/php.ini"), QByteArray(";extension=curl.so\n\n;extension=gd.so"));
        // Two whole restarts, one after the other: a second one nested in the
        // first would start once and log "Restarted" twice.
        QCOMPARE(starts(), 3);
        QTRY_VERIFY(p.pidOf(pidFile) > 0 && p.pidOf(pidFile) != before);
        QTRY_COMPARE_WITH_TIMEOUT(p.label(0), QString("Running"), 60000);
        // The two Applies during the first restart gave one more, not two:
        // a third would still be due or under way here, and counted once
        // it has ended.
        const QueuedRun *queue = w.findChild<QueuedRun *>();
        QVERIFY(queue);
        QTRY_VERIFY_WITH_TIMEOUT(queue->idle(), 90000);
        QCOMPARE(restarts(), 2);
        QCOMPARE(starts(), 3);
        rowButton(p.ui(), "appStopButtons", 0)->click();
        QTRY_COMPARE_WITH_TIMEOUT(p.label(0), QString("Stopped"), 60000);
    }

    void busyOverlayKeepsEveryRowControlOutOfReach()
    {
        Panel p;
        Zelvo &w = p.open();
        Ui::Zelvo &ui = p.ui();
        rowButton(p.ui(), "appSettingsButtons", 1)->click();
        QAbstractButton *restart = rowButton(ui, "appRestartButtons", 1); // the row's rightmost button
        QTRY_VERIFY(restart->isVisible());
        const QPoint at = restart->mapTo(&w, restart->rect().center());
        QCOMPARE(w.childAt(at), restart);

        w.showBusy(true);
        QVERIFY(w.childAt(at) != restart);
        // A click where the user sees the button, as the window dispatches it.
        QTest::mouseClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        restart->click(); // as a key press on the focused button would
        rowButton(ui, "appStartButtons", 1)->click();
        rowButton(ui, "appSettingsButtons", 1)->click();
        QTest::qWait(100);
        QVERIFY(rowWidget(ui, "appSettingsPanels", 1)->isVisible());
        QVERIFY(!QFile::exists(p.fx.path("/mysql/bin/mysqld.exe.args"))); // no start, no restart
        QVERIFY(!p.log().contains("MySQL Server Restarted"));
        QVERIFY(!p.log().contains("MySQL Server Started"));

        w.showBusy(false);
        QCOMPARE(w.childAt(at), restart);
        rowButton(ui, "appSettingsButtons", 1)->click();
        QVERIFY(!rowWidget(ui, "appSettingsPanels", 1)->isVisible());
    }

    void trayActionsFollowTheRunningStateWithoutASystemTray()
    {
        Panel p;
        Zelvo &w = p.open();
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        QTRY_COMPARE_WITH_TIMEOUT(p.trayState(), QString("S--"), 60000);
        p.action("&Restore")->setEnabled(true);
        p.action("Mi&nimize")->setEnabled(false);

        p.action("&Start all apps")->trigger();
        QVERIFY(p.log().contains("Apache HTTP Started"));
        QVERIFY(p.log().contains("MySQL Server Started"));
        QCOMPARE(p.trayState(), QString("-SS"));
        QTRY_VERIFY_WITH_TIMEOUT(p.label(0) == "Running" && p.label(1) == "Running", 60000);
        // The rows show the starts at once; the window's actions follow at the next tick.
        QTRY_VERIFY_WITH_TIMEOUT(!p.action("&Restore")->isEnabled(), 60000);
        QVERIFY(p.action("Mi&nimize")->isEnabled());

        // During the first-run set-up none of the three can be used.
        p.fx.write("/zelvo/data/run.txt", "");
        QTRY_COMPARE_WITH_TIMEOUT(p.trayState(), QString("---"), 60000);
        QFile::remove(p.fx.path("/zelvo/data/run.txt"));
        QTRY_COMPARE_WITH_TIMEOUT(p.trayState(), QString("-SS"), 60000);

        p.action("&Stop all apps")->trigger();
        QVERIFY(p.log().contains("Apache HTTP Stopped"));
        QVERIFY(p.log().contains("MySQL Server Stopped"));
        QCOMPARE(p.trayState(), QString("S--"));
        QTRY_VERIFY_WITH_TIMEOUT(p.label(0) == "Stopped" && p.label(1) == "Stopped", 60000);
        QCOMPARE(p.fx.killServers(), 0);
        Q_UNUSED(w);
    }

    void portConflictRaisesOneBoxPerMatchingLine_data()
    {
        QTest::addColumn<bool>("bothLines");
        QTest::newRow("server on a taken port") << false;
        QTest::newRow("both ports in one output") << true;
    }
    void portConflictRaisesOneBoxPerMatchingLine()
    {
        QFETCH(bool, bothLines);
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::Any, 0));
        const QString port = QString::number(holder.serverPort());
        const QString start = bothLines ? "/bin/sh -c \"echo >&2; echo could not bind to address 0.0.0.0:" + port +
                                                  " >&2; echo could not bind to address 0.0.0.0:4433 >&2\""
                                        : "apache/bin/httpd.exe --pid apache/logs/httpd.pid --port " + port;
        Panel p(start);
        TimingOverride tries;
        tries.statusTries(30); // the shell's start, which ends with status 0, is given up after 3 s
        p.fx.write("/apache/zelvo/httpd.conf", "ServerRoot x\nListen " + port.toUtf8() + "\n");
        p.fx.write("/apache/conf/extra/httpd-ssl.conf", "Listen 4433\n");
        p.open();
        BoxAnswerer boxes;
        rowButton(p.ui(), "appStartButtons", 0)->click(); // returns once the wait for the start runs out
        QTest::qWait(200);
        QStringList expected{"Error|Apache HTTP port:" + port + " is being used by another application."};
        if (bothLines)
            expected << "Error|Apache HTTP port:4433 is being used by another application.";
        QCOMPARE(boxes.seen(), expected);
        // The log names the row with the first line that says something.
        QVERIFY(!p.log().contains("Apache HTTP Started"));
        QCOMPARE(p.log().filter("could not be started"),
                 QStringList{"Apache HTTP could not be started: could not bind to address 0.0.0.0:" + port});
    }

    void rewiringRunsEachHandlerOnce()
    {
        VendorServer vendor;
        vendor.route("/update-binary.php", 200, "Your ZELVO is upto date");
        Panel p;
        Zelvo &w = p.open();
        p.fx.ini("VendorApiUrl", vendor.baseUrl()); // the update button's check reaches it
        w.connectSignalAndSlot(false); // as a rebuild does, here without new widgets

        p.ui().pushButton_4->click();
        QTRY_COMPARE(vendor.count("/update-binary.php"), 1);
        QTest::qWait(200);
        QCOMPARE(vendor.count("/update-binary.php"), 1);

        // A toggle connected twice would open and close the panel in one click.
        rowButton(p.ui(), "appSettingsButtons", 0)->click();
        QVERIFY(rowWidget(p.ui(), "appSettingsPanels", 0)->isVisible());
        QVERIFY(rowButton(p.ui(), "appSettingsButtons", 0)->styleSheet().startsWith("border-style: inset;"));
        rowButton(p.ui(), "appSettingsButtons", 0)->click();
        QVERIFY(!rowWidget(p.ui(), "appSettingsPanels", 0)->isVisible());
    }

    void mainTimerTicksThroughAStatusWait()
    {
        Panel p;
        TimingOverride tries;
        tries.statusTries(30); // 3 s
        p.fx.write("/mysql/bin/mysqld.exe.opts", "--exit"); // the server ends at once: the wait runs out
        QTimer *mainTimer = mainTimerOf(p.open());
        QVERIFY(mainTimer);
        QSignalSpy ticks(mainTimer, &QTimer::timeout);
        QElapsedTimer clock;
        clock.start();
        rowButton(p.ui(), "appStartButtons", 1)->click();
        QVERIFY(clock.elapsed() >= 2900);
        QVERIFY(ticks.count() >= 2);
        QVERIFY(!p.log().contains("MySQL Server Started"));
        QVERIFY(p.log().contains("MySQL Server could not be started: it did not answer within 3 s"));
    }

    void localPagesOnTheWebServersPort()
    {
        Panel p;
        // The default web server's live configuration names the port.
        QJsonObject info = PackageInfo::load("apache").json();
        info["path_conf"] = "/apache/conf/httpd.conf";
        p.fx.package("apache", info);
        p.fx.write("/apache/conf/httpd.conf", "Listen 8080\n");
        const QString browser = p.fx.path("/tools/browser");
        p.fx.write("/tools/browser", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.args\"\n");
        QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        p.fx.ini("Browser", browser);
        p.open();
        for (QPushButton *b : {p.ui().pushButton_32, p.ui().pushButton_33, p.ui().pushButton_34}) {
            const int before = p.fx.read("/tools/browser.args").count('\n');
            b->click();
            QTRY_COMPARE(p.fx.read("/tools/browser.args").count('\n'), before + 1);
        }
        QCOMPARE(
                p.fx.read("/tools/browser.args"),
                QByteArray("http://localhost:8080/\nhttp://localhost:8080/zelvo\nhttp://localhost:8080/zelvo-admin\n"));
    }

    void actionsPerKind()
    {
        Panel p;
        Zelvo &w = p.open();
        Ui::Zelvo &ui = p.ui();
        auto menu = [&ui](const char *part, int row) {
            return texts(rowWidget<QToolButton>(ui, part, row)->actions());
        };
        QCOMPARE(menu("appConfigButtons", 0), (QStringList{"httpd.conf", "php.ini"}));
        QCOMPARE(menu("appConfigButtons", 1), QStringList());
        QCOMPARE(menu("appConfigButtons", 2), QStringList{"PHP ini"});
        QCOMPARE(menu("appLogButtons", 0), QStringList{"Apache error log"});
        QCOMPARE(menu("appLogButtons", 1), (QStringList{"MySQL error log", "MySQL slow log"}));
        QCOMPARE(menu("appLogButtons", 2), QStringList()); // rows of kind "app" get none

        auto *tray = w.findChild<QSystemTrayIcon *>();
        QVERIFY(tray && tray->contextMenu());
        QCOMPARE(tray->toolTip(), QString("ZELVO"));
        const QList<QAction *> top = tray->contextMenu()->actions();
        QCOMPARE(texts(top), (QStringList{"&Configuration", "&Log Files", "&Start all apps", "&Stop all apps",
                                          "&Restart all apps", "Mi&nimize", "&Restore", "--", "&Quit"}));
        QCOMPARE(texts(top.at(0)->menu()->actions()),
                 (QStringList{"&ZELVO", "--", "httpd.conf", "php.ini", "PHP ini", "PHP 8 Extension"}));
        QCOMPARE(texts(top.at(1)->menu()->actions()),
                 (QStringList{"Apache error log", "MySQL error log", "MySQL slow log"}));
        // A file entry hands the file the description names to the editor, made absolute.
        const QString editor = p.fx.path("/tools/editor");
        p.fx.write("/tools/editor", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n");
        QFile::setPermissions(editor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        p.fx.ini("Editor2", editor);
        QStringList opened;
        for (QAction *a : top.at(0)->menu()->actions() + top.at(1)->menu()->actions()) {
            if (a->isSeparator() || a->text() == "&ZELVO" || a->text().endsWith(" Extension"))
                continue;
            a->trigger();
            QTRY_VERIFY(QFile::exists(editor + ".args"));
            opened << a->text() + "=" + QString(p.fx.read("/tools/editor.args")).replace(p.fx.root(), "%root");
            QFile::remove(editor + ".args");
        }
        QCOMPARE(opened, (QStringList{"httpd.conf=%root/apache/conf/httpd.conf|", "php.ini=%root/php/php.ini|",
                                      "PHP ini=%root/php/php.ini|", "Apache error log=%root/apache/logs/error.log|",
                                      "MySQL error log=%root/mysql/data/error.log|",
                                      "MySQL slow log=%root/mysql/data/slow.log|"}));
        // The other two open the settings dialog and the PHP's extensions editor over the panel.
        p.action("&ZELVO")->trigger();
        QCOMPARE(visible<zelstart>(w).size(), 1);
        p.action("PHP 8 Extension")->trigger();
        const QList<extension *> editors = visible<extension>(w);
        QCOMPARE(editors.size(), 1);
        QCOMPARE(editors.first()->appName, QString("php"));

        // The busy overlay in either direction leaves the app list showing.
        ui.scrollArea->hide();
        ui.scrollArea_3->show();
        w.showBusy(true);
        QVERIFY(ui.scrollArea->isVisible() && !ui.scrollArea_3->isVisible() && ui.app_loading->isVisible());
        w.showBusy(false);
        QVERIFY(ui.scrollArea->isVisible() && !ui.app_loading->isVisible());
    }
};

QTEST_MAIN(GuiControl)
#include "gui_control.moc"
