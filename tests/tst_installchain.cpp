// The install and update chain from an arrived package archive to the
// registry record: unzip, extraction, libraries, finishing, and its failures.
#include "stack/config/configtemplates.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/packages/installchain.h"
#include "stack/shownapps.h"
#include "support/apprecord.h"
#include "support/filesizelimit.h"
#include "support/fixture.h"
#include "support/logcapture.h"
#include "support/packagezip.h"
#include "support/pipefeeder.h"
#include "devkit/vendorserver.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

using packages::ChainParams;
using packages::InstallChain;

namespace {
// Turns a description into the bytes of an info.json entry, for the package zips these tests build
// entry by entry instead of through packageZip.
QByteArray jsonBytes(const QJsonObject &o) { return QJsonDocument(o).toJson(); }

// A catalogue entry keyed by its aid; it has no "default" member, so the "default" of a new record
// must come from the state of its group in the registry, as installEndToEnd checks.
QJsonObject entry(const QString &aid, const QString &softname, const QString &fullname, const QString &version,
                  const QString &group, const QString &type = "service")
{
    return QJsonObject{{"aid", aid},         {"softname", softname}, {"fullname", fullname},
                       {"version", version}, {"group_type", group},  {"type", type}};
}

// The registry's path under the fixture's root; failing tests read it as raw bytes to show that
// nothing was written, not just that it still parses the same.
const QString kRegistry = "/zelvo/data/apps";

// An install root with the vendor, the auto-installer's PHP (a fake that
// records its arguments) and the page's busy flag.
struct ChainRoot : Fixture
{
    // Points package transfers at the local vendor and puts a fake PHP at /php81 that runs with
    // the options its .opts file holds and writes one line of arguments per run; autoInstallerPhp
    // names that folder as the PHP the chain runs package scripts with.
    ChainRoot()
    {
        ini("VendorMirrorUrl", vendor.baseUrl());
        installFakeServer("/php81/php.exe");
        write("/php81/php.exe.opts", "--exit");
        autoInstallerPhp = "php81";
    }
    // The query the vendor is routed on for a package or library aid; libraries() compares
    // vendor.requests() with these strings, so its form must be the one the chain asks for.
    QString route(const QString &aid) const { return "/giveapp.php?version=4.3&arch=win64&appid=" + aid; }
    // Writes the archive where a finished transfer leaves it, /packages/<softname>/<softname>.zip,
    // so run() can start at the unzip without any transfer of the package itself.
    void arrive(const QString &softname, const QByteArray &zip) const
    {
        write("/packages/" + softname + "/" + softname + ".zip", zip);
    }
    // The parsed registry; a test that must show no write happened compares read(kRegistry) bytes
    // instead, since an unparsable file would also read as empty here.
    QJsonObject registryNow() const { return json::readObject(path(kRegistry)); }
    // The catalogue offers Apache, not installed; returns the registry as it stands.
    QByteArray offerApache() const
    {
        catalogue(QJsonObject{{"10", entry("10", "apache", "Apache", "2.4.2", "webserver")}});
        // nginx in the same group keeps the registry non-empty, so a failed run is checked against
        // real bytes rather than against a missing file.
        registry(registryOf({AppRecord("5").name("nginx").group("webserver")}));
        return read(kRegistry);
    }
    // One entry per run of the fake PHP: the trailing newline leaves an empty piece that is
    // dropped, so "a\nb\n" gives two entries; no args file means PHP never ran.
    QList<QByteArray> phpRuns() const
    {
        if (!QFile::exists(path("/php81/php.exe.args")))
            return {};
        QList<QByteArray> lines = read("/php81/php.exe.args").split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }
    // Starts the chain on an arrived archive and waits for its end: "finished", "failed" or "stopped".
    QString run(const QString &type, const QString &softname, const QString &fullname, const QString &version,
                const QString &group = "webserver")
    {
        // Only the members a top-level package needs; busy and packageFolderMade are taken from
        // the fixture so a test can set them before the run and check busy after it.
        ChainParams p;
        p.group = group;
        p.softname = softname;
        p.fullname = fullname;
        p.version = version;
        p.downloadType = type;
        p.busy = busy;
        p.packageFolderMade = packageFolderMade;
        *busy = true;
        // begin hands the parameters over first; unzip then starts the chain at its first step,
        // the unpacking of the archive arrive() put in place.
        chain.begin(p);
        QString outcome;
        // The lambdas capture the local outcome by reference; tying them to ctx drops the
        // connections when run returns, so a late signal cannot write into a string that is gone.
        QObject ctx;
        QObject::connect(&chain, &InstallChain::failed, &ctx, [&] { outcome += "failed"; });
        QObject::connect(&chain, &InstallChain::stopped, &ctx, [&] { outcome += "stopped"; });
        // Only finished carries the recorded aids; failed and stopped leave recorded as it was,
        // which is empty for a fresh fixture.
        QObject::connect(&chain, &InstallChain::finished, &ctx, [&](const QJsonObject &, const QStringList &aids) {
            outcome += "finished";
            recorded = aids;
        });
        chain.unzip(softname);
        QDeadlineTimer limit(20000);
        // Ends only when a signal arrived and no background job still runs, so files a job writes
        // are settled before the checks; after 20 s the loop gives up.
        while ((outcome.isEmpty() || chain.jobRunning()) && !limit.hasExpired())
            QTest::qWait(10);
        QTest::qWait(20); // a second end signal would show here
        // No signal gives "timeout"; since each signal appends, two end signals give a joined word
        // such as "finishedfailed", which no test expects.
        return outcome.isEmpty() ? QString("timeout") : outcome;
    }

