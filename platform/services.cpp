/*
 * Runs systemctl and journalctl as child processes through run(), which finds the tool on PATH,
 * waits up to kCallTimeoutMs either blocking or while serving the thread's events, kills it on
 * timeout and turns its end into a Result. Service requests map a name to its escaped unit and
 * queue non-blocking jobs; start and stop first read the unit's active state to decide whether the
 * request counts. serviceStatus parses `systemctl show` lines into a UnitStatus, which
 * spawnFailure matches against a table of systemd's spawn statuses to word a failed start.
 * serviceJournal reads one invocation's journal entries as JSON, filtered by journalClock
 * readings. Two globals, set by test seams, replace the systemd check and the unit folder.
 */
#include "platform/services.h"

#include "platform/platform.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <optional>

#include <ctime>

namespace platform {

namespace {

const char *const kSystemctl = "systemctl";
// Each call gets 15 s; one that overruns is killed and given one more second to end.
const int kCallTimeoutMs = 15000;

// Empty means the real test of systemdRunning() is used.
std::optional<bool> g_systemdOverride;
QString g_unitFolderOverride;

// ok only for a normal exit with code 0; out holds standard output even when ok is false.
struct Result
{
    bool ok = false;
    QByteArray out;
    QString message; // what systemctl said when it refused, on one line
};

// How a call waits for its answer.
enum class Wait {
    Blocking, // a request that systemd answers at once
    KeepEvents, // the calling thread's events are served meanwhile
};

// Waits for p to end, serving the thread's events meanwhile; false when it
// had not ended within ms.
bool finishKeepingEvents(QProcess &p, int ms)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer wake;
    wake.setSingleShot(true);
    for (qint64 left = ms; p.state() != QProcess::NotRunning && left > 0; left = ms - clock.elapsed()) {
        wake.start(int(left));
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return p.state() == QProcess::NotRunning;
}

Result run(const char *tool, const QStringList &args, Wait wait)
{
    Result r;
    // A tool not found on PATH starts no process and yields a failed Result with a message.
    const QString program = QStandardPaths::findExecutable(QLatin1String(tool));
    if (program.isEmpty()) {
        r.message = QStringLiteral("%1 was not found.").arg(QLatin1String(tool));
        return r;
    }
    QProcess p;
    // Output and errors stay apart: standard output is the answer, standard error becomes the
    // refusal message.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    const bool ended =
            wait == Wait::KeepEvents ? finishKeepingEvents(p, kCallTimeoutMs) : p.waitForFinished(kCallTimeoutMs);
    if (!ended) {
        // The child is killed and waited for briefly before p is destroyed.
        p.kill();
        p.waitForFinished(1000);
        r.message = QStringLiteral("%1 %2 did not answer.").arg(QLatin1String(tool), args.join(QLatin1Char(' ')));
        return r;
    }
    // A crash or a nonzero code counts as failure, but the output is still read: is-active exits
    // nonzero for a stopped unit yet prints its state.
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    r.out = p.readAllStandardOutput();
    if (!r.ok) {
        // simplified() folds a refusal of several lines onto one line.
        r.message = QString::fromUtf8(p.readAllStandardError()).simplified();
        if (r.message.isEmpty())
            r.message = QStringLiteral("%1 %2 failed.").arg(QLatin1String(tool), args.join(QLatin1Char(' ')));
    }
    return r;
}

Result systemctl(const QStringList &args, Wait wait = Wait::Blocking) { return run(kSystemctl, args, wait); }

// Runs systemctl; false with *message set to its refusal.
bool call(const QStringList &args, QString *message)
{
    const Result r = systemctl(args);
    if (!r.ok && message)
        *message = r.message;
    return r.ok;
}

// The printed state is used whatever the exit code; "" when systemctl is missing or timed out.
QString activeState(const QString &unit) { return QString::fromUtf8(systemctl({"is-active", unit}).out).trimmed(); }

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

} // namespace

// Works on UTF-8 bytes: '/' becomes '-', letters, digits, ':', '_' and a '.' not at the start
// stay, and every other byte, '-' included, becomes \xNN in lower-case hex. "a-b/c" gives
// "a\x2db-c"; ".x" gives "\x2ex".
QString systemdEscape(const QString &name)
{
    const QByteArray bytes = name.toUtf8();
    QByteArray out;
    for (int k = 0; k < bytes.size(); ++k) {
        const char c = bytes.at(k);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
                           c == '_' || (c == '.' && k > 0);
        if (c == '/')
            out += '-';
        else if (plain)
            out += c;
        else
            out += "\\x" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
    }
    return QString::fromUtf8(out);
}

// Reverses systemdEscape: '-' becomes '/', and "\x" followed by two hex digits becomes that byte;
// a backslash without them is kept as it is.
QString systemdUnescape(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    for (int k = 0; k < bytes.size(); ++k) {
        const char c = bytes.at(k);
        if (c == '-') {
            out += '/';
        } else if (c == '\\' && k + 3 < bytes.size() && bytes.at(k + 1) == 'x' && isHex(bytes.at(k + 2)) &&
                   isHex(bytes.at(k + 3))) {
            out += char(bytes.mid(k + 2, 2).toInt(nullptr, 16));
            // With the loop's ++k this skips all four characters of "\xNN".
            k += 3;
        } else {
            out += c;
        }
    }
    return QString::fromUtf8(out);
}

QString serviceUnit(const QString &name) { return systemdEscape(name) + QStringLiteral(".service"); }

const char kNoSystemd[] = "Services need systemd, which does not run on this machine.";

// Both are needed: rights to change services and a systemd to ask.
bool serviceManagerAvailable() { return isAdministrator() && systemdReachable(); }

bool systemdReachable()
{
    return systemdRunning() && !QStandardPaths::findExecutable(QLatin1String(kSystemctl)).isEmpty();
}

bool startService(const QString &name, QString *message)
{
    // An empty name fails at once, without calling systemctl or setting *message.
    if (name.isEmpty())
        return false;
    const QString unit = serviceUnit(name);
    // A unit that does not exist reads as inactive, so its start is sent and systemctl's refusal
    // lands in *message.
    const QString state = activeState(unit);
    // Only a stopped service accepts a start, as with a service control manager.
    if (state != QLatin1String("inactive") && state != QLatin1String("failed"))
        return false;
    // --no-block queues the job and returns without waiting for the service to start.
    return call({"start", "--no-block", unit}, message);
}

bool restartService(const QString &name, QString *message)
{
    if (name.isEmpty())
        return false;
    return call({"restart", "--no-block", serviceUnit(name)}, message);
}

bool stopService(const QString &name, QString *message)
{
    if (name.isEmpty())
        return false;
    const QString unit = serviceUnit(name);
    const QString state = activeState(unit);
    // A service starting up or reloading counts as running as well as an active one.
    const bool running = state == QLatin1String("active") || state == QLatin1String("activating") ||
                         state == QLatin1String("reloading");
    // A unit that does not exist reads as inactive as well: the stop is sent
    // all the same, so that systemctl says so (a stopped unit stays stopped).
    const bool sent = call({"stop", "--no-block", unit}, message);
    // A stop sent to a service that was not running still returns false.
    return running && sent;
}

QStringList serviceNames()
{
    QStringList names;
    // With --plain and --no-legend the first field of each line is the unit file's name.
    const Result r = systemctl({"list-unit-files", "--type=service", "--no-legend", "--no-pager", "--plain"});
    for (const QByteArray &line : r.out.split('\n')) {
        const QByteArray unit = line.simplified().split(' ').value(0);
        if (!unit.endsWith(".service"))
            continue;
        // 8 is the length of ".service".
        const QByteArray stem = unit.left(unit.size() - 8);
        if (stem.isEmpty() || stem.endsWith('@')) // templates cannot be started by name
            continue;
        names << systemdUnescape(QString::fromUtf8(stem));
    }
    return names;
}

bool systemdRunning()
{
    if (g_systemdOverride)
        return *g_systemdOverride;
    return QFileInfo(QStringLiteral("/run/systemd/system")).isDir();
}

void setSystemdRunningOverride(std::optional<bool> answer) { g_systemdOverride = answer; }

QString unitFolder()
{
    return g_unitFolderOverride.isEmpty() ? QStringLiteral("/etc/systemd/system") : g_unitFolderOverride;
}

void setUnitFolderOverride(const QString &folder) { g_unitFolderOverride = folder; }

bool reloadUnits(QString *message) { return call({"daemon-reload"}, message); }

bool enableUnit(const QString &name, QString *message) { return call({"enable", serviceUnit(name)}, message); }

bool disableUnit(const QString &name, QString *message)
{
    // --now also stops the unit after disabling it.
    return call({"disable", "--now", serviceUnit(name)}, message);
}

bool unitLoaded(const QString &name, QString *reason)
{
    const QString unit = serviceUnit(name);
    const Result r = systemctl({"show", "-p", "LoadState", "-p", "LoadError", unit});
    // When systemctl itself fails, *reason gets its refusal rather than a load state.
    if (!r.ok) {
        if (reason)
            *reason = r.message;
        return false;
    }
    QString state, error;
    for (const QByteArray &line : r.out.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        // "LoadState=" and "LoadError=" are both 10 characters long.
        if (text.startsWith(QLatin1String("LoadState=")))
            state = text.mid(10);
        else if (text.startsWith(QLatin1String("LoadError=")))
            error = text.mid(10);
    }
    if (state == QLatin1String("loaded"))
        return true;
    if (reason) {
        // The error is a D-Bus error name followed by its quoted message.
        const int quote = error.indexOf(QLatin1Char('"'));
        // An error such as Name "Unit x.service not found." keeps only the quoted text, so a state
        // of not-found reads "not-found: Unit x.service not found.".
        if (quote >= 0) {
            error = error.mid(quote + 1);
            if (error.endsWith(QLatin1Char('"')))
                error.chop(1);
        }
        *reason = (state.isEmpty() ? QStringLiteral("no load state") : state) +
                  (error.isEmpty() ? QString() : QStringLiteral(": ") + error);
    }
    return false;
}

namespace {

// The program of ExecStart's first command, shown as
// "{ path=/usr/bin/x ; argv[]=/usr/bin/x -a ; ... }".
QString execStartProgram(const QByteArray &value)
{
    // 5 is the length of "path="; "{ path=/usr/bin/x ; argv[]=..." gives "/usr/bin/x", and without
    // a following " ; " the rest of the value is taken.
    const int from = value.indexOf("path=");
    if (from < 0)
        return QString();
    const int to = value.indexOf(" ; ", from);
    return QString::fromUtf8(value.mid(from + 5, to < 0 ? -1 : to - from - 5));
}

// The unit's working folder as show gives it: "!" before a folder that may
// be missing, "~" for the user's home.
QString workingDirectory(const QByteArray &value)
{
    // Only the '!' is dropped; "~" is kept as it is.
    return QString::fromUtf8(value.startsWith('!') ? value.mid(1) : value);
}

// The last run of a command list (ExecStop), each command shown as
// "{ path=... ; argv[]=... ; ... ; pid=121 ; code=exited ; status=3 }", one
// that has not run with "pid=0 ; code=(null)". systemd runs them in turn
// and stops at the first that fails: the last one with a process is the one
// that tells.
void lastRun(const QByteArray &value, UnitStatus *u)
{
    // The status may be followed by "/NAME", which is skipped; pid 0 entries are passed over and
    // each later match overwrites the fields, so the last command that ran wins.
    static const QRegularExpression run(QStringLiteral(" pid=(\\d+) ; code=(\\S+) ; status=(\\d+)(?:/\\S*)? \\}"));
    QRegularExpressionMatchIterator it = run.globalMatch(QString::fromUtf8(value));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qint64 pid = m.captured(1).toLongLong();
        if (pid <= 0)
            continue;
        u->stopPid = pid;
        // A code of killed or dumped means the status is a signal number.
        u->stopBySignal = m.captured(2) == QLatin1String("killed") || m.captured(2) == QLatin1String("dumped");
        u->stopStatus = m.captured(3).toInt();
    }
}

} // namespace

