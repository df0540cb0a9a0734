// The demo vendor's catalogue, package archives and icons, read the way the
// panel reads them, so that a broken demo fails here and not in front of a
// newcomer. nginx and php are not needed: a stand-in file takes their place.
#include "stack/archive/archive.h"
#include "stack/catalogue.h"
#include "stack/configtemplates.h"
#include "stack/downloads.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/packageinfo.h"
#include "stack/runstate.h"
#include "stack/shownapps.h"
#include "support/fixture.h"
#include "tools/demovendor.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QtTest>

namespace {

const demo::Package &package(const QString &softname)
{
    for (const demo::Package &p : demo::packages())
        if (p.softname == softname)
            return p;
    qFatal("no demo package %s", qPrintable(softname));
}

// The package as the panel installs it: the served zip unpacked into the
// package folder, then its tar.gz into the folder its description names.
// Returns the files the tar.gz wrote, relative to that folder.
QStringList install(const Fixture &fx, const QMap<QString, QByteArray> &routes, const demo::Package &p)
{
    const QString packageDir = fx.path("/packages/" + p.softname);
    fx.write("/packages/" + p.softname + "/" + p.softname + ".zip",
             routes.value(demo::requestTarget(packageDownloadUrl(p.aid))));
    archive::Options zip;
    zip.target = packageDir;
    if (!archive::extract(packageDir + "/" + p.softname + ".zip", archive::Format::Zip, zip).complete)
        return {};
    const PackageInfo info = PackageInfo::load(p.softname);
    archive::Options tar;
    tar.target = fx.root() + "/" + (info.json().contains("install_path") ? info.installPath() : p.softname + "/");
    const archive::Result r = archive::extract(packageDir + "/" + p.softname + ".tar.gz", archive::Format::TarGz, tar);
    return r.complete ? r.written : QStringList();
}

} // namespace

class TestDemo : public QObject
{
    Q_OBJECT
    // The vendor's two shapes, built once: the machine without nginx and php
    // (every package carries the fake server), and with them (stand-in files).
    QTemporaryDir m_standIns;
    demo::Programs m_programs[2];
    QMap<QString, QByteArray> m_routes[2];

private slots:
    void initTestCase()
    {
        QVERIFY(m_standIns.isValid());
        for (const char *name : {"nginx", "php"}) {
            QFile f(m_standIns.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(name) + " stand-in") > 0);
        }
        const QString fake = QString::fromLocal8Bit(ZELVO_FAKESERVER);
        m_programs[0] = demo::Programs{fake, {}, {}};
        m_programs[1] = demo::Programs{fake, m_standIns.filePath("nginx"), m_standIns.filePath("php")};
        for (int wrapped : {0, 1})
            m_routes[wrapped] = demo::routes(m_programs[wrapped]);
    }

    // The demo root's installed apps against the served catalogue: something
    // to install, something to update, and the programs the rows start in place.
    void rootAndCatalogue()
    {
        Fixture fx;
        QVERIFY(demo::prepareRoot(m_programs[0], QString()));
        QVERIFY(!demo::prepareRoot(m_programs[0], QString())); // a laid-out root is kept

        const QMap<QString, QByteArray> &routes = m_routes[0];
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
        const demo::Package &p = package(softname);
        const QStringList written = install(fx, m_routes[wrapped], p);
        QVERIFY(!written.isEmpty());

        const PackageInfo info = PackageInfo::load(softname);
        QCOMPARE(info.softname(), softname);
        QCOMPARE(info.version(), p.offered);
        const QString folder = info.json().contains("install_path") ? info.installPath() : softname + "/";
        QVERIFY(folder.endsWith('/'));
        const auto installed = [&](const QString &rel) { return QFileInfo(fx.root() + "/" + folder + rel); };
        qint64 space = 0;
        for (const QString &file : written)
            space += installed(file).size();
        QCOMPARE(info.space(), QString::number(space));

        if (p.kind == demo::Kind::FakeService || p.kind == demo::Kind::WebServer) {
            const QStringList start = QProcess::splitCommand(getCmd(softname, false, "Started"));
            QVERIFY(!start.isEmpty() && start.first().startsWith(folder));
            const QString program = start.first().mid(folder.size());
            QVERIFY2(installed(program).isExecutable(), qPrintable(program));
            QCOMPARE(info.process(), QStringList{QFileInfo(program).fileName()});
            QCOMPARE(getCmd(softname, false, "Restarted"), getCmd(softname, false, "Started"));
            QCOMPARE(getCmd(softname, false, "Stopped"), QString("get_pid"));
            const QString pid = runstate::pidFilePath(info.pid());
            QVERIFY(pid.startsWith(fx.root() + "/" + folder + "logs/"));
            QVERIFY(installed("logs").isDir());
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
            QVERIFY(installed("php.exe").isExecutable());
            QVERIFY(info.hasExtensionPath());
            // Install scripts run through it: the fake must end at once.
            QCOMPARE(written.contains("php.exe.opts"), !wrapped);
            if (!wrapped)
                QCOMPARE(fx.read("/" + folder + "php.exe.opts").trimmed(), QByteArray("--exit"));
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
        const QMap<QString, QByteArray> &routes = m_routes[1];
        QVERIFY(!install(fx, routes, package("nginx")).isEmpty());
        QVERIFY(!install(fx, routes, package(PackageInfo::load("nginx").requires().firstKey())).isEmpty());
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
