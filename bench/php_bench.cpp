// Pages per second of one PHP page on the demo's Apache (the demo root's
// packages: this machine's apache2 and PHP with the panel's php.ini) against
// the machine's apache2 with Debian's stock configuration (its own php.ini
// and conf.d), side by side on the same page files, and their ratio. The
// page is an application's kind of page: many included files of classes,
// a template filled in a loop, so that what PHP keeps between requests
// (OPcache) shows. Each round sends a fixed count of requests with ab
// (Debian's apache2-utils) at a fixed concurrency.
//
//   build/bench/php_bench [requests] [concurrency] [rounds]   (2000 8 3)
//
// It needs Debian's apache2, libapache2-mod-php and apache2-utils, and the
// ports 18081 (the demo's) and 18581 (the stock server's): run it in a
// network namespace of its own,
//   unshare -n sh -c 'ip link set lo up; build/bench/php_bench'
#include "stack/config/configtemplates.h"
#include "stack/globals.h"
#include "stack/shownapps.h"
#include "tools/demovendor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

const quint16 kStockPort = 18581;
const int kPieces = 120; // the page's included files, one class each

bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The page and the files it includes, under folder.
void writePage(const QString &folder)
{
    QByteArray page = "<?php\n";
    for (int i = 0; i < kPieces; ++i) {
        QByteArray cls = "<?php\nclass Piece" + QByteArray::number(i) + "\n{\n    private array $items = [];\n";
        for (int m = 0; m < 20; ++m)
            cls += "    public function method" + QByteArray::number(m) +
                   "(string $s): string\n    {\n        $this->items[] = $s;\n"
                   "        return strtoupper(substr(md5($s . count($this->items)), 0, 8)) . ' ' . $s;\n    }\n";
        cls += "}\n";
        write(folder + "/lib/piece" + QByteArray::number(i) + ".php", cls);
        page += "require __DIR__ . '/lib/piece" + QByteArray::number(i) + ".php';\n";
    }
    page += "$out = '<!DOCTYPE html><html><head><title>Sign in</title></head><body><form method=\"post\">';\n"
            "for ($i = 0; $i < " +
            QByteArray::number(kPieces) +
            "; ++$i) {\n"
            "    $class = 'Piece' . $i;\n"
            "    $o = new $class();\n"
            "    $out .= '<p>' . htmlspecialchars($o->method3('field ' . $i)) . '</p>';\n"
            "}\n"
            "echo $out, '</form></body></html>';\n";
    write(folder + "/index.php", page);
}

bool answers(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return probe.waitForConnected(500);
}

bool waitFor(quint16 port)
{
    for (int i = 0; i < 600; ++i) {
        if (answers(port))
            return true;
        QThread::msleep(100);
    }
    return false;
}

// Requests per second that ab measured, 0 when it failed.
double pagesPerSecond(const QString &url, int requests, int concurrency)
{
    QProcess ab;
    ab.start("ab", {"-q", "-s", "30", "-n", QString::number(requests), "-c", QString::number(concurrency), url});
    if (!ab.waitForFinished(600000) || ab.exitCode() != 0) {
        std::fprintf(stderr, "ab failed: %s\n", ab.readAllStandardError().constData());
        return 0;
    }
    const QString out = QString::fromLocal8Bit(ab.readAllStandardOutput());
    if (QRegularExpression("Non-2xx responses:|Failed requests:\\s+[1-9]").match(out).hasMatch())
        std::fprintf(stderr, "%s: some requests failed\n", qPrintable(url));
    return QRegularExpression("Requests per second:\\s+([0-9.]+)").match(out).captured(1).toDouble();
}

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

// A server in a process group of its own: Apache's stop signals its whole group.
class Server : public QProcess
{
protected:
    void setupChildProcess() override { ::setpgid(0, 0); }
};

