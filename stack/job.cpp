#include "stack/job.h"

#include <QThreadPool>
#include <QtConcurrent>

bool Job::Context::cancelled() const { return m_job->isCancelled(); }

// The calls are queued on the job, which lives as long as the function runs;
// those still pending when the job goes are dropped with it.
void Job::Context::progress(int value, int maximum) const
{
    Job *job = m_job;
    QMetaObject::invokeMethod(
            job, [job, value, maximum] { emit job->progress(value, maximum); }, Qt::QueuedConnection);
}

void Job::Context::progressBytes(qint64 done, qint64 total) const
{
    const bar::Steps steps = bar::scale(done, total);
    if (m_job->m_shown.pass(steps))
        progress(steps.value, steps.maximum);
}

void Job::Context::line(const QString &text) const
{
    Job *job = m_job;
    QMetaObject::invokeMethod(
            job, [job, text] { emit job->line(text); }, Qt::QueuedConnection);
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

Job::~Job() { wait(); }

bool Job::start(Work work, std::function<void()> then)
{
    if (m_running)
        return false;
    m_cancel = false;
    m_running = true;
    m_then = std::move(then);
    m_shown.reset();
    const Context context(this);
    m_watcher.setFuture(
            QtConcurrent::run(QThreadPool::globalInstance(), [work = std::move(work), context] { work(context); }));
    return true;
}

void Job::cancel() { m_cancel = true; }

bool Job::isCancelled() const { return m_cancel; }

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
