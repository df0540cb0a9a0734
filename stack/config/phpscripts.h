#pragma once
// The PHP scripts the panel runs with an installed PHP: the packages' set-up
// scripts, the auto-installer's set-up and scheduled scripts, and the
// migration script a self-update leaves behind. Each runs as
// php.exe -c php.ini SCRIPT [ARGS], arguments as a list, never through a shell,
// and is started so that it outlives the panel's objects.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace scripts {

struct Command
{
    QString program;
    QStringList arguments;
};

// base + "/" + php + "/php.exe" with "-c", that PHP's php.ini, base + script and extra.
Command phpCommand(const QString &base, const QString &php, const QString &script, const QStringList &extra = {});
// Starts the command detached; the process id, or 0 when php is not a plain
// folder name or the start failed.
qint64 startPhp(const QString &base, const QString &php, const QString &script, const QStringList &extra = {});

// Worker job: every installed package's install.php with the last default PHP,
// each waited for up to timing().scriptCapMs and left running past it. Once
// cancelled says so (the program ends), no further script starts and the
// running one is left running at once. Returns the process ids it started.
QList<qint64> runInstallScripts(const std::function<bool()> &cancelled = {});
// Runs runInstallScripts on the global pool under the busy flag: raises
// downloadBusy, calls wait (the modal wait on that flag) and returns. The job's
// end clears downloadBusy, also when it outlasts the wait.
void runScript(const std::function<void()> &wait);
// Waits, keeping the event loop running, until downloadBusy is lowered or
// timing().waitTicks ticks of timing().tickMs have passed.
void waitForBusyFlag();

// The auto-installer's set-up script with the last default PHP; 0 when absent.
qint64 installBrenvalitor();
// The scheduled script, at most once per 43200 s by the marker
// "zelvo/data/LastRun.txt", never when the settings file holds "cron=off".
qint64 croncheck();
// Runs "/upgrade.php" once with "--from=" and the old version, deleting it when
// the run has ended; without it, removes "/zelvo/zelvo_del" unless it holds
// an update not undone.
qint64 finishPendingUpdate();
void remove_upgrade_php_file();

} // namespace scripts
