#include "systemdsandbox.h"

#include "platform/processes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace {

const char kSystemd[] = "/lib/systemd/systemd";

// What pid 1 of the new namespaces runs before it becomes systemd: the fresh
// tmpfs mounts and the masks, with the folders to keep (its arguments) bound
// back at their own paths. With set -e, a mount or a mask that fails ends it
// before systemd is started; a folder that cannot be kept ends it with 3.
const char kBootScript[] = R"SH(set -e
mount --make-rprivate /
# Each folder to keep is opened before the fresh mounts hide it, and bound
# from that descriptor afterwards, when its path names an empty folder of
# the fresh mount (so mount must not resolve the descriptor's link to a path).
n=3
for p in "$@"; do
    [ -d "$p" ] && [ -r "$p" ] || { echo "cannot keep $p inside the sandbox: it is no folder that can be read" >&2; exit 3; }
    eval "exec $n<\"\$p\""
    n=$((n + 1))
done
for d in /tmp /var/tmp /var/log /run /etc/systemd/system; do mount -t tmpfs -o mode=755 tmpfs "$d"; done
chmod 1777 /tmp /var/tmp
n=3
for p in "$@"; do
    mkdir -p "$p" && mount --no-canonicalize --bind "/proc/self/fd/$n" "$p" ||
        { echo "cannot keep $p inside the sandbox: its bind mount was refused" >&2; exit 3; }
    eval "exec $n<&-"
    n=$((n + 1))
done
mkdir -p /run/lock /run/systemd/system
# The shipped targets want the machine's early-boot units (tmpfiles clean-up,
# sysctl, sysusers, timers), and a unit's default dependencies pull those
# targets in: all masked but the journal, so that a unit starts alone.
for w in /lib/systemd/system/*.wants/* /lib/systemd/system/*.requires/*; do
    [ -e "$w" ] || [ -L "$w" ] || continue
    case "${w##*/}" in systemd-journald.service | systemd-journald.socket | systemd-journald-dev-log.socket) continue ;; esac
    ln -sfn /dev/null "/run/systemd/system/${w##*/}"
done
for u in systemd-tmpfiles-setup.service systemd-tmpfiles-setup-dev.service systemd-tmpfiles-clean.service \
         systemd-tmpfiles-clean.timer systemd-sysctl.service systemd-sysusers.service systemd-remount-fs.service \
         systemd-fsck-root.service systemd-firstboot.service systemd-random-seed.service ldconfig.service; do
    ln -sfn /dev/null "/run/systemd/system/$u"
done
printf '[Unit]\nDescription=A test of the panel: nothing of the machine starts\nDefaultDependencies=no\n' \
    >/run/systemd/system/zelvo-test.target
exec /lib/systemd/systemd --system --unit=zelvo-test.target --log-target=kmsg --show-status=no >/dev/null 2>&1
)SH";

// The folders to keep, each once: one inside another comes with it.
QStringList outermost(const QStringList &folders)
{
    QStringList clean;
    for (const QString &f : folders)
        clean << QDir::cleanPath(QFileInfo(f).absoluteFilePath());
    clean.sort();
    QStringList out;
    for (const QString &f : qAsConst(clean))
        if (out.isEmpty() || (f != out.last() && !f.startsWith(out.last() + '/')))
            out << f;
    return out;
}

qint64 childOf(qint64 parent)
{
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 n = pid.toLongLong(&number);
        if (number && platform::selfAndAncestors(n).value(1) == parent)
            return n;
    }
    return 0;
}

} // namespace

QString SystemdSandbox::unavailable()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root");
    if (!QFileInfo(QString::fromLatin1(kSystemd)).isExecutable())
        return QStringLiteral("needs the systemd package (%1 is missing)").arg(QString::fromLatin1(kSystemd));
    for (const char *tool : {"unshare", "nsenter", "systemctl"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("needs %1").arg(QString::fromLatin1(tool));
    // A container may refuse new namespaces even to root.
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start("unshare", {"--pid", "--fork", "--mount", "--uts", "--ipc", "--net", "true"});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return "needs namespaces, which this machine refuses: " + QString::fromLocal8Bit(probe.readAll()).trimmed();
    return QString();
}

SystemdSandbox::SystemdSandbox(const QStringList &keep)
{
    m_error = unavailable();
    if (!m_error.isEmpty())
        return;
    // The boot script opens them as descriptors 3 to 9, the ones its shell can name.
    const QStringList kept = outermost(keep);
    if (kept.size() > 7) {
        m_keepRefused = true;
        m_error = QStringLiteral("cannot keep more than 7 folders inside the sandbox");
        return;
    }
    // The boot script's complaints, until it becomes systemd, whose own output goes nowhere.
    m_unshare.setStandardOutputFile(QProcess::nullDevice());
    m_unshare.setStandardInputFile(QProcess::nullDevice());
    // An init keeps the machine's own clock: a clock faked for the test run
    // (Debian's faketime, through the preload) would hold up systemd's boot.
    QProcessEnvironment boot = QProcessEnvironment::systemEnvironment();
    for (const QString &name : boot.keys())
        if (name == QLatin1String("LD_PRELOAD") || name.startsWith(QLatin1String("FAKETIME")))
            boot.remove(name);
    m_unshare.setProcessEnvironment(boot);
    m_unshare.start("unshare", QStringList{"--pid", "--fork", "--mount-proc", "--mount", "--uts", "--ipc", "--net",
                                           "/bin/sh", "-c", QString::fromLatin1(kBootScript), "sh"} +
                                       kept);
    if (!m_unshare.waitForStarted(5000)) {
        m_error = "unshare did not start: " + m_unshare.errorString();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    qint64 systemd = 0;
    while (clock.elapsed() < 10000 && m_unshare.state() == QProcess::Running) {
        if (!systemd)
            systemd = childOf(m_unshare.processId());
        if (systemd) {
            QProcess ask;
            ask.start("nsenter", {"--target", QString::number(systemd), "--mount", "--pid", "--net", "--ipc", "--uts",
                                  "systemctl", "is-system-running"});
            ask.waitForFinished(5000);
            const QByteArray state = ask.readAllStandardOutput().trimmed();
            if (state == "running" || state == "degraded") {
                m_systemd = systemd;
                return;
            }
        }
        QThread::msleep(100);
    }
    m_error = QStringLiteral("systemd did not come up in its namespaces within 10 s");
    if (systemd)
        ::kill(pid_t(systemd), SIGKILL);
    m_unshare.waitForFinished(5000);
    const QString said = QString::fromLocal8Bit(m_unshare.readAllStandardError()).trimmed();
    if (m_unshare.exitStatus() == QProcess::NormalExit && m_unshare.exitCode() == 3) {
        m_keepRefused = true;
        m_error = said;
    } else if (!said.isEmpty()) {
        m_error += ": " + said;
    }
}

SystemdSandbox::~SystemdSandbox()
{
    // The end of its pid 1 ends every process of the namespace.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(m_systemd));
    if (m_systemd > 0 && comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "systemd")
        ::kill(pid_t(m_systemd), SIGKILL);
    if (m_unshare.state() != QProcess::NotRunning && !m_unshare.waitForFinished(10000)) {
        m_unshare.kill();
        m_unshare.waitForFinished(2000);
    }
}

QStringList SystemdSandbox::enter() const
{
    return {"--target", QString::number(m_systemd), "--mount", "--pid", "--net", "--ipc", "--uts", "--"};
}
