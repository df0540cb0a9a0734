#pragma once
// Which processes of an installed package run now, whatever their pid files
// and the main window's rows say: a removal or an update must not delete or
// unpack anything under a server that still runs.
#include <QString>
#include <QVector>

namespace packageprocesses {

struct Process
{
    qint64 pid = 0;
    QString program; // its executable name
};

// The running processes of package softname: those whose executable name is
// one of its description's process names and which belong to it. A process
// belongs to the install root when its program, or else its working folder,
// lies under the root (the package's own servers run from its folder or in
// it; a machine's own server program runs in the install root or in the
// package's folder). Of the root, the process is the package's unless that
// place lies in the folder of another installed package (another version of
// the same server, say) or another package's pid file names it. procRoot is
// a test seam.
QVector<Process> running(const QString &softname, const QString &procRoot = QStringLiteral("/proc"));

// "<fullname> was not <done>: it still runs (<program>, pid N)".
QString stillRunsLine(const QString &fullname, const QString &done, const Process &process);

} // namespace packageprocesses
