// The host layer: process snapshot, process-tree kill, shell, detached start,
// and the service manager (through a fake systemctl).
#include "platform/platform.h"
#include "platform/processes.h"
#include "platform/services.h"
#include "stack/control/servicecontrol.h"
#include "support/fakeproc.h"
#include "support/fakesystemctl.h"
#include "support/fixture.h"

#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Gone, or ended and waiting for its parent to collect it.
bool ended(qint64 pid)
{
    // If the stat file cannot be opened, the process is taken as gone.
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return true;
    const QByteArray s = f.readAll();
    // The state letter follows the last ')' and a space. The name in parentheses may itself
    // contain ')', so the search is from the end. In "42 (odd) name) Z 1", the last ')' is
    // followed by " Z", which gives the zombie state.
    return s.mid(s.lastIndexOf(')') + 2, 1) == "Z";
}
} // namespace

class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    void snapshotNamesFromProcTree_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("listed");
        // clang-format off
        QTest::newRow("program") << "process" << "/opt/web/httpd.exe" << QStringList{"httpd.exe"};
        QTest::newRow("blank in the name") << "process" << "/opt/ftp/FileZilla server.exe" << QStringList{"FileZilla server.exe"};
        // The " (deleted)" suffix the kernel adds to a replaced program's path is removed before
        // taking the last path component.
        QTest::newRow("replaced on disk") << "process" << "/opt/web/httpd.exe (deleted)" << QStringList{"httpd.exe"};
        QTest::newRow("kernel thread: no exe, stat not used") << "kernel" << "kworker/0:1" << QStringList();
        QTest::newRow("zombie") << "zombie" << "gone.exe" << QStringList();
        QTest::newRow("another user's: name from stat") << "other" << "mysqld.exe" << QStringList{"mysqld.exe"};
        // Without a readable program path, the name comes from stat, which holds at most 15
        // characters: "FileZilla serve".
        QTest::newRow("another user's, long name cut by the kernel") << "other" << "FileZilla server.exe" << QStringList{"FileZilla serve"};
        QTest::newRow("another user's, parenthesis in the name") << "other" << "odd) name" << QStringList{"odd) name"};
        // An empty pid folder stands for a process that ended between listing the folders and
        // reading them.
        QTest::newRow("ended: folder left empty") << "empty" << "" << QStringList();
        // clang-format on
    }
    void snapshotNamesFromProcTree()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QStringList, listed);
        FakeProc proc;
        if (kind == "process")
            proc.process(100, name);
        else if (kind == "kernel")
            proc.kernelThread(100, name);
        else if (kind == "zombie")
            proc.zombie(100, name);
        else if (kind == "other")
            proc.otherUser(100, name);
        else
            QDir().mkpath(proc.path() + "/100");
        // pid 1's folder, with its stat file, is renamed to "self". A non-numeric folder has to be
        // skipped even though it holds a stat file.
        proc.stat(1, "notapid", 'S', 0);
        QVERIFY(QDir(proc.path()).rename("1", "self")); // not a process folder
        // cron is listed in every row and removed before the comparison, so each row also checks
        // that a normal process still shows up.
        proc.process(7, "/usr/sbin/cron"); // listed either way
        QStringList names = platform::processNames(proc.path());
        QVERIFY(names.removeOne("cron"));
        QCOMPARE(names, listed);
        // processName gives the same single name, or an empty string when the row lists nothing.
        QCOMPARE(platform::processName(100, proc.path()), listed.value(0));
    }

    void scannerReadsAReusedPidAfresh()
    {
        FakeProc proc;
        proc.kernelThread(100, "kworker/0:1");
        proc.zombie(101, "gone.exe");
        proc.process(102, "/srv/web/httpd.exe");
        platform::ProcessScanner scanner(proc.path());
        // The kernel thread and the zombie are left out. Asking twice without changes gives the
        // same listing.
        QCOMPARE(scanner.listing(), QByteArray("httpd.exe\n"));
        QCOMPARE(scanner.listing(), QByteArray("httpd.exe\n"));
        // The ids come back for new processes: new folders (made while the
        // old ones still stand, so the inode numbers differ), read afresh.
        proc.process(9100, "/srv/db/mysqld.exe");
        proc.otherUser(9101, "php.exe");
        // The old folders 100 and 101 are deleted and the new ones renamed in their place, so the
        // same pids now point at different folders.
        for (const QString pid : {"100", "101"}) {
            QVERIFY(QDir(proc.path() + "/" + pid).removeRecursively());
            QVERIFY(QDir(proc.path()).rename("9" + pid, pid));
        }
        // Each name ends with "\n", so splitting leaves an empty last element. The list is sorted
        // because the order is not fixed.
        QByteArrayList names = scanner.listing().split('\n');
        std::sort(names.begin(), names.end());
        QCOMPARE(names, (QByteArrayList{"", "httpd.exe", "mysqld.exe", "php.exe"}));
    }

    void snapshotKeepsWholeNamesAndSkipsZombies()
    {
        Fixture fx;
        const QString exe = fx.installFakeServer("/ftp/FileZilla server.exe");
        QProcess server;
        server.start(exe, QStringList());
        QVERIFY(server.waitForStarted());
        // QTRY_VERIFY keeps polling until the started server shows up in the list, with its blank
        // kept.
        QTRY_VERIFY(platform::processNames().contains("FileZilla server.exe"));
        const qint64 serverPid = server.processId();
        QVERIFY(platform::processRunning(serverPid));

        // The child names itself and exits at once. It is never collected until waitpid below, so
        // in the meantime it is a zombie.
        const pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_NAME, "zvzombie", 0, 0, 0);
            ::_exit(0);
        }
        QTRY_VERIFY(ended(child));
        QVERIFY(!platform::processNames().contains("zvzombie"));
        // A zombie is neither listed nor reported as running.
        QVERIFY(!platform::processRunning(child)); // ended, though not yet collected
        ::waitpid(child, nullptr, 0);
        QVERIFY(!platform::processRunning(child));
        // 0 and -1 are never reported as running processes.
        for (qint64 noPid : {0, -1})
            QVERIFY(!platform::processRunning(noPid));
        server.kill();
        server.waitForFinished();
        QVERIFY(!platform::processRunning(serverPid));
    }

    void killTreeEndsParentAndDescendants()
    {
        Fixture fx;
        const QString exe = fx.installFakeServer("/bin/httpd.exe");
        QProcess shell;
        shell.start("/bin/sh", {"-c", QString("'%1' & '%1' & wait").arg(exe)});
        QVERIFY(shell.waitForStarted());
        QList<qint64> tree;
        // The tree is the shell plus the two servers it started in the background, three pids in
        // all.
        QTRY_VERIFY((tree = platform::processTree(shell.processId())).size() == 3);
        QVERIFY(platform::killProcessTree(QString::number(shell.processId())));
        for (qint64 pid : tree)
            QTRY_VERIFY(ended(pid));
        // killServers reports fake servers still to be killed. Zero means the tree kill reached
        // both children.
        QCOMPARE(fx.killServers(), 0);
        // Nothing left to kill: the process is gone already.
        QVERIFY(platform::killProcessTree("4194305"));
    }

    // Texts that would address a process group, every process or pid 1 if they
    // reached kill() are only parsed here, never handed to a kill.
    // A program that signals its own process group, as Apache's master does
    // as it stops, reaches only its session; the session's members are its own.
    void sessionProcessKeepsItsSignalsToItself()
    {
        // "kill -TERM 0" signals the shell's own process group. The shell dies of that signal, and
        // the test process, which is outside its session, survives.
        platform::SessionProcess group;
        group.start("/bin/sh", {"-c", "kill -TERM 0; sleep 5"});
        QVERIFY(group.waitForFinished(60000));
        QCOMPARE(group.exitStatus(), QProcess::CrashExit); // this test still runs

        platform::SessionProcess server;
        server.start("/bin/sh", {"-c", "sleep 30 & wait"});
        QVERIFY(server.waitForStarted());
        QList<qint64> members;
        // The session holds the shell and its background sleep.
        QTRY_VERIFY((members = platform::sessionMembers(server.processId())).size() == 2);
        QVERIFY(members.contains(server.processId()));
        QVERIFY(!platform::sessionMembers(::getsid(0)).contains(server.processId()));
        QVERIFY(platform::sessionMembers(1).isEmpty());
        // The number overload kills the server's tree. After that, asked through a former member's
        // id, the session lists nobody.
        QVERIFY(platform::killProcessTree(server.processId()));
        server.waitForFinished();
        QTRY_VERIFY(platform::sessionMembers(members.value(0)).isEmpty());
    }

    // Only digits from 1 to 2147483647, with no sign, blank, leading zero or other notation, are
    // accepted. Anything else gives 0.
    void pidsAreOnlyPlainPositiveNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("pid");
        // clang-format off
        QTest::newRow("plain") << "47" << qint64(47);
        QTest::newRow("largest") << "2147483647" << qint64(2147483647);
        QTest::newRow("beyond the range") << "2147483648" << qint64(0);
        // 4294967297 is 2^32 + 1, which would wrap to 1 if narrowed to 32 bits.
        QTest::newRow("wraps to 1 as 32 bits") << "4294967297" << qint64(0);
        QTest::newRow("huge") << "99999999999999999999" << qint64(0);
        QTest::newRow("zero") << "0" << qint64(0);
        QTest::newRow("negative") << "-1" << qint64(0);
        QTest::newRow("sign") << "+5" << qint64(0);
        QTest::newRow("leading blank") << " 5" << qint64(0);
        QTest::newRow("trailing blank") << "5 " << qint64(0);
        QTest::newRow("leading zero") << "05" << qint64(0);
        QTest::newRow("exponent") << "1e3" << qint64(0);
        QTest::newRow("hex") << "0x10" << qint64(0);
        QTest::newRow("text") << "abc" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        // clang-format on
    }
    void pidsAreOnlyPlainPositiveNumbers()
    {
        QFETCH(QString, text);
        QFETCH(qint64, pid);
        QCOMPARE(platform::parsePid(text), pid);
    }

    void killTreeRefusesWhatIsNoPid_data()
    {
        QTest::addColumn<QString>("pid");
        for (const char *t : {"", "abc", "httpd.exe"})
            QTest::newRow(t) << QString(t);
    }
    // A text that is no pid, including a program name, must make killProcessTree fail without
    // touching the running server, which is still alive after 100 ms.
    void killTreeRefusesWhatIsNoPid()
    {
        QFETCH(QString, pid);
        Fixture fx;
        QProcess server;
        server.start(fx.installFakeServer("/bin/httpd.exe"), QStringList());
        QVERIFY(server.waitForStarted());
        QVERIFY(!platform::killProcessTree(pid));
        QVERIFY(!server.waitForFinished(100));
        QCOMPARE(server.state(), QProcess::Running);
        server.kill();
        server.waitForFinished();
    }

    void ancestorsReachPidOne()
    {
        // The chain starts with this process, then its parent, and ends at pid 1.
        const QList<qint64> chain = platform::selfAndAncestors();
        QCOMPARE(chain.first(), qint64(::getpid()));
        QCOMPARE(chain.value(1), qint64(::getppid()));
        QCOMPARE(chain.last(), qint64(1));
        QCOMPARE(platform::processName(::getpid()), QString("tst_platform"));
        // pid 0 has no name and gives an empty string.
        QCOMPARE(platform::processName(0), QString());
    }

    void shellRunsTheCommandLine()
    {
        Fixture fx;
        QProcess p;
        p.setWorkingDirectory(fx.root());
        // startShell runs the text through a shell in the QProcess's working folder. The redirect
        // and "exit 3" show both the file and the exit code come from that shell.
        platform::startShell(p, "echo hi > out.txt; exit 3");
        QVERIFY(p.waitForFinished());
        QCOMPARE(p.exitCode(), 3);
        QCOMPARE(fx.read("/out.txt"), QByteArray("hi\n"));
    }

    // A process let go runs on, and what its program prints on either
    // channel (merged, as a stop command's) is read and dropped rather than
    // kept in the panel; its object goes once the program ends.
    void letGoDropsWhatItsProgramPrints_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("separate channels") << int(QProcess::SeparateChannels);
        QTest::newRow("merged channels") << int(QProcess::MergedChannels);
    }
    void letGoDropsWhatItsProgramPrints()
    {
        QFETCH(int, mode);
        Fixture fx;
        // Created on the heap because letGo takes the object over and deletes it once the program
        // ends.
        auto *p = new QProcess;
        p->setProcessChannelMode(QProcess::ProcessChannelMode(mode));
        // A megabyte on each channel, far more than a pipe holds.
        p->start("sh", {"-c", "head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2; : > \"$0\"; exec sleep 60",
                        fx.path("/printed")});
        QVERIFY(p->waitForStarted());
        const qint64 pid = p->processId();
        // Whatever way the test ends, including a failed check, the sleeping program gets killed.
        const auto endIt = qScopeGuard([pid] { ::kill(pid_t(pid), SIGKILL); }); // however the test ends
        // The QPointer becomes null when letGo's QProcess is deleted.
        const QPointer<QProcess> let(p);
        platform::letGo(p);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(fx.path("/printed")), 30000);
        QTest::qWait(100); // what the pipes still held is read
        QVERIFY(let && platform::processRunning(pid));
        // The bytes still buffered on a channel. Under 64 KiB means the output was read and
        // dropped rather than kept.
        const auto kept = [p](QProcess::ProcessChannel channel) {
            p->setReadChannel(channel);
            return p->bytesAvailable();
        };
        QVERIFY2(kept(QProcess::StandardOutput) < 65536, qPrintable(QString::number(p->bytesAvailable())));
        QVERIFY2(kept(QProcess::StandardError) < 65536, qPrintable(QString::number(p->bytesAvailable())));
        ::kill(pid_t(pid), SIGTERM);
        // SIGTERM ends the sleep, and QTRY waits for the object to be deleted.
        QTRY_VERIFY(!let);
    }

    void detachedStartKeepsArgumentsApart()
    {
        Fixture fx;
        const QString exe = fx.installFakeServer("/bin/mysqld.exe");
        const QString pidFile = fx.path("/data dir/my.pid");
        // The pid file path contains a blank and has to arrive as one argument, or the file would
        // never appear.
        QVERIFY(platform::startDetached(exe, {"--pid", pidFile, "--sleep", "20000"}));
        QTRY_VERIFY(QFile::exists(pidFile));
        // A missing program makes startDetached fail. Only the one started server is left for
        // killServers.
        QVERIFY(!platform::startDetached(fx.path("/bin/missing.exe"), {}));
        QCOMPARE(fx.killServers(), 1);
    }

    void unitNamesAreEscapedLikeSystemd_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("escaped");
        // clang-format off
        QTest::newRow("blank") << "FileZilla Server" << "FileZilla\\x20Server";
        QTest::newRow("plain") << "ZELVO_Apache" << "ZELVO_Apache";
        QTest::newRow("dash and slash") << "a-b/c" << "a\\x2db-c";
        QTest::newRow("leading dot") << ".hidden" << "\\x2ehidden";
        QTest::newRow("utf-8") << QString::fromUtf8("\xc3\xbc x") << "\\xc3\\xbc\\x20x";
        QTest::newRow("colon and dot") << "a:b.c" << "a:b.c";
        // clang-format on
    }
    void unitNamesAreEscapedLikeSystemd()
    {
        QFETCH(QString, name);
        QFETCH(QString, escaped);
        QCOMPARE(platform::systemdEscape(name), escaped);
        // Names containing '/' are only checked in the escaping direction.
        if (!name.contains('/'))
            QCOMPARE(platform::systemdUnescape(escaped), name);
    }

    // A start systemd could not carry out is said by systemd's own status,
    // worded for what it names; a status the program gave itself is not one.
    void spawnFailuresAreSaid_data()
    {
        QTest::addColumn<QByteArray>("show");
        QTest::addColumn<QString>("said");
        // The text is what "systemctl show" prints: the program path contains a blank, and User
        // and Group are empty. Rows add later lines, and those later lines win.
        const QByteArray httpd =
                "ExecStart={ path=/srv/a b/apache/bin/httpd.exe ; argv[]=/srv/a b/apache/bin/httpd.exe "
                "-f conf/httpd.conf ; ignore_errors=no ; start_time=[n/a] ; stop_time=[n/a] ; pid=0 ; "
                "code=(null) ; status=0/0 }\nWorkingDirectory=/srv/a b\nUser=\nGroup=\n";
        // clang-format off
        QTest::newRow("not executable") << "ExecMainCode=1\nExecMainStatus=203\n" + httpd
                << "systemd could not run /srv/a b/apache/bin/httpd.exe (status 203/EXEC)";
        QTest::newRow("folder missing") << "ExecMainCode=1\nExecMainStatus=200\n" + httpd
                << "systemd could not change to the working folder /srv/a b (status 200/CHDIR)";
        // The later WorkingDirectory wins, and the folder is named without its leading '!'.
        QTest::newRow("folder that may be missing") << "ExecMainCode=1\nExecMainStatus=200\n" + httpd +
                "WorkingDirectory=!/srv/%x\n"
                << "systemd could not change to the working folder /srv/%x (status 200/CHDIR)";
        QTest::newRow("no such user") << "ExecMainCode=1\nExecMainStatus=217\n" + httpd + "User=web server\n"
                << "systemd could not switch to the user web server (status 217/USER)";
        QTest::newRow("no such group") << "ExecMainCode=1\nExecMainStatus=216\n" + httpd + "Group=www\n"
                << "systemd could not switch to the group www (status 216/GROUP)";
        QTest::newRow("no cgroup to join") << "ExecMainCode=1\nExecMainStatus=219\n" + httpd
                << "systemd could not move the server into the unit's control group (status 219/CGROUP)";
        QTest::newRow("BPF") << "ExecMainCode=1\nExecMainStatus=244\n" + httpd
                << "systemd could not load the server's BPF programs (status 244/BPF)";
        // A status in systemd's range that has no name gives nothing to say.
        QTest::newRow("no 245") << "ExecMainCode=1\nExecMainStatus=245\n" + httpd << "";
        QTest::newRow("its own 255") << "ExecMainCode=1\nExecMainStatus=255\n" + httpd << "";
        QTest::newRow("its own 1") << "ExecMainCode=1\nExecMainStatus=1\n" + httpd << "";
        QTest::newRow("ran and ended well") << "ExecMainCode=1\nExecMainStatus=0\n" + httpd << "";
        // ExecMainCode 2 means the process was killed by a signal, so 203 is a signal number here
        // and not systemd's exit status.
        QTest::newRow("killed by signal 203") << "ExecMainCode=2\nExecMainStatus=203\n" + httpd << "";
        // ExecMainCode 0 means nothing ran, so there is nothing to report.
        QTest::newRow("never started") << QByteArray("ExecMainCode=0\nExecMainStatus=0\nExecStart=\n") << "";
        // clang-format on
    }
    void spawnFailuresAreSaid()
    {
        QFETCH(QByteArray, show);
        QFETCH(QString, said);
        FakeSystemctl sc;
        sc.addUnit("ZELVO_Apache.service");
        // The fake systemctl answers "show" for the unit with this text. serviceStatus parses it
        // and spawnFailure words it.
        sc.showAlso("ZELVO_Apache.service", show);
        QCOMPARE(platform::spawnFailure(platform::serviceStatus("ZELVO_Apache")), said);
    }

    // The statuses said are systemd's own, by number and name: those of the
    // systemd installed here, where its table can be asked for.
    void spawnStatusesAreSystemds()
    {
        QProcess analyze;
        analyze.start("systemd-analyze", {"exit-status"});
        if (!analyze.waitForFinished(20000) || analyze.exitStatus() != QProcess::NormalExit || analyze.exitCode() != 0)
            QSKIP("systemd-analyze is not installed here, or does not list the exit statuses");
        QMap<int, QString> systemds; // 200 and up, below the 255 programs give themselves
        for (const QByteArray &line : analyze.readAllStandardOutput().split('\n')) {
            // Each table line holds a name, a number and a class. Only the systemd class between
            // 200 and 254 is kept.
            const QList<QByteArray> words = line.simplified().split(' ');
            const int status = words.value(1).toInt();
            if (words.size() == 3 && words[2] == "systemd" && status >= 200 && status < 255)
                systemds[status] = QString::fromLatin1(words[0]);
        }
        QVERIFY2(systemds.contains(203), "systemd-analyze listed no 203/EXEC");
        // Takes the number and name from the end of the sentence, as in "(status 203/EXEC)".
        static const QRegularExpression statusWord(" \\(status (\\d+)/(\\w+)\\)$");
        for (int status = 200; status < 255; ++status) {
            platform::UnitStatus u;
            u.mainExited = true;
            u.mainStatus = status;
            const QString said = platform::spawnFailure(u);
            const QRegularExpressionMatch m = statusWord.match(said);
            const QString ours = m.hasMatch() && m.captured(1).toInt() == status ? m.captured(2) : QString();
            // Any sentence that is said has to carry its own status number.
            QVERIFY2(said.isEmpty() || !ours.isEmpty(), qPrintable(said));
            // Where systemd lists no name for a status, systemds.value is empty, so ours must be
            // empty too and, by the check above, nothing may be said.
            QVERIFY2(ours == systemds.value(status), qPrintable(QStringLiteral("%1: ours \"%2\", systemd's \"%3\"")
                                                                        .arg(status)
                                                                        .arg(ours, systemds.value(status))));
        }
    }

    void servicesStartStopAndList()
    {
        FakeSystemctl sc;
        // The second argument is the unit's starting state: Apache starts stopped and FileZilla
        // starts running.
        sc.addUnit("ZELVO_Apache.service", false);
        sc.addUnit("FileZilla\\x20Server.service", true);
        // Forces administrator rights, so ServiceControl reaches the fake systemctl.
        platform::setAdministratorOverride(true);
        ServiceControl svc;

        QVERIFY(svc.startService("ZELVO_Apache"));
        QCOMPARE(sc.state("ZELVO_Apache.service"), QString("active"));
        QVERIFY(!svc.startService("ZELVO_Apache")); // already running: refused
        QVERIFY(svc.stopService("ZELVO_Apache"));
        QCOMPARE(sc.state("ZELVO_Apache.service"), QString("inactive"));
        QVERIFY(!svc.stopService("ZELVO_Apache")); // already stopped: refused
        QVERIFY(!svc.startService("ZELVO_MySQL")); // no such service
        QVERIFY(svc.stopService("FileZilla Server"));
        // The stop is sent without waiting, using the escaped unit name.
        QVERIFY(sc.calls().contains("stop --no-block FileZilla\\x20Server.service"));

        QStringList once{"FileZilla Server", "ZELVO_Apache"};
        // Services are listed by their unescaped names.
        QStringList listed = svc.listServices();
        listed.sort();
        QCOMPARE(listed, once);
        QCOMPARE(svc.listServices().size(), 4); // appends on every call

        // Without administrator rights the manager is not reached at all.
        platform::setAdministratorOverride(false);
        // The call count taken before is compared after the refused calls, to show systemctl was
        // never run.
        const int before = sc.calls().size();
        ServiceControl plain;
        QVERIFY(!plain.startService("ZELVO_Apache"));
        QVERIFY(!plain.stopService("FileZilla Server"));
        QVERIFY(plain.listServices().isEmpty());
        QCOMPARE(sc.calls().size(), before);
        // Clears the override so that later tests use the real rights check.
        platform::setAdministratorOverride(std::nullopt);
    }
};

// Runs the slots without creating a GUI application object.
QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
