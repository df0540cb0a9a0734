// Removing or updating an installed version through its row on each version
// page: a running server stopped first by its pid file (where the page stops
// one, else nothing removed nor updated while it runs), a link inside the
// folder that is never followed, the page's autostart
// key, the row back to Install, and a row the registry has made its group's
// default since the page was built.
#include "grouppages/versionpage.h"
#include "platform/processes.h"
#include "stack/globals.h"
#include "stack/registry.h"
#include "stack/settings.h"
#include "support/apprecord.h"
#include "support/fixture.h"
#include "support/gui/boxanswerer.h"
#include "support/heldpool.h"
#include "support/logcapture.h"
#include "support/stackapps.h"
#include "devkit/vendorserver.h"

#include <QFrame>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <algorithm>

#include <functional>
#include <memory>

namespace {
using MakePage = std::function<VersionPage *()>;
const MakePage database = [] { return new Database(QJsonArray(), nullptr, 0, QString()); };
const MakePage php = [] { return new PHP(QJsonArray(), nullptr, 0, QString()); };
const MakePage webserver = [] { return new Webserver(QJsonArray(), nullptr, 0, QString()); };

// One installed, not active version of the page's group whose softname and
// fullname differ, with an autostart key under each name, its server
// running from the folder, a folder and a file in it named by bytes that are
// no valid text, and beside it a version that is not installed.
struct Installed
{
    Fixture fx;
    LogCapture log;
    QTemporaryDir outside;
    QProcess server;

    explicit Installed(const QString &group)
    {
        fx.registry(registryOf({AppRecord("7").name("srv").fullname("Server 10").group(group).def("0")}));
        fx.catalogue(QJsonObject{{"7", QJsonObject{{"aid", "7"},
                                                   {"softname", "srv"},
                                                   {"fullname", "Server 10"},
                                                   {"version", "1.0"},
                                                   {"description", "first"},
                                                   {"group_type", group}}},
                                 {"8", QJsonObject{{"aid", "8"},
                                                   {"softname", "other"},
                                                   {"fullname", "Other"},
                                                   {"version", "2.0"},
                                                   {"group_type", group}}}});
        // The pid path carries the host-name marker the server resolves.
        fx.package("srv", QJsonObject{{"process", QJsonArray{"srv.exe"}},
                                      {"pid", "/srv/data/HP.pid"},
                                      {"stop_commands", QJsonObject{{"windows", "get_pid"}}}});
        fx.ini("VendorImagesUrl", VendorServer::unusedAddress());
        fx.ini("SRV", "true");
        fx.ini("server 10", "true");
        fx.write("/srv/my.ini", "x");
        fx.write("/srv/data/ibdata", "x");
        fx.writeBytes("/srv/\xff-dir/bad-\xff\xfe.txt", "x");
        QFile keep(outside.filePath("keep.txt"));
        if (keep.open(QIODevice::WriteOnly))
            keep.write("keep");
        QFile::link(outside.path(), fx.path("/srv/data/elsewhere"));

        server.setWorkingDirectory(fx.root());
        server.start(fx.installFakeServer("/srv/bin/srv.exe"), {"--pid", "srv/data/" + stackapps::hostPid()});
        appProcessMap = {{0, {"srv.exe"}}};
        appSoftnameMap = {{0, "srv"}};
        runningApps.clear();
    }
    QString pidFile() const { return fx.path("/srv/data/" + stackapps::hostPid()); }
    // The server has written its pid file, so nothing it writes comes after the removal's walk.
    bool serverUp()
    {
        return server.waitForStarted() && QTest::qWaitFor([this] { return QFile::exists(pidFile()); });
    }
    ~Installed()
    {
        server.kill();
        server.waitForFinished();
        appProcessMap.clear();
        appSoftnameMap.clear();
        runningApps.clear();
    }
};
// The line of a removal or an update refused while the server runs.
QString stillRuns(const QString &done, qint64 pid)
{
    return QString("Server 10 was not %1: it still runs (srv.exe, pid %2)").arg(done).arg(pid);
}

} // namespace

Q_DECLARE_METATYPE(MakePage)

