// Idle use of the panel: the real program started offscreen on a fixture
// install root with six shown apps (none running) and a loopback vendor that
// answers at once; after start-up has settled, its processor time over a
// window of seconds, as a share of one core.
//
//   build/bench/idle_bench [seconds]     (default 60)
//
// The panel guards a fixed port and a shared-memory key: with another
// instance on the machine, run it in namespaces of its own:
//   unshare -n -i sh -c 'ip link set lo up; build/bench/idle_bench'
#include "stack/globals.h"
#include "support/fixture.h"
#include "support/stackapps.h"
#include "devkit/vendorserver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

namespace {
// User and system time of the whole process, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (f.value(11).toDouble() + f.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Time on a processor of every thread, in seconds, at nanosecond resolution.
double runSeconds(qint64 pid)
{
    double total = 0;
    const QStringList tasks = QDir(QString("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &t : tasks) {
        QFile f(QString("/proc/%1/task/%2/schedstat").arg(pid).arg(t));
        if (f.open(QIODevice::ReadOnly))
            total += f.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return total;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(1, atoi(argv[1])) : 60;
    Fixture fx;
    VendorServer vendor;
    for (const char *key : {"VendorApiUrl", "VendorMirrorUrl", "VendorImagesUrl", "VendorSiteUrl", "AutoInstallerUrl"})
        fx.ini(key, vendor.baseUrl());
    fx.ini("appsJson", QDateTime::currentDateTime().toString(Qt::TextDate));
    fx.catalogue(QJsonObject{{"1", QJsonObject{{"aid", "1"}}}});
    vendor.route("/update-binary.php?arch=win64&version=4.3&in=json", 200, "Your ZELVO is upto date");
    stackapps::write(fx, QString::fromLatin1(stackapps::kDefaultApacheStart), 3);

    QProcess panel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    panel.setProcessEnvironment(env);
    panel.setWorkingDirectory(fx.root());
    panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    panel.start(QString::fromLocal8Bit(ZELVO_BINARY), QStringList());
    if (!panel.waitForStarted()) {
        std::fprintf(stderr, "the panel did not start\n");
        return 1;
    }
    QTest::qWait(10000); // start-up: two waits of at least one tick, the form, the first ticks
    if (panel.state() != QProcess::Running) {
        std::fprintf(stderr, "the panel ended during start-up (exit code %d)\n", panel.exitCode());
        return 1;
    }
    const qint64 pid = panel.processId();
    const double cpu0 = cpuSeconds(pid), run0 = runSeconds(pid);
    QTest::qWait(seconds * 1000);
    const double cpu1 = cpuSeconds(pid), run1 = runSeconds(pid);
    std::printf("idle panel, six shown apps, %d s: %.3f %% of one core (user+system time %.2f s; "
                "time on a processor %.4f s)\n",
                seconds, 100.0 * (run1 - run0) / seconds, cpu1 - cpu0, run1 - run0);
    panel.kill();
    panel.waitForFinished();
    return 0;
}
