// Start-up services without a window: the waits, the catalogue cache, package
// download addresses, the missing-description queue and the update check's
// decision.
#include "stack/net/catalogue.h"
#include "stack/net/downloads.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/net/packageinfoqueue.h"
#include "stack/settings.h"
#include "stack/net/updatecheck.h"
#include "stack/waits.h"
#include "support/apprecord.h"
#include "support/fixture.h"
#include "support/peakmemory.h"
#include "support/timingoverride.h"
#include "devkit/vendorserver.h"
#include "devkit/zipbuilder.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QtTest>

#include <ctime>

namespace {
// The path the catalogue is requested at under the vendor's base address. Tests route it or count
// requests to it.
const char kCatalogue[] = "/apps.php?in=json&arch=win64";

// A local time secs seconds back, in Qt's text form, the form the appsJson key is read in. A
// negative secs gives a time in the future.
QString stampAgo(qint64 secs) { return QDateTime::currentDateTime().addSecs(-secs).toString(Qt::TextDate); }

// Processor time used so far by the whole process, in milliseconds, from the POSIX process clock.
// For example, 1 s and 500000 ns give 1000.5.
double cpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// The catalogue on disk before a refresh. Failed refreshes must leave it byte for byte.
const QJsonObject kOldCatalogue{{"1", QJsonObject{{"aid", "1"}, {"softname", "old"}}}};
// What the vendor serves when a download should succeed: one record under key 7.
const QByteArray kNewCatalogue = R"({"7":{"aid":"7","softname":"apache"}})";
} // namespace

