// The worker-job helper: its function runs off the GUI thread, its reports
// arrive on the GUI thread in order before finished, a cancel reaches it in
// the middle, and its owner going leaves it to end by itself, its last step
// standing in for the continuation it no longer gets.
#include "stack/job.h"
#include "stack/programend.h"
#include "support/timingoverride.h"

#include <QPointer>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {
// Receives a job's reports as "text" / "value/maximum" / "finished", noting
// any that arrives on another thread than the test's.
struct Reports
{
    QStringList seen;
    bool offThread = false;
    explicit Reports(Job &job)
    {
        auto note = [this](const QString &what) {
            offThread = offThread || QThread::currentThread() != qApp->thread();
            seen << what;
        };
        QObject::connect(&job, &Job::line, &job, note, Qt::DirectConnection);
        QObject::connect(
                &job, &Job::progress, &job, [note](int v, int m) { note(QString("%1/%2").arg(v).arg(m)); },
                Qt::DirectConnection);
        QObject::connect(
                &job, &Job::finished, &job, [note] { note("finished"); }, Qt::DirectConnection);
    }
};

// An owner of a job, as a window will be.
struct Owner
{
    Job job;
};
} // namespace

class TestJobs : public QObject
{
    Q_OBJECT
private slots:
    void reportsReachTheOwnersThreadInOrder()
    {
        Job job;
        Reports r(job);
        QThread *ranOn = nullptr;
        QVERIFY(job.start([&ranOn](const Job::Context &c) {
            ranOn = QThread::currentThread();
            c.line("first");
            for (int i = 1; i <= 3; ++i)
                c.progress(i, 3);
            c.line("last");
        }));
        QVERIFY(job.isRunning());
        QSignalSpy done(&job, &Job::finished);
        QVERIFY(done.wait(60000));
        QVERIFY(ranOn && ranOn != qApp->thread());
        QCOMPARE(r.seen, QStringList({"first", "1/3", "2/3", "3/3", "last", "finished"}));
        QVERIFY(!r.offThread);
        QVERIFY(!job.isRunning());
    }

    // The owner going does not wait: the function sees its run cancelled and
    // ends by itself; what it reports after is dropped, and no continuation runs.
    void anOwnerGoingLeavesItsFunctionToEnd()
    {
        auto owner = std::make_unique<Owner>();
        Reports r(owner->job);
        std::atomic<int> steps{0};
        std::atomic<bool> returned{false};
        bool continued = false;
        owner->job.start(
                [&](const Job::Context &c) {
                    c.progress(1, 2);
                    while (!c.cancelled()) {
                        ++steps;
                        QThread::msleep(1);
                    }
                    QThread::msleep(50); // the owner is gone by then
                    c.line("stopped");
                    c.progressBytes(1, 2);
                    returned = true;
                },
                [&continued] { continued = true; });
        QTRY_COMPARE(r.seen, QStringList{"1/2"});
        QTRY_VERIFY(steps > 0);

        owner.reset();
        QVERIFY(!returned);
        QTRY_VERIFY(returned);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(r.seen, QStringList{"1/2"});
        QVERIFY(!continued);
    }

    void oneRunAtATimeAndAnExplicitWait()
    {
        Job job;
        Reports r(job);
        std::atomic<bool> release{false};
        std::atomic<bool> sawCancel{true};
        auto work = [&](const Job::Context &c) {
            while (!release)
                QThread::msleep(1);
            sawCancel = c.cancelled();
        };
        QVERIFY(job.start(work));
        QVERIFY(!job.start(work));
        std::thread releaser([&] {
            QThread::msleep(20);
            release = true;
        });
        job.wait(); // the function ends by itself
        releaser.join();
        QVERIFY(!sawCancel);
        QVERIFY(job.isRunning()); // until finished is delivered
        QTRY_COMPARE(r.seen, QStringList{"finished"});

        job.cancel();
        release = false;
        QVERIFY(job.start(work)); // a new run starts with the flag cleared
        release = true;
        QTRY_COMPARE(r.seen, QStringList({"finished", "finished"}));
        QVERIFY(!sawCancel);
    }

