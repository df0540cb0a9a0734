// The demo's real stack end to end, where this machine has Debian's apache2,
// libapache2-mod-php and mariadb-server: the demo root laid out, Apache and
// MariaDB started the way their rows start them, the first page answering
// with PHP's and the database server's versions, and both stopped again with
// nothing of theirs left running; each made to fail, the line that says why;
// the stop before a removal finding what runs of each, and the databases a
// removal asks about. The pages run on the PHP the panel manages (its
// php.ini, its extensions, the database's socket), with what PHP
// applications expect of the web server (rewrites, writable folders), as on
// Debian's own web PHP (its php.ini, its extensions, sessions only the
// workers list, a database in utf8mb4 with its time zones, the PHP files it
// runs and refuses, and what the programs a page starts see). And a PHP
// package's extension switched in its php.ini is what the next run of its
// php loads. The root's path holds a blank and a quote, as a clone in a
// user's "My Projects" may.
#include "platform/processes.h"
#include "stack/settings.h"
#include "stack/config/configtemplates.h"
#include "stack/config/placeholders.h"
#include "stack/config/phpextensions.h"
#include "stack/config/phpscripts.h"
#include "stack/control/appcontrol.h"
#include "stack/control/runstate.h"
#include "stack/control/serverconfig.h"
#include "stack/control/serverrecords.h"
#include "stack/shownapps.h"
#include "stack/globals.h"
#include "stack/packageinfo.h"
#include "stack/packages/databases.h"
#include "stack/packages/stopapp.h"
#include "stack/packages/stopbefore.h"
#include "stack/registry.h"
#include "support/envvalue.h"
#include "support/fixture.h"
#include "support/httpget.h"
#include "support/logcapture.h"
#include "support/restartclick.h"
#include "support/stackapps.h"
#include "support/timingoverride.h"
#include "tools/demovendor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool portFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, port);
}

// The processes whose program lies under folder.
// The processes of the root: run from a program under it, or working in it
// (the machine's own servers, which their start scripts became).
QStringList programsUnder(const QString &folder)
{
    QStringList found;
    const QString root = QDir(folder).canonicalPath();
    const QString self = QString::number(QCoreApplication::applicationPid());
    const auto inside = [&root](const QString &path) { return path == root || path.startsWith(root + '/'); };
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        pid.toInt(&number);
        if (!number || pid == self)
            continue;
        const QString exe = QFile::symLinkTarget("/proc/" + pid + "/exe");
        const QString cwd = QFile::symLinkTarget("/proc/" + pid + "/cwd");
        if (inside(exe) || inside(cwd))
            found << pid + " " + exe + " in " + cwd;
    }
    return found;
}

bool portTaken(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return probe.waitForConnected(1000);
}

// How many shutdowns MariaDB's error log tells of (the server's own line,
// after its storage engine's "Shutdown completed").
int shutdownsLogged(const Fixture &fx) { return fx.read("/mysql/logs/error.log").count(": Shutdown complete\n"); }

QString runToEnd(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished(20000) ? QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed() : QString();
}

QString page(const QString &path)
{
    return QString::fromUtf8(httpGet(QStringLiteral("http://127.0.0.1:%1").arg(demo::kApachePort) + path));
}

// The HTTP status of a GET on the demo's Apache, 0 when it did not answer.
int statusOf(const QString &path)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(demo::kApachePort) + path));
    request.setTransferTimeout(15000);
    QNetworkReply *reply = manager.get(request);
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(20000);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

// The reply to a form posting size bytes as the file field "f".
QString upload(const QString &path, int size)
{
    QNetworkAccessManager manager;
    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"f\"; filename=\"big.bin\"");
    file.setBody(QByteArray(size, 'x'));
    form->append(file);
    QNetworkReply *reply = manager.post(
            QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(demo::kApachePort) + path)), form);
    form->setParent(reply);
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(30000);
    const QString body = QString::fromUtf8(reply->readAll());
    reply->deleteLater();
    return body;
}

// What the probe page says of the PHP it runs on, one value a line.
const char kProbe[] = R"(<?php
header('Content-Type: text/plain');
echo php_ini_loaded_file(), "\n", var_export(php_ini_scanned_files(), true), "\n";
echo ini_get('upload_max_filesize'), "\n", extension_loaded('mysqli') ? 'mysqli' : 'no mysqli', "\n";
)";

// While it lives, the servers the test starts read their clock at about
// the given local hour: they inherit a time zone that puts the hour there.
// A clock faked for the whole run by Debian's faketime at a set time reads
// that time in whatever zone, so the servers get the same moment written
// at the hour in theirs.
class LocalHour
{
public:
    explicit LocalHour(int hour)
        : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ")), m_fake(qgetenv("FAKETIME"))
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        int ahead = (hour - now.time().hour() + 24) % 24;
        if (ahead > 12)
            ahead -= 24;
        // The offset in TZ counts the hours west of Greenwich.
        qputenv("TZ", "ZZZ" + QByteArray::number(-ahead));
        tzset();
        const QByteArray there = now.addSecs(ahead * 3600).toString("yyyy-MM-dd hh:mm:ss").toLatin1();
        if (m_fake.startsWith('@'))
            qputenv("FAKETIME", '@' + there);
        else if (!m_fake.isEmpty() && m_fake.at(0) >= '0' && m_fake.at(0) <= '9')
            qputenv("FAKETIME", there);
    }
    ~LocalHour()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
        if (!m_fake.isEmpty())
            qputenv("FAKETIME", m_fake);
    }
    LocalHour(const LocalHour &) = delete;
    LocalHour &operator=(const LocalHour &) = delete;

private:
    bool m_had;
    QByteArray m_old;
    QByteArray m_fake;
};

// The page a form posts its file "f" to: the upload's error code and size.
const char kUploadPage[] = "<?php echo $_FILES['f']['error'] ?? 'none', ' ', $_FILES['f']['size'] ?? 0;";

// The demo root with the machine's servers, the model and the processes
// built as the panel builds them at its start, in the root as working folder.
struct DemoRoot
{
    Fixture fx;
    demo::Programs programs = demo::Programs::onThisMachine(QString::fromLocal8Bit(ZELVO_FAKESERVER));
    ShownApps apps;
    AppControl ctl{&apps};
    LogCapture log;
    QString oldCwd = QDir::currentPath();

    // adjust, when given, changes the machine's programs before the root is
    // laid out; folderName names the root's folder (QTemporaryDir's template).
    explicit DemoRoot(const std::function<void(demo::Programs &)> &adjust = {},
                      const QString &folderName = "zelvo demo's root-XXXXXX")
        : fx(folderName)
    {
        if (adjust)
            adjust(programs);
        // Started as root, Apache serves as the web server's account, which
        // must reach www/ (a temporary folder is the owner's alone).
        QFile::setPermissions(fx.root(), QFile::permissions(fx.root()) | QFileDevice::ReadOther |
                                                 QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                 QFileDevice::ExeGroup);
        demo::prepareRoot(programs, QString());
        QDir::setCurrent(fx.root());
        apps.buildModel();
        appNames = apps.shownNames.toList();
        appProcessMap.clear();
        appSoftnameMap.clear();
        runstate::getProcessList(apps);
        config::ensureLiveConfigs(apps);
        ctl.createAppProcesses();
    }
    ~DemoRoot()
    {
        ctl.deleteAppProcesses();
        fx.killServers(); // whatever a failed check left running
        QDir::setCurrent(oldCwd);
        appNames.clear();
        appProcessMap.clear();
        appSoftnameMap.clear();
    }
    int row(const QString &name) const { return apps.shownNames.indexOf(name); }
    // Stops the rows as their stop buttons do; true once nothing of the root runs.
    bool stopRows(const QVector<int> &rows)
    {
        for (int r : rows)
            ctl.appStop(r, "Stopped");
        return QTest::qWaitFor([this] { return programsUnder(fx.root()).isEmpty(); }, 30000);
    }
    // Why the machine's Apache and MariaDB cannot run here; "" when they can.
    QString whyServersCannotRun() const
    {
        if (!programs.hasApache() || !programs.hasMariadb())
            return "needs Debian's apache2, libapache2-mod-php and mariadb-server";
        if (!portFree(demo::kApachePort) || !portFree(demo::kMysqlPort))
            return "the demo's ports 18081 and 18306 are taken";
        return {};
    }
};

} // namespace

// The demo root's servers can run here, or the test skips saying why.
#define SKIP_UNLESS_SERVERS_RUN(root)                                                                                  \
    do {                                                                                                               \
        const QString why = (root).whyServersCannotRun();                                                              \
        if (!why.isEmpty())                                                                                            \
            QSKIP(qPrintable(why));                                                                                    \
    } while (false)