UnitStatus serviceStatus(const QString &name)
{
    UnitStatus u;
    // Without a name or a reachable systemd the status stays empty and no systemctl runs.
    if (name.isEmpty() || !systemdReachable())
        return u;
    // All properties go in one -p, separated by commas, and the thread's events are served while
    // systemd answers.
    const Result r = systemctl({"show", "-p",
                                "ActiveState,MainPID,InvocationID,Result,ExecMainCode,ExecMainStatus,ExecStart,"
                                "WorkingDirectory,User,Group,ExecStop",
                                serviceUnit(name)},
                               Wait::KeepEvents);
    for (const QByteArray &line : r.out.split('\n')) {
        // A line without '=' gives eq -1, so the whole line becomes the key and matches none.
        const int eq = line.indexOf('=');
        const QByteArray key = line.left(eq), value = line.mid(eq + 1).trimmed();
        if (key == "ActiveState")
            u.activeState = QString::fromUtf8(value);
        else if (key == "MainPID")
            u.mainPid = value.toLongLong();
        else if (key == "InvocationID")
            u.invocation = QString::fromUtf8(value);
        else if (key == "Result")
            u.result = QString::fromUtf8(value);
        else if (key == "ExecMainCode")
            u.mainExited = value == "1"; // CLD_EXITED
        else if (key == "ExecMainStatus")
            u.mainStatus = value.toInt();
        else if (key == "ExecStart")
            u.program = execStartProgram(value);
        else if (key == "WorkingDirectory")
            u.workingDirectory = workingDirectory(value);
        else if (key == "User")
            u.user = QString::fromUtf8(value);
        else if (key == "Group")
            u.group = QString::fromUtf8(value);
        else if (key == "ExecStop")
            lastRun(value, &u);
    }
    return u;
}

