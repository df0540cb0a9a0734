// Time from process start to the main window shown, with a day-fresh
// catalogue and a loopback vendor that answers at once; or, with --offline,
// on a first start (no catalogue) with nothing listening on the vendor's port.
// The waits keep their production length (ticks of 1000 ms).
//
//   build/bench/startup_bench [--offline] [runs]   (default 5; each run is a new process)
#include "mainwindow/zelvo.h"
#include "stack/globals.h"
#include "support/fixture.h"
#include "devkit/vendorserver.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {
// Milliseconds since this process was started by the kernel.
double msSinceProcessStart()
{
    QFile stat("/proc/self/stat");
    stat.open(QIODevice::ReadOnly);
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double startTicks = f.value(19).toDouble(); // field 22: start time in clock ticks after boot
    timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (now.tv_sec + now.tv_nsec / 1e9) * 1000.0 - startTicks * 1000.0 / sysconf(_SC_CLK_TCK);
}

int child(int argc, char **argv, bool offline)
{
    QApplication app(argc, argv);
    Fixture fx;
    VendorServer vendor;
    const QString address = offline ? VendorServer::unusedAddress() : vendor.baseUrl();
    fx.ini("VendorApiUrl", address);
    fx.ini("VendorMirrorUrl", address);
    if (!offline) {
        fx.ini("appsJson", QDateTime::currentDateTime().toString(Qt::TextDate));
        fx.catalogue(QJsonObject{{"1", QJsonObject{{"aid", "1"}}}});
    }
    fx.registry(QJsonObject());
    vendor.route("/update-binary.php?arch=win64&version=4.3&in=json", 200, "Your ZELVO is upto date");

    QElapsedTimer ctor;
    ctor.start();
    Zelvo w;
    const qint64 ctorMs = ctor.elapsed();
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        return 1;
    std::printf("%.0f %lld\n", msSinceProcessStart(), static_cast<long long>(ctorMs));
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const bool offline = args.removeAll("--offline") > 0;
    if (args.value(0) == "--child")
        return child(argc, argv, offline);
    const int runs = args.isEmpty() ? 5 : std::max(1, args.first().toInt());
    QVector<double> shown;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!env.contains("QT_QPA_PLATFORM"))
            env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(QString::fromLocal8Bit(argv[0]),
                offline ? QStringList{"--child", "--offline"} : QStringList{"--child"});
        p.waitForFinished(180000);
        const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
        if (p.exitCode() != 0 || out.size() != 2) {
            std::fprintf(stderr, "run %d failed\n", i + 1);
            return 1;
        }
        shown << out[0].toDouble();
        std::printf("run %d: window shown %s ms after process start (constructor %s ms)\n", i + 1, out[0].constData(),
                    out[1].constData());
    }
    std::sort(shown.begin(), shown.end());
    std::printf("median: %.0f ms over %d runs\n", shown[shown.size() / 2], runs);
    return 0;
}
