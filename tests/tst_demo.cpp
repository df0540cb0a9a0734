// The demo vendor's catalogue, package archives and icons, read the way the
// panel reads them, so that a broken demo fails here and not in front of a
// newcomer. nginx and php are not needed: a stand-in file takes their place.
#include "stack/catalogue.h"
#include "stack/configtemplates.h"
#include "stack/downloads.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/packageinfo.h"
#include "stack/runstate.h"
#include "stack/shownapps.h"
#include "stack/zipextract.h"
#include "support/fixture.h"
#include "tools/demovendor.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QtTest>

#include <archive.h>
#include <archive_entry.h>

namespace {

struct TarEntry
{
    QByteArray bytes;
    bool isDir = false;
    bool executable = false;
};

// Every entry of a tar.gz by name, as libarchive reads it.
QMap<QString, TarEntry> readTar(const QByteArray &tarGz)
{
    QMap<QString, TarEntry> out;
    struct archive *a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    if (archive_read_open_memory(a, tarGz.constData(), size_t(tarGz.size())) == ARCHIVE_OK) {
        struct archive_entry *e;
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            TarEntry t;
            t.isDir = archive_entry_filetype(e) == AE_IFDIR;
            t.executable = archive_entry_perm(e) & 0100;
            t.bytes.resize(int(archive_entry_size(e)));
            if (archive_read_data(a, t.bytes.data(), size_t(t.bytes.size())) != t.bytes.size())
                break;
            out[QString::fromUtf8(archive_entry_pathname(e)).remove(QRegularExpression("/$"))] = t;
        }
    }
    archive_read_free(a);
    return out;
}

const demo::Package &package(const QString &softname)
{
    for (const demo::Package &p : demo::packages())
        if (p.softname == softname)
            return p;
    qFatal("no demo package %s", qPrintable(softname));
}

// The two shapes of the vendor: the machine without nginx and php (every
// package carries the fake server), and with them (stand-in files here).
demo::Programs programs(bool wrapped, const Fixture &fx)
{
    demo::Programs p{QString::fromLocal8Bit(ZELVO_FAKESERVER), {}, {}};
    if (wrapped) {
        fx.write("/stand-in/nginx", "nginx stand-in");
        fx.write("/stand-in/php", "php stand-in");
        p.nginx = fx.path("/stand-in/nginx");
        p.php = fx.path("/stand-in/php");
    }
    return p;
}

// The package's archive as the vendor serves it, unpacked into its package
// folder the way the panel unpacks it; the inner tar.gz is returned.
QByteArray unpack(const Fixture &fx, const QMap<QString, QByteArray> &routes, const demo::Package &p)
{
    const QByteArray zip = routes.value(demo::requestTarget(packageDownloadUrl(p.aid)));
    const QString zipPath = fx.path("/packages/" + p.softname + "/" + p.softname + ".zip");
    fx.write("/packages/" + p.softname + "/" + p.softname + ".zip", zip);
    const zipextract::Result r = zipextract::extractAll(zipPath, fx.path("/packages/" + p.softname));
    if (!r.opened || !r.complete)
        return {};
    return fx.read("/packages/" + p.softname + "/" + p.softname + ".tar.gz");
}

// The tar.gz's files written into the install folder named by the description.
void layOut(const Fixture &fx, const QMap<QString, TarEntry> &tar, const QString &installPath)
{
    for (auto e = tar.cbegin(); e != tar.cend(); ++e) {
        if (e->isDir)
            QDir().mkpath(fx.path("/" + installPath + e.key()));
        else
            fx.write("/" + installPath + e.key(), e->bytes);
    }
}

} // namespace

