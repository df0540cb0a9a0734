#include "stack/control/pidstop.h"

#include "platform/processes.h"
#include "stack/control/runstate.h"
#include "stack/control/serverrecords.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/registry.h"
#include "stack/log.h"
#include "stack/packageinfo.h"
#include "stack/paths.h"
#include "stack/timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>

namespace pidstop {

namespace {
// The pid path of the app's description; empty when it names none (the
// path would be the install root itself).
QString pidPath(const PackageInfo &info)
{
    return info.pid().isEmpty() ? QString() : runstate::pidFilePath(info.pid());
}

// The server the record names while it runs under one of the app's names.
qint64 recordedServer(const runstate::OwnPrograms &own, const QStringList &names)
{
    if (!own.record)
        return 0;
    const qint64 pid = serverrecords::liveProcess(*own.record);
    return pid > 0 && names.contains(platform::processName(pid)) ? pid : 0;
}
} // namespace

qint64 ownServer(const QString &softname)
{
    const PackageInfo info = PackageInfo::cached(softname);
    const runstate::OwnPrograms own = runstate::ownPrograms(softname);
    if (const qint64 pid = recordedServer(own, info.process()))
        return pid;
    QByteArray content;
    const QString pidFile = pidPath(info);
    if (pidFile.isEmpty() || !runstate::readPidFile(pidFile, &content))
        return 0;
    return runstate::provablyOwnProcess(content, info.process(), own);
}

void removeIfGone(const QString &pidFile, qint64 pid)
{
    QByteArray content;
    if (pid > 0 && !pidFile.isEmpty() && runstate::readPidFile(pidFile, &content) &&
        runstate::firstPid(content) == pid && !platform::processRunning(pid))
        QFile::remove(pidFile);
}

void removeIfStale(const QString &softname)
{
    const PackageInfo info = PackageInfo::cached(softname);
    const QString pidFile = pidPath(info);
    QByteArray content;
    if (!pidFile.isEmpty() && runstate::readPidFile(pidFile, &content) &&
        runstate::stale(content, info.process(), runstate::ownPrograms(softname)))
        QFile::remove(pidFile);
}

bool isDatabase(const QString &softname)
{
    const QVector<QJsonObject> records = registry::records();
    return std::any_of(records.cbegin(), records.cend(), [&softname](const QJsonObject &r) {
        return json::str(r, "name") == softname && json::str(r, "group_type") == QLatin1String("database");
    });
}

StopPolicy policyFor(const QString &softname)
{
    const Timing &t = timing();
    if (isDatabase(softname))
        return {false, t.databaseStopMs};
    return {true, t.stopGraceMs};
}

void signalStop(const QString &softname, qint64 pid, const QString &pidFile)
{
    const qint64 start = platform::processStartTicks(pid);
    if (pid <= 1 || start < 0)
        return;
    ::kill(pid_t(pid), SIGTERM);
    const StopPolicy policy = policyFor(softname);
    if (!policy.killAfterGrace || !QCoreApplication::instance())
        return;
    // Checked by its start when the grace is over: by then the number may
    // be another process's.
    QTimer::singleShot(policy.graceMs, QCoreApplication::instance(), [pid, start, pidFile] {
        if (platform::processStartTicks(pid) == start)
            platform::killProcessTree(pid);
        removeIfGone(pidFile, pid);
    });
}

Result askToStop(const QString &softname)
{
    Result r;
    const PackageInfo info = PackageInfo::cached(softname);
    const runstate::OwnPrograms own = runstate::ownPrograms(softname);
    const QString pidFile = pidPath(info);
    struct stat st;
    if (pidFile.isEmpty() || ::lstat(QFile::encodeName(pidFile).constData(), &st) != 0)
        return r; // no pid file: nothing runs by it, as the row shows
    // The server the panel started, whatever its file holds now (emptied
    // by a crash or a full disk, written over).
    if (const qint64 pid = recordedServer(own, info.process())) {
        signalStop(softname, pid, pidFile);
        r.outcome = Outcome::Asked;
        r.pid = pid;
        return r;
    }
    // The pid path comes from a downloaded description.
    if (!paths::isInsideRoot(pidFile)) {
        logLine(paths::refusedLine(pidFile));
        r.outcome = Outcome::NotAPidFile;
        return r;
    }
    QByteArray content;
    if (!runstate::readPidFile(pidFile, &content)) {
        logLine(QStringLiteral("%1 could not be read as a pid file; it was left as it is.")
                        .arg(QDir::toNativeSeparators(pidFile)));
        r.outcome = Outcome::NotAPidFile;
        return r;
    }
    if (const qint64 pid = runstate::provablyOwnProcess(content, info.process(), own)) {
        signalStop(softname, pid, pidFile);
        r.outcome = Outcome::Asked;
        r.pid = pid;
        return r;
    }
    // A stale pid file just goes: no process of the app's own behind it,
    // where another site's server of the same program may now hold the
    // number. Else the app's own programs run and nothing says which one is
    // the server: none is signalled by a guess.
    if (runstate::stale(content, info.process(), own)) {
        QFile::remove(pidFile);
        r.outcome = Outcome::Stale;
    } else {
        r.outcome = Outcome::NamesNoProcess;
    }
    return r;
}

bool killAppByPidFile(const QString &softname)
{
    const Outcome o = askToStop(softname).outcome;
    return o == Outcome::Asked || o == Outcome::Stale;
}

QString namesNoProcessLine(const QString &fullname, const QString &softname)
{
    const QString pidText = PackageInfo::cached(softname).pid();
    QString shown = QDir::fromNativeSeparators(runstate::pidFilePath(pidText));
    const QString root = QDir::fromNativeSeparators(rootPath) + QLatin1Char('/');
    if (shown.startsWith(root))
        shown = shown.mid(root.size());
    return fullname + QStringLiteral(" could not be stopped: its pid file ") + QDir::toNativeSeparators(shown) +
           QStringLiteral(" names no process");
}

} // namespace pidstop
