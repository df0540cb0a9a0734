// Running state, starting and stopping apps in both modes, the request files
// and the port-conflict check, on a fixture root with the fake server program.
#include "platform/platform.h"
#include "platform/processes.h"
#include "platform/services.h"
#include "stack/control/appcontrol.h"
#include "stack/globals.h"
#include "stack/instanceguard.h"
#include "stack/jsonfile.h"
#include "stack/packageinfo.h"
#include "stack/control/runstate.h"
#include "stack/control/serverrecords.h"
#include "stack/shownapps.h"
#include "stack/packages/removal.h"
#include "stack/packages/stopapp.h"
#include "stack/packages/stopbefore.h"
#include "support/fakeproc.h"
#include "support/fakesystemctl.h"
#include "support/fixture.h"
#include "support/logcapture.h"
#include "support/pidnamespace.h"
#include "support/restartclick.h"
#include "support/stackapps.h"
#include "support/timingoverride.h"

#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
const QString kNoAdminStart = "To Start Apache Service ZELVO need be run in Adminstrator Mode.";
const QString kNoAdminStop = "To Stop Apache Service ZELVO needs to be run in Adminstrator Mode.";

using stackapps::hostPid;

// An install root with a web server (stopped by pid file), a database server
// (stopped by its own command) and a PHP row, the model and processes built.
struct Stack
{
    Fixture fx;
    ShownApps apps;
    AppControl ctl{&apps};
    LogCapture log;
    QString oldCwd = QDir::currentPath();

    explicit Stack(const QString &apacheStartExtra = QString())
    {
        stackapps::write(fx, QString(stackapps::kDefaultApacheStart) + apacheStartExtra);
        QDir::setCurrent(fx.root()); // commands are relative to the install root, the working directory
        apps.buildModel();
        appNames = apps.shownNames.toList();
        appProcessMap.clear();
        appSoftnameMap.clear();
        runstate::getProcessList(apps);
        ctl.createAppProcesses();
        log.clear(); // only what a test does counts
    }
    ~Stack()
    {
        ctl.deleteAppProcesses();
        QDir::setCurrent(oldCwd);
        appNames.clear();
        appProcessMap.clear();
        appSoftnameMap.clear();
        runningApps.clear();
    }
    qint64 pidOf(const QString &rel) const { return fx.read(rel).trimmed().toLongLong(); }
    bool runs(int app) const { return runstate::rowStates().value(app); }
};

// A process started as the leader of a session of its own under the id
// session, which the kernel hands out again; null when it would not.
std::unique_ptr<platform::SessionProcess> inSession(qint64 session, const QString &program, const QStringList &args)
{
    for (int tries = 0; tries < 50; ++tries) {
        if (!pidns::handOutNext(session))
            return nullptr;
        auto p = std::make_unique<platform::SessionProcess>();
        p->start(program, args);
        if (!p->waitForStarted())
            return nullptr;
        if (p->processId() == session)
            return p;
        p->kill();
        p->waitForFinished();
    }
    return nullptr;
}

bool alive(qint64 pid)
{
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = f.readAll();
    return s.mid(s.lastIndexOf(')') + 2, 1) != "Z";
}
} // namespace

class TestControl : public QObject
{
    Q_OBJECT
    TimingOverride timing;

private slots:
    void initTestCase()
    {
        timing.statusTries(300); // 30 s before a test gives up on a state
    }
    void cleanup() { platform::setAdministratorOverride(std::nullopt); }

    void pidFilePathFollowsTheHostRule_data()
    {
        QTest::addColumn<QString>("pid");
        QTest::addColumn<QString>("path");
        const QString h = platform::hostName();
        // clang-format off
        QTest::newRow("plain") << "/apache/logs/httpd.pid" << "/apache/logs/httpd.pid";
        QTest::newRow("hostname") << "/mysql/data/hostname.pid" << "//mysql/data/" + h + ".pid";
        QTest::newRow("HP") << "mysql/HP.pid" << "/mysql/" + h + ".pid";
        QTest::newRow("both markers") << "HP.pid hostname.pid" << "/" + h + ".pid hostname.pid";
        QTest::newRow("absent") << "" << "";
        // clang-format on
    }
    void pidFilePathFollowsTheHostRule()
    {
        QFETCH(QString, pid);
        QFETCH(QString, path);
        Fixture fx;
        QCOMPARE(runstate::pidFilePath(pid), fx.root() + path);
    }

    void listingHidesAppsWithoutPidFile()
    {
        Stack s;
        QProcess server;
        server.start(s.fx.path("/apache/bin/httpd.exe"), QStringList());
        QVERIFY(server.waitForStarted());
        QTRY_VERIFY(QFile::exists("/proc/" + QString::number(server.processId())));
        QVERIFY(!runstate::getprocess().contains("httpd.exe"));
        QVERIFY(!runstate::isProcessRunning("httpd.exe"));
        s.fx.write("/apache/logs/httpd.pid", QByteArray::number(server.processId()) + "\n");
        QVERIFY(runstate::getprocess().contains("httpd.exe\n"));
        // The PHP row follows the default web server's executables.
        QCOMPARE(runstate::rowStates(), (QMap<int, bool>{{0, true}, {1, false}, {2, true}}));
        s.fx.write("/zelvo/data/run.txt", "");
        const runstate::TrayActionState locked = runstate::trayActionState();
        QVERIFY(!locked.startAll && !locked.stopAll && !locked.restartAll);
        server.kill();
        server.waitForFinished();
    }

