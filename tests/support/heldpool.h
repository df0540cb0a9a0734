#pragma once
// Holds the only worker thread of the global pool until released, so that a
// job started meanwhile waits: a test can act while a job is known to run.
#include <QSemaphore>
#include <QThreadPool>

struct HeldPool
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    QSemaphore release;
    HeldPool()
    {
        pool->setMaxThreadCount(1);
        pool->start([this] { release.acquire(); });
    }
    ~HeldPool()
    {
        release.release();
        pool->waitForDone();
        pool->setMaxThreadCount(threads);
    }
};