class TestDemoStack : public QObject
{
    Q_OBJECT

private slots:
    void stackAnswersFromItsRows()
    {
        DemoRoot root;
        SKIP_UNLESS_SERVERS_RUN(root);
        TimingOverride timing;
        timing.statusTries(600); // the first start makes the data folder first; a busy machine is slow
        const int web = root.row("apache"), db = root.row("mysql");
        QVERIFY(web >= 0 && db >= 0);

        root.ctl.appStart(web, "Started");
        root.ctl.appStart(db, "Started");
        QVERIFY2(root.log.lines().contains("Apache Started"), qPrintable(root.log.lines().join('\n')));
        QVERIFY2(root.log.lines().contains("MySQL Started"), qPrintable(root.log.lines().join('\n')));
        QVERIFY(QFileInfo(root.fx.path("/mysql/data/mysql")).isDir()); // made by the first start

        const QString php = runToEnd(root.programs.php, {"-n", "-r", "echo PHP_VERSION;"});
        const QString mariadb = runToEnd(root.programs.mariadbd, {"--version"});
        QStringList lines;
        // The server may take a moment to take connections after its pid file.
        for (int i = 0; i < 20; ++i) {
            lines = QString::fromUtf8(httpGet(QStringLiteral("http://127.0.0.1:%1/").arg(demo::kApachePort)))
                            .split('\n', Qt::SkipEmptyParts);
            if (lines.size() == 2 && mariadb.contains(lines.at(1).mid(10)))
                break;
            QTest::qWait(500);
        }
        QCOMPARE(lines.value(0), "php: " + php);
        QVERIFY2(lines.value(1).startsWith("database: ") && lines.value(1).contains("MariaDB") &&
                         mariadb.contains(lines.value(1).mid(10)),
                 qPrintable(lines.value(1) + " / " + mariadb));

        root.ctl.appStop(web, "Stopped");
        root.ctl.appStop(db, "Stopped");
        QVERIFY(root.log.lines().contains("Apache Stopped"));
        QVERIFY(root.log.lines().contains("MySQL Stopped"));
        QTRY_VERIFY2_WITH_TIMEOUT(programsUnder(root.fx.root()).isEmpty(),
                                  qPrintable(programsUnder(root.fx.root()).join(", ")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(portFree(demo::kApachePort) && portFree(demo::kMysqlPort), 30000);
        // MariaDB ended by its own shutdown, which removes its pid file.
        QVERIFY(!QFile::exists(runstate::pidFilePath(PackageInfo::load("mysql").pid())));
    }

    // The pages read the default PHP's php.ini and nothing else: a limit
    // raised there holds after Apache's restart. The host "localhost"
    // reaches the demo's database by its socket, from a page and from the
    // root's client.
    void pagesRunOnThePanelsPhp()
    {
        DemoRoot root;
        SKIP_UNLESS_SERVERS_RUN(root);
        TimingOverride timing;
        timing.statusTries(600);
        const int web = root.row("apache"), db = root.row("mysql");
        root.fx.write("/www/probe.php", kProbe);
        root.fx.write("/www/upload.php", kUploadPage);
        root.fx.write("/www/local.php", R"(<?php
mysqli_report(MYSQLI_REPORT_OFF);
$db = @mysqli_connect('localhost', 'root', '');
echo $db ? mysqli_query($db, 'SELECT 6*7')->fetch_row()[0] : mysqli_connect_error(), "\n";
$pdo = new PDO('mysql:host=localhost', 'root', '');
echo $pdo->query('SELECT 6*8')->fetchColumn(), "\n";
)");
        root.ctl.appStart(web, "Started");
        root.ctl.appStart(db, "Started");
        QVERIFY2(root.log.lines() == (QStringList{"Apache Started", "MySQL Started"}),
                 qPrintable(root.log.lines().join('\n')));

        QStringList probe;
        QTRY_VERIFY_WITH_TIMEOUT((probe = page("/probe.php").split('\n')).size() > 4, 30000);
        QCOMPARE(probe.mid(0, 4), (QStringList{root.fx.path("/php82/php.ini"), "false", "2M", "mysqli"}));
        QCOMPARE(upload("/upload.php", 5 << 20), QString("1 0")); // above the limit
        QCOMPARE(page("/local.php"), QString("42\n48\n"));
        QCOMPARE(runToEnd(root.fx.path("/mysql/bin/mysql"), {"-N", "-e", "SELECT 6*9"}), QString("54"));

        QByteArray ini = root.fx.read("/php82/php.ini");
        QVERIFY(ini.contains("\nupload_max_filesize = 2M\n") && ini.contains("\npost_max_size = 8M\n"));
        root.fx.write("/php82/php.ini", ini.replace("upload_max_filesize = 2M", "upload_max_filesize = 64M")
                                                .replace("post_max_size = 8M", "post_max_size = 64M"));
        root.log.clear();
        root.ctl.restartApp(web);
        QCOMPARE(root.log.lines(), QStringList{"Apache Restarted"});
        QTRY_COMPARE_WITH_TIMEOUT(page("/probe.php").section('\n', 2, 2), QString("64M"), 30000);
        QCOMPARE(upload("/upload.php", 5 << 20), QString("0 5242880"));

        QVERIFY2(root.stopRows({web, db}), qPrintable(programsUnder(root.fx.root()).join(", ")));
    }

    // What applications take for granted: rules of their .htaccess, the
    // panel's Home and Admin pages; and an Apply in the extensions editor
    // reaches the pages of the running web server.
    void applicationsFindWhatTheyExpect()
    {
        DemoRoot root;
        SKIP_UNLESS_SERVERS_RUN(root);
        TimingOverride timing;
        timing.statusTries(600);
        const int web = root.row("apache");
        root.fx.write("/www/probe.php", kProbe);
        root.fx.write("/www/blog/.htaccess", "RewriteEngine On\nRewriteCond %{REQUEST_FILENAME} !-f\n"
                                             "RewriteRule ^(.*)$ index.php?route=$1 [L,QSA]\n");
        root.fx.write("/www/blog/index.php", "<?php echo 'route ', $_GET['route'] ?? '';");
        root.ctl.appStart(web, "Started");
        QVERIFY2(root.log.lines() == QStringList{"Apache Started"}, qPrintable(root.log.lines().join('\n')));

        QTRY_COMPARE_WITH_TIMEOUT(page("/blog/2026/hello"), QString("route 2026/hello"), 30000);
        QVERIFY(page("/zelvo/").contains("the Home page"));
        QVERIFY(page("/zelvo-admin/").contains("the Admin page"));

        const QStringList mysql{"mysqli.so", "mysqlnd.so", "pdo_mysql.so"};
        phpext::Editor e("php82");
        e.setup();
        QVERIFY(e.save({}, mysql) && e.changedOnSave());
        root.log.clear();
        root.ctl.restartWebServerForPhp("php74"); // not the PHP the pages run on
        QVERIFY(root.log.lines().isEmpty());
        root.ctl.restartWebServerForPhp("php82");
        QCOMPARE(root.log.lines(), QStringList{"Apache Restarted"});
        QTRY_COMPARE_WITH_TIMEOUT(page("/probe.php").section('\n', 3, 3), QString("no mysqli"), 30000);
        QVERIFY(e.save(mysql, {}) && e.changedOnSave());
        root.ctl.restartWebServerForPhp("php82");
        QTRY_COMPARE_WITH_TIMEOUT(page("/probe.php").section('\n', 3, 3), QString("mysqli"), 30000);

        QVERIFY2(root.stopRows({web}), qPrintable(programsUnder(root.fx.root()).join(", ")));
        root.log.clear();
        root.ctl.restartWebServerForPhp("php82"); // a stopped web server stays stopped
        QVERIFY(root.log.lines().isEmpty());
        QVERIFY(programsUnder(root.fx.root()).isEmpty());
    }

    // What a PHP application keeps and relies on: its .htaccess and
    // .htpasswd are never served, and the rules of its protected folders,
    // old style or new, hold; a page's warning reaches the error log that
    // Apache's row opens.
    void applicationsKeepTheirFilesAndRules()
    {
        DemoRoot root;
        SKIP_UNLESS_SERVERS_RUN(root);
        TimingOverride timing;
        timing.statusTries(600);
        const int web = root.row("apache");
        root.fx.write("/www/warn.php", "<?php trigger_error('zelvo demo page warning', E_USER_WARNING);\n"
                                       "trigger_error('zelvo demo page notice', E_USER_NOTICE);\n"
                                       "trigger_error('zelvo demo page deprecation', E_USER_DEPRECATED);\n"
                                       "echo 'warned';");
        root.fx.write("/www/.htaccess", "# The application's rules.\n");
        root.fx.write("/www/.htpasswd", "alice:$apr1$abcdefgh$0123456789abcdefghijk.\n");
        struct Folder
        {
            QString name;
            QByteArray rules;
            int status;
        };
        const QVector<Folder> folders{{"satisfy", "Satisfy All\nRequire all denied\n", 403},
                                      {"order", "Order deny,allow\nDeny from all\nSatisfy All\n", 403},
                                      {"any", "Order deny,allow\nDeny from all\nSatisfy Any\n", 200},
                                      {"local", "Require local\n", 200},
                                      {"elsewhere", "Require ip 192.0.2.1\n", 403}};
        for (const Folder &f : folders) {
            root.fx.write("/www/" + f.name + "/.htaccess", f.rules);
            root.fx.write("/www/" + f.name + "/index.html", f.name.toUtf8());
        }
        root.ctl.appStart(web, "Started");
        QVERIFY2(root.log.lines() == QStringList{"Apache Started"}, qPrintable(root.log.lines().join('\n')));

        QTRY_COMPARE_WITH_TIMEOUT(statusOf("/.htaccess"), 403, 60000);
        for (const char *file : {"/.htaccess", "/.htpasswd", "/satisfy/.htaccess"})
            QVERIFY2(statusOf(file) == 403, file);
        for (const Folder &f : folders)
            QCOMPARE(f.name + ' ' + QString::number(statusOf("/" + f.name + "/")),
                     f.name + ' ' + QString::number(f.status));

        const PackageInfo apache = PackageInfo::load("apache");
        const QString errorLog = apache.logs().value(apache.logsNames().indexOf("Apache error log"));
        QVERIFY(!errorLog.isEmpty());
        QVERIFY(page("/warn.php").endsWith("warned"));
        // Every line the page shows, notices and deprecations too.
        const QString in = " in " + root.fx.path("/www/warn.php") + " on line ";
        const QStringList reported{"PHP Warning:  zelvo demo page warning" + in + "1",
                                   "PHP Notice:  zelvo demo page notice" + in + "2",
                                   "PHP Deprecated:  zelvo demo page deprecation" + in + "3"};
        const auto logged = [&] {
            const QString text = QString::fromUtf8(root.fx.read("/" + errorLog));
            return std::all_of(reported.begin(), reported.end(), [&](const QString &l) { return text.contains(l); });
        };
        QTRY_VERIFY2_WITH_TIMEOUT(logged(), qPrintable(root.fx.read("/" + errorLog)), 60000);

        QVERIFY2(root.stopRows({web}), qPrintable(programsUnder(root.fx.root()).join(", ")));
    }

    // The pages' sessions stay under the root in a folder that only the
    // web server's workers list, whoever they are: the root's owner, or the
    // system's web-server account when root owns the root. The pages' own
    // clean-up lists it (any notice of it would come before the id) and
    // removes what is old; the command line's sessions work there too.
    void sessionsAreTheWorkersAlone_data()
    {
        QTest::addColumn<QString>("owner"); // the user the root is given to, "" to keep it as laid out
        QTest::newRow("the root as laid out") << QString();
        QTest::newRow("a root another user owns") << "nobody";
    }
    void sessionsAreTheWorkersAlone()
    {
        QFETCH(QString, owner);
        if (!owner.isEmpty() && ::geteuid() != 0)
            QSKIP("needs root to give the install root to another user");
        DemoRoot root;
        SKIP_UNLESS_SERVERS_RUN(root);
        TimingOverride timing;
        timing.statusTries(600);
        const QByteArray session = "<?php\n"
                                   "echo session_start(['gc_probability' => 1, 'gc_divisor' => 1]) ? session_id() "
                                   ": 'no session', ' ', session_save_path();\n";
        root.fx.write("/www/session.php", session);
        root.fx.write("/zelvo/session.php", session);
        if (!owner.isEmpty())
            QCOMPARE(runToEnd("chown", {"-R", owner + ":", root.fx.root()}), QString());
        const int web = root.row("apache");
        root.ctl.appStart(web, "Started");
        QVERIFY2(root.log.lines() == QStringList{"Apache Started"}, qPrintable(root.log.lines().join('\n')));

        const QString folder = root.fx.path("/php82/sessions");
        const QRegularExpression started("^[-,a-zA-Z0-9]+ " + QRegularExpression::escape(folder) + "$");
        const auto kept = [&](const QString &said) {
            return started.match(said).hasMatch() && QFile::exists(folder + "/sess_" + said.section(' ', 0, 0));
        };
        QString said;
        QTRY_VERIFY_WITH_TIMEOUT(!(said = page("/session.php")).isEmpty(), 60000);
        QVERIFY2(kept(said), qPrintable(said));

        // A session of two days ago goes at the next clean-up.
        const QString old = folder + "/sess_zelvo0old0session";
        QFile f(old);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("user|s:5:\"alice\";") > 0 && f.flush());
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
        f.close();
        QVERIFY2(kept(said = page("/session.php")), qPrintable(said));
        QVERIFY(!QFile::exists(old));
        const scripts::Command cli = scripts::phpCommand(rootPath, "php82", "/zelvo/session.php");
        QVERIFY2(kept(said = runToEnd(cli.program, cli.arguments)), qPrintable(said));

        // Anyone may write a session there; no other user lists them.
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 01733);
        if (::geteuid() == 0) {
            const passwd *workers = ::getpwnam(owner.isEmpty() ? "www-data" : qPrintable(owner));
            QVERIFY(workers);
            QCOMPARE(uint(st.st_uid), uint(workers->pw_uid));
            const QString other = owner.isEmpty() ? "nobody" : "daemon";
            QProcess ls;
            ls.start("setpriv", {"--reuid=" + other, "--regid=" + other, "--clear-groups", "--", "ls", folder});
            QVERIFY(ls.waitForFinished(20000));
            QVERIFY2(ls.exitCode() != 0 && ls.readAllStandardOutput().isEmpty(), qPrintable(ls.readAllStandardError()));
        }
        QVERIFY2(root.stopRows({web}), qPrintable(programsUnder(root.fx.root()).join(", ")));
    }

