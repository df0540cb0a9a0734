// The test kit itself: fixture tree, record builder, log capture, timing
// override, loopback vendor, fake server program; and the demo built from it.
#include "stack/control/appcontrol.h"
#include "stack/net/catalogue.h"
#include "stack/globals.h"
#include "stack/log.h"
#include "stack/registry.h"
#include "stack/shownapps.h"
#include "stack/timing.h"
#include "support/apprecord.h"
#include "support/fixture.h"
#include "support/logcapture.h"
#include "support/runclaim.h"
#include "support/timingoverride.h"
#include "devkit/vendorserver.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <thread>
#include <unistd.h>

namespace {
struct Got
{
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// Fetches url with a manager of its own and blocks on the reply's finished signal. follow picks
// between following only redirects that are no less safe and returning the redirect itself, so a
// 302 shows its own status. The spy waits two seconds beyond the transfer timeout, so that timeout
// ends a silent reply first and error then reads as a cancelled operation.
Got get(const QString &url, bool follow = true, int timeoutMs = 5000)
{
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     follow ? QNetworkRequest::NoLessSafeRedirectPolicy : QNetworkRequest::ManualRedirectPolicy);
    req.setTransferTimeout(timeoutMs);
    QNetworkReply *r = nam.get(req);
    QSignalSpy done(r, &QNetworkReply::finished);
    done.wait(timeoutMs + 2000);
    // The status attribute is 0 when no HTTP answer arrived, so a reply that timed out reports
    // status 0 along with its error.
    Got g{r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), r->readAll(), r->error()};
    delete r;
    return g;
}
} // namespace

