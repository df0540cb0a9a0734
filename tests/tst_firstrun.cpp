// The first run without its window: rows and queue order, the update
// information, the transfers with their Retry and Cancel, the unpacking of
// packages and libraries, the registry and the marker, a close at any step,
// and the one-time set-up after it.
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/packages/firstrun.h"
#include "stack/config/phpscripts.h"
#include "support/filesizelimit.h"
#include "support/fixture.h"
#include "support/heldpool.h"
#include "support/logcapture.h"
#include "support/pipefeeder.h"
#include "support/packagezip.h"
#include "support/timingoverride.h"
#include "devkit/vendorserver.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

using firstrun::Installer;

namespace {
const QString kInfoRoute = "/updates.php?version=latest&panel=zelvo&in=json";
const QString kRegistry = "/zelvo/data/apps";

QByteArray jsonBytes(const QJsonObject &o) { return QJsonDocument(o).toJson(); }

QJsonObject entry(const QString &aid, const QString &softname, const QString &fullname, const QJsonValue &def = "1")
{
    return QJsonObject{{"aid", aid},          {"softname", softname}, {"fullname", fullname}, {"version", "1.0"},
                       {"group_type", "grp"}, {"type", "app"},        {"default", def}};
}

// A catalogue from "aid:softname:fullname" texts, all of them defaults.
QJsonObject catalogueOf(const QStringList &entries)
{
    QJsonObject c;
    for (const QString &e : entries) {
        const QStringList p = e.split(':');
        c.insert(p[0], entry(p[0], p[1], p[2]));
    }
    return c;
}

// An install root with the vendor serving the update information and the
// auto-installer's archive.
struct RunRoot : Fixture
{
    VendorServer vendor;
    RunRoot()
    {
        ini("VendorMirrorUrl", vendor.baseUrl());
        ini("AutoInstallerUrl", vendor.baseUrl());
        write("/zelvo/data/run1.txt", "");
        write("/zelvo/data/run.txt", "");
        vendor.route(kInfoRoute, 200, jsonBytes({{"link", vendor.baseUrl() + "/bren.zip"}}));
        vendor.route("/bren.zip", 200, zipBytes({{"enduser/index.php", "<?php"}, {"enduser/install.php", "<?php"}}));
    }
    static QString route(const QString &aid) { return "/giveapp.php?version=4.3&arch=win64&appid=" + aid; }
    // The vendor serves a package: its description, its tar.gz and the libraries it requires.
    void serve(const QString &aid, const QString &softname, const QByteArray &tar, const QJsonObject &requires = {},
               const ZipEntries &more = {})
    {
        QJsonObject info{{"softname", softname}};
        if (!requires.isEmpty())
            info.insert("requires", requires);
        ZipEntries e{{"info.json", jsonBytes(info)}};
        if (!tar.isNull())
            e.append({softname + ".tar.gz", tar});
        vendor.route(route(aid), 200, zipBytes(e + more));
    }
    QJsonObject registryNow() const { return json::readObject(path(kRegistry)); }
    bool marker() const { return QFile::exists(path("/zelvo/data/run1.txt")); }
};

QByteArray goodTar(const QString &name) { return tarGzBytes({tarFile(name + ".txt", name.toUtf8())}); }

// Runs the installer to its end: the update information, Continue, every entry.
struct Run
{
    Installer installer;
    QSignalSpy ready{&installer, &Installer::queueReady};
    QSignalSpy rows{&installer, &Installer::rowFinished};
    QSignalSpy done{&installer, &Installer::finished};
    QSignalSpy infoFailed{&installer, &Installer::updateInfoFailed};
    QSignalSpy downloadFailed{&installer, &Installer::downloadFailed};
    QSignalSpy halted{&installer, &Installer::halted};
    bool untilReady()
    {
        installer.requestUpdateInfo();
        return QTest::qWaitFor([&] { return ready.count() || infoFailed.count(); }, 10000) && ready.count();
    }
    bool toEnd()
    {
        installer.start();
        return QTest::qWaitFor([&] { return done.count() || downloadFailed.count() || halted.count(); }, 20000) &&
               done.count();
    }
    // Row number -> outcome, in the order the rows finished.
    QStringList outcomes() const
    {
        QStringList o;
        for (const auto &args : rows)
            o << QString::number(args.at(0).toInt()) + (args.at(1).toBool() ? "+" : "-");
        return o;
    }
};
} // namespace

