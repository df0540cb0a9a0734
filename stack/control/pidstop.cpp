#include "stack/control/pidstop.h"

#include "platform/processes.h"
#include "stack/control/runstate.h"
#include "stack/log.h"
#include "stack/packageinfo.h"
#include "stack/paths.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace pidstop {

bool killAppByPidFile(const QString &softname)
{
    const PackageInfo info = PackageInfo::cached(softname);
    if (info.pid().isEmpty())
        return false; // no pid path: it would name the install root itself
    const QString pidFile = runstate::pidFilePath(info.pid());
    struct stat st;
    if (::lstat(QFile::encodeName(pidFile).constData(), &st) != 0)
        return false; // no pid file: nothing runs by it
    // The pid path comes from a downloaded description.
    if (!paths::isInsideRoot(pidFile)) {
        logLine(paths::refusedLine(pidFile));
        return false;
    }
    QByteArray content;
    if (!runstate::readPidFile(pidFile, &content)) {
        logLine(QStringLiteral("%1 could not be read as a pid file; it was left as it is.")
                        .arg(QDir::toNativeSeparators(pidFile)));
        return false;
    }
    // Kill first: the pid file goes only once the server is gone, so that a
    // row cannot show "Stopped" for a server that still runs. A stale pid
    // file just goes: no process of the app's own behind it, where another
    // site's server of the same program may now hold the number. One whose
    // process is gone goes too: what its server left of itself runs in the
    // session the file named, which the caller's wait ends or says still
    // runs. One that holds no number yet while the app's own programs run
    // is a server's that has yet to write it: it stays, and so does the row.
    const runstate::OwnPrograms own = runstate::ownPrograms(softname);
    const qint64 pid = runstate::provablyOwnProcess(content, info.process(), own);
    if (pid > 0 && !platform::killProcessTree(pid))
        return false;
    if (runstate::firstPid(content) > 0 || runstate::stale(content, info.process(), own))
        QFile::remove(pidFile);
    return true;
}

} // namespace pidstop
