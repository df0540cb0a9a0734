#include "stack/packages/stopapp.h"

#include "platform/platform.h"
#include "platform/processes.h"
#include "stack/control/appcontrol.h"
#include "stack/log.h"
#include "stack/net/packageinfo.h"
#include "stack/paths.h"
#include "stack/control/runstate.h"
#include "stack/control/servicecontrol.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stopapp {

namespace {
const QString kStopped = QStringLiteral("Stopped");
}

Choice choose(const QString &softname)
{
    Choice c;
    if (AppControl::servicesMode()) {
        if (!platform::isAdministrator()) {
            c.way = Way::NotAllowed;
            return c;
        }
        c.command = getCmd(softname, true, kStopped);
        c.way = AppControl::serviceKeyword(c.command) ? Way::Service : Way::Command;
        return c;
    }
    c.command = getCmd(softname, false, kStopped);
    c.way = c.command.contains(QLatin1String("get_pid")) ? Way::PidFile : Way::Command;
    return c;
}

void stopApp(const QString &softname, ServiceControl &services)
{
    const Choice c = choose(softname);
    switch (c.way) {
    case Way::NotAllowed:
        logLine(QStringLiteral("To Start Apache Service ZELVO need be run in Adminstrator Mode."));
        break;
    case Way::Service:
        stopAppService(softname, services);
        break;
    case Way::PidFile:
        killAppByPidFile(softname);
        break;
    case Way::Command:
        runCommand(c.command);
        break;
    }
}

void stopAppService(const QString &softname, ServiceControl &services)
{
    services.stopService(PackageInfo::cached(softname).zelstart());
}

void stopApp(const QString &softname)
{
    ServiceControl services;
    stopApp(softname, services);
}

void stopAppService(const QString &softname)
{
    ServiceControl services;
    stopAppService(softname, services);
}

namespace {
const qint64 kPidFileLimit = 64; // a pid file holds one number and a line end

// The content of the pid file at path when it is one: a regular file (a
// link is none) holding pid numbers (the first line decides) or nothing,
// white space aside.
bool readPidFile(const QString &path, QByteArray *content)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    QByteArray bytes(int(kPidFileLimit) + 1, '\0');
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kPidFileLimit)
        n = ::read(fd, bytes.data(), size_t(bytes.size()));
    ::close(fd);
    if (n < 0 || n > kPidFileLimit)
        return false;
    bytes.truncate(int(n));
    for (const char c : qAsConst(bytes)) {
        if ((c < '0' || c > '9') && c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    *content = bytes;
    return true;
}
} // namespace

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
    if (!readPidFile(pidFile, &content)) {
        logLine(QStringLiteral("%1 could not be read as a pid file; it was left as it is.")
                        .arg(QDir::toNativeSeparators(pidFile)));
        return false;
    }
    // Kill first: the pid file goes only once the server is gone, so that a
    // row cannot show "Stopped" for a server that still runs. A stale pid
    // file (no process of the app behind it) just goes.
    const qint64 pid = AppControl::pidToKill(content, info.process());
    if (pid > 0 && !platform::killProcessTree(pid))
        return false;
    QFile::remove(pidFile);
    return true;
}

void runCommand(const QString &command)
{
    QProcess::startDetached(platform::shellProgram(), platform::shellArguments(command));
}

} // namespace stopapp