    void editedDescriptionIsSeenOnTheNextTick_data()
    {
        QTest::addColumn<QString>("pid");
        QTest::addColumn<bool>("keepTime");
        QTest::addColumn<bool>("seenAtOnce");
        // clang-format off
        QTest::newRow("other size") << "/apache/logs/old/httpd.pid" << false << true;
        QTest::newRow("same size, later time") << "/apache/logs/httpd.pix" << false << true;
        QTest::newRow("same size and time: after a rebuild") << "/apache/logs/httpd.pix" << true << false;
        // clang-format on
    }
    void editedDescriptionIsSeenOnTheNextTick()
    {
        QFETCH(QString, pid);
        QFETCH(bool, keepTime);
        QFETCH(bool, seenAtOnce);
        Stack s;
        // Times set here rather than read back: a clock faked for the run
        // (Debian's faketime) shifts what stat says but not what is set.
        const QString file = PackageInfo::filePath("apache");
        const timespec was = {1577836800, 0};
        timespec times[2] = {was, was};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0) == 0);
        runstate::getProcessList(s.apps);
        s.ctl.appStart(0, "Started");
        QVERIFY(s.runs(0));
        QJsonObject info = json::readObject(file);
        info["pid"] = pid; // a pid file that is not there
        const QString command = "apache/bin/httpd.exe --pid apache/logs/httpd.pix"; // as long as before
        QJsonObject commands = info["commands"].toObject();
        commands["windows"] = command;
        info["commands"] = commands;
        s.fx.package("apache", info);
        if (!keepTime)
            times[1].tv_sec += 2;
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0) == 0);

        QCOMPARE(!s.runs(0), seenAtOnce);
        QCOMPARE(getCmd("apache", false, "Started") == command, seenAtOnce);
        runstate::getProcessList(s.apps); // a rebuild reads every description anew
        QVERIFY(!s.runs(0));
        QCOMPARE(getCmd("apache", false, "Started"), command);
    }

    void rowFollowsTheFirstNamedExecutable()
    {
        Stack s;
        appProcessMap[0] = QStringList{"httpd.exe", "rotatelogs.exe"};
        QProcess server;
        server.start(s.fx.path("/apache/bin/httpd.exe"), QStringList());
        QVERIFY(server.waitForStarted());
        s.fx.write("/apache/logs/httpd.pid", QByteArray::number(server.processId()) + "\n");
        QTRY_VERIFY(s.runs(0));
        // One missing executable is enough for "Stopped", one running one for "Started".
        QVERIFY(runstate::status(0, "Apache HTTP", "Stopped"));
        QVERIFY(runstate::status(0, "Apache HTTP", "Started"));
        QVERIFY(!runstate::status(0, "Apache HTTP", "Running"));
        QCOMPARE(s.log.lines(), (QStringList{"Apache HTTP Stopped", "Apache HTTP Started"}));
        server.kill();
        server.waitForFinished();
    }

    void trayStartAllAndStopAllByPidAndCommand()
    {
        Stack s;
        QSignalSpy tray(&s.ctl, &AppControl::trayActionsChanged);
        const runstate::TrayActionState idle = runstate::trayActionState();
        QVERIFY(idle.startAll && !idle.stopAll && !idle.restartAll);

        s.ctl.startaction();
        QCOMPARE(s.log.lines(), (QStringList{"Apache HTTP Started", "MySQL Server Started"}));
        QCOMPARE(tray.takeFirst(), (QVariantList{false, true, true}));
        QVERIFY(s.runs(0) && s.runs(1));
        const runstate::TrayActionState busy = runstate::trayActionState();
        QVERIFY(!busy.startAll && busy.stopAll && busy.restartAll);
        const qint64 web = s.pidOf("/apache/logs/httpd.pid");
        const qint64 db = s.pidOf("/mysql/data/" + hostPid());
        QVERIFY(alive(web) && alive(db));

        s.log.clear();
        s.ctl.stopaction();
        QCOMPARE(s.log.lines(), (QStringList{"Apache HTTP Stopped", "MySQL Server Stopped"}));
        QCOMPARE(tray.takeFirst(), (QVariantList{true, false, false}));
        QTRY_VERIFY(!alive(web));
        QTRY_VERIFY(!alive(db));
        QVERIFY(!QFile::exists(s.fx.path("/apache/logs/httpd.pid")));
        QCOMPARE(s.fx.killServers(), 0);
    }

    // What the pid file must hold and name before its process is the app's.
    void provablyOwnProcessReadsThePidFileStrictly_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("pid");
        // clang-format off
        QTest::newRow("the app's server") << QByteArray("70\n") << qint64(70);
        QTest::newRow("no line end") << QByteArray("70") << qint64(70);
        QTest::newRow("CR LF") << QByteArray("70\r\n") << qint64(70);
        QTest::newRow("second line ignored") << QByteArray("70\n80\n") << qint64(70);
        QTest::newRow("another user's server: program unreadable") << QByteArray("95\n") << qint64(0);
        QTest::newRow("foreign program") << QByteArray("80\n") << qint64(0);
        QTest::newRow("foreign first, own second") << QByteArray("80\n70\n") << qint64(0);
        QTest::newRow("another name of the app's folder") << QByteArray("85\n") << qint64(0);
        QTest::newRow("pid 1") << QByteArray("1\n") << qint64(0);
        QTest::newRow("the panel") << QByteArray("60\n") << qint64(0);
        QTest::newRow("the panel's parent") << QByteArray("50\n") << qint64(0);
        QTest::newRow("zombie") << QByteArray("90\n") << qint64(0);
        QTest::newRow("no such process") << QByteArray("999\n") << qint64(0);
        QTest::newRow("blanks around it") << QByteArray(" 70 \n") << qint64(70);
        QTest::newRow("leading zero") << QByteArray("070\n") << qint64(0);
        QTest::newRow("sign") << QByteArray("+70\n") << qint64(0);
        QTest::newRow("wraps to 70 as 32 bits") << QByteArray("4294967366\n") << qint64(0);
        QTest::newRow("negative") << QByteArray("-1\n") << qint64(0);
        QTest::newRow("zero") << QByteArray("0\n") << qint64(0);
        QTest::newRow("text") << QByteArray("httpd\n") << qint64(0);
        QTest::newRow("empty") << QByteArray("") << qint64(0);
        QTest::newRow("empty first line") << QByteArray("\n70\n") << qint64(0);
        // clang-format on
    }
    void provablyOwnProcessReadsThePidFileStrictly()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, pid);
        // Every process here runs a program of the app's folder named like
        // the app, except 80 and 85: that never makes pid 1, the panel (60)
        // or its parent a target.
        FakeProc proc;
        proc.process(1, "/srv/httpd.exe", 0);
        proc.process(50, "/srv/httpd.exe", 1);
        proc.process(60, "/srv/httpd.exe", 50);
        proc.process(70, "/srv/httpd.exe", 60);
        proc.process(80, "/opt/other/notmine.exe", 1);
        proc.process(85, "/srv/notmine.exe", 1);
        proc.zombie(90, "httpd.exe");
        proc.otherUser(95, "httpd.exe");
        const runstate::OwnPrograms own{"/zelvo-root", "/srv", std::nullopt};
        QCOMPARE(runstate::provablyOwnProcess(content, {"rotatelogs.exe", "httpd.exe"}, own, proc.path(), 60), pid);
    }

    // A program of the app's folder is the app's; a machine's program (what
    // the app's launcher execs, and what another site runs too) only in a
    // process tied to this root by where it works or what its arguments
    // name; a shell or an interpreter, another package's program or one of
    // the root's own never.
    void ownProgramsNeedATieOutsideTheFolder_data()
    {
        QTest::addColumn<QString>("program"); // "root/" below the root, "out/" outside it
        QTest::addColumn<QString>("cwd");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("own");
        const QString machine = "/usr/sbin/apache2";
        // clang-format off
        QTest::newRow("inside its folder") << "root/apache/bin/httpd.exe" << "/" << QStringList() << true;
        QTest::newRow("deeper inside its folder") << "root/apache/modules/x/httpd.exe" << "/" << QStringList() << true;
        QTest::newRow("another package's folder, working in the root") << "root/mysql/bin/httpd.exe" << "root" << QStringList() << false;
        QTest::newRow("the root itself") << "root/httpd.exe" << "root" << QStringList() << false;
        QTest::newRow("machine's, nothing of the root") << machine << "/" << QStringList{"-k", "start"} << false;
        QTest::newRow("machine's, another site's configuration") << machine << "/" << QStringList{"-f", "out/site/httpd.conf"} << false;
        QTest::newRow("machine's, working in the root") << machine << "root" << QStringList() << false;
        QTest::newRow("machine's, working in its folder") << machine << "root/apache/logs" << QStringList() << false;
        QTest::newRow("machine's, working in another package's folder") << machine << "root/mysql" << QStringList() << false;
        QTest::newRow("machine's, working in the root's www") << machine << "root/www" << QStringList() << false;
        QTest::newRow("machine's, -f the root's configuration") << machine << "/" << QStringList{"-f", "root/apache/conf/httpd.conf"} << true;
        QTest::newRow("machine's, --defaults-file= of its folder") << "/usr/sbin/mariadbd" << "/" << QStringList{"--defaults-file=root/apache/conf/httpd.conf"} << true;
        QTest::newRow("machine's, another package's file") << "/usr/sbin/mariadbd" << "/" << QStringList{"--defaults-file=root/mysql/my.ini"} << false;
        QTest::newRow("machine's, a file of the root's www") << machine << "/" << QStringList{"-f", "root/www/x"} << false;
        QTest::newRow("machine's, a site under the root's www") << machine << "root/www" << QStringList{"-d", "copy/apache"} << false;
        QTest::newRow("machine's, its folder relative to the root") << machine << "root" << QStringList{"-d", "apache"} << true;
        QTest::newRow("machine's, relative to where it works") << machine << "out" << QStringList{"-d", "link/apache"} << true;
        QTest::newRow("machine's, a file missing under the root") << machine << "/" << QStringList{"-f", "root/apache/conf/none.conf"} << false;
        QTest::newRow("machine's, option without a value") << machine << "/" << QStringList{"-DFOREGROUND"} << false;
        QTest::newRow("a copy outside, working elsewhere") << "out/copy/apache2" << "out/copy" << QStringList() << false;
        QTest::newRow("a shell working in the root") << "/usr/bin/dash" << "root" << QStringList() << false;
        QTest::newRow("an interpreter naming the root's file") << "/usr/bin/python3.11" << "/" << QStringList{"root/apache/conf/httpd.conf"} << false;
        QTest::newRow("another user's, program unreadable") << "" << "root" << QStringList() << false;
        // clang-format on
    }
    void ownProgramsNeedATieOutsideTheFolder()
    {
        QFETCH(QString, program);
        QFETCH(QString, cwd);
        QFETCH(QStringList, args);
        QFETCH(bool, own);
        Fixture fx;
        QTemporaryDir out;
        const QString root = QDir(fx.root()).canonicalPath();
        const QString outside = QDir(out.path()).canonicalPath();
        const auto real = [&](QString path) {
            if (path.startsWith("root"))
                return root + path.mid(4);
            return path.startsWith("out") ? outside + path.mid(3) : path;
        };
        for (const char *file : {"/apache/conf/httpd.conf", "/apache/logs/x", "/mysql/my.ini", "/www/x",
                                 "/www/copy/apache/conf/httpd.conf"})
            fx.write(file, "");
        QVERIFY(QDir().mkpath(outside + "/site") && QDir().mkpath(outside + "/copy"));
        QFile site(outside + "/site/httpd.conf");
        QVERIFY(site.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(root, outside + "/link"));
        for (QString &arg : args)
            arg = arg.startsWith("--") ? arg.section('=', 0, 0) + '=' + real(arg.section('=', 1)) : real(arg);

        FakeProc proc;
        if (program.isEmpty())
            proc.otherUser(70, "httpd.exe");
        else
            proc.process(70, real(program), real(cwd), args);
        QCOMPARE(runstate::ownPrograms("apache").runBy(70, proc.path()), own);
    }

    // What the pid file holds while the app's own server runs, when the
    // panel's record names that server (it started it) and when nothing
    // does (a server started by hand): the record's server is stopped
    // whatever the file holds; without it the file decides, and where it
    // names no process of the app's own none is signalled by a guess, and
    // the stop says so at once.
    void stopByPidFileKillsOnlyTheAppsServer_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("recorded");
        // Without the record: "stops" (the file names the server), "none"
        // (it names no process of the app's) or "no pid file" (it is none).
        QTest::addColumn<QString>("byFile");
        // clang-format off
        const QList<QPair<const char *, QPair<QString, QString>>> contents = {
            {"own", {"%own\n", "stops"}},
            {"own, CR LF", {"%own\r\n", "stops"}},
            {"own with blanks", {"  %own  \n", "stops"}},
            {"own, then foreign", {"%own\n%foreign\n", "stops"}},
            {"foreign", {"%foreign\n", "none"}},
            {"foreign with leading zero", {"0%foreign\n", "none"}},
            {"foreign, then own", {"%foreign\n%own\n", "none"}},
            {"a program of the server's name elsewhere", {"%namesake\n", "none"}},
            {"ended process", {"%gone\n", "none"}},
            {"zero", {"0\n", "none"}},
            {"out of range", {"2147483648\n", "none"}},
            {"thirty digits", {"123456789012345678901234567890\n", "none"}},
            {"a blank line", {"\n", "none"}},
            {"empty", {"", "none"}},
            {"letters", {"abc\n", "no pid file"}},
            {"a sign", {"+%own\n", "no pid file"}},
            {"negative", {"-1\n", "no pid file"}},
            {"binary bytes", {QString::fromLatin1("\x01\x7f\xfe"), "no pid file"}},
        };
        // clang-format on
        for (const auto &c : contents) {
            QTest::newRow(qPrintable(QString(c.first) + ", recorded")) << c.second.first << true << c.second.second;
            QTest::newRow(qPrintable(QString(c.first) + ", no record")) << c.second.first << false << c.second.second;
        }
    }
    void stopByPidFileKillsOnlyTheAppsServer()
    {
        QFETCH(QString, content);
        QFETCH(bool, recorded);
        QFETCH(QString, byFile);
        Stack s;
        s.ctl.appStart(0, "Started");
        const qint64 own = s.pidOf("/apache/logs/httpd.pid");
        if (!recorded)
            serverrecords::remove("apache"); // as for a server started by hand
        QProcess foreign; // some other program that got the number after a reboot
        foreign.start(s.fx.installFakeServer("/other/notmine.exe"), QStringList());
        QVERIFY(foreign.waitForStarted());
        QProcess namesake; // another program of the server's name, outside its folder
        namesake.start(s.fx.installFakeServer("/other/httpd.exe"), QStringList());
        QVERIFY(namesake.waitForStarted());
        QProcess ended;
        ended.start(s.fx.path("/other/notmine.exe"), {"--exit"});
        QVERIFY(ended.waitForStarted());
        const qint64 gone = ended.processId();
        QVERIFY(ended.waitForFinished());
        content.replace("%own", QString::number(own))
                .replace("%foreign", QString::number(foreign.processId()))
                .replace("%namesake", QString::number(namesake.processId()))
                .replace("%gone", QString::number(gone));
        s.fx.write("/apache/logs/httpd.pid", content.toUtf8());
        // The row shows the server whichever way: its own programs run.
        QVERIFY(s.runs(0));

        s.log.clear();
        // Neither road waits for a state that cannot come: a wait that ran
        // out would take a minute here.
        TimingOverride tries;
        tries.statusTries(600);
        QElapsedTimer clock;
        clock.start();
        const bool stops = recorded || byFile == "stops";
        const QString said = stops ? QString("Apache HTTP Stopped")
                             : byFile == "none"
                                     ? QString("Apache HTTP could not be stopped: its pid file apache/logs/httpd.pid "
                                               "names no process")
                                     : QDir::toNativeSeparators(s.fx.path("/apache/logs/httpd.pid")) +
                                               " could not be read as a pid file; it was left as it is.";
        s.ctl.appStop(0, "Stopped");
        QCOMPARE(s.log.lines(), QStringList{said});
        QVERIFY(clock.elapsed() < 30000);
        QCOMPARE(QFile::exists(s.fx.path("/apache/logs/httpd.pid")), !stops);
        QCOMPARE(s.runs(0), !stops);
        QVERIFY(alive(foreign.processId()));
        QVERIFY(alive(namesake.processId()));
        if (stops)
            QTRY_VERIFY(!alive(own));
        else
            QVERIFY(alive(own));

        // The quit takes the same road, and does not wait either.
        if (!stops) {
            s.log.clear();
            bool quit = false;
            s.ctl.quitHook = [&quit] { quit = true; };
            clock.restart();
            s.ctl.zelvoClose();
            QVERIFY(quit && clock.elapsed() < 30000);
            QCOMPARE(s.log.lines(), QStringList{said});
            QVERIFY(alive(own));
        }

        s.log.clear();
        QFile::remove(s.fx.path("/apache/logs/httpd.pid"));
        s.ctl.appStop(0, "Stopped"); // no pid file: nothing at all
        QVERIFY(s.log.lines().isEmpty());
        QVERIFY(alive(foreign.processId()));
        QVERIFY(alive(namesake.processId()));
        foreign.kill();
        foreign.waitForFinished();
        namesake.kill();
        namesake.waitForFinished();
        s.fx.killServers();
    }

    // A stop by pid file asks first: the server gets SIGTERM and ends by
    // itself (its pid file goes with it), long before a grace that outlasts
    // the stop's whole wait. One that ignores it is ended for good once the
    // grace has passed, with what it started.
    void stopByPidFileAsksFirst_data()
    {
        QTest::addColumn<bool>("ignoresTerm");
        QTest::newRow("answers SIGTERM") << false;
        QTest::newRow("ignores SIGTERM") << true;
    }
    void stopByPidFileAsksFirst()
    {
        QFETCH(bool, ignoresTerm);
        Stack s;
        s.fx.write("/apache/bin/httpd.exe.opts", ignoresTerm ? "--worker --ignore-term" : "--worker");
        TimingOverride grace;
        grace.statusTries(300).stopGraceMs(ignoresTerm ? 1500 : 120000);
        s.ctl.appStart(0, "Started");
        const qint64 master = s.pidOf("/apache/logs/httpd.pid");
        QVERIFY(alive(master));
        s.ctl.appStop(0, "Stopped");
        QCOMPARE(s.log.lines(), (QStringList{"Apache HTTP Started", "Apache HTTP Stopped"}));
        QTRY_VERIFY_WITH_TIMEOUT(!alive(master), 30000);
        QVERIFY(!QFile::exists(s.fx.path("/apache/logs/httpd.pid")));
        QTRY_COMPARE_WITH_TIMEOUT(s.fx.killServers(), 0, 30000); // its worker went too
        // Asked first; the one that ignored it was ended only past its grace.
        QCOMPARE(s.fx.read("/apache/bin/httpd.exe.signals").left(5), QByteArray("TERM\n"));
        QCOMPARE(s.fx.read("/apache/bin/httpd.exe.signals").contains("END\n"), !ignoresTerm);
    }

    // A server whose start command puts it in the background (it forks,
    // leaves the start's session, rewrites its title so that no argument
    // names the root, and its launcher ends with status 0) is the root's
    // own: "Started" once it has written its pid file, the row shows it,
    // its record names it by its start, so that a later panel knows it
    // without being its ancestor, and every road that stops it asks it by
    // SIGTERM, which it answers.
    void backgroundServerIsTheRootsOwn_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("laterPanel");
        for (const char *road : {"row stop", "Restart", "update request", "quit"})
            for (bool later : {false, true})
                QTest::newRow(qPrintable(QString("%1, %2").arg(road, later ? "a later panel" : "this panel")))
                        << QString(road) << later;
    }
    void backgroundServerIsTheRootsOwn()
    {
        QFETCH(QString, road);
        QFETCH(bool, laterPanel);
        Stack s;
        s.fx.write("/apache/bin/httpd.exe.opts", "--daemon --worker");
        TimingOverride wait;
        wait.statusTries(300);
        s.ctl.appStart(0, "Started");
        QCOMPARE(s.log.lines(), QStringList{"Apache HTTP Started"});
        const qint64 master = s.pidOf("/apache/logs/httpd.pid");
        QVERIFY(alive(master));
        const std::optional<serverrecords::Record> record = serverrecords::find("apache");
        QVERIFY(record && record->server == master);
        QVERIFY(platform::processSession(master) != record->session);
        QCOMPARE(platform::processArguments(master).value(0), QByteArray("fake: master process"));
        QVERIFY(s.runs(0));
        // Known by its record alone, as by a panel it does not descend from.
        QCOMPARE(runstate::provablyOwnProcess(s.fx.read("/apache/logs/httpd.pid"), {"httpd.exe"},
                                              runstate::ownPrograms("apache"), "/proc", qint64(::getppid())),
                 master);

        std::unique_ptr<AppControl> later;
        AppControl *ctl = &s.ctl;
        if (laterPanel) {
            s.ctl.deleteAppProcesses();
            later = std::make_unique<AppControl>(&s.apps);
            later->createAppProcesses();
            ctl = later.get();
            QVERIFY(s.runs(0));
        }
        s.log.clear();
        if (road == "row stop") {
            ctl->appStop(0, "Stopped");
            QCOMPARE(s.log.lines(), QStringList{"Apache HTTP Stopped"});
        } else if (road == "Restart") {
            ctl->restartApp(0);
            QCOMPARE(s.log.lines(), QStringList{"Apache HTTP Restarted"});
            const qint64 next = s.pidOf("/apache/logs/httpd.pid");
            QVERIFY(next != master && alive(next));
            QVERIFY(s.runs(0));
            s.log.clear();
            ctl->appStop(0, "Stopped");
            QCOMPARE(s.log.lines(), QStringList{"Apache HTTP Stopped"});
        } else if (road == "update request") {
            s.fx.write("/zelvo/data/update", "");
            ctl->reloadApache();
            QCOMPARE(s.log.lines(), QStringList{"Apache HTTP Stopped"});
        } else {
            bool quit = false;
            ctl->quitHook = [&quit] { quit = true; };
            ctl->zelvoClose();
            QVERIFY(quit);
            QCOMPARE(s.log.lines(), QStringList{"Apache HTTP Stopped"});
        }
        QTRY_VERIFY(!alive(master));
        QVERIFY(!s.runs(0));
        // Asked, and ended by itself, each server once.
        const QByteArray signalled = s.fx.read("/apache/bin/httpd.exe.signals");
        QCOMPARE(signalled.count("TERM\n"), road == "Restart" ? 2 : 1);
        QCOMPARE(signalled.count("END\n"), signalled.count("TERM\n"));
        QTRY_COMPARE(s.fx.killServers(), 0); // its worker went too
    }

    // A copy of a root (cp -a, a backup put back beside it) holds the
    // records of the original's servers, which a crash of its panel left
    // running: in the copy they name nothing, on every road. The root moved
    // keeps them.
    void recordHoldsForTheRootThatWroteIt_data()
    {
        QTest::addColumn<QString>("road");
        for (const char *road : {"row state", "row stop", "quit", "update request", "stop before a removal"})
            QTest::newRow(road) << QString(road);
        QTest::newRow("the root moved") << "moved";
    }
    void recordHoldsForTheRootThatWroteIt()
    {
        QFETCH(QString, road);
        Stack s;
        s.ctl.appStart(0, "Started");
        s.ctl.appStart(1, "Started");
        QCOMPARE(s.log.lines(), (QStringList{"Apache HTTP Started", "MySQL Server Started"}));
        const qint64 web = s.pidOf("/apache/logs/httpd.pid");
        const qint64 db = s.pidOf("/mysql/data/" + hostPid());
        s.ctl.deleteAppProcesses(); // the panel's end without a stop, as after a kill -9
        QVERIFY(alive(web) && alive(db));

        QTemporaryDir elsewhere;
        const QString other = elsewhere.path() + "/B (copy)";
        const QString original = s.fx.root();
        QProcess copy;
        copy.start(road == "moved" ? "mv" : "cp",
                   road == "moved" ? QStringList{original, other} : QStringList{"-a", original, other});
        QVERIFY(copy.waitForFinished(30000) && copy.exitCode() == 0);
        ShownApps apps;
        stackapps::openPanelModel(other, apps);
        AppControl ctl(&apps);
        ctl.createAppProcesses();
        s.log.clear();
        const auto back = qScopeGuard([&] {
            ctl.deleteAppProcesses();
            if (road == "moved")
                QDir().rename(other, original);
            rootPath = original;
            QDir::setCurrent(original);
            PackageInfo::clearCache();
        });

        if (road == "moved") {
            // The same folder: its servers are its own, stopped as they are.
            QVERIFY(runstate::rowStates().value(0) && runstate::rowStates().value(1));
            bool quit = false;
            ctl.quitHook = [&quit] { quit = true; };
            ctl.zelvoClose();
            QVERIFY(quit);
            QCOMPARE(s.log.lines(), (QStringList{"Apache HTTP Stopped", "MySQL Server Stopped"}));
            QTRY_VERIFY(!alive(web) && !alive(db));
            return;
        }
        if (road == "row state") {
            QVERIFY(!runstate::rowStates().value(0));
            QVERIFY(!runstate::rowStates().value(1));
            QVERIFY(!runstate::trayActionState().stopAll);
        } else if (road == "row stop") {
            ctl.appStop(0, "Stopped");
        } else if (road == "quit") {
            bool quit = false;
            ctl.quitHook = [&quit] { quit = true; };
            ctl.zelvoClose();
            QVERIFY(quit);
            QVERIFY2(s.log.lines().isEmpty(), qPrintable(s.log.lines().join('\n')));
        } else if (road == "update request") {
            QFile::remove(other + "/zelvo/data/update");
            QFile request(other + "/zelvo/data/update");
            QVERIFY(request.open(QIODevice::WriteOnly));
            request.close();
            ctl.reloadApache();
            QVERIFY2(s.log.lines().isEmpty(), qPrintable(s.log.lines().join('\n')));
        } else {
            QObject owner;
            const auto stop = [](const QString &app) { stopapp::stopApp(app); };
            QCOMPARE(int(stopbefore::stopAndCheck("apache", {}, true, &owner, stop).state),
                     int(stopbefore::State::Clear));
        }
        QTest::qWait(300);
        QVERIFY(alive(web) && alive(db));
        QVERIFY(!QFile::exists(original + "/apache/bin/httpd.exe.signals"));
        QVERIFY(!QFile::exists(original + "/mysql/bin/mysqld.exe.signals"));
    }

    // The records file as a later panel reads it: a record of another boot
    // names nothing, nor does one whose numbers no process has.
    void recordsOfAnotherBootNameNothing_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("this boot") << "";
        QTest::newRow("another boot") << "boot";
        QTest::newRow("past 2^63") << "huge";
        QTest::newRow("a fraction") << "fraction";
    }
    void recordsOfAnotherBootNameNothing()
    {
        QFETCH(QString, change);
        Stack s;
        s.ctl.appStart(0, "Started");
        const qint64 web = s.pidOf("/apache/logs/httpd.pid");
        s.ctl.deleteAppProcesses();
        QJsonObject records = json::readObject(s.fx.path("/zelvo/data/servers"));
        QJsonObject r = records.value("apache").toObject();
        QCOMPARE(qint64(r.value("server").toDouble()), web);
        if (change == "boot")
            r["boot"] = "00000000-0000-0000-0000-000000000000";
        else if (change == "huge")
            r["server"] = r["session"] = 3.0e19;
        else if (change == "fraction")
            r["server"] = r["session"] = double(web) + 0.5;
        records["apache"] = r;
        s.fx.writeJson("/zelvo/data/servers", records);
        const std::optional<serverrecords::Record> found = serverrecords::find("apache");
        QCOMPARE(bool(found), change.isEmpty());
        if (found)
            QCOMPARE(found->server, web);
        ::kill(pid_t(web), SIGKILL);
    }

    // A start after a crash (the server killed, its pid file left naming
    // the dead number) on a port another program holds: the server gives
    // up, and the start says why, never "Started", by the row's switch and
    // by the autostart; the stale file went before the start.
    void failedStartAfterACrashIsNeverStarted_data()
    {
        QTest::addColumn<int>("app");
        QTest::addColumn<bool>("autostart");
        for (int app : {0, 1})
            for (bool autostart : {false, true})
                QTest::newRow(qPrintable(QString("%1, %2").arg(app == 0 ? "Apache" : "MySQL",
                                                               autostart ? "autostart" : "the row's switch")))
                        << app << autostart;
    }
    void failedStartAfterACrashIsNeverStarted()
    {
        QFETCH(int, app);
        QFETCH(bool, autostart);
        Stack s;
        const QString full = app == 0 ? "Apache HTTP" : "MySQL Server";
        const QString pidFile = app == 0 ? "/apache/logs/httpd.pid" : "/mysql/data/" + hostPid();
        const QString program = app == 0 ? "/apache/bin/httpd.exe" : "/mysql/bin/mysqld.exe";
        s.ctl.appStart(app, "Started");
        QCOMPARE(s.log.lines(), QStringList{full + " Started"});
        const qint64 crashed = s.pidOf(pidFile);
        ::kill(pid_t(crashed), SIGKILL);
        QTRY_VERIFY(!alive(crashed));
        QVERIFY(QFile::exists(s.fx.path(pidFile)));

        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::Any));
        s.fx.write(program + ".opts", "--port " + QByteArray::number(holder.serverPort()));
        TimingOverride wait;
        wait.statusTries(300);
        s.log.clear();
        if (autostart) {
            s.fx.ini(full, "true");
            s.ctl.startApps();
        } else {
            s.ctl.appStart(app, "Started");
        }
        QCOMPARE(s.log.lines(), QStringList{full + " could not be started: could not bind to address 0.0.0.0:" +
                                            QString::number(holder.serverPort())});
        QVERIFY(!s.runs(app));
        QVERIFY(!QFile::exists(s.fx.path(pidFile)));
    }

    // A database that takes longer than a short grace to end on SIGTERM
    // (flushing its buffers) is waited for and ends by itself, whether its
    // stop is its own command or its pid file; and the quit's stops of two
    // such servers run side by side.
    void databaseIsWaitedForWhileItShutsDown_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::newRow("its stop command") << "command";
        QTest::newRow("its pid file") << "get_pid";
    }
    void databaseIsWaitedForWhileItShutsDown()
    {
        QFETCH(QString, stop);
        Stack s;
        if (stop == "get_pid") {
            QJsonObject info = PackageInfo::load("mysql").json();
            info["stop_commands"] = QJsonObject{{"windows", "get_pid"}};
            s.fx.package("mysql", info);
            PackageInfo::clearCache();
        }
        s.fx.write("/mysql/bin/mysqld.exe.opts", "--stop-takes 3000");
        TimingOverride wait;
        wait.statusTries(10).stopGraceMs(500);
        s.ctl.appStart(1, "Started");
        const qint64 db = s.pidOf("/mysql/data/" + hostPid());
        s.log.clear();
        s.ctl.appStop(1, "Stopped");
        QCOMPARE(s.log.lines(),
                 (QStringList{"MySQL Server still shuts down; waiting for it to end", "MySQL Server Stopped"}));
        QVERIFY(!alive(db));
        QCOMPARE(s.fx.read("/mysql/bin/mysqld.exe.signals"), QByteArray("TERM\nEND\n"));
    }

    void quitStopsSlowServersSideBySide()
    {
        Stack s;
        s.fx.write("/apache/bin/httpd.exe.opts", "--stop-takes 3000");
        s.fx.write("/mysql/bin/mysqld.exe.opts", "--stop-takes 3000");
        TimingOverride wait;
        wait.statusTries(300);
        s.ctl.appStart(0, "Started");
        s.ctl.appStart(1, "Started");
        const qint64 web = s.pidOf("/apache/logs/httpd.pid");
        s.log.clear();
        // The database is asked while the web server, asked first, still shuts down.
        bool bothAsked = false;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (!bothAsked && s.fx.read("/mysql/bin/mysqld.exe.signals").contains("TERM"))
                bothAsked = alive(web);
        });
        look.start(20);
        bool quit = false;
        s.ctl.quitHook = [&quit] { quit = true; };
        s.ctl.zelvoClose();
        QVERIFY(quit);
        QVERIFY(bothAsked);
        QCOMPARE(s.log.lines(), (QStringList{"Apache HTTP Stopped", "MySQL Server Stopped"}));
        QCOMPARE(s.fx.read("/apache/bin/httpd.exe.signals"), QByteArray("TERM\nEND\n"));
        QCOMPARE(s.fx.read("/mysql/bin/mysqld.exe.signals"), QByteArray("TERM\nEND\n"));
    }

    // A pid file left behind (a crash, a reboot) whose number some process
    // now holds: every road that acts on the pid file leaves that process
    // alone unless it is the root's own server, which an earlier panel
    // started, or one the root's configuration ties to the root, which
    // every road still stops, whenever its file was written. The web
    // server's launcher execs a machine's program (a copy outside the root),
    // which another site runs too.
    void stalePidFileNeverSignalsAnotherServer_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("road");
        const QStringList targets = {"another site's server of the machine's program",
                                     "a namesake copy outside the root",
                                     "the machine's program given the root's configuration, file stamped before",
                                     "the root's own server, started by an earlier panel"};
        for (const QString &target : targets)
            for (const char *road : {"row state", "row stop", "Restart", "SIGTERM", "Remove", "Update"})
                QTest::newRow(qPrintable(target + ", " + road)) << target << QString(road);
    }
    void stalePidFileNeverSignalsAnotherServer()
    {
        QFETCH(QString, target);
        QFETCH(QString, road);
        const bool own = !target.startsWith("another site's") && !target.startsWith("a namesake");
        Stack s;
        QTemporaryDir out;
        const auto copy = [&](const QString &rel) {
            const QString to = out.path() + rel;
            QDir().mkpath(QFileInfo(to).absolutePath());
            QFile::copy(QString::fromLocal8Bit(ZELVO_FAKESERVER), to);
            QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::ExeOwner);
            return to;
        };
        const QString machine = copy("/machine/apache2");
        s.fx.write("/apache/bin/httpd.exe", "#!/bin/sh\nexec \"" + QFile::encodeName(machine) + "\" \"$@\"\n");
        s.fx.write("/apache/conf/httpd.conf", "Listen 80\n");
        QJsonObject info = PackageInfo::load("apache").json();
        info["process"] = QJsonArray{"apache2"};
        s.fx.package("apache", info);
        appProcessMap.clear();
        runstate::getProcessList(s.apps);
        const QString pidFile = s.fx.path("/apache/logs/httpd.pid");

        QProcess foreign;
        qint64 pid = 0;
        if (target.startsWith("the root's own")) {
            AppControl earlier(&s.apps);
            earlier.createAppProcesses();
            earlier.appStart(0, "Started");
            QCOMPARE(s.log.lines(), QStringList{"Apache HTTP Started"});
            pid = s.pidOf("/apache/logs/httpd.pid");
            earlier.deleteAppProcesses();
        } else {
            const QString site = out.path() + "/site";
            QDir().mkpath(site);
            foreign.setWorkingDirectory(site);
            if (target.startsWith("another site's"))
                foreign.start(machine, {"-f", site + "/httpd.conf"});
            else if (target.startsWith("a namesake"))
                foreign.start(copy("/copy/apache2"), QStringList());
            else // tied to the root by its arguments, the file's time aside
                foreign.start(machine, {"-f", s.fx.path("/apache/conf/httpd.conf")});
            QVERIFY(foreign.waitForStarted());
            pid = foreign.processId();
            s.fx.write("/apache/logs/httpd.pid", QByteArray::number(pid) + "\n");
            // A file's time says nothing of who wrote it: the wall clock
            // that stamped it may have stepped since.
            if (target.contains("stamped before"))
                QVERIFY(setModifiedAt(pidFile, 1000000000));
        }
        QVERIFY(alive(pid));
        QCOMPARE(runstate::provablyOwnProcess("apache"), own ? pid : qint64(0));

        s.log.clear();
        QObject owner;
        if (road == "row state") {
            QCOMPARE(s.runs(0), own);
            QCOMPARE(runstate::trayActionState().stopAll, own);
        } else if (road == "row stop") {
            s.ctl.appStop(0, "Stopped");
            QCOMPARE(s.log.lines(), QStringList{"Apache HTTP Stopped"});
        } else if (road == "Restart") {
            s.ctl.restartApp(0);
            QCOMPARE(s.log.lines(), QStringList{"Apache HTTP Restarted"});
            // The root's own server runs again, by a start of this panel.
            const qint64 started = s.pidOf("/apache/logs/httpd.pid");
            QVERIFY(started != pid && alive(started));
            QCOMPARE(runstate::provablyOwnProcess("apache"), started);
        } else if (road == "SIGTERM") {
            bool quit = false;
            s.ctl.quitHook = [&quit] { quit = true; };
            s.ctl.zelvoClose();
            QVERIFY(quit);
            QCOMPARE(s.log.lines(), own ? QStringList{"Apache HTTP Stopped"} : QStringList());
        } else {
            const bool update = road == "Update";
            const auto stop = [](const QString &app) { stopapp::stopApp(app); };
            const removal::PageRules &rules = removal::kPackagePage;
            const stopbefore::Outcome outcome =
                    update ? stopbefore::stopAndCheck("apache", {removal::appToStop(rules, "apache")}, true, &owner,
                                                      stop)
                           : removal::stopFirst(rules, "apache", "Apache HTTP", &owner, stop);
            QCOMPARE(int(outcome.state), int(stopbefore::State::Clear));
        }
        if (own && road != "row state")
            QTRY_VERIFY(!alive(pid));
        else
            QVERIFY(alive(pid));
        // A stale pid file goes by the stop of the row, which reads it; the
        // roads that stop only what runs leave it for the next start.
        if (!own && road == "row stop")
            QVERIFY(!QFile::exists(pidFile));
        if (road != "Restart")
            QVERIFY(!s.runs(0) || (own && road == "row state"));
        foreign.kill();
        foreign.waitForFinished();
        s.fx.killServers();
    }

    // The wall clock that stamps a pid file steps (a correction after boot,
    // a resumed machine, a user setting it): the server the panel started
    // stays its own, in the row, by the row's stop and by the quit, with its
    // file's time far behind when it started (the clock stepped ahead since)
    // or far beyond it (stepped back).
    void ownServerStaysOwnWhateverItsPidFileTime_data()
    {
        QTest::addColumn<qint64>("stamp"); // seconds since the epoch
        QTest::addColumn<QString>("road");
        const QPair<const char *, qint64> stamps[] = {{"stamped in 2001", 1000000000}, {"stamped in 2100", 4102444800}};
        for (const auto &stamp : stamps)
            for (const char *road : {"row state", "row stop", "quit"})
                QTest::newRow(qPrintable(QString(stamp.first) + ", " + road)) << stamp.second << QString(road);
    }
    void ownServerStaysOwnWhateverItsPidFileTime()
    {
        QFETCH(qint64, stamp);
        QFETCH(QString, road);
        Stack s;
        s.ctl.appStart(0, "Started");
        const qint64 pid = s.pidOf("/apache/logs/httpd.pid");
        QVERIFY(alive(pid));
        QVERIFY(setModifiedAt(s.fx.path("/apache/logs/httpd.pid"), stamp));
        QCOMPARE(runstate::provablyOwnProcess("apache"), pid);

        s.log.clear();
        if (road == "row state") {
            QVERIFY(s.runs(0));
            QVERIFY(runstate::trayActionState().stopAll);
            s.fx.killServers();
            return;
        }
        if (road == "row stop") {
            s.ctl.appStop(0, "Stopped");
        } else {
            bool quit = false;
            s.ctl.quitHook = [&quit] { quit = true; };
            s.ctl.zelvoClose();
            QVERIFY(quit);
        }
        QCOMPARE(s.log.lines(), QStringList{"Apache HTTP Stopped"});
        QTRY_VERIFY(!alive(pid));
        QVERIFY(!QFile::exists(s.fx.path("/apache/logs/httpd.pid")));
        QCOMPARE(s.fx.killServers(), 0);
    }

    // A pid path that names some other file (the registry, a page, a link)
    // leaves it as it was, byte for byte; the stop says why and waits for
    // nothing.
    void stopLeavesWhatIsNoPidFile_data()
    {
        QTest::addColumn<QString>("pid");
        QTest::addColumn<QByteArray>("content"); // written there unless it is the registry
        QTest::addColumn<bool>("link"); // the pid path is a link to a pid file beside it
        // clang-format off
        QTest::newRow("the registry") << "/zelvo/data/apps" << QByteArray() << false;
        QTest::newRow("a page") << "/www/mine.php" << QByteArray("<?php echo 7; ?>\n") << false;
        QTest::newRow("text") << "/apache/logs/httpd.pid" << QByteArray("httpd\n") << false;
        QTest::newRow("a link to a pid file") << "/apache/logs/httpd.pid" << QByteArray("77777\n") << true;
        // clang-format on
    }
    void stopLeavesWhatIsNoPidFile()
    {
        QFETCH(QString, pid);
        QFETCH(QByteArray, content);
        QFETCH(bool, link);
        Stack s;
        QJsonObject info = QJsonDocument::fromJson(s.fx.read("/packages/apache/info.json")).object();
        info["pid"] = pid;
        s.fx.package("apache", info);
        PackageInfo::clearCache();
        const QString file = s.fx.path(link ? "/apache/logs/real.pid" : pid);
        if (!content.isEmpty())
            s.fx.write(link ? "/apache/logs/real.pid" : pid, content);
        if (link)
            QVERIFY(QFile::link(file, s.fx.path(pid)));
        const QByteArray before = s.fx.read(link ? "/apache/logs/real.pid" : pid);

        s.ctl.appStop(0, "Stopped");
        QCOMPARE(s.log.lines(),
                 QStringList{s.fx.path(pid) + " could not be read as a pid file; it was left as it is."});
        QCOMPARE(s.fx.read(link ? "/apache/logs/real.pid" : pid), before);
        QVERIFY(QFileInfo(s.fx.path(pid)).exists());
        QCOMPARE(QFileInfo(s.fx.path(pid)).isSymLink(), link);
    }

    void restartInProcessMode()
    {
        Stack s;
        s.ctl.appStart(0, "Started");
        const qint64 before = s.pidOf("/apache/logs/httpd.pid");
        s.log.clear();
        s.ctl.restartApp(0);
        QCOMPARE(s.log.lines(), QStringList{"Apache HTTP Restarted"});
        QVERIFY(!alive(before));
        const qint64 after = s.pidOf("/apache/logs/httpd.pid");
        QVERIFY(after != before && alive(after));
        QCOMPARE(s.fx.read("/apache/bin/httpd.exe.args").count('\n'), 2);

        // A row of kind "app" opens its extensions editor and runs nothing.
        QSignalSpy editor(&s.ctl, &AppControl::extensionEditorRequested);
        s.ctl.restartApp(2);
        QCOMPARE(editor.count(), 1);
        QCOMPARE(editor.at(0).at(0).toString(), QString("php"));
        s.ctl.appStart(2, "Started"); // PHP has no start command: silence
        QCOMPARE(s.log.lines().size(), 1);
    }

    void servicesModeThroughTheServiceManager()
    {
        Stack s;
        FakeSystemctl sc;
        s.fx.ini("ZEServices", "true");
        sc.addUnit("ZELVO_Apache.service", false,
                   "'" + s.fx.path("/apache/bin/httpd.exe") + "' --pid '" + s.fx.path("/apache/logs/httpd.pid") + "'");

        platform::setAdministratorOverride(false);
        s.ctl.appStart(0, "Started");
        s.ctl.appStop(0, "Stopped");
        s.ctl.restartApp(0);
        QCOMPARE(s.log.lines(), (QStringList{kNoAdminStart, kNoAdminStop, kNoAdminStart}));
        QVERIFY(sc.calls().isEmpty());

        platform::setAdministratorOverride(true);
        s.log.clear();
        s.ctl.appStart(0, "Started");
        QCOMPARE(sc.state("ZELVO_Apache.service"), QString("active"));
        const qint64 first = s.pidOf("/apache/logs/httpd.pid");
        QTRY_VERIFY(alive(first));
        const int callsBefore = sc.calls().size();
        s.ctl.restartApp(0);
        // "Restarted" comes once the new server runs: one restart request, not a stop and a start.
        const qint64 second = s.pidOf("/apache/logs/httpd.pid");
        QVERIFY(second != first && alive(second));
        QTRY_VERIFY(!alive(first));
        QCOMPARE(sc.calls().mid(callsBefore).filter(QRegularExpression("^(start|stop|restart) ")),
                 QStringList{"restart --no-block ZELVO_Apache.service"});
        s.ctl.appStop(0, "Stopped");
        // In this mode the app is named by its folder name.
        QCOMPARE(s.log.lines(), (QStringList{"apache Started", "apache Restarted", "apache Stopped"}));
        QCOMPARE(sc.state("ZELVO_Apache.service"), QString("inactive"));

        // The database has no service-mode start command.
        s.log.clear();
        s.ctl.appStart(1, "Started");
        QCOMPARE(s.log.lines(), QStringList{"Something went wrong.Please restart ZELVO"});
        s.fx.ini("ZEServices", "True"); // only the exact text selects services mode
        s.log.clear();
        s.ctl.appStart(1, "Started");
        QCOMPARE(s.log.lines(), QStringList{"MySQL Server Started"});
    }

    // What systemctl refuses is said in its words, one line for each action.
    void refusedServiceRequestsAreLogged()
    {
        Stack s;
        FakeSystemctl sc; // knows no unit
        TimingOverride fewerTries;
        fewerTries.statusTries(2);
        s.fx.ini("ZEServices", "true");
        platform::setAdministratorOverride(true);
        const QString notFound = "Failed to start ZELVO_Apache.service: Unit ZELVO_Apache.service not found.";
        s.ctl.appStart(0, "Started");
        s.ctl.appStop(0, "Stopped"); // its wait ends at once: nothing runs
        QCOMPARE(s.log.lines(),
                 (QStringList{notFound, "Failed to stop ZELVO_Apache.service: Unit ZELVO_Apache.service not loaded.",
                              "apache Stopped"}));
        s.log.clear();
        s.ctl.restartApp(0);
        platform::setAdministratorOverride(std::nullopt);
        QCOMPARE(s.log.lines(),
                 QStringList{"Failed to restart ZELVO_Apache.service: Unit ZELVO_Apache.service not found."});
    }

    // Either word, as the start, stop or restart command, goes to the service.
    void eitherKeywordTakesTheServiceRoad_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("restart");
        QTest::addColumn<QString>("stop");
        QTest::newRow("as the demo names them") << "get_zelstart"
                                                << "get_zelstart"
                                                << "zelstart";
        QTest::newRow("swapped") << "zelstart"
                                 << "zelstart"
                                 << "get_zelstart";
    }
    void eitherKeywordTakesTheServiceRoad()
    {
        QFETCH(QString, start);
        QFETCH(QString, restart);
        QFETCH(QString, stop);
        Stack s;
        FakeSystemctl sc;
        s.fx.ini("ZEServices", "true");
        platform::setAdministratorOverride(true);
        const QString server = s.fx.path("/apache/bin/httpd.exe") + " --pid apache/logs/httpd.pid";
        sc.addUnit("ZELVO_Apache.service", false, server);
        QJsonObject d = json::readObject(s.fx.path("/packages/apache/info.json"));
        d["commands"] = QJsonObject{{"windows", server}, {"windows_admin", start}};
        d["restart_commands"] = QJsonObject{{"windows", server}, {"windows_admin", restart}};
        d["stop_commands"] = QJsonObject{{"windows", "get_pid"}, {"windows_admin", stop}};
        s.fx.package("apache", d);
        s.ctl.appStart(0, "Started");
        s.ctl.restartApp(0);
        s.ctl.appStop(0, "Stopped");
        QCOMPARE(s.log.lines(), (QStringList{"apache Started", "apache Restarted", "apache Stopped"}));
        QCOMPARE(sc.calls().filter(QRegularExpression("^(start|restart|stop) ")),
                 (QStringList{"start --no-block ZELVO_Apache.service", "restart --no-block ZELVO_Apache.service",
                              "stop --no-block ZELVO_Apache.service"}));
    }

    // A stop clicked while a restart through the service is under way takes
    // over: a restart not sent yet is not sent, one sent ends its wait at
    // once without a word, and the unit stays down. Meanwhile the row offers
    // the stop, though the new server has not written its pid file yet.
    void stopDuringAServiceRestartTakesOver_data()
    {
        QTest::addColumn<bool>("beforeTheRequest");
        QTest::newRow("before the restart request goes out") << true;
        QTest::newRow("while the new server comes up") << false;
    }
    void stopDuringAServiceRestartTakesOver()
    {
        QFETCH(bool, beforeTheRequest);
        Stack s;
        FakeSystemctl sc;
        // A restart's wait that went on after the stop would run all its
        // tries: two minutes, far beyond what a loaded machine adds.
        TimingOverride longer;
        longer.statusTries(1200);
        const QString unit = stackapps::serviceModeApache(s.fx, sc, 1);
        s.ctl.appStart(0, "Started");
        QCOMPARE(s.log.lines(), QStringList{"apache Started"});
        const int callsBefore = sc.calls().size();
        const auto restartSent = [&] { return sc.calls().mid(callsBefore).contains("restart --no-block " + unit); };

        bool clicked = false, offeredStop = false;
        QTimer click; // at the first event served while the restart's request or wait runs
        connect(&click, &QTimer::timeout, this, [&] {
            if (clicked || restartSent() == beforeTheRequest)
                return;
            clicked = true;
            offeredStop = s.ctl.restartUnderWay(0);
            s.ctl.appStop(0, "Stopped");
        });
        click.start(0);
        QElapsedTimer clock;
        clock.start();
        s.ctl.restartApp(0);
        click.stop();
        QVERIFY(clicked);
        QCOMPARE(restartSent(), !beforeTheRequest);
        QVERIFY2(clock.elapsed() < 60000, "the restart's wait went on after the stop");
        QCOMPARE(s.log.lines(), (QStringList{"apache Started", "apache Stopped"}));
        QCOMPARE(sc.state(unit), QString("inactive"));
        QVERIFY(offeredStop);
        QVERIFY(!s.ctl.restartUnderWay(0));
    }

    // A stop clicked during a restart in process mode ends it with the
    // server stopped, whether it comes at the restart's stop, in its pause
    // or once its start has set the new server going: nothing starts after
    // it, no second server, no failure line. Meanwhile the row offers the
    // stop. The web server stops by its pid file, the database by its own
    // command; a new server takes a second to come up.
    void stopDuringAProcessRestartTakesOver_data()
    {
        QTest::addColumn<int>("app");
        QTest::addColumn<QString>("moment");
        for (int app : {0, 1})
            for (const char *moment : {"at its stop", "in its pause", "at its start"})
                QTest::newRow(qPrintable(QString(app == 0 ? "by pid file, " : "by command, ") + moment))
                        << app << QString(moment);
    }
    void stopDuringAProcessRestartTakesOver()
    {
        QFETCH(int, app);
        QFETCH(QString, moment);
        Stack s;
        const QString name = s.apps.shownNames[app];
        const QString program = name + (app == 0 ? "/bin/httpd.exe" : "/bin/mysqld.exe");
        const QString pidFile = app == 0 ? "apache/logs/httpd.pid" : "mysql/data/" + hostPid();
        QJsonObject d = json::readObject(s.fx.path("/packages/" + name + "/info.json"));
        const QString start = QString("sh -c \"sleep 1; exec %1 --pid %2\"").arg(program, pidFile);
        d["commands"] = QJsonObject{{"windows", start}};
        d["restart_commands"] = QJsonObject{{"windows", start}};
        s.fx.package(name, d);
        s.ctl.appStart(app, "Started");
        QVERIFY(s.runs(app));
        const QString args = "/" + program + ".args";
        QCOMPARE(s.fx.read(args).count('\n'), 1);
        s.log.clear();
        const RestartClick click = restartWithStopClick(s.ctl, app, moment);
        QVERIFY(click.clicked);
        QCOMPARE(s.log.lines(), QStringList{s.apps.shownFullnames[app] + " Stopped"});
        QVERIFY(click.offeredStop);
        QVERIFY(!s.runs(app));
        QVERIFY(!s.ctl.restartUnderWay(app));
        // The restart's start ran only where the click came after it, and
        // its server was stopped once it was up.
        QCOMPARE(s.fx.read(args).count('\n'), moment == "at its start" ? 2 : 1);
        QTRY_COMPARE(s.ctl.startProcesses[app]->state(), QProcess::NotRunning);
    }

    // A second click on the start switch, while the first start waits or
    // once it has said the app came up, starts nothing more: one start, one
    // line. A server that has ended since is started again.
    void secondStartClickAddsNothing_data()
    {
        QTest::addColumn<bool>("services");
        QTest::newRow("process mode") << false;
        QTest::newRow("services mode") << true;
    }
    void secondStartClickAddsNothing()
    {
        QFETCH(bool, services);
        Stack s;
        FakeSystemctl sc;
        if (services) {
            stackapps::serviceModeApache(s.fx, sc, 1);
        } else {
            QJsonObject d = json::readObject(s.fx.path("/packages/apache/info.json"));
            d["commands"] = QJsonObject{
                    {"windows", "sh -c \"sleep 1; exec apache/bin/httpd.exe --pid apache/logs/httpd.pid\""}};
            s.fx.package("apache", d);
        }
        bool clicked = false;
        QTimer::singleShot(0, this, [&] {
            clicked = true;
            s.ctl.appStart(0, "Started");
        });
        s.ctl.appStart(0, "Started");
        QVERIFY(clicked);
        const QString started = services ? "apache Started" : "Apache HTTP Started";
        QCOMPARE(s.log.lines(), QStringList{started});
        QVERIFY(s.runs(0));
        QCOMPARE(s.fx.read("/apache/bin/httpd.exe.args").count('\n'), 1);

        s.ctl.appStart(0, "Started");
        QCOMPARE(s.log.lines(), QStringList{started});
        QCOMPARE(s.fx.read("/apache/bin/httpd.exe.args").count('\n'), 1);
        QCOMPARE(sc.calls().filter(QRegularExpression("^start ")).size(), services ? 1 : 0);
        if (services)
            return;

        ::kill(pid_t(s.pidOf("/apache/logs/httpd.pid")), SIGKILL);
        QTRY_VERIFY(!s.runs(0));
        s.ctl.appStart(0, "Started");
        QCOMPARE(s.log.lines(), (QStringList{started, started}));
        QVERIFY(s.runs(0));
        QTRY_COMPARE(s.fx.read("/apache/bin/httpd.exe.args").count('\n'), 2);
    }

    // A start clicked the moment a stop is said, while the server, which
    // removed its pid file as it began to shut down, has not ended yet: the
    // start waits for the old program of its start process to end and
    // starts the server again, by pid file and by stop command alike.
    void startAtOnceAfterAStopWaitsForTheOldProgram_data()
    {
        QTest::addColumn<int>("app");
        QTest::newRow("stopped by pid file") << 0;
        QTest::newRow("stopped by its command") << 1;
    }
    void startAtOnceAfterAStopWaitsForTheOldProgram()
    {
        QFETCH(int, app);
        Stack s;
        const QString pidFile = app == 0 ? "/apache/logs/httpd.pid" : "/mysql/data/" + hostPid();
        s.fx.write(app == 0 ? "/apache/bin/httpd.exe.opts" : "/mysql/bin/mysqld.exe.opts", "--linger 1000");
        const QString full = app == 0 ? "Apache HTTP" : "MySQL Server";
        s.ctl.appStart(app, "Started");
        const qint64 old = s.pidOf(pidFile);
        s.ctl.appStop(app, "Stopped");
        s.ctl.appStart(app, "Started");
        QCOMPARE(s.log.lines(), (QStringList{full + " Started", full + " Stopped", full + " Started"}));
        QTRY_VERIFY(s.pidOf(pidFile) != old && alive(s.pidOf(pidFile)));
        QVERIFY(!alive(old));
        s.fx.killServers();
    }

    // A second click on the stop switch while the first stop waits for the
    // server to end sends nothing more: one stop, one line.
    void secondStopClickAddsNothing()
    {
        Stack s;
        QJsonObject d = json::readObject(s.fx.path("/packages/mysql/info.json"));
        d["stop_commands"] =
                QJsonObject{{"windows", "echo >> mysql/stops; sleep 1; kill $(cat mysql/data/" + hostPid() + ")"}};
        s.fx.package("mysql", d);
        s.ctl.appStart(1, "Started");
        QVERIFY(s.runs(1));
        s.log.clear();
        bool clicked = false;
        QTimer::singleShot(0, this, [&] {
            clicked = true;
            s.ctl.appStop(1, "Stopped");
        });
        s.ctl.appStop(1, "Stopped");
        QVERIFY(clicked);
        QCOMPARE(s.log.lines(), QStringList{"MySQL Server Stopped"});
        QVERIFY(!s.runs(1));
        QCOMPARE(s.fx.read("/mysql/stops").count('\n'), 1);
    }

    // A restart command of the package's own is waited for: one that cannot
    // be run, or ends in failure, is no restart, said with why and whether
    // the server that ran before still runs (by its start: the same one);
    // one that ends well has restarted the app once it runs.
    void serviceRestartCommandOfItsOwn_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("expected");
        const QString runs = "; the server that ran still runs";
        // clang-format off
        QTest::newRow("cannot be run") << "no-such-restarter --now" << true << "Apache HTTP could not be restarted: no-such-restarter is missing" + runs;
        QTest::newRow("fails saying why") << "sh -c \"echo 'Job for ZELVO_Apache.service failed.' >&2; exit 1\"" << true << "Apache HTTP could not be restarted: Job for ZELVO_Apache.service failed." + runs;
        QTest::newRow("fails without a word") << "sh -c \"exit 3\"" << true << "Apache HTTP could not be restarted: its restart command ended with status 3" + runs;
        QTest::newRow("ends by a signal") << "sh -c \"kill -KILL $$\"" << true << "Apache HTTP could not be restarted: its restart command ended by a signal" + runs;
        QTest::newRow("fails after ending the server") << "sh -c \"kill -KILL $(cat apache/logs/httpd.pid); exit 3\"" << true << "Apache HTTP could not be restarted: its restart command ended with status 3";
        QTest::newRow("fails, nothing ran") << "/bin/false" << false << "Apache HTTP could not be restarted: its restart command ended with status 1";
        QTest::newRow("ends well, the app runs") << "true" << true << "Apache HTTP Restarted";
        QTest::newRow("ends well, nothing runs") << "true" << false << "Apache HTTP could not be started: it did not answer within 2 s";
        // clang-format on
    }
    void serviceRestartCommandOfItsOwn()
    {
        QFETCH(QString, command);
        QFETCH(bool, running);
        QFETCH(QString, expected);
        Stack s;
        TimingOverride fewerTries;
        fewerTries.statusTries(20);
        if (running)
            s.ctl.appStart(0, "Started"); // in process mode
        s.fx.ini("ZEServices", "true");
        platform::setAdministratorOverride(true);
        QJsonObject d = json::readObject(s.fx.path("/packages/apache/info.json"));
        d["restart_commands"] = QJsonObject{{"windows_admin", command}};
        s.fx.package("apache", d);
        s.log.clear();
        s.ctl.restartApp(0);
        QCOMPARE(s.log.lines(), QStringList{expected});
        QVERIFY(!s.ctl.restartUnderWay(0));
    }

    // A settings file from a machine with systemd: the switches say why nothing starts.
    void servicesModeWithoutSystemdSaysWhy()
    {
        Stack s;
        FakeSystemctl sc;
        TimingOverride fewerTries;
        fewerTries.statusTries(2);
        s.fx.ini("ZEServices", "true");
        platform::setAdministratorOverride(true);
        platform::setSystemdRunningOverride(false);
        const QString why = "Cannot reach the service ZELVO_Apache. Services need systemd, which does not run on "
                            "this machine.";
        s.ctl.appStart(0, "Started");
        QCOMPARE(s.log.lines(), QStringList{why});
        s.log.clear();
        s.ctl.restartApp(0);
        platform::setAdministratorOverride(std::nullopt);
        QCOMPARE(s.log.lines(), QStringList{why});
        QVERIFY(sc.calls().isEmpty());
    }

    void autostartByFullName()
    {
        Stack s;
        s.fx.ini("Apache HTTP", "true");
        s.fx.ini("MySQL Server", "TRUE");
        s.ctl.startApps();
        QCOMPARE(s.log.lines(), QStringList{"Apache HTTP Started"});
        QVERIFY(s.runs(0));
        QVERIFY(!s.runs(1));
    }

    void bothRequestFilesInOneTick()
    {
        Stack s;
        s.ctl.startaction();
        s.log.clear();
        s.fx.write("/zelvo/data/restart_webserver", "");
        s.fx.write("/zelvo/data/update", "");
        QSignalSpy rearm(&s.ctl, &AppControl::configWatcherRearmRequested);
        s.ctl.reloadApache();
        QCOMPARE(s.log.lines(), (QStringList{"Apache HTTP Restarted", "Apache HTTP Stopped", "MySQL Server Stopped"}));
        QCOMPARE(rearm.count(), 1);
        QVERIFY(!QFile::exists(s.fx.path("/zelvo/data/restart_webserver")));
        QVERIFY(!QFile::exists(s.fx.path("/zelvo/data/update")));
        s.log.clear();
        s.ctl.reloadApache(); // nothing requested: nothing happens
        QVERIFY(s.log.lines().isEmpty());
        QCOMPARE(rearm.count(), 1);
    }

    void unremovableRequestIsServedOncePerAppearance_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("withContent");
        QTest::addColumn<QString>("served");
        // clang-format off
        QTest::newRow("restart, empty folder") << "restart_webserver" << false << kNoAdminStart;
        QTest::newRow("restart, folder with a file") << "restart_webserver" << true << kNoAdminStart;
        QTest::newRow("update, empty folder") << "update" << false << kNoAdminStop;
        QTest::newRow("update, folder with a file") << "update" << true << kNoAdminStop;
        // clang-format on
    }
    void unremovableRequestIsServedOncePerAppearance()
    {
        QFETCH(QString, request);
        QFETCH(bool, withContent);
        QFETCH(QString, served);
        Stack s;
        // Services mode without administrator rights: a restart or stop is
        // one log line and nothing else.
        s.fx.ini("ZEServices", "true");
        platform::setAdministratorOverride(false);
        QProcess server; // a web server that runs, for the update's stop-all
        server.start(s.fx.path("/apache/bin/httpd.exe"), {"--pid", s.fx.path("/apache/logs/httpd.pid")});
        QVERIFY(server.waitForStarted());
        QTRY_VERIFY(s.runs(0));
        QSignalSpy rearm(&s.ctl, &AppControl::configWatcherRearmRequested);
        const QString path = s.fx.path("/zelvo/data/" + request);
        QVERIFY(QDir().mkpath(path)); // a folder in the file's place cannot be removed
        if (withContent)
            s.fx.write("/zelvo/data/" + request + "/x", "");

        for (int tick = 0; tick < 3; ++tick)
            s.ctl.reloadApache();
        QCOMPARE(s.log.lines(), (QStringList{"Could not delete " + path, served}));
        QCOMPARE(rearm.count(), request == "restart_webserver" ? 1 : 0);

        // Gone and back as a file: a new request, served and removed.
        QVERIFY(QDir(path).removeRecursively());
        s.ctl.reloadApache();
        s.fx.write("/zelvo/data/" + request, "");
        s.ctl.reloadApache();
        s.ctl.reloadApache();
        QCOMPARE(s.log.lines(), (QStringList{"Could not delete " + path, served, served}));
        QVERIFY(!QFile::exists(path));
        server.kill();
        server.waitForFinished();
    }

    void runAppStartsRememberedAppsThatAreDown()
    {
        Stack s;
        s.ctl.appStart(0, "Started");
        s.log.clear();
        runningApps = {"apache", "mysql"};
        s.ctl.runApp();
        QCOMPARE(s.log.lines(), QStringList{"MySQL Server Started"});
        QVERIFY(runningApps.isEmpty());
        runstate::collectRunningApps();
        QCOMPARE(runningApps, (QSet<QString>{"apache", "mysql", "php"}));
    }

    void rebuildDuringAWaitEndsTheWalk()
    {
        Stack s;
        s.fx.write("/apache/bin/httpd.exe.opts", "--exit"); // the web server ends at once: its wait runs on
        QTimer::singleShot(200, [] { countRebuild(); });
        s.ctl.startaction();
        // After a rebuild index 1 may name another app: neither the wait nor the walk goes on.
        QCOMPARE(s.log.lines(), QStringList());
        QVERIFY(!s.runs(1));
    }

    void closeStopsServicesAndReleasesTheGuards()
    {
        Stack s;
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress("127.0.0.1")));
        const quint16 port = probe.serverPort();
        probe.close();
        InstanceGuard guard("zelvo-test-control-" + QString::number(QCoreApplication::applicationPid()), port);
        QCOMPARE(guard.acquire(), InstanceGuard::Acquired);
        s.ctl.startaction();
        bool quit = false;
        s.ctl.quitHook = [&] {
            quit = true;
            QTcpServer again;
            QVERIFY(again.listen(QHostAddress("127.0.0.1"), port)); // released before the end
        };
        s.log.clear();
        s.ctl.zelvoClose();
        QVERIFY(quit);
        QCOMPARE(s.log.lines(), (QStringList{"Apache HTTP Stopped", "MySQL Server Stopped"}));
    }

    // A signal while a start still waits for its server: the server that
    // comes up after the stop-all looked is stopped all the same.
    void closeStopsAServerItsStartStillWaitsFor()
    {
        Stack s;
        s.fx.write("/mysql/bin/mysqld.exe.opts", "--pid-after 1500");
        const QString pidFile = s.fx.path("/mysql/data/" + hostPid());
        qint64 server = 0;
        bool quit = false;
        s.ctl.quitHook = [&] { quit = true; };
        QTimer::singleShot(300, [&] {
            server = s.ctl.startProcesses.value(1)->processId();
            QVERIFY(!QFile::exists(pidFile)); // not listed yet: its start waits on
            s.ctl.zelvoClose();
        });
        s.ctl.appStart(1, "Started");
        QVERIFY(quit);
        QVERIFY(server > 0);
        QVERIFY(s.log.lines().contains("MySQL Server Stopped"));
        QTRY_VERIFY(!alive(server));
        QVERIFY(!QFile::exists(pidFile)); // ended by its stop command, which it answers by removing it
    }

    void checkportReadsTheListenLines_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("port");
        QTest::newRow("one") << "httpd.conf" << QByteArray("ServerRoot x\nListen 80\n") << "80";
        QTest::newRow("two, last wins") << "httpd.conf" << QByteArray("Listen 80\nListen 8080\n") << "8080";
        QTest::newRow("commented with blank") << "httpd-ssl.conf" << QByteArray("# Listen 8443\n") << "8443";
        QTest::newRow("commented without blank") << "httpd-ssl.conf" << QByteArray("#Listen 8443\n") << "";
        QTest::newRow("address") << "httpd.conf" << QByteArray("Listen 0.0.0.0:80\n") << "0.0.0.0:80";
        QTest::newRow("other file") << "other.conf" << QByteArray("Listen 80\n") << "";
        QTest::newRow("missing") << "" << QByteArray() << "";
    }
    void checkportReadsTheListenLines()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, port);
        Fixture fx;
        if (!file.isEmpty())
            fx.write("/conf/" + file, content);
        QCOMPARE(AppControl::checkport(fx.path("/conf/" + (file.isEmpty() ? "httpd.conf" : file))), port);
    }

    void portConflictRaisesOneNoticePerMatch()
    {
        QTcpServer holder; // another program on the web server's port
        QVERIFY(holder.listen(QHostAddress::AnyIPv4));
        const QString port = QString::number(holder.serverPort());
        Stack s(" --port " + port);
        TimingOverride fewerTries;
        fewerTries.statusTries(600);
        QSignalSpy notices(&s.ctl, &AppControl::portInUse);
        QObject::connect(s.ctl.startProcesses[0], &QProcess::readyReadStandardError, &s.ctl,
                         [&s] { s.ctl.processCheck(0); });

        s.fx.write("/apache/zelvo/httpd.conf", "Listen " + port.toUtf8() + "\n");
        s.fx.write("/apache/conf/extra/httpd-ssl.conf", "Listen 1\n");
        s.ctl.appStart(0, "Started");
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), "Apache HTTP port:" + port + " is being used by another application.");
        // The server ended: once the wait has run out, the log says why.
        QCOMPARE(s.log.lines(),
                 QStringList{"Apache HTTP could not be started: could not bind to address 0.0.0.0:" + port});

        s.fx.write("/apache/conf/extra/httpd-ssl.conf", "Listen " + port.toUtf8() + "\n");
        notices.clear();
        s.ctl.appStart(0, "Started");
        QCOMPARE(notices.count(), 2);
        QCOMPARE(s.ctl.portConflicts(0, "could not bind to address 0.0.0.0:1"), QStringList());
    }

    // The bind error names the address the Listen line gives, or every
    // address for a bare port; the notice names the port.
    void portConflictFollowsTheListenAddress_data()
    {
        QTest::addColumn<QByteArray>("listen");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("notice");
        const QString bind = "(98)Address already in use: make_sock: could not bind to address ";
        QTest::newRow("bare port") << QByteArray("8081") << bind + "0.0.0.0:8081" << true;
        QTest::newRow("loopback") << QByteArray("127.0.0.1:8081") << bind + "127.0.0.1:8081" << true;
        QTest::newRow("every address, named") << QByteArray("0.0.0.0:8081") << bind + "0.0.0.0:8081" << true;
        QTest::newRow("IPv6") << QByteArray("[::1]:8081") << bind + "[::1]:8081" << true;
        QTest::newRow("another address") << QByteArray("127.0.0.1:8081") << bind + "0.0.0.0:8081" << false;
        QTest::newRow("another port") << QByteArray("127.0.0.1:8081") << bind + "127.0.0.1:8082" << false;
    }
    void portConflictFollowsTheListenAddress()
    {
        QFETCH(QByteArray, listen);
        QFETCH(QString, error);
        QFETCH(bool, notice);
        Stack s;
        s.fx.write("/apache/zelvo/httpd.conf", "Listen " + listen + "\n");
        s.fx.write("/apache/conf/extra/httpd-ssl.conf", "Listen 4433\n");
        QCOMPARE(s.ctl.portConflicts(0, error),
                 notice ? QStringList{"Apache HTTP port:8081 is being used by another application."} : QStringList());
    }

    // A server that ends at once, or a program that cannot be run: after
    // the wait, one line names it, with the reason when there is one; a
    // wait that runs out says so, whatever warnings came meanwhile.
    void failedStartSaysWhy_data()
    {
        QTest::addColumn<QString>("opts"); // or what becomes of the program: "missing", "not executable"
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("with a message") << "--fail \"AH00526: Syntax error on line 3\"" << "Apache HTTP could not be started: AH00526: Syntax error on line 3";
        QTest::newRow("without a word") << "--fail \" \"" << "Apache HTTP could not be started";
        QTest::newRow("a warning is no reason") << "--fail \"2026-12-16 10:00:00 0 [Warning] failed to retrieve the MAC address\"" << "Apache HTTP could not be started";
        QTest::newRow("nothing runs when the wait runs out") << "--exit" << "Apache HTTP could not be started: it did not answer within 5 s";
        QTest::newRow("nor a warning then") << "--say \"2026-12-16 10:00:00 0 [Warning] failed to retrieve the MAC address\" --exit" << "Apache HTTP could not be started: it did not answer within 5 s";
        QTest::newRow("program missing") << "missing" << "Apache HTTP could not be started: apache/bin/httpd.exe is missing";
        QTest::newRow("program not executable") << "not executable" << "Apache HTTP could not be started: apache/bin/httpd.exe: Permission denied";
        // clang-format on
    }
    void failedStartSaysWhy()
    {
        QFETCH(QString, opts);
        QFETCH(QString, expected);
        Stack s;
        TimingOverride fewerTries;
        fewerTries.statusTries(50);
        const QString program = s.fx.path("/apache/bin/httpd.exe");
        if (opts == "missing") {
            QVERIFY(QFile::remove(program));
        } else if (opts == "not executable") {
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner));
        } else {
            s.fx.write("/apache/bin/httpd.exe.opts", opts.toUtf8());
        }
        s.ctl.startaction();
        QCOMPARE(s.log.lines(), (QStringList{expected, "MySQL Server Started"}));
        QVERIFY(!s.runs(0));

        // The next start's line is its own, and comes as its program ends,
        // not once a minute of tries has run out.
        s.fx.installFakeServer("/apache/bin/httpd.exe");
        s.fx.write("/apache/bin/httpd.exe.opts", "--fail \"Cannot load modules/x.so\"");
        s.log.clear();
        fewerTries.statusTries(600);
        QElapsedTimer clock;
        clock.start();
        s.ctl.appStart(0, "Started");
        QCOMPARE(s.log.lines(), QStringList{"Apache HTTP could not be started: Cannot load modules/x.so"});
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    }

    // A restart whose start fails says so as a start does, and why.
    void failedRestartSaysWhy()
    {
        Stack s;
        TimingOverride fewerTries;
        s.ctl.appStart(0, "Started");
        QVERIFY(s.runs(0));
        s.fx.write("/apache/bin/httpd.exe.opts", "--fail \"Cannot load modules/x.so\"");
        s.log.clear();
        fewerTries.statusTries(600); // a minute: the wait ends with the program
        QElapsedTimer clock;
        clock.start();
        s.ctl.restartApp(0);
        QCOMPARE(s.log.lines(), QStringList{"Apache HTTP could not be started: Cannot load modules/x.so"});
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!s.runs(0));
    }

    // Neither a rebuild nor the panel's end takes a server down with the
    // process objects: it runs on, and a later stop finds it.
    void serversOutliveTheirProcessObjects_data()
    {
        QTest::addColumn<bool>("rebuild");
        QTest::newRow("rebuild") << true;
        QTest::newRow("the panel's end") << false;
    }
    void serversOutliveTheirProcessObjects()
    {
        QFETCH(bool, rebuild);
        Stack s;
        auto other = std::make_unique<AppControl>(&s.apps);
        AppControl &ctl = rebuild ? s.ctl : *other;
        if (!rebuild)
            ctl.createAppProcesses();
        ctl.appStart(0, "Started");
        const qint64 own = s.pidOf("/apache/logs/httpd.pid");
        QVERIFY(alive(own));
        if (rebuild) {
            s.ctl.deleteAppProcesses();
            s.ctl.createAppProcesses();
        } else {
            other.reset();
        }
        QTest::qWait(300); // the objects' deletion has run
        QVERIFY(alive(own));
        s.log.clear();
        s.ctl.appStop(0, "Stopped");
        QCOMPARE(s.log.lines(), QStringList{"Apache HTTP Stopped"});
        QTRY_VERIFY(!alive(own));
    }

    // A server's master killed from outside leaves its worker and its piped
    // logger holding on: the stop ends the worker, in this panel and in the
    // next one, and so does a restart before its start. It leaves alone the
    // logger, which is none of the app's processes, and a program of the
    // same name that the server did not start.
    void stopEndsWhatTheServerLeftOfItself_data()
    {
        QTest::addColumn<bool>("nextPanel");
        QTest::addColumn<bool>("restart");
        QTest::newRow("this panel started it") << false << false;
        QTest::newRow("an earlier panel did") << true << false;
        QTest::newRow("a restart") << false << true;
    }
    void stopEndsWhatTheServerLeftOfItself()
    {
        QFETCH(bool, nextPanel);
        QFETCH(bool, restart);
        Stack s;
        const QString logger = s.fx.installFakeServer("/apache/bin/rotatelogs");
        s.fx.write("/apache/bin/httpd.exe.opts", "--worker --spawn \"" + QFile::encodeName(logger) + "\"");
        QProcess foreign;
        foreign.start(s.fx.installFakeServer("/other/httpd.exe"), QStringList());
        QVERIFY(foreign.waitForStarted());
        s.ctl.appStart(0, "Started");
        const qint64 master = s.pidOf("/apache/logs/httpd.pid");
        QList<qint64> worker, logged;
        const auto split = [&] {
            worker = platform::sessionMembers(master);
            logged.clear();
            for (qint64 pid : qAsConst(worker))
                if (platform::processName(pid) == "rotatelogs")
                    logged << pid;
            return worker.size() == 3 && logged.size() == 1; // the logger's program is run
        };
        QTRY_VERIFY(split());
        worker.removeAll(master);
        worker.removeAll(logged.value(0));
        ::kill(pid_t(master), SIGKILL);
        QTRY_VERIFY(!alive(master));
        QVERIFY(s.runs(0)); // the pid file stands and the worker runs

        AppControl later(&s.apps);
        later.createAppProcesses();
        s.log.clear();
        if (restart) {
            s.ctl.restartApp(0);
            QCOMPARE(s.log.lines(), QStringList{"Apache HTTP Restarted"});
            QVERIFY(!alive(worker.value(0)));
            QVERIFY(s.pidOf("/apache/logs/httpd.pid") != master);
            s.ctl.appStop(0, "Stopped");
        } else {
            (nextPanel ? later : s.ctl).appStop(0, "Stopped");
            QCOMPARE(s.log.lines(), QStringList{"Apache HTTP Stopped"});
        }
        QVERIFY(!alive(worker.value(0)));
        QVERIFY(alive(foreign.processId()));
        QVERIFY(alive(logged.value(0)));
        foreign.kill();
        foreign.waitForFinished();
    }

    // Session ids are process ids, which the kernel hands out again: once
    // a server's session has ended (stopped from its row, or killed from
    // outside), a foreign process in a new session under the same id, its
    // leader gone or still there, is left alone by the stop and by a
    // Restart, whether it merely bears the server's name or even runs the
    // app's own program.
    void reusedSessionIdIsNotTheServers_data()
    {
        QTest::addColumn<int>("app");
        QTest::addColumn<QString>("ended"); // "stopped", "killed" (pid file stays), "killed, no pid file"
        QTest::addColumn<bool>("ownProgram"); // else a program of the same name elsewhere
        QTest::addColumn<bool>("leaderStays");
        QTest::addColumn<bool>("restart"); // else a stop
        // clang-format off
        QTest::newRow("stopped, namesake, Restart") << 0 << "stopped" << false << false << true;
        QTest::newRow("stopped, own program, Restart") << 0 << "stopped" << true << false << true;
        QTest::newRow("stopped, namesake, stop") << 1 << "stopped" << false << false << false;
        QTest::newRow("stopped, own program, stop") << 1 << "stopped" << true << false << false;
        QTest::newRow("killed, namesake, Restart") << 0 << "killed" << false << false << true;
        QTest::newRow("killed, namesake, stop") << 0 << "killed" << false << false << false;
        QTest::newRow("killed, no pid file, own program leads, Restart") << 0 << "killed, no pid file" << true << true << true;
        // clang-format on
    }
    void reusedSessionIdIsNotTheServers()
    {
        RUN_IN_OWN_PID_NAMESPACE();
        QFETCH(int, app);
        QFETCH(QString, ended);
        QFETCH(bool, ownProgram);
        QFETCH(bool, leaderStays);
        QFETCH(bool, restart);
        Stack s;
        const QString exe = app == 0 ? "httpd.exe" : "mysqld.exe";
        const QString pidFile = app == 0 ? "/apache/logs/httpd.pid" : "/mysql/data/" + hostPid();
        s.ctl.appStart(app, "Started");
        const qint64 session = s.pidOf(pidFile);
        QVERIFY(alive(session));
        if (ended == "stopped") {
            s.ctl.appStop(app, "Stopped");
            QCOMPARE(s.log.lines().size(), 2);
        } else {
            ::kill(pid_t(session), SIGKILL);
            if (ended != "killed")
                QVERIFY(QFile::remove(s.fx.path(pidFile)));
        }
        QTRY_VERIFY(!QFile::exists("/proc/" + QString::number(session)));

        const QString program = ownProgram ? s.fx.path((app == 0 ? "/apache/bin/" : "/mysql/bin/") + exe)
                                           : s.fx.installFakeServer("/other/" + exe);
        const auto leader = inSession(session, program, {"--worker"});
        if (!leader)
            QSKIP("the kernel does not hand the session's id out again here");
        QList<qint64> foreign;
        QTRY_VERIFY((foreign = platform::sessionMembers(session)).size() == 2);
        if (!leaderStays) {
            leader->kill();
            leader->waitForFinished();
            foreign.removeAll(session);
        }
        QCOMPARE(platform::sessionMembers(session), foreign);

        s.log.clear();
        const QString full = app == 0 ? "Apache HTTP" : "MySQL Server";
        if (restart)
            s.ctl.restartApp(app);
        else
            s.ctl.appStop(app, "Stopped");
        QCOMPARE(s.log.lines(), QStringList{full + (restart ? " Restarted" : " Stopped")});
        for (qint64 pid : qAsConst(foreign))
            QVERIFY2(alive(pid), qPrintable(QString::number(pid)));
        QCOMPARE(platform::sessionMembers(session), foreign);
    }

    // The root's server is killed (a crash, an OOM kill) and its pid file
    // keeps its number, which the kernel then hands to another site's server
    // of the same machine's program: one started from a user's shell in the
    // root, its files all outside it, or a site under the root's www/
    // started with "-d apache" there. Neither is the root's, with the
    // panel's record of the killed server and without it (a server of an
    // earlier boot): the row shows the app stopped, and its stop and the
    // quit leave the other site running.
    void reusedNumberIsNotTheRootsServer_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<QString>("road");
        for (const char *site : {"from a shell in the root", "under the root's www"})
            for (bool recorded : {true, false})
                for (const char *road : {"row state", "row stop", "quit"})
                    QTest::newRow(
                            qPrintable(QString("%1, %2, %3").arg(site, recorded ? "recorded" : "no record", road)))
                            << QString(site) << recorded << QString(road);
    }
    void reusedNumberIsNotTheRootsServer()
    {
        RUN_IN_OWN_PID_NAMESPACE();
        QFETCH(QString, site);
        QFETCH(bool, recorded);
        QFETCH(QString, road);
        Stack s;
        QTemporaryDir out;
        const QString machine = out.path() + "/machine/apache2";
        QVERIFY(QDir().mkpath(out.path() + "/machine") && QDir().mkpath(out.path() + "/site"));
        QVERIFY(QFile::copy(QString::fromLocal8Bit(ZELVO_FAKESERVER), machine));
        QFile::setPermissions(machine, QFile::permissions(machine) | QFileDevice::ExeOwner);
        s.fx.write("/apache/bin/httpd.exe", "#!/bin/sh\nexec \"" + QFile::encodeName(machine) + "\" \"$@\"\n");
        QJsonObject info = PackageInfo::load("apache").json();
        info["process"] = QJsonArray{"apache2"};
        s.fx.package("apache", info);
        appProcessMap.clear();
        runstate::getProcessList(s.apps);

        s.ctl.appStart(0, "Started");
        QCOMPARE(s.log.lines(), QStringList{"Apache HTTP Started"});
        const qint64 number = s.pidOf("/apache/logs/httpd.pid");
        ::kill(pid_t(number), SIGKILL);
        QTRY_VERIFY(!alive(number));
        if (!recorded)
            serverrecords::remove("apache");

        QProcess other;
        if (site.startsWith("from a shell")) {
            other.setWorkingDirectory(s.fx.root());
            other.setArguments({"-f", out.path() + "/site/httpd.conf"});
        } else {
            s.fx.write("/www/copy/apache/conf/httpd.conf", "Listen 8080\n");
            other.setWorkingDirectory(s.fx.path("/www/copy"));
            other.setArguments({"-d", "apache", "-f", "conf/httpd.conf"});
        }
        other.setProgram(machine);
        for (int tries = 0; tries < 50 && other.processId() != number; ++tries) {
            if (other.state() != QProcess::NotRunning) {
                other.kill();
                other.waitForFinished();
            }
            QVERIFY(pidns::handOutNext(number));
            other.start();
            QVERIFY(other.waitForStarted());
        }
        if (other.processId() != number)
            QSKIP("the kernel does not hand the number out again here");

        s.log.clear();
        if (road == "row state") {
            QVERIFY(!s.runs(0));
            QVERIFY(!runstate::trayActionState().stopAll);
        } else if (road == "row stop") {
            s.ctl.appStop(0, "Stopped");
        } else {
            bool quit = false;
            s.ctl.quitHook = [&quit] { quit = true; };
            s.ctl.zelvoClose();
            QVERIFY(quit);
            QVERIFY(s.log.lines().isEmpty());
        }
        QCOMPARE(runstate::provablyOwnProcess("apache"), qint64(0));
        QTest::qWait(200);
        QVERIFY(alive(number));
        other.kill();
        other.waitForFinished();
    }

    // The database prints only a warning and logs its error in the file its
    // configuration names; an error logged before this start is not its reason.
    void failedStartReadsTheErrorLogTheConfigurationNames()
    {
        Stack s;
        TimingOverride fewerTries;
        fewerTries.statusTries(600);
        QJsonObject info = PackageInfo::load("mysql").json();
        info["path_conf"] = "/mysql/my.ini";
        s.fx.package("mysql", info);
        s.fx.write("/mysql/my.ini", "[client]\nlog-error = " + QFile::encodeName(s.fx.path("/mysql/client.log")) +
                                            "\n[mysqld]\nlog-error = \"" +
                                            QFile::encodeName(s.fx.path("/mysql/logs/error.log")) + "\"\n");
        s.fx.write("/mysql/logs/error.log", "2026-12-15 09:00:00 0 [ERROR] Table 'mysql.user' is marked as crashed\n");
        s.fx.write("/mysql/bin/mysqld.exe",
                   "#!/bin/sh\n"
                   "echo '2026-12-16 10:46:29 0 [Warning] Could not increase number of max_open_files' >&2\n"
                   "echo \"2026-12-16 10:46:29 0 [ERROR] Can't start server: Bind on TCP/IP port. Got error: 98: "
                   "Address already in use\" >> mysql/logs/error.log\n"
                   "echo '2026-12-16 10:46:29 0 [ERROR] Aborting' >> mysql/logs/error.log\n"
                   "exit 1\n");
        QVERIFY(QFile::setPermissions(s.fx.path("/mysql/bin/mysqld.exe"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        s.ctl.appStart(1, "Started");
        QCOMPARE(s.log.lines(), QStringList{"MySQL Server could not be started: Can't start server: Bind on TCP/IP "
                                            "port. Got error: 98: Address already in use"});
    }

    void statusPollingKeepsTheEventLoopRunning()
    {
        Stack s;
        TimingOverride fewerTries;
        fewerTries.statusTries(10);
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(20);
        QElapsedTimer wall;
        wall.start();
        const std::clock_t cpu = std::clock();
        runstate::checkStatus(7, "Nothing", "Started"); // an app without executables never gets there
        const double cpuMs = double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC;
        QVERIFY(wall.elapsed() >= 1000);
        // A wait that held the loop would let no tick through before it
        // returned; one per poll is far below the 50 a free loop delivers.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QVERIFY2(cpuMs < wall.elapsed() / 2.0, qPrintable(QString::number(cpuMs))); // sleeps, not spins
        QVERIFY(s.log.lines().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestControl)
#include "tst_control.moc"
