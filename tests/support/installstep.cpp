// An install in a process of its own, started as the program starts, for a
// test that puts the process under limits it must survive (a file-size
// limit):
//     zelvo_installstep ROOT SOFTNAME FULLNAME VERSION
// The package's archive must stand at ROOT/packages/SOFTNAME/SOFTNAME.zip.
// Each log line is printed as it comes, one a line, then how the chain
// ended: "finished", "failed" or "stopped".
#include "platform/platform.h"
#include "stack/globals.h"
#include "stack/log.h"
#include "stack/packages/installchain.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

#include <cstdio>

int main(int argc, char **argv)
{
    platform::setUpProcess();
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s ROOT SOFTNAME FULLNAME VERSION\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    setRootPath(QString::fromLocal8Bit(argv[1]));
    const auto print = [](const QString &text) {
        std::printf("%s\n", qPrintable(text));
        std::fflush(stdout);
    };
    QObject::connect(LogSink::instance(), &LogSink::line, &app, print);

    QNetworkAccessManager net;
    packages::InstallChain chain(&net);
    const auto end = [&print](const char *how) {
        print(QString::fromLatin1(how));
        QCoreApplication::exit(0);
    };
    QObject::connect(&chain, &packages::InstallChain::finished, &app, [&end] { end("finished"); });
    QObject::connect(&chain, &packages::InstallChain::failed, &app, [&end] { end("failed"); });
    QObject::connect(&chain, &packages::InstallChain::stopped, &app, [&end] { end("stopped"); });

    packages::ChainParams p;
    p.group = QStringLiteral("webserver");
    p.softname = QString::fromLocal8Bit(argv[2]);
    p.fullname = QString::fromLocal8Bit(argv[3]);
    p.version = QString::fromLocal8Bit(argv[4]);
    p.downloadType = QStringLiteral("install");
    p.busy = std::make_shared<std::atomic_bool>(true);
    chain.begin(p);
    // Started from the event loop, so that an end that comes at once still finds it running.
    QMetaObject::invokeMethod(
            &chain, [&chain, &p] { chain.unzip(p.softname); }, Qt::QueuedConnection);
    return app.exec();
}
