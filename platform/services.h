#pragma once
// The host's service manager (systemd): start, stop and list services by name.
// A service name maps to the system unit "<escaped name>.service". No call
// waits for a service to reach a state; a request is accepted or not.
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// The name escaped as a unit-name component ("FileZilla Server" -> "FileZilla\x20Server").
QString systemdEscape(const QString &name);
QString systemdUnescape(const QString &text);
QString serviceUnit(const QString &name);

// True when the service manager can be reached with the rights to change
// services: the process is administrator and systemd is reachable.
bool serviceManagerAvailable();
// True when systemd runs this machine and systemctl is found on PATH.
bool systemdReachable();
// What is said where systemd is not reachable.
extern const char kNoSystemd[];
// Start request; refused (false) when the service runs already or does not
// exist. Where systemctl itself refuses, *message gets what it said.
bool startService(const QString &name, QString *message = nullptr);
// Restart request: one job that stops the service when it runs and starts
// it again; not waited for.
bool restartService(const QString &name, QString *message = nullptr);
// Stop request; refused (false) when the service is not running or does not exist.
bool stopService(const QString &name, QString *message = nullptr);
// The names of every installed service, whatever its state, in the manager's order.
QStringList serviceNames();

// Whether systemd runs this machine (it keeps /run/systemd/system).
bool systemdRunning();
// Test seam: force the answer of systemdRunning(); std::nullopt restores the real test.
void setSystemdRunningOverride(std::optional<bool> answer);
// The folder of the units the administrator installs: /etc/systemd/system.
QString unitFolder();
// Test seam: another folder; "" restores the system's.
void setUnitFolderOverride(const QString &folder);
// systemctl daemon-reload, enable NAME.service, disable --now NAME.service;
// false with *message set to what systemctl said.
bool reloadUnits(QString *message = nullptr);
bool enableUnit(const QString &name, QString *message = nullptr);
bool disableUnit(const QString &name, QString *message = nullptr);
// Whether systemd loaded NAME.service (systemctl show -p LoadState -p
// LoadError); false with *reason set to its load state and error.
bool unitLoaded(const QString &name, QString *reason = nullptr);

// What systemd says of a service now.
struct UnitStatus
{
    QString activeState; // "active", "activating", "failed", ...; "" without an answer
    qint64 mainPid = 0; // its server's process, 0 when none runs
    QString invocation; // the id of its last start, "" when it has none
    QString result; // how its last run ended: "success", "exit-code", ...
    bool mainExited = false; // its last main process exited (rather than was killed)...
    int mainStatus = 0; // ...with this status, or was ended by this signal
    QString program; // the program its start runs
    QString workingDirectory; // the folder it starts in, "" for the default
    QString user, group; // whom it runs as, "" for root
    // The last run of its stop command since its start: its process (0
    // when none ran), and whether it ended by a signal or with this status.
    qint64 stopPid = 0;
    bool stopBySignal = false;
    int stopStatus = 0;
};
// Asked while the calling thread's events are served (systemd may be busy
// stopping or starting a server for seconds).
UnitStatus serviceStatus(const QString &name);
// What systemd could not do to run the unit's program, by the exit status
// systemd gives a start that failed before the program ran, worded for what
// the status names: "systemd could not run <program> (status 203/EXEC)",
// "systemd could not change to the working folder <folder> (status
// 200/CHDIR)", "... switch to the user <user> (status 217/USER)", ...; ""
// when the program ran.
QString spawnFailure(const UnitStatus &status);
// What the processes of the service's start with that id wrote to the
// journal, one message a line; asked while the thread's events are served.
// With since (a journalClock() reading) only what came after it, and
// without what process except wrote (0: none left out).
QByteArray serviceJournal(const QString &invocation, qint64 since = 0, qint64 except = 0);
// The journal's own clock now (the monotonic clock, in microseconds): the
// order of its entries, which a step of the wall clock does not change.
qint64 journalClock();
// systemctl reset-failed NAME.service: a unit whose last start failed is no
// longer listed once its file is gone.
bool resetFailedUnit(const QString &name);

} // namespace platform
