#include "httpget.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

// A local manager issues the GET. The transfer timeout aborts a stalled reply, and the spy waits 5
// s beyond it before the body, or an empty array on any error, is returned.
QByteArray httpGet(const QString &address, int timeoutMs)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(address)};
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = manager.get(request);
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(timeoutMs + 5000);
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return body;
}
