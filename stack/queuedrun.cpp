#include "stack/queuedrun.h"

#include <QPointer>
#include <QTimer>

#include <utility>

QueuedRun::QueuedRun(std::function<void(const QStringList &)> job, QObject *parent)
    : QObject(parent), m_job(std::move(job))
{}

void QueuedRun::request(const QString &name)
{
    if (!m_pending.contains(name))
        m_pending << name;
    // A run under way takes up what came meanwhile once it has ended.
    if (!m_running)
        queue();
}

void QueuedRun::queue()
{
    if (m_queued)
        return;
    m_queued = true;
    QTimer::singleShot(0, this, &QueuedRun::run);
}

void QueuedRun::run()
{
    m_queued = false;
    if (m_pending.isEmpty())
        return;
    const QStringList names = std::exchange(m_pending, {});
    m_running = true;
    // The job may wait in event loops of its own, where this object can go.
    const QPointer<QueuedRun> self(this);
    m_job(names);
    if (!self)
        return;
    m_running = false;
    if (!m_pending.isEmpty())
        queue();
}
