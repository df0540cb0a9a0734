// The demo vendor's catalogue, package archives and icons, read the way the
// panel reads them, so that a broken demo fails here and not in front of a
// newcomer. The machine's servers are not needed: stand-in files take their
// place (tst_demostack runs the real ones).
#include "stack/archive/archive.h"
#include "stack/net/catalogue.h"
#include "stack/config/configtemplates.h"
#include "stack/config/relocation.h"
#include "stack/net/downloads.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/settings.h"
#include "stack/packageinfo.h"
#include "stack/control/openers.h"
#include "stack/control/runstate.h"
#include "stack/control/serverconfig.h"
#include "stack/shownapps.h"
#include "stack/control/startoptions.h"
#include "stack/registry.h"
#include "support/envvalue.h"
#include "support/fixture.h"
#include "tools/demovendor.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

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

// The configuration of an installed package in force, as after an install:
// the template copied over the live file, the placeholders filled. Returns
// the text of the file at rel.
QString putInForce(const Fixture &fx, const QString &softname, const QString &rel)
{
    config::prepareRestoreFiles(softname);
    config::restoreConfig(softname);
    return QString::fromUtf8(fx.read(rel));
}

// A development php.ini as PHP ships it, cut short: its directives active
// or documented by a commented example, its extension examples, and the
// heading where the modules' settings begin.
const char kDevelopmentIni[] = R"([PHP]
memory_limit = 128M
log_errors = Off
;extension_dir = "./"
;upload_tmp_dir =
;sys_temp_dir = "/tmp"
;extension=curl
;zend_extension=opcache

;;;;;;;;;;;;;;;;;;;
; Module Settings ;
;;;;;;;;;;;;;;;;;;;

[Pdo_mysql]
pdo_mysql.default_socket=

[Session]
;session.save_path = "/var/lib/php/sessions"
session.gc_probability = 0
)";

// The same with the demo's lines applied (%1 the PHP's folder, %2 the root)
// and its extensions listed.
const char kDevelopmentIniApplied[] = R"(memory_limit = 128M
log_errors = On
;extension_dir = "./"
extension_dir = "%1/ext"
;upload_tmp_dir =
upload_tmp_dir = "%1/tmp"
;sys_temp_dir = "/tmp"
sys_temp_dir = "%1/tmp"
;extension=curl
;zend_extension=opcache

; The extensions of this PHP, switched on and off by the panel's extensions
; editor.
;extension=ctype.so
extension=calendar.so
zend_extension=opcache.so

;;;;;;;;;;;;;;;;;;;
; Module Settings ;
;;;;;;;;;;;;;;;;;;;

[Pdo_mysql]
pdo_mysql.default_socket = "%2/mysql/mysql.sock"

[Session]
;session.save_path = "/var/lib/php/sessions"
session.save_path = "%1/sessions"
session.gc_probability = 1
upload_max_filesize = 2M
post_max_size = 8M
mysqli.default_socket = "%2/mysql/mysql.sock"
)";

QString captured(const QString &text, const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text).captured(1);
}

} // namespace

class TestDemo : public QObject
{
    Q_OBJECT
    // The vendor's two shapes, built once: the machine without its servers
    // (every package carries the fake server), and with them (stand-in files).
    QTemporaryDir m_standIns;
    demo::Programs m_programs[2];
    QMap<QString, QByteArray> m_routes[2];

private slots:
    void initTestCase()
    {
        QVERIFY(m_standIns.isValid());
        const auto standIn = [this](const QString &name) {
            QDir().mkpath(QFileInfo(m_standIns.filePath(name)).absolutePath());
            QFile f(m_standIns.filePath(name));
            return f.open(QIODevice::WriteOnly) && f.write(name.toUtf8() + " stand-in") > 0 ? f.fileName() : QString();
        };
        const QString fake = QString::fromLocal8Bit(ZELVO_FAKESERVER);
        m_programs[0].fake = fake;
        demo::Programs &real = m_programs[1];
        real.fake = fake;
        real.nginx = standIn("nginx");
        real.php = standIn("php");
        real.phpExtensions =
                QStringList{standIn("ext/ctype.so"), standIn("ext/calendar.so"), standIn("ext/opcache.so")};
        real.phpZendExtensions = QStringList{"opcache.so"};
        // Switched on by the machine's web PHP: calendar and OPcache, not ctype.
        real.phpWebExtensions = QStringList{"opcache.so", "calendar.so"};
        real.phpIniDevelopment = standIn("php.ini-development");
        QFile development(real.phpIniDevelopment);
        QVERIFY(development.open(QIODevice::WriteOnly | QIODevice::Truncate));
        development.write(kDevelopmentIni);
        development.close();
        real.apache = standIn("apache2");
        real.apacheModules = QFileInfo(standIn("modules/libphp8.2.so")).absolutePath();
        real.phpModule = "libphp8.2.so";
        for (const char *module : {"mod_mpm_prefork.so", "mod_authz_core.so", "mod_dir.so", "mod_mime.so"})
            standIn(QStringLiteral("modules/") + module);
        real.mariadbd = standIn("mariadbd");
        real.installDb = standIn("mariadb-install-db");
        real.admin = standIn("mariadb-admin");
        QVERIFY(real.hasApache() && real.hasMariadb());
        QCOMPARE(real.fallbacks(), QStringList());
        QCOMPARE(m_programs[0].fallbacks().size(), 4);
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

        // Nothing starts by itself: the rows run as processes, not services,
        // and the settings open with the session start and the FTP service off.
        QCOMPARE(readIniValue("ZEServices"), QString("false"));
        for (const char *autostart : {"Apache", "MySQL"})
            QCOMPARE(readIniValue(autostart), QString("false"));
        const startoptions::Values options = startoptions::load({});
        QVERIFY(!options.startup);
        QVERIFY(!options.ftp);
        QVERIFY(!options.services);
        QCOMPARE(fx.read("/www/index.php"), demo::indexPage());
    }

