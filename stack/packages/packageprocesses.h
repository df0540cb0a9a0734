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
    // Provably the package's: it may be signalled. Otherwise it may as well
    // be another installed package's and is never signalled, though it keeps
    // the package's files from being touched.
    bool own = false;
};

// The running processes of package softname: those whose executable name is
// one of its description's process names and which may be its own. A
// process is provably the package's by the one proof every road asks
// (runstate): one of its own programs (run from its folder, or a machine's
// program that names a file of its folder), the server its pid file names
// by its record or those ties; or else when the nearest of its ancestors
// that tells either way (a server's master, say) is the package's. It is
// another package's, and left out, when the same tells for another
// installed package. The rest that runs from under the install root (its
// program there, or working there) may be any package's: it is in, not
// own. What runs from outside the root and descends from none of these is
// left out. procRoot is a test seam.
QVector<Process> running(const QString &softname, const QString &procRoot = QStringLiteral("/proc"));

// "<fullname> was not <done>: it still runs (<program>, pid N)".
QString stillRunsLine(const QString &fullname, const QString &done, const Process &process);

} // namespace packageprocesses
