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

namespace platform {

namespace {

const char *const kSystemctl = "systemctl";
const int kCallTimeoutMs = 15000;

std::optional<bool> g_systemdOverride;
QString g_unitFolderOverride;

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
    const QString program = QStandardPaths::findExecutable(QLatin1String(tool));
    if (program.isEmpty()) {
        r.message = QStringLiteral("%1 was not found.").arg(QLatin1String(tool));
        return r;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    const bool ended =
            wait == Wait::KeepEvents ? finishKeepingEvents(p, kCallTimeoutMs) : p.waitForFinished(kCallTimeoutMs);
    if (!ended) {
        p.kill();
        p.waitForFinished(1000);
        r.message = QStringLiteral("%1 %2 did not answer.").arg(QLatin1String(tool), args.join(QLatin1Char(' ')));
        return r;
    }
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    r.out = p.readAllStandardOutput();
    if (!r.ok) {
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

QString activeState(const QString &unit) { return QString::fromUtf8(systemctl({"is-active", unit}).out).trimmed(); }

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

} // namespace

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
            k += 3;
        } else {
            out += c;
        }
    }
    return QString::fromUtf8(out);
}

QString serviceUnit(const QString &name) { return systemdEscape(name) + QStringLiteral(".service"); }

const char kNoSystemd[] = "Services need systemd, which does not run on this machine.";

bool serviceManagerAvailable() { return isAdministrator() && systemdReachable(); }

bool systemdReachable()
{
    return systemdRunning() && !QStandardPaths::findExecutable(QLatin1String(kSystemctl)).isEmpty();
}

bool startService(const QString &name, QString *message)
{
    if (name.isEmpty())
        return false;
    const QString unit = serviceUnit(name);
    const QString state = activeState(unit);
    // Only a stopped service accepts a start, as with a service control manager.
    if (state != QLatin1String("inactive") && state != QLatin1String("failed"))
        return false;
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
    const bool running = state == QLatin1String("active") || state == QLatin1String("activating") ||
                         state == QLatin1String("reloading");
    // A unit that does not exist reads as inactive as well: the stop is sent
    // all the same, so that systemctl says so (a stopped unit stays stopped).
    const bool sent = call({"stop", "--no-block", unit}, message);
    return running && sent;
}

QStringList serviceNames()
{
    QStringList names;
    const Result r = systemctl({"list-unit-files", "--type=service", "--no-legend", "--no-pager", "--plain"});
    for (const QByteArray &line : r.out.split('\n')) {
        const QByteArray unit = line.simplified().split(' ').value(0);
        if (!unit.endsWith(".service"))
            continue;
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
    return call({"disable", "--now", serviceUnit(name)}, message);
}

bool unitLoaded(const QString &name, QString *reason)
{
    const QString unit = serviceUnit(name);
    const Result r = systemctl({"show", "-p", "LoadState", "-p", "LoadError", unit});
    if (!r.ok) {
        if (reason)
            *reason = r.message;
        return false;
    }
    QString state, error;
    for (const QByteArray &line : r.out.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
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
    const int from = value.indexOf("path=");
    if (from < 0)
        return QString();
    const int to = value.indexOf(" ; ", from);
    return QString::fromUtf8(value.mid(from + 5, to < 0 ? -1 : to - from - 5));
}

} // namespace

UnitStatus serviceStatus(const QString &name)
{
    UnitStatus u;
    if (name.isEmpty() || !systemdReachable())
        return u;
    const Result r = systemctl({"show", "-p", "ActiveState", "-p", "MainPID", "-p", "InvocationID", "-p", "Result",
                                "-p", "ExecMainCode", "-p", "ExecMainStatus", "-p", "ExecStart", serviceUnit(name)},
                               Wait::KeepEvents);
    for (const QByteArray &line : r.out.split('\n')) {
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
    }
    return u;
}

QString spawnFailure(const UnitStatus &status)
{
    // systemd's own names of the statuses it gives a start that it could not
    // carry out; a program's own exit status up there (255 is common) is not one.
    // clang-format off
    static const char *const names[] = {
        "CHDIR", "NICE", "FDS", "EXEC", "MEMORY", "LIMITS", "OOM_ADJUST", "SIGNAL_MASK", // 200
        "STDIN", "STDOUT", "CHROOT", "IOPRIO", "TIMERSLACK", "SECUREBITS", "SETSCHEDULER", "CPUAFFINITY", // 208
        "GROUP", "USER", "CAPABILITIES", "CGROUP", "SETSID", "CONFIRM", "STDERR", nullptr, // 216
        "PAM", "NETWORK", "NAMESPACE", "NO_NEW_PRIVILEGES", "SECCOMP", "SELINUX_CONTEXT", "PERSONALITY", // 224
        "APPARMOR_PROFILE", "ADDRESS_FAMILIES", "RUNTIME_DIRECTORY", nullptr, "CHOWN", "SMACK_PROCESS_LABEL", // 231
        "KEYRING", "STATE_DIRECTORY", "CACHE_DIRECTORY", "LOGS_DIRECTORY", "CONFIGURATION_DIRECTORY", // 237
        "NUMA_POLICY", "CREDENTIALS", nullptr, "BPF", // 242
    };
    // clang-format on
    const int index = status.mainStatus - 200;
    const int known = int(sizeof names / sizeof names[0]);
    const char *name = status.mainExited && index >= 0 && index < known ? names[index] : nullptr;
    if (!name)
        return QString();
    const QString program = status.program.isEmpty() ? QStringLiteral("its program") : status.program;
    return QStringLiteral("systemd could not run %1: status %2/%3")
            .arg(program, QString::number(status.mainStatus), QLatin1String(name));
}

QByteArray serviceJournal(const QString &invocation)
{
    // An id is hexadecimal: nothing else reaches journalctl as a match.
    static const QRegularExpression id(QStringLiteral("^[0-9a-f]{32}$"));
    if (!id.match(invocation).hasMatch())
        return QByteArray();
    // The lines its server wrote just before it gave up may still be on
    // their way to the journal.
    run("journalctl", {"--sync"}, Wait::KeepEvents);
    const Result r = run("journalctl", {"--no-pager", "-q", "-o", "json", "_SYSTEMD_INVOCATION_ID=" + invocation},
                         Wait::KeepEvents);
    QByteArray text;
    for (const QByteArray &entry : r.out.split('\n')) {
        // A message that is not valid text comes as an array of its bytes.
        const QJsonValue message = QJsonDocument::fromJson(entry).object().value(QLatin1String("MESSAGE"));
        if (message.isString()) {
            text += message.toString().toUtf8();
        } else {
            for (const QJsonValue &byte : message.toArray())
                text += char(byte.toInt());
        }
        if (!message.isUndefined())
            text += '\n';
    }
    return text;
}

bool resetFailedUnit(const QString &name) { return call({"reset-failed", serviceUnit(name)}, nullptr); }

} // namespace platform
