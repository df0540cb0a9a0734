/*
 * Launches PHP scripts as detached processes and reports their process ids. phpCommand builds the
 * command line from a base folder, a PHP folder name and a script path, and startPhp launches it
 * after checking that the PHP name is a plain folder name. runScript runs runInstallScripts as a
 * worker job, raises downloadBusy before the caller's wait, and clears it when the job ends.
 * croncheck limits the scheduled script by the modification time of a marker file.
 * finishPendingUpdate either runs upgrade.php and deletes it once that process has ended, or
 * removes the moved-aside folder.
 */
#include "stack/config/phpscripts.h"

#include "stack/waits.h"

#include "platform/platform.h"
#include "platform/processes.h"
#include "stack/programend.h"
#include "stack/globals.h"
#include "stack/job.h"
#include "stack/jsonfile.h"
#include "stack/paths.h"
#include "stack/registry.h"
#include "stack/timing.h"
#include "stack/net/selfupdate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace scripts {

namespace {
// Takes the "name" field of the last or the first default "php" record; that name is the PHP
// folder under the base.
QString phpName(bool last)
{
    const QString group = QStringLiteral("php");
    return json::str(last ? registry::lastDefault(group) : registry::firstDefault(group), "name");
}

// Calls done on the GUI thread once pid has ended; polls, since a detached
// process is no child of ours whose end could be signalled.
void whenEnded(qint64 pid, const std::function<void()> &done)
{
    // The timer is parented to the application, so it outlives the caller; it stops before done
    // runs, so done is called once.
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(200);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, pid, done] {
        if (platform::processRunning(pid))
            return;
        timer->stop();
        timer->deleteLater();
        done();
    });
    timer->start();
}

// installBrenvalitor and croncheck resolve their scripts against the working directory, while
// package and update scripts use rootPath.
QString currentBase() { return QDir::currentPath(); }
} // namespace

Command phpCommand(const QString &base, const QString &php, const QString &script, const QStringList &extra)
{
    // script is appended to base as it is, so it must begin with "/". For example, base "/s", php
    // "p8", script "/a.php" and extra {"-x"} give /s/p8/php.exe with -c /s/p8/php.ini /s/a.php -x.
    const QString dir = base + "/" + php;
    return Command{dir + "/php.exe", QStringList{"-c", dir + "/php.ini", base + script} + extra};
}

qint64 startPhp(const QString &base, const QString &php, const QString &script, const QStringList &extra)
{
    if (!paths::isPlainName(php))
        return 0;
    const Command c = phpCommand(base, php, script, extra);
    return platform::startDetached(c.program, c.arguments);
}

QList<qint64> runInstallScripts(const std::function<bool()> &cancelled)
{
    // The PHP is chosen once, so every package script runs with the same one.
    const QString php = phpName(true);
    QList<qint64> started;
    for (const QJsonObject &r : registry::records()) {
        if (cancelled && cancelled())
            break;
        const QString name = json::str(r, "name");
        // The name becomes a path segment under /packages, so names that are not plain folder
        // names are skipped.
        if (!paths::isPlainName(name))
            continue;
        const QString script = "/packages/" + name + "/install.php";
        if (!QFileInfo::exists(rootPath + script))
            continue;
        const qint64 pid = startPhp(rootPath, php, script);
        if (pid > 0) {
            started << pid;
            // A script still running at the cap goes on beside the next one.
            const QDeadlineTimer cap(timing().scriptCapMs);
            // Waits in slices of at most 100 ms, so a cancel is seen within about that time; with
            // a cap of 3000 ms that is roughly 30 slices.
            while (!cap.hasExpired() && !(cancelled && cancelled())) {
                if (platform::waitForExit(pid, int(qMin<qint64>(cap.remainingTime(), 100))))
                    break;
            }
        }
    }
    return started;
}

void runScript(const std::function<void()> &wait)
{
    // The worker adapts the job context's cancelled flag for runInstallScripts; the finish
    // callback lowers the flag and deletes the job.
    auto *job = new Job(programend::owner());
    job->run<QList<qint64>>([](const Job::Context &c) { return runInstallScripts([&c] { return c.cancelled(); }); },
                            [job](const QList<qint64> &) {
                                downloadBusy = false;
                                job->deleteLater();
                            });
    downloadBusy = true;
    if (wait)
        wait();
}

void waitForBusyFlag()
{
    ModalWait wait;
    wait.waitWhileBusy();
}

qint64 installBrenvalitor()
{
    const QString base = currentBase();
    const QString script = QStringLiteral("/zelvo/brenvalitor/enduser/install.php");
    if (!QFileInfo::exists(base + script))
        return 0;
    // Returns 0, with nothing started, when the script is absent from the working directory.
    return startPhp(base, json::str(registry::lastDefault(QStringLiteral("php")), "name"), script);
}

qint64 croncheck()
{
    QFile ini(QStringLiteral("zelvo/zelvo.ini"));
    // "cron=off" anywhere in the raw bytes disables the script; a missing or unreadable settings
    // file does not.
    if (ini.open(QIODevice::ReadOnly) && ini.readAll().contains("cron=off"))
        return 0;
    if (registry::read().isEmpty())
        return 0;
    // The scheduled script uses the first default PHP, while the package scripts use the last.
    const QString php = phpName(false);

    const QString marker = QStringLiteral("zelvo/data/LastRun.txt");
    const QFileInfo fi(marker);
    // For example, a marker touched 36000 s ago is within 43200 s and is skipped; one touched
    // 46800 s ago lets the script run.
    if (fi.exists() && fi.lastModified().secsTo(QDateTime::currentDateTime()) <= 43200)
        return 0;
    {
        // The marker is stamped before the start, so a failed start still waits out the full
        // interval.
        QFile m(marker);
        if (m.open(QIODevice::WriteOnly | QIODevice::Truncate))
            m.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    }
    return startPhp(currentBase(), php, QStringLiteral("/zelvo/brenvalitor/cron.php"));
}

void remove_upgrade_php_file()
{
    const QString script = rootPath + "/upgrade.php";
    if (QFileInfo::exists(script))
        QFile::remove(script);
}

qint64 finishPendingUpdate()
{
    if (QFileInfo::exists(rootPath + "/upgrade.php")) {
        QByteArray from;
        QFile pending(rootPath + "/zelvo/data/update_pending.txt");
        // Without a readable pending file, the argument is "--from=" with nothing after it.
        if (pending.open(QIODevice::ReadOnly))
            from = pending.readAll();
        // The PHP here is autoInstallerPhp, not one from the registry.
        const qint64 pid = startPhp(rootPath, autoInstallerPhp, QStringLiteral("/upgrade.php"),
                                    {"--from=" + QString::fromLocal8Bit(from)});
        // A failed start leaves the script for the next start.
        if (pid > 0)
            whenEnded(pid, remove_upgrade_php_file);
        return pid;
    }
    // The moved-aside files go only once no migration script may still need
    // them, and never while they are the only copies of an update not undone.
    selfupdate::removeAsideFolder(rootPath);
    return 0;
}

} // namespace scripts
