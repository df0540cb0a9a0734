#pragma once
// Processes of the host: the snapshot of executable names, the kill of a
// process tree, the shell that runs a package's stop command, and the start
// of a program that is not waited for.
#include <QString>
#include <QStringList>

class QProcess;

namespace platform {

// The executable file name of every running process, in /proc order: the file
// name of /proc/PID/exe, or the short command name when that link cannot be
// read. Zombies are left out. procRoot is a test seam.
QStringList processNames(const QString &procRoot = QStringLiteral("/proc"));

// The ids of pid and of all its descendants, parents before children.
QList<qint64> processTree(qint64 pid, const QString &procRoot = QStringLiteral("/proc"));

// Kills the process whose id is the text pid and all its descendants at once
// (SIGKILL). pid must be a positive decimal number; anything else kills
// nothing. True when the process is gone afterwards (it was killed, or no
// such process existed); false for an invalid id or a refused kill.
bool killProcessTree(const QString &pid);

// The program and arguments that run command through the system shell.
QString shellProgram();
QStringList shellArguments(const QString &command);
// Starts command through the shell on p; not waited for.
void startShell(QProcess &p, const QString &command);

} // namespace platform
