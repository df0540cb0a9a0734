#pragma once
// A worker job: one function run on the global thread pool. The function
// shares nothing with the rest of the program but the job's atomic cancel
// flag; its progress and lines reach the thread that owns the job (the GUI
// thread) by queued calls, ahead of finished. What the function returns may
// go to a continuation that runs on that thread once it has returned. A job
// is never destroyed while its function runs: the destructor waits for it.
#include "stack/barscale.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class Job : public QObject
{
    Q_OBJECT
public:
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
        explicit Context(Job *job) : m_job(job) {}
        Job *m_job;
    };
    using Work = std::function<void(const Context &)>;

    explicit Job(QObject *parent = nullptr);
    // Waits for a function still running; cancel() first to cut it short.
    ~Job() override;

    // Starts work with the cancel flag cleared; then, if given, runs on the
    // job's thread once work has returned, just before finished. False
    // (nothing started) while the job is running.
    bool start(Work work, std::function<void()> then = {});
    // Starts work and hands what it returns to then, on the job's thread.
    template<typename Result>
    bool run(std::function<Result(const Context &)> work, std::function<void(const Result &)> then)
    {
        auto result = std::make_shared<Result>();
        return start([work = std::move(work), result](const Context &ctx) { *result = work(ctx); },
                     [then = std::move(then), result] {
                         if (then)
                             then(*result);
                     });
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

private:
    QFutureWatcher<void> m_watcher;
    std::atomic<bool> m_cancel{false};
    bool m_running = false;
    std::function<void()> m_then;
    // Touched by the running function only.
    mutable bar::Thinning m_shown;
};

// The jobs among root's descendants that run.
QList<Job *> runningJobsUnder(const QObject *root);