    // "Localhost", "Home" and "Admin" open the default web server's pages:
    // Apache's port at first, Nginx's once it is installed and made the default.
    void localPagesFollowTheDefaultWebServer()
    {
        Fixture fx;
        QVERIFY(demo::prepareRoot(m_programs[1], QString()));
        putInForce(fx, "apache", PackageInfo::load("apache").pathConf());
        QCOMPARE(openers::localAddress("/"), QStringLiteral("http://localhost:%1/").arg(demo::kApachePort));

        for (const char *softname : {"nginx", "mimetypes"})
            QVERIFY(!install(fx, m_routes[1], package(softname)).isEmpty());
        putInForce(fx, "nginx", PackageInfo::load("nginx").pathConf());
        const demo::Package &nginx = package("nginx");
        QVERIFY(registry::putRecord(QJsonObject{{"aid", nginx.aid},
                                                {"name", nginx.softname},
                                                {"fullname", nginx.fullname},
                                                {"version", nginx.offered},
                                                {"type", nginx.type},
                                                {"group_type", nginx.group},
                                                {"default", "0"}}));
        QVERIFY(registry::setDefault(nginx.group, nginx.softname));
        QCOMPARE(openers::localAddress("/zelvo"), QStringLiteral("http://localhost:%1/zelvo").arg(demo::kWebPort));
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

        const bool real = demo::carriesRealProgram(p, m_programs[wrapped]);
        QCOMPARE(real, wrapped && p.kind != demo::Kind::FakeService && p.kind != demo::Kind::Library);
        if (p.kind != demo::Kind::Php && p.kind != demo::Kind::Library) {
            const QStringList start = QProcess::splitCommand(getCmd(softname, false, "Started"));
            QVERIFY(!start.isEmpty() && start.first().startsWith(folder));
            QVERIFY2(installed(start.first().mid(folder.size())).isExecutable(), qPrintable(start.first()));
            // The start scripts take the place of their shells: the process is
            // the program, or for a server of this machine that server itself.
            QStringList process{QFileInfo(p.program).fileName()};
            if (real && (p.kind == demo::Kind::Apache || p.kind == demo::Kind::Database))
                process = QStringList{QFileInfo(p.kind == demo::Kind::Apache ? m_programs[wrapped].apache
                                                                             : m_programs[wrapped].mariadbd)
                                              .fileName()};
            QCOMPARE(info.process(), process);
            QVERIFY2(installed(p.program).isExecutable(), qPrintable(p.program));
            QCOMPARE(getCmd(softname, false, "Restarted"), getCmd(softname, false, "Started"));
            const QString stop = getCmd(softname, false, "Stopped");
            if (real && p.kind == demo::Kind::Database) {
                // Stopped by its own client, which reads the live file the server reads.
                const QStringList words = QProcess::splitCommand(stop);
                QCOMPARE(words.first(), m_programs[wrapped].admin);
                QCOMPARE("/" + words.filter(QRegularExpression("^--defaults-file=")).value(0).section('=', 1),
                         info.pathConf());
                // That file includes the password file, which no template
                // reaches and an update keeps: its owner's alone.
                const QString passwords =
                        captured(putInForce(fx, softname, info.pathConf()), "^!include (.+)$").mid(fx.root().size());
                QCOMPARE(passwords, "/" + folder + "password.ini");
                struct stat st = {};
                QCOMPARE(::stat(QFile::encodeName(fx.path(passwords)).constData(), &st), 0);
                QCOMPARE(int(st.st_mode & 07777), 0600);
                const QStringList excludes = info.upgradeExcludes();
                QVERIFY(std::any_of(excludes.cbegin(), excludes.cend(),
                                    [&](const QString &e) { return passwords.endsWith("/" + e); }));
            } else {
                QCOMPARE(stop, QString("get_pid"));
            }
            const QString pid = runstate::pidFilePath(info.pid());
            QVERIFY(pid.startsWith(fx.root() + "/" + folder + "logs/"));
            QVERIFY(installed("logs").isDir());
            if (start.contains("--pid")) // the fake server writes where it is told
                QCOMPARE(fx.path("/" + start.at(start.indexOf("--pid") + 1)), pid);
            QCOMPARE(start.contains("--pid"), !real);

            // The template the menu offers is the one the watcher copies, and both copies ship.
            const RestoreFiles restore = info.restore();
            QCOMPARE(info.conf(), QStringList{restore.defaultFile.mid(1)});
            for (const QString &file : {restore.defaultFile, restore.original})
                QVERIFY2(QFile::exists(fx.path("/packages/" + softname + "/" + QFileInfo(file).fileName())),
                         qPrintable(file));
            QCOMPARE(info.dirPath() + "/" + info.dirFile(), info.pathConf());
            QVERIFY(info.configPaths().contains(info.pathConf()));
            // The tray's menu lists every server's logs together: each names its server.
            QVERIFY(!info.logsNames().isEmpty());
            for (const QString &log : info.logsNames())
                QVERIFY2(log.startsWith(p.fullname + " ") && log.endsWith(" log"), qPrintable(log));
        }
        if (p.kind == demo::Kind::Php) {
            QVERIFY(installed("php.exe").isExecutable());
            QVERIFY(info.hasExtensionPath());
            // Install scripts run through it: the fake must end at once.
            QCOMPARE(written.contains("php.exe.opts"), !real);
            if (!real)
                QCOMPARE(fx.read("/" + folder + "php.exe.opts").trimmed(), QByteArray("--exit"));
            // php.ini names the extension folder the editor lists, and every library there.
            const QString ini = putInForce(fx, softname, info.confPath());
            if (real) {
                QCOMPARE(captured(ini, "^extension_dir = \"([^\"]*)\"$"), fx.path(info.dir()));
                // The pages' uploads and sessions and the database's socket, under the root.
                for (const char *key : {"upload_tmp_dir", "sys_temp_dir"})
                    QCOMPARE(captured(ini, QString("^%1 = \"([^\"]*)\"$").arg(QRegularExpression::escape(key))),
                             fx.path("/" + folder + "tmp"));
                QCOMPARE(captured(ini, "^session\\.save_path = \"([^\"]*)\"$"), fx.path("/" + folder + "sessions"));
                // Whoever the workers are, they write their uploads there.
                const QFile::Permissions everyone = QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
                QVERIFY(installed("tmp").isDir() && (installed("tmp").permissions() & everyone) == everyone);
                // Anyone may write a session; only the folder's owner lists them.
                struct stat st = {};
                QCOMPARE(::stat(QFile::encodeName(installed("sessions").filePath()).constData(), &st), 0);
                QCOMPARE(int(st.st_mode & 07777), 01733);
                // The development php.ini, every line of it kept but the ones
                // the demo sets, in their places: an active line replaced, a
                // documented one set right after its example, a new one at the end.
                QCOMPARE(ini.section("\n[PHP]\n", 1),
                         QString(kDevelopmentIniApplied).arg(fx.path("/" + folder).chopped(1), fx.root()));
                for (const char *key : {"mysqli.default_socket", "pdo_mysql.default_socket"})
                    QCOMPARE(captured(ini, QString("^%1 = \"([^\"]*)\"$").arg(QRegularExpression::escape(key))),
                             fx.path("/mysql/mysql.sock"));
                for (const QString &lib : m_programs[wrapped].phpExtensions) {
                    const QString name = QFileInfo(lib).fileName();
                    QVERIFY2(installed("ext/" + name).isFile(), qPrintable(name));
                    QVERIFY2(!captured(ini, "^;?((zend_)?extension=" + QRegularExpression::escape(name) + ")$")
                                      .isEmpty(),
                             qPrintable(name));
                }
            }
        }
        const QJsonObject catalogue = demo::catalogue();
        for (const auto &requires : {info.requires(), info.upgradeRequires()})
            for (auto lib = requires.cbegin(); lib != requires.cend(); ++lib) {
                const QJsonObject entry = catalogue.value(lib->aid).toObject();
                QCOMPARE(entry.value("softname").toString(), lib.key());
                QCOMPARE(entry.value("group_type").toString(), QString("libraries"));
            }
    }

