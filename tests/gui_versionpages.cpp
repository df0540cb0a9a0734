// The version pages (database servers, PHP versions, web servers): their
// rows, the ways they differ, and an install and an update from a row.
#include "appmanager/apps.h"
#include "grouppages/versionpage.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/packages/installchain.h"
#include "support/apprecord.h"
#include "support/fixture.h"
#include "support/heldpool.h"
#include "support/logcapture.h"
#include "support/packagezip.h"
#include "support/pipefeeder.h"
#include "devkit/vendorserver.h"

#include <QFrame>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

#include <memory>

namespace {
enum Kind { DatabasePage, PhpPage, WebserverPage };
const char *const kGroups[] = {"mysql", "php", "webserver"};
const char *const kNames[] = {"Database", "PHP", "Webserver"};

std::unique_ptr<VersionPage> makePage(int kind, int layoutMode = 0, const QString &highlight = QString())
{
    switch (kind) {
    case DatabasePage:
        return std::make_unique<Database>(QJsonArray(), nullptr, layoutMode, highlight);
    case PhpPage:
        return std::make_unique<PHP>(QJsonArray(), nullptr, layoutMode, highlight);
    default:
        return std::make_unique<Webserver>(QJsonArray(), nullptr, layoutMode, highlight);
    }
}

QJsonObject entry(const QString &aid, const QString &softname, const QString &version, const QString &group,
                  const QString &def = "0")
{
    return QJsonObject{{"aid", aid},         {"softname", softname}, {"fullname", softname.toUpper()},
                       {"version", version}, {"group_type", group},  {"type", "service"},
                       {"description", "d"}, {"default", def}};
}

// An install root whose packages come from a loopback vendor; no icon arrives.
struct VendorRoot
{
    Fixture fx;
    VendorServer vendor;
    VendorRoot()
    {
        fx.ini("VendorMirrorUrl", vendor.baseUrl());
        fx.ini("VendorImagesUrl", VendorServer::unusedAddress());
    }
};

// The same with a database server installed at 8.0.1, not active, while 8.0.2 is offered.
struct OlderInstalled : VendorRoot
{
    OlderInstalled()
    {
        fx.catalogue(QJsonObject{{"20", entry("20", "pkg", "8.0.2", "mysql")}});
        fx.registry(registryOf({AppRecord("20").name("pkg").version("8.0.1").group("mysql").def("0")}));
    }
};

// The row's look: Install text, whether Update and Remove are enabled, the label.
struct Look
{
    QString install;
    bool update = false;
    bool remove = false;
    QString label;
};

Look lookOf(const VersionPage &page, int r)
{
    return {page.installButtons.at(r)->text(), page.updateButtons.at(r)->isEnabled(),
            page.removeButtons.at(r)->isEnabled(), page.versionLabels.at(r)->text()};
}

QString updateLabel(const QString &offered, const QString &installedWord, const QString &installed)
{
    return "<b><font color='red'>Update to Version: " + offered + "</font></b><br/><b>" + installedWord + ": " +
           installed + "</b><br/>d";
}
} // namespace