    // The result goes to the continuation on the owner's thread, after the
    // last report and before finished; the continuation may start the next
    // run. Byte counts reach the bar thinned to what it shows.
    void continuationAndThinnedBytes()
    {
        Job job;
        Reports r(job);
        int reports = 0;
        QObject::connect(&job, &Job::progress, &job, [&reports] { ++reports; });
        QStringList order;
        bool offThread = false;
        QVERIFY(job.run<qint64>(
                [](const Job::Context &c) {
                    const qint64 total = 6000000000LL; // past int's range
                    for (qint64 done = 0; done <= total; done += 1000000)
                        c.progressBytes(done, total);
                    return total;
                },
                [&](const qint64 &result) {
                    offThread = QThread::currentThread() != qApp->thread();
                    order << QString("then: %1, after %2").arg(result).arg(r.seen.last());
                    job.run<qint64>([](const Job::Context &) { return qint64(7); },
                                    [&](const qint64 &v) { order << QString("next: %1").arg(v); });
                }));
        QTRY_COMPARE(r.seen.count("finished"), 2);
        QVERIFY(!offThread);
        QCOMPARE(order, (QStringList{"then: 6000000000, after 1500000000/1500000000", "next: 7"}));
        // Every tenth of a percent once, from 0 to the end.
        QCOMPARE(reports, 1001);
        QCOMPARE(r.seen.at(0), QString("0/1500000000"));
    }

    void aLastStepStandsInForADroppedContinuation_data()
    {
        QTest::addColumn<QString>("goes");
        // clang-format off
        QTest::newRow("while the function runs")      << "running";
        QTest::newRow("once it returned")             << "returned";
        QTest::newRow("after the continuation ran")   << "continued";
        // clang-format on
    }
    // A job that goes before its continuation could run has its last step
    // run instead, once and only once its function has returned: on the
    // function's thread when the job went while it ran, by the job going
    // when it had returned already. After the continuation, nothing more.
    void aLastStepStandsInForADroppedContinuation()
    {
        QFETCH(QString, goes);
        auto job = std::make_unique<Job>();
        std::atomic<bool> release{false}, returned{false}, droppedOffThread{false};
        std::atomic<int> dropped{0};
        std::atomic<bool> droppedAfterReturn{true};
        bool continued = false;
        QVERIFY(job->start(
                [&](const Job::Context &) {
                    while (!release)
                        QThread::msleep(1);
                    returned = true;
                },
                [&continued] { continued = true; },
                [&] {
                    droppedAfterReturn = droppedAfterReturn && returned;
                    droppedOffThread = QThread::currentThread() != qApp->thread();
                    ++dropped;
                }));
        if (goes != "running") {
            release = true;
            job->wait();
        }
        if (goes == "continued")
            QTRY_VERIFY(continued);

        job.reset();
        QCOMPARE(dropped.load(), goes == "returned" ? 1 : 0);
        release = true;
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();

        QCOMPARE(dropped.load(), goes == "continued" ? 0 : 1);
        QVERIFY(droppedAfterReturn);
        QCOMPARE(droppedOffThread.load(), goes == "running");
        QCOMPARE(continued, goes == "continued");
    }

    // The program's end: the jobs of the program's owner go with it, a
    // function that sees its cancel has returned once the end returns, and
    // one that ignores it is waited for no longer than the bound.
    void theEndCancelsTheOwnedRunsAndWaitsBoundedly_data()
    {
        QTest::addColumn<bool>("stubborn"); // one function ignores its cancel
        QTest::newRow("every function sees its cancel") << false;
        QTest::newRow("one ignores it") << true;
    }
    void theEndCancelsTheOwnedRunsAndWaitsBoundedly()
    {
        QFETCH(bool, stubborn);
        TimingOverride bound;
        bound.jobEndWaitMs(200);
        QPointer<QObject> owner = programend::owner();
        auto *job = new Job(owner);
        auto *inner = new Job(new QObject(owner.data()));
        auto *late = new Job(owner);
        std::atomic<int> returned{0};
        std::atomic<bool> release{false};
        auto untilCancelled = [&returned](const Job::Context &c) {
            while (!c.cancelled())
                QThread::msleep(1);
            QThread::msleep(50);
            ++returned;
        };
        QVERIFY(job->start(untilCancelled));
        QVERIFY(inner->start(untilCancelled));
        if (stubborn)
            QVERIFY(late->start([&release](const Job::Context &) {
                while (!release)
                    QThread::msleep(1);
            }));
        QThread::msleep(20);
        QCOMPARE(returned.load(), 0);

        QCOMPARE(programend::finishThreads(), !stubborn);
        QVERIFY(!owner);
        QCOMPARE(returned.load(), 2);
        release = true;
        QThreadPool::globalInstance()->waitForDone();
    }
};

QTEST_GUILESS_MAIN(TestJobs)
#include "tst_jobs.moc"
