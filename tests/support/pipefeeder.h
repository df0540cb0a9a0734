#pragma once
// An archive that arrives slowly: a named pipe fed from a thread, the first
// part at once and the rest once released, so a test can act while an
// extraction waits in the middle of the archive.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

class PipeFeeder
{
public:
    PipeFeeder(const QString &path, const QByteArray &bytes, int firstPart);
    // Releases the rest and drains what no reader took, so the thread can end.
    ~PipeFeeder();
    PipeFeeder(const PipeFeeder &) = delete;
    PipeFeeder &operator=(const PipeFeeder &) = delete;

    void release() { m_released = true; }

private:
    static void writeAll(int fd, const QByteArray &b);
    QByteArray m_path;
    int m_drain = -1;
    std::atomic_bool m_released{false}, m_done{false};
    std::thread m_thread;
};
