#pragma once
// A real systemd (the machine's /lib/systemd/systemd) booted for a test in
// its own pid, mount, network, IPC and UTS namespaces, where services mode
// can be tried end to end on a machine whose pid 1 is no systemd.
//
// Inside, /tmp, /var/tmp, /var/log, /run and /etc/systemd/system are fresh
// tmpfs: the units a test installs stay inside, and so does what systemd's
// boot-time clean-up would empty. The machine's other folders are shared, so
// an install root made outside must not lie under /tmp or /var/tmp. Nothing of
// the machine's units starts: systemd boots an empty target, and every unit
// the shipped targets pull in is masked, as a unit's default dependencies
// would start them. Never boot systemd in a namespace without these mounts
// and masks.
//     SystemdSandbox sandbox;
//     QVERIFY2(sandbox.booted(), qPrintable(sandbox.error()));
//     p.start("nsenter", sandbox.enter() + QStringList{program, ...});
#include <QProcess>
#include <QString>
#include <QStringList>

// What pid 1 of the new namespaces runs before it becomes systemd: the
// fresh tmpfs mounts and the masks above. With set -e, a mount or a mask
// that fails ends it before systemd is started.
inline constexpr char kBootScript[] = R"SH(set -e
mount --make-rprivate /
for d in /tmp /var/tmp /var/log /run /etc/systemd/system; do mount -t tmpfs -o mode=755 tmpfs "$d"; done
chmod 1777 /tmp /var/tmp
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
exec /lib/systemd/systemd --system --unit=zelvo-test.target --log-target=kmsg --show-status=no
)SH";

class SystemdSandbox
{
public:
    // Why no sandbox can be booted here, "" when one can: it needs root,
    // the systemd package, unshare and nsenter, and new namespaces allowed.
    static QString unavailable();

    SystemdSandbox(); // boots it and waits until systemctl answers inside (at most 10 s)
    ~SystemdSandbox(); // ends it and everything in it

    bool booted() const { return m_systemd > 0; }
    QString error() const { return m_error; }
    // nsenter's arguments that run a program inside, to be followed by the
    // program and its arguments.
    QStringList enter() const;

private:
    QProcess m_unshare; // its child is the sandbox's systemd
    qint64 m_systemd = 0; // as the machine numbers it
    QString m_error;
};
