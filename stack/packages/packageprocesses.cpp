#include "stack/packages/packageprocesses.h"

#include "platform/processes.h"
#include "stack/control/runstate.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/net/packageinfo.h"
#include "stack/packages/registry.h"
#include "stack/paths.h"

#include <QFile>
#include <QSet>

namespace packageprocesses {

namespace {
// The first folder name below realRoot on the way to place; empty for the
// root itself. place lies within realRoot.
QByteArray topFolder(const QByteArray &realRoot, const QByteArray &place)
{
    const QByteArray below = place.mid(realRoot.endsWith('/') ? realRoot.size() : realRoot.size() + 1);
    return below.left(below.indexOf('/'));
}

// The process that the pid file of package softname names, when it is one
// of names; 0 when none.
qint64 pidFileProcess(const QString &softname, const QStringList &names, const QString &procRoot)
{
    const QString pidText = PackageInfo::load(softname).pid();
    QByteArray content;
    if (pidText.isEmpty() || !runstate::readPidFile(runstate::pidFilePath(pidText), &content))
        return 0;
    return runstate::pidToKill(content, names, procRoot);
}
} // namespace

QVector<Process> running(const QString &softname, const QString &procRoot)
{
    QVector<Process> out;
    const QByteArray realRoot = paths::realPath(QFile::encodeName(rootPath));
    if (realRoot.isEmpty() || !paths::isPlainName(softname))
        return out;
    const QByteArray own = QFile::encodeName(softname);
    const QStringList names = PackageInfo::load(softname).process();
    QSet<QByteArray> others;
    QSet<qint64> othersPids; // what the other packages' pid files name
    for (const QJsonObject &record : registry::records()) {
        const QString name = json::str(record, "name");
        if (name == softname || !paths::isPlainName(name))
            continue;
        others.insert(QFile::encodeName(name));
        if (const qint64 pid = pidFileProcess(name, names, procRoot))
            othersPids.insert(pid);
    }
    // The panel runs in the root too: a description naming it (or what
    // started it) names no server of the package.
    const QList<qint64> panel = platform::selfAndAncestors(0, procRoot);
    for (const platform::ProcessPlace &p : platform::processesNamed(names, procRoot)) {
        if (panel.contains(p.pid))
            continue;
        QByteArray place;
        if (!p.program.isEmpty() && paths::isWithinReal(realRoot, p.program))
            place = p.program;
        else if (!p.workingFolder.isEmpty() && paths::isWithinReal(realRoot, p.workingFolder))
            place = p.workingFolder;
        else
            continue;
        // Run from another package's folder, or named by its pid file: that
        // package's. Run from the root itself, it may be any package's.
        const QByteArray top = topFolder(realRoot, place);
        if (top != own && (others.contains(top) || othersPids.contains(p.pid)))
            continue;
        out.append({p.pid, p.name});
    }
    return out;
}

QString stillRunsLine(const QString &fullname, const QString &done, const Process &process)
{
    return QStringLiteral("%1 was not %2: it still runs (%3, pid %4)")
            .arg(fullname, done, process.program, QString::number(process.pid));
}

} // namespace packageprocesses