    // The pages' PHP is the machine's web PHP as Debian sets it up: the
    // development php.ini's directives, as an application's installer reads
    // them; the extensions the machine's apache2 PHP switches on, OPcache
    // among them; and a program a page starts (the machine's php) reads the
    // machine's configuration, while the pages read the panel's php.ini alone.
    void pagesRunAsOnDebiansWebPhp()
    {
        DemoRoot root;
        SKIP_UNLESS_SERVERS_RUN(root);
        if (root.programs.phpIniDevelopment.isEmpty() || root.programs.phpWebExtensions.isEmpty())
            QSKIP("needs Debian's php.ini-development and the apache2 PHP's configuration folder");
        TimingOverride timing;
        timing.statusTries(600);
        root.fx.write("/www/debian.php", R"(<?php
header('Content-Type: text/plain');
$ini = parse_ini_file(php_ini_loaded_file());
foreach (['memory_limit', 'max_execution_time', 'display_errors', 'error_reporting'] as $key)
    echo $key, '=', array_key_exists($key, $ini) ? $ini[$key] : 'missing', "\n";
echo 'scanned=', var_export(php_ini_scanned_files(), true), "\n";
echo 'opcache=', function_exists('opcache_get_status') && opcache_get_status(false)['opcache_enabled'] ? 'on' : 'off', "\n";
foreach (['posix.so' => 'posix_getpwuid', 'sockets.so' => 'socket_create', 'calendar.so' => 'cal_days_in_month',
          'gettext.so' => 'gettext', 'ftp.so' => 'ftp_connect', 'sysvsem.so' => 'sem_get',
          'sysvshm.so' => 'shm_attach', 'sysvmsg.so' => 'msg_send'] as $lib => $function)
    echo $lib, '=', function_exists($function) ? 'on' : 'off', "\n";
echo 'started=', shell_exec('php -r ' . escapeshellarg(
    'echo json_encode([php_ini_scanned_files() !== false, getenv("PHP_INI_SCAN_DIR"), getenv("LD_PRELOAD"), extension_loaded("posix")], JSON_UNESCAPED_SLASHES);')), "\n";
)");
        const int web = root.row("apache");
        root.ctl.appStart(web, "Started");
        QVERIFY2(root.log.lines() == QStringList{"Apache Started"}, qPrintable(root.log.lines().join('\n')));

        QMap<QString, QString> said;
        QString text;
        QTRY_VERIFY_WITH_TIMEOUT((text = page("/debian.php")).contains("\nstarted="), 60000);
        for (const QString &line : text.split('\n', Qt::SkipEmptyParts))
            said.insert(line.section('=', 0, 0), line.section('=', 1));
        QCOMPARE(said.value("memory_limit"), QString("128M"));
        QCOMPARE(said.value("max_execution_time"), QString("30"));
        QCOMPARE(said.value("display_errors"), QString("1"));
        QCOMPARE(said.value("error_reporting"), QString::number(32767)); // E_ALL
        QCOMPARE(said.value("scanned"), QString("false"));
        QCOMPARE(said.value("opcache"), QString(root.programs.phpWebExtensions.contains("opcache.so") ? "on" : "off"));
        for (const char *lib : {"posix.so", "sockets.so", "calendar.so", "gettext.so", "ftp.so", "sysvsem.so",
                                "sysvshm.so", "sysvmsg.so"})
            QCOMPARE(lib + ("=" + said.value(lib)),
                     lib + QString(root.programs.phpWebExtensions.contains(lib) ? "=on" : "=off"));
        // As json_encode(getenv(name)) says the test's own value.
        const auto outer = [](const char *name) {
            return qEnvironmentVariableIsSet(name) ? '"' + qEnvironmentVariable(name) + '"' : QString("false");
        };
        const QString asStarted = QString("[true,%1,%2,true]").arg(outer("PHP_INI_SCAN_DIR"), outer("LD_PRELOAD"));
        QCOMPARE(said.value("started"), asStarted);

        QVERIFY2(root.stopRows({web}), qPrintable(programsUnder(root.fx.root()).join(", ")));
    }

    // What a page starts, by proc_open or through the shell, gets the
    // environment a stock Apache gives it, changed only by the page: a
    // variable the page sets reaches it, even one the demo's start changes
    // for the server itself; what the start changed for the server (the
    // empty scan folder, the preloaded library, the values it saved) does
    // not.
    void programsAPageStartsGetWhatThePageGives_data()
    {
        QTest::addColumn<QString>("starts"); // PHP: the output of "/usr/bin/env -0" started from the page
        QTest::newRow("proc_open") << "started('/usr/bin/env -0')";
        QTest::newRow("shell_exec") << "shell_exec('/usr/bin/env -0')";
    }
    void programsAPageStartsGetWhatThePageGives()
    {
        QFETCH(QString, starts);
        DemoRoot root;
        SKIP_UNLESS_SERVERS_RUN(root);
        TimingOverride timing;
        timing.statusTries(600);
        root.fx.write("/www/env.php", "<?php\n"
                                      "function started($command) {\n"
                                      "    $p = proc_open($command, [1 => ['pipe', 'w']], $pipes);\n"
                                      "    $out = stream_get_contents($pipes[1]);\n"
                                      "    proc_close($p);\n"
                                      "    return $out;\n"
                                      "}\n"
                                      "putenv('LD_LIBRARY_PATH=/opt/zelvo page libs');\n"
                                      "putenv('ZELVO_PAGE_SET=by the page');\n"
                                      "echo json_encode(explode(\"\\0\", " +
                                              starts.toUtf8() + "));\n");
        const int web = root.row("apache");
        root.ctl.appStart(web, "Started");
        QVERIFY2(root.log.lines() == QStringList{"Apache Started"}, qPrintable(root.log.lines().join('\n')));

        QString text;
        QTRY_VERIFY_WITH_TIMEOUT((text = page("/env.php")).startsWith('['), 60000);
        QMap<QString, QString> env;
        for (const QJsonValue &entry : QJsonDocument::fromJson(text.toUtf8()).array())
            env.insert(entry.toString().section('=', 0, 0), entry.toString().section('=', 1));
        QVERIFY2(env.contains("PATH"), qPrintable(text)); // the program ran
        QCOMPARE(env.value("LD_LIBRARY_PATH"), QString("/opt/zelvo page libs"));
        QCOMPARE(env.value("ZELVO_PAGE_SET"), QString("by the page"));
        for (const char *name : {"PHP_INI_SCAN_DIR", "LD_PRELOAD"}) {
            const QString outer = qEnvironmentVariableIsSet(name) ? '=' + qEnvironmentVariable(name) : " unset";
            const QString seen = env.contains(name) ? '=' + env.value(name) : " unset";
            QCOMPARE(name + seen, name + outer);
        }
        for (auto it = env.cbegin(); it != env.cend(); ++it)
            QVERIFY2(!it.key().startsWith("ZELVO_OUTER_") && !it.value().contains("zelvo-pages-env"),
                     qPrintable(it.key() + '=' + it.value()));

        QVERIFY2(root.stopRows({web}), qPrintable(programsUnder(root.fx.root()).join(", ")));
    }

    // PHP's files as Debian's PHP module configuration handles them: .php,
    // .phtml and .phar run; .phps, the source a framework might keep beside
    // its pages, is refused, as is a file named only by such an extension.
    void phpFilesAsDebianHandlesThem()
    {
        DemoRoot root;
        SKIP_UNLESS_SERVERS_RUN(root);
        TimingOverride timing;
        timing.statusTries(600);
        const QByteArray source = "<?php echo 'r', 'an';\n";
        struct File
        {
            QString name;
            int status; // 200: it ran, its source not shown
        };
        const QVector<File> files{{"page.php", 200}, {"view.phtml", 200}, {"tool.phar", 200}, {"page.phps", 403},
                                  {".php", 403},     {".phtml", 403},     {".phar", 403},     {".phps", 403}};
        for (const File &f : files)
            root.fx.write("/www/" + f.name, source);
        const int web = root.row("apache");
        root.ctl.appStart(web, "Started");
        QVERIFY2(root.log.lines() == QStringList{"Apache Started"}, qPrintable(root.log.lines().join('\n')));

        QTRY_COMPARE_WITH_TIMEOUT(page("/page.php"), QString("ran"), 60000);
        for (const File &f : files) {
            QCOMPARE(f.name + ' ' + QString::number(statusOf('/' + f.name)), f.name + ' ' + QString::number(f.status));
            if (f.status == 200)
                QCOMPARE(f.name + ' ' + page('/' + f.name), f.name + " ran");
        }

        QVERIFY2(root.stopRows({web}), qPrintable(programsUnder(root.fx.root()).join(", ")));
    }

