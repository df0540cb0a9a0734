#include "platform/processes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QProcess>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// The length of a folder name that is a process id (digits only), else 0.
size_t pidLength(const char *s)
{
    size_t n = 0;
    for (; s[n]; ++n)
        if (s[n] < '0' || s[n] > '9' || n >= 16)
            return 0;
    return n;
}

// "PID/file" in a buffer on the stack, without a formatting call: the scan
// builds two of these for every process on every tick.
struct ProcPath
{
    char buf[32];
    size_t pidLength = 0;
    explicit ProcPath(const char *pid, size_t length) : pidLength(length)
    {
        std::memcpy(buf, pid, length);
        buf[length] = 0;
    }
    const char *operator()(const char (&file)[5]) { return with(file, 5); }
    const char *operator()(const char (&file)[6]) { return with(file, 6); }

private:
    const char *with(const char *file, size_t size)
    {
        std::memcpy(buf + pidLength, file, size);
        return buf;
    }
};

struct Stat
{
    const char *comm = nullptr; // inside buf, not terminated
    int commLength = 0;
    char state = 0;
    qint64 ppid = 0;
    qint64 session = 0;
    char buf[512];
};

// Reads PID/stat under the open /proc folder: the command name between the
// first "(" and the last ")", the state letter and the parent id after it.
bool readStat(int procFd, ProcPath &path, Stat &st)
{
    const int fd = ::openat(procFd, path("/stat"), O_RDONLY | O_CLOEXEC);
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
    // "S PPID PGRP SESSION ..." after the name.
    char *end = nullptr;
    st.ppid = std::strtoll(close + 3, &end, 10);
    std::strtoll(end, &end, 10); // the process group
    st.session = std::strtoll(end, nullptr, 10);
    return true;
}

bool readStat(int procFd, qint64 pid, Stat &st)
{
    const QByteArray text = QByteArray::number(pid);
    ProcPath path(text.constData(), size_t(text.size()));
    return readStat(procFd, path, st);
}