class TestVersionRemoval : public QObject
{
    Q_OBJECT
private slots:
    void removesThroughItsRow_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<MakePage>("make");
        QTest::addColumn<bool>("stops");
        QTest::addColumn<bool>("softnameKeyStays");
        QTest::addColumn<bool>("fullnameKeyStays");
        // clang-format off
        QTest::newRow("Database")  << "mysql"     << database  << true  << false << true;
        QTest::newRow("PHP")       << "php"       << php       << false << true  << true;
        QTest::newRow("Webserver") << "webserver" << webserver << true  << true  << false;
        // clang-format on
    }
    void removesThroughItsRow()
    {
        QFETCH(QString, group);
        QFETCH(MakePage, make);
        QFETCH(bool, stops);
        QFETCH(bool, softnameKeyStays);
        QFETCH(bool, fullnameKeyStays);
        Installed in(group);
        QVERIFY(in.serverUp());

        std::unique_ptr<VersionPage> page(make());
        page->show();
        QCOMPARE(page->removeButtons.size(), 2);
        QVERIFY(page->removeButtons.at(0)->isEnabled());
        QStringList bar;
        QObject::connect(page.get(), &VersionPage::removeSignal, page.get(), [&](int j, int n) {
            bar << QString("%1/%2 %3").arg(j).arg(n).arg(page->progressBars.at(0)->format());
        });
        BoxAnswerer boxes(QMessageBox::Yes); // the folder "data" holds something
        page->removeButtons.at(0)->click();
        QCOMPARE(boxes.boxes(), 1);
        QCOMPARE(runningApps.contains("srv"), true);
        if (!stops) {
            // The page that never stops its package removes none that runs.
            QCOMPARE(in.log.lines(), QStringList{stillRuns("removed", in.server.processId())});
            QCOMPARE(in.server.state(), QProcess::Running);
            QVERIFY(QFile::exists(in.fx.path("/srv/data/ibdata")) && QFile::exists(in.pidFile()));
            QVERIFY(registry::read().contains("7"));
            QCOMPARE(readIniValue("Server 10"), QString("true"));
            QVERIFY(page->removeButtons.at(0)->isEnabled() && page->progressBars.at(0)->isHidden());
            QVERIFY(page->rowFrames.at(0)->isEnabled() && page->rowFrames.at(1)->isEnabled());
            return;
        }
        QVERIFY(!page->rowFrames.at(1)->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(in.log.lines().contains("Server 10 Uninstalled"), 60000);

        // The page kills its server by the pid file the host's name resolves.
        QVERIFY(in.server.state() == QProcess::NotRunning || in.server.waitForFinished(60000));
        QVERIFY(!QFileInfo::exists(in.fx.path("/srv")) && !QFileInfo(in.fx.path("/srv")).isSymLink());
        QVERIFY(QFile::exists(in.outside.filePath("keep.txt")));
        QVERIFY(QFile::exists(in.fx.path("/packages/srv/info.json")));
        QVERIFY(!registry::read().contains("7"));
        QCOMPARE(readIniValue("srv").isEmpty(), !softnameKeyStays);
        QCOMPARE(readIniValue("Server 10").isEmpty(), !fullnameKeyStays);
        QCOMPARE(bar.value(0), QString("1/1 Server 10 Removing... %p%"));

        QCOMPARE(page->installButtons.at(0)->text(), QString("Install"));
        QVERIFY(page->installButtons.at(0)->isEnabled());
        QVERIFY(!page->updateButtons.at(0)->isEnabled() && !page->removeButtons.at(0)->isEnabled());
        QCOMPARE(page->versionLabels.at(0)->text(), QString("<b>Version: 1.0</b><br/>first"));
        QVERIFY(!page->progressBars.at(0)->isVisible());
        QVERIFY(page->rowFrames.at(0)->isEnabled() && page->rowFrames.at(1)->isEnabled());
        QCOMPARE(in.log.lines(), QStringList({"Server 10 Uninstalled"}));
    }

    // The version became its group's default while the page stood open (a
    // version switch of the main window): nothing is stopped or deleted.
    void defaultSinceRefused()
    {
        Installed in("webserver");
        QVERIFY(in.serverUp());
        Webserver page(QJsonArray(), nullptr, 0, QString());
        QVERIFY(page.removeButtons.at(0)->isEnabled());
        QVERIFY(registry::setDefault("webserver", "srv"));
        page.removeButtons.at(0)->click();
        QCOMPARE(in.log.lines(), QStringList{"Server 10 was not removed: it is the default version of its group."});
        QVERIFY(!page.removeButtons.at(0)->isEnabled());
        QVERIFY(page.rowFrames.at(0)->isEnabled() && page.progressBars.at(0)->isHidden());
        QTest::qWait(100);
        QCOMPARE(in.server.state(), QProcess::Running);
        QVERIFY(QFile::exists(in.pidFile()));
        QVERIFY(QFile::exists(in.fx.path("/srv/my.ini")));
        QVERIFY(registry::read().contains("7"));
        QCOMPARE(readIniValue("Server 10"), QString("true"));
    }

    // An update stops the running package first where the page's rule says so,
    // then waits, then asks for the archive; the PHP page never stops the PHP,
    // and so updates none that runs.
    void updateStopsTheRunningPackageFirst_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<MakePage>("make");
        QTest::addColumn<bool>("stops");
        // clang-format off
        QTest::newRow("Database")  << "mysql"     << database  << true;
        QTest::newRow("PHP")       << "php"       << php       << false;
        QTest::newRow("Webserver") << "webserver" << webserver << true;
        // clang-format on
    }
    void updateStopsTheRunningPackageFirst()
    {
        QFETCH(QString, group);
        QFETCH(MakePage, make);
        QFETCH(bool, stops);
        Installed in(group);
        in.fx.registry(
                registryOf({AppRecord("7").name("srv").fullname("Server 10").version("0.9").group(group).def("1")}));
        VendorServer vendor;
        in.fx.ini("VendorMirrorUrl", vendor.baseUrl());
        vendor.route("/giveapp.php?version=4.3&arch=win64&appid=7", 200, "no archive");
        QVERIFY(in.serverUp());
        const qint64 pid = in.server.processId();
        bool runningAtRequest = false;
        connect(&vendor, &VendorServer::requested, this,
                [&](const QString &) { runningAtRequest = platform::processRunning(pid); });

        std::unique_ptr<VersionPage> page(make());
        QVERIFY(page->updateButtons.at(0)->isEnabled());
        page->updateButtons.at(0)->click();
        if (!stops) {
            QCOMPARE(in.log.lines(), QStringList{stillRuns("updated", pid)});
            QVERIFY(QFile::exists(in.pidFile()) && platform::processRunning(pid));
            QVERIFY(page->updateButtons.at(0)->isEnabled() && page->rowFrames.at(0)->isEnabled());
            QTest::qWait(100);
            QCOMPARE(vendor.count("/giveapp.php"), 0);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(vendor.count("/giveapp.php"), 1, 60000);
        QVERIFY(!runningAtRequest);
        QVERIFY(!QFile::exists(in.pidFile()));
        // The line goes on with why ("no archive" is none).
        const auto failed = [&in] {
            const QStringList lines = in.log.lines();
            return std::any_of(lines.cbegin(), lines.cend(),
                               [](const QString &line) { return line.startsWith("Updation failed!"); });
        };
        QTRY_VERIFY2_WITH_TIMEOUT(failed(), qPrintable(in.log.lines().join('\n')), 60000);
    }

    // The page goes while the walk runs: its end is still recorded, once.
    void pageGoneDuringTheWalk()
    {
        Installed in("php");
        in.server.kill(); // a PHP page removes no PHP that runs
        in.server.waitForFinished();
        {
            HeldPool pool; // the walk waits for the only worker thread
            auto *page = new PHP(QJsonArray(), nullptr, 0, QString());
            BoxAnswerer boxes(QMessageBox::Yes);
            page->removeButtons.at(0)->click();
            delete page;
            QVERIFY(registry::read().contains("7"));
        }
        QTRY_VERIFY(!registry::read().contains("7"));
        QTRY_COMPARE(in.log.lines(), QStringList({"Server 10 Uninstalled"}));
        QVERIFY(!QFileInfo::exists(in.fx.path("/srv")));
        QVERIFY(QFile::exists(in.outside.filePath("keep.txt")));
    }
};

QTEST_MAIN(TestVersionRemoval)
#include "gui_versionremoval.moc"
