#pragma once
// Addresses and requests of the vendor's download service.
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

namespace downloads {
// A GET request that follows redirects, at most 10 deep, and never from HTTPS to HTTP.
QNetworkRequest followingRequest(const QUrl &url);
// The description-only archive of a package: the package address with "&sp=1".
QString packageInfoUrl(const QString &aid);
// Sends a following GET for url on manager and appends every piece that
// arrives to file, which the caller has opened and keeps until the reply ends.
QNetworkReply *intoFile(QNetworkAccessManager *manager, const QUrl &url, QFile *file);
} // namespace downloads

// The address of a package archive by its aid; the aid is percent-encoded.
QString packageDownloadUrl(const QString &aid);
