#include "widgets/closequestion.h"

#include "stack/job.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QSet>
#include <QWidget>

namespace {
const QString kWatchName = QStringLiteral("jobsEndWatch");

// Deletes its window once no job under it runs; looks again after each end.
class JobsEndWatch : public QObject
{
public:
    explicit JobsEndWatch(QWidget *window) : QObject(window), m_window(window) { setObjectName(kWatchName); }

    void check()
    {
        const QList<Job *> running = runningJobsUnder(m_window);
        if (running.isEmpty()) {
            m_window->deleteLater();
            return;
        }
        for (Job *job : running) {
            if (m_watched.contains(job))
                continue;
            m_watched.insert(job);
            // Queued, so that whatever the job's end starts is under way when the window looks again.
            connect(job, &Job::finished, this, &JobsEndWatch::check, Qt::QueuedConnection);
            // A job may go with its owner before it ends; queued as well, so
            // that nothing runs while the window itself is being destroyed.
            connect(
                    job, &QObject::destroyed, this,
                    [this, job] {
                        m_watched.remove(job);
                        check();
                    },
                    Qt::QueuedConnection);
        }
    }

private:
    QWidget *m_window;
    QSet<Job *> m_watched;
};
} // namespace

bool confirmCloseDuringDownload(QWidget *parent, const QString &text)
{
    const QString title = QCoreApplication::translate(parent->metaObject()->className(), "Downloading is in progress.");
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool hideUntilJobsEnd(QWidget *window)
{
    if (goingAfterJobs(window))
        return true;
    if (runningJobsUnder(window).isEmpty())
        return false;
    window->hide();
    (new JobsEndWatch(window))->check();
    return true;
}

bool goingAfterJobs(const QWidget *window)
{
    return window->findChild<QObject *>(kWatchName, Qt::FindDirectChildrenOnly) != nullptr;
}
