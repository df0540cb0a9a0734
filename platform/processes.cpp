#include "platform/processes.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>

#include <cerrno>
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

// Reads /proc/PID/stat: the command name between the first "(" and the last
// ")" and the state letter after it; fills ppid too. False when unreadable.
bool readStat(const QByteArray &dir, QByteArray *comm, char *state, qint64 *ppid)
{
    const int fd = ::open((dir + "/stat").constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    buf[n] = 0;
    const QByteArray text(buf, int(n));
    const int open = text.indexOf('(');
    const int close = text.lastIndexOf(')');
    if (open < 0 || close < open || close + 2 >= text.size())
        return false;
    if (comm)
        *comm = text.mid(open + 1, close - open - 1);
    if (state)
        *state = text.at(close + 2);
    if (ppid) {
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        *ppid = rest.size() > 1 ? rest.at(1).toLongLong() : 0;
    }
    return true;
}

template <typename F> void forEachPidDir(const QString &procRoot, F f)
{
    const QByteArray root = QFile::encodeName(procRoot);
    DIR *d = ::opendir(root.constData());
    if (!d)
        return;
    while (dirent *e = ::readdir(d)) {
        if (isPid(e->d_name))
            f(QByteArray(e->d_name), root + '/' + e->d_name);
    }
    ::closedir(d);
}

} // namespace

QStringList processNames(const QString &procRoot)
{
    QStringList names;
    forEachPidDir(procRoot, [&](const QByteArray &, const QByteArray &dir) {
        char link[4096];
        const ssize_t n = ::readlink((dir + "/exe").constData(), link, sizeof link);
        if (n > 0) {
            QByteArray target(link, int(n));
            // An executable replaced on disk reads "<path> (deleted)".
            if (target.endsWith(" (deleted)"))
                target.chop(10);
            names << QFile::decodeName(target.mid(target.lastIndexOf('/') + 1));
            return;
        }
        // No readable link: a zombie (left out), a kernel thread or a process
        // of another user (its short command name stands in).
        QByteArray comm;
        char state = 0;
        if (readStat(dir, &comm, &state, nullptr) && state != 'Z')
            names << QFile::decodeName(comm);
    });
    return names;
}

QList<qint64> processTree(qint64 pid, const QString &procRoot)
{
    QMultiHash<qint64, qint64> children;
    forEachPidDir(procRoot, [&](const QByteArray &name, const QByteArray &dir) {
        qint64 ppid = 0;
        if (readStat(dir, nullptr, nullptr, &ppid))
            children.insert(ppid, name.toLongLong());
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

bool killProcessTree(const QString &pid)
{
    // Only a plain positive decimal: "0", "-1" or "" must never reach kill(),
    // where they would address a process group or every process.
    if (pid.isEmpty() || pid.size() > 18)
        return false;
    for (const QChar c : pid)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const qint64 n = pid.toLongLong();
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

void startShell(QProcess &p, const QString &command) { p.start(shellProgram(), shellArguments(command)); }

bool startDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

} // namespace platform
