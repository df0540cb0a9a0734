// The unpacking core against bsdtar (Debian's libarchive-tools).
//   extract_bench [MiB] [runs]      (defaults: 32 MiB, 15 runs)
// Makes a package-like tar.gz of about MiB MiB (a few thousand text and
// binary files a few folders deep) and a zip of the same files, then unpacks
// each with the panel's archive core and with "bsdtar -xf", interleaved, in
// fresh folders of the same file system; the disk is synced between runs,
// untimed. A machine shared with other work varies by a tenth from run to
// run: the medians of many runs are what is worth comparing. Prints the medians, zip first and tar.gz last:
//   tar.gz: core <ms> ms, bsdtar <ms> ms, ratio <r>
// Before that it installs the tar.gz as a package through the install chain,
// again and again for five seconds, while a one-second timer ticks, and
// prints the longest gap between ticks.
#include "devkit/tarbuilder.h"
#include "devkit/zipbuilder.h"
#include "stack/archive/archive.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/packages/installchain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

const char *const kWords[] = {"function", "return",  "$value", "array(",  "=>",    "if",    "else",   "foreach",
                              "class",    "public",  "static", "$this->", "null",  "true",  "false",  "string",
                              "int",      "require", "echo",   "new",     "throw", "catch", "config", "default"};

// Source-like text: short lines of common words, compressing about four to one.
QByteArray text(QRandomGenerator &rng, int size)
{
    QByteArray out;
    out.reserve(size + 80);
    while (out.size() < size) {
        const int words = 2 + rng.bounded(9);
        out += QByteArray(rng.bounded(4) * 4, ' ');
        for (int w = 0; w < words; ++w)
            out += QByteArray(kWords[rng.bounded(int(sizeof kWords / sizeof *kWords))]) + ' ';
        out += "; // " + QByteArray::number(rng.generate() % 100000) + "\n";
    }
    out.truncate(size);
    return out;
}

// Program-like bytes: random stretches between runs of repeated ones, about
// two to one; incompressible when dense.
QByteArray binary(QRandomGenerator &rng, int size, bool dense)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size;) {
        const int run = qMin(size - i, 16 + rng.bounded(240));
        if (dense || rng.bounded(2) == 0) {
            for (int k = 0; k < run; ++k)
                out[i + k] = char(rng.generate());
        } else {
            std::fill(out.begin() + i, out.begin() + i + run, char(rng.bounded(256)));
        }
        i += run;
    }
    return out;
}

// About mib MiB once compressed, in a few thousand files a few folders deep.
TarEntries packageFiles(int mib)
{
    QRandomGenerator rng(20261216);
    const qint64 target = qint64(mib) << 20;
    const int files = qBound(800, mib * 60, 6000);
    const int perFile = int(target / files); // compressed bytes each file brings, on average
    TarEntries out;
    QStringList folders{"pkg"};
    qint64 compressed = 0;
    for (int i = 0; compressed < target; ++i) {
        if (i % 40 == 0) {
            const QString parent = folders.at(rng.bounded(folders.size()));
            if (parent.count('/') < 4)
                folders << parent + "/d" + QString::number(folders.size());
        }
        const QString folder = folders.at(rng.bounded(folders.size()));
        const int kind = rng.bounded(10);
        TarEntry e;
        if (kind < 7) { // sources, documents
            const int size = int(rng.bounded(perFile * 6) + 64);
            e.name = folder + "/f" + QString::number(i) + ".php";
            e.data = text(rng, size);
            compressed += size / 4;
        } else if (kind < 9) { // libraries, images
            const int size = int(rng.bounded(perFile * 3) + 256);
            e.name = folder + "/f" + QString::number(i) + ".so";
            e.data = binary(rng, size, false);
            e.mode = 0755;
            compressed += size / 2;
        } else { // compressed data (archives, pictures)
            const int size = int(rng.bounded(perFile * 2) + 256);
            e.name = folder + "/f" + QString::number(i) + ".png";
            e.data = binary(rng, size, true);
            compressed += size;
        }
        out << e;
    }
    return out;
}

qint64 sizeOf(const QString &path) { return QFileInfo(path).size(); }

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Milliseconds one unpacking into a fresh folder takes; -1 when it failed.
double timeCore(const QString &archivePath, archive::Format format, const QString &into)
{
    archive::Options o;
    o.target = into;
    QElapsedTimer t;
    t.start();
    const archive::Result r = archive::extract(archivePath, format, o);
    const double ms = t.nsecsElapsed() / 1e6;
    if (!r.complete)
        std::fprintf(stderr, "core: %s\n", qPrintable(r.error));
    return r.complete ? ms : -1;
}

double timeBsdtar(const QString &bsdtar, const QString &archivePath, const QString &into)
{
    QDir().mkpath(into);
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(bsdtar, {"-xf", archivePath, "-C", into});
    const bool ok = p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    const double ms = t.nsecsElapsed() / 1e6;
    if (!ok)
        std::fprintf(stderr, "bsdtar: %s\n", p.readAllStandardError().constData());
    return ok ? ms : -1;
}

// Installs the tar.gz as a package through the install chain, the way a
// package page does, again and again for at least five seconds, while a
// 1000 ms timer ticks on this thread. Returns the longest time between two
// ticks, the installs done and the time they took; a gap of -1 when an
// install failed.
struct TimerRun
{
    qint64 longestGap = -1;
    int installs = 0;
    qint64 ms = 0;
};

