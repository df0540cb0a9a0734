#include "stack/job.h"

#include <QThreadPool>
#include <QtConcurrent>

bool Job::Context::cancelled() const { return m_run->cancel; }

// The calls are queued on the job while it stands; those still pending when
// it goes are dropped with it, and none is posted after.
void Job::post(Run &run, const std::function<void(Job *)> &call)
{
    const QMutexLocker locker(&run.lock);
    Job *job = run.job;
    if (job)
        QMetaObject::invokeMethod(
                job, [job, call] { call(job); }, Qt::QueuedConnection);
}

void Job::Context::progress(int value, int maximum) const
{
    post(*m_run, [value, maximum](Job *job) { emit job->progress(value, maximum); });
}

void Job::Context::progressBytes(qint64 done, qint64 total) const
{
    const bar::Steps steps = bar::scale(done, total);
    if (m_run->shown.pass(steps))
        progress(steps.value, steps.maximum);
}

void Job::Context::line(const QString &text) const
{
    post(*m_run, [text](Job *job) { emit job->line(text); });
}

Job::Job(QObject *parent) : QObject(parent)
{
    connect(&m_watcher, &QFutureWatcher<void>::finished, this, [this] {
        m_running = false;
        // The continuation may start the next run of this job.
        const auto then = std::move(m_then);
        m_then = nullptr;
        if (then)
            then();
        emit finished();
    });
}

Job::~Job()
{
    // The watcher goes without waiting, and with it the continuation.
    if (!m_run)
        return;
    m_run->cancel = true;
    std::function<void()> dropped;
    {
        const QMutexLocker locker(&m_run->lock);
        m_run->job = nullptr;
        // A function still running runs the last step itself once it returns.
        if (m_running && m_run->returned)
            dropped = std::move(m_run->dropped);
    }
    if (dropped)
        dropped();
}

bool Job::start(Work work, std::function<void()> then, std::function<void()> dropped)
{
    if (m_running)
        return false;
    if (m_run) {
        const QMutexLocker locker(&m_run->lock);
        m_run->job = nullptr;
    }
    m_run = std::make_shared<Run>();
    m_run->job = this;
    m_run->dropped = std::move(dropped);
    m_running = true;
    m_then = std::move(then);
    Context context;
    context.m_run = m_run;
    m_watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [work = std::move(work), context] {
        work(context);
        Run &run = *context.m_run;
        std::function<void()> left;
        {
            const QMutexLocker locker(&run.lock);
            run.returned = true;
            if (!run.job)
                left = std::move(run.dropped);
        }
        if (left)
            left();
    }));
    return true;
}

void Job::cancel()
{
    if (m_run)
        m_run->cancel = true;
}

bool Job::isCancelled() const { return m_run && m_run->cancel; }

void Job::wait() { m_watcher.waitForFinished(); }

QList<Job *> runningJobsUnder(const QObject *root)
{
    QList<Job *> running;
    for (Job *job : root->findChildren<Job *>()) {
        if (job->isRunning())
            running << job;
    }
    return running;
}
