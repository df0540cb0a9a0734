// What writers killed half way leave, and the start that takes it away: an
// install cut in its transfer, its unzip or its extraction, a registry write
// and the catalogue's, each cut by the writer itself dying in the middle of
// a file.
#include "stack/bytefile.h"
#include "stack/packages/leftovers.h"
#include "stack/globals.h"
#include "support/apprecord.h"
#include "support/filesizelimit.h"
#include "support/filetree.h"
#include "support/fixture.h"
#include "support/packagezip.h"
#include "devkit/vendorserver.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const int kLimit = 64 * 1024;
const QString kRegistry = "/zelvo/data/apps";
const QString kCatalogueRoute = "/apps.php?in=json&arch=win64";

// The package folders' transfer archives and the catalogue's buffer.
QStringList transferArchivesBelow(const QString &root)
{
    QStringList out;
    QDirIterator it(root + "/packages", {"*.zip", "*.tar.gz"}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(root.size());
    if (QFileInfo::exists(root + "/zelvo/json/temp.json"))
        out << "/zelvo/json/temp.json";
    return out;
}

QJsonObject catalogueEntry(const QString &aid, const QString &softname)
{
    return QJsonObject{{"aid", aid},       {"softname", softname},      {"fullname", softname.toUpper()},
                       {"version", "1.0"}, {"group_type", "webserver"}, {"type", "service"}};
}

// An install root with a loopback vendor and an Nginx on offer.
struct Root : Fixture
{
    Root()
    {
        ini("VendorApiUrl", vendor.baseUrl());
        ini("VendorMirrorUrl", vendor.baseUrl());
        catalogue(QJsonObject{{"60", catalogueEntry("60", "nginx")}});
        registry(registryOf({AppRecord("1").name("apache").group("webserver")}));
    }
    // Runs the step program under the limit: how it ended and what it printed.
    QString step(const QStringList &arguments, bool limited, bool *killed)
    {
        LimitedProcess p;
        if (limited)
            p.bytes = kLimit;
        p.start(QString::fromLocal8Bit(ZELVO_INSTALLSTEP), QStringList{"--dies"} + arguments);
        // The vendor answers on this thread's event loop.
        QDeadlineTimer deadline(20000);
        while (p.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(10);
        if (p.state() != QProcess::NotRunning)
            qFatal("the install step did not end");
        *killed = p.exitStatus() == QProcess::CrashExit;
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    QString install(bool limited, bool fetch, bool *killed)
    {
        QStringList arguments{root(), "nginx", "NGINX", "1.0"};
        if (fetch)
            arguments << "60";
        return step(arguments, limited, killed);
    }
    QJsonObject registryNow() const { return QJsonDocument::fromJson(read(kRegistry)).object(); }
    VendorServer vendor;
};

QByteArray nginxZip(const TarEntries &entries)
{
    return packageZip("nginx", QJsonObject{{"version", "1.0"}}, tarGzBytes(entries));
}
} // namespace

class TestLeftovers : public QObject
{
    Q_OBJECT
private slots:
    void aKilledWriterLeavesNothingForLong_data()
    {
        // cut: which write dies; folder: where its temporary file stands;
        // next: "start" (then the install again where one was cut) or
        // "install" (the install again, no start between).
        QTest::addColumn<QString>("cut");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("next");
        // clang-format off
        QTest::newRow("the package transfer, then a start")   << "transfer" << "/packages/nginx" << "start";
        QTest::newRow("the package transfer, then an install") << "transfer" << "/packages/nginx" << "install";
        QTest::newRow("the unzip, then a start")              << "unzip" << "/packages/nginx" << "start";
        QTest::newRow("the unzip, then an install")           << "unzip" << "/packages/nginx" << "install";
        QTest::newRow("the extraction, then a start")         << "extraction" << "/nginx/sbin" << "start";
        QTest::newRow("the extraction, then an install")      << "extraction" << "/nginx/sbin" << "install";
        QTest::newRow("the registry, then a start")           << "registry" << "/zelvo/data" << "start";
        QTest::newRow("the catalogue, then a start")          << "catalogue" << "/zelvo/json" << "start";
        // clang-format on
    }
    // A write that dies half way (kill -9, or a file-size limit at the
    // signal's default) leaves the writer's temporary file and, in an
    // install, the package's transfer archives. The next start takes them
    // away, and what a cut extraction unpacked stays, recorded nowhere; an
    // install that comes again takes it over and leaves nothing either.
    void aKilledWriterLeavesNothingForLong()
    {
        QFETCH(QString, cut);
        QFETCH(QString, folder);
        QFETCH(QString, next);
        Root r;
        TarEntries entries{tarFolder("conf"), tarFile("conf/nginx.conf", "listen 8090;\n"), tarFolder("sbin")};
        if (cut == "unzip")
            entries << noiseFiles(1, 2 * kLimit); // the inner archive is too big
        else if (cut == "extraction")
            entries << tarFile("sbin/nginx", QByteArray(2 * kLimit, '\0')); // packs small, unpacks big
        const QByteArray zip = nginxZip(entries);
        const bool fetch = cut == "transfer";
        if (fetch)
            r.vendor.route("/giveapp.php?version=4.3&arch=win64&appid=60", 200,
                           nginxZip(entries + noiseFiles(1, 2 * kLimit))); // the archive is too big
        else
            r.write("/packages/nginx/nginx.zip", zip);
        if (cut == "registry") {
            QJsonObject many = r.registryNow();
            for (int i = 100; i < 500; ++i)
                many.insert(
                        QString::number(i),
                        QJsonObject(AppRecord(QString::number(i)).name("app" + QString::number(i)).group("libraries")));
            r.registry(many);
        }
        QByteArray compact;
        if (cut == "catalogue") {
            QJsonObject offer;
            for (int i = 100; i < 600; ++i)
                offer.insert(QString::number(i), catalogueEntry(QString::number(i), "app" + QString::number(i)));
            compact = QJsonDocument(offer).toJson(QJsonDocument::Compact);
            // It arrives whole; the catalogue written from it is too big.
            QVERIFY(compact.size() < kLimit && QJsonDocument(offer).toJson().size() > kLimit);
            r.vendor.route(kCatalogueRoute, 200, compact);
        }
        const QByteArray registryBefore = r.read(kRegistry);
        const QByteArray catalogueBefore = r.read("/zelvo/json/zelvo_apps.json");

        bool killed = false;
        const QString out =
                cut == "catalogue" ? r.step({"catalogue", r.root()}, true, &killed) : r.install(true, fetch, &killed);
        QVERIFY2(killed, qPrintable(out));
        const QStringList left = temporariesBelow(r.root());
        QCOMPARE(left.size(), 1);
        QCOMPARE(QFileInfo(left.first()).path(), folder);

        if (next == "start") {
            leftovers::removeAtStart();
            QCOMPARE(temporariesBelow(r.root()), QStringList());
            QCOMPARE(transferArchivesBelow(r.root()), QStringList());
            QCOMPARE(r.read(kRegistry), registryBefore);
            QCOMPARE(r.read("/zelvo/json/zelvo_apps.json"), catalogueBefore);
            // A folder that held only a transfer archive, or a cut one's
            // temporary file, goes with it.
            QCOMPARE(QFileInfo::exists(r.path("/packages/nginx")), cut != "transfer" && cut != "catalogue");
            if (cut == "registry" || cut == "catalogue")
                return;
        }
        // The page fetches the archive again; here it is put back.
        if (!fetch)
            r.write("/packages/nginx/nginx.zip", zip);
        if (fetch)
            r.vendor.route("/giveapp.php?version=4.3&arch=win64&appid=60", 200, zip);
        QCOMPARE(r.install(false, fetch, &killed), QString("finished\nNGINX Installed\n"));
        QCOMPARE(temporariesBelow(r.root()), QStringList());
        QCOMPARE(transferArchivesBelow(r.root()), QStringList());
        QCOMPARE(r.read("/nginx/conf/nginx.conf"), QByteArray("listen 8090;\n"));
    }

    // A package folder goes with its last leftover, or when it stood empty;
    // one that holds anything else stays, and so does a link in its place.
    void anEmptyPackageFolderGoes_data()
    {
        QTest::addColumn<QStringList>("files"); // below /packages/nginx
        QTest::addColumn<bool>("stays");
        QTest::newRow("empty") << QStringList() << false;
        QTest::newRow("a temporary file") << QStringList{"/" + QString::fromLatin1(bytefile::temporaryName())} << false;
        QTest::newRow("transfer archives") << QStringList{"/nginx.zip", "/info.zip"} << false;
        QTest::newRow("a description") << QStringList{"/info.json", "/nginx.zip"} << true;
        QTest::newRow("an empty folder in it") << QStringList{"/conf/"} << true;
    }
    void anEmptyPackageFolderGoes()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, stays);
        Fixture fx;
        QVERIFY(QDir().mkpath(fx.path("/packages/nginx")));
        for (const QString &f : files) {
            if (f.endsWith('/'))
                QVERIFY(QDir().mkpath(fx.path("/packages/nginx" + f)));
            else
                fx.write("/packages/nginx" + f, "x");
        }
        // An empty folder elsewhere, reached through a link in the packages folder.
        QVERIFY(QDir().mkpath(fx.path("/elsewhere")));
        QVERIFY(QFile::link(fx.path("/elsewhere"), fx.path("/packages/linked")));
        leftovers::removeAtStart();
        QCOMPARE(QFileInfo(fx.path("/packages/nginx")).isDir(), stays);
        QVERIFY(QFileInfo(fx.path("/packages/linked")).isSymLink());
        QVERIFY(QFileInfo(fx.path("/elsewhere")).isDir());
        QVERIFY(QFileInfo(fx.path("/packages")).isDir());
    }

    // The start removes by the names' bytes and never through a link: a
    // folder of the root that is a link, or a package's install folder
    // reached through one, keeps what it holds.
    void theStartNeverReachesThroughALink()
    {
        Root r;
        const QString outside = r.path("/outside");
        const QStringList kept{"/.zelvo-part-1", "/temp.json", "/evil.zip",
                               "/evil.tar.gz",   "/info.zip",  "/sub/.zelvo-part-2"};
        for (const QString &name : kept)
            r.write("/outside" + name, "not the panel's");
        const QString inst = "/inst";
        QDir().mkpath(r.path(inst + "/packages"));
        QDir().mkpath(r.path(inst + "/zelvo"));
        QVERIFY(QFile::link(outside, r.path(inst + "/zelvo/json")));
        QVERIFY(QFile::link(outside, r.path(inst + "/packages/evil")));
        QVERIFY(QFile::link(outside, r.path(inst + "/lnk")));
        // Cut extractions whose folders lie through a link or outside the root.
        for (const QString &softname : {QString("through"), QString("out")}) {
            r.writeJson(inst + "/packages/" + softname + "/info.json",
                        QJsonObject{{"install_path", softname == "out" ? "../outside/" : "lnk/"}});
            r.write(inst + "/packages/" + softname + "/" + softname + ".tar.gz", "cut");
        }
        // A name that is no valid text goes by its bytes.
        const QByteArray odd = QFile::encodeName(r.path(inst + "/packages/")) + "\xff-odd";
        const QByteArray oddZip = odd + "/\xff-odd.zip";
        QCOMPARE(::mkdir(odd.constData(), 0777), 0);
        const int fd = ::open(oddZip.constData(), O_WRONLY | O_CREAT, 0666);
        QVERIFY(fd >= 0);
        ::close(fd);

        const QString oldRoot = rootPath;
        setRootPath(r.path(inst));
        leftovers::removeAtStart();
        setRootPath(oldRoot);

        for (const QString &name : kept)
            QVERIFY2(QFileInfo::exists(outside + name), qPrintable(name));
        QVERIFY(QFileInfo(r.path(inst + "/zelvo/json")).isSymLink());
        QVERIFY(QFileInfo(r.path(inst + "/packages/evil")).isSymLink());
        QVERIFY(!QFileInfo::exists(r.path(inst + "/packages/through/through.tar.gz")));
        struct stat st;
        QVERIFY(::lstat(oddZip.constData(), &st) != 0);
        QVERIFY(::lstat(odd.constData(), &st) != 0); // left empty, it went too
    }
};

QTEST_GUILESS_MAIN(TestLeftovers)
#include "tst_leftovers.moc"
