/*
 * Lays out a fake proc tree of per-process folders in a temporary folder. stat writes the one-line
 * stat file, and each of the other methods calls it, differing in the state letter and in what it
 * puts at exe.
 */
#include "fakeproc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void FakeProc::stat(qint64 pid, const QString &comm, char state, qint64 ppid) const
{
    const QString dir = path() + '/' + QString::number(pid);
    QDir().mkpath(dir);
    QFile f(dir + "/stat");
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Fields are pid, comm in parentheses, state, then ppid written twice, as parent and as
    // process group, then fixed fields: pid 42, comm "httpd", state S, ppid 1 gives "42 (httpd) S
    // 1 1 0 0 -1 ...".
    f.write(QByteArray::number(pid) + " (" + comm.left(15).toUtf8() + ") " + state + ' ' + QByteArray::number(ppid) +
            " " + QByteArray::number(ppid) + " 0 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 100\n");
}

void FakeProc::process(qint64 pid, const QString &exe, qint64 ppid) const
{
    stat(pid, QFileInfo(exe).fileName(), 'S', ppid);
    // The target is not checked, so a path that does not exist leaves a dangling link.
    QFile::link(exe, path() + '/' + QString::number(pid) + "/exe");
}

void FakeProc::process(qint64 pid, const QString &exe, const QString &cwd, const QStringList &args) const
{
    process(pid, exe);
    const QString dir = path() + '/' + QString::number(pid);
    QFile::link(cwd, dir + "/cwd");
    QFile f(dir + "/cmdline");
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The program path comes first, then each argument, each ended by a NUL byte.
    for (const QString &arg : QStringList{exe} + args)
        f.write(QFile::encodeName(arg) + '\0');
}

void FakeProc::kernelThread(qint64 pid, const QString &comm) const { stat(pid, comm, 'I', 2); }

void FakeProc::otherUser(qint64 pid, const QString &comm, qint64 ppid) const
{
    stat(pid, comm, 'S', ppid);
    QFile f(path() + '/' + QString::number(pid) + "/exe");
    f.open(QIODevice::WriteOnly);
}

void FakeProc::zombie(qint64 pid, const QString &comm, qint64 ppid) const { stat(pid, comm, 'Z', ppid); }