    // With a real server its configuration decides where it writes its pid
    // file and where it listens: once the template is in force the pid file
    // must be the one the panel watches, the address loopback, and the
    // folders and files it names must be there.
    void serverConfiguration_data()
    {
        QTest::addColumn<QString>("softname");
        QTest::addColumn<QString>("pidLine"); // captures the pid file
        QTest::addColumn<QString>("listenLine"); // captures address and port
        QTest::addColumn<QString>("rootLine"); // captures the folder of the first page
        QTest::addColumn<QString>("firstPage");
        QTest::newRow("nginx") << "nginx"
                               << "^pid \"([^\"]+)\";"
                               << "^\\s*listen ([0-9.:]+);"
                               << "^\\s*root \"([^\"]+)\";"
                               << "index.html";
        QTest::newRow("apache") << "apache"
                                << "^PidFile \"([^\"]+)\""
                                << "^Listen ([0-9.:]+)$"
                                << "^DocumentRoot \"([^\"]+)\""
                                << "index.php";
        QTest::newRow("mysql") << "mysql"
                               << "^pid-file = \"([^\"]+)\""
                               << "^bind-address = ([0-9.]+)$"
                               << ""
                               << "";
    }
    void serverConfiguration()
    {
        QFETCH(QString, softname);
        QFETCH(QString, pidLine);
        QFETCH(QString, listenLine);
        QFETCH(QString, rootLine);
        QFETCH(QString, firstPage);
        Fixture fx;
        const QMap<QString, QByteArray> &routes = m_routes[1];
        demo::prepareRoot(m_programs[1], QString()); // the root's own files: www/ and the settings
        QVERIFY(!install(fx, routes, package(softname)).isEmpty());
        for (const QString &lib : PackageInfo::load(softname).requires().keys())
            QVERIFY(!install(fx, routes, package(lib)).isEmpty());
        const PackageInfo info = PackageInfo::load(softname);
        const QString live = putInForce(fx, softname, info.pathConf());
        QVERIFY(!live.isEmpty() && !live.contains("{$"));
        QCOMPARE(captured(live, pidLine), runstate::pidFilePath(info.pid()));
        const int port = package(softname).port;
        const QString listen = captured(live, listenLine);
        QVERIFY2(listen == "127.0.0.1:" + QString::number(port) || listen == "127.0.0.1", qPrintable(listen));
        if (listen == "127.0.0.1")
            QCOMPARE(captured(live, "^port = ([0-9]+)$"), QString::number(port));
        if (!firstPage.isEmpty())
            QVERIFY(QFile::exists(captured(live, rootLine) + "/" + firstPage));

        // What the panel reads of it: the port of the local pages, and the
        // error log a failed start may have written to.
        const QString liveFile = fx.path(info.pathConf());
        if (softname != "mysql")
            QCOMPARE(serverconfig::httpPort(liveFile), port);
        if (softname != "nginx")
            QCOMPARE(serverconfig::errorLog(liveFile), fx.path("/" + softname + "/logs/error.log"));

        // Every file it includes or loads is there.
        const QRegularExpression named("^\\s*(?:include|LoadModule \\S+|TypesConfig) \"?([^\";]+)\"?;?$",
                                       QRegularExpression::MultilineOption);
        for (auto m = named.globalMatch(live); m.hasNext();) {
            const QString file = m.next().captured(1);
            if (!file.startsWith("/etc/")) // the machine's own MIME table
                QVERIFY2(QFile::exists(file), qPrintable(file));
        }

        // What starts or stops the server names the live file.
        const QStringList start = QProcess::splitCommand(getCmd(softname, false, "Started"));
        if (softname == "nginx") {
            QCOMPARE("/" + start.at(start.indexOf("-p") + 1) + start.at(start.indexOf("-c") + 1), info.pathConf());
            QVERIFY(QFile::exists(fx.path("/packages/nginx/install.php")));
        } else if (softname == "apache") {
            QCOMPARE("/" + start.at(start.indexOf("-d") + 1) + "/" + start.at(start.indexOf("-f") + 1),
                     info.pathConf());
            QCOMPARE(captured(live, "^ServerRoot \"([^\"]+)\"$"), fx.path("/apache"));
            // The pages' PHP reads the default PHP's php.ini; a switch moves them to the other's.
            QCOMPARE(captured(live, "^PHPINIDir \"([^\"]+)\"$"), fx.path("/php82"));
            QVERIFY(QFile::exists(fx.path("/php82/php.ini")));
            QVERIFY(registry::setDefault("php", "php74"));
            config::restoreConfig(softname);
            QCOMPARE(captured(QString::fromUtf8(fx.read(info.pathConf())), "^PHPINIDir \"([^\"]+)\"$"),
                     fx.path("/php74"));
        } else {
            QCOMPARE(captured(live, "^datadir = \"([^\"]+)\"$"), fx.path("/mysql/data"));
            QCOMPARE(captured(live, "^socket = \"([^\"]+)\"$"), fx.path("/mysql/mysql.sock"));
        }
    }