class TestTestkit : public QObject
{
    Q_OBJECT
private slots:
    // A test run in shards: each function the program lists runs in one shard
    // alone, in the program's order, whatever the number of shards; the
    // longest are spread first; a shard with none runs nothing; a weight
    // whose function is gone is said.
    void shardsRunEachFunctionOnce()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The fake program prints five function names when its arguments include -functions.
        // Otherwise it echoes "ran" and its arguments, so each shard's output shows the functions
        // it was handed.
        const QString program = dir.path() + "/program";
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "case \" $* \" in *' -functions '*) printf 'one()\\ntwo()\\nthree()\\nfour()\\nfive()\\n'; exit "
                     ";; esac\n"
                     "echo \"ran $*\"\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        const QStringList all{"one", "two", "three", "four", "five"};
        // Counts run from one shard up to six, one more than the five functions, so the last count
        // must leave one shard with nothing.
        for (int shards = 1; shards <= 6; ++shards) {
            QStringList ran, alone;
            for (int k = 1; k <= shards; ++k) {
                QProcess p;
                // Shard k of shards. Weights give two 5 and four 3; gone names no function. After
                // "--" come the program and its own first argument.
                p.start(ZELVO_TESTSHARD, {QString::number(k), QString::number(shards), "two=5", "four=3", "gone=2",
                                          "--", program, "-v1"});
                QVERIFY(p.waitForFinished(10000));
                QCOMPARE(p.exitCode(), 0);
                const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
                // The unknown weight is reported on the error output of every shard, not only the
                // first.
                QVERIFY2(QString::fromUtf8(p.readAllStandardError()).contains("has no function gone"),
                         qPrintable(out.join('\n')));
                QCOMPARE(out.value(0).section(':', 0, 0), QString("program, shard %1 of %2").arg(k).arg(shards));
                // A shard holding nothing prints only its header line and does not start the
                // program.
                if (out.size() == 1) {
                    QVERIFY2(out.at(0).endsWith("no function falls to it"), qPrintable(out.at(0)));
                    continue;
                }
                QCOMPARE(out.size(), 2);
                QVERIFY2(out.at(1).startsWith("ran -v1 "), qPrintable(out.at(1)));
                // mid(8) drops "ran -v1 " and leaves the function names the shard passed on.
                const QStringList mine = out.at(1).mid(8).split(' ');
                // Filtering the full list down to this shard's names gives them in the program's
                // order; comparing with mine proves the shard kept that order.
                QStringList inOrder = all;
                inOrder.erase(std::remove_if(inOrder.begin(), inOrder.end(),
                                             [&mine](const QString &f) { return !mine.contains(f); }),
                              inOrder.end());
                QCOMPARE(mine, inOrder);
                ran += mine;
                // Only the shard that holds "two" records its size, so alone has exactly one entry
                // per shard count.
                if (mine.contains("two"))
                    alone << QString::number(mine.size());
            }
            // Sorted, the union of all shards must equal the five names. A function run twice or
            // missed would change the list.
            ran.sort();
            QStringList sorted = all;
            sorted.sort();
            QCOMPARE(ran, sorted);
            // "two" (5 s) shares its shard with one of a second only in two
            // shards (6 s and 5 s), and from three shards on has one of its own.
            if (shards >= 2)
                QVERIFY2(alone == QStringList{shards == 2 ? "2" : "1"}, qPrintable(alone.join(' ')));
        }
    }

    // What a run left outside its folders goes with the next claim of its
    // kind once the run has ended (its claim's lock free, as after a kill),
    // never while it lives, nor without a claim, nor by another user's
    // claim; a claim of this process's is kept by the next, and goes with
    // its folder at its end.
    void claimsOfEndedRunsAreSwept()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path();
        // Stands for what a run left: a folder with a file inside it, which shows whether a sweep
        // removed the whole tree.
        const auto left = [&folder](const QString &name) {
            return QDir(folder).mkpath(name + "/inside") &&
                   QFile(folder + '/' + name + "/inside/file").open(QIODevice::WriteOnly);
        };
        // A run's process holding its claim as RunClaim does: a lock on the file.
        const auto holder = [&folder](QProcess &p, const QString &name) {
            // The shell opens the claim file on descriptor 9 and locks it. exec sleep keeps that
            // descriptor, so the lock lasts as long as the process does.
            p.start("sh", {"-c", "exec 9>>\"$1\" && flock 9 && echo held && exec sleep 600", "sh",
                           folder + '/' + name + ".claim"});
            // Reading "held" proves the lock was taken before any claim is made.
            return p.waitForReadyRead(10000) && p.readAll() == "held\n";
        };
        QProcess live, ended;
        for (const char *name : {"run-live00", "run-ended0", "run-none00", "run-other0"})
            QVERIFY(left(name));
        QVERIFY(holder(live, "run-live00"));
        QVERIFY(holder(ended, "run-ended0"));
        // Killing the process frees its lock, as a crashed run would, while its claim file and
        // folder stay behind.
        ended.kill();
        QVERIFY(ended.waitForFinished(10000));
        // run-other0 gets a claim file that no process locks; run-none00 gets no claim file at
        // all.
        QFile other(folder + "/run-other0.claim");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        // Ended claims of this user's naming what is no folder of its own:
        // a link to one, and (as root) another user's folder.
        QVERIFY(left("elsewhere"));
        // run-link00 is a symbolic link to a folder of another name; its unlocked claim must not
        // lead the sweep into elsewhere.
        QVERIFY(QFile::link(folder + "/elsewhere", folder + "/run-link00"));
        QVERIFY(left("run-theirs"));
        for (const char *name : {"run-link00.claim", "run-theirs.claim"})
            QVERIFY(QFile(folder + '/' + name).open(QIODevice::WriteOnly));
        const bool asRoot = ::geteuid() == 0; // only root can give them to another user
        if (asRoot) {
            // As root, both are handed to user and group 65534, so they belong to someone other
            // than the running user.
            QCOMPARE(::chown(QFile::encodeName(other.fileName()).constData(), 65534, 65534), 0);
            QCOMPARE(::chown(QFile::encodeName(folder + "/run-theirs").constData(), 65534, 65534), 0);
        }

        // RunClaim calls this to delete each swept folder, given by the claim's name.
        const auto removal = [&folder](const QString &name) { return RunClaim::removeFolder(folder + '/' + name); };
        QString mine;
        {
            // Making the claim sweeps the folder first. mine.size() == 10 means "run-" plus six
            // characters, the same length as the fixture names.
            const RunClaim claim(folder, "run-", removal);
            mine = claim.name();
            QVERIFY2(mine.startsWith("run-") && mine.size() == 10, qPrintable(mine + claim.error()));
            // The test makes the claim's own folder so its removal can be checked when the claim
            // ends.
            QVERIFY(QDir(folder).mkdir(mine));
            QStringList kept = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
            // Kept: the live run's pair, the folder with no claim, the link with its target and
            // claim, and this claim's pair. run-ended0 and its claim are gone.
            QStringList expected{"run-live00", "run-live00.claim", "run-none00", "elsewhere",
                                 "run-link00", "run-link00.claim", mine,         mine + ".claim"};
            if (asRoot) // else they were this user's, whose run has ended
                expected << "run-other0"
                         << "run-other0.claim"
                         << "run-theirs"
                         << "run-theirs.claim";
            kept.sort();
            expected.sort();
            QCOMPARE(kept, expected);
            // The sweep did not follow the link: the file inside its target is still there.
            QVERIFY(QFileInfo::exists(folder + "/elsewhere/inside/file"));
            {
                // A second claim in the same process must take a new name and leave the first
                // claim's folder and claim file alone.
                const RunClaim second(folder, "run-", removal);
                QVERIFY(!second.name().isEmpty() && second.name() != mine);
                QVERIFY(QFileInfo::exists(folder + '/' + mine + ".claim"));
                QVERIFY(QDir(folder + '/' + mine).exists());
            }
            // The second claim's end removes only its own pair.
            QVERIFY(QDir(folder + '/' + mine).exists());
        }
        // The first claim's end takes its folder and its claim file.
        QVERIFY(!QFileInfo::exists(folder + '/' + mine));
        QVERIFY(!QFileInfo::exists(folder + '/' + mine + ".claim"));
        // The live run's folder survives every claim because its lock is still held.
        QVERIFY(QDir(folder + "/run-live00").exists());
        // The holder would otherwise sleep for ten minutes after the test.
        live.kill();
        live.waitForFinished(10000);
    }

    void fixtureBuildsARootAndRestoresTheOldOne()
    {
        // rootPath is the global root the stack reads; the fixture replaces it for its lifetime.
        const QString before = rootPath;
        QString root;
        {
            Fixture fx;
            root = fx.root();
            QCOMPARE(rootPath, root);
            QVERIFY(QDir(fx.path("/zelvo/data")).exists());
            // A registry of one record named apache is enough for check_apps to find it under the
            // fixture's root.
            fx.registry(registryOf({AppRecord("1").name("apache")}));
            QVERIFY(check_apps("apache"));
        }
        QCOMPARE(rootPath, before);
        // The fixture's tree goes with it, as well as the root being given back.
        QVERIFY(!QDir(root).exists());
    }

    void recordsHaveNamedFields()
    {
        // Fields left unset take defaults: version "1.0" and default "1" as a string. group()
        // fills group_type.
        const QJsonObject r = AppRecord("7").name("php82").fullname("PHP 8.2").type("app").group("php");
        QCOMPARE(r, QJsonObject({{"aid", "7"},
                                 {"name", "php82"},
                                 {"fullname", "PHP 8.2"},
                                 {"version", "1.0"},
                                 {"type", "app"},
                                 {"group_type", "php"},
                                 {"default", "1"}}));
        // def() stores its argument as a JSON number, unlike the string default.
        QCOMPARE(QJsonObject(AppRecord("7").def(1).version("8.2.1")).value("default"), QJsonValue(1));
        // registryOf keys records by aid. Keys sort as strings, so "10" comes before "2".
        QCOMPARE(registryOf({AppRecord("2"), AppRecord("10")}).keys(), QStringList({"10", "2"}));
    }

    void logCaptureCollectsFromItsStart()
    {
        // A line logged before the capture exists is never collected.
        logLine("before");
        LogCapture log;
        logLine("one");
        QCOMPARE(log.lines(), QStringList{"one"});
        log.clear();
        std::thread worker([] { logLine("from a worker"); });
        worker.join();
        // A line from another thread reaches the capture only when this thread's events run.
        // QTRY_COMPARE runs them while it polls.
        QVERIFY(log.lines().isEmpty()); // queued to the test's thread
        QTRY_COMPARE(log.lines(), QStringList{"from a worker"});
    }

    void timingOverrideRestoresAtTheEndOfItsScope()
    {
        const Timing before = timing();
        {
            TimingOverride outer;
            // Setters chain. waits() sets both the tick count and the tick length in milliseconds.
            outer.statusTries(10).waits(2, 20);
            QCOMPARE(timing().statusTries, 10);
            QCOMPARE(timing().waitTicks, 2);
            QCOMPARE(timing().tickMs, 20);
            {
                TimingOverride inner;
                inner.scriptCapMs(100).statusIntervalMs(5);
                QCOMPARE(timing().scriptCapMs, 100);
                QCOMPARE(timing().statusTries, 10); // starts from what is in force
            }
            // The inner override's end restores only what was in force when it began, which here
            // is the original value.
            QCOMPARE(timing().scriptCapMs, before.scriptCapMs);
            QCOMPARE(timing().statusIntervalMs, before.statusIntervalMs);
            QCOMPARE(timing().statusTries, 10);
        }
        QCOMPARE(timing().statusTries, before.statusTries);
        QCOMPARE(timing().waitTicks, before.waitTicks);
        QCOMPARE(timing().tickMs, before.tickMs);
    }

    void vendorRoutesRedirectsAndCounts()
    {
        VendorServer v;
        // Routes are matched on the full path including its query. A path with no route gets 404,
        // as the request for /unrouted shows.
        v.route("/apps.php?in=json&arch=win64", 200, "{}");
        v.redirect("/old", v.baseUrl() + "/apps.php?in=json&arch=win64");
        v.route("/gone", 404, "no");
        Got g = get(v.baseUrl() + "/old");
        QCOMPARE(g.status, 200);
        QCOMPARE(g.body, QByteArray("{}"));
        // With redirects not followed, the vendor's own redirect status comes back.
        g = get(v.baseUrl() + "/old", false);
        QCOMPARE(g.status, 302);
        QCOMPARE(get(v.baseUrl() + "/gone").status, 404);
        QCOMPARE(get(v.baseUrl() + "/unrouted").status, 404);
        // /old was asked for twice, once followed and once not. /apps.php was reached once,
        // through the followed redirect, so the count ignores the query.
        QCOMPARE(v.count("/old"), 2);
        QCOMPARE(v.count("/apps.php"), 1);
    }

    void vendorDelayAndSilence()
    {
        VendorServer v;
        VendorServer::Response slow;
        slow.body = "late";
        // The body is held back 300 ms. The check allows 250 ms, leaving room for timer
        // imprecision.
        slow.delayMs = 300;
        v.route("/slow", slow);
        VendorServer::Response quiet;
        quiet.silent = true;
        v.route("/quiet", quiet);
        QElapsedTimer t;
        t.start();
        QCOMPARE(get(v.baseUrl() + "/slow").body, QByteArray("late"));
        QVERIFY(t.elapsed() >= 250);
        // A silent route never answers. The 500 ms transfer timeout cancels the reply, which Qt
        // reports as a cancelled operation.
        QCOMPARE(get(v.baseUrl() + "/quiet", true, 500).error, QNetworkReply::OperationCanceledError);
    }

    void fakeServerRecordsWritesPidAndHoldsPort()
    {
        Fixture fx;
        // Places an executable at that path under the fixture's root and returns its path.
        const QString exe = fx.installFakeServer("/apache/bin/httpd.exe");
        QTcpServer probe;
        // Listening on port 0 lets the system pick a free port. Closing the probe frees it for the
        // fake server.
        QVERIFY(probe.listen(QHostAddress::AnyIPv4, 0));
        const quint16 port = probe.serverPort();
        probe.close();

        QProcess p;
        p.start(exe, {"-k", "start", "--pid", fx.path("/apache/logs/httpd.pid"), "--port", QString::number(port)});
        QVERIFY(p.waitForStarted());
        // The pid file appears once the server is running; QTRY_VERIFY polls until it does.
        QTRY_VERIFY(QFile::exists(fx.path("/apache/logs/httpd.pid")));
        QCOMPARE(fx.read("/apache/logs/httpd.pid").trimmed(), QByteArray::number(p.processId()));
        // The fake server stores its command line in a file beside itself with ".args" appended.
        QVERIFY(fx.read("/apache/bin/httpd.exe.args").startsWith("-k start --pid"));

        QProcess second;
        // A second server on the same port must fail to bind, exit with code 1 and name the
        // address on its error output.
        second.start(exe, {"--port", QString::number(port)});
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitCode(), 1);
        QCOMPARE(second.readAllStandardError().trimmed(),
                 QByteArray("could not bind to address 0.0.0.0:") + QByteArray::number(port));

        p.terminate();
        QVERIFY(p.waitForFinished(60000));
        // On terminate the fake server removes the pid file it wrote.
        QVERIFY(!QFile::exists(fx.path("/apache/logs/httpd.pid")));
    }

    void fakeServerOptionsFileSleepAndFailure()
    {
        Fixture fx;
        const QString exe = fx.installFakeServer("/php/php.exe");
        // The ".opts" file beside the executable adds options of its own on each run. --sleep 50
        // delays it, but it still exits 0.
        fx.write("/php/php.exe.opts", "--sleep 50");
        QProcess p;
        p.start(exe, {"-c", "php.ini", "cron.php"});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(fx.read("/php/php.exe.args"), QByteArray("-c php.ini cron.php\n"));

        // A quoted stretch of the options file is one option.
        fx.write("/php/php.exe.opts", "--fail \"Syntax error on line 3\"");
        // Even with no arguments the options file is read. --fail makes the run exit with code 1
        // and print the quoted text.
        p.start(exe, QStringList());
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(p.readAllStandardError(), QByteArray("Syntax error on line 3\n"));
    }

    void demoRootShowsWhatItClaims()
    {
        // The demo is looked for in a tools folder beside the main binary. Without it the test is
        // skipped rather than failed.
        const QString demo = QFileInfo(QStringLiteral(ZELVO_BINARY)).absolutePath() + "/tools/zelvo_demo";
        if (!QFileInfo(demo).isExecutable())
            QSKIP("zelvo_demo is not built");
        Fixture fx;
        QProcess prepare;
        // --prepare must finish and succeed before the vendor is started on the same root.
        prepare.start(demo, {"--root", fx.root(), "--prepare"});
        QVERIFY(prepare.waitForFinished(60000));
        QCOMPARE(prepare.exitCode(), 0);
        QProcess vendor;
        vendor.start(demo, {"--root", fx.root(), "--serve"});
        // With its port taken the vendor says so on its error output and ends.
        const bool ready = vendor.waitForReadyRead(60000);
        if (!ready && vendor.state() == QProcess::NotRunning && vendor.readAllStandardError().contains("is taken"))
            QSKIP("the demo vendor's port is taken");
        QVERIFY(ready);
        // The first output line is read only after waitForReadyRead, which confirms the vendor is
        // up before the catalogue is asked for.
        QVERIFY(vendor.readAllStandardOutput().startsWith("demo vendor on"));
        QNetworkAccessManager nam;
        // The cache downloads the catalogue and emits stored once it has saved it. The result is
        // checked only after the vendor is killed, so a failure does not leave it running.
        CatalogueCache cache(&nam);
        QSignalSpy stored(&cache, &CatalogueCache::stored);
        cache.downloadAppsCatalogue();
        const bool got = stored.wait(60000);
        vendor.kill();
        vendor.waitForFinished();
        QVERIFY(got);

        ShownApps apps;
        // shownNames and hasUpdate are parallel lists indexed by row, so the row found for apache
        // indexes both.
        apps.buildModel();
        const int web = apps.shownNames.indexOf("apache");
        QVERIFY(web >= 0);
        QVERIFY(apps.hasUpdate.at(web)); // the row shows the update arrow
        // A taken port gives one box, naming the port: the fake server binds
        // every address, the real Apache the loopback address.
        AppControl control(&apps);
        // If httpd.conf has a bare "Listen 18081" line, the fake server's all-address form is
        // expected; otherwise the loopback form.
        const QString address =
                fx.read("/apache/zelvo/httpd.conf").contains("\nListen 18081\n") ? "0.0.0.0:18081" : "127.0.0.1:18081";
        // portConflicts turns the bind error of row web into one message that names the
        // application and the port.
        QCOMPARE(control.portConflicts(web, "could not bind to address " + address + "\n"),
                 QStringList{"Apache port:18081 is being used by another application."});
    }
};

// The tests need an event loop but no GUI, so a core application runs them.
QTEST_GUILESS_MAIN(TestTestkit)
#include "tst_testkit.moc"
