// PHP script runs: set-up scripts under the cap, the scheduled script, the
// auto-installer's set-up and the migration script of a self-update.
#include "platform/processes.h"
#include "stack/globals.h"
#include "stack/config/phpscripts.h"
#include "support/apprecord.h"
#include "support/fixture.h"
#include "support/timingoverride.h"

#include <QtConcurrent>
#include <QtTest>

#include <atomic>
#include <memory>
#include <csignal>

namespace {
// php74 is the earlier default record in member order, php81 the later one.
QJsonObject twoPhpRegistry()
{
    // No record sets def, so both PHP records are defaults here; apache and vclib are the packages
    // whose install.php files the install-script tests write.
    return registryOf({AppRecord("1").name("php74").fullname("PHP 7").type("app").group("php").version("7.4.30"),
                       AppRecord("2").name("php81").fullname("PHP 8").type("app").group("php").version("8.1.2"),
                       AppRecord("3").name("apache").fullname("Apache").type("service").group("webserver"),
                       AppRecord("4").name("vclib").fullname("Runtime").type("library").group("library")});
}

// An install root with both PHPs as fake programs, entered as working directory.
struct ScriptRoot : Fixture
{
    // Each fake php.exe takes its behaviour from the .opts file beside it and records its
    // arguments in php.exe.args; the install-script tests pass --sleep 60000 to keep each run
    // alive for a minute. m_cwd keeps the previous working directory for the destructor.
    ScriptRoot(const QByteArray &opts = "--exit") : m_cwd(QDir::currentPath())
    {
        registry(twoPhpRegistry());
        for (const QString php : {"php74", "php81"}) {
            installFakeServer("/" + php + "/php.exe");
            write("/" + php + "/php.exe.opts", opts);
        }
        QDir::setCurrent(root());
    }
    ~ScriptRoot()
    {
        // Every fake still running gets SIGTERM before any wait begins, so teardown waits at most
        // about 2000 ms per process rather than for the minute-long sleeps.
        for (qint64 pid : pids)
            if (platform::processRunning(pid))
                ::kill(pid_t(pid), SIGTERM);
        for (qint64 pid : pids)
            platform::waitForExit(pid, 2000);
        // The working directory is put back last, after the processes started from the root are
        // gone.
        QDir::setCurrent(m_cwd);
    }
    QList<QByteArray> runs(const QString &php) const
    {
        // No args file means the fake never started, so this gives an empty list rather than a
        // failed read.
        if (!QFile::exists(path("/" + php + "/php.exe.args")))
            return {};
        // One line per run; dropping empty entries removes the piece after the trailing newline,
        // so three runs give three entries.
        QList<QByteArray> lines = read("/" + php + "/php.exe.args").split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }
    // The fake records its arguments as it starts; wait for that.
    bool waitRuns(const QString &php, int n) const
    {
        // Polls every 10 ms for up to 5000 ms; the result needs exactly n runs, so an extra run
        // also fails.
        QDeadlineTimer d(5000);
        while (runs(php).size() < n && !d.hasExpired())
            QThread::msleep(10);
        return runs(php).size() == n;
    }
    void setMarkerAge(qint64 secs) const
    {
        // The marker is created empty first so that its modification time can be set back; with
        // secs 43200 it reads as twelve hours old.
        write("/zelvo/data/LastRun.txt", "");
        QFile f(path("/zelvo/data/LastRun.txt"));
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime::currentDateTime().addSecs(-secs), QFileDevice::FileModificationTime);
    }
    qint64 markerAge() const
    {
        // Whole seconds from the marker's modification time to now; a marker just touched by a run
        // reads under 5.
        return QFileInfo(path("/zelvo/data/LastRun.txt")).lastModified().secsTo(QDateTime::currentDateTime());
    }
    // Processes started during a test; the destructor stops those still running.
    QList<qint64> pids;
    QString m_cwd;
};
} // namespace

class TestConfigScripts : public QObject
{
    Q_OBJECT
private slots:
    // One cap and wait setting for every test; installScriptsStopAtACancel raises the cap and sets
    // 400 ms back itself.
    void initTestCase() { m_timing.scriptCapMs(400).waits(100, 50); }

    void commandIsPhpWithItsIniAndTheScript()
    {
        // The space in the root stays inside single list entries: the program is that PHP folder's
        // php.exe, -c names the same folder's php.ini, the script path is appended to the root and
        // extra arguments come last.
        const scripts::Command c = scripts::phpCommand("/r oot", "php81", "/upgrade.php", {"--from=4.2"});
        QCOMPARE(c.program, QString("/r oot/php81/php.exe"));
        QCOMPARE(c.arguments, (QStringList{"-c", "/r oot/php81/php.ini", "/r oot/upgrade.php", "--from=4.2"}));
    }

