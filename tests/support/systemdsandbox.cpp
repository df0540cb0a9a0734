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

SystemdSandbox::SystemdSandbox()
{
    m_error = unavailable();
    if (!m_error.isEmpty())
        return;
    m_unshare.setStandardOutputFile(QProcess::nullDevice());
    m_unshare.setStandardErrorFile(QProcess::nullDevice());
    m_unshare.setStandardInputFile(QProcess::nullDevice());
    m_unshare.start("unshare", {"--pid", "--fork", "--mount-proc", "--mount", "--uts", "--ipc", "--net", "/bin/sh",
                                "-c", QString::fromLatin1(kBootScript)});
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
