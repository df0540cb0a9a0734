// The demo beside the product: lays out an install root with a few installed
// apps and serves a small vendor on loopback (catalogue, package archives,
// icons, update check).
//   zelvo_demo --root DIR --prepare     lay out DIR (kept when it exists)
//   zelvo_demo --root DIR --prepare-fresh  lay out DIR as a fresh installation,
//                                       which the panel's first run fills
//   zelvo_demo --root DIR --serve       serve the vendor until killed
#include "stack/globals.h"
#include "devkit/vendorserver.h"
#include "platform/platform.h"
#include "tools/demovendor.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

#ifndef ZELVO_SOURCE_DIR
#define ZELVO_SOURCE_DIR ""
#endif

namespace {

int serve(QCoreApplication &app, const demo::Programs &programs)
{
    VendorServer vendor(nullptr, demo::kVendorPort);
    if (vendor.port() != demo::kVendorPort) {
        std::fprintf(stderr, "port %d is taken\n", demo::kVendorPort);
        return 1;
    }
    const QMap<QString, QByteArray> routes = demo::routes(programs);
    for (auto r = routes.cbegin(); r != routes.cend(); ++r)
        vendor.route(r.key(), 200, r.value());
    std::printf("demo vendor on %s\n", qPrintable(vendor.baseUrl()));
    for (const QString &line : programs.fallbacks())
        std::printf("  %s\n", qPrintable(line));
    std::printf("  once Apache and MySQL run: http://127.0.0.1:%d/\n", demo::kApachePort);
    std::printf("  once Nginx is installed and started: http://127.0.0.1:%d/\n", demo::kWebPort);
    std::fflush(stdout);
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    platform::setUpProcess();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int r = args.indexOf("--root");
    if (r < 0 || r + 1 >= args.size()) {
        std::fprintf(stderr, "usage: zelvo_demo --root DIR (--prepare | --prepare-fresh | --serve)\n");
        return 2;
    }
    QDir().mkpath(args[r + 1]);
    setRootPath(QDir(args[r + 1]).absolutePath());
    const demo::Programs programs = demo::Programs::onThisMachine(QString::fromLocal8Bit(ZELVO_FAKESERVER));
    if (args.contains("--prepare-fresh")) {
        demo::prepareFreshRoot(QString::fromLocal8Bit(ZELVO_SOURCE_DIR));
        std::printf("%s\n", qPrintable(rootPath));
        return 0;
    }
    if (args.contains("--prepare")) {
        if (!demo::prepareRoot(programs, QString::fromLocal8Bit(ZELVO_SOURCE_DIR)))
            std::printf("%s was laid out before and is kept as it is (delete it to lay it out afresh)\n",
                        qPrintable(rootPath));
        std::printf("%s\n", qPrintable(rootPath));
        return 0;
    }
    if (args.contains("--serve"))
        return serve(app, programs);
    return 2;
}