    // Members are initialized in declaration order before the constructor body runs, so
    // vendor.baseUrl() can be used there.
    VendorServer vendor;
    // Shared with the chain through ChainParams: each test checks the chain cleared it at its end,
    // and cancelMidExtraction clears it itself to ask for a stop.
    const std::shared_ptr<std::atomic_bool> busy = std::make_shared<std::atomic_bool>(false);
    QNetworkAccessManager net;
    // Declared after net, so net exists when the chain is built on its address.
    InstallChain chain{&net};
    // Captures the chain's log lines for the fixture's whole life; most tests expect exactly one.
    LogCapture log;
    // The aids from the last finished signal, in the order the chain gave them.
    QStringList recorded;
    bool packageFolderMade = false; // as the page says when it made "/packages/<softname>"
};

// A package description: install_path puts files under /apache, and restore names a template
// (default) and its pristine copy (original); after the run httpd.conf holds the template, "Listen
// 80" on install and the user's "my template" on update, not the packaged text.
QJsonObject apacheInfo(const QString &version = "2.4.2")
{
    return QJsonObject{{"version", version},
                       {"install_path", "apache/"},
                       {"space", "9"},
                       {"path_conf", "/apache/conf/httpd.conf"},
                       {"restore", QJsonObject{{"default", "/apache/zelvo/httpd.conf"},
                                               {"original", "/apache/zelvo/httpd.conf.orig"}}}};
}
// conf/httpd.conf says "packaged" so the tests can tell the extracted file from the template put
// over it; conf/extra.conf lets update show that an excluded folder keeps the user's copy.
QByteArray apacheTar()
{
    return tarGzBytes({tarFolder("bin"), tarFile("bin/httpd.exe", "new-httpd"), tarFolder("conf"),
                       tarFile("conf/httpd.conf", "packaged"), tarFile("conf/extra.conf", "packaged")});
}
// Entries beside info.json and the tar.gz; script is install.php or upgrade.php, and phpRuns shows
// which one the download type ran.
ZipEntries apacheExtras(const QByteArray &script)
{
    return {{"httpd.conf", "Listen 80\n"}, {"httpd.conf.orig", "Listen 80\n"}, {script, "<?php"}};
}

// Whether anything, a link included, stands at rel (bytes) under the root.
bool standsAt(const Fixture &f, const QByteArray &rel)
{
    // lstat rather than QFile::exists, so a link counts even when it points nowhere; rel stays
    // bytes so a name that is not valid UTF-8 is looked up without conversion.
    struct stat st;
    return ::lstat((QFile::encodeName(f.root()) + rel).constData(), &st) == 0;
}
} // namespace

