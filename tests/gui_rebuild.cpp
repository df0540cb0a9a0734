// The main window's rebuild after a registry write, and the default-version
// switch that writes the registry, on fixture roots.
#include "appmanager/zelvoupdater.h"
#include "mainwindow/zelvo.h"
#include "mainwindow/zelvoform.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/registry.h"
#include "stack/shownapps.h"
#include "support/apprecord.h"
#include "support/fixture.h"
#include "support/gui/mainpanel.h"
#include "support/gui/rows.h"
#include "support/stackapps.h"
#include "support/timingoverride.h"
#include "devkit/vendorserver.h"

#include <QAction>
#include <QApplication>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QTimer>
#include <QToolBox>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

using Touch = std::function<void(const Fixture &fx, const QString &path)>;
Q_DECLARE_METATYPE(Touch)

namespace {
struct Panel : MainPanel
{
    bool busy() { return !ui().app_loading->isHidden(); }
    // Waits until n rebuilds have come since the count read since, the last of them ended.
    bool rebuilt(quint64 since, int n)
    {
        return QTest::qWaitFor([&] { return rebuildCount() == since + quint64(n) && !busy(); }, 10000);
    }
    // Starts a row by its switch and waits until it shows running.
    bool startedRow(int row)
    {
        rowButton(ui(), "appStartButtons", row)->click();
        return QTest::qWaitFor([&] { return rowWidget<QLabel>(ui(), "appStatusLabels", row)->text() == "Running"; },
                               30000);
    }
    // Another program adds a record, by a rename over the registry.
    void addRecord() const
    {
        QJsonObject reg = registry::read();
        reg["4"] = QJsonObject(AppRecord("4").name("perl").fullname("Perl").type("app").group("perl"));
        fx.replace("/zelvo/data/apps", QJsonDocument(reg).toJson());
    }
    int actions(const QString &text)
    {
        int n = 0;
        for (QAction *a : w->findChildren<QAction *>())
            n += a->text() == text;
        return n;
    }
};

// Two PHPs and two database servers with one default each, a member that is
// no record, a record stored under another name than its aid and one whose aid
// is empty; the catalogue gives php, mysql and the one web server version lists.
QJsonObject switchRegistry()
{
    QJsonObject reg = registryOf({
            AppRecord("1").name("php74").fullname("PHP 7.4").type("app").group("php"),
            AppRecord("2").name("php82").fullname("PHP 8.2").type("app").group("php").def("0"),
            AppRecord("3").name("mysql57").fullname("MySQL 5.7").type("service").group("mysql"),
            AppRecord("4").name("mysql80").fullname("MySQL 8.0").type("service").group("mysql").def("0"),
    });
    reg["junk"] = "no record";
    reg["old"] = QJsonObject(AppRecord("5").name("nginx").fullname("Nginx").type("service").group("webserver"));
    reg["keep"] = QJsonObject(AppRecord("").name("perl").fullname("Perl").type("app").group("perl"));
    return reg;
}

void layOutSwitch(const Fixture &fx)
{
    fx.registry(switchRegistry());
    QJsonObject cat;
    for (const auto &[aid, name, group] :
         {std::tuple{"1", "php74", "php"}, std::tuple{"2", "php82", "php"}, std::tuple{"3", "mysql57", "mysql"},
          std::tuple{"4", "mysql80", "mysql"}, std::tuple{"5", "nginx", "webserver"},
          std::tuple{"6", "apache", "webserver"}})
        cat[aid] = QJsonObject{
                {"aid", aid}, {"softname", name}, {"type", "app"}, {"group_type", group}, {"version", "1.0"}};
    fx.catalogue(cat);
    for (const char *folder : {"/php74/php.ini", "/php82/php.ini"})
        fx.write(folder, "");
}
} // namespace

class GuiRebuild : public QObject
{
    Q_OBJECT
    TimingOverride timing;

private slots:
    void initTestCase()
    {
        timing.statusTries(300).waits(2, 20).rebuild(100, 20); // a state never reached counts after 30 s
    }

