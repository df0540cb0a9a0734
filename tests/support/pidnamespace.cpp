#include "pidnamespace.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace pidns {

namespace {
const char kInside[] = "ZELVO_IN_OWN_PID_NAMESPACE";

// unshare with a new pid namespace and its own /proc; bash as its first
// process reaps the processes that are left to it, as an init does.
QStringList unshareArguments(const QStringList &command)
{
    return QStringList{"--pid", "--fork", "--mount-proc", "bash", "-c", "\"$@\" & wait $!", "pidns"} + command;
}
} // namespace

bool inside() { return qEnvironmentVariableIsSet(kInside); }

Run runCurrentTestInside()
{
    Run run;
    QProcess probe;
    probe.start("unshare", unshareArguments({"true"}));
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        run.skipped = true;
        // What unshare said, and what kept it from running or ending, when anything did.
        QStringList reasons;
        if (const QString said = QString::fromLocal8Bit(probe.readAllStandardError()).trimmed(); !said.isEmpty())
            reasons << said;
        if (probe.error() != QProcess::UnknownError)
            reasons << probe.errorString();
        if (reasons.isEmpty())
            reasons << QStringLiteral("unshare ended with status %1").arg(probe.exitCode());
        run.output = "needs a pid namespace of its own (unshare --pid as root): " + reasons.join("; ");
        return run;
    }
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        function += ':' + QString::fromLatin1(QTest::currentDataTag());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kInside, "1");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("unshare", unshareArguments({QCoreApplication::applicationFilePath(), function}));
    // A test's own waits allow a loaded machine; this one only adds them up.
    const bool ended = p.waitForFinished(240000);
    run.output = QString::fromLocal8Bit(p.readAll());
    if (!ended) {
        p.kill();
        p.waitForFinished();
        run.output += "\n(still running after 240 s)";
        return run;
    }
    run.passed = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    const QRegularExpressionMatch skip =
            QRegularExpression("^SKIP   : .*$", QRegularExpression::MultilineOption).match(run.output);
    if (run.passed && skip.hasMatch()) {
        run.skipped = true;
        run.output = skip.captured(0);
    }
    return run;
}

bool handOutNext(qint64 pid)
{
    QFile f("/proc/sys/kernel/ns_last_pid");
    return pid > 1 && f.open(QIODevice::WriteOnly) && f.write(QByteArray::number(pid - 1)) > 0 && f.flush();
}

} // namespace pidns
