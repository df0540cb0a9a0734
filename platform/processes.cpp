#include "platform/processes.h"

#include <QFile>
#include <QHash>
#include <QProcess>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

bool isPid(const char *s)
{
    if (!*s)
        return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

struct Stat
{
    const char *comm = nullptr; // inside buf, not terminated
    int commLength = 0;
    char state = 0;
    qint64 ppid = 0;
    char buf[512];
};

// Reads PID/stat under the open /proc folder: the command name between the
// first "(" and the last ")", the state letter and the parent id after it.
bool readStat(int procFd, const char *pid, Stat &st)
{
    char path[48];
    std::snprintf(path, sizeof path, "%s/stat", pid);
    const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t n = ::read(fd, st.buf, sizeof st.buf - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    st.buf[n] = 0;
    const char *open = std::strchr(st.buf, '(');
    const char *close = std::strrchr(st.buf, ')');
    if (!open || !close || close < open || close + 2 >= st.buf + n)
        return false;
    st.comm = open + 1;
    st.commLength = int(close - open - 1);
    st.state = close[2];
    st.ppid = std::strtoll(close + 3, nullptr, 10);
    return true;
}

// Calls f(procFd, pid) for every process folder under procRoot.
template<typename F> void forEachPid(const QString &procRoot, F f)
{
    DIR *d = ::opendir(QFile::encodeName(procRoot).constData());
    if (!d)
        return;
    const int procFd = ::dirfd(d);
    while (dirent *e = ::readdir(d)) {
        if (isPid(e->d_name))
            f(procFd, e->d_name);
    }
    ::closedir(d);
}

// The executable name of one process; name points into link or st.buf.
struct ProcessName
{
    char link[4096];
    Stat st;
    const char *name = nullptr;
    int size = 0;
};

// Reads the executable name of the process folder pid under the open /proc
// folder. False for a zombie or a process that is gone.
bool readName(int procFd, const char *pid, ProcessName &out)
{
    char path[48];
    std::snprintf(path, sizeof path, "%s/exe", pid);
    ssize_t n = ::readlinkat(procFd, path, out.link, sizeof out.link);
    if (n > 0) {
        // An executable replaced on disk reads "<path> (deleted)".
        static const char deleted[] = " (deleted)";
        const int dl = int(sizeof deleted - 1);
        if (n > dl && std::memcmp(out.link + n - dl, deleted, dl) == 0)
            n -= dl;
        const char *slash = static_cast<const char *>(memrchr(out.link, '/', size_t(n)));
        out.name = slash ? slash + 1 : out.link;
        out.size = int(out.link + n - out.name);
        return true;
    }
    // No readable link: a zombie (left out), a kernel thread or a process
    // of another user (its short command name stands in).
    if (!readStat(procFd, pid, out.st) || out.st.state == 'Z' || out.st.state == 'X')
        return false;
    out.name = out.st.comm;
    out.size = out.st.commLength;
    return true;
}

QString decoded(const ProcessName &n) { return QFile::decodeName(QByteArray::fromRawData(n.name, n.size)); }

} // namespace

QStringList processNames(const QString &procRoot)
{
    QStringList names;
    forEachPid(procRoot, [&](int procFd, const char *pid) {
        ProcessName n;
        if (readName(procFd, pid, n))
            names << decoded(n);
    });
    return names;
}

QString processName(qint64 pid, const QString &procRoot)
{
    if (pid <= 0)
        return QString();
    const int procFd = ::open(QFile::encodeName(procRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return QString();
    ProcessName n;
    const bool found = readName(procFd, QByteArray::number(pid).constData(), n);
    ::close(procFd);
    return found ? decoded(n) : QString();
}

QList<qint64> processTree(qint64 pid, const QString &procRoot)
{
    QMultiHash<qint64, qint64> children;
    forEachPid(procRoot, [&](int procFd, const char *entry) {
        Stat st;
        if (readStat(procFd, entry, st))
            children.insert(st.ppid, std::strtoll(entry, nullptr, 10));
    });
    QList<qint64> tree{pid};
    for (int k = 0; k < tree.size(); ++k) {
        const QList<qint64> kids = children.values(tree.at(k));
        for (qint64 c : kids)
            if (!tree.contains(c))
                tree << c;
    }
    return tree;
}

QList<qint64> selfAndAncestors(qint64 self, const QString &procRoot)
{
    QList<qint64> chain;
    const int procFd = ::open(QFile::encodeName(procRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (qint64 p = self > 0 ? self : qint64(::getpid()); p > 1 && !chain.contains(p);) {
        chain << p;
        Stat st;
        if (procFd < 0 || !readStat(procFd, QByteArray::number(p).constData(), st))
            break;
        p = st.ppid;
    }
    if (procFd >= 0)
        ::close(procFd);
    chain << 1;
    return chain;
}

qint64 parsePid(const QString &text)
{
    // "0", "-1" or "" must never reach kill(), where they would address a
    // process group or every process; "047" or " 47 " is no pid a server writes.
    if (text.isEmpty() || text.size() > 10 || text.at(0) < QLatin1Char('1') || text.at(0) > QLatin1Char('9'))
        return 0;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    const qint64 n = text.toLongLong();
    return n <= INT_MAX ? n : 0;
}

bool killProcessTree(const QString &pid)
{
    const qint64 n = parsePid(pid);
    if (n <= 0)
        return false;
    const QList<qint64> tree = processTree(n);
    bool gone = true;
    for (qint64 p : tree) {
        if (::kill(pid_t(p), SIGKILL) != 0 && errno != ESRCH && p == n)
            gone = false;
    }
    return gone;
}

QString shellProgram() { return QStringLiteral("/bin/sh"); }

QStringList shellArguments(const QString &command) { return {QStringLiteral("-c"), command}; }

void startShell(QProcess &p, const QString &command) { p.start(shellProgram(), shellArguments(command)); }

} // namespace platform
