#include "support/pipefeeder.h"

#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PipeFeeder::PipeFeeder(const QString &path, const QByteArray &bytes, int firstPart) : m_path(QFile::encodeName(path))
{
    ::mkfifo(m_path.constData(), 0600);
    // Read-write, so the open does not wait for a reader.
    const int fd = ::open(m_path.constData(), O_RDWR);
    // Opened now, so the rest can be drained even once the name is gone.
    m_drain = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK);
    m_thread = std::thread([this, fd, bytes, firstPart] {
        writeAll(fd, bytes.left(firstPart));
        while (!m_released)
            QThread::msleep(5);
        writeAll(fd, bytes.mid(firstPart));
        ::close(fd);
        m_done = true;
    });
}

PipeFeeder::~PipeFeeder()
{
    release();
    char buf[4096];
    while (!m_done) {
        if (::read(m_drain, buf, sizeof buf) <= 0)
            QThread::msleep(5);
    }
    ::close(m_drain);
    m_thread.join();
}

void PipeFeeder::writeAll(int fd, const QByteArray &b)
{
    for (qsizetype at = 0; at < b.size();) {
        const ssize_t n = ::write(fd, b.constData() + at, size_t(b.size() - at));
        if (n <= 0)
            return;
        at += n;
    }
}