// Exercises the start-up services against a local VendorServer and a Fixture, with no window.
class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    // Set once for every test. Under these settings the modalWait rows expect a tick of at least
    // 100 ms and a limit of at least 1000 ms.
    void initTestCase() { m_timing.waits(10, 100); }
    // downloadBusy is shared across tests and some leave it set, so each test starts with it
    // cleared.
    void init() { downloadBusy = false; }

    // ---- waits

    void modalWait_data()
    {
        // Whether downloadBusy is set when the wait begins.
        QTest::addColumn<bool>("busy");
        // When the flag is cleared during the wait; -1 means never.
        QTest::addColumn<int>("clearAfterMs");
        QTest::addColumn<int>("failAfterMs"); // a transfer under way fails then
        QTest::addColumn<bool>("otherUnderWay"); // a second transfer that goes on
        // The elapsed time must be at least atLeastMs, less 5 ms of slack, and below the value in
        // "below".
        QTest::addColumn<int>("atLeastMs");
        QTest::addColumn<int>("below");
        // clang-format off
        QTest::newRow("clear at the start: one tick") << false << -1 << -1 << false << 100 << 700;
        // Cleared at 250 ms, the flag is seen at the next tick, so the wait lasts at least 300 ms.
        QTest::newRow("cleared mid-way: the next tick") << true << 250 << -1 << false << 300 << 800;
        // The wait stops at its limit of 1000 ms. The bound of 60000 only catches a hang.
        QTest::newRow("never cleared: the limit") << true << -1 << -1 << false << 1000 << 60000;
        // A transfer that fails during the wait ends it at the next tick, as a cleared flag would.
        QTest::newRow("the transfer failed: the next tick") << true << -1 << 250 << false << 300 << 800;
        // A failure does not end the wait while another transfer is still under way.
        QTest::newRow("one failed, one under way: the limit") << true << -1 << 250 << true << 1000 << 60000;
        // clang-format on
    }
    void modalWait()
    {
        QFETCH(bool, busy);
        QFETCH(int, clearAfterMs);
        QFETCH(int, failAfterMs);
        QFETCH(bool, otherUnderWay);
        QFETCH(int, atLeastMs);
        QFETCH(int, below);
        downloadBusy = busy;
        if (clearAfterMs >= 0)
            QTimer::singleShot(clearAfterMs, [] { downloadBusy = false; });
        QObject failing, going;
        if (failAfterMs >= 0) {
            // Registered before the wait, so its failure at failAfterMs comes while the wait is
            // running.
            busytransfers::started(&failing);
            // true marks the end as a failure; going is later ended with false.
            QTimer::singleShot(failAfterMs, [&] { busytransfers::ended(&failing, true); });
        }
        if (otherUnderWay)
            busytransfers::started(&going);
        ModalWait wait;
        QElapsedTimer clock;
        clock.start();
        wait.waitWhileBusy();
        QVERIFY2(clock.elapsed() >= atLeastMs - 5, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(clock.elapsed() < below, qPrintable(QString::number(clock.elapsed())));
        // Once waitWhileBusy returns, the wait no longer reports waiting.
        QVERIFY(!wait.isWaiting());
        // A second wait starts afresh: a fresh counter and ticker.
        downloadBusy = false;
        clock.restart();
        wait.waitWhileBusy();
        QVERIFY(clock.elapsed() < 700);
        // Ended without failure. This is called even in rows where going was never started.
        busytransfers::ended(&going, false);
        // Only rows with a failing transfer go on to the last check.
        if (failAfterMs < 0)
            return;
        // A failure before a wait began does not end it.
        downloadBusy = true;
        clock.restart();
        wait.waitWhileBusy();
        QVERIFY(clock.elapsed() >= 1000 - 5);
    }

    void msDelayRunsEventsAndSleeps()
    {
        int ticks = 0;
        QTimer t;
        QObject::connect(&t, &QTimer::timeout, [&] { ++ticks; });
        // A 20 ms timer gives about 20 ticks in 400 ms. Requiring at least 5 shows that events are
        // processed during the delay.
        t.start(20);
        QElapsedTimer clock;
        clock.start();
        const double cpu0 = cpuMs();
        waits::msDelay(400);
        const double cpu = cpuMs() - cpu0;
        QVERIFY(clock.elapsed() >= 400);
        QVERIFY2(ticks >= 5, "timers must fire during the wait");
        // Less than 150 ms of processor time over 400 ms shows the delay sleeps between events
        // instead of spinning.
        QVERIFY2(cpu < 150, qPrintable(QString("spent %1 ms of processor time").arg(cpu)));
    }

    // ---- catalogue cache

    void refreshPolicy_data()
    {
        QTest::addColumn<QString>("stamp"); // "<none>": the key is missing
        QTest::addColumn<bool>("file");
        QTest::addColumn<bool>("downloads");
        // Two seconds short of a day (86400 s), so there is no download.
        QTest::newRow("fresh") << stampAgo(86398) << true << false;
        // Two seconds past a day, so a download is due.
        QTest::newRow("a day and two seconds old") << stampAgo(86402) << true << true;
        // A missing file is downloaded however fresh the stamp.
        QTest::newRow("fresh stamp, file deleted") << stampAgo(10) << false << true;
        // A missing key means a download is due, whether or not the file exists.
        QTest::newRow("no stamp") << "<none>" << true << true;
        QTest::newRow("first start") << "<none>" << false << true;
        // An empty stamp, like a garbled one below, does not bring a download while the file
        // exists.
        QTest::newRow("empty stamp") << "" << true << false;
        QTest::newRow("garbled stamp") << "last tuesday" << true << false;
        // A stamp an hour ahead counts as fresh.
        QTest::newRow("stamp in the future") << stampAgo(-3600) << true << false;
    }
    void refreshPolicy()
    {
        QFETCH(QString, stamp);
        QFETCH(bool, file);
        QFETCH(bool, downloads);
        Fixture fx;
        VendorServer vendor;
        vendor.route(kCatalogue, 200, kNewCatalogue);
        // Points the catalogue requests at the local server.
        fx.ini("VendorApiUrl", vendor.baseUrl());
        if (stamp != "<none>")
            fx.ini("appsJson", stamp);
        if (file)
            fx.catalogue(kOldCatalogue);

        QNetworkAccessManager nam;
        CatalogueCache cache(&nam);
        QSignalSpy stored(&cache, &CatalogueCache::stored);
        cache.refreshAppsCatalogue();
        // No download: after 200 ms no request has reached the server, the flag was never raised,
        // and the stamp is unchanged.
        if (!downloads) {
            QTest::qWait(200);
            QCOMPARE(vendor.count(kCatalogue), 0);
            QVERIFY(!downloadBusy);
            QCOMPARE(readIniValue("appsJson"), stamp);
            return;
        }
        if (stamp == "<none>") // written only once a catalogue is stored
            QVERIFY(readIniValue("appsJson").isEmpty());
        // Raised as the refresh starts, before any reply arrives.
        QVERIFY(downloadBusy);
        QVERIFY(stored.wait(60000));
        QCOMPARE(vendor.count(kCatalogue), 1);
        // Compared as parsed objects, so the file's layout does not matter.
        QCOMPARE(QJsonDocument::fromJson(fx.read("/zelvo/json/zelvo_apps.json")).object(),
                 QJsonDocument::fromJson(kNewCatalogue).object());
        // The temporary download file is gone once the catalogue is stored.
        QVERIFY(!QFile::exists(fx.path("/zelvo/json/temp.json")));
        QVERIFY(!downloadBusy);
        // The stamp written is the present time, within 2 s, in text-date form.
        const QDateTime written = QDateTime::fromString(readIniValue("appsJson"), Qt::TextDate);
        QVERIFY(qAbs(written.secsTo(QDateTime::currentDateTime())) <= 2);
    }

    void failedFirstStartIsTriedAgainAtTheNext()
    {
        Fixture fx;
        VendorServer vendor;
        vendor.route(kCatalogue, 500, "busy");
        fx.ini("VendorApiUrl", vendor.baseUrl());
        QNetworkAccessManager nam;
        {
            CatalogueCache cache(&nam);
            QSignalSpy failed(&cache, &CatalogueCache::failed);
            cache.refreshAppsCatalogue();
            QVERIFY(failed.wait(60000));
        }
        // A failed download writes no stamp.
        QVERIFY(readIniValue("appsJson").isEmpty());
        fx.write("/zelvo/json/zelvo_apps.json", ""); // what the app model then creates

        // The same path now answers 200 with a catalogue.
        vendor.route(kCatalogue, 200, kNewCatalogue);
        CatalogueCache cache(&nam);
        QSignalSpy stored(&cache, &CatalogueCache::stored);
        cache.refreshAppsCatalogue();
        QVERIFY(stored.wait(60000));
        // Two requests in all: with no stamp and an empty file, the second start asks the server
        // again.
        QCOMPARE(vendor.count(kCatalogue), 2);
    }

    void refreshCreatesTheJsonFolder()
    {
        Fixture fx;
        QDir(fx.path("/zelvo/json")).removeRecursively();
        // An address where nothing listens. The folder must be made whatever happens to the
        // request.
        fx.ini("VendorApiUrl", VendorServer::unusedAddress());
        QNetworkAccessManager nam;
        CatalogueCache cache(&nam);
        cache.refreshAppsCatalogue();
        // Checked right after the call returns, so the folder is made before any reply could come.
        QVERIFY(QDir(fx.path("/zelvo/json")).exists());
    }

    void failedDownloadKeepsTheOldCatalogue_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("gzip");
        QTest::addColumn<int>("redirects");
        QTest::addColumn<bool>("dead");
        QTest::addColumn<bool>("stores");
        // kMaxBytes of x inside a JSON string, so the decoded body is over the limit while gzip
        // keeps it small on the wire.
        const QByteArray huge = "{\"7\":\"" + QByteArray(CatalogueCache::kMaxBytes, 'x') + "\"}";
        // clang-format off
        QTest::newRow("server error") << 500 << QByteArray("{}") << false << 0 << false << false;
        QTest::newRow("not found") << 404 << QByteArray("{}") << false << 0 << false << false;
        // Valid JSON that is not an object is refused.
        QTest::newRow("array") << 200 << QByteArray("[1,2]") << false << 0 << false << false;
        QTest::newRow("error page") << 200 << QByteArray("<html>busy</html>") << false << 0 << false << false;
        QTest::newRow("empty body") << 200 << QByteArray() << false << 0 << false << false;
        // dead points the cache at an address where nothing listens.
        QTest::newRow("nobody listens") << 200 << kNewCatalogue << false << 0 << true << false;
        // Ten redirects are followed and the catalogue is stored; with eleven the download fails.
        QTest::newRow("ten redirects") << 200 << kNewCatalogue << false << 10 << false << true;
        QTest::newRow("eleven redirects") << 200 << kNewCatalogue << false << 11 << false << false;
        QTest::newRow("gzip, decoded") << 200 << kNewCatalogue << true << 0 << false << true;
        // Only the inflated size passes the limit, so the check is made on decoded bytes.
        QTest::newRow("gzip inflating past the limit") << 200 << huge << true << 0 << false << false;
        // Decoded as UTF-8 first: the byte becomes U+FFFD instead of spoiling the document.
        QTest::newRow("a byte that is not UTF-8") << 200 << QByteArray("{\"7\":{\"fullname\":\"Caf\xe9\"}}") << false << 0 << false << true;
        // clang-format on
    }
    void failedDownloadKeepsTheOldCatalogue()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, gzip);
        QFETCH(int, redirects);
        QFETCH(bool, dead);
        QFETCH(bool, stores);
        Fixture fx;
        VendorServer vendor;
        // With redirects: the catalogue address -> /hop1 -> ... -> /final, which answers.
        VendorServer::Response reply;
        reply.status = status;
        reply.body = body;
        reply.gzip = gzip;
        // With redirects the real answer sits at /final; without them, at the catalogue path
        // itself.
        vendor.route(redirects ? QString("/final") : QString(kCatalogue), reply);
        for (int i = 0; i < redirects; ++i) {
            // For redirects = 2 the chain is catalogue path to /hop1, then /hop1 to /final.
            const QString from = i == 0 ? QString(kCatalogue) : QString("/hop%1").arg(i);
            const QString to = i + 1 < redirects ? QString("/hop%1").arg(i + 1) : QString("/final");
            vendor.redirect(from, vendor.baseUrl() + to);
        }
        fx.ini("VendorApiUrl", dead ? VendorServer::unusedAddress() : vendor.baseUrl());
        // 90000 s is more than a day back, so every row attempts a download.
        const QString oldStamp = stampAgo(90000);
        fx.ini("appsJson", oldStamp);
        fx.catalogue(kOldCatalogue);
        const QByteArray before = fx.read("/zelvo/json/zelvo_apps.json");

        QNetworkAccessManager nam;
        CatalogueCache cache(&nam);
        QSignalSpy stored(&cache, &CatalogueCache::stored);
        QSignalSpy failed(&cache, &CatalogueCache::failed);
        cache.refreshAppsCatalogue();
        // Waits until exactly one of the two signals has come.
        QTRY_VERIFY_WITH_TIMEOUT(stored.count() + failed.count() == 1, 60000);
        QCOMPARE(stored.count() == 1, stores);
        QVERIFY(!QFile::exists(fx.path("/zelvo/json/temp.json")));
        // Only the catalogue file is left in the folder, whether or not the download was stored.
        QCOMPARE(QDir(fx.path("/zelvo/json")).entryList(QDir::Files), QStringList{"zelvo_apps.json"});
        if (stores) {
            // Only the row with a byte that is not UTF-8 checks the stored text.
            if (body.contains('\xe9'))
                QCOMPARE(json::readObject(appsJsonPath).value("7").toObject().value("fullname").toString(),
                         QString("Caf") + QChar(0xfffd));
            return;
        }
        // The old file is kept byte for byte, and the old stamp is left as it was.
        QCOMPARE(fx.read("/zelvo/json/zelvo_apps.json"), before);
        QCOMPARE(readIniValue("appsJson"), oldStamp);
        QVERIFY(downloadBusy); // the start-up wait then ends at its limit
    }

    // A reply of a few MB that inflates to 2 GiB is cut once the catalogue's
    // limit is passed: the panel's memory hardly grows, and the failure comes
    // at once instead of after the whole inflation.
    void inflatingReplyIsCutAtTheLimit()
    {
        Fixture fx;
        VendorServer vendor;
        VendorServer::Response bomb;
        bomb.encoding = "gzip";
        // Inflates to 2048 × 1024 × 1024 bytes, that is 2 GiB, from a reply of a few MB.
        bomb.body = VendorServer::gzipBomb(2048LL * 1024 * 1024);
        vendor.route(kCatalogue, bomb);
        fx.ini("VendorApiUrl", vendor.baseUrl());
        fx.ini("appsJson", stampAgo(90000));
        fx.catalogue(kOldCatalogue);
        const QByteArray before = fx.read("/zelvo/json/zelvo_apps.json");
        // The process's peak resident size in KB so far. The growth is measured against it.
        const qint64 peakBefore = peakResidentKb();
        QVERIFY(peakBefore > 0);

        QNetworkAccessManager nam;
        CatalogueCache cache(&nam);
        QSignalSpy failed(&cache, &CatalogueCache::failed);
        // Counted in wait ticks of 100 ms, not timed: the whole inflation took over a minute.
        int ticks = 0;
        cache.refreshAppsCatalogue();
        // At most 300 ticks, about 30 s, so a download that is never cut still ends the loop. The
        // cut itself must come in fewer than 100 ticks.
        while (failed.isEmpty() && ticks < 300) {
            failed.wait(100);
            ++ticks;
        }
        QCOMPARE(failed.count(), 1);
        QVERIFY2(ticks < 100, qPrintable(QString("%1 ticks").arg(ticks)));
        // The KB difference divided by 1024 gives MB. Growth must stay under 64 MB, far below the
        // 2 GiB a full inflation would need.
        const qint64 grownMb = (peakResidentKb() - peakBefore) / 1024;
        QVERIFY2(grownMb < 64, qPrintable(QString("peak grew by %1 MB").arg(grownMb)));
        // The old catalogue stays unchanged after the cut.
        QCOMPARE(fx.read("/zelvo/json/zelvo_apps.json"), before);
        QVERIFY(!QFile::exists(fx.path("/zelvo/json/temp.json")));
    }

    // ---- download addresses

    void packageAddresses()
    {
        Fixture fx;
        fx.ini("VendorMirrorUrl", "https://mirror.test:8443/");
        // The mirror's trailing slash is not doubled, and version and arch are fixed in the query.
        QCOMPARE(packageDownloadUrl("12"),
                 QString("https://mirror.test:8443/giveapp.php?version=4.3&arch=win64&appid=12"));
        // The id is percent-encoded: & = space and / become %26 %3D %20 %2F, and the two UTF-8
        // bytes become %C3%A9. The id cannot add fields to the query.
        QCOMPARE(packageDownloadUrl("a&sp=1 b/\xc3\xa9"),
                 QString("https://mirror.test:8443/giveapp.php?version=4.3&arch=win64&appid=a%26sp%3D1%20b%2F%C3%A9"));
        // An empty id leaves appid= with nothing after it.
        QCOMPARE(packageDownloadUrl(""), QString("https://mirror.test:8443/giveapp.php?version=4.3&arch=win64&appid="));
        // The description address is the download address with &sp=1 added.
        QCOMPARE(downloads::packageInfoUrl("12"), packageDownloadUrl("12") + "&sp=1");
    }

    // ---- missing descriptions

    void missingDescriptionsAreFetchedOneByOne()
    {
        Fixture fx;
        VendorServer vendor;
        fx.ini("VendorMirrorUrl", vendor.baseUrl());
        // Only apache (1) and php (3) are requested: mysql already has its package, and the record
        // named ../evil is not asked for.
        QJsonObject reg =
                registryOf({AppRecord("1").name("apache").fullname("Apache").type("service").group("webserver"),
                            AppRecord("2").name("mysql").fullname("MySQL").type("service").group("mysql"),
                            AppRecord("3").name("php").fullname("PHP").type("app").group("php"),
                            AppRecord("5").name("../evil").fullname("Evil").type("app").group("php")});
        // An entry that is not an object is skipped without stopping the queue.
        reg["4"] = "not a record";
        fx.registry(reg);
        fx.package("mysql", QJsonObject{{"type", "service"}});
        VendorServer::Response apache;
        // Besides info.json, the zip holds two entries whose names climb out of the package
        // folder. Neither may be written.
        apache.body = zipBytes({{"info.json", R"({"type":"service"})"},
                                {"../outside.txt", "escaped"},
                                {"conf/../../../up.txt", "escaped"}});
        // Delayed 200 ms. If requests overlapped, php would be asked for before apache's
        // description is unpacked.
        apache.delayMs = 200;
        vendor.route("/giveapp.php?version=4.3&arch=win64&appid=1&sp=1", apache);
        // php gets an HTML page instead of a zip, so nothing is written for it.
        vendor.route("/giveapp.php?version=4.3&arch=win64&appid=3&sp=1", 200, "<html>no such file</html>");
        bool apacheDoneWhenPhpAsked = false;
        // Notes, at the moment php is requested, whether apache's info.json already exists. This
        // shows the requests go one after another.
        connect(&vendor, &VendorServer::requested, this, [&](const QString &target) {
            if (target.contains("appid=3"))
                apacheDoneWhenPhpAsked = QFile::exists(fx.path("/packages/apache/info.json"));
        });

        QNetworkAccessManager nam;
        PackageInfoQueue queue(&nam);
        QSignalSpy finished(&queue, &PackageInfoQueue::finished);
        queue.fetchMissingPackageInfos();
        // Raised while the queue works and cleared once it finishes.
        QVERIFY(downloadBusy);
        QVERIFY(finished.wait(60000));
        QVERIFY(!downloadBusy);
        // Exactly two requests: apache's first, then php's.
        QCOMPARE(vendor.requests(), QStringList({"/giveapp.php?version=4.3&arch=win64&appid=1&sp=1",
                                                 "/giveapp.php?version=4.3&arch=win64&appid=3&sp=1"}));
        QVERIFY(apacheDoneWhenPhpAsked);
        QCOMPARE(fx.read("/packages/apache/info.json"), QByteArray(R"({"type":"service"})"));
        // Neither climbing entry was written, inside or above the root.
        QVERIFY(!QFile::exists(fx.path("/packages/outside.txt")));
        QVERIFY(!QFile::exists(fx.path("/up.txt")));
        // No info.zip is left behind for either package.
        QVERIFY(!QFile::exists(fx.path("/packages/apache/info.zip")));
        QVERIFY(!QFile::exists(fx.path("/packages/php/info.json")));
        QVERIFY(!QFile::exists(fx.path("/packages/php/info.zip")));
        // Nothing was made for the ../evil record either.
        QVERIFY(!QFile::exists(fx.path("/evil")));
    }

    void descriptionOverTheLimitIsNotUnpacked()
    {
        Fixture fx;
        VendorServer vendor;
        fx.ini("VendorMirrorUrl", vendor.baseUrl());
        fx.registry(registryOf({AppRecord("1").name("apache").fullname("Apache").type("service").group("webserver")}));
        // 1 KB past the queue's limit, left uninitialised until filled below.
        QByteArray noise(int(PackageInfoQueue::kMaxBytes) + 1024, Qt::Uninitialized);
        // Each byte is the top eight bits of a running multiply-and-add, so the data has no
        // pattern to compress.
        quint32 x = 12345;
        for (char &c : noise) // does not compress: the archive itself is over the limit
            c = char((x = x * 1103515245u + 12345u) >> 24);
        vendor.route("/giveapp.php", 200, zipBytes({{"info.json", R"({"type":"service"})"}, {"pad.bin", noise}}));
        QNetworkAccessManager nam;
        PackageInfoQueue queue(&nam);
        QSignalSpy finished(&queue, &PackageInfoQueue::finished);
        queue.fetchMissingPackageInfos();
        QVERIFY(finished.wait(60000));
        // Nothing at all lands in the package folder, not even the archive.
        QVERIFY(!QFile::exists(fx.path("/packages/apache/info.json")));
        QCOMPARE(QDir(fx.path("/packages/apache")).entryList(QDir::Files), QStringList());
    }

    void packageFolderThatIsALinkGetsNothing()
    {
        Fixture fx;
        VendorServer vendor;
        fx.ini("VendorMirrorUrl", vendor.baseUrl());
        fx.registry(registryOf({AppRecord("1").name("apache").fullname("Apache").type("service").group("webserver")}));
        QDir().mkpath(fx.path("/elsewhere"));
        // The package folder is a link to a folder beside it.
        QVERIFY(QFile::link(fx.path("/elsewhere"), fx.path("/packages/apache")));
        vendor.route("/giveapp.php", 200, zipBytes({{"info.json", R"({"type":"service"})"}}));
        QNetworkAccessManager nam;
        PackageInfoQueue queue(&nam);
        QSignalSpy finished(&queue, &PackageInfoQueue::finished);
        queue.fetchMissingPackageInfos();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        // Not even hidden files reach the link's target.
        QCOMPARE(QDir(fx.path("/elsewhere")).entryList(QDir::Files | QDir::Hidden), QStringList());
        // The flag is cleared even though nothing was written.
        QVERIFY(!downloadBusy);
    }

    void descriptionWithAByteThatIsNotUtf8()
    {
        Fixture fx;
        // The byte after "Serv" is not valid UTF-8.
        fx.write("/packages/apache/info.json",
                 "{\"softname\":\"apache\",\"zelstart\":\"Serv\xe9r\",\"type\":\"service\"}");
        const QJsonObject o = json::readObject(fx.path("/packages/apache/info.json"));
        // It reads as U+FFFD, and the keys after it still parse.
        QCOMPARE(json::str(o, "zelstart"), QString("Serv") + QChar(0xfffd) + "r");
        QCOMPARE(json::str(o, "type"), QString("service"));
        // The file counts as readable despite that byte.
        QVERIFY(!json::existsButUnreadable(fx.path("/packages/apache/info.json")));
    }

    void nothingMissingSendsNothing()
    {
        Fixture fx;
        VendorServer vendor;
        fx.ini("VendorMirrorUrl", vendor.baseUrl());
        fx.registry(registryOf({AppRecord("2").name("mysql").fullname("MySQL").type("service").group("mysql")}));
        fx.package("mysql", QJsonObject{{"type", "service"}});
        QNetworkAccessManager nam;
        PackageInfoQueue queue(&nam);
        downloadBusy = true; // someone else's transfer: not ours to clear
        queue.fetchMissingPackageInfos();
        // Gives any request 100 ms to show up.
        QTest::qWait(100);
        // The flag stays set, since the queue never raised it.
        QVERIFY(downloadBusy);
        QVERIFY(vendor.requests().isEmpty());
    }

    // ---- update check decision

    void updateDecision_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("update");
        // Builds a JSON reply that always has a message. An Undefined version or link leaves that
        // key out.
        auto reply = [](const QJsonValue &version, const QJsonValue &link, const QString &message) {
            QJsonObject o{{"message", message}};
            if (!version.isUndefined())
                o["version"] = version;
            if (!link.isUndefined())
                o["link"] = link;
            return QJsonDocument(o).toJson();
        };
        const QString L = "https://dl.test/u.zip";
        // Plain-text replies, not JSON, never offer an update.
        QTest::newRow("up-to-date text") << QByteArray("Your ZELVO is upto date") << false;
        QTest::newRow("not upgradable text")
                << QByteArray("Sorry. Your ZELVO is not upgradable to current version") << false;
        QTest::newRow("error page") << QByteArray("<html>500</html>") << false;
        QTest::newRow("empty object") << QByteArray("{}") << false;
        // Versions are compared part by part as numbers, so 4.10 is above 4.3 because 10 > 3.
        QTest::newRow("4.3.1") << reply("4.3.1", L, "") << true;
        QTest::newRow("4.4") << reply("4.4", L, "") << true;
        QTest::newRow("5") << reply("5", L, "") << true;
        QTest::newRow("4.10 is newer than 4.3") << reply("4.10", L, "") << true;
        QTest::newRow("4.3 itself") << reply("4.3", L, "") << false;
        // 4.3.0 equals 4.3, so no update is offered.
        QTest::newRow("4.3.0") << reply("4.3.0", L, "") << false;
        QTest::newRow("older") << reply("4.2.9", L, "") << false;
        QTest::newRow("empty version") << reply("", L, "") << false;
        // A version given as a JSON number is refused; only a string is read.
        QTest::newRow("version as a number") << reply(5, L, "") << false;
        // Without a link, or with an empty one, nothing is offered.
        QTest::newRow("no link") << reply("4.4", QJsonValue::Undefined, "") << false;
        QTest::newRow("empty link") << reply("4.4", "", "") << false;
        // A message that says up to date outweighs a newer version, with or without the full stop.
        QTest::newRow("message says up to date") << reply("4.4", L, "Your ZELVO is upto date.") << false;
        QTest::newRow("message without the full stop") << reply("4.4", L, "Your ZELVO is upto date") << false;
        // The body counts only up to the zero byte. The JSON before it decides, and the text after
        // it is not seen.
        QTest::newRow("zero byte hides the rest") << (reply("4.4", L, "") + '\0' + "Your ZELVO is upto date") << true;
    }
    void updateDecision()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, update);
        UpdateCheckReply r;
        // 4.3 is the running version. r receives the parsed reply when an update is offered.
        QCOMPARE(updatecheck::offersUpdate(updatecheck::bodyText(body), "4.3", &r), update);
        // The link is checked only where an update is offered.
        if (update)
            QCOMPARE(r.link, QString("https://dl.test/u.zip"));
    }

private:
    // Set in initTestCase and kept as a member, so it lives as long as the test object.
    TimingOverride m_timing;
};

// Runs the tests with a core application only, so no window system is needed.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