    void installScriptsUseLastDefaultPhpAndTheCap()
    {
        ScriptRoot fx("--sleep 60000");
        fx.write("/packages/apache/install.php", "");
        fx.write("/packages/vclib/install.php", "");
        QElapsedTimer clock;
        clock.start();
        // Runs on a pool thread; result() blocks the test until runInstallScripts returns the pids
        // it started.
        fx.pids = QtConcurrent::run([] { return scripts::runInstallScripts(); }).result();
        const qint64 took = clock.elapsed();
        QCOMPARE(fx.pids.size(), 2);
        // Two scripts of a minute each, each waited for up to the cap, and
        // both left running past it.
        QVERIFY2(took >= 700 && took < 30000, QByteArray::number(took));
        QVERIFY(platform::processRunning(fx.pids[0]));
        QVERIFY(platform::processRunning(fx.pids[1]));
        // Both scripts went to php81, the later default PHP record, apache's first; php74 ran
        // nothing.
        QVERIFY(fx.waitRuns("php81", 2));
        const QByteArray r = fx.root().toUtf8();
        QCOMPARE(fx.runs("php81"),
                 (QList<QByteArray>{"-c " + r + "/php81/php.ini " + r + "/packages/apache/install.php",
                                    "-c " + r + "/php81/php.ini " + r + "/packages/vclib/install.php"}));
        QVERIFY(fx.runs("php74").isEmpty());
    }

    // The program's end cancels the job: it neither waits for the running
    // script (left running) nor starts the next one.
    void installScriptsStopAtACancel()
    {
        ScriptRoot fx("--sleep 60000");
        fx.write("/packages/apache/install.php", "");
        fx.write("/packages/vclib/install.php", "");
        // A two-minute cap means only the cancel can end the wait within the 60000 ms checked
        // below.
        m_timing.scriptCapMs(120000);
        // Shared: the run may outlive a failed check.
        const auto cancel = std::make_shared<std::atomic<bool>>(false);
        QElapsedTimer clock;
        clock.start();
        QFuture<QList<qint64>> run =
                QtConcurrent::run([cancel] { return scripts::runInstallScripts([cancel] { return bool(*cancel); }); });
        // The cancel is set only once the first script has started, so the job is inside its wait
        // when it sees the flag.
        const bool ran = fx.waitRuns("php81", 1);
        *cancel = true;
        fx.pids = run.result();
        QVERIFY(ran);
        // Set back before the checks, since a failing QVERIFY returns at once and would leave the
        // long cap for later tests.
        m_timing.scriptCapMs(400);
        QVERIFY2(clock.elapsed() < 60000, QByteArray::number(clock.elapsed()));
        // A single pid: vclib's script was never started after the cancel.
        QCOMPARE(fx.pids.size(), 1);
        QVERIFY(platform::processRunning(fx.pids[0]));
    }

    void runScriptClearsTheBusyFlagWhenTheJobEnds()
    {
        ScriptRoot fx;
        fx.write("/packages/apache/install.php", "");
        bool busyDuringWait = false;
        // The job reads downloadBusy as it starts and then calls waitForBusyFlag from inside;
        // runScript must still return with the flag cleared.
        scripts::runScript([&] {
            busyDuringWait = downloadBusy;
            scripts::waitForBusyFlag();
        });
        QVERIFY(busyDuringWait);
        QVERIFY(!downloadBusy);
        // Only apache has an install.php, and it runs with php81.
        QVERIFY(fx.waitRuns("php81", 1));
    }

    void brenvalitorSetupRunsOnlyWhenPresent()
    {
        ScriptRoot fx;
        // Without enduser/install.php nothing starts and 0 comes back; once the file exists a
        // positive pid is returned.
        QCOMPARE(scripts::installBrenvalitor(), 0);
        fx.write("/zelvo/brenvalitor/enduser/install.php", "");
        fx.pids << scripts::installBrenvalitor();
        QVERIFY(fx.pids.last() > 0);
        QVERIFY(fx.waitRuns("php81", 1));
        QVERIFY(fx.runs("php81").first().endsWith("/zelvo/brenvalitor/enduser/install.php"));
    }