namespace {

// systemd's own statuses for a start it could not carry out, 200 and up as
// `systemd-analyze exit-status` lists them, each worded for what failed: %1
// stands for what the status names (the working folder, the user, the
// group, the program). A program's own status up there (255 is common) is
// none of these.
enum class Names { Nothing, Folder, User, Group, Program };
// One row of systemd's spawn statuses: its number, its symbolic name, the wording of what failed
// and what %1 in it stands for.
struct SpawnStatus
{
    int status;
    const char *name;
    const char *failed; // what systemd could not do
    Names names; // what %1 stands for
};
// A status not listed here yields no message from spawnFailure.
const SpawnStatus kSpawnStatuses[] = {
        {200, "CHDIR", "change to the working folder %1", Names::Folder},
        {201, "NICE", "set the server's priority", Names::Nothing},
        {202, "FDS", "pass the server its file descriptors", Names::Nothing},
        {203, "EXEC", "run %1", Names::Program},
        {204, "MEMORY", "get the memory to start the server", Names::Nothing},
        {205, "LIMITS", "set the server's resource limits", Names::Nothing},
        {206, "OOM_ADJUST", "set the server's out-of-memory score", Names::Nothing},
        {207, "SIGNAL_MASK", "set the server's signal mask", Names::Nothing},
        {208, "STDIN", "set up the server's standard input", Names::Nothing},
        {209, "STDOUT", "set up the server's standard output", Names::Nothing},
        {210, "CHROOT", "change the server's root folder", Names::Nothing},
        {211, "IOPRIO", "set the server's I/O priority", Names::Nothing},
        {212, "TIMERSLACK", "set the server's timer slack", Names::Nothing},
        {213, "SECUREBITS", "set the server's secure bits", Names::Nothing},
        {214, "SETSCHEDULER", "set the server's scheduling policy", Names::Nothing},
        {215, "CPUAFFINITY", "set the server's CPU affinity", Names::Nothing},
        {216, "GROUP", "switch to the group %1", Names::Group},
        {217, "USER", "switch to the user %1", Names::User},
        {218, "CAPABILITIES", "set the server's capabilities", Names::Nothing},
        {219, "CGROUP", "move the server into the unit's control group", Names::Nothing},
        {220, "SETSID", "give the server a session of its own", Names::Nothing},
        {221, "CONFIRM", "have the server's start confirmed", Names::Nothing},
        {222, "STDERR", "set up the server's error output", Names::Nothing},
        {224, "PAM", "open a PAM session for the server", Names::Nothing},
        {225, "NETWORK", "set up the server's network namespace", Names::Nothing},
        {226, "NAMESPACE", "set up the server's mount namespace", Names::Nothing},
        {227, "NO_NEW_PRIVILEGES", "deny the server new privileges", Names::Nothing},
        {228, "SECCOMP", "set the server's system call filter", Names::Nothing},
        {229, "SELINUX_CONTEXT", "set the server's SELinux context", Names::Nothing},
        {230, "PERSONALITY", "set the server's execution domain", Names::Nothing},
        {231, "APPARMOR", "switch the server to its AppArmor profile", Names::Nothing},
        {232, "ADDRESS_FAMILIES", "restrict the server's address families", Names::Nothing},
        {233, "RUNTIME_DIRECTORY", "make the server's runtime folder", Names::Nothing},
        {235, "CHOWN", "hand the server's sockets to its user", Names::Nothing},
        {236, "SMACK_PROCESS_LABEL", "set the server's SMACK label", Names::Nothing},
        {237, "KEYRING", "set up the server's kernel keyring", Names::Nothing},
        {238, "STATE_DIRECTORY", "make the server's state folder", Names::Nothing},
        {239, "CACHE_DIRECTORY", "make the server's cache folder", Names::Nothing},
        {240, "LOGS_DIRECTORY", "make the server's logs folder", Names::Nothing},
        {241, "CONFIGURATION_DIRECTORY", "make the server's configuration folder", Names::Nothing},
        {242, "NUMA_POLICY", "set the server's NUMA policy", Names::Nothing},
        {243, "CREDENTIALS", "pass the server its credentials", Names::Nothing},
        {244, "BPF", "load the server's BPF programs", Names::Nothing},
};

// What a status names, the unit's own word for it when systemd did not say.
QString named(Names names, const UnitStatus &status)
{
    // An empty value falls back to the unit's own word: an empty user gives "the unit's user".
    const auto orUnits = [](const QString &value, const char *what) {
        return value.isEmpty() ? QStringLiteral("the unit's ") + QLatin1String(what) : value;
    };
    switch (names) {
    case Names::Folder:
        return orUnits(status.workingDirectory, "working folder");
    case Names::User:
        return orUnits(status.user, "user");
    case Names::Group:
        return orUnits(status.group, "group");
    case Names::Program:
        return orUnits(status.program, "program");
    case Names::Nothing:
        break;
    }
    return QString();
}

} // namespace