    void everyWriteRebuildsOnceAndWiresOnce()
    {
        Panel p;
        stackapps::write(p.fx);
        Zelvo &w = p.open();
        const QStringList before = p.log();
        const quint64 start = rebuildCount();

        // Written as every writer does, by a rename over the file.
        QVERIFY(registry::write(registry::read()));
        QVERIFY(p.rebuilt(start, 1));
        QTest::qWait(100);
        QCOMPARE(rebuildCount(), start + 1);
        QVERIFY(registry::write(registry::read())); // the new watcher sees the replaced file
        QVERIFY(p.rebuilt(start, 2));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        Ui::Zelvo &ui = p.ui();
        QCOMPARE(w.findChildren<QSystemTrayIcon *>().size(), 1);
        QCOMPARE(ui.shownCount, 3);
        QCOMPARE(ui.scrollAreaWidgetContents->findChildren<QFrame *>("line").size(), 3);
        QCOMPARE(w.findChildren<QPushButton *>("pushButton_18").size(), 1);
        QVERIFY(ui.pushButton_18->isVisible());
        QCOMPARE(p.actions("&Start all apps"), 1);
        QCOMPARE(p.actions("httpd.conf"), 1); // one action in the tray's and the row's menu
        QCOMPARE(appNames, QStringList({"apache", "mysql", "php"}));
        QCOMPARE(appProcessMap.value(0), QStringList{"httpd.exe"});
        QCOMPARE(p.log().mid(0, before.size()), before);
        QVERIFY(ui.scrollArea->isVisible());

        rowButton(ui, "appStartButtons", 0)->click();
        QCOMPARE(p.log().count("Apache HTTP Started"), 1);
        QTRY_COMPARE(rowWidget<QLabel>(ui, "appStatusLabels", 0)->text(), QString("Running"));
    }

    void writeDuringTheSettlingWaitRebuildsAgain()
    {
        TimingOverride slow;
        slow.rebuild(1000, 20);
        Panel p;
        stackapps::write(p.fx);
        Zelvo &w = p.open();
        const quint64 start = rebuildCount();
        // Nothing runs and nothing starts by itself: the first events the
        // rebuild lets through come in its last wait, where the overlay shows.
        bool written = false;
        QTimer writer;
        connect(&writer, &QTimer::timeout, [&] {
            if (!written && rebuildCount() == start + 1 && p.busy() && p.ui().shownCount == 3)
                written = registry::write(registry::read());
        });
        writer.start(20);
        QVERIFY(registry::write(registry::read()));
        QVERIFY(p.rebuilt(start, 2));
        QVERIFY(written);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(w.findChildren<QSystemTrayIcon *>().size(), 1);
        QCOMPARE(p.ui().appRowFrames.size(), 3);
    }

    void appsThatRanStartAgain()
    {
        Panel p;
        stackapps::write(p.fx);
        p.open();
        p.fx.ini("MySQL Server", "true"); // started again by the autostart instead
        Ui::Zelvo &ui = p.ui();
        rowButton(ui, "appStartButtons", 0)->click();
        rowButton(ui, "appStartButtons", 1)->click();
        const QByteArray apachePid = p.fx.read("/apache/logs/httpd.pid");
        QVERIFY(!apachePid.isEmpty());
        Zelvo::collectRunningApps();
        QCOMPARE(runningApps, (QSet<QString>{"apache", "mysql", "php"})); // the PHP runs in the web server
        const int lines = p.log().size();
        const quint64 start = rebuildCount();

        QVERIFY(registry::write(registry::read()));
        QVERIFY(p.rebuilt(start, 1));
        QCOMPARE(p.log().mid(lines), (QStringList{"Apache HTTP Stopped", "MySQL Server Stopped", "MySQL Server Started",
                                                  "Apache HTTP Started"}));
        QVERIFY(runningApps.isEmpty());
        QVERIFY(p.fx.read("/apache/logs/httpd.pid") != apachePid);
        QTRY_COMPARE(rowWidget<QLabel>(ui, "appStatusLabels", 0)->text(), QString("Running"));
        QTRY_COMPARE(rowWidget<QLabel>(ui, "appStatusLabels", 1)->text(), QString("Running"));
    }