// Each slot builds its own ChainRoot; the ConfigWatcher singleton is the one piece of state across
// slots, and update starts and stops it.
class TestInstallChain : public QObject
{
    Q_OBJECT
private slots:
    // The record of a package that is first in its group gets "1" and one joining a group whose
    // nginx record is default gets "0"; the libraries row expects "1" although its nginx is
    // default.
    void installEndToEnd_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("groupHasDefault");
        QTest::addColumn<QString>("expectedDefault");
        // clang-format off
        QTest::newRow("first of its group")  << "webserver" << false << "1";
        QTest::newRow("group has a default") << "webserver" << true << "0";
        QTest::newRow("libraries page")      << "libraries" << true << "1";
        // clang-format on
    }
    void installEndToEnd()
    {
        QFETCH(QString, group);
        QFETCH(bool, groupHasDefault);
        QFETCH(QString, expectedDefault);
        ChainRoot f;
        f.catalogue(QJsonObject{{"10", entry("10", "apache", "Apache 2.4", "2.4.2", group)}});
        f.registry(registryOf({AppRecord("5").name("nginx").group(group).def(groupHasDefault ? "1" : "0")}));
        f.arrive("apache", packageZip("apache", apacheInfo(), apacheTar(), apacheExtras("install.php")));

        QCOMPARE(f.run("install", "apache", "Apache 2.4", "2.4.2", group), QString("finished"));

        QCOMPARE(f.read("/apache/bin/httpd.exe"), QByteArray("new-httpd"));
        QCOMPARE(f.read("/apache/conf/httpd.conf"), QByteArray("Listen 80\n")); // the template in force
        // Both the package zip and the inner tar.gz are removed after a successful install.
        QVERIFY(!QFile::exists(f.path("/packages/apache/apache.zip")));
        QVERIFY(!QFile::exists(f.path("/packages/apache/apache.tar.gz")));
        const QJsonObject expected{{"name", "apache"},           {"aid", "10"},
                                   {"version", "2.4.2"},         {"type", "service"},
                                   {"default", expectedDefault}, {"fullname", "Apache 2.4"},
                                   {"group_type", group}};
        QCOMPARE(f.registryNow().value("10").toObject(), expected);
        // Two records: nginx stays beside the new one.
        QCOMPARE(f.registryNow().size(), 2);
        QCOMPARE(f.recorded, QStringList{"10"});
        // The script's process may not have written its line when run returns, hence the retrying
        // compare.
        QTRY_COMPARE(f.phpRuns().size(), 1);
        // "-c" points PHP at the php.ini in the auto-installer PHP's own folder, and the script
        // path is absolute under the root.
        QCOMPARE(f.phpRuns().first(),
                 ("-c " + f.root() + "/php81/php.ini " + f.root() + "/packages/apache/install.php").toUtf8());
        QCOMPARE(f.log.lines(), QStringList{"Apache 2.4 Installed"});
        QVERIFY(!*f.busy);
        QVERIFY(f.chain.finishedNames().isEmpty());
    }

    // Rows: the offered version unpacks; a record holding nothing but a version; an archive whose
    // info.json says 2.4.20 while 2.4.2 was offered, which fails the update.
    void update_data()
    {
        QTest::addColumn<QString>("unpackedVersion");
        QTest::addColumn<bool>("fullRecord");
        QTest::addColumn<QString>("outcome");
        // clang-format off
        QTest::newRow("the offered version")      << "2.4.2" << true << "finished";
        QTest::newRow("a record with version only") << "2.4.2" << false << "finished";
        QTest::newRow("another version unpacked") << "2.4.20" << true << "failed";
        // clang-format on
    }
    void update()
    {
        QFETCH(QString, unpackedVersion);
        QFETCH(bool, fullRecord);
        QFETCH(QString, outcome);
        ChainRoot f;
        f.catalogue(QJsonObject{{"10", entry("10", "apache", "Apache 2.4", "2.4.2", "webserver")}});
        // The version-only record shows that missing members are filled in from the catalogue
        // while present ones are kept.
        const QJsonObject old = fullRecord ? QJsonObject(AppRecord("10")
                                                                 .name("apache")
                                                                 .fullname("Apache")
                                                                 .version("2.4.1")
                                                                 .type("service")
                                                                 .group("webserver"))
                                           : QJsonObject{{"version", "2.4.1"}};
        f.registry(QJsonObject{{"10", old}, {"5", QJsonObject(AppRecord("5").name("nginx").group("webserver"))}});
        const QByteArray registryBefore = f.read(kRegistry);
        f.write("/apache/conf/extra.conf", "mine");
        f.write("/apache/zelvo/httpd.conf", "my template");
        QJsonObject info = apacheInfo(unpackedVersion);
        // conf/ is excluded from the update, so extra.conf keeps "mine"; httpd.conf in it still
        // ends as the user's template.
        info.insert("upgrade_excludes", QJsonArray{"conf/"});
        f.arrive("apache", packageZip("apache", info, apacheTar(), apacheExtras("upgrade.php")));

        // The window watches the templates of its shown apps, as the installed description names them.
        f.package("apache", apacheInfo("2.4.1"));
        // static, so the object handed to config::start lives as long as the program.
        static ShownApps shown;
        shown.shownNames = {"apache"};
        config::start(shown);
        // Precondition: the watch is armed before the update runs.
        QVERIFY(!config::ConfigWatcher::instance()->watched().isEmpty());

        QCOMPARE(f.run("update", "apache", "Apache 2.4", "2.4.2"), outcome);

        // Without a record no rebuild comes to arm the watch again: the chain does.
        QCOMPARE(config::ConfigWatcher::instance()->watched().isEmpty(), outcome == "finished");
        // Stopped here so the next slot starts with no watch armed.
        config::stop();

        // Checked before the branch: in both outcomes the extraction has written the new binary;
        // only the record and the script depend on the version check.
        QCOMPARE(f.read("/apache/bin/httpd.exe"), QByteArray("new-httpd"));
        QCOMPARE(f.read("/apache/conf/extra.conf"), QByteArray("mine")); // excluded
        QVERIFY(!*f.busy);
        if (outcome == "failed") {
            QCOMPARE(f.log.lines(), QStringList{"Update failed"});
            QCOMPARE(f.read(kRegistry), registryBefore);
            QVERIFY(!QFile::exists(f.path("/php81/php.exe.args")));
            return;
        }
        QJsonObject record = f.registryNow().value("10").toObject();
        QCOMPARE(record.value("version").toString(), QString("2.4.2"));
        // The keys equal those of a full AppRecord, so a version-only record is completed to the
        // full set.
        QCOMPARE(record.keys(), QJsonObject(AppRecord("10")).keys());
        // A member the record had stays as it was; a missing one comes from the catalogue.
        QCOMPARE(record.value("fullname").toString(), QString(fullRecord ? "Apache" : "Apache 2.4"));
        QCOMPARE(record.value("default").toString(), QString(fullRecord ? "1" : "0"));
        QCOMPARE(f.read("/apache/conf/httpd.conf"), QByteArray("my template")); // the user's template in force
        QCOMPARE(f.log.lines(), QStringList{"Apache 2.4 Updated"});
        QTRY_COMPARE(f.phpRuns().size(), 1);
        QVERIFY(f.phpRuns().first().endsWith("/packages/apache/upgrade.php"));
    }

    // Libraries come in softname order, each through its own transfer, unzip
    // and extraction; one recorded at a version not older than the catalogue's is skipped.
    void libraries()
    {
        ChainRoot f;
        QJsonObject catalogue{{"10", entry("10", "app", "App", "1.0", "webserver")}};
        // Listed out of softname order, and given aids 30, 31, 32 in this order, so the run's
        // order (bzip, curl, zlib) can be told from both.
        const QStringList libs{"zlib", "curl", "bzip"};
        for (int i = 0; i < libs.size(); ++i) {
            const QString aid = QString::number(30 + i);
            const QString version = libs[i] == "curl" ? "7.9" : "1.3";
            catalogue.insert(aid, entry(aid, libs[i], libs[i].toUpper(), version, "libraries", "library"));
            f.vendor.route(f.route(aid), 200,
                           packageZip(libs[i], QJsonObject{{"version", version}},
                                      tarGzBytes({tarFile(libs[i] + ".dll", libs[i].toUtf8())})));
        }
        f.catalogue(catalogue);
        // curl at 7.10 is newer than the catalogue's 7.9; zlib at 1.2 is older than 1.3.
        f.registry(registryOf({AppRecord("31").name("curl").version("7.10").group("libraries"),
                               AppRecord("30").name("zlib").version("1.2").group("libraries"),
                               AppRecord("5").name("nginx").group("webserver")}));
        QJsonObject requires;
        // requires is keyed by softname; each value gives the aid to fetch and the name the bar
        // shows.
        for (int i = 0; i < libs.size(); ++i)
            requires.insert(libs[i], QJsonObject{{"aid", QString::number(30 + i)}, {"fullname", libs[i].toUpper()}});
        f.arrive("app", packageZip("app", QJsonObject{{"version", "1.0"}, {"requires", requires}},
                                   tarGzBytes({tarFile("app.exe", "x")})));
        QStringList formats;
        // Keeps each distinct bar format once, to check that the bar names the library by its
        // upper-case fullname.
        connect(&f.chain, &InstallChain::bar, this, [&](int, int, const QString &format) {
            if (!formats.contains(format))
                formats << format;
        });

        QCOMPARE(f.run("install", "app", "App", "1.0"), QString("finished"));

        // curl is skipped because 7.10 is newer than 7.9 when compared as versions; as plain text
        // "7.10" would sort before "7.9". zlib at 1.2 is older than 1.3 and is fetched.
        QCOMPARE(f.vendor.requests(), QStringList({f.route("32"), f.route("30")})); // bzip, then zlib
        QCOMPARE(f.read("/bzip/bzip.dll"), QByteArray("bzip"));
        QCOMPARE(f.read("/zlib/zlib.dll"), QByteArray("zlib"));
        // The skipped library is never extracted.
        QVERIFY(!QFile::exists(f.path("/curl")));
        QVERIFY(formats.contains("BZIP Downloading... %p%"));
        QVERIFY(formats.contains("Unzipping ZLIB files... %p%"));
        const QJsonObject reg = f.registryNow();
        // Recorded in catalogue order, not in the order of the run.
        QCOMPARE(f.recorded, QStringList({"10", "30", "32"}));
        // The skipped library's record is left at its own version.
        QCOMPARE(reg.value("31").toObject().value("version").toString(), QString("7.10"));
        // The older library's record is raised to the catalogue's version.
        QCOMPARE(reg.value("30").toObject().value("version").toString(), QString("1.3"));
        const QJsonObject bzip = reg.value("32").toObject();
        // Seven members, the same set as the record installEndToEnd expects: name, aid, version,
        // type, default, fullname and group_type.
        QCOMPARE(bzip.size(), 7);
        QCOMPARE(bzip.value("name").toString(), QString("bzip"));
        QCOMPARE(bzip.value("default").toString(), QString("0")); // the page's group had a default
        // Only the top-level package logs a line; the libraries log none.
        QCOMPARE(f.log.lines(), QStringList{"App Installed"});
    }

    // Each row names a way to fail and the one line it must log; %1 in the registry row becomes
    // the registry's path after the run.
    void failures_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("line");
        // clang-format off
        QTest::newRow("library 404")          << "404" << "Internet connection could not be established!";
        QTest::newRow("garbage zip")          << "garbage" << "Installation failed!";
        QTest::newRow("zip without tar.gz, an old one there") << "no tar" << "Installation failed!";
        QTest::newRow("zip damaged after its tar.gz") << "damaged zip" << "Installation failed!";
        QTest::newRow("truncated tar")        << "truncated" << "Apache Installation failed!";
        QTest::newRow("install_path leads out") << "path out" << "Installation failed!";
        QTest::newRow("install_path through a link out") << "link out" << "Installation failed!";
        QTest::newRow("library name leads out") << "lib out" << "Installation failed!";
        QTest::newRow("library is the root's pages") << "lib www" << "Zlib was not installed: \"www\" is one of the install root's own folders, not a package's.";
        QTest::newRow("unparsable registry")  << "registry" << "Could not read %1; it was left unchanged.";
        // clang-format on
    }
    // Each failure logs its one line, resets the page and records nothing;
    // no inner archive is left to pass for the next attempt's. The first
    // install takes back the package's description folder it made unless the
    // package was extracted, and the folder of the library under way.
    void failures()
    {
        QFETCH(QString, what);
        QFETCH(QString, line);
        ChainRoot f;
        f.catalogue(QJsonObject{{"10", entry("10", "apache", "Apache", "2.4.2", "webserver")},
                                {"30", entry("30", "zlib", "Zlib", "1.3", "libraries")}});
        f.registry(registryOf({AppRecord("5").name("nginx").group("webserver")}));
        if (what == "registry")
            f.write(kRegistry, "{\"5\": {\"name\": ");
        const QByteArray registryBefore = f.read(kRegistry);
        QJsonObject info{{"version", "2.4.2"}};
        QByteArray tar = tarGzBytes({tarFile("big.bin", QByteArray(300000, 'x')), tarFile("b", "b")});
        // These rows make the package require a library named zlib, ".." or "www"; aid 30 answers
        // 404 in every row, so only a row that gets as far as the library's transfer sees it.
        if (what == "404" || what == "lib out" || what == "lib www") {
            const QString lib = what == "404" ? "zlib" : what == "lib out" ? ".." : "www";
            info.insert("requires", QJsonObject{{lib, QJsonObject{{"aid", "30"}, {"fullname", "Zlib"}}}});
        }
        if (what == "truncated")
            tar = tar.left(tar.size() / 2);
        QTemporaryDir outside; // beside the root, gone with the test
        QVERIFY(outside.isValid());
        if (what == "path out")
            info.insert("install_path", "../" + QFileInfo(outside.path()).fileName() + "/apache/");
        if (what == "link out") { // a folder the user linked into the root
            // On this platform a symbolic link; the chain must not write through it out of the
            // root.
            QVERIFY(QFile::link(outside.path(), f.path("/projects")));
            info.insert("install_path", "projects/apache/");
        }
        QByteArray zip = packageZip("apache", info, tar);
        if (what == "garbage")
            zip = "PK\x03\x04 this is no zip";
        if (what == "no tar") {
            zip = zipBytes({{"info.json", jsonBytes(info)}});
            // An inner archive at the place the unzip would put this one's; the row checks it is
            // neither extracted nor left behind.
            f.write("/packages/apache/apache.tar.gz", tarGzBytes({tarFile("old.txt", "from an earlier attempt")}));
        }
        if (what == "damaged zip") // the tar.gz arrives whole, an entry after it does not
            zip = zipDamagedAtItsEnd({{"info.json", jsonBytes(info)}, {"apache.tar.gz", tar}});
        f.vendor.route(f.route("30"), 404, "gone");
        f.arrive("apache", zip);
        // Tells the chain the page made /packages/apache for this attempt; the info.json check
        // below shows the description is kept only where the package was extracted.
        f.packageFolderMade = true;

        QCOMPARE(f.run("install", "apache", "Apache", "2.4.2"), QString("failed"));

        if (what == "registry")
            line = line.arg(f.path(kRegistry));
        // An unpacking that fails says why after the system's line.
        if (what == "garbage" || what == "damaged zip" || what == "truncated") {
            QCOMPARE(f.log.lines().size(), 1);
            QVERIFY2(f.log.lines().first().startsWith(line + " Could not "), qPrintable(f.log.lines().first()));
        } else {
            QCOMPARE(f.log.lines(), QStringList{line});
        }
        QCOMPARE(f.read(kRegistry), registryBefore);
        QVERIFY(!*f.busy);
        // Nothing landed outside the root, also not through the /projects link.
        QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QVERIFY(!QFile::exists(f.path("/php81/php.exe.args")));
        QVERIFY(!QFile::exists(f.path("/packages/apache/apache.tar.gz")));
        if (what == "no tar" || what == "damaged zip") // nothing was extracted
            QVERIFY(!QFile::exists(f.path("/apache")));
        // /www must not appear even when a library named www was refused.
        QVERIFY(!QFile::exists(f.path("/www")));
        // The rows that fail after the package itself was extracted: a library's transfer or name,
        // or the registry.
        const bool extracted = what == "404" || what == "lib out" || what == "lib www" || what == "registry";
        QCOMPARE(QFileInfo::exists(f.path("/packages/apache/info.json")), extracted);
        QVERIFY(QFileInfo::exists(f.path("/packages")));
        // The folder of the library under way is gone in every row.
        QVERIFY(!QFileInfo::exists(f.path("/packages/zlib")));
    }

    void failedInstallTakesBackWhatItMade_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("installPath");
        QTest::addColumn<bool>("folderStood");
        // clang-format off
        QTest::newRow("install, a fresh folder")         << "install" << "apache/" << false;
        // Both web and web/apache are new here, so the parent must be taken back too.
        QTest::newRow("install, the folder's parent fresh too") << "install" << "web/apache/" << false;
        QTest::newRow("install into a folder that stood") << "install" << "apache/" << true;
        QTest::newRow("update")                          << "update" << "apache/" << true;
        // clang-format on
    }
    // An install whose extraction breaks off (a damaged archive here, a full
    // disk alike) takes back what it made: folders and files where nothing
    // stood, names that are no valid text too. What stood before stays, also
    // where the archive wrote over it; an update takes back nothing.
    void failedInstallTakesBackWhatItMade()
    {
        QFETCH(QString, type);
        QFETCH(QString, installPath);
        QFETCH(bool, folderStood);
        ChainRoot f;
        const QByteArray registryBefore = f.offerApache();
        if (folderStood) {
            f.write("/apache/keep.txt", "mine");
            f.write("/apache/conf/httpd.conf", "my conf");
        }
        TarEntry odd = tarFile("odd", "odd");
        // A name byte that is not valid UTF-8; standsAt checks it as raw bytes.
        odd.rawName = "conf/\xff-odd";
        TarEntries entries{
                tarFolder("conf"), tarFile("conf/httpd.conf", "packaged"), tarFile("conf/new.conf", "new"), odd,
                tarFolder("bin"),  tarFile("bin/httpd.exe", "httpd")};
        // Noise does not compress, so it takes most of the gzip: cutting it in half breaks off
        // inside bin/big.dll, after the entries before it were written whole.
        TarEntry big = noiseFiles(1, 300000).first();
        big.name = "bin/big.dll";
        // This entry comes after the break and is never written.
        entries << big << tarFile("after", "a");
        const QByteArray tar = tarGzBytes(entries);
        const QJsonObject info{{"version", "2.4.2"}, {"install_path", installPath}};
        f.arrive("apache", packageZip("apache", info, tar.left(tar.size() / 2)));

        QCOMPARE(f.run(type, "apache", "Apache", "2.4.2"), QString("failed"));

        const bool install = type == "install";
        QCOMPARE(f.log.lines().size(), 1);
        const QString said = f.log.lines().first();
        QVERIFY2(said.startsWith(install ? "Apache Installation failed! Could not write bin/big.dll: "
                                         : "Apache Updation failed! Could not write bin/big.dll: "),
                 qPrintable(said));
        QCOMPARE(f.read(kRegistry), registryBefore);
        // For "web/apache/" top is "/web" and at is "/web/apache/"; for "apache/" both start with
        // "/apache".
        const QByteArray top = "/" + installPath.section('/', 0, 0).toUtf8();
        const QByteArray at = "/" + installPath.toUtf8();
        // The top folder stands afterwards only where it stood before.
        QCOMPARE(standsAt(f, top), folderStood);
        QCOMPARE(standsAt(f, at + "bin/httpd.exe"), !install); // written whole before the break
        QCOMPARE(standsAt(f, at + "conf/new.conf"), !install);
        QCOMPARE(standsAt(f, at + "conf/\xff-odd"), !install);
        QVERIFY(!standsAt(f, at + "after"));
        if (!folderStood)
            return;
        QCOMPARE(f.read("/apache/keep.txt"), QByteArray("mine"));
        QCOMPARE(f.read("/apache/conf/httpd.conf"), QByteArray("packaged"));
        // An install keeps conf and keep.txt, which stood before, and takes back the new bin; an
        // update keeps bin as well.
        QCOMPARE(QDir(f.path("/apache")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 install ? QStringList({"conf", "keep.txt"}) : QStringList({"bin", "conf", "keep.txt"}));
    }

    void sizeLimitFailsTheInstall_data()
    {
        QTest::addColumn<bool>("innerArchiveTooBig");
        QTest::addColumn<QString>("line");
        // clang-format off
        QTest::newRow("unzipping the inner archive") << true << "Installation failed!";
        QTest::newRow("extracting a file")           << false << "Apache Installation failed!";
        // clang-format on
    }
    // A write past the process's file-size limit fails the install as any
    // write error does, in a process started as the program starts: the
    // process lives on, nothing is recorded, and neither the inner archive
    // nor a part of the package stays.
    void sizeLimitFailsTheInstall()
    {
        QFETCH(bool, innerArchiveTooBig);
        QFETCH(QString, line);
        ChainRoot f;
        const QByteArray registryBefore = f.offerApache();
        const int limit = 256 * 1024;
        TarEntries entries{tarFolder("bin"), tarFile("bin/small.txt", "x")};
        // Incompressible noise of twice the limit makes the tar.gz itself too large to write while
        // unzipping.
        if (innerArchiveTooBig)
            entries << noiseFiles(1, 2 * limit);
        else
            entries << tarFile("bin/big.dll", QByteArray(2 * limit, '\0')); // packs small, unpacks big
        f.arrive("apache", packageZip("apache", QJsonObject{{"version", "2.4.2"}, {"install_path", "apache/"}},
                                      tarGzBytes(entries)));

        LimitedProcess child;
        child.bytes = limit;
        // The helper gets the root, softname, fullname and version; a normal exit with code 0
        // shows that the refused write did not end it.
        child.start(QString::fromLocal8Bit(ZELVO_INSTALLSTEP), {f.root(), "apache", "Apache", "2.4.2"});
        QVERIFY(child.waitForFinished(60000));

        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // The system's line, then why.
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        // The log line, then why with the system's text for EFBIG, then the outcome "failed" on
        // its own line.
        QVERIFY2(out.startsWith(line + " Could not write ") &&
                         out.endsWith(": " + QString::fromLocal8Bit(strerror(EFBIG)) + "\nfailed\n"),
                 qPrintable(out));
        QCOMPARE(f.read(kRegistry), registryBefore);
        QVERIFY(!QFileInfo::exists(f.path("/packages/apache/apache.tar.gz")));
        QVERIFY(!QFileInfo::exists(f.path("/apache")));
    }

    // Clearing the page's flag while the tar.gz is extracted stops the job
    // before its next entry: no line, no record, no reset asked for.
    void cancelMidExtraction()
    {
        ChainRoot f;
        // Sixty files of 5000 bytes, named f0 to f59.
        const TarEntries entries = noiseFiles(60, 5000);
        f.package("slow", QJsonObject{{"space", "300000"}});
        const QByteArray gz = tarGzBytes(entries);
        // Puts the first 60% of the gzip at the tar.gz's path and holds the rest, so extraction
        // stops partway until release().
        PipeFeeder feeder(f.path("/packages/slow/slow.tar.gz"), gz, gz.size() * 6 / 10);
        ChainParams p;
        p.softname = "slow";
        p.fullname = "Slow";
        p.downloadType = "install";
        p.busy = f.busy;
        *f.busy = true;
        f.chain.begin(p);
        QSignalSpy bars(&f.chain, &InstallChain::bar);
        QSignalSpy stopped(&f.chain, &InstallChain::stopped);
        QSignalSpy failed(&f.chain, &InstallChain::failed);
        // Calls the extraction step directly, skipping the unzip.
        f.chain.untarPackage("slow", "app", 0, "Installation", "Slow");
        // A first bar shows the extraction is under way.
        QTRY_VERIFY_WITH_TIMEOUT(!bars.isEmpty(), 60000);
        *f.busy = false;
        // Released only after the flag is cleared, so the job sees the cleared flag before its
        // next entry.
        feeder.release();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, 60000);
        // Leaves room for a late failed signal to show.
        QTest::qWait(20);
        QCOMPARE(failed.size(), 0);
        // The entries extracted before the stop stay; the last one never arrives.
        QVERIFY(QFile::exists(f.path("/slow/f0")));
        QVERIFY(!QFile::exists(f.path("/slow/f59")));
        QVERIFY(f.log.lines().isEmpty());
        // No record was written, so the registry reads as empty.
        QCOMPARE(f.registryNow(), QJsonObject());
    }
};

// No widgets are needed: the network, the spies and the timers need only the core event loop.
QTEST_GUILESS_MAIN(TestInstallChain)
#include "tst_installchain.moc"