bool layOutInstall(const QByteArray &packageZip, const QString &root)
{
    QDir().mkpath(root + "/zelvo/data");
    QDir().mkpath(root + "/zelvo/json");
    QDir().mkpath(root + "/packages/bench");
    setRootPath(root);
    QFile zip(root + "/packages/bench/bench.zip");
    if (!zip.open(QIODevice::WriteOnly) || zip.write(packageZip) != packageZip.size())
        return false;
    json::writeObject(appsJsonPath, QJsonObject{{"1", QJsonObject{{"aid", "1"},
                                                                  {"name", "bench"},
                                                                  {"softname", "bench"},
                                                                  {"fullname", "Bench"},
                                                                  {"version", "1.0"},
                                                                  {"type", "service"},
                                                                  {"group_type", "bench"},
                                                                  {"default", "1"}}}});
    return json::writeObject(root + "/zelvo/data/apps", QJsonObject());
}

TimerRun timerDuringInstalls(const QByteArray &tarGz, qint64 unpacked, const QString &root)
{
    TimerRun run;
    const QJsonObject info{{"softname", "bench"}, {"version", "1.0"}, {"space", QString::number(unpacked)}};
    const QByteArray package = zipBytes({{"info.json", QJsonDocument(info).toJson()}, {"bench.tar.gz", tarGz}});
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(1000);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = qMax(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    QNetworkAccessManager manager;
    clock.start();
    tick.start();
    while (run.installs < 3 || clock.elapsed() < 5000) {
        if (!layOutInstall(package, root))
            return run;
        packages::InstallChain chain(&manager);
        const auto busy = std::make_shared<std::atomic_bool>(true);
        packages::ChainParams params;
        params.group = "bench";
        params.softname = "bench";
        params.fullname = "Bench";
        params.version = "1.0";
        params.downloadType = "install";
        params.busy = busy;
        chain.begin(params);
        QEventLoop loop;
        bool ok = false;
        QObject::connect(&chain, &packages::InstallChain::finished, [&] {
            ok = true;
            loop.quit();
        });
        QObject::connect(&chain, &packages::InstallChain::failed, &loop, &QEventLoop::quit);
        QObject::connect(&chain, &packages::InstallChain::stopped, &loop, &QEventLoop::quit);
        QTimer::singleShot(0, &chain, [&chain] { chain.unzip("bench"); });
        loop.exec();
        if (!ok)
            return run;
        ++run.installs;
    }
    run.ms = clock.elapsed();
    run.longestGap = qMax(longest, run.ms - last);
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int mib = argc > 1 ? qMax(1, QString(argv[1]).toInt()) : 32;
    const int runs = argc > 2 ? qMax(1, QString(argv[2]).toInt()) : 15;
    const QString bsdtar = QStandardPaths::findExecutable("bsdtar");
    if (bsdtar.isEmpty()) {
        std::fprintf(stderr, "bsdtar not found: apt-get install libarchive-tools\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    const QString tar = dir.filePath("package.tar.gz"), zip = dir.filePath("package.zip");
    qint64 raw = 0;
    int files = 0;
    {
        const TarEntries entries = packageFiles(mib);
        ZipEntries zipEntries;
        for (const TarEntry &e : entries) {
            raw += e.data.size();
            zipEntries.append({e.name, e.data});
        }
        files = entries.size();
        QFile z(zip);
        if (!writeTarGz(tar, entries) || !z.open(QIODevice::WriteOnly) || z.write(zipBytes(zipEntries)) <= 0)
            return 2;
    } // the files' bytes are not kept in memory while the unpacking is timed
    std::printf("%d files, %.1f MiB unpacked; tar.gz %.1f MiB, zip %.1f MiB; %d runs\n", files, raw / 1048576.0,
                sizeOf(tar) / 1048576.0, sizeOf(zip) / 1048576.0, runs);
    std::fflush(stdout);

    QFile t(tar);
    const TimerRun timer =
            timerDuringInstalls(t.open(QIODevice::ReadOnly) ? t.readAll() : QByteArray(), raw, dir.filePath("install"));
    if (timer.longestGap < 0) {
        std::fprintf(stderr, "an install through the install chain failed\n");
        return 1;
    }
    std::printf("1000 ms timer during %d installs of the tar.gz in %lld ms: longest gap between ticks %lld ms\n",
                timer.installs, timer.ms, timer.longestGap);
    QDir(dir.filePath("install")).removeRecursively();

    // Each run unpacks into fresh folders and leaves nothing dirty behind for the next.
    QVector<double> coreTar, bsdTar, coreZip, bsdZip;
    int n = 0;
    const auto fresh = [&] { return dir.filePath("out" + QString::number(n++)); };
    const auto settle = [&](const QString &folder) {
        QDir(folder).removeRecursively();
        ::sync();
    };
    for (int r = 0; r < runs; ++r) {
        // Alternate which side goes first, so that neither always meets a warmer cache.
        for (int side = 0; side < 2; ++side) {
            const bool core = (side == 0) == (r % 2 == 0);
            QString out = fresh();
            const double a = core ? timeCore(tar, archive::Format::TarGz, out) : timeBsdtar(bsdtar, tar, out);
            settle(out);
            out = fresh();
            const double b = core ? timeCore(zip, archive::Format::Zip, out) : timeBsdtar(bsdtar, zip, out);
            settle(out);
            if (a < 0 || b < 0)
                return 1;
            (core ? coreTar : bsdTar) << a;
            (core ? coreZip : bsdZip) << b;
        }
    }
    const auto line = [](const char *what, double core, double bsd) {
        std::printf("%s: core %.0f ms, bsdtar %.0f ms, ratio %.2f\n", what, core, bsd, bsd > 0 ? core / bsd : 0.0);
    };
    line("zip", median(coreZip), median(bsdZip));
    line("tar.gz", median(coreTar), median(bsdTar));
    return 0;
}