    // A report after which the registry holds the bytes the panel was built
    // from changes nothing; the watcher still watches afterwards, the new
    // file too where the old one was replaced.
    void aRegistryWithTheSameBytesStopsNothing_data()
    {
        QTest::addColumn<Touch>("touch");
        auto bytes = [](const QString &path) { return QFile::encodeName(path); };
        // clang-format off
        QTest::newRow("chmod to the mode it has") << Touch([](const Fixture &, const QString &path) {
            QVERIFY(QFile::setPermissions(path, QFileInfo(path).permissions()));
        });
        QTest::newRow("chown to its owner") << Touch([bytes](const Fixture &, const QString &path) {
            const QFileInfo file(path);
            QVERIFY(::chown(bytes(path).constData(), file.ownerId(), file.groupId()) == 0);
        });
        QTest::newRow("touch") << Touch([bytes](const Fixture &, const QString &path) {
            // To now, as touch does (a clock faked by Debian's faketime breaks utimes).
            QVERIFY(::utimensat(AT_FDCWD, bytes(path).constData(), nullptr, 0) == 0);
        });
        QTest::newRow("same bytes written in place") << Touch([](const Fixture &fx, const QString &) {
            fx.write("/zelvo/data/apps", fx.read("/zelvo/data/apps"));
        });
        QTest::newRow("same bytes renamed over it") << Touch([](const Fixture &fx, const QString &) {
            fx.replace("/zelvo/data/apps", fx.read("/zelvo/data/apps"));
        });
        // clang-format on
    }
    void aRegistryWithTheSameBytesStopsNothing()
    {
        QFETCH(Touch, touch);
        Panel p;
        stackapps::write(p.fx);
        p.open();
        Ui::Zelvo &ui = p.ui();
        QVERIFY(p.startedRow(0));
        const QByteArray pid = p.fx.read("/apache/logs/httpd.pid");
        QVERIFY(pid.toInt() > 0);
        const int lines = p.log().size();
        const quint64 start = rebuildCount();
        const QString path = registry::filePath();

        // The panel's watcher hears of it when this one does.
        QFileSystemWatcher heard;
        heard.addPath(path);
        QSignalSpy reported(&heard, &QFileSystemWatcher::fileChanged);
        touch(p.fx, path);
        QVERIFY(reported.wait(60000));
        QTest::qWait(200);
        QCOMPARE(rebuildCount(), start);
        QVERIFY(!p.busy());
        QCOMPARE(p.log().mid(lines), QStringList());
        QCOMPARE(p.fx.read("/apache/logs/httpd.pid"), pid);
        QCOMPARE(::kill(pid.toInt(), 0), 0);
        QCOMPARE(rowWidget<QLabel>(ui, "appStatusLabels", 0)->text(), QString("Running"));

        // A record more, written by another program, rebuilds.
        p.addRecord();
        QVERIFY(p.rebuilt(start, 1));
        QCOMPARE(ui.shownCount, 4);
        QCOMPARE(p.log().count("Apache HTTP Stopped"), 1);
    }

    // A writer that truncates the file and then writes it, as a shell's
    // redirection does, is reported while the file is empty or cut short:
    // the panel waits for it to finish, and the same bytes change nothing.
    // A file left empty is decided once it is quiet.
    void aWriterThatTruncatesFirstIsWaitedFor_data()
    {
        QTest::addColumn<int>("firstPart"); // bytes written before the pause; -1: the whole file
        QTest::addColumn<bool>("leftEmpty"); // nothing written after the pause
        QTest::newRow("emptied, then written") << 0 << false;
        QTest::newRow("cut short, then written") << 40 << false;
        QTest::newRow("emptied for good") << 0 << true;
    }
    void aWriterThatTruncatesFirstIsWaitedFor()
    {
        QFETCH(int, firstPart);
        QFETCH(bool, leftEmpty);
        TimingOverride quiet;
        quiet.registryQuietMs(400);
        Panel p;
        stackapps::write(p.fx);
        p.open();
        Ui::Zelvo &ui = p.ui();
        QVERIFY(p.startedRow(0));
        const QByteArray pid = p.fx.read("/apache/logs/httpd.pid");
        const QByteArray bytes = p.fx.read("/zelvo/data/apps");
        const quint64 start = rebuildCount();

        QFileSystemWatcher heard;
        heard.addPath(registry::filePath());
        QSignalSpy reported(&heard, &QFileSystemWatcher::fileChanged);
        QFile f(registry::filePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.left(firstPart));
        f.flush();
        QVERIFY(reported.wait(60000)); // the panel has heard of the empty or cut file too
        QTest::qWait(50);
        QCOMPARE(rebuildCount(), start);
        if (!leftEmpty)
            f.write(bytes.mid(firstPart));
        f.close();
        if (leftEmpty) {
            QVERIFY(p.rebuilt(start, 1));
            QCOMPARE(ui.shownCount, 0);
            return;
        }
        // The quiet wait, begun by the cut file and begun again by the rest,
        // ends on the bytes the panel read before: nothing is rebuilt.
        auto *quietWait = p.w->findChild<QTimer *>("registryQuiet");
        QVERIFY(quietWait);
        QTRY_VERIFY_WITH_TIMEOUT(!quietWait->isActive(), 60000);
        QCOMPARE(rebuildCount(), start);
        QCOMPARE(p.fx.read("/apache/logs/httpd.pid"), pid);
        QCOMPARE(::kill(pid.toInt(), 0), 0);

        // Still watched: a record more rebuilds.
        p.addRecord();
        QVERIFY(p.rebuilt(start, 1));
        QCOMPARE(ui.shownCount, 4);
    }