class TestDemo : public QObject
{
    Q_OBJECT
private slots:
    // The demo root's installed apps against the served catalogue: something
    // to install, something to update, and the programs the rows start in place.
    void rootAndCatalogue()
    {
        Fixture fx;
        const demo::Programs progs = programs(false, fx);
        QVERIFY(demo::prepareRoot(progs, QString()));
        QVERIFY(!demo::prepareRoot(progs, QString())); // a laid-out root is kept

        const QMap<QString, QByteArray> routes = demo::routes(progs);
        fx.write("/zelvo/json/temp.json", routes.value("/apps.php"));
        QNetworkAccessManager manager;
        CatalogueCache cache(&manager);
        QSignalSpy stored(&cache, &CatalogueCache::stored);
        cache.writeToAppsJson();
        QCOMPARE(stored.count(), 1);

        ShownApps apps;
        apps.buildModel();
        QCOMPARE(apps.shownNames, QVector<QString>({"apache", "mysql", "php82"}));
        QCOMPARE(apps.hasUpdate, QVector<bool>({true, false, false}));
        QCOMPARE(apps.latestVersions.first(), QString("2.4.62"));
        for (int i = 0; i < apps.shownCount; ++i) {
            const QString start = getCmd(apps.shownNames[i], false, "Started");
            if (apps.shownKinds[i] == "service")
                QVERIFY2(QFileInfo(fx.path("/" + QProcess::splitCommand(start).first())).isExecutable(),
                         qPrintable(start));
        }

        const QJsonObject registry = json::readObject(fx.path("/zelvo/data/apps"));
        int notInstalled = 0;
        for (const QJsonValue &v : json::readObject(appsJsonPath)) {
            const QString aid = v.toObject().value("aid").toString();
            const QString softname = v.toObject().value("softname").toString();
            notInstalled += registry.contains(aid) ? 0 : 1;
            QVERIFY2(!routes.value(demo::requestTarget(packageDownloadUrl(aid))).isEmpty(), qPrintable(aid));
            QVERIFY2(!routes.value(demo::requestTarget(downloads::packageInfoUrl(aid))).isEmpty(), qPrintable(aid));
            QImage image;
            QVERIFY2(image.loadFromData(routes.value("/zelvo/appimages/" + softname + ".png")), qPrintable(softname));
            QVERIFY(image.width() >= 100 && image.height() >= 100);
        }
        QVERIFY(notInstalled >= 3);
    }

    // Each package archive, in both shapes of the vendor: the zip holds the
    // tar.gz and a description of the offered version; the commands, pid
    // file, templates and libraries it names are all there.
    void packageArchives_data()
    {
        QTest::addColumn<QString>("softname");
        QTest::addColumn<bool>("wrapped");
        for (const demo::Package &p : demo::packages())
            for (bool wrapped : {false, true})
                QTest::newRow(qPrintable(p.softname + (wrapped ? " with the real programs" : " with the fake")))
                        << p.softname << wrapped;
    }
    void packageArchives()
    {
        QFETCH(QString, softname);
        QFETCH(bool, wrapped);
        Fixture fx;
        const demo::Programs progs = programs(wrapped, fx);
        const demo::Package &p = package(softname);
        const QMap<QString, TarEntry> tar = readTar(unpack(fx, demo::routes(progs), p));
        QVERIFY(!tar.isEmpty());

        const PackageInfo info = PackageInfo::load(softname);
        QCOMPARE(info.softname(), softname);
        QCOMPARE(info.version(), p.offered);
        const QString folder = info.json().contains("install_path") ? info.installPath() : softname + "/";
        QVERIFY(folder.endsWith('/'));
        qint64 space = 0;
        for (const TarEntry &e : tar)
            space += e.bytes.size();
        QCOMPARE(info.space(), QString::number(space));

        if (p.kind == demo::Kind::FakeService || p.kind == demo::Kind::WebServer) {
            const QStringList start = QProcess::splitCommand(getCmd(softname, false, "Started"));
            QVERIFY(!start.isEmpty() && start.first().startsWith(folder));
            const QString program = start.first().mid(folder.size());
            QVERIFY2(tar.value(program).executable, qPrintable(program));
            QCOMPARE(info.process(), QStringList{QFileInfo(program).fileName()});
            QCOMPARE(getCmd(softname, false, "Restarted"), getCmd(softname, false, "Started"));
            QCOMPARE(getCmd(softname, false, "Stopped"), QString("get_pid"));
            const QString pid = runstate::pidFilePath(info.pid());
            QVERIFY(pid.startsWith(fx.root() + "/" + folder + "logs/"));
            QVERIFY(tar.value("logs").isDir);
            if (start.contains("--pid")) // the fake server writes where it is told
                QCOMPARE(fx.path("/" + start.at(start.indexOf("--pid") + 1)), pid);
            QCOMPARE(start.contains("--pid"), !wrapped || p.kind == demo::Kind::FakeService);

            // The template the menu offers is the one the watcher copies, and both copies ship.
            const RestoreFiles restore = info.restore();
            QCOMPARE(info.conf(), QStringList{restore.defaultFile.mid(1)});
            for (const QString &file : {restore.defaultFile, restore.original})
                QVERIFY2(QFile::exists(fx.path("/packages/" + softname + "/" + QFileInfo(file).fileName())),
                         qPrintable(file));
            QCOMPARE(info.dirPath() + "/" + info.dirFile(), info.pathConf());
        }
        if (p.kind == demo::Kind::Php) {
            QVERIFY(tar.value("php.exe").executable);
            QVERIFY(info.hasExtensionPath());
            // Install scripts run through it: the fake must end at once.
            QCOMPARE(tar.contains("php.exe.opts"), !wrapped);
            QCOMPARE(tar.value("php.exe.opts").bytes.trimmed(), QByteArray(wrapped ? "" : "--exit"));
        }
        const QJsonObject catalogue = demo::catalogue();
        for (const auto &requires : {info.requires(), info.upgradeRequires()})
            for (auto lib = requires.cbegin(); lib != requires.cend(); ++lib) {
                const QJsonObject entry = catalogue.value(lib->aid).toObject();
                QCOMPARE(entry.value("softname").toString(), lib.key());
                QCOMPARE(entry.value("group_type").toString(), QString("libraries"));
            }
    }