    void cron_data()
    {
        QTest::addColumn<qint64>("markerAge"); // -1: no marker
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("emptyRegistry");
        QTest::addColumn<bool>("runs");
        // 43200 is the boundary: a marker exactly that old holds the run back, one second older
        // lets it through. cron=off stops it even inside another ini line, and an empty registry
        // stops it whatever the marker's age.
        QTest::newRow("no marker") << qint64(-1) << QByteArray() << false << true;
        QTest::newRow("exactly 43200 s") << qint64(43200) << QByteArray() << false << false;
        QTest::newRow("one second older") << qint64(43201) << QByteArray() << false << true;
        QTest::newRow("cron=off inside another line")
                << qint64(-1) << QByteArray("[General]\nnote=nocron=off\n") << false << false;
        QTest::newRow("empty registry") << qint64(50000) << QByteArray() << true << false;
    }
    void cron()
    {
        QFETCH(qint64, markerAge);
        QFETCH(QByteArray, ini);
        QFETCH(bool, emptyRegistry);
        QFETCH(bool, runs);
        ScriptRoot fx;
        if (markerAge >= 0)
            fx.setMarkerAge(markerAge);
        if (!ini.isEmpty())
            fx.write("/zelvo/zelvo.ini", ini);
        if (emptyRegistry)
            fx.registry(QJsonObject());
        // A positive pid means cron.php was started.
        const qint64 pid = scripts::croncheck();
        fx.pids << pid;
        QCOMPARE(pid > 0, runs);
        if (runs) {
            // A run rewrites the marker, so its age drops back under 5 s.
            QVERIFY(fx.markerAge() < 5);
            QVERIFY(fx.waitRuns("php74", 1)); // the first default record
            QVERIFY(fx.runs("php74").first().endsWith(fx.root().toUtf8() + "/zelvo/brenvalitor/cron.php"));
            QCOMPARE(scripts::croncheck(), 0); // the fresh marker holds the next check back
        } else if (markerAge >= 0) {
            // A skipped check leaves the marker as set, so its age can only have grown.
            QVERIFY(fx.markerAge() >= markerAge);
        }
        // Cron uses the first default record, so php81 must never run.
        QVERIFY(fx.runs("php81").isEmpty());
    }

    void upgradeScriptRunsOnceThenGoes()
    {
        ScriptRoot fx;
        // The migration runs with the PHP named in autoInstallerPhp.
        autoInstallerPhp = "php81";
        fx.write("/upgrade.php", "");
        // The pending file's content becomes the --from argument, here --from=4.2.
        fx.write("/zelvo/data/update_pending.txt", "4.2");
        fx.write("/zelvo/zelvo_del/old/httpd.exe", "x");
        const qint64 pid = scripts::finishPendingUpdate();
        fx.pids << pid;
        QVERIFY(pid > 0);
        // QTRY_VERIFY polls until the migration script has been removed.
        QTRY_VERIFY(!QFile::exists(fx.path("/upgrade.php")));
        QCOMPARE(fx.runs("php81"), (QList<QByteArray>{"-c " + fx.root().toUtf8() + "/php81/php.ini " +
                                                      fx.root().toUtf8() + "/upgrade.php --from=4.2"}));
        QVERIFY(QFile::exists(fx.path("/zelvo/data/update_pending.txt")));
        // The moved-aside files wait for the start after the migration.
        QVERIFY(QFile::exists(fx.path("/zelvo/zelvo_del/old/httpd.exe")));

        // With upgrade.php gone nothing starts and 0 comes back, and this call is the one that
        // removes zelvo_del.
        QCOMPARE(scripts::finishPendingUpdate(), 0);
        QVERIFY(!QFileInfo::exists(fx.path("/zelvo/zelvo_del")));
        QCOMPARE(fx.runs("php81").size(), 1);
    }

    void upgradeScriptThatCannotStartStays()
    {
        ScriptRoot fx;
        autoInstallerPhp = "php99"; // not installed
        fx.write("/upgrade.php", "");
        fx.write("/zelvo/zelvo_del/a", "x");
        // php99 cannot be started: 0 comes back, and both upgrade.php and the moved-aside files
        // stay.
        QCOMPARE(scripts::finishPendingUpdate(), 0);
        QVERIFY(QFile::exists(fx.path("/upgrade.php")));
        QVERIFY(QFile::exists(fx.path("/zelvo/zelvo_del/a")));
    }

private:
    // Held for the object's life, so the short timings apply to every test.
    TimingOverride m_timing;
};

QTEST_GUILESS_MAIN(TestConfigScripts)
#include "tst_config_scripts.moc"