    // A write that comes while a rebuild runs, after the registry was read
    // and before the new watcher stands, is seen when the watcher is armed.
    void aWriteDuringTheRebuildIsSeenAtItsEnd()
    {
        TimingOverride slow;
        slow.rebuild(100, 1500); // the start again of what ran leaves time to write
        Panel p;
        stackapps::write(p.fx);
        p.open();
        QVERIFY(p.startedRow(1));
        Zelvo::collectRunningApps();
        const int lines = p.log().size();
        const quint64 start = rebuildCount();
        bool written = false;
        QTimer writer;
        connect(&writer, &QTimer::timeout, [&] {
            // Inside the rebuild's start again of the database, before its watcher.
            if (written || rebuildCount() != start + 1 || !p.log().mid(lines).contains("MySQL Server Started"))
                return;
            p.addRecord();
            written = true;
        });
        writer.start(20);
        QVERIFY(registry::write(registry::read()));
        QVERIFY(p.rebuilt(start, 2));
        QVERIFY(written);
        QCOMPARE(p.ui().shownCount, 4);
    }

    // A registry that is gone when a rebuild ends (its folder went with it,
    // so that none could be made) is watched for all the same: its coming
    // back rebuilds.
    void aRegistryMissingAtTheEndIsWatchedForItsReturn()
    {
        TimingOverride quiet;
        quiet.registryQuietMs(100);
        Panel p;
        stackapps::write(p.fx);
        p.open();
        const QByteArray bytes = p.fx.read("/zelvo/data/apps");
        const quint64 start = rebuildCount();
        QVERIFY(QDir(p.fx.path("/zelvo/data")).removeRecursively());
        QVERIFY(p.rebuilt(start, 1));
        QCOMPARE(p.ui().shownCount, 0);
        QVERIFY(!QFileInfo::exists(registry::filePath()));
        QVERIFY(QDir().mkpath(p.fx.path("/zelvo/data")));
        p.fx.replace("/zelvo/data/apps", bytes);
        QVERIFY(p.rebuilt(start, 2));
        QCOMPARE(p.ui().shownCount, 3);
    }

    void rebuildInsideAnActionsWaitEndsTheWait_data()
    {
        QTest::addColumn<bool>("fromTray");
        QTest::newRow("row's start switch") << false;
        QTest::newRow("tray's start all") << true;
    }
    void rebuildInsideAnActionsWaitEndsTheWait()
    {
        QFETCH(bool, fromTray);
        Panel p;
        stackapps::write(p.fx);
        p.fx.write("/apache/bin/httpd.exe.opts", "--exit"); // the web server never comes up: its wait runs on
        p.open();
        const quint64 start = rebuildCount();
        QTimer::singleShot(100, [] { registry::write(registry::read()); });
        // The button or action that started it is gone when the wait returns.
        if (fromTray) {
            QAction *all = nullptr;
            for (QAction *a : p.w->findChildren<QAction *>())
                if (a->text() == "&Start all apps")
                    all = a;
            all->trigger();
        } else {
            rowButton(p.ui(), "appStartButtons", 0)->click();
        }
        QCOMPARE(rebuildCount(), start + 1);
        QVERIFY(!p.busy());
        QVERIFY(!p.log().contains("MySQL Server Started")); // the walk ended with the wait
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(p.ui().appRowFrames.size(), 3);
        QCOMPARE(p.actions("&Start all apps"), 1);
    }