void stop(QProcess &server)
{
    if (server.state() == QProcess::NotRunning)
        return;
    server.terminate(); // Apache's own stop: its workers end with it
    if (!server.waitForFinished(30000)) {
        server.kill();
        server.waitForFinished(5000);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int requests = args.value(1, "2000").toInt(), concurrency = args.value(2, "8").toInt();
    const int rounds = std::max(1, args.value(3, "3").toInt());
    const demo::Programs programs = demo::Programs::onThisMachine(QString::fromLocal8Bit(ZELVO_FAKESERVER));
    if (!programs.hasApache() || QStandardPaths::findExecutable("ab").isEmpty() ||
        !QFileInfo("/etc/apache2/apache2.conf").isFile()) {
        std::fprintf(stderr, "needs Debian's apache2, libapache2-mod-php and apache2-utils\n");
        return 2;
    }
    if (answers(demo::kApachePort) || answers(kStockPort)) {
        std::fprintf(stderr, "ports %d and %d must be free: run it in a network namespace of its own\n",
                     demo::kApachePort, kStockPort);
        return 2;
    }
    QTemporaryDir dir(QDir::tempPath() + "/zelvo-php-bench-XXXXXX");
    // The web server's account reads the pages and the demo's files.
    QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString root = dir.path() + "/root", stock = dir.path() + "/stock";
    QDir().mkpath(root);

    // The demo root, its live configuration as the panel's start puts it in force.
    setRootPath(root);
    demo::prepareRoot(programs, QString());
    ShownApps apps;
    apps.buildModel();
    config::ensureLiveConfigs(apps);
    writePage(root + "/www/bench");

    // The stock server: Debian's configuration as it stands, on a port and
    // with run files of its own, serving the same folder.
    if (QProcess::execute("cp", {"-a", "/etc/apache2", stock}) != 0)
        return 1;
    write(stock + "/ports.conf", "Listen 127.0.0.1:" + QByteArray::number(kStockPort) + "\n");
    QByteArray site = read(stock + "/sites-available/000-default.conf");
    site.replace("<VirtualHost *:80>", "<VirtualHost *:" + QByteArray::number(kStockPort) + ">")
            .replace("/var/www/html", (root + "/www").toUtf8());
    QFile::remove(stock + "/sites-enabled/000-default.conf");
    write(stock + "/sites-enabled/000-default.conf", site);
    write(stock + "/conf-enabled/zelvo-bench.conf",
          "<Directory \"" + (root + "/www").toUtf8() + "\">\n    Require all granted\n</Directory>\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *folder : {"run", "lock", "log"})
        QDir().mkpath(dir.path() + "/stock-" + folder);
    env.insert("APACHE_RUN_USER", "www-data");
    env.insert("APACHE_RUN_GROUP", "www-data");
    env.insert("APACHE_PID_FILE", dir.path() + "/stock-run/apache2.pid");
    env.insert("APACHE_RUN_DIR", dir.path() + "/stock-run");
    env.insert("APACHE_LOCK_DIR", dir.path() + "/stock-lock");
    env.insert("APACHE_LOG_DIR", dir.path() + "/stock-log");
    env.insert("LANG", "C");

    Server demoServer, stockServer;
    demoServer.setWorkingDirectory(root);
    demoServer.setProcessChannelMode(QProcess::ForwardedChannels);
    demoServer.start(root + "/apache/bin/httpd.exe", {"-d", "apache", "-f", "conf/httpd.conf", "-DFOREGROUND"});
    stockServer.setProcessEnvironment(env);
    stockServer.setProcessChannelMode(QProcess::ForwardedChannels);
    stockServer.start(programs.apache, {"-d", stock, "-f", stock + "/apache2.conf", "-DFOREGROUND"});
    int status = 0;
    if (!waitFor(demo::kApachePort) || !waitFor(kStockPort)) {
        std::fprintf(stderr, "a server did not come up\n");
        status = 1;
    } else {
        const QString demoUrl = QStringLiteral("http://127.0.0.1:%1/bench/").arg(demo::kApachePort);
        const QString stockUrl = QStringLiteral("http://127.0.0.1:%1/bench/").arg(kStockPort);
        // Warm both (workers started, caches filled), then alternate rounds.
        pagesPerSecond(demoUrl, requests / 4 + 1, concurrency);
        pagesPerSecond(stockUrl, requests / 4 + 1, concurrency);
        QVector<double> onDemo, onStock;
        for (int r = 0; r < rounds; ++r) {
            onDemo << pagesPerSecond(demoUrl, requests, concurrency);
            onStock << pagesPerSecond(stockUrl, requests, concurrency);
            std::printf("round %d: demo %.0f, stock %.0f pages/s\n", r + 1, onDemo.last(), onStock.last());
        }
        const double d = median(onDemo), s = median(onStock);
        std::printf("demo's Apache: %.0f pages/s, Debian's stock apache2: %.0f pages/s, ratio %.2f\n", d, s,
                    s > 0 ? d / s : 0.0);
        status = d > 0 && s > 0 ? 0 : 1;
    }
    stop(demoServer);
    stop(stockServer);
    return status;
}
