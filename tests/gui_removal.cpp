// Removing an installed package through its row on the applications manager:
// the running app stopped first, the bar, the row back to Install, a row the
// registry has made its group's default since the page was built, the
// question before a database server's data goes, and a close during the
// removal that waits for its end before the window goes.
#include "appmanager/apps.h"
#include "appmanager/zelvoupdater.h"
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

#include <QDirIterator>
#include <QFrame>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {
// The stack's web server, installed as a non-default version so that its
// row can be removed, with its autostart key in another spelling and a
// folder and a file named by bytes that are no valid text, beside a
// catalogue server that is not installed.
struct Page
{
    Fixture fx;
    LogCapture log;
    std::unique_ptr<zelvoUpdater> window;
    Apps *page = nullptr;

    Page()
    {
        stackapps::write(fx);
        fx.registry(registryOf(
                {AppRecord("1").name("apache").fullname("Apache HTTP").type("service").group("webserver").def("0")}));
        fx.catalogue(QJsonObject{{"1", QJsonObject{{"aid", "1"},
                                                   {"softname", "apache"},
                                                   {"fullname", "Apache HTTP"},
                                                   {"version", "1.0"},
                                                   {"group_type", "webserver"}}},
                                 {"2", QJsonObject{{"aid", "2"},
                                                   {"softname", "nginx"},
                                                   {"fullname", "Nginx"},
                                                   {"version", "1.2"},
                                                   {"group_type", "webserver"}}}});
        fx.ini("VendorImagesUrl", VendorServer::unusedAddress());
        fx.ini("APACHE http", "true");
        for (const char *f :
             {"/apache/conf/httpd.conf", "/apache/logs/error.log", "/apache/README", "/apache/a", "/apache/b"})
            fx.write(f, "x");
        // Names that are no valid text go like any other.
        fx.writeBytes("/apache/\xff-dir/bad-\xff\xfe.txt", "x");
        window = std::make_unique<zelvoUpdater>(nullptr, "webserver", "");
        window->show();
        page = window->pages().value(0);
    }
};
} // namespace

