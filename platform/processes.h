#pragma once
// Processes of the host: the snapshot of executable names, the kill of a
// process tree, the shell that runs a package's stop command, and the start
// of a program that is not waited for.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>

#include <utility>
#include <vector>

namespace platform {

// The executable file name of every running process, in /proc order: the file
// name of /proc/PID/exe, or the short command name from stat when that link is
// there but cannot be read (a process of another user). A process whose link
// is missing has no executable file and is left out without a further read: a
// kernel thread, a zombie, a process that just ended. procRoot is a test seam.
QStringList processNames(const QString &procRoot = QStringLiteral("/proc"));
// The same names as bytes in one buffer, each followed by "\n".
QByteArray processListing(const QString &procRoot = QStringLiteral("/proc"));

// The same listing, scan after scan: a process folder seen without an
// executable file (a kernel thread, a zombie) is not looked at again while
// the same folder stays (same id and inode number; a new process under a
// reused id has a new folder and is read afresh). Most processes of a machine
// are kernel threads, so this spares most of every scan. One thread at a time.
class ProcessScanner
{
public:
    explicit ProcessScanner(const QString &procRoot = QStringLiteral("/proc"));
    QByteArray listing();

private:
    QString m_root;
    // (process id, inode number) of the folders without an executable, sorted.
    std::vector<std::pair<quint64, quint64>> m_noExe, m_next;
};

// The executable file name of process pid by the snapshot's rule; "" when no
// such process exists or it is a zombie.
QString processName(qint64 pid, const QString &procRoot = QStringLiteral("/proc"));

// A running process whose executable is named one of the names asked for,
// with where it runs from: its program and its working folder as real paths
// (as bytes, " (deleted)" dropped when the file or folder is gone since),
// each empty when it cannot be read (a process of another user).
struct ProcessPlace
{
    qint64 pid = 0;
    QString name; // by the snapshot's rule
    QByteArray program;
    QByteArray workingFolder;
};
// The processes whose executable name (the snapshot's rule, compared whole)
// is one of names, in /proc order. Zombies are left out.
QVector<ProcessPlace> processesNamed(const QStringList &names, const QString &procRoot = QStringLiteral("/proc"));
// The same for process pid, whatever its name; pid 0 when no such process
// runs (a zombie included).
ProcessPlace processPlace(qint64 pid, const QString &procRoot = QStringLiteral("/proc"));

// True while the process pid exists and has not yet ended (a zombie counts as ended).
bool processRunning(qint64 pid);
// Blocks the calling (worker) thread until pid has ended or ms have passed;
// true when it ended.
bool waitForExit(qint64 pid, int ms);

// The ids of pid and of all its descendants, parents before children.
QList<qint64> processTree(qint64 pid, const QString &procRoot = QStringLiteral("/proc"));

// When process pid started, in clock ticks since boot (the 22nd field of
// its stat); -1 when no such process runs (a zombie counts as ended). Two
// processes that ever held the same id differ in it.
qint64 processStartTicks(qint64 pid, const QString &procRoot = QStringLiteral("/proc"));
// The session process pid belongs to; 0 when no such process runs (a
// zombie counts as ended).
qint64 processSession(qint64 pid, const QString &procRoot = QStringLiteral("/proc"));
// This boot's id (the kernel's random boot id): process ids and start ticks
// are this boot's only. Empty when it cannot be read.
QByteArray bootId();

// The arguments process pid was started with, its program's name first, as
// bytes; none when they cannot be read (no such process, a kernel thread).
QList<QByteArray> processArguments(qint64 pid, const QString &procRoot = QStringLiteral("/proc"));
// The program process pid runs, its real path as the kernel gives it (as
// bytes, " (deleted)" dropped when the file is gone since); empty when it
// cannot be read (no such process, a process of another user, a kernel
// thread).
QByteArray processProgram(qint64 pid, const QString &procRoot = QStringLiteral("/proc"));

// The live processes (zombies left out) whose session id is session, the
// session's leader included while it runs; none for an id below 2.
QList<qint64> sessionMembers(qint64 session, const QString &procRoot = QStringLiteral("/proc"));

// The id of process self (0: this process) and of each of its ancestors, up
// to and including pid 1.
QList<qint64> selfAndAncestors(qint64 self = 0, const QString &procRoot = QStringLiteral("/proc"));

// Makes this process the one that an orphan among its descendants is handed
// to (Linux's child subreaper): a server that its start command puts in the
// background (it forks, leaves the start's session, its launcher ends) stays
// this process's descendant, which no other process and no reused number can
// be. What is handed over this way is reaped by reapAdopted. False when the
// kernel refused.
bool adoptOrphans();
// Reaps the children of this process that have ended and that no process
// object of this process waits for (those it was handed as orphans): Qt's
// process objects each hold their child by a pidfd, and only a child no
// pidfd of this process names is reaped, so that none of them loses its
// child's end. Returns how many were reaped.
int reapAdopted();

// Whether process pid is a child of this process that no process object of
// this process holds: one handed over as an orphan (adoptOrphans).
bool adoptedChild(qint64 pid);

// The process id a text holds: a plain positive decimal number (digits only,
// no sign, blank or leading zero) within the range of process ids; 0 for
// anything else.
qint64 parsePid(const QString &text);

// Kills the process whose id is the text pid and all its descendants at once
// (SIGKILL). pid must be a plain positive decimal number (parsePid); anything
// else kills nothing. True when the process is gone afterwards (it was
// killed, or no such process existed); false for an invalid id or a refused
// kill.
bool killProcessTree(const QString &pid);
// The same for a pid already parsed; anything but a positive id kills nothing.
bool killProcessTree(qint64 pid);

// A process object whose program leads a session (and process group) of its
// own: a terminal's Ctrl-C or hang-up and a signal the program sends to its
// own group (Apache's master signals its group as it stops) reach neither
// this process nor its other children. Its session id is its process id.
class SessionProcess : public QProcess
{
public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override;
};

// The program and arguments that run command through the system shell.
QString shellProgram();
QStringList shellArguments(const QString &command);
// Starts command through the shell on p; not waited for.
void startShell(QProcess &p, const QString &command);

// A process object whose program still runs is let go instead of destroyed:
// its destructor would kill the program (a server: a database then stops
// uncleanly, Apache's workers outlive their master). The program runs on,
// what it prints is read and dropped, and the object goes once the program
// has ended (at once when it has already).
void letGo(QProcess *p);

} // namespace platform