    void switchSetsTheDefaultAndTheLink_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("defaults"); // of the records 1 to 4 afterwards
        QTest::addColumn<QString>("link"); // the folder the group's link names; "" for none
        QTest::addColumn<QString>("line");
        // clang-format off
        QTest::newRow("php") << "php" << "php82" << QStringList{"0", "1", "1", "0"} << "php82" << "PHP version changed to PHP 8.2";
        QTest::newRow("mysql: upper case, no link") << "mysql" << "mysql80" << QStringList{"1", "0", "0", "1"} << "" << "MYSQL version changed to MySQL 8.0";
        // clang-format on
    }
    void switchSetsTheDefaultAndTheLink()
    {
        QFETCH(QString, group);
        QFETCH(QString, name);
        QFETCH(QStringList, defaults);
        QFETCH(QString, link);
        QFETCH(QString, line);
        Panel p;
        layOutSwitch(p.fx);
        Zelvo &w = p.open();
        Ui::Zelvo &ui = p.ui();
        const int g = ui.versionGroups.indexOf(group);
        QVERIFY(g >= 0);
        const int e = ui.versionNames.value(g).indexOf(name);
        QVERIFY(e >= 0);
        const quint64 start = rebuildCount();

        ui.versionButtons[g][e]->click();
        QVERIFY(p.busy());
        QCOMPARE(p.log().count(line), 1);

        QJsonObject expected = switchRegistry();
        expected.remove("junk");
        expected["5"] = expected.take("old");
        for (int k = 0; k < 4; ++k) {
            const QString aid = QString::number(k + 1);
            QJsonObject r = expected[aid].toObject();
            r["default"] = defaults[k];
            expected[aid] = r;
        }
        QCOMPARE(json::readObject(registry::filePath()), expected);
        const QFileInfo made(p.fx.path("/" + group));
        QCOMPARE(made.isSymLink(), !link.isEmpty());
        if (!link.isEmpty())
            QCOMPARE(made.symLinkTarget(), p.fx.path("/" + link));

        QVERIFY(p.rebuilt(start, 1));
        QTest::qWait(200);
        QCOMPARE(rebuildCount(), start + 1); // one write, one rebuild
        QVERIFY(ui.shownNames.contains(name));
        QVERIFY(ui.scrollArea->isVisible());
        Q_UNUSED(w);
    }

    void installEntryOpensTheManagerOnItsGroup()
    {
        Panel p;
        layOutSwitch(p.fx);
        p.open();
        Ui::Zelvo &ui = p.ui();
        const int g = ui.versionGroups.indexOf("webserver");
        QVERIFY(g >= 0);
        const int e = ui.versionFullnames.value(g).indexOf(QString());
        QVERIFY(e >= 0);
        QPushButton *entry = ui.versionButtons[g][e];
        const QByteArray registry = p.fx.read("/zelvo/data/apps");
        bool disabledMeanwhile = false;
        QTimer::singleShot(10, [&] { disabledMeanwhile = !entry->isEnabled(); }); // inside the catalogue wait
        entry->click();
        QVERIFY(disabledMeanwhile);
        QVERIFY(entry->isEnabled());
        QList<zelvoUpdater *> managers;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *m = qobject_cast<zelvoUpdater *>(top))
                managers << m;
        QCOMPARE(managers.size(), 1);
        QCOMPARE(managers[0]->pageGroups.value(managers[0]->toolbox->currentIndex()), QString("webserver"));
        delete managers[0];
        QCOMPARE(p.fx.read("/zelvo/data/apps"), registry);
    }

    void switchNeverWritesOverARegistryItCannotUse_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("line"); // how the one line about it begins
        QTest::newRow("garbled registry") << "garbled"
                                          << "Could not read ";
        QTest::newRow("registry folder gone") << "no folder"
                                              << "Could not write ";
    }
    void switchNeverWritesOverARegistryItCannotUse()
    {
        QFETCH(QString, damage);
        QFETCH(QString, line);
        Panel p;
        layOutSwitch(p.fx);
        p.open();
        Ui::Zelvo &ui = p.ui();
        const int g = ui.versionGroups.indexOf("php");
        const int e = ui.versionNames.value(g).indexOf("php82");
        const int lines = p.log().size();
        const QByteArray garbled = "{\"1\": {\"name\": ";
        if (damage == "garbled")
            p.fx.write("/zelvo/data/apps", garbled);
        else
            QVERIFY(QDir(p.fx.path("/zelvo/data")).removeRecursively());

        ui.versionButtons[g][e]->click(); // before the watcher's report of the damage comes in
        QVERIFY(!p.busy());
        const QStringList said = p.log().mid(lines);
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().startsWith(line), qPrintable(said.first()));
        if (damage == "garbled") {
            QCOMPARE(p.fx.read("/zelvo/data/apps"), garbled);
            QVERIFY(!QFileInfo(p.fx.path("/php")).isSymLink());
            QTest::qWait(300); // the rebuild the damage itself causes writes nothing either
            QCOMPARE(p.fx.read("/zelvo/data/apps"), garbled);
        }
    }
};

QTEST_MAIN(GuiRebuild)
#include "gui_rebuild.moc"