    // With the real nginx the configuration decides where it writes its pid
    // file: once the template is in force it must be the file the panel
    // watches, and what it includes must come with the library.
    void webServerConfiguration()
    {
        Fixture fx;
        const demo::Programs progs = programs(true, fx);
        const QMap<QString, QByteArray> routes = demo::routes(progs);
        const demo::Package &web = package("nginx");
        const QMap<QString, TarEntry> webTar = readTar(unpack(fx, routes, web));
        layOut(fx, webTar, "nginx/");
        const QString library = PackageInfo::load("nginx").requires().firstKey();
        const demo::Package &lib = package(library);
        const QMap<QString, TarEntry> libTar = readTar(unpack(fx, routes, lib)); // before its description is read
        layOut(fx, libTar, PackageInfo::load(library).installPath());
        config::prepareRestoreFiles("nginx");
        config::restoreConfig("nginx");

        const PackageInfo info = PackageInfo::load("nginx");
        const QString live = QString::fromUtf8(fx.read(info.pathConf()));
        QVERIFY(!live.contains("{$"));
        QVERIFY(live.contains("pid \"" + runstate::pidFilePath(info.pid()) + "\";"));
        QVERIFY(live.contains("listen 127.0.0.1:" + QString::number(demo::kWebPort) + ";"));
        const QRegularExpressionMatch include = QRegularExpression("include \"([^\"]+)\";").match(live);
        QVERIFY(include.hasMatch());
        QVERIFY2(QFile::exists(include.captured(1)), qPrintable(include.captured(1)));
        const QRegularExpressionMatch root = QRegularExpression("root \"([^\"]+)\";").match(live);
        QVERIFY(QFile::exists(root.captured(1) + "/index.html"));

        // The start command's prefix and configuration name the live file.
        const QStringList start = QProcess::splitCommand(getCmd("nginx", false, "Started"));
        const QString prefix = start.at(start.indexOf("-p") + 1);
        QCOMPARE("/" + prefix + start.at(start.indexOf("-c") + 1), info.pathConf());
        QVERIFY(QFile::exists(fx.path("/packages/nginx/install.php")));
    }
};

QTEST_GUILESS_MAIN(TestDemo)
#include "tst_demo.moc"