// Calls f(procFd, path, inode) for every process folder under procRoot.
template<typename F> void forEachPid(const QString &procRoot, F f)
{
    DIR *d = ::opendir(QFile::encodeName(procRoot).constData());
    if (!d)
        return;
    const int procFd = ::dirfd(d);
    while (dirent *e = ::readdir(d)) {
        if (const size_t n = pidLength(e->d_name)) {
            ProcPath path(e->d_name, n);
            f(procFd, path, quint64(e->d_ino));
        }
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

// The length of a link target read from /proc without the mark the kernel
// adds when the file or folder is gone: "<path> (deleted)".
ssize_t withoutDeletedMark(const char *link, ssize_t n)
{
    static const char deleted[] = " (deleted)";
    const ssize_t dl = ssize_t(sizeof deleted - 1);
    return n > dl && std::memcmp(link + n - dl, deleted, size_t(dl)) == 0 ? n - dl : n;
}

enum class Found {
    Name,
    NoExecutable, // the exe link is missing: a kernel thread, a zombie, a process that just ended
    Nothing, // no name to be had (a zombie of another user, a stat that cannot be read)
};

// Reads the executable name of the process folder at path under the open
// /proc folder. A process without an executable file has no exe link; its
// stat is not read. A link that is there but cannot be read (a process of
// another user) gives the short command name from stat instead.
Found readName(int procFd, ProcPath &path, ProcessName &out)
{
    ssize_t n = ::readlinkat(procFd, path("/exe"), out.link, sizeof out.link);
    if (n > 0) {
        n = withoutDeletedMark(out.link, n);
        const char *slash = static_cast<const char *>(memrchr(out.link, '/', size_t(n)));
        out.name = slash ? slash + 1 : out.link;
        out.size = int(out.link + n - out.name);
        return Found::Name;
    }
    if (n < 0 && errno == ENOENT)
        return Found::NoExecutable;
    if (!readStat(procFd, path, out.st) || out.st.state == 'Z' || out.st.state == 'X')
        return Found::Nothing;
    out.name = out.st.comm;
    out.size = out.st.commLength;
    return Found::Name;
}

} // namespace

ProcessScanner::ProcessScanner(const QString &procRoot) : m_root(procRoot) {}

QByteArray ProcessScanner::listing()
{
    QByteArray listing;
    listing.reserve(8192);
    m_next.clear();
    ProcessName n;
    forEachPid(m_root, [&](int procFd, ProcPath &path, quint64 inode) {
        const std::pair<quint64, quint64> folder(std::strtoull(path.buf, nullptr, 10), inode);
        const Found found = std::binary_search(m_noExe.cbegin(), m_noExe.cend(), folder) ? Found::NoExecutable
                                                                                         : readName(procFd, path, n);
        if (found == Found::Name) {
            listing.append(n.name, n.size);
            listing.append('\n');
        } else if (found == Found::NoExecutable) {
            m_next.push_back(folder);
        }
    });
    std::sort(m_next.begin(), m_next.end());
    m_noExe.swap(m_next);
    return listing;
}

QByteArray processListing(const QString &procRoot) { return ProcessScanner(procRoot).listing(); }

QStringList processNames(const QString &procRoot)
{
    QStringList names = QFile::decodeName(processListing(procRoot)).split(QLatin1Char('\n'));
    names.removeLast(); // after the last "\n"
    return names;
}

QString processName(qint64 pid, const QString &procRoot)
{
    if (pid <= 0)
        return QString();
    const int procFd = ::open(QFile::encodeName(procRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return QString();
    const QByteArray text = QByteArray::number(pid);
    ProcPath path(text.constData(), size_t(text.size()));
    ProcessName n;
    const bool found = readName(procFd, path, n) == Found::Name;
    ::close(procFd);
    return found ? QFile::decodeName(QByteArray(n.name, n.size)) : QString();
}

namespace {
// The target of the link at path under the open /proc folder, without the
// kernel's " (deleted)" mark; empty when it cannot be read.
QByteArray linkTarget(int procFd, const char *path)
{
    char buf[4096];
    const ssize_t n = ::readlinkat(procFd, path, buf, sizeof buf);
    return n > 0 ? QByteArray(buf, int(withoutDeletedMark(buf, n))) : QByteArray();
}
} // namespace

QVector<ProcessPlace> processesNamed(const QStringList &names, const QString &procRoot)
{
    QVector<ProcessPlace> out;
    if (names.isEmpty())
        return out;
    ProcessName n;
    forEachPid(procRoot, [&](int procFd, ProcPath &path, quint64) {
        if (readName(procFd, path, n) != Found::Name)
            return;
        const QString name = QFile::decodeName(QByteArray(n.name, n.size));
        if (!names.contains(name))
            return;
        ProcessPlace place;
        place.pid = std::strtoll(path.buf, nullptr, 10);
        place.name = name;
        place.program = linkTarget(procFd, path("/exe"));
        place.workingFolder = linkTarget(procFd, path("/cwd"));
        out.append(place);
    });
    return out;
}

ProcessPlace processPlace(qint64 pid, const QString &procRoot)
{
    ProcessPlace place;
    if (pid <= 0)
        return place;
    const int procFd = ::open(QFile::encodeName(procRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return place;
    const QByteArray text = QByteArray::number(pid);
    ProcPath path(text.constData(), size_t(text.size()));
    ProcessName n;
    if (readName(procFd, path, n) == Found::Name) {
        place.pid = pid;
        place.name = QFile::decodeName(QByteArray(n.name, n.size));
        place.program = linkTarget(procFd, path("/exe"));
        place.workingFolder = linkTarget(procFd, path("/cwd"));
    }
    ::close(procFd);
    return place;
}

bool processRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return false;
    Stat st;
    const bool found = readStat(procFd, pid, st);
    ::close(procFd);
    return found && st.state != 'Z' && st.state != 'X';
}

bool waitForExit(qint64 pid, int ms)
{
    QDeadlineTimer deadline(ms);
    while (processRunning(pid)) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return false;
        QThread::msleep(ulong(qMin<qint64>(left, 20)));
    }
    return true;
}

QList<qint64> processTree(qint64 pid, const QString &procRoot)
{
    QMultiHash<qint64, qint64> children;
    forEachPid(procRoot, [&](int procFd, ProcPath &path, quint64) {
        Stat st;
        if (readStat(procFd, path, st))
            children.insert(st.ppid, std::strtoll(path.buf, nullptr, 10));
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

qint64 processStartTicks(qint64 pid, const QString &procRoot)
{
    if (pid <= 0)
        return -1;
    const int procFd = ::open(QFile::encodeName(procRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return -1;
    Stat st;
    const bool found = readStat(procFd, pid, st);
    ::close(procFd);
    if (!found || st.state == 'Z' || st.state == 'X')
        return -1;
    // After the name: the state (field 3) and 18 numbers up to the start time (field 22).
    const char *p = st.comm + st.commLength + 2;
    for (int field = 3; field < 22; ++field) {
        p = std::strchr(p, ' ');
        if (!p)
            return -1;
        ++p;
    }
    char *end = nullptr;
    const long long ticks = std::strtoll(p, &end, 10);
    return end != p && ticks >= 0 ? qint64(ticks) : -1;
}

qint64 processSession(qint64 pid, const QString &procRoot)
{
    if (pid <= 0)
        return 0;
    const int procFd = ::open(QFile::encodeName(procRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return 0;
    Stat st;
    const bool found = readStat(procFd, pid, st);
    ::close(procFd);
    return found && st.state != 'Z' && st.state != 'X' ? st.session : 0;
}

QByteArray bootId()
{
    QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return f.open(QIODevice::ReadOnly) ? f.read(64).trimmed() : QByteArray();
}

QList<QByteArray> processArguments(qint64 pid, const QString &procRoot)
{
    QList<QByteArray> arguments;
    if (pid <= 0)
        return arguments;
    QFile f(procRoot + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/cmdline"));
    if (!f.open(QIODevice::ReadOnly))
        return arguments;
    // A command line is at most a few pages; one far longer is cut.
    QByteArray text = f.read(256 * 1024);
    if (text.endsWith('\0'))
        text.chop(1);
    if (!text.isEmpty())
        arguments = text.split('\0');
    return arguments;
}

QByteArray processProgram(qint64 pid, const QString &procRoot)
{
    if (pid <= 0)
        return QByteArray();
    const int procFd = ::open(QFile::encodeName(procRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return QByteArray();
    const QByteArray exe = QByteArray::number(pid) + "/exe";
    const QByteArray program = linkTarget(procFd, exe.constData());
    ::close(procFd);
    return program;
}

QList<qint64> sessionMembers(qint64 session, const QString &procRoot)
{
    QList<qint64> members;
    if (session <= 1)
        return members;
    forEachPid(procRoot, [&](int procFd, ProcPath &path, quint64) {
        Stat st;
        if (readStat(procFd, path, st) && st.session == session && st.state != 'Z' && st.state != 'X')
            members << std::strtoll(path.buf, nullptr, 10);
    });
    return members;
}

QList<qint64> selfAndAncestors(qint64 self, const QString &procRoot)
{
    QList<qint64> chain;
    const int procFd = ::open(QFile::encodeName(procRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (qint64 p = self > 0 ? self : qint64(::getpid()); p > 1 && !chain.contains(p);) {
        chain << p;
        Stat st;
        if (procFd < 0 || !readStat(procFd, p, st))
            break;
        p = st.ppid;
    }
    if (procFd >= 0)
        ::close(procFd);
    chain << 1;
    return chain;
}

namespace {
// The processes this one's pidfds name ("Pid:" in their fdinfo).
QSet<qint64> heldByPidfd()
{
    QSet<qint64> held;
    DIR *d = ::opendir("/proc/self/fd");
    if (!d)
        return held;
    char link[64];
    while (dirent *e = ::readdir(d)) {
        if (!pidLength(e->d_name))
            continue;
        const ssize_t n = ::readlinkat(::dirfd(d), e->d_name, link, sizeof link - 1);
        if (n <= 0)
            continue;
        link[n] = 0;
        if (std::strcmp(link, "anon_inode:[pidfd]") != 0)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + QLatin1String(e->d_name));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : info.readAll().split('\n'))
            if (line.startsWith("Pid:"))
                held.insert(line.mid(4).trimmed().toLongLong());
    }
    ::closedir(d);
    return held;
}

// The ended children of this process (zombies).
QList<qint64> endedChildren()
{
    QList<qint64> ended;
    const qint64 self = ::getpid();
    forEachPid(QStringLiteral("/proc"), [&](int procFd, ProcPath &path, quint64) {
        Stat st;
        if (readStat(procFd, path, st) && st.ppid == self && st.state == 'Z')
            ended << std::strtoll(path.buf, nullptr, 10);
    });
    return ended;
}

// An ended child is said on a pipe that the event loop reads: the handler
// itself may do nothing but write.
int g_childPipe[2] = {-1, -1};
struct sigaction g_oldChild;

void onChild(int sig, siginfo_t *info, void *context)
{
    const int saved = errno;
    const char c = 1;
    (void)!::write(g_childPipe[1], &c, 1);
    errno = saved;
    // A handler set before this one (another library's) still sees it.
    if (g_oldChild.sa_flags & SA_SIGINFO) {
        if (g_oldChild.sa_sigaction)
            g_oldChild.sa_sigaction(sig, info, context);
    } else if (g_oldChild.sa_handler != SIG_DFL && g_oldChild.sa_handler != SIG_IGN) {
        g_oldChild.sa_handler(sig);
    }
}
} // namespace

int reapAdopted()
{
    const QList<qint64> ended = endedChildren();
    if (ended.isEmpty())
        return 0;
    const QSet<qint64> held = heldByPidfd();
    int reaped = 0;
    for (qint64 pid : ended) {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        if (!held.contains(pid) && ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG) == 0 && info.si_pid == pid)
            ++reaped;
    }
    return reaped;
}

bool adoptedChild(qint64 pid)
{
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return false;
    Stat st;
    const bool child = readStat(procFd, pid, st) && st.ppid == ::getpid();
    ::close(procFd);
    return child && !heldByPidfd().contains(pid);
}

bool adoptOrphans()
{
    static bool adopting = false;
    if (adopting)
        return true;
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0)
        return false;
    adopting = true;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || ::pipe2(g_childPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return true; // handed over all the same; reaped when reapAdopted is called
    struct sigaction sa = {};
    sa.sa_sigaction = onChild;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
    ::sigaction(SIGCHLD, &sa, &g_oldChild);
    auto *notifier = new QSocketNotifier(g_childPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        // Empty the pipe first: a SIGCHLD that comes while reaping writes
        // anew, and the notifier wakes again for it.
        char buf[64];
        for (ssize_t n = 1; n > 0;)
            n = ::read(g_childPipe[0], buf, sizeof buf);
        reapAdopted();
    });
    return true;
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

bool killProcessTree(const QString &pid) { return killProcessTree(parsePid(pid)); }

bool killProcessTree(qint64 n)
{
    if (n <= 0 || n > INT_MAX)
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

void SessionProcess::setupChildProcess()
{
    // Between fork and exec: only async-signal-safe calls.
    ::setsid();
}

void startShell(QProcess &p, const QString &command) { p.start(shellProgram(), shellArguments(command)); }

void letGo(QProcess *p)
{
    p->disconnect();
    if (p->state() == QProcess::NotRunning) {
        p->deleteLater();
        return;
    }
    p->setParent(nullptr);
    // What it prints, on either channel, is still read and dropped:
    // unread, it would pile up in the panel for as long as it runs.
    p->readAllStandardOutput();
    p->readAllStandardError();
    QObject::connect(p, &QProcess::readyReadStandardOutput, p, [p] { p->readAllStandardOutput(); });
    QObject::connect(p, &QProcess::readyReadStandardError, p, [p] { p->readAllStandardError(); });
    QObject::connect(p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), p, &QObject::deleteLater);
}

} // namespace platform