class GuiVersionPages : public QObject
{
    Q_OBJECT
private slots:
    // One catalogue entry of the page's group, and what the registry holds of it.
    void rows_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("installed"); // "" : no record
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("recordDefault");
        QTest::addColumn<QString>("catalogueDefault");
        QTest::addColumn<bool>("otherGroup"); // the record is filed under another group
        QTest::addColumn<QString>("install");
        QTest::addColumn<bool>("update");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("label");
        for (int kind : {DatabasePage, PhpPage, WebserverPage}) {
            const QByteArray p = QByteArray(kNames[kind]) + ": ";
            const QString word = kind == PhpPage ? "Installed version" : "Installed Version";
            // clang-format off
            QTest::newRow(p + "not installed") << kind << "" << "8.0.10" << "0" << "0" << false << "Install" << false << false << "<b>Version: 8.0.10</b><br/>d";
            QTest::newRow(p + "older, field by field") << kind << "8.0.9" << "8.0.10" << "0" << "0" << false << "Installed" << true << true << updateLabel("8.0.10", word, "8.0.9");
            QTest::newRow(p + "7.4.9 is older than 7.10") << kind << "7.4.9" << "7.10" << "0" << "0" << false << "Installed" << true << true << updateLabel("7.10", word, "7.4.9");
            QTest::newRow(p + "equal") << kind << "5.7" << "5.7" << "0" << "0" << false << "Installed" << false << true << "<b>Version: 5.7</b><br/>d";
            QTest::newRow(p + "newer installed") << kind << "10.0" << "9.9.9" << "0" << "0" << false << "Installed" << false << true << "<b>Version: 10.0</b><br/>d";
            QTest::newRow(p + "active version") << kind << "5.7" << "5.7" << "1" << "0" << false << "Installed" << false << false << "<b>Version: 5.7</b><br/>d";
            QTest::newRow(p + "under another group") << kind << "5.7" << "5.7" << "0" << "0" << true << "Installed" << false << false << "<b>Version: </b><br/>d";
            // Only the PHP page keeps the catalogue's default PHP.
            QTest::newRow(p + "catalogue default") << kind << "5.7" << "5.7" << "0" << "1" << false << "Installed" << false << (kind != PhpPage) << "<b>Version: 5.7</b><br/>d";
            // clang-format on
        }
    }
    void rows()
    {
        QFETCH(int, kind);
        QFETCH(QString, installed);
        QFETCH(QString, offered);
        QFETCH(QString, recordDefault);
        QFETCH(QString, catalogueDefault);
        QFETCH(bool, otherGroup);
        QFETCH(QString, install);
        QFETCH(bool, update);
        QFETCH(bool, remove);
        QFETCH(QString, label);
        Fixture fx;
        fx.ini("VendorImagesUrl", VendorServer::unusedAddress());
        const QString group = kGroups[kind];
        // Rows of other groups stay off the page.
        fx.catalogue(QJsonObject{{"20", entry("20", "pkg", offered, group, catalogueDefault)},
                                 {"21", entry("21", "other", "1.0", "utilities")}});
        if (!installed.isEmpty())
            fx.registry(registryOf({AppRecord("20")
                                            .name("pkg")
                                            .version(installed)
                                            .group(otherGroup ? "utilities" : group)
                                            .def(recordDefault)}));
        const auto page = makePage(kind);
        QCOMPARE(page->rowFrames.size(), 1);
        const Look look = lookOf(*page, 0);
        QCOMPARE(look.install, install);
        QCOMPARE(page->installButtons.at(0)->isEnabled(), install == "Install");
        QCOMPARE(look.update, update);
        QCOMPARE(look.remove, remove);
        QCOMPARE(look.label, label);
        QVERIFY(page->progressBars.at(0)->isHidden());
    }

    // What else sets the pages apart, and what they share, as they are built.
    void shape_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("layoutMode");
        QTest::addColumn<int>("scrollHeight");
        QTest::addColumn<QSize>("contentsMaximum");
        QTest::addColumn<QString>("frameName");
        QTest::addColumn<QString>("iconName");
        // clang-format off
        QTest::newRow("Database") << int(DatabasePage) << 4 << 375 << QSize(1600, 1600) << "" << "";
        QTest::newRow("PHP") << int(PhpPage) << 0 << 350 << QSize(595, 16777215) << "apps" << "logo";
        QTest::newRow("Webserver") << int(WebserverPage) << 3 << 350 << QSize(595, 16777215) << "" << "";
        // clang-format on
    }
    void shape()
    {
        QFETCH(int, kind);
        QFETCH(int, layoutMode);
        QFETCH(int, scrollHeight);
        QFETCH(QSize, contentsMaximum);
        QFETCH(QString, frameName);
        QFETCH(QString, iconName);
        Fixture fx;
        VendorServer images;
        fx.ini("VendorImagesUrl", images.baseUrl());
        images.route("/zelvo/appimages/b.png", 404, "");
        const QString group = kGroups[kind];
        fx.catalogue(QJsonObject{{"1", entry("1", "a", "1", group)},
                                 {"2", entry("2", "b", "1", group)},
                                 {"3", entry("3", "c", "1", group)}});
        const auto page = makePage(kind, layoutMode, "B");
        QCOMPARE(page->objectName(), QString(kNames[kind]));
        QCOMPARE(page->windowTitle(), QString("Form"));
        QCOMPARE(page->scrollArea->height(), scrollHeight);
        QCOMPARE(page->scrollAreaWidgetContents->maximumSize(), contentsMaximum);
        QCOMPARE(page->rowFrames.at(0)->objectName(), frameName);
        QCOMPARE(page->imageLabels.at(0)->objectName(), iconName);
        // A page standing alone is its own window: one access manager for all its transfers.
        QCOMPARE(page->findChildren<QNetworkAccessManager *>().size(), 1);
        // The icons are asked for one at a time in row order; a failed one
        // shows the small error picture and the queue goes on.
        QTRY_COMPARE(page->imageIndex, 3);
        QCOMPARE(images.requests(),
                 (QStringList{"/zelvo/appimages/a.png", "/zelvo/appimages/b.png", "/zelvo/appimages/c.png"}));
        QCOMPARE(page->imageLabels.at(1)->pixmap(Qt::ReturnByValue).size(), QSize(25, 25));
        // The named row flashes three times, then the timer stops.
        QVERIFY(page->blinkTimer);
        QTRY_VERIFY_WITH_TIMEOUT(!page->blinkTimer->isActive(), 60000);
        QCOMPARE(page->blinkCount, 3);
        QCOMPARE(page->rowFrames.at(1)->objectName(), QString("appsframe"));
    }

    // An install from a row: the package and its library through the vendor,
    // which answers with a status other than 200; or no connection at all.
    void install_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QStringList>("lines");
        // clang-format off
        QTest::newRow("Webserver") << int(WebserverPage) << true << QStringList{"PKG Installed"};
        QTest::newRow("PHP") << int(PhpPage) << true << QStringList{"PKG Installed"};
        QTest::newRow("no connection") << int(DatabasePage) << false << QStringList{"Internet connection could not be established!", "Installation failed!"};
        // clang-format on
    }
    void install()
    {
        QFETCH(int, kind);
        QFETCH(bool, reachable);
        QFETCH(QStringList, lines);
        VendorRoot root;
        Fixture &fx = root.fx;
        VendorServer &vendor = root.vendor;
        if (!reachable)
            fx.ini("VendorMirrorUrl", VendorServer::unusedAddress());
        const QString group = kGroups[kind];
        fx.catalogue(QJsonObject{{"20", entry("20", "pkg", "2.0", group)},
                                 {"21", entry("21", "old", "1.0", group)},
                                 {"30", entry("30", "zlib", "1.3", "libraries")}});
        // The group has an active version already; so has PHP, whose link
        // only the PHP page makes again after an install.
        QJsonObject records = registryOf({AppRecord("21").name("old").version("1.0").group(group).def("1")});
        if (kind != PhpPage)
            records.insert("40", QJsonObject(AppRecord("40").name("php8").group("php").def("1")));
        fx.registry(records);
        const QJsonObject info{{"version", "2.0"},
                               {"install_path", "pkg/"},
                               {"requires", QJsonObject{{"zlib", QJsonObject{{"aid", "30"}, {"fullname", "Zlib"}}}}}};
        vendor.route("/giveapp.php?version=4.3&arch=win64&appid=20", 203,
                     packageZip("pkg", info, tarGzBytes({tarFile("bin/pkg.exe", "exe")})));
        vendor.route("/giveapp.php?version=4.3&arch=win64&appid=30", 203,
                     packageZip("zlib", QJsonObject{}, tarGzBytes({tarFile("zlib.dll", "z")})));
        LogCapture log;
        const auto page = makePage(kind);
        page->installButtons.at(0)->click();
        QVERIFY(!page->rowFrames.at(1)->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(log.lines(), lines, 60000);
        QVERIFY(page->rowFrames.at(0)->isEnabled() && page->rowFrames.at(1)->isEnabled());
        QVERIFY(page->progressBars.at(0)->isHidden());
        QVERIFY(!page->isBusy());
        const QJsonObject reg = json::readObject(fx.path("/zelvo/data/apps"));
        if (!reachable) {
            QCOMPARE(reg.keys(), records.keys());
            QCOMPARE(page->installButtons.at(0)->text(), QString("Install"));
            QVERIFY(!QFile::exists(fx.path("/packages/pkg/pkg.zip")));
            return;
        }
        QCOMPARE(fx.read("/pkg/bin/pkg.exe"), QByteArray("exe"));
        QCOMPARE(fx.read("/zlib/zlib.dll"), QByteArray("z"));
        // Not the group's default; the library of its own group is.
        QCOMPARE(reg.value("20").toObject().value("default").toString(), QString("0"));
        QCOMPARE(reg.value("30").toObject().value("default").toString(), QString("1"));
        QCOMPARE(reg.value("30").toObject().value("group_type").toString(), QString("libraries"));
        QCOMPARE(lookOf(*page, 0).install, QString("Installed"));
        QVERIFY(lookOf(*page, 0).remove);
        QCOMPARE(lookOf(*page, 0).label, QString("<b>Version: 2.0</b><br/>d"));
        QCOMPARE(QFileInfo(fx.path("/bren_php")).symLinkTarget(), kind == PhpPage ? fx.path("/old") : QString());
    }

    // A page going away while its transfer runs cuts it; nothing is written or logged.
    void closeDuringTransfer()
    {
        VendorRoot root;
        Fixture &fx = root.fx;
        VendorServer &vendor = root.vendor;
        fx.catalogue(QJsonObject{{"20", entry("20", "pkg", "2.0", "php")}});
        VendorServer::Response silent;
        silent.silent = true;
        vendor.route("/giveapp.php?version=4.3&arch=win64&appid=20", silent);
        LogCapture log;
        auto page = makePage(PhpPage);
        page->installButtons.at(0)->click();
        QTRY_COMPARE(vendor.count("/giveapp.php"), 1);
        page.reset();
        QTest::qWait(50);
        QVERIFY(log.lines().isEmpty());
        QVERIFY(!QFile::exists(fx.path("/zelvo/data/apps")));
        QVERIFY(!QFile::exists(fx.path("/packages/pkg/pkg.zip")));
    }

    // A page going away while its extraction runs returns at once: the job,
    // stalled in its archive, still runs right after. Once the rest arrives
    // it stops at the cleared flag; nothing is logged or recorded after.
    // A page of its own closed meanwhile hides and goes once the job has
    // ended; one inside a window (an applications manager's) is deleted.
    void goneWhileExtracting_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("group");
        QTest::newRow("version page deleted") << "delete"
                                              << "php";
        QTest::newRow("manager's page deleted") << "delete"
                                                << "utilities";
        QTest::newRow("version page closed") << "close"
                                             << "php";
    }
    void goneWhileExtracting()
    {
        QFETCH(QString, how);
        QFETCH(QString, group);
        VendorRoot root;
        Fixture &fx = root.fx;
        fx.catalogue(QJsonObject{{"20", entry("20", "pkg", "2.0", group)}});
        // The zip brings only the description; the tar.gz comes slowly
        // through a pipe put in its place while the unzip waits.
        const QJsonObject info{{"version", "2.0"}, {"install_path", "pkg/"}};
        root.vendor.route("/giveapp.php?version=4.3&arch=win64&appid=20", 200,
                          zipBytes({{"info.json", QJsonDocument(info).toJson()}}));
        const TarEntries entries = noiseFiles(60, 5000);
        const QByteArray gz = tarGzBytes(entries);
        LogCapture log;
        QPointer<PackagePage> page;
        if (group == "php")
            page = new PHP(QJsonArray(), nullptr, 0, QString());
        else
            page = new Apps(group, QString());
        page->show();
        std::unique_ptr<PipeFeeder> feeder;
        {
            HeldPool pool;
            page->form->installButtons.at(0)->click();
            QVERIFY(QTest::qWaitFor([&] { return page->chain && page->chain->jobRunning(); }, 10000));
            feeder = std::make_unique<PipeFeeder>(fx.path("/packages/pkg/pkg.tar.gz"), gz, gz.size() * 6 / 10);
        }
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(fx.path("/pkg/f0")); }, 10000));
        QThreadPool *workers = QThreadPool::globalInstance();
        if (how == "delete") {
            delete page;
            QCOMPARE(workers->activeThreadCount(), 1);
        } else {
            page->close();
            QCOMPARE(workers->activeThreadCount(), 1);
            QVERIFY(page && page->isHidden());
            page->close(); // a second close while it waits changes nothing
            QTest::qWait(20);
            QVERIFY(page);
        }
        QVERIFY(!groupflags::isSet(group));
        feeder->release();
        QVERIFY(QTest::qWaitFor([&] { return workers->activeThreadCount() == 0 && !page; }, 20000));
        QTest::qWait(50);
        QVERIFY(QFile::exists(fx.path("/pkg/f0")));
        QVERIFY(!QFile::exists(fx.path("/pkg/f59")));
        QVERIFY(log.lines().isEmpty());
        QVERIFY(!QFile::exists(fx.path("/zelvo/data/apps")));
    }

    // The registry has the offered version by now (another page updated it):
    // the click says so and shows the row as it stands, and nothing is sent.
    void updateJudgedAtTheClick()
    {
        OlderInstalled root;
        LogCapture log;
        Database page(QJsonArray(), nullptr, 0, QString());
        QVERIFY(page.updateButtons.at(0)->isEnabled());
        root.fx.registry(registryOf({AppRecord("20").name("pkg").version("8.0.2").group("mysql").def("0")}));
        page.updateButtons.at(0)->click();
        QCOMPARE(log.lines(), QStringList{"PKG was not updated: no older version of it is installed."});
        QVERIFY(!page.updateButtons.at(0)->isEnabled());
        QCOMPARE(page.versionLabels.at(0)->text(), QString("<b>Version: 8.0.2</b><br/>d"));
        QVERIFY(page.rowFrames.at(0)->isEnabled() && !page.isBusy());
        QTest::qWait(50);
        QCOMPARE(root.vendor.count("/giveapp.php"), 0);
    }

    // An update from a row: the version the archive brings must be the one offered.
    void update_data()
    {
        QTest::addColumn<QString>("brought");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("recorded");
        // clang-format off
        QTest::newRow("offered version") << "8.0.2" << QStringList{"PKG Updated"} << "8.0.2";
        QTest::newRow("another version") << "8.0.2 " << QStringList{"Updation failed"} << "8.0.1";
        // clang-format on
    }
    void update()
    {
        QFETCH(QString, brought);
        QFETCH(QStringList, lines);
        QFETCH(QString, recorded);
        OlderInstalled root;
        Fixture &fx = root.fx;
        VendorServer &vendor = root.vendor;
        fx.package("pkg", QJsonObject{{"version", "8.0.1"}});
        fx.write("/pkg/data/keep.db", "user data");
        const QJsonObject info{{"version", brought}, {"install_path", "pkg/"}};
        vendor.route("/giveapp.php?version=4.3&arch=win64&appid=20", 200,
                     packageZip("pkg", info, tarGzBytes({tarFile("bin/pkg.exe", "new")})));
        LogCapture log;
        Database page(QJsonArray(), nullptr, 0, QString());
        QVERIFY(page.updateButtons.at(0)->isEnabled());
        page.updateButtons.at(0)->click();
        QTRY_COMPARE_WITH_TIMEOUT(log.lines(), lines, 60000);
        QCOMPARE(fx.read("/pkg/bin/pkg.exe"), QByteArray("new"));
        QCOMPARE(fx.read("/pkg/data/keep.db"), QByteArray("user data"));
        const QJsonObject rec = json::readObject(fx.path("/zelvo/data/apps")).value("20").toObject();
        QCOMPARE(rec.value("version").toString(), recorded);
        QCOMPARE(rec.value("default").toString(), QString("0"));
        QVERIFY(page.rowFrames.at(0)->isEnabled());
        // A refused version leaves the row offering the update.
        QCOMPARE(page.updateButtons.at(0)->isEnabled(), recorded != "8.0.2");
    }
};

QTEST_MAIN(GuiVersionPages)
#include "gui_versionpages.moc"
