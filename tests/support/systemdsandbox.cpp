#include "systemdsandbox.h"

#include "platform/processes.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const char kSystemd[] = "/lib/systemd/systemd";

// What pid 1 of the new namespaces runs before it becomes systemd: the fresh
// tmpfs mounts and the masks, with the folders to keep (its arguments) bound
// back at their own paths. With set -e, a mount or a mask that fails ends it
// before systemd is started; a folder that cannot be kept ends it with 3.
const char kBootScript[] = R"SH(set -e
# Into the sandbox's own cgroup subtrees first, so that systemd takes them as
# its root and everything it starts lies below them.
for t in $ZELVO_SANDBOX_TREES; do echo 0 >"$t/cgroup.procs"; done
unset ZELVO_SANDBOX_TREES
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
# The kernel's ring buffer is one for the machine and holds every other
# systemd's lines: this journal keeps its own systemd's alone, which logs to
# it once it runs.
mkdir -p /run/systemd/journald.conf.d
printf '[Journal]\nReadKMsg=no\n' >/run/systemd/journald.conf.d/zelvo-test.conf
exec /lib/systemd/systemd --system --unit=zelvo-test.target --log-target=journal-or-kmsg --show-status=no >/dev/null 2>&1
)SH";

// The sandbox's keeper, between the test and the namespaces: it makes the
// sandbox's cgroup subtrees (named by $ZELVO_SANDBOX_CGROUP) in the
// hierarchies without controllers, runs the boot script ($1, with the
// folders to keep after it) in new namespaces, and once those are gone
// removes the subtrees and ends with the boot's status. A TERM (or an INT or
// a HUP), which it also gets when the test ends in any way, ends the namespaces: unshare's child is
// their pid 1, killed as unshare dies, and with it every process in them.
const char kKeeperScript[] = R"SH(boot=$1
shift
# Once the test has ended, what the keeper says (the shell's "Killed" for
# the child it ended) goes to no reader: that must not end the keeper
# before its clean-up. Its child gets the usual disposition back.
trap '' PIPE
child=
ended=
trap 'ended=1; [ -z "$child" ] || kill -KILL "$child" 2>/dev/null' TERM INT HUP
trees=
for h in /sys/fs/cgroup /sys/fs/cgroup/unified /sys/fs/cgroup/systemd; do
    case "$(stat -f -c %T "$h" 2>/dev/null)" in
        cgroup2fs) ;;
        cgroupfs) [ "$h" = /sys/fs/cgroup/systemd ] || continue ;;
        *) continue ;;
    esac
    if mkdir "$h/$ZELVO_SANDBOX_CGROUP" 2>/dev/null; then
        trees="$trees $h/$ZELVO_SANDBOX_CGROUP"
    else
        echo "WARNING: the systemd sandbox has no cgroup of its own in $h: units of one name in another sandbox on this machine share it"
    fi
done
status=1
if [ -z "$ended" ]; then
    (trap - PIPE && ZELVO_SANDBOX_TREES="$trees" exec unshare --kill-child --pid --fork --mount-proc --mount --uts \
        --ipc --net /bin/sh -c "$boot" sh "$@") &
    child=$!
    [ -z "$ended" ] || kill -KILL "$child" 2>/dev/null
    wait "$child"
    status=$?
    # A TERM during the wait cut it short: unshare has been killed since.
    [ -z "$ended" ] || wait "$child"
fi
# The folders go once the kernel has let go of the processes in them; the
# systemd inside leaves its own below them.
for t in $trees; do
    n=0
    while [ -d "$t" ] && [ $n -lt 600 ]; do
        find "$t" -depth -type d -exec rmdir {} + 2>/dev/null
        [ -d "$t" ] && sleep 0.1
        n=$((n + 1))
    done
    [ -d "$t" ] && echo "WARNING: the systemd sandbox's cgroup $t is still there after 60 s"
done
exit $status
)SH";

// The hierarchies where the keeper script makes the sandbox's subtrees (its
// own list, of those without controllers).
const char *const kHierarchies[] = {"/sys/fs/cgroup", "/sys/fs/cgroup/unified", "/sys/fs/cgroup/systemd"};

