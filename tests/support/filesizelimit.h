#pragma once
// File-size limits: on this process for as long as an object lives, or on a
// child process from its start.
#include <QProcess>

#include <csignal>
#include <sys/resource.h>

// The limit on this process, with the signal a write past it raises
// ignored, as the programs set it up: the write then fails with EFBIG, as
// on a full disk.

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_ok = ::getrlimit(RLIMIT_FSIZE, &m_before) == 0;
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = m_before;
        limited.rlim_cur = bytes;
        m_ok = m_ok && ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool isSet() const { return m_ok; }

private:
    struct rlimit m_before;
    void (*m_handler)(int) = SIG_DFL;
    bool m_ok = false;
};

// A process under a file-size limit, with the signal a write past it raises
// at its default: what "ulimit -f" gives a program that sets nothing up.
class LimitedProcess : public QProcess
{
public:
    rlim_t bytes = RLIM_INFINITY; // the limit the child starts under

protected:
    void setupChildProcess() override
    {
        struct rlimit limit;
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_DFL);
    }
};