class TestFirstRun : public QObject
{
    Q_OBJECT
private slots:
    void queueOrder_data()
    {
        QTest::addColumn<QStringList>("fullnames");
        QTest::addColumn<QStringList>("queue");
        // clang-format off
        QTest::newRow("PHP first, auto-installer second") << QStringList{"Apache", "MySQL", "PHP 8.1"} << QStringList{"PHP 8.1", "Brenvalitor", "MySQL", "Apache"};
        QTest::newRow("already in order") << QStringList{"PHP 8.1", "Apache"} << QStringList{"PHP 8.1", "Brenvalitor", "Apache"};
        QTest::newRow("a single package stays second") << QStringList{"PHP 8.1"} << QStringList{"Brenvalitor", "PHP 8.1"};
        QTest::newRow("lower-case php is not moved") << QStringList{"Apache", "php lite"} << QStringList{"Apache", "Brenvalitor", "php lite"};
        QTest::newRow("of two PHPs the last goes first") << QStringList{"PHP 7", "Apache", "PHP 8"} << QStringList{"PHP 8", "Brenvalitor", "Apache", "PHP 7"};
        QTest::newRow("no default package") << QStringList{} << QStringList{"Brenvalitor"};
        // clang-format on
    }
    void queueOrder()
    {
        QFETCH(QStringList, fullnames);
        QFETCH(QStringList, queue);
        QJsonObject catalogue;
        for (int i = 0; i < fullnames.size(); ++i)
            catalogue.insert(QString("a%1").arg(i), entry(QString("a%1").arg(i), QString("s%1").arg(i), fullnames[i]));
        // Entries that are not defaults (a number 1, "0") get no row.
        catalogue.insert("z1", entry("z1", "numeric", "PHP numeric", 1));
        catalogue.insert("z2", entry("z2", "off", "PHP off", "0"));
        const auto rows = firstrun::rowsOf(catalogue);
        QCOMPARE(rows.size(), fullnames.size() + 1);
        QCOMPARE(rows.last().aid, QString("bren"));
        QStringList got;
        for (const auto &e : firstrun::buildQueue(rows, "https://x/b.zip"))
            got << e.fullname;
        QCOMPARE(got, queue);
        QCOMPARE(firstrun::versionLabel("Latest"), QString("Latest"));
        QCOMPARE(firstrun::versionLabel("8.1"), QString("v8.1"));
    }

