#pragma once
// Collects the lines of the log sink while it lives. A line sent from a worker
// thread is collected once the test's event loop has run.
#include <QObject>
#include <QStringList>

class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QStringList &lines() const { return m_lines; }
    void clear() { m_lines.clear(); }

private:
    QObject m_receiver; // lives on the test's thread, so worker lines are queued
    QStringList m_lines;
};