    // MariaDB's socket, as the server, the root's client (my.ini) and PHP's
    // two database extensions (php.ini) name it: in the install folder where
    // its path fits the 107 bytes of a socket's, else in a short folder of
    // the user's own, named by the root. A runtime folder that others may
    // write in is passed by, as is root's own, which the web server's
    // workers could not pass through.
    void databaseSocketFitsAnyRoot_data()
    {
        QTest::addColumn<bool>("longRoot");
        QTest::addColumn<QString>("runtime"); // XDG_RUNTIME_DIR: "own" for one of the test's, "" unset
        QTest::newRow("usual root") << false << "own";
        QTest::newRow("long root, the user's runtime folder") << true << "own";
        QTest::newRow("long root, no runtime folder") << true << "";
        QTest::newRow("long root, a runtime folder anyone may write") << true << "/tmp";
    }
    void databaseSocketFitsAnyRoot()
    {
        QFETCH(bool, longRoot);
        QFETCH(QString, runtime);
        const RuntimeFolder own(runtime);
        QVERIFY(own.isValid());
        const auto socketOf = [](const Fixture &fx) {
            const QString live = putInForce(fx, "mysql", PackageInfo::load("mysql").pathConf());
            const QString ini = QString::fromUtf8(fx.read("/php82/php.ini"));
            const QStringList named{live.section("[mysqld]", 0, 0).section("\nsocket = \"", 1).section('"', 0, 0),
                                    live.section("[mysqld]", 1).section("\nsocket = \"", 1).section('"', 0, 0),
                                    captured(ini, "^mysqli\\.default_socket = \"([^\"]*)\"$"),
                                    captured(ini, "^pdo_mysql\\.default_socket = \"([^\"]*)\"$")};
            return named.count(named.first()) == named.size() ? named.first() : named.join(" / ");
        };
        const QString name = longRoot ? "zelvo demo's root, " + QString(80, 'l') + "-XXXXXX" : QString();
        Fixture fx(name);
        QVERIFY(demo::prepareRoot(m_programs[1], QString()));
        const QString socket = socketOf(fx);
        QVERIFY2(QFile::encodeName(socket).size() <= 107, qPrintable(socket));
        if (!longRoot) {
            QCOMPARE(socket, fx.path("/mysql/mysql.sock"));
            return;
        }
        QVERIFY(QFile::encodeName(fx.path("/mysql/mysql.sock")).size() > 107);
        QVERIFY2(socket.startsWith('/') && !socket.startsWith(fx.root()), qPrintable(socket));
        if (runtime == "own")
            QCOMPARE(QFileInfo(socket).path(), own.path() + "/zelvo");
        // The nearest folder that is there (the start makes the rest) is no
        // one else's to write in, nor root's own runtime folder.
        QString there = QFileInfo(socket).path();
        while (!QFileInfo::exists(there))
            there = QFileInfo(there).path();
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(there).constData(), &st), 0);
        QVERIFY2(st.st_uid == ::geteuid() && !(st.st_mode & (S_IWGRP | S_IWOTH)), qPrintable(there));
        if (::geteuid() == 0)
            QVERIFY2(!socket.startsWith("/run/user/"), qPrintable(socket));
        // Another long root has a socket of its own.
        Fixture other(name);
        QVERIFY(demo::prepareRoot(m_programs[1], QString()));
        const QString otherSocket = socketOf(other);
        QVERIFY2(otherSocket != socket && QFileInfo(otherSocket).path() == QFileInfo(socket).path(),
                 qPrintable(otherSocket));
    }
};

QTEST_GUILESS_MAIN(TestDemo)
#include "tst_demo.moc"