class TestRemovalPage : public QObject
{
    Q_OBJECT
private slots:
    void removesARunningAppThroughItsRow()
    {
        Page p;
        QVERIFY(p.page);
        QVERIFY(p.page->ui->removeButtons.at(0)->isEnabled());

        // The web server runs: the page finds it among the main window's apps.
        QProcess server;
        server.setWorkingDirectory(p.fx.root());
        server.start(p.fx.path("/apache/bin/httpd.exe"), {"--pid", "apache/logs/httpd.pid"});
        QVERIFY(server.waitForStarted());
        QTRY_VERIFY(QFile::exists(p.fx.path("/apache/logs/httpd.pid")));
        appProcessMap = {{0, {"httpd.exe"}}};
        appSoftnameMap = {{0, "apache"}};
        runningApps.clear();

        QStringList bar;
        QObject::connect(p.page, &Apps::removeSignal, p.page, [&](int j, int n) {
            bar << QString("%1/%2 %3").arg(j).arg(n).arg(p.page->ui->progressBars.at(0)->format());
        });
        p.page->ui->removeButtons.at(0)->click();
        QVERIFY(server.state() == QProcess::NotRunning || server.waitForFinished(60000));
        QVERIFY(!p.page->ui->rowFrames.at(1)->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(p.log.lines().contains("Apache HTTP Uninstalled"), 60000);

        QVERIFY(!QFileInfo::exists(p.fx.path("/apache")));
        QVERIFY(QFileInfo::exists(p.fx.path("/packages/apache/info.json")));
        QVERIFY(!registry::read().contains("1"));
        QCOMPARE(readIniValue("Apache HTTP"), QString());
        // Three files at the top, then the subfolders (bin first) count their own.
        QCOMPARE(bar.mid(0, 3), QStringList({"1/3 Apache HTTP Removing... %p%", "2/3 Apache HTTP Removing... %p%",
                                             "3/3 Apache HTTP Removing... %p%"}));
        QVERIFY(bar.value(3).startsWith("1/"));

        const Ui::Apps &ui = *p.page->ui;
        QCOMPARE(ui.installButtons.at(0)->text(), QString("Install"));
        QVERIFY(ui.installButtons.at(0)->isEnabled());
        QVERIFY(!ui.removeButtons.at(0)->isEnabled() && !ui.updateButtons.at(0)->isEnabled());
        QVERIFY(ui.rowLabels.at(0)->text().startsWith("<b>Version: 1.0</b>"));
        QVERIFY(!ui.progressBars.at(0)->isVisible());
        QVERIFY(ui.rowFrames.at(0)->isEnabled() && ui.rowFrames.at(1)->isEnabled());
        QCOMPARE(p.log.lines().count("Apache HTTP Uninstalled"), 1);
        appProcessMap.clear();
        appSoftnameMap.clear();
    }

    // The version became its group's default while the page stood open.
    void defaultSinceRefused()
    {
        Page p;
        QVERIFY(p.page->ui->removeButtons.at(0)->isEnabled());
        QVERIFY(registry::setDefault("webserver", "apache"));
        p.page->ui->removeButtons.at(0)->click();
        QCOMPARE(p.log.lines(), QStringList{"Apache HTTP was not removed: it is the default version of its group."});
        QVERIFY(!p.page->ui->removeButtons.at(0)->isEnabled());
        QVERIFY(p.page->ui->rowFrames.at(0)->isEnabled() && p.page->ui->progressBars.at(0)->isHidden());
        QTest::qWait(50);
        QVERIFY(QFile::exists(p.fx.path("/apache/README")));
        QVERIFY(registry::read().contains("1"));
        QCOMPARE(readIniValue("Apache HTTP"), QString("true"));
    }

    // A database server whose folder holds its databases: Remove asks first,
    // and only Yes lets them go.
    void asksBeforeTheDatabasesGo_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("removed");
        QTest::newRow("No") << int(QMessageBox::No) << false;
        QTest::newRow("closed") << int(QMessageBox::Cancel) << false; // no such button: the box is closed
        QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
    }
    void asksBeforeTheDatabasesGo()
    {
        QFETCH(int, answer);
        QFETCH(bool, removed);
        Fixture fx;
        LogCapture log;
        fx.ini("VendorImagesUrl", VendorServer::unusedAddress());
        fx.registry(registryOf({AppRecord("4").name("maria").fullname("MariaDB").group("database").def("0")}));
        fx.catalogue(QJsonObject{{"4", QJsonObject{{"aid", "4"},
                                                   {"softname", "maria"},
                                                   {"fullname", "MariaDB"},
                                                   {"version", "1.0"},
                                                   {"group_type", "database"}}}});
        // Its configuration names the data folder; the server's own "#" folders are no databases.
        fx.package("maria", QJsonObject{{"path_conf", "/maria/my.ini"}});
        fx.write("/maria/my.ini",
                 "[client]\ndatadir = /elsewhere\n[mysqld]\ndatadir = \"" + fx.path("/maria/var").toUtf8() + "\"\n");
        for (const char *f : {"/maria/var/ibdata1", "/maria/var/shop/t.frm", "/maria/var/mysql/user.frm",
                              "/maria/var/#innodb_temp/t1.ibt"})
            fx.write(f, "x");
        zelvoUpdater window(nullptr, "database", "");
        window.show();
        Apps *page = window.pages().value(0);
        QVERIFY(page && page->ui->removeButtons.at(0)->isEnabled());

        BoxAnswerer boxes{QMessageBox::StandardButton(answer)};
        page->ui->removeButtons.at(0)->click();
        QCOMPARE(boxes.seen().value(0).section(" (", 0, 0),
                 "Remove|MariaDB keeps its databases in " + fx.path("/maria/var") +
                         ": mysql, shop.\nRemoving MariaDB deletes them for good. Remove it with its data?");
        if (removed) {
            QTRY_VERIFY_WITH_TIMEOUT(log.lines().contains("MariaDB Uninstalled"), 60000);
            QVERIFY(!QFileInfo::exists(fx.path("/maria")));
            QVERIFY(!registry::read().contains("4"));
            return;
        }
        QTest::qWait(100);
        QCOMPARE(log.lines(), QStringList());
        QVERIFY(QFile::exists(fx.path("/maria/var/shop/t.frm")));
        QVERIFY(registry::read().contains("4"));
        const Ui::Apps &ui = *page->ui;
        QVERIFY(ui.removeButtons.at(0)->isEnabled() && ui.rowFrames.at(0)->isEnabled());
        QVERIFY(ui.progressBars.at(0)->isHidden());
    }

