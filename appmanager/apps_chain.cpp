// The install and update chain after the package transfer: unzipping, the
// tar extraction, the libraries and the finishing records.
#include "appmanager/apps.h"

void Apps::unzip(const QString &) {}

bool Apps::unzipping(const QString &) { return false; }

void Apps::unzippingProgress(int, int, const QString &, int) {}

void Apps::unzippingFinished(const QString &, int) {}

void Apps::onLibReply(QNetworkReply *) {}

void Apps::unzipLib(const QString &, int) {}

void Apps::onUpdateLibProgress(qlonglong, qlonglong) {}

void Apps::unzippingLibFinished(const QString &, int) {}

void Apps::checkDependencies(const QString &, int, const QString &) {}

void Apps::untarLibFinished(const QString &) {}

void Apps::untarPackage(const QString &, const QString &, int, const QString &, const QString &) {}

void Apps::onReadyReadLib() {}

bool Apps::unzippingLib(const QString &, int) { return false; }

void Apps::unzippingLibProgress(int, int, const QString &, int) {}

void Apps::extract(const QString &, const QString &, qlonglong, int, const QJsonArray &, const QString &,
                   const QString &, const QString &)
{}

void Apps::finishInstall() {}

void Apps::finishUpdate() {}
