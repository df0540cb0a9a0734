#pragma once
// A stand-in for /proc in a temporary folder, for the process listing's
// procRoot seam: one folder per process holding what the kernel shows there
// ("exe", "stat", and "cwd" and "cmdline" where a test gives them), for the kinds of process a real machine has.
#include <QString>
#include <QTemporaryDir>

class FakeProc
{
public:
    QString path() const { return m_dir.path(); }

    // A process running the program at exe (the link may dangle), child of ppid.
    void process(qint64 pid, const QString &exe, qint64 ppid = 1) const;
    // The same, working in cwd and started with args (after the program's name).
    void process(qint64 pid, const QString &exe, const QString &cwd, const QStringList &args) const;
    // A kernel thread: a stat, no exe link at all.
    void kernelThread(qint64 pid, const QString &comm) const;
    // A process of another user: an exe entry that is there but cannot be
    // read as a link (here a plain file), and a readable stat.
    void otherUser(qint64 pid, const QString &comm, qint64 ppid = 1) const;
    // A process that ended and waits for its parent: no exe link, state Z.
    void zombie(qint64 pid, const QString &comm, qint64 ppid = 1) const;
    // Writes pid's stat line; comm is cut to the kernel's 15 characters.
    void stat(qint64 pid, const QString &comm, char state, qint64 ppid) const;

private:
    QTemporaryDir m_dir;
};
