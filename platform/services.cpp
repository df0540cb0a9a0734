#include "platform/services.h"

#include "platform/platform.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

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

Result systemctl(const QStringList &args)
{
    Result r;
    const QString program = QStandardPaths::findExecutable(QLatin1String(kSystemctl));
    if (program.isEmpty()) {
        r.message = QStringLiteral("systemctl was not found.");
        return r;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    if (!p.waitForFinished(kCallTimeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        r.message = QStringLiteral("systemctl %1 did not answer.").arg(args.join(QLatin1Char(' ')));
        return r;
    }
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    r.out = p.readAllStandardOutput();
    if (!r.ok) {
        r.message = QString::fromUtf8(p.readAllStandardError()).simplified();
        if (r.message.isEmpty())
            r.message = QStringLiteral("systemctl %1 failed.").arg(args.join(QLatin1Char(' ')));
    }
    return r;
}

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

} // namespace platform
