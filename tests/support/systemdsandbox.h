#pragma once
// A real systemd (the machine's /lib/systemd/systemd) booted for a test in
// its own pid, mount, network, IPC and UTS namespaces, where services mode
// can be tried end to end on a machine whose pid 1 is no systemd.
//
// Inside, /tmp, /var/tmp, /var/log, /run and /etc/systemd/system are fresh
// tmpfs: the units a test installs stay inside, and so does what systemd's
// boot-time clean-up would empty. The machine's other folders are shared, and
// so are the folders a test names to keep (its build folder, an install root),
// which are seen inside at their own paths even under /tmp. Nothing of the
// machine's units starts: systemd boots an empty target, and every unit the
// shipped targets pull in is masked, as a unit's default dependencies would
// start them. Never boot systemd in a namespace without these mounts and
// masks.
//
// Its systemd has a cgroup subtree of its own (in the hierarchies without
// controllers), so that two sandboxes' units of one name stay apart, and a
// journal of its own lines alone. The sandbox ends with the thread that booted
// it, whatever way that ends, and its cgroup subtrees go with it; should the
// keeper between them be killed too, the next sandbox booted on this machine
// removes what is left (support/runclaim.h).
//     SystemdSandbox sandbox({buildFolder});
//     QVERIFY2(sandbox.booted(), qPrintable(sandbox.error()));
//     p.start("nsenter", sandbox.enter() + QStringList{program, ...});
#include "support/runclaim.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

class SystemdSandbox
{
public:
    // Why no sandbox can be booted here, "" when one can: it needs root,
    // the systemd package, unshare and nsenter, and new namespaces allowed.
    static QString unavailable();

    // Boots it, with the folders of keep (at most 7, not counting those inside
    // another) seen inside as they are outside, and waits until systemctl
    // answers inside (at most 60 s).
    explicit SystemdSandbox(const QStringList &keep = QStringList());
    ~SystemdSandbox(); // ends it and everything in it
    SystemdSandbox(const SystemdSandbox &) = delete;
    SystemdSandbox &operator=(const SystemdSandbox &) = delete;

    bool booted() const { return m_systemd > 0; }
    QString error() const { return m_error; }
    // The sandbox could not show a folder of keep inside (error() says which
    // and why): what needs it cannot be tried here.
    bool keepRefused() const { return m_keepRefused; }
    // nsenter's arguments that run a program inside, to be followed by the
    // program and its arguments.
    QStringList enter() const;

private:
    class Keeper;
    void end();

    std::unique_ptr<Keeper> m_keeper; // its grandchild is the sandbox's systemd
    std::unique_ptr<RunClaim> m_claim; // names the cgroup subtrees
    qint64 m_systemd = 0; // as the machine numbers it
    QString m_error;
    bool m_keepRefused = false;
};