    void installerLink_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("link");
        // clang-format off
        QTest::newRow("https") << "https://vendor.example" << QByteArray("{\"link\":\"https://cdn.example/b.zip\"}") << "https://cdn.example/b.zip";
        QTest::newRow("http refused") << "https://vendor.example" << QByteArray("{\"link\":\"http://cdn.example/b.zip\"}") << "";
        QTest::newRow("http from a loopback vendor") << "http://127.0.0.1:8080" << QByteArray("{\"link\":\"http://127.0.0.1:8080/b.zip\"}") << "http://127.0.0.1:8080/b.zip";
        QTest::newRow("another scheme refused") << "http://127.0.0.1:8080" << QByteArray("{\"link\":\"file:///etc/passwd\"}") << "";
        QTest::newRow("text after a NUL ignored") << "https://v" << QByteArray("{\"link\":\"https://c/b.zip\"}") + QByteArray(1, '\0') + "junk" << "https://c/b.zip";
        QTest::newRow("no link") << "https://v" << QByteArray("{\"other\":1}") << "";
        // clang-format on
    }
    void installerLink()
    {
        QFETCH(QString, setting);
        QFETCH(QByteArray, reply);
        QFETCH(QString, link);
        Fixture f;
        f.ini("AutoInstallerUrl", setting);
        QCOMPARE(firstrun::installerLinkOf(reply), link);
    }

    void markerRule_data()
    {
        QTest::addColumn<QStringList>("recorded");
        QTest::addColumn<bool>("frontPage");
        QTest::addColumn<bool>("complete");
        // clang-format off
        QTest::newRow("all defaults and the auto-installer") << QStringList{"a", "b"} << true << true;
        QTest::newRow("front page missing") << QStringList{"a", "b"} << false << false;
        QTest::newRow("a default missing") << QStringList{"a", "lib"} << true << false;
        QTest::newRow("more records do not make up for one missing") << QStringList{"a", "lib", "lib2"} << true << false;
        QTest::newRow("extra records alongside") << QStringList{"a", "b", "lib"} << true << true;
        // clang-format on
    }
    void markerRule()
    {
        QFETCH(QStringList, recorded);
        QFETCH(bool, frontPage);
        QFETCH(bool, complete);
        Fixture f;
        QJsonObject catalogue = catalogueOf({"a:pa:A", "b:pb:B"});
        catalogue.insert("lib", entry("lib", "lib", "Lib", "0"));
        catalogue.insert("lib2", entry("lib2", "lib2", "Lib2", "0"));
        QJsonObject reg;
        for (const QString &aid : recorded)
            reg.insert(aid, QJsonObject{{"aid", aid}});
        if (frontPage)
            f.write("/zelvo/brenvalitor/enduser/index.php", "<?php");
        QCOMPARE(firstrun::installComplete(catalogue, reg), complete);
    }

    // A whole first run: packages with a library, the auto-installer, the
    // registry and the marker, then the one-time set-up that follows it.
    void wholeRunThenSetup()
    {
        RunRoot f;
        TimingOverride timing;
        timing.waits(50, 20).scriptCapMs(5000);
        QJsonObject catalogue = catalogueOf({"1:apache:Apache", "2:php81:PHP 8.1"});
        QJsonObject php = catalogue.value("2").toObject();
        php.insert("group_type", "php");
        catalogue.insert("2", php);
        catalogue.insert("9", entry("9", "vcredist", "VC Redist", "0"));
        f.catalogue(catalogue);
        f.installFakeServer("/php81/php.exe");
        f.write("/php81/php.exe.opts", "--exit");
        f.serve("1", "apache", goodTar("httpd"), {}, {{"install.php", "<?php"}});
        f.serve("2", "php81", goodTar("php"), QJsonObject{{"vcredist", QJsonObject{{"aid", "9"}, {"fullname", "VC"}}}},
                {{"install.php", "<?php"}});
        f.serve("9", "vcredist", goodTar("vc"));
        LogCapture log;
        Run run;
        QVERIFY(run.untilReady());
        QCOMPARE(run.installer.queue().at(0).softname, QString("php81"));
        QVERIFY(run.toEnd());
        QCOMPARE(run.outcomes(), (QStringList{"0+", "1+", "2+"}));
        QCOMPARE(run.installer.installedNames(), (QStringList{"vcredist", "php81", "apache"}));
        const QJsonObject reg = f.registryNow();
        QCOMPARE(reg.keys(), (QStringList{"1", "2", "9"}));
        QCOMPARE(reg.value("2").toObject().value("name").toString(), QString("php81"));
        QCOMPARE(reg.value("9").toObject().value("default").toString(), QString("1"));
        QVERIFY(QFile::exists(f.path("/apache/httpd.txt")));
        QVERIFY(QFile::exists(f.path("/zelvo/brenvalitor/enduser/index.php")));
        QVERIFY(!QFile::exists(f.path("/zelvo/brenvalitor/brenvalitor.zip")));
        QVERIFY(!QFile::exists(f.path("/packages/apache/apache.tar.gz")));
        QVERIFY(!f.marker());
        QVERIFY(log.lines().isEmpty());

        f.write("/www/cgi-bin/perlinfo.pl", "#!/usr/bin/perl.exe\nprint 1;\n");
        // The auto-installer's set-up script is found from the working directory.
        struct InRoot
        {
            const QString before = QDir::currentPath();
            explicit InRoot(const QString &root) { QDir::setCurrent(root); }
            ~InRoot() { QDir::setCurrent(before); }
        } inRoot(f.root());
        firstrun::runSetup({"apache"}, [] { scripts::runScript([] { scripts::waitForBusyFlag(); }); });
        QVERIFY(!QFile::exists(f.path("/zelvo/data/run.txt")));
        QCOMPARE(QFileInfo(f.path("/php")).symLinkTarget(), f.path("/php81"));
        QCOMPARE(f.read("/www/cgi-bin/perlinfo.pl"), "#!\"" + f.root().toUtf8() + "/perl/bin/perl.exe\"\nprint 1;\n");
        QVERIFY2(QTest::qWaitFor([&] { return f.read("/php81/php.exe.args").count('\n') >= 3; }, 10000),
                 f.read("/php81/php.exe.args"));
        const QByteArray args = f.read("/php81/php.exe.args");
        QVERIFY(args.contains("/zelvo/brenvalitor/enduser/install.php"));
        QVERIFY(args.contains("/packages/apache/install.php"));
        QVERIFY(args.contains("/packages/php81/install.php"));
    }

    // Retry and Cancel of the update-information box and of the download
    // box, whose line says why: no connection, or a transfer cut once its
    // answer had begun, and how.
    void failureBoxes_data()
    {
        QTest::addColumn<QString>("failing");
        // "404", "silent" (the head, then nothing), "stalled" (some bytes,
        // then nothing), "closed" (some bytes, then the connection closed), "large"
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<QString>("line"); // of the download box; none for the update information
        const QString none = "Internet connection could not be established!";
        const QString silent = "was cut: Nothing received for 300 ms";
        const QString closed = "was cut: Connection closed";
        // clang-format off
        QTest::newRow("update information, Retry") << kInfoRoute << "404" << true << "";
        QTest::newRow("update information, Cancel") << kInfoRoute << "404" << false << "";
        QTest::newRow("update information silent, Retry") << kInfoRoute << "silent" << true << "";
        QTest::newRow("update information over 1 MiB, Retry") << kInfoRoute << "large" << true << "";
        QTest::newRow("package, Retry") << RunRoot::route("1") << "404" << true << none;
        QTest::newRow("package, Cancel") << RunRoot::route("1") << "404" << false << none;
        QTest::newRow("package silent, Retry") << RunRoot::route("1") << "silent" << true << "The download of Apache " + silent;
        QTest::newRow("package stalled, Retry") << RunRoot::route("1") << "stalled" << true << "The download of Apache " + silent;
        QTest::newRow("package closed, Cancel") << RunRoot::route("1") << "closed" << false << "The download of Apache " + closed;
        QTest::newRow("library, Retry") << RunRoot::route("9") << "404" << true << none;
        QTest::newRow("library, Cancel") << RunRoot::route("9") << "404" << false << none;
        QTest::newRow("library closed, Retry") << RunRoot::route("9") << "closed" << true << "The download of Lib " + closed;
        // clang-format on
    }
    void failureBoxes()
    {
        QFETCH(QString, failing);
        QFETCH(QString, how);
        QFETCH(bool, retry);
        QFETCH(QString, line);
        TimingOverride timing;
        timing.transferIdleMs(300);
        RunRoot f;
        QJsonObject c = catalogueOf({"1:apache:Apache"});
        c.insert("9", entry("9", "lib", "Lib", "0"));
        f.catalogue(c);
        f.write("/zelvo/brenvalitor/enduser/index.php", "<?php");
        f.serve("1", "apache", goodTar("httpd"), QJsonObject{{"lib", QJsonObject{{"aid", "9"}, {"fullname", "Lib"}}}});
        f.serve("9", "lib", goodTar("lib"));
        const bool info = failing == kInfoRoute;
        VendorServer::Response failure;
        failure.status = how == "404" ? 404 : 200;
        failure.body = how == "large"
                               ? jsonBytes({{"link", f.vendor.baseUrl() + "/bren.zip"}, {"pad", QString(1 << 20, 'x')}})
                               : QByteArray(how == "404" ? 4 : 5000, 'g');
        failure.stallAfter = how == "silent" ? 0 : how == "stalled" ? 1000 : -1;
        failure.closeAfter = how == "closed" ? 1000 : -1;
        f.vendor.route(failing, failure);
        LogCapture log;
        Run run;
        QSignalSpy gaveUp(&run.installer, &Installer::gaveUp);
        QSignalSpy bars(&run.installer, &Installer::bar);
        run.installer.requestUpdateInfo();
        if (!info) {
            QVERIFY(QTest::qWaitFor([&] { return run.ready.count(); }, 10000));
            run.installer.start();
        }
        auto &box = info ? run.infoFailed : run.downloadFailed;
        QVERIFY(QTest::qWaitFor([&] { return box.count(); }, 10000));
        QVERIFY(!run.installer.busy());
        QCOMPARE(log.lines(), info ? QStringList() : QStringList{line});
        if (!info) {
            // The bar no longer shows the transfer's progress.
            const QString fullname = failing == RunRoot::route("9") ? "Lib" : "Apache";
            QCOMPARE(bars.last().at(2).toString(), "The download of " + fullname + " failed");
        }
        QCOMPARE(f.vendor.count(failing), 1);
        if (failing == RunRoot::route("1")) {
            f.serve("1", "apache", goodTar("httpd"),
                    QJsonObject{{"lib", QJsonObject{{"aid", "9"}, {"fullname", "Lib"}}}});
        } else if (failing == RunRoot::route("9")) {
            f.serve("9", "lib", goodTar("lib"));
        } else {
            f.vendor.route(kInfoRoute, 200, jsonBytes({{"link", f.vendor.baseUrl() + "/bren.zip"}}));
        }
        run.installer.answerFailure(retry);
        if (!retry) {
            QCOMPARE(gaveUp.count(), 1);
            QVERIFY(log.lines().contains("Restart your ZELVO"));
            QVERIFY(!QFile::exists(f.path(kRegistry)) || f.registryNow().isEmpty());
            QVERIFY(f.marker());
            return;
        }
        if (info) {
            QVERIFY(QTest::qWaitFor([&] { return run.ready.count(); }, 10000));
            run.installer.start();
        }
        QVERIFY(QTest::qWaitFor([&] { return run.done.count(); }, 20000));
        QCOMPARE(f.vendor.count(failing), 2);
        QCOMPARE(f.registryNow().keys(), (QStringList{"1", "9"}));
        QVERIFY(!f.marker());
    }

    // A package whose tar.gz is damaged: its row fails, it is not recorded, the
    // packages after it are installed and the marker stays.
    void failingPackageInTheMiddle()
    {
        RunRoot f;
        f.catalogue(catalogueOf({"1:apache:Apache", "2:broken:Broken", "3:mysql:MySQL"}));
        f.serve("1", "apache", goodTar("httpd"));
        QByteArray damaged = goodTar("b");
        damaged.truncate(damaged.size() / 2);
        f.serve("2", "broken", damaged);
        f.serve("3", "mysql", goodTar("mysqld"));
        LogCapture log;
        Run run;
        QVERIFY(run.untilReady());
        QVERIFY(run.toEnd());
        // Queue: Apache, Brenvalitor, Broken, MySQL (no PHP: the first package goes first).
        QCOMPARE(run.outcomes(), (QStringList{"0+", "1+", "2-", "3+"}));
        QCOMPARE(f.registryNow().keys(), (QStringList{"1", "3"}));
        // The tar.gz cannot be read: why, then the package's line.
        QCOMPARE(log.lines(),
                 (QStringList{"Failed to unzip! Could not open " + f.path("/packages/broken/broken.tar.gz"),
                              "Broken Installation failed!"}));
        QVERIFY(f.marker());
    }

    // A full disk (here the file-size limit, whose signal the programs
    // ignore: the write fails with the system's reason) at each write of the
    // run: the line of the failure says why, with the system's line first
    // where the system has one.
    void fullDiskSaysWhy_data()
    {
        QTest::addColumn<QString>("where"); // "transfer", "extraction", "auto-installer"
        QTest::addColumn<QString>("line"); // its start
        QTest::addColumn<QStringList>("outcomes"); // with one package, the auto-installer goes first
        // clang-format off
        QTest::newRow("the package's archive")      << "transfer" << "Could not write " << QStringList{"0+"};
        QTest::newRow("the package's extraction")   << "extraction" << "PHP 8.2 Installation failed! Could not write " << QStringList{"0+", "1-"};
        QTest::newRow("the auto-installer's unzip") << "auto-installer" << "Brenvalitor: Could not write " << QStringList{"0-", "1+"};
        // clang-format on
    }
    void fullDiskSaysWhy()
    {
        QFETCH(QString, where);
        QFETCH(QString, line);
        QFETCH(QStringList, outcomes);
        RunRoot f;
        f.catalogue(catalogueOf({"2:php82:PHP 8.2"}));
        const int limit = 256 * 1024;
        const QByteArray big(2 * limit, '\0'); // packs small, unpacks big
        if (where == "transfer")
            f.serve("2", "php82", tarGzBytes(noiseFiles(1, 2 * limit)));
        else if (where == "extraction")
            f.serve("2", "php82", tarGzBytes({tarFolder("bin"), tarFile("bin/big.dll", big)}));
        else
            f.serve("2", "php82", goodTar("php"));
        if (where == "auto-installer")
            f.vendor.route("/bren.zip", 200, zipBytes({{"enduser/index.php", "<?php"}, {"enduser/big.js", big}}));
        LogCapture log;
        Run run;
        QVERIFY(run.untilReady());
        {
            FileSizeLimit fsize(limit);
            QVERIFY(fsize.isSet());
            run.installer.start();
            QVERIFY(QTest::qWaitFor([&] { return run.done.count() || run.downloadFailed.count(); }, 20000));
        }
        QCOMPARE(run.downloadFailed.count(), where == "transfer" ? 1 : 0);
        QCOMPARE(log.lines().size(), 1);
        const QString said = log.lines().first();
        QVERIFY2(said.startsWith(line) && said.endsWith(": " + QString::fromLocal8Bit(strerror(EFBIG))),
                 qPrintable(said));
        QCOMPARE(run.outcomes(), outcomes);
        // The auto-installer's front page came before the file that failed.
        QCOMPARE(f.marker(), where != "auto-installer");
    }

    // A registry that does not parse may still hold records: it is not written over.
    void unparsableRegistryKept()
    {
        RunRoot f;
        f.catalogue(catalogueOf({"1:apache:Apache"}));
        f.serve("1", "apache", goodTar("httpd"));
        f.write(kRegistry, "{\"1\": {broken");
        LogCapture log;
        Run run;
        QVERIFY(run.untilReady());
        QVERIFY(run.toEnd());
        QCOMPARE(f.read(kRegistry), QByteArray("{\"1\": {broken"));
        QVERIFY(f.marker());
        QVERIFY(!log.lines().isEmpty());
    }

    // A package that cannot be unpacked whole ends the chain where it
    // stands: an inner archive missing, one an earlier attempt left (never
    // taken for this one's), a zip damaged after its inner archive, a folder
    // that leads out. Nothing is extracted or recorded, no inner archive stays.
    void unpackingHalts_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("no inner archive") << "no tar";
        QTest::newRow("no inner archive, an old one there") << "old tar";
        QTest::newRow("zip damaged after its inner archive") << "damaged zip";
        QTest::newRow("install_path leads out") << "path out";
    }
    void unpackingHalts()
    {
        QFETCH(QString, what);
        RunRoot f;
        f.catalogue(catalogueOf({"1:apache:Apache", "2:mysql:MySQL"}));
        QJsonObject info{{"softname", "apache"}};
        QTemporaryDir outside; // beside the root, gone with the test
        QVERIFY(outside.isValid());
        if (what == "path out")
            info.insert("install_path", "../" + QFileInfo(outside.path()).fileName() + "/apache/");
        ZipEntries entries{{"info.json", jsonBytes(info)}};
        if (what == "damaged zip" || what == "path out")
            entries.append({"apache.tar.gz", goodTar("httpd")});
        f.vendor.route(RunRoot::route("1"), 200,
                       what == "damaged zip" ? zipDamagedAtItsEnd(entries) : zipBytes(entries));
        if (what == "old tar")
            f.write("/packages/apache/apache.tar.gz", goodTar("old"));
        f.serve("2", "mysql", goodTar("mysqld"));
        LogCapture log;
        Run run;
        QVERIFY(run.untilReady());
        run.installer.start();
        QVERIFY(QTest::qWaitFor([&] { return run.halted.count(); }, 10000));
        // Apache went first (no PHP), the auto-installer would be next.
        QCOMPARE(run.outcomes(), QStringList{"0-"});
        // A zip that breaks off says why; a missing or misplaced tar.gz has no reason of its own.
        if (what == "damaged zip") {
            QCOMPARE(log.lines().size(), 1);
            QVERIFY2(log.lines().first().startsWith("Installation failed! Could not "),
                     qPrintable(log.lines().first()));
        } else {
            QCOMPARE(log.lines(), QStringList{"Installation failed!"});
        }
        QCOMPARE(f.vendor.count("/bren.zip") + f.vendor.count(RunRoot::route("2")), 0);
        QVERIFY(!QFile::exists(f.path(kRegistry)) || f.registryNow().isEmpty());
        QVERIFY(!QFile::exists(f.path("/packages/apache/apache.tar.gz")));
        QVERIFY(!QFile::exists(f.path("/apache")));
        QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // The reply comes in pieces: the link is read from the whole body.
    void replyInPieces()
    {
        RunRoot f;
        f.catalogue({});
        VendorServer::Response r;
        r.chunked = true;
        r.body = jsonBytes(
                {{"padding", QString(9000, 'x')}, {"zlink", "ignored"}, {"link", f.vendor.baseUrl() + "/bren.zip"}});
        f.vendor.route(kInfoRoute, r);
        Run run;
        QVERIFY(run.untilReady());
        QCOMPARE(run.installer.queue().at(0).url.toString(), f.vendor.baseUrl() + "/bren.zip");
    }

    // A close while a transfer runs, and while an extraction runs: nothing more
    // is requested, unpacked or written.
    void closeDuringTransfer()
    {
        RunRoot f;
        f.catalogue(catalogueOf({"1:apache:Apache", "2:mysql:MySQL"}));
        VendorServer::Response silent;
        silent.silent = true;
        f.vendor.route(RunRoot::route("1"), silent);
        f.serve("2", "mysql", goodTar("mysqld"));
        Run run;
        QVERIFY(run.untilReady());
        run.installer.start();
        QVERIFY(QTest::qWaitFor([&] { return f.vendor.count(RunRoot::route("1")) == 1; }, 10000));
        run.installer.abandon();
        QVERIFY(!run.installer.busy());
        QTest::qWait(200);
        QCOMPARE(f.vendor.count(RunRoot::route("2")), 0);
        QCOMPARE(run.done.count() + run.downloadFailed.count(), 0);
        QVERIFY(!QFile::exists(f.path(kRegistry)));
    }

    // The extraction the close stopped is no failure: it logs nothing and
    // starts no further step.
    void closeDuringExtraction()
    {
        RunRoot f;
        f.catalogue(catalogueOf({"1:apache:Apache", "2:mysql:MySQL"}));
        // The package zip carries no tar.gz: one that arrives slowly through
        // a pipe is put in place while the unzip waits for its worker, so the
        // close lands in the middle of its extraction.
        f.serve("1", "apache", QByteArray());
        f.serve("2", "mysql", goodTar("mysqld"));
        TarEntries entries;
        for (int i = 0; i < 50; ++i)
            entries << tarFile(QString("f%1.bin").arg(i), QByteArray(20000, char('a' + i % 26)));
        const QByteArray gz = tarGzBytes(entries);
        Run run;
        QSignalSpy jobEnded(&run.installer, &Installer::jobEnded);
        LogCapture log;
        QVERIFY(run.untilReady());
        std::unique_ptr<PipeFeeder> feeder;
        {
            HeldPool pool;
            run.installer.start();
            QVERIFY(QTest::qWaitFor([&] { return run.installer.jobRunning(); }, 10000));
            feeder = std::make_unique<PipeFeeder>(f.path("/packages/apache/apache.tar.gz"), gz, gz.size() / 3);
        }
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(f.path("/apache/f0.bin")); }, 10000));
        QVERIFY(run.installer.jobRunning());
        const int ended = jobEnded.count();
        run.installer.abandon();
        feeder->release();
        QVERIFY(QTest::qWaitFor([&] { return jobEnded.count() > ended; }, 10000));
        QTest::qWait(100);
        QCOMPARE(log.lines(), QStringList());
        QCOMPARE(jobEnded.count(), ended + 1);
        QVERIFY(!run.installer.jobRunning());
        QVERIFY(!QFile::exists(f.path("/apache/f49.bin")));
        QVERIFY(!QFile::exists(f.path("/packages/apache/apache.tar.gz")));
        QCOMPARE(f.vendor.count("/bren.zip") + f.vendor.count(RunRoot::route("2")), 0);
        QVERIFY(run.outcomes().isEmpty());
        QVERIFY(!QFile::exists(f.path(kRegistry)));
    }

    void changePerlInfo_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after"); // after the new interpreter line
        // clang-format off
        QTest::newRow("missing file") << QByteArray() << QByteArray();
        QTest::newRow("old interpreter line replaced") << QByteArray("#!\"C:/old/perl/bin/perl.exe\"\nprint 1;\n") << QByteArray("print 1;\n");
        QTest::newRow("a first line without perl.exe stays") << QByteArray("# cgi\nprint 1;") << QByteArray("# cgi\nprint 1;\n");
        QTest::newRow("every perl.exe line goes") << QByteArray("#!/x/bin/perl.exe\na\nrun /y/bin/perl.exe\nb\n") << QByteArray("a\nb\n");
        // clang-format on
    }
    void changePerlInfo()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        Fixture f;
        if (!before.isNull())
            f.write("/www/cgi-bin/perlinfo.pl", before);
        else
            QDir().mkpath(f.path("/www/cgi-bin"));
        QVERIFY(firstrun::changePerlInfo());
        QCOMPARE(f.read("/www/cgi-bin/perlinfo.pl"), "#!\"" + f.root().toUtf8() + "/perl/bin/perl.exe\"\n" + after);
        QCOMPARE(QFileInfo(f.path("/www/cgi-bin/perlinfo.pl")).permissions() & 0x7077,
                 QFileDevice::Permissions(0x7055));
    }
};

QTEST_MAIN(TestFirstRun)
#include "tst_firstrun.moc"