    // The window closed while the walk runs hides, records the end of the
    // removal once the walk is done, and only then goes.
    void closeWaitsForTheRemovalsEnd()
    {
        Page p;
        HeldPool pool; // the removal's walk waits for the only worker thread

        p.page->ui->removeButtons.at(0)->click();
        QPointer<zelvoUpdater> window(p.window.release());
        QVERIFY(window->close() || !window->isVisible());
        QVERIFY(!window->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(window);
        QVERIFY(registry::read().contains("1"));

        pool.release.release();
        QTRY_VERIFY(!window);
        QVERIFY(!registry::read().contains("1"));
        QCOMPARE(readIniValue("Apache HTTP"), QString());
        QVERIFY(!QFileInfo::exists(p.fx.path("/apache")));
        QCOMPARE(p.log.lines().count("Apache HTTP Uninstalled"), 1);
    }

    // A catalogue entry, and the record its install would leave, whose
    // softname names one of the root's own folders (or a folder that leads
    // into one): Install and Remove refuse it in one line and touch nothing.
    void rootsOwnFoldersAreNoPackage_data()
    {
        QTest::addColumn<QString>("softname");
        QTest::addColumn<QString>("why");
        const QString own = "\"%1\" is one of the install root's own folders, not a package's";
        // clang-format off
        QTest::newRow("www") << "www" << own.arg("www");
        QTest::newRow("zelvo") << "zelvo" << own.arg("zelvo");
        QTest::newRow("packages") << "packages" << own.arg("packages");
        QTest::newRow("php link") << "php" << own.arg("php");
        QTest::newRow("bren_php link") << "bren_php" << own.arg("bren_php");
        QTest::newRow("a link into zelvo") << "evil" << "ROOT/evil leads into the install root's own folder \"zelvo\"";
        // clang-format on
    }
    void rootsOwnFoldersAreNoPackage()
    {
        QFETCH(QString, softname);
        QFETCH(QString, why);
        Fixture fx;
        LogCapture log;
        fx.ini("VendorImagesUrl", VendorServer::unusedAddress());
        fx.ini("VendorApiUrl", VendorServer::unusedAddress());
        fx.write("/www/index.php", "<?php echo 'mine'; ?>\n");
        fx.write("/www/cgi-bin/perlinfo.pl", "#!perl\n");
        fx.write("/packages/apache/info.json", "{}");
        fx.write("/php74/php.exe", "x");
        QVERIFY(QFile::link("php74", fx.path("/php")));
        QVERIFY(QFile::link("php74", fx.path("/bren_php")));
        QVERIFY(QFile::link(fx.path("/zelvo/data"), fx.path("/evil")));
        fx.catalogue(QJsonObject{{"9", QJsonObject{{"aid", "9"},
                                                   {"softname", softname},
                                                   {"fullname", "Evil"},
                                                   {"version", "1.0"},
                                                   {"group_type", "other"}}}});
        why.replace("ROOT", fx.root());
        const auto tree = [&fx] {
            QMap<QString, QByteArray> files;
            QDirIterator it(fx.root(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile f(path);
                files.insert(path, it.fileInfo().isFile() && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
            }
            return files;
        };

        for (const bool installed : {false, true}) {
            if (installed)
                fx.registry(registryOf({AppRecord("9").name(softname).fullname("Evil").group("other").def("0")}));
            zelvoUpdater window(nullptr, "other", "");
            window.show();
            Apps *page = window.pages().value(0);
            QVERIFY(page);
            const QMap<QString, QByteArray> before = tree();
            log.clear();
            QPushButton *button = installed ? page->ui->removeButtons.at(0) : page->ui->installButtons.at(0);
            QVERIFY(button->isEnabled());
            button->click();
            QTest::qWait(100);
            QCOMPARE(log.lines(),
                     QStringList{"Evil was not " + QString(installed ? "removed" : "installed") + ": " + why + "."});
            QCOMPARE(tree(), before);
            QVERIFY(page->ui->rowFrames.at(0)->isEnabled() && page->ui->progressBars.at(0)->isHidden());
        }
    }
};

QTEST_MAIN(TestRemovalPage)
#include "gui_removal.moc"