QString spawnFailure(const UnitStatus &status)
{
    // A main process ended by a signal is skipped, so a signal number that equals a status here is
    // not misread.
    if (!status.mainExited)
        return QString();
    // With status 203 and program /usr/bin/x the result is "systemd could not run /usr/bin/x
    // (status 203/EXEC)"; with no program known it reads "run the unit's program".
    for (const SpawnStatus &s : kSpawnStatuses) {
        if (s.status != status.mainStatus)
            continue;
        QString failed = QLatin1String(s.failed);
        if (s.names != Names::Nothing)
            failed = failed.arg(named(s.names, status));
        return QStringLiteral("systemd could not %1 (status %2/%3)")
                .arg(failed, QString::number(s.status), QLatin1String(s.name));
    }
    return QString();
}

QByteArray serviceJournal(const QString &invocation, qint64 since, qint64 except)
{
    // An id is hexadecimal: nothing else reaches journalctl as a match.
    static const QRegularExpression id(QStringLiteral("^[0-9a-f]{32}$"));
    if (!id.match(invocation).hasMatch())
        return QByteArray();
    // The lines its server wrote just before it gave up may still be on
    // their way to the journal.
    run("journalctl", {"--sync"}, Wait::KeepEvents);
    // The match is one invocation id, so only entries of that start are read, one JSON object a
    // line.
    const Result r = run("journalctl", {"--no-pager", "-q", "-o", "json", "_SYSTEMD_INVOCATION_ID=" + invocation},
                         Wait::KeepEvents);
    QByteArray text;
    for (const QByteArray &line : r.out.split('\n')) {
        // A line that is not JSON, such as the empty last one, gives an empty object: no MESSAGE,
        // so nothing is added to the text.
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        // Numbers come as text.
        const auto number = [&entry](const char *key) {
            return entry.value(QLatin1String(key)).toString().toLongLong();
        };
        // __MONOTONIC_TIMESTAMP is in microseconds, the same clock and unit as journalClock(), so
        // since compares directly.
        if ((since > 0 && number("__MONOTONIC_TIMESTAMP") < since) || (except > 0 && number("_PID") == except))
            continue;
        // A message that is not valid text comes as an array of its bytes.
        const QJsonValue message = entry.value(QLatin1String("MESSAGE"));
        if (message.isString()) {
            text += message.toString().toUtf8();
        } else {
            for (const QJsonValue &byte : message.toArray())
                text += char(byte.toInt());
        }
        // An entry without a MESSAGE adds no empty line.
        if (!message.isUndefined())
            text += '\n';
    }
    return text;
}

qint64 journalClock()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Microseconds: 12 s and 500000 ns give 12000500.
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// No message pointer is passed, so systemctl's refusal is dropped and only the outcome is
// returned.
bool resetFailedUnit(const QString &name) { return call({"reset-failed", serviceUnit(name)}, nullptr); }

} // namespace platform