    // The database as Debian's own MariaDB has it: utf8mb4 with its
    // collation, for the server and the root's client, and the time zone
    // tables loaded as the data folder is made; where they cannot be loaded,
    // the server starts all the same and its error log says why. Its
    // temporary files lie in a folder of the root's own, not in the
    // machine's shared /tmp.
    void databaseAsDebianSetsItUp_data()
    {
        QTest::addColumn<bool>("zonesLoad");
        QTest::newRow("time zones loaded") << true;
        QTest::newRow("time zones fail to load") << false;
    }
    void databaseAsDebianSetsItUp()
    {
        QFETCH(bool, zonesLoad);
        DemoRoot root([zonesLoad](demo::Programs &p) {
            if (!zonesLoad)
                p.tzinfoToSql = "/bin/false";
        });
        SKIP_UNLESS_SERVERS_RUN(root);
        if (zonesLoad && root.programs.tzinfoToSql.isEmpty())
            QSKIP("needs MariaDB's mariadb-tzinfo-to-sql");
        TimingOverride timing;
        timing.statusTries(1200); // the first start makes the data folder and its time zones
        const int db = root.row("mysql");
        root.ctl.appStart(db, "Started");
        QVERIFY2(root.log.lines() == QStringList{"MySQL Started"}, qPrintable(root.log.lines().join('\n')));

        const QString query = "SELECT @@character_set_server, @@collation_server, @@character_set_client, "
                              "CONVERT_TZ('2026-01-15 12:00:00', 'UTC', 'Europe/Berlin')";
        QString answer;
        QTRY_VERIFY_WITH_TIMEOUT(!(answer = runToEnd(root.fx.path("/mysql/bin/mysql"), {"-N", "-e", query})).isEmpty(),
                                 30000);
        QCOMPARE(answer,
                 QString("utf8mb4\tutf8mb4_general_ci\tutf8mb4\t") + (zonesLoad ? "2026-01-15 13:00:00" : "NULL"));
        const QByteArray log = root.fx.read("/mysql/logs/error.log");
        QCOMPARE(log.contains("The time zone tables could not be loaded"), !zonesLoad);

        const QString tmp = root.fx.path("/mysql/tmp");
        QCOMPARE(runToEnd(root.fx.path("/mysql/bin/mysql"), {"-N", "-e", "SELECT @@tmpdir"}), tmp);
        const QString fds =
                QString("/proc/%1/fd/").arg(QString::fromLatin1(root.fx.read("/mysql/logs/mysql.pid").trimmed()));
        // The temporary files the server holds open from its start ("#<number>", unlinked).
        QStringList temporary;
        for (const QString &fd : QDir(fds).entryList(QDir::Files | QDir::System))
            temporary << QFile::symLinkTarget(fds + fd);
        temporary = temporary.filter(QRegularExpression("/#[^/]*$"));
        QVERIFY2(!temporary.isEmpty() && temporary.filter(QRegularExpression(
                                                 "^" + QRegularExpression::escape(tmp + "/#"))) == temporary,
                 qPrintable(temporary.join('\n')));

        QVERIFY2(root.stopRows({db}), qPrintable(programsUnder(root.fx.root()).join(", ")));
    }

    // An application's own account, made as its install guide says, signs in
    // over the socket as over 127.0.0.1, from the root's client and from the
    // command-line PHP (php82/php.exe: the demo's php.ini and its socket),
    // as on Debian's MariaDB, which starts without a warning. From a root
    // too long for the socket's path as well: the socket then lies in a
    // short folder of the user's own, and goes with the server's stop.
    void applicationAccountSignsInBothWays_data()
    {
        QTest::addColumn<bool>("longRoot");
        QTest::addColumn<bool>("runtimeFolder"); // XDG_RUNTIME_DIR set to one of the test's, else unset
        QTest::newRow("root of a usual length") << false << true;
        QTest::newRow("long root, the user's runtime folder") << true << true;
        QTest::newRow("long root, no runtime folder") << true << false;
    }
    void applicationAccountSignsInBothWays()
    {
        QFETCH(bool, longRoot);
        QFETCH(bool, runtimeFolder);
        const RuntimeFolder runtime(runtimeFolder ? "own" : "");
        QVERIFY(runtime.isValid());
        DemoRoot root({}, longRoot ? "zelvo demo's root, " + QString(80, 'l') + "-XXXXXX"
                                   : QString("zelvo demo's root-XXXXXX"));
        SKIP_UNLESS_SERVERS_RUN(root);
        const QString socket = QRegularExpression("^socket = \"([^\"]+)\"$", QRegularExpression::MultilineOption)
                                       .match(QString::fromUtf8(root.fx.read("/mysql/my.ini")))
                                       .captured(1);
        QCOMPARE(socket.startsWith(root.fx.root()), !longRoot);
        // Whatever way the test ends, nothing of its server is left outside
        // its root. The socket's folder stays: it is shared with any other
        // run on this machine, whose server may be about to bind in it.
        const auto leftovers = qScopeGuard([&socket] {
            QFile::remove(socket);
            QFile::remove(socket + ".lock");
        });
        TimingOverride timing;
        timing.statusTries(600);
        const int db = root.row("mysql");
        root.ctl.appStart(db, "Started");
        QVERIFY2(root.log.lines() == QStringList{"MySQL Started"}, qPrintable(root.log.lines().join('\n')));
        QTRY_VERIFY_WITH_TIMEOUT(root.fx.read("/mysql/logs/error.log").contains("ready for connections"), 30000);
        const QByteArray started = root.fx.read("/mysql/logs/error.log");
        QVERIFY2(!started.contains("[Warning]") && !started.contains("[ERROR]"), started.constData());
        if (longRoot) {
            // Only its owner lists and writes the socket's folder; others pass through.
            const QString folder = QFileInfo(socket).path();
            struct stat st = {};
            QVERIFY2(QFileInfo(socket).exists(), qPrintable(socket));
            QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
            QCOMPARE(st.st_uid, ::geteuid());
            QCOMPARE(int(st.st_mode & 07777), 0711);
            if (runtimeFolder)
                QCOMPARE(QFileInfo(folder).path(), runtime.path());
        }

        const QString client = root.fx.path("/mysql/bin/mysql");
        const auto sql = [&client](const QStringList &arguments) {
            QProcess p;
            p.start(client, QStringList{"-N"} + arguments);
            return p.waitForFinished(30000)
                           ? QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed()
                           : QString("no end");
        };
        QCOMPARE(sql({"-e", "CREATE DATABASE shop; CREATE USER shop@localhost IDENTIFIED BY 'its s3cret'; "
                            "GRANT ALL ON shop.* TO shop@localhost"}),
                 QString());
        const QStringList shop{"-ushop", "-pits s3cret", "-e", "SELECT CURRENT_USER()", "shop"};
        QCOMPARE(sql(QStringList{"--protocol=SOCKET"} + shop), QString("shop@localhost"));
        QCOMPARE(sql(QStringList{"--protocol=TCP", "-h127.0.0.1", "-P18306"} + shop), QString("shop@localhost"));
        const QString php = runToEnd(root.fx.path("/php82/php.exe"), {"-r", R"(
mysqli_report(MYSQLI_REPORT_OFF);
foreach (['localhost', '127.0.0.1'] as $host) {
    $db = @mysqli_connect($host, 'shop', 'its s3cret', 'shop', 18306);
    echo $host, ' ', $db ? mysqli_query($db, 'SELECT CURRENT_USER()')->fetch_row()[0] : mysqli_connect_error(), "\n";
    $pdo = new PDO("mysql:host=$host;port=18306;dbname=shop", 'shop', 'its s3cret');
    echo $host, ' ', $pdo->query('SELECT CURRENT_USER()')->fetchColumn(), "\n";
})"});
        QCOMPARE(php, QString("localhost shop@localhost\nlocalhost shop@localhost\n"
                              "127.0.0.1 shop@localhost\n127.0.0.1 shop@localhost"));

        QVERIFY2(root.stopRows({db}), qPrintable(programsUnder(root.fx.root()).join(", ")));
        QVERIFY2(!QFileInfo::exists(socket), qPrintable(socket));
    }

    // The short folder of a long root's socket, where another user may have
    // made it first (one that others may write in, a link elsewhere): the
    // database does not start there, and its start says why.
    void foreignSocketFolderIsRefused_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("others may write in it") << false;
        QTest::newRow("a link") << true;
    }
    void foreignSocketFolderIsRefused()
    {
        QFETCH(bool, link);
        const RuntimeFolder runtime("own");
        QVERIFY(runtime.isValid());
        DemoRoot root({}, "zelvo demo's root, " + QString(80, 'l') + "-XXXXXX");
        SKIP_UNLESS_SERVERS_RUN(root);
        const QString folder = runtime.path() + "/zelvo";
        if (link) {
            QVERIFY(QDir().mkdir(runtime.path() + "/elsewhere"));
            QVERIFY(QFile::link(runtime.path() + "/elsewhere", folder));
        } else {
            QVERIFY(QDir().mkdir(folder));
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        }
        TimingOverride timing;
        timing.statusTries(600);
        root.ctl.appStart(root.row("mysql"), "Started");
        QCOMPARE(root.log.lines(), QStringList{"MySQL could not be started: The socket's folder " + folder +
                                               " is not this user's own (a link, another user's, or one that "
                                               "others may write in)"});
        QVERIFY(!QFileInfo::exists(root.fx.path("/mysql/data"))); // refused before anything was made
        QVERIFY(programsUnder(root.fx.root()).isEmpty());
    }

    // Started by root on an install root that another user owns, Apache's
    // workers are that user: an application writes beside itself.
    void workersServeAsTheRootsOwner()
    {
        if (::geteuid() != 0)
            QSKIP("needs root: only Apache started by root changes its workers' user");
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody)
            QSKIP("needs the user nobody to own the install root");
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        DemoRoot root;
        SKIP_UNLESS_SERVERS_RUN(root);
        TimingOverride timing;
        timing.statusTries(600);
        root.fx.write("/www/write.php",
                      "<?php echo file_put_contents(__DIR__ . '/written.txt', 'x') ? 'written' : 'refused';");
        root.fx.write("/www/upload.php", kUploadPage);
        QCOMPARE(runToEnd("chown", {"-R", QStringLiteral("%1:%2").arg(uid).arg(gid), root.fx.root()}), QString());
        const int web = root.row("apache");
        root.ctl.appStart(web, "Started");
        QVERIFY2(root.log.lines() == QStringList{"Apache Started"}, qPrintable(root.log.lines().join('\n')));

