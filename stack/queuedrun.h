#pragma once
// A job that runs once control is back in the event loop, never inside the
// handler that asks for it, and never twice at a time. A request names what
// it is for (a PHP package, say); the job gets every name asked for since its
// last run began. A request while the job runs gives one more run once that
// one has ended (the running one may have read its input before the request
// changed it); any number of requests meanwhile give that one run.
//     QueuedRun restarts([](const QStringList &names) { ... });
//     restarts.request("php82"); // returns at once
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QueuedRun : public QObject
{
    Q_OBJECT
public:
    explicit QueuedRun(std::function<void(const QStringList &names)> job, QObject *parent = nullptr);

    void request(const QString &name);
    bool running() const { return m_running; }
    // No run under way and none due: every request so far has had its run.
    bool idle() const { return !m_running && m_pending.isEmpty(); }

private:
    void queue();
    void run();

    std::function<void(const QStringList &)> m_job;
    QStringList m_pending; // asked for since the last run began
    bool m_queued = false;
    bool m_running = false;
};
