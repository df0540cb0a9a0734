// An install, or the catalogue's refresh, in a process of its own, started
// as the program starts, for a test that puts the process under limits (a
// file-size limit):
//     zelvo_installstep [--dies] ROOT SOFTNAME FULLNAME VERSION [AID]
//     zelvo_installstep [--dies] catalogue ROOT
// Without AID the package's archive must stand at
// ROOT/packages/SOFTNAME/SOFTNAME.zip; with it, the archive is first fetched
// from the vendor the settings name, as the package page fetches it. Each
// log line is printed as it comes, one a line, then how it ended:
// "finished", "failed" or "stopped" (the catalogue: "stored" or "failed").
// A write past the limit fails as it does in the program; with --dies it
// ends the process by SIGXFSZ in the middle of that file instead, as a
// kill -9 would.
#include "platform/platform.h"
#include "stack/globals.h"
#include "stack/log.h"
#include "stack/net/catalogue.h"
#include "stack/net/downloads.h"
#include "stack/net/transfer.h"
#include "stack/packages/installchain.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    platform::setUpProcess();
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--dies") == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        ++first;
    }
    const int count = argc - first;
    const bool catalogue = count == 2 && std::strcmp(argv[first], "catalogue") == 0;
    if (!catalogue && count != 4 && count != 5) {
        std::fprintf(stderr, "usage: %s [--dies] ROOT SOFTNAME FULLNAME VERSION [AID] | [--dies] catalogue ROOT\n",
                     argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    setRootPath(QString::fromLocal8Bit(argv[catalogue ? first + 1 : first]));
    const auto print = [](const QString &text) {
        std::printf("%s\n", qPrintable(text));
        std::fflush(stdout);
    };
    QObject::connect(LogSink::instance(), &LogSink::line, &app, print);
    const auto end = [&print](const char *how) {
        print(QString::fromLatin1(how));
        QCoreApplication::exit(0);
    };

    QNetworkAccessManager net;
    if (catalogue) {
        CatalogueCache cache(&net);
        QObject::connect(&cache, &CatalogueCache::stored, &app, [&end] { end("stored"); });
        QObject::connect(&cache, &CatalogueCache::failed, &app, [&end] { end("failed"); });
        cache.downloadAppsCatalogue();
        return app.exec();
    }

    packages::InstallChain chain(&net);
    QObject::connect(&chain, &packages::InstallChain::finished, &app, [&end] { end("finished"); });
    QObject::connect(&chain, &packages::InstallChain::failed, &app, [&end] { end("failed"); });
    QObject::connect(&chain, &packages::InstallChain::stopped, &app, [&end] { end("stopped"); });

    packages::ChainParams p;
    p.group = QStringLiteral("webserver");
    p.softname = QString::fromLocal8Bit(argv[first + 1]);
    p.fullname = QString::fromLocal8Bit(argv[first + 2]);
    p.version = QString::fromLocal8Bit(argv[first + 3]);
    p.downloadType = QStringLiteral("install");
    p.busy = std::make_shared<std::atomic_bool>(true);
    chain.begin(p);
    if (count == 4) {
        // Started from the event loop, so that an end that comes at once still finds it running.
        QMetaObject::invokeMethod(
                &chain, [&chain, &p] { chain.unzip(p.softname); }, Qt::QueuedConnection);
        return app.exec();
    }
    QDir().mkpath(packages::packageFolder(p.softname));
    TransferRequest request;
    request.url = QUrl(packageDownloadUrl(QString::fromLocal8Bit(argv[first + 4])));
    request.saveTo = packages::packageFile(p.softname, QStringLiteral(".zip"));
    request.okStatuses = {200};
    Transfer transfer(&net, request);
    QObject::connect(&transfer, &Transfer::finished, &app, [&](const TransferResult &result) {
        if (!result.ok) {
            print(result.writeFailed ? result.errorText : QStringLiteral("transfer failed"));
            end("failed");
            return;
        }
        chain.unzip(p.softname);
    });
    transfer.start();
    return app.exec();
}