// Removes the sandbox's cgroup subtrees of name, which its keeper removes
// as it ends: what a sandbox whose keeper was killed too left running in
// them is killed first, all at once by cgroup.kill, which needs no process
// number that may since be another's. True when none is left.
bool removeSubtrees(const QString &name)
{
    for (const char *hierarchy : kHierarchies) {
        const int fd =
                ::open(QFile::encodeName(QString::fromLatin1(hierarchy) + '/' + name + "/cgroup.kill").constData(),
                       O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            if (::write(fd, "1", 1) != 1)
                qWarning("the systemd sandbox's cgroup %s/%s could not be emptied", hierarchy, qPrintable(name));
            ::close(fd);
        }
    }
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        bool left = false;
        for (const char *hierarchy : kHierarchies) {
            const QString tree = QString::fromLatin1(hierarchy) + '/' + name;
            if (!QFileInfo::exists(tree))
                continue;
            // The deepest first: a folder goes once its own are gone.
            QStringList folders{tree};
            QDirIterator below(tree, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (below.hasNext())
                folders << below.next();
            std::sort(folders.begin(), folders.end(),
                      [](const QString &a, const QString &b) { return a.count('/') > b.count('/'); });
            for (const QString &folder : qAsConst(folders))
                ::rmdir(QFile::encodeName(folder).constData());
            left = left || QFileInfo::exists(tree);
        }
        if (!left)
            return true;
        // The kernel lets go of killed processes in a moment, on a loaded machine in several.
        if (clock.elapsed() > 30000) {
            qWarning("the systemd sandbox's cgroup %s is still there after 30 s", qPrintable(name));
            return false;
        }
        QThread::msleep(100);
    }
}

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
    if (parent <= 0)
        return 0;
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 n = pid.toLongLong(&number);
        if (number && platform::selfAndAncestors(n).value(1) == parent)
            return n;
    }
    return 0;
}

} // namespace

// Ends, and so takes the sandbox with it, when the thread that started it
// ends, however the test ends (an abort, a watchdog, SIGKILL).
class SystemdSandbox::Keeper : public QProcess
{
protected:
    void setupChildProcess() override
    {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The test may have died before the line above: nothing would end us then.
        if (::getppid() != m_test)
            ::raise(SIGKILL);
    }

private:
    const pid_t m_test = ::getpid();
};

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
    probe.start("unshare", {"--kill-child", "--pid", "--fork", "--mount", "--uts", "--ipc", "--net", "true"});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return "needs namespaces, which this machine refuses: " + QString::fromLocal8Bit(probe.readAll()).trimmed();
    return QString();
}

SystemdSandbox::SystemdSandbox(const QStringList &keep) : m_keeper(new Keeper)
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
    // The keeper's warnings join the test's output; the boot script's
    // complaints are read should it fail, and systemd's own output goes nowhere.
    m_keeper->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    m_keeper->setStandardInputFile(QProcess::nullDevice());
    // An init keeps the machine's own clock: a clock faked for the test run
    // (Debian's faketime, through the preload) would hold up systemd's boot.
    QProcessEnvironment boot = QProcessEnvironment::systemEnvironment();
    for (const QString &name : boot.keys())
        if (name == QLatin1String("LD_PRELOAD") || name.startsWith(QLatin1String("FAKETIME")))
            boot.remove(name);
    // The subtrees are named by a claim of this process's, so that a later
    // sandbox removes them should both this process and the keeper be
    // killed before the keeper's clean-up; it first removes those that
    // ended runs left.
    m_claim = std::make_unique<RunClaim>(QStringLiteral("/run"), QStringLiteral("zelvo-test-"), removeSubtrees);
    if (m_claim->name().isEmpty()) {
        m_error = "the sandbox's cgroups cannot be named: " + m_claim->error();
        return;
    }
    boot.insert(QStringLiteral("ZELVO_SANDBOX_CGROUP"), m_claim->name());
    m_keeper->setProcessEnvironment(boot);
    m_keeper->start("/bin/sh",
                    QStringList{"-c", QString::fromLatin1(kKeeperScript), "sh", QString::fromLatin1(kBootScript)} +
                            kept);
    if (!m_keeper->waitForStarted(5000)) {
        m_error = "the sandbox's keeper did not start: " + m_keeper->errorString();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // A boot that fails ends the keeper at once; a loaded machine may take
    // many seconds to boot one that does not.
    const int limitSeconds = 60;
    while (clock.elapsed() < limitSeconds * 1000 && m_keeper->state() == QProcess::Running) {
        // The keeper's one child, once it runs, is unshare, whose one child becomes systemd.
        const qint64 systemd = childOf(childOf(m_keeper->processId()));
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
    m_error = QStringLiteral("systemd did not come up in its namespaces within %1 s").arg(limitSeconds);
    end();
    const QString said = QString::fromLocal8Bit(m_keeper->readAllStandardError()).trimmed();
    if (m_keeper->exitStatus() == QProcess::NormalExit && m_keeper->exitCode() == 3) {
        m_keepRefused = true;
        m_error = said;
    } else if (!said.isEmpty()) {
        m_error += ": " + said;
    }
}

SystemdSandbox::~SystemdSandbox() { end(); }

void SystemdSandbox::end()
{
    if (m_keeper->state() == QProcess::NotRunning)
        return;
    m_keeper->terminate();
    // It waits for the namespaces' processes to be gone, as long as a loaded machine takes.
    if (!m_keeper->waitForFinished(90000)) {
        qWarning("the systemd sandbox's keeper did not end within 90 s: killed, its cgroups may be left");
        m_keeper->kill();
        m_keeper->waitForFinished(5000);
    }
}

QStringList SystemdSandbox::enter() const
{
    return {"--target", QString::number(m_systemd), "--mount", "--pid", "--net", "--ipc", "--uts", "--"};
}