        QTRY_COMPARE_WITH_TIMEOUT(page("/write.php"), QString("written"), 30000);
        const QFileInfo written(root.fx.path("/www/written.txt"));
        QCOMPARE(written.ownerId(), uint(uid));
        QCOMPARE(written.groupId(), uint(gid));
        QCOMPARE(upload("/upload.php", 1000), QString("0 1000"));

        QVERIFY2(root.stopRows({web}), qPrintable(programsUnder(root.fx.root()).join(", ")));
    }

    // A stop clicked during the row's Restart of the real Apache, at the
    // Restart's stop, in its pause or once its start has set the new server
    // going, ends it with Apache stopped: the row offers the stop meanwhile,
    // nothing starts after it, and nothing says that a start failed.
    void stopDuringARestartEndsIt()
    {
        DemoRoot root;
        SKIP_UNLESS_SERVERS_RUN(root);
        TimingOverride timing;
        timing.statusTries(600);
        const int web = root.row("apache");
        QVERIFY(web >= 0);
        for (const QString &moment : QStringList{"at its stop", "in its pause", "at its start"}) {
            root.log.clear();
            root.ctl.appStart(web, "Started");
            QCOMPARE(root.log.lines(), QStringList{"Apache Started"});

            const RestartClick click = restartWithStopClick(root.ctl, web, moment);
            QVERIFY2(click.clicked, qPrintable(moment));
            QVERIFY2(root.log.lines() == (QStringList{"Apache Started", "Apache Stopped"}),
                     qPrintable(moment + ":\n" + root.log.lines().join('\n')));
            QVERIFY2(click.offeredStop, qPrintable(moment));
            QTRY_VERIFY2_WITH_TIMEOUT(programsUnder(root.fx.root()).isEmpty(),
                                      qPrintable(moment + ": " + programsUnder(root.fx.root()).join(", ")), 30000);
            QVERIFY2(portFree(demo::kApachePort), qPrintable(moment));
        }
    }

    // Every stop of the real database is sent, also while an earlier stop's
    // program still runs: MariaDB's shutdown client waits for a pid file
    // that the next server writes again. Start, stop, start, stop leaves it
    // stopped twice, and so does the quit in place of the last stop; three
    // quick presses on its switch (a stop, a start, a stop, each while the
    // one before still waits), then the quit, leave nothing of it running.
    void everyStopOfTheDatabaseIsSent_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("start, stop, start, stop") << "stop";
        QTest::newRow("start, stop, start, quit") << "quit";
        QTest::newRow("three quick presses, then quit") << "presses";
    }
    void everyStopOfTheDatabaseIsSent()
    {
        QFETCH(QString, road);
        DemoRoot root;
        SKIP_UNLESS_SERVERS_RUN(root);
        TimingOverride timing;
        timing.statusTries(600);
        const int db = root.row("mysql");
        QVERIFY(db >= 0);
        bool quit = false;
        root.ctl.quitHook = [&quit] { quit = true; };
        root.ctl.appStart(db, "Started");
        QCOMPARE(root.log.lines(), QStringList{"MySQL Started"});
        const int before = shutdownsLogged(root.fx);
        if (road == "presses") {
            // Each press lands while the one before it still waits, as a
            // user's quick clicks do on a switch that shows the new face.
            QTimer::singleShot(300, &root.ctl, [&] { root.ctl.appStart(db, "Started"); });
            QTimer::singleShot(600, &root.ctl, [&] { root.ctl.appStop(db, "Stopped"); });
            root.ctl.appStop(db, "Stopped");
            root.ctl.zelvoClose();
        } else {
            root.ctl.appStop(db, "Stopped");
            root.ctl.appStart(db, "Started");
            if (road == "stop")
                root.ctl.appStop(db, "Stopped");
            else
                root.ctl.zelvoClose();
            QCOMPARE(root.log.lines(),
                     (QStringList{"MySQL Started", "MySQL Stopped", "MySQL Started", "MySQL Stopped"}));
        }
        QVERIFY(quit || road == "stop");
        QTRY_VERIFY2_WITH_TIMEOUT(
                programsUnder(root.fx.root()).isEmpty(),
                qPrintable(programsUnder(root.fx.root()).join(", ") + "\n" + root.log.lines().join('\n')), 30000);
        QVERIFY2(!root.log.lines().join('\n').contains("could not"), qPrintable(root.log.lines().join('\n')));
        // Each server the presses started ended by its own clean shutdown.
        QVERIFY(shutdownsLogged(root.fx) > before);
        QVERIFY(portFree(demo::kMysqlPort));
    }

    // The user gives the database's root account a password, as most
    // applications' installers ask: the stop command then fails, which is
    // said with what it printed, and the server still stops by its own
    // clean shutdown, on the row's stop and on the quit.
    void databaseWithAPasswordStillStopsCleanly_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::newRow("the row's stop") << false;
        QTest::newRow("the quit") << true;
    }
    void databaseWithAPasswordStillStopsCleanly()
    {
        QFETCH(bool, quit);
        DemoRoot root;
        SKIP_UNLESS_SERVERS_RUN(root);
        TimingOverride timing;
        timing.statusTries(600);
        const int db = root.row("mysql");
        QVERIFY(db >= 0);
        root.ctl.quitHook = [] {};
        root.ctl.appStart(db, "Started");
        QCOMPARE(root.log.lines(), QStringList{"MySQL Started"});
        QProcess client;
        client.start(root.fx.path("/mysql/bin/mysql"),
                     {"-e", "ALTER USER 'root'@'localhost' IDENTIFIED BY 'a-Secret-1'"});
        QVERIFY(client.waitForFinished(60000));
        QVERIFY2(client.exitCode() == 0, client.readAllStandardError().constData());
        const int before = shutdownsLogged(root.fx);

        root.log.clear();
        if (quit)
            root.ctl.zelvoClose();
        else
            root.ctl.appStop(db, "Stopped");
        const QStringList lines = root.log.lines();
        QVERIFY2(lines.size() == 2 && lines.at(0).startsWith("MySQL stop command failed: ") &&
                         lines.at(0).contains("Access denied for user 'root'@'localhost'") &&
                         lines.at(0).endsWith("; asking it to stop by SIGTERM") && lines.at(1) == "MySQL Stopped",
                 qPrintable(lines.join('\n')));
        QTRY_VERIFY2_WITH_TIMEOUT(programsUnder(root.fx.root()).isEmpty(),
                                  qPrintable(programsUnder(root.fx.root()).join(", ")), 30000);
        QCOMPARE(shutdownsLogged(root.fx), before + 1);
    }

    // The password put where the README says, the demo's password file:
    // the client signs in with it, and it outlasts what rewrites my.ini (a
    // saved template, the restored default, a web server's switch), so the
    // stop command signs in too and the server ends by its own shutdown,
    // without a failed stop said. The file stays its owner's alone.
    void databasePasswordOutlastsTheTemplates()
    {
        DemoRoot root;
        SKIP_UNLESS_SERVERS_RUN(root);
        TimingOverride timing;
        timing.statusTries(600);
        const int db = root.row("mysql");
        QVERIFY(db >= 0);
        const auto modeOf = [](const QString &path) {
            struct stat st = {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        const auto client = [&root](const QString &query) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(root.fx.path("/mysql/bin/mysql"), {"-N", "-e", query});
            return p.waitForFinished(60000) && p.exitCode() == 0 ? QString::fromUtf8(p.readAll()).trimmed()
                                                                 : "failed: " + QString::fromUtf8(p.readAll());
        };
        root.ctl.appStart(db, "Started");
        QCOMPARE(root.log.lines(), QStringList{"MySQL Started"});
        QCOMPARE(client("ALTER USER 'root'@'localhost' IDENTIFIED BY 'a-Secret-1'"), QString());
        QVERIFY(client("SELECT 1").startsWith("failed: ")); // no password given yet

        const QString passwords = root.fx.path("/mysql/password.ini");
        QCOMPARE(modeOf(passwords), 0600);
        QFile file(passwords);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray text = file.readAll();
        QVERIFY2(text.contains("\n#password = ...\n"), text.constData());
        QVERIFY(file.resize(0) && file.seek(0));
        file.write(QByteArray(text).replace("#password = ...", "password = a-Secret-1"));
        file.close();
        QCOMPARE(client("SELECT 6*7"), QString("42"));

        const QString templ = "/mysql/zelvo/my.ini";
        root.fx.write(templ, root.fx.read(templ) + "# edited in the row's Configuration\n");
        config::copy(root.apps, root.fx.path(templ));
        QVERIFY(root.fx.read("/mysql/my.ini").contains("# edited in the row's Configuration"));
        QVERIFY(config::restoreDefaultTemplate(root.apps, db));
        config::copy(root.apps, root.fx.path(templ));
        QVERIFY(!root.fx.read("/mysql/my.ini").contains("# edited in the row's Configuration"));
        QVERIFY(registry::setDefault("webserver", "apache"));
        config::setconfig(root.apps);
        QCOMPARE(client("SELECT 6*8"), QString("48"));
        QCOMPARE(modeOf(passwords), 0600);

        const int before = shutdownsLogged(root.fx);
        root.log.clear();
        root.ctl.appStop(db, "Stopped");
        QCOMPARE(root.log.lines(), QStringList{"MySQL Stopped"});
        QTRY_VERIFY2_WITH_TIMEOUT(programsUnder(root.fx.root()).isEmpty(),
                                  qPrintable(programsUnder(root.fx.root()).join(", ")), 30000);
        QCOMPARE(shutdownsLogged(root.fx), before + 1);
        QVERIFY2(!root.fx.read("/mysql/logs/error.log").contains("initiated by: unknown"),
                 root.fx.read("/mysql/logs/error.log").right(2000).constData());
    }

    // Apache stopped by its row is asked to stop, as a service manager asks
    // it: its error log tells of its own shutdown. A start clicked the
    // moment a server's stop is said waits for its old program to end, and
    // starts it again; twice over, each server.
    void realServersStopAndStartAgainAtOnce_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("full");
        QTest::newRow("Apache") << "apache"
                                << "Apache";
        QTest::newRow("MariaDB") << "mysql"
                                 << "MySQL";
    }
    void realServersStopAndStartAgainAtOnce()
    {
        QFETCH(QString, app);
        QFETCH(QString, full);
        DemoRoot root;
        SKIP_UNLESS_SERVERS_RUN(root);
        TimingOverride timing;
        timing.statusTries(600);
        const int row = root.row(app);
        QVERIFY(row >= 0);
        QStringList expected;
        for (int round = 0; round < 2; ++round) {
            root.ctl.appStart(row, "Started");
            root.ctl.appStop(row, "Stopped");
            root.ctl.appStart(row, "Started");
            root.ctl.appStop(row, "Stopped");
            expected << full + " Started" << full + " Stopped" << full + " Started" << full + " Stopped";
            QCOMPARE(root.log.lines(), expected);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(programsUnder(root.fx.root()).isEmpty(),
                                  qPrintable(programsUnder(root.fx.root()).join(", ")), 30000);
        if (app == "apache")
            QCOMPARE(root.fx.read("/apache/logs/error.log").count("caught SIGTERM, shutting down"), 4);
        else
            QCOMPARE(shutdownsLogged(root.fx), 4);
    }

    // The demo's Nginx, the machine's nginx, takes its configuration
    // without a warning whoever starts it: started by root it is told the
    // panel's user for its workers; started by another user (here root
    // seen from a user namespace of its own, where it is no super-user) it
    // is given no user directive, which nginx would warn about.
    void nginxTakesItsConfigurationWithoutAWarning_data()
    {
        QTest::addColumn<bool>("asRoot");
        QTest::newRow("started by root") << true;
        QTest::newRow("started by another user") << false;
    }
    void nginxTakesItsConfigurationWithoutAWarning()
    {
        QFETCH(bool, asRoot);
        DemoRoot root;
        if (root.programs.nginx.isEmpty())
            QSKIP("needs Debian's nginx-light");
        if (::geteuid() != 0)
            QSKIP("needs root, to start nginx as root and from a user namespace");
        const QString unshare = QStandardPaths::findExecutable("unshare");
        if (!asRoot && (unshare.isEmpty() || runToEnd(unshare, {"--user", "id", "-u"}) != "65534"))
            QSKIP("needs unshare and user namespaces");
        // Nginx and its MIME table as their install leaves them, its template in force.
        QStringList start;
        for (const demo::Package &p : demo::packages()) {
            if (p.softname != "nginx" && p.softname != "mimetypes")
                continue;
            const QString folder = root.fx.path("/" + demo::installFolder(p));
            for (const TarEntry &f : demo::files(p, root.programs)) {
                const bool isFolder = f.kind == TarEntry::Folder;
                QVERIFY(QDir().mkpath(isFolder ? folder + f.name : QFileInfo(folder + f.name).absolutePath()));
                if (!isFolder) {
                    QFile file(folder + f.name);
                    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(f.data) == f.data.size());
                }
                ::chmod(QFile::encodeName(folder + f.name).constData(), mode_t(f.mode));
            }
            if (p.softname != "nginx")
                continue;
            QFile conf(folder + "conf/" + p.conf);
            QVERIFY(conf.open(QIODevice::WriteOnly) &&
                    conf.write(placeholders::fill(demo::templateText(p, root.programs), placeholders::current())) > 0);
            start = QProcess::splitCommand(
                    demo::description(p, root.programs, p.offered)["commands"].toObject()["windows"].toString());
        }
        QVERIFY(!start.isEmpty());
        start.insert(1, "-t");
        if (!asRoot)
            start = QStringList{unshare, "--user"} + start;
        QProcess nginx;
        nginx.setProcessChannelMode(QProcess::MergedChannels);
        nginx.start(start.first(), start.mid(1));
        QVERIFY(nginx.waitForFinished(20000));
        const QString said = QString::fromLocal8Bit(nginx.readAll());
        QVERIFY2(nginx.exitCode() == 0 && said.contains("test is successful") && !said.contains("[warn]"),
                 qPrintable(said));
    }

    // Apache refuses a directive it does not know (restarted, as after an
    // edit of its configuration); MariaDB finds its port taken and says so
    // in its error log only. The same before 10 o'clock, when MariaDB writes
    // the hour of its stamps with a blank.
    void failedStartsSayWhy_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("stamp"); // of MariaDB's lines at that hour
        QTest::newRow("in the morning") << 2 << R"(^\d{4}-\d\d-\d\d  \d:\d\d:\d\d \d+ \[)";
        QTest::newRow("in the afternoon") << 14 << R"(^\d{4}-\d\d-\d\d 1\d:\d\d:\d\d \d+ \[)";
    }
    void failedStartsSayWhy()
    {
        QFETCH(int, hour);
        QFETCH(QString, stamp);
        const LocalHour atHour(hour);
        DemoRoot root;
        SKIP_UNLESS_SERVERS_RUN(root);
        TimingOverride timing;
        const int web = root.row("apache"), db = root.row("mysql");
        QVERIFY(web >= 0 && db >= 0);

        // Said as Apache gives up, not once the wait has run out; a restart
        // (as after an edit of the configuration) takes the same road.
        timing.statusTries(600);
        const QByteArray conf = root.fx.read("/apache/conf/httpd.conf");
        root.fx.write("/apache/conf/httpd.conf", conf + "BogusDirective on\n");
        const QString bogus = QStringLiteral("Apache could not be started: AH00526: Syntax error on line %1 of "
                                             "apache/conf/httpd.conf: Invalid command 'BogusDirective', perhaps "
                                             "misspelled or defined by a module not included in the server "
                                             "configuration")
                                      .arg(conf.count('\n') + 1);
        QElapsedTimer clock;
        clock.start();
        root.ctl.appStart(web, "Started");
        QCOMPARE(root.log.lines(), QStringList{bogus});
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        root.log.clear();
        root.ctl.restartApp(web);
        QCOMPARE(root.log.lines(), QStringList{bogus});

        // The first start makes the data folder, which takes a while: made
        // here, the failing start fails at once.
        timing.statusTries(600);
        root.ctl.appStart(db, "Started");
        root.ctl.appStop(db, "Stopped");
        // The port goes early in MariaDB's shutdown; its data files stay
        // locked until the server has ended, and the next one would wait for them.
        QTRY_VERIFY2_WITH_TIMEOUT(programsUnder(root.fx.root()).isEmpty(),
                                  qPrintable(programsUnder(root.fx.root()).join(", ")), 60000);
        QTcpServer holder; // another program on the database's port
        QVERIFY(holder.listen(QHostAddress::LocalHost, demo::kMysqlPort));
        // A loaded machine may take a minute to come to the bind; the failure
        // is said once the server ends, whatever it warned of first.
        timing.statusTries(1800);
        root.log.clear();
        root.ctl.appStart(db, "Started");
        const QStringList said{"MySQL could not be started: Can't start server: Bind on TCP/IP port. "
                               "Got error: 98: Address already in use"};
        const QByteArray errorLog = root.fx.read("/mysql/logs/error.log");
        QVERIFY2(root.log.lines() == said, qPrintable(root.log.lines().join('\n') + "\nerror.log:\n" + errorLog));
        QVERIFY2(QRegularExpression(stamp, QRegularExpression::MultilineOption).match(errorLog).hasMatch(),
                 errorLog.constData());
        QTRY_VERIFY_WITH_TIMEOUT(programsUnder(root.fx.root()).isEmpty(), 30000);
    }

    // A server killed (a crash, an OOM kill) leaves its pid file naming the
    // dead number; another program then holds its port. The next start, by
    // the row's switch or the autostart, is said as failed with the
    // server's reason, never as started, and the row shows it stopped.
    void crashedServerOnATakenPortIsNeverStarted_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<bool>("autostart");
        for (const char *app : {"mysql", "apache"})
            for (bool autostart : {false, true})
                QTest::newRow(qPrintable(QString("%1, %2").arg(app, autostart ? "autostart" : "the row's switch")))
                        << QString(app) << autostart;
    }
    void crashedServerOnATakenPortIsNeverStarted()
    {
        QFETCH(QString, app);
        QFETCH(bool, autostart);
        DemoRoot root;
        SKIP_UNLESS_SERVERS_RUN(root);
        TimingOverride timing;
        timing.statusTries(1800); // a loaded machine may take a minute to come to the bind
        const int row = root.row(app);
        const bool db = app == "mysql";
        const QString full = db ? "MySQL" : "Apache";
        const quint16 port = db ? demo::kMysqlPort : demo::kApachePort;
        root.ctl.appStart(row, "Started");
        QCOMPARE(root.log.lines(), QStringList{full + " Started"});
        const QString pidFile = runstate::pidFilePath(PackageInfo::load(app).pid());
        const qint64 crashed = root.fx.read(pidFile.mid(root.fx.root().size())).trimmed().toLongLong();
        QVERIFY(crashed > 0);
        platform::killProcessTree(crashed);
        QTRY_VERIFY2_WITH_TIMEOUT(programsUnder(root.fx.root()).isEmpty(),
                                  qPrintable(programsUnder(root.fx.root()).join(", ")), 60000);
        QVERIFY(QFile::exists(pidFile));
        QTcpServer holder; // another program on the server's port
        QTRY_VERIFY_WITH_TIMEOUT(holder.isListening() || holder.listen(QHostAddress::LocalHost, port), 30000);

        root.log.clear();
        if (autostart) {
            writeIniValue(full, "true");
            root.ctl.startApps();
        } else {
            root.ctl.appStart(row, "Started");
        }
        const QStringList lines = root.log.lines();
        QVERIFY2(lines.size() == 1 && lines.first().startsWith(full + " could not be started: ") &&
                         lines.first().contains("Address already in use"),
                 qPrintable(lines.join('\n')));
        QVERIFY(!runstate::rowStates().value(row));
        QTRY_VERIFY_WITH_TIMEOUT(programsUnder(root.fx.root()).isEmpty(), 60000);
    }

    // The panel of root A is killed (a crash) while Apache and MariaDB run,
    // and the root is copied (cp -a: a backup put back beside it). The copy's
    // panel takes none of A's servers for its own: its rows show them
    // stopped, and neither the row's stop, the stop before a removal nor
    // the quit reaches them (no SIGTERM in Apache's log, no shutdown in
    // MariaDB's). A moved, its panel knows them and stops them cleanly.
    void copyOfTheRootLeavesTheOriginalsServers()
    {
        DemoRoot root;
        SKIP_UNLESS_SERVERS_RUN(root);
        TimingOverride timing;
        timing.statusTries(600);
        const int web = root.row("apache"), db = root.row("mysql");
        root.ctl.appStart(web, "Started");
        root.ctl.appStart(db, "Started");
        QCOMPARE(root.log.lines(), (QStringList{"Apache Started", "MySQL Started"}));
        root.ctl.deleteAppProcesses(); // the panel's end without a stop, as after a kill -9
        const auto politeStops = [&root] {
            return root.fx.read("/apache/logs/error.log").count("caught SIGTERM, shutting down") +
                   shutdownsLogged(root.fx);
        };
        const int stops = politeStops();

        QTemporaryDir elsewhere;
        const QString a = root.fx.root(), b = elsewhere.path() + "/the copy (B)", moved = elsewhere.path() + "/A moved";
        QProcess copy;
        copy.start("cp", {"-a", a, b});
        QVERIFY(copy.waitForFinished(120000));
        QVERIFY(QFile::exists(b + "/zelvo/data/servers"));
        const auto back = qScopeGuard([&] {
            QDir().rename(moved, a);
            rootPath = a;
            QDir::setCurrent(a);
            PackageInfo::clearCache();
        });
        {
            ShownApps apps;
            stackapps::openPanelModel(b, apps);
            AppControl copied(&apps);
            copied.createAppProcesses();
            root.log.clear();
            const QMap<int, bool> rows = runstate::rowStates();
            QVERIFY(!rows.value(web) && !rows.value(db));
            QVERIFY(!runstate::trayActionState().stopAll);
            copied.appStop(web, "Stopped");
            QObject owner;
            const auto stop = [](const QString &app) { stopapp::stopApp(app); };
            for (const char *app : {"apache", "mysql"})
                QCOMPARE(int(stopbefore::stopAndCheck(app, {}, true, &owner, stop).state),
                         int(stopbefore::State::Clear));
            bool quit = false;
            copied.quitHook = [&quit] { quit = true; };
            copied.zelvoClose();
            QVERIFY(quit);
            copied.deleteAppProcesses();
            QTest::qWait(500);
            QCOMPARE(politeStops(), stops);
            QVERIFY(portTaken(demo::kApachePort) && portTaken(demo::kMysqlPort));
        }
        QVERIFY(QDir(b).removeRecursively());

        // The same root moved: its records still name its servers.
        QVERIFY(QDir().rename(a, moved));
        ShownApps apps;
        stackapps::openPanelModel(moved, apps);
        AppControl again(&apps);
        again.createAppProcesses();
        const QMap<int, bool> rows = runstate::rowStates();
        QVERIFY(rows.value(web) && rows.value(db));
        root.log.clear();
        bool quit = false;
        again.quitHook = [&quit] { quit = true; };
        again.zelvoClose();
        QVERIFY(quit);
        // Its configuration still names the old place (the panel's start
        // follows a moved root; this one did not run it): MariaDB's stop
        // command misses its socket, and it is asked by SIGTERM instead.
        QStringList lines = root.log.lines();
        lines.replaceInStrings(QRegularExpression("^MySQL stop command failed: .*; asking it to stop by SIGTERM$"),
                               "MySQL stop command failed");
        lines.removeAll("MySQL stop command failed");
        QVERIFY2(lines == (QStringList{"Apache Stopped", "MySQL Stopped"}), qPrintable(root.log.lines().join('\n')));
        QTRY_VERIFY_WITH_TIMEOUT(!portTaken(demo::kApachePort) && !portTaken(demo::kMysqlPort), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(programsUnder(moved).isEmpty(), 60000);
        // Both asked, and gone by their own clean stop.
        const auto logOf = [&moved](const QString &rel) {
            QFile f(moved + rel);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QCOMPARE(logOf("/apache/logs/error.log").count("caught SIGTERM, shutting down") +
                         logOf("/mysql/logs/error.log").count(": Shutdown complete\n"),
                 stops + 2);
        again.deleteAppProcesses();
    }

    // The stop before a removal or an update, with the machine's servers:
    // MariaDB whose shutdown is refused (a root password set, as users do)
    // still runs afterwards and is named; Apache whose pid file is gone is
    // still the package's by the folder its arguments name, as its row's
    // stop finds it, and is asked to stop.
    void stopBeforeRemovalFindsWhatRuns()
    {
        DemoRoot root;
        const QString cannotRun = root.whyServersCannotRun();
        if (!cannotRun.isEmpty())
            QSKIP(qPrintable(cannotRun));
        TimingOverride timing;
        timing.statusTries(600);
        root.ctl.appStart(root.row("apache"), "Started");
        root.ctl.appStart(root.row("mysql"), "Started");
        QVERIFY2(root.log.lines().contains("Apache Started") && root.log.lines().contains("MySQL Started"),
                 qPrintable(root.log.lines().join('\n')));
        // Its first start made the databases where its configuration says: a removal asks about them.
        const databases::DataFolder held = databases::heldData("mysql");
        QCOMPARE(held.folder, root.fx.path("/mysql/data"));
        QVERIFY2(held.databases.contains("mysql"), qPrintable(held.databases.join(", ")));
        const QString defaults = "--defaults-file=" + serverconfig::configFile("mysql");
        QProcess admin;
        admin.start(root.programs.admin, {defaults, "-uroot", "password", "secret"});
        QVERIFY(admin.waitForFinished(20000) && admin.exitCode() == 0);
        const QString apachePidFile = runstate::pidFilePath(PackageInfo::load("apache").pid());
        const QByteArray apachePid = root.fx.read(apachePidFile.mid(root.fx.root().size()));
        QVERIFY(QFile::remove(apachePidFile));

        QObject owner;
        const auto stop = [](const QString &app) { stopapp::stopApp(app); };
        const stopbefore::Outcome db = stopbefore::stopAndCheck("mysql", {}, true, &owner, stop);
        QCOMPARE(int(db.state), int(stopbefore::State::StillRuns));
        QCOMPARE(db.process.program, QFileInfo(root.programs.mariadbd).fileName());
        // Without its pid file Apache is still the package's by what its
        // arguments name (the row's stop knows it so too): asked to stop,
        // it ends cleanly.
        QVERIFY(!apachePid.isEmpty());
        const stopbefore::Outcome web = stopbefore::stopAndCheck("apache", {}, true, &owner, stop);
        QCOMPARE(int(web.state), int(stopbefore::State::Clear));
        QTRY_VERIFY_WITH_TIMEOUT(portFree(demo::kApachePort), 30000);
        QVERIFY(root.fx.read("/apache/logs/error.log").contains("caught SIGTERM, shutting down"));

        admin.start(root.programs.admin, {defaults, "-uroot", "-psecret", "shutdown"});
        QVERIFY(admin.waitForFinished(30000));
        QTRY_VERIFY2_WITH_TIMEOUT(programsUnder(root.fx.root()).isEmpty(),
                                  qPrintable(programsUnder(root.fx.root()).join(", ")), 30000);
    }

    // The row's stop by pid file knows the machine's apache2 that Apache's
    // start script became, in a later panel as well, and leaves alone
    // another program named apache2 that a stale pid file names, and the
    // machine's own apache2 serving another site: the row shows neither as
    // Apache running.
    void stopByPidFileEndsOnlyTheServersOwnProgram()
    {
        DemoRoot root;
        SKIP_UNLESS_SERVERS_RUN(root);
        TimingOverride timing;
        timing.statusTries(600);
        const int web = root.row("apache");
        root.ctl.appStart(web, "Started");
        QVERIFY2(root.log.lines() == QStringList{"Apache Started"}, qPrintable(root.log.lines().join('\n')));
        QFile pidFile(runstate::pidFilePath(PackageInfo::load("apache").pid()));

        QTemporaryDir elsewhere;
        const QString program = elsewhere.path() + "/apache2";
        QVERIFY(QFile::copy(QString::fromLocal8Bit(ZELVO_FAKESERVER), program));
        QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner));
        QProcess namesake;
        namesake.setWorkingDirectory(elsewhere.path()); // nothing of the root's
        namesake.start(program, QStringList());
        QVERIFY(namesake.waitForStarted());
        const auto writePidFile = [&pidFile](const QByteArray &content) {
            QVERIFY(pidFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
            pidFile.write(content);
            pidFile.close();
        };
        writePidFile(QByteArray::number(namesake.processId()) + "\n");

        // A later panel reads the record of the server this one started:
        // that server is stopped, whatever its pid file names now.
        AppControl later(&root.apps);
        later.createAppProcesses();
        root.log.clear();
        later.appStop(web, "Stopped");
        QCOMPARE(root.log.lines(), QStringList{"Apache Stopped"});
        QVERIFY(!pidFile.exists());
        QVERIFY(platform::processRunning(namesake.processId()));
        QTRY_VERIFY_WITH_TIMEOUT(portFree(demo::kApachePort), 30000);

        // Without the record (a server of an earlier boot, or started by
        // hand), what the file names decides, and nothing else is taken
        // for the server.
        root.log.clear();
        later.appStart(web, "Started");
        QCOMPARE(root.log.lines(), QStringList{"Apache Started"});
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const QByteArray server = pidFile.readAll();
        pidFile.close();
        serverrecords::remove("apache");

        // Another site on the machine's apache2: its own configuration,
        // folder, pid file and port, started as a machine's server is, into
        // the background, after the root's pid file was left behind.
        QTemporaryDir site;
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 sitePort = probe.serverPort();
        probe.close();
        QFile conf(site.path() + "/httpd.conf");
        QVERIFY(conf.open(QIODevice::WriteOnly));
        const QString modules = root.programs.apacheModules;
        conf.write(QString("ServerRoot \"%1\"\nPidFile \"%1/site.pid\"\nErrorLog \"%1/error.log\"\n"
                           "LoadModule mpm_prefork_module \"%2/mod_mpm_prefork.so\"\n"
                           "LoadModule authz_core_module \"%2/mod_authz_core.so\"\n"
                           "ServerName localhost\nListen 127.0.0.1:%3\nDocumentRoot \"%1\"\n")
                           .arg(site.path(), modules)
                           .arg(sitePort)
                           .toUtf8() +
                   (::geteuid() == 0 ? "User www-data\nGroup www-data\n" : ""));
        conf.close();
        // Ended however the test ends: it runs outside every temporary root.
        struct SiteServer
        {
            QString pidFile;
            ~SiteServer()
            {
                QFile f(pidFile);
                const qint64 pid = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
                if (pid > 1)
                    ::kill(pid_t(pid), SIGTERM);
            }
        } siteGuard{site.path() + "/site.pid"};
        QProcess siteStart;
        siteStart.setWorkingDirectory("/");
        siteStart.start(root.programs.apache, {"-f", conf.fileName(), "-k", "start"});
        QVERIFY(siteStart.waitForFinished(30000));
        QVERIFY2(siteStart.exitCode() == 0, siteStart.readAllStandardError().constData());
        QTRY_VERIFY_WITH_TIMEOUT(portTaken(sitePort), 30000);
        // Its master writes the pid file once it is in the background, after it took the port.
        const auto sitePid = [&site] {
            QFile f(site.path() + "/site.pid");
            return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : qint64(0);
        };
        QTRY_VERIFY_WITH_TIMEOUT(sitePid() > 0, 30000);
        const qint64 siteServer = sitePid();
        QVERIFY(platform::processRunning(siteServer));
        for (const qint64 stamp : {qint64(1000000000), qint64(4102444800)}) {
            // The root's pid file left behind before the site's server got
            // its number, or stamped after it started: only the tie to the
            // root tells, as the clock that stamped the file may have stepped.
            // The root's own Apache runs on, so the row shows it; nothing
            // proves which process is its server, so none is signalled.
            writePidFile(QByteArray::number(siteServer) + "\n");
            QVERIFY(setModifiedAt(pidFile.fileName(), stamp));
            QVERIFY(runstate::rowStates().value(web));
            root.log.clear();
            later.appStop(web, "Stopped");
            QCOMPARE(root.log.lines(),
                     QStringList{"Apache could not be stopped: its pid file apache/logs/apache.pid names no process"});
            QVERIFY(pidFile.exists());
            QVERIFY(platform::processRunning(siteServer));
            QVERIFY(portTaken(sitePort));
            QVERIFY(portTaken(demo::kApachePort));
        }
        QProcess siteStop;
        siteStop.start(root.programs.apache, {"-f", conf.fileName(), "-k", "stop"});
        QVERIFY(siteStop.waitForFinished(30000));
        QTRY_VERIFY_WITH_TIMEOUT(!platform::processRunning(siteServer), 30000);

        root.log.clear();
        writePidFile(server);
        QVERIFY(runstate::rowStates().value(web));
        later.appStop(web, "Stopped");
        QCOMPARE(root.log.lines(), QStringList{"Apache Stopped"});
        QTRY_VERIFY2_WITH_TIMEOUT(programsUnder(root.fx.root()).isEmpty(),
                                  qPrintable(programsUnder(root.fx.root()).join(", ")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(portFree(demo::kApachePort), 60000);
        QVERIFY(platform::processRunning(namesake.processId()));
        namesake.kill();
        namesake.waitForFinished();
    }

    // The real panel with Apache and MariaDB started (by their autostart
    // keys): a signal stops both by their own stop commands before the panel
    // ends, as Quit does. Apache's own stop, which signals its process
    // group, does not reach the panel. So it does after the panel's wall
    // clock stepped once the servers had written their pid files, the
    // files' times and the boot clock untouched, as a real step leaves them.
    void signalEndsThePanelAsQuitDoes_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("step"); // the panel's clock, in seconds
        // clang-format off
        QTest::newRow("SIGTERM to the panel") << "term" << "";
        QTest::newRow("Ctrl-C: SIGINT to the panel's process group") << "ctrl-c" << "";
        QTest::newRow("Apache's master ended by SIGTERM, then SIGHUP") << "apache first" << "";
        QTest::newRow("SIGTERM after the clock stepped 30 s ahead") << "term" << "+30";
        QTest::newRow("SIGTERM after the clock stepped 30 s back") << "term" << "-30";
        // clang-format on
    }
    void signalEndsThePanelAsQuitDoes()
    {
        QFETCH(QString, way);
        QFETCH(QString, step);
        DemoRoot root;
        const QString cannotRun = root.whyServersCannotRun();
        if (!cannotRun.isEmpty())
            QSKIP(qPrintable(cannotRun));
        if (portTaken(60800))
            QSKIP("another panel holds the single-instance port");
        writeIniValue("Apache", "true");
        writeIniValue("MySQL", "true");
        // In a session of its own, as a terminal's foreground job is in a group of its own.
        platform::SessionProcess panel;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QTemporaryDir clock;
        const QString offset = clock.path() + "/offset";
        // Replaced whole: the panel may read it at any moment.
        const auto setOffset = [&offset](const QByteArray &text) {
            QSaveFile f(offset);
            return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.commit();
        };
        if (!step.isEmpty()) {
            // Debian's libfaketime reads the panel's offset anew at every
            // reading of the wall clock, and fakes neither the boot clock
            // nor what stat says of a file; the servers keep the real clock.
            const QStringList libs = QDir("/usr/lib").entryList({"*-linux-gnu*"}, QDir::Dirs);
            QString lib;
            for (const QString &arch : libs)
                if (QFileInfo::exists("/usr/lib/" + arch + "/faketime/libfaketimeMT.so.1"))
                    lib = "/usr/lib/" + arch + "/faketime/libfaketimeMT.so.1";
            if (lib.isEmpty())
                QSKIP("needs Debian's libfaketime");
            QVERIFY(setOffset("+0\n"));
            env.remove("FAKETIME");
            env.insert("LD_PRELOAD", lib);
            env.insert("FAKETIME_TIMESTAMP_FILE", offset);
            env.insert("FAKETIME_NO_CACHE", "1");
            env.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");
            env.insert("FAKETIME_FORCE_MONOTONIC_FIX", "0");
            env.insert("NO_FAKE_STAT", "1");
            env.insert("FAKETIME_ONLY_CMDS", QFileInfo(QString::fromLocal8Bit(ZELVO_BINARY)).fileName());
            // A sanitizer build's runtime would refuse a library loaded ahead of it.
            const QString asan = env.value("ASAN_OPTIONS");
            env.insert("ASAN_OPTIONS", (asan.isEmpty() ? asan : asan + ':') + "verify_asan_link_order=0");
        }
        panel.setProcessEnvironment(env);
        panel.setWorkingDirectory(root.fx.root());
        panel.start(QString::fromLocal8Bit(ZELVO_BINARY), QStringList());
        QVERIFY(panel.waitForStarted());
        const auto output = [&panel] { return QString::fromLocal8Bit(panel.readAllStandardError()); };
        QTRY_VERIFY2_WITH_TIMEOUT(portTaken(demo::kApachePort) && portTaken(demo::kMysqlPort), qPrintable(output()),
                                  120000);
        const int shutdowns = shutdownsLogged(root.fx);
        if (!step.isEmpty()) {
            QFile maps(QString("/proc/%1/maps").arg(panel.processId()));
            QVERIFY(maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libfaketimeMT.so"));
            QVERIFY(setOffset(step.toUtf8() + "\n"));
            // The same clock as the panel's, asked by a program it fakes,
            // against the machine's clock asked without the library (this
            // test's own may be faked for the whole run).
            const auto secondsBy = [](const QProcessEnvironment &e) {
                QProcess date;
                date.setProcessEnvironment(e);
                date.start("date", {"+%s"});
                return date.waitForFinished(30000) ? date.readAllStandardOutput().trimmed().toLongLong() : -1;
            };
            QProcessEnvironment faked = env, real = env;
            faked.insert("FAKETIME_ONLY_CMDS", "date");
            real.remove("LD_PRELOAD");
            const qint64 shift = secondsBy(faked) - secondsBy(real);
            QVERIFY2(qAbs(shift - step.toLongLong()) <= 2, qPrintable(QString::number(shift)));
        }

        const auto pid = pid_t(panel.processId());
        if (way == "term") {
            ::kill(pid, SIGTERM);
        } else if (way == "ctrl-c") {
            ::kill(-pid, SIGINT);
        } else {
            const qint64 apache = root.fx.read("/apache/logs/apache.pid").trimmed().toLongLong();
            QVERIFY(apache > 0);
            ::kill(pid_t(apache), SIGTERM);
            QTRY_VERIFY_WITH_TIMEOUT(!portTaken(demo::kApachePort), 60000);
            QTest::qWait(1500); // a signal that reached the panel has ended it by now
            QCOMPARE(panel.state(), QProcess::Running);
            ::kill(pid, SIGHUP);
        }
        QVERIFY(panel.waitForFinished(60000));
        const QString said = output();
        QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(panel.exitCode(), 1); // Quit's
        QVERIFY2(!said.contains("Destroyed while process"), qPrintable(said));
        // MariaDB went by its shutdown, not by a kill.
        QCOMPARE(shutdownsLogged(root.fx), shutdowns + 1);
        QVERIFY(!portTaken(demo::kApachePort) && !portTaken(demo::kMysqlPort));
        const QStringList left = programsUnder(root.fx.root());
        QVERIFY2(left.filter(QRegularExpression("/(apache2|mariadbd) ")).isEmpty(), qPrintable(left.join(", ")));
        // The shutdown client may take a moment more to see the server gone.
        QTRY_VERIFY2_WITH_TIMEOUT(programsUnder(root.fx.root()).isEmpty(),
                                  qPrintable(programsUnder(root.fx.root()).join(", ")), 30000);
    }

    void extensionSwitchTakesEffect()
    {
        DemoRoot root;
        const QString extensions = root.programs.phpExtensions.join(' ');
        if (root.programs.php.isEmpty() || !extensions.contains("/ctype.so") || !extensions.contains("/calendar.so"))
            QSKIP("needs Debian's php-cli with its extensions");
        root.fx.write("/zelvo/check.php",
                      "<?php echo json_encode(array_merge(get_loaded_extensions(), get_loaded_extensions(true)));");
        const auto loaded = [&root] {
            const scripts::Command c = scripts::phpCommand(rootPath, "php82", "/zelvo/check.php");
            return QJsonDocument::fromJson(runToEnd(c.program, c.arguments).toUtf8()).toVariant().toStringList();
        };
        // One that no other extension needs, and OPcache, a Zend extension:
        // on at first as on the machine's web PHP, off, and on again.
        const QString plain = "calendar", zend = "Zend OPcache";
        const QByteArray ini = root.fx.read("/php82/php.ini");
        QVERIFY(ini.contains("\nextension=calendar.so\n"));
        const bool withOpcache = root.programs.phpZendExtensions.contains("opcache.so");
        QCOMPARE(ini.contains("\nzend_extension=opcache.so\n"), withOpcache);
        QStringList now = loaded();
        QVERIFY2(now.contains(plain) && now.contains(zend) == withOpcache, qPrintable(now.join(' ')));
        const QStringList libs = withOpcache ? QStringList{"calendar.so", "opcache.so"} : QStringList{"calendar.so"};

        phpext::Editor e("php82");
        QVERIFY(e.usable());
        const auto shown = [&e](const QString &lib) {
            for (const phpext::Library &l : e.setup())
                if (l.name == lib)
                    return l.enabled ? 1 : 0;
            return -1;
        };
        for (const QString &lib : libs)
            QCOMPARE(shown(lib), 1);
        QVERIFY(e.save({}, libs));
        now = loaded();
        QVERIFY2(!now.contains(plain) && !now.contains(zend), qPrintable(now.join(' ')));
        for (const QString &lib : libs)
            QCOMPARE(shown(lib), 0);
        QVERIFY(e.save(libs, {}));
        now = loaded();
        QVERIFY2(now.contains(plain) && now.contains(zend) == withOpcache, qPrintable(now.join(' ')));
        QCOMPARE(root.fx.read("/php82/php.ini"), ini);
    }
};

QTEST_GUILESS_MAIN(TestDemoStack)
#include "tst_demostack.moc"
