#pragma once
// A worker job: one function run on the global thread pool. The function
// shares nothing with the rest of the program but its run's atomic cancel
// flag; its progress and lines reach the thread that owns the job (the GUI
// thread) by queued calls, ahead of finished. What the function returns may
// go to a continuation that runs on that thread once it has returned.
//
// A job may go while its function runs: the destructor raises the cancel
// flag and returns at once. The function goes on with what its run shares
// with it and ends on its own; its reports are dropped and the continuation
// goes with the job. So whatever the function reads must be its own (held
// by value or shared), never a member of the job's owner. What the
// continuation would have cleared away (a file the function left for the
// next step) is the job's own to clear: a run may name a last step that
// runs in the continuation's place when the job went before it.
#include "stack/barscale.h"

#include <QFutureWatcher>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class Job : public QObject
{
    Q_OBJECT
public:
    class Run;
    // What the function may use while it runs, from its worker thread.
    class Context
    {
    public:
        bool cancelled() const;
        void progress(int value, int maximum) const;
        // A 64-bit count and total on the bar's scale, reported only when
        // the bar would show something new (a total of 0 or less: busy).
        void progressBytes(qint64 done, qint64 total) const;
        void line(const QString &text) const;

    private:
        friend class Job;
        Context() = default;
        std::shared_ptr<Run> m_run;
    };
    using Work = std::function<void(const Context &)>;

    explicit Job(QObject *parent = nullptr);
    // Cancels a function still running and leaves it to end by itself.
    ~Job() override;

    // Starts work with the cancel flag cleared; then, if given, runs on the
    // job's thread once work has returned, just before finished. When the
    // job goes before then has run, dropped (if given) runs instead, once
    // work has returned: on the worker thread, or in the destructor when
    // work had returned already; so it may touch nothing but what it holds.
    // False (nothing started) while the job is running.
    bool start(Work work, std::function<void()> then = {}, std::function<void()> dropped = {});
    // Starts work and hands what it returns to then, on the job's thread.
    template<typename Result>
    bool run(std::function<Result(const Context &)> work, std::function<void(const Result &)> then,
             std::function<void()> dropped = {})
    {
        auto result = std::make_shared<Result>();
        return start([work = std::move(work), result](const Context &ctx) { *result = work(ctx); },
                     [then = std::move(then), result] {
                         if (then)
                             then(*result);
                     },
                     std::move(dropped));
    }
    // Raises the cancel flag; the function stops at its next look at it.
    void cancel();
    bool isCancelled() const;
    // From start until finished has been emitted.
    bool isRunning() const { return m_running; }
    // Blocks until the function has returned; finished still comes through
    // the event loop.
    void wait();

signals:
    void progress(int value, int maximum);
    void line(const QString &text);
    void finished();

public:
    // What one run shares between the job and its function; it lasts as
    // long as either of them.
    class Run
    {
    public:
        std::atomic<bool> cancel{false};
        bar::Thinning shown; // touched by the running function only
        // Where reports go; cleared, under the lock, when the job goes.
        QMutex lock;
        Job *job = nullptr;
        bool returned = false; // under the lock: the function has returned
        std::function<void()> dropped; // under the lock; taken by whoever runs it
    };

private:
    // Posts call to the job, unless it has gone.
    static void post(Run &run, const std::function<void(Job *)> &call);
    QFutureWatcher<void> m_watcher;
    std::shared_ptr<Run> m_run;
    bool m_running = false;
    std::function<void()> m_then;
};

// The jobs among root's descendants that run.
QList<Job *> runningJobsUnder(const QObject *root);
