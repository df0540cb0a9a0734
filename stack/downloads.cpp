/*
 * Builds the URLs of the vendor mirror's package service and starts downloads that follow
 * redirects and write the body into a file as it arrives.
 */
#include "stack/downloads.h"

#include "stack/settings.h"
#include "stack/version.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace downloads {

QNetworkRequest followingRequest(const QUrl &url)
{
    QNetworkRequest req(url);
    // Redirects are followed except those that lower security, such as https to http, and at most
    // ten of them.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setMaximumRedirectsAllowed(10);
    return req;
}

// The download URL already carries a query, so the flag is added with "&".
QString packageInfoUrl(const QString &aid) { return packageDownloadUrl(aid) + QStringLiteral("&sp=1"); }

QNetworkReply *intoFile(QNetworkAccessManager *manager, const QUrl &url, QFile *file)
{
    QNetworkReply *reply = manager->get(followingRequest(url));
    // Guarded so that a file deleted during the download is no longer written to; the data is
    // written each time some arrives, not only at the end.
    QPointer<QFile> target(file);
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, target] {
        if (target)
            target->write(reply->readAll());
    });
    return reply;
}

} // namespace downloads

QString packageDownloadUrl(const QString &aid)
{
    // The app id is percent-encoded, so a character such as "&" or "=" in it cannot add a query
    // field of its own.
    return settings::vendorMirrorUrl() + QStringLiteral("/giveapp.php?version=") + programVersion() +
           QStringLiteral("&arch=win64&appid=") + QString::fromLatin1(QUrl::toPercentEncoding(aid));
}
