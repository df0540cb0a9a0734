#pragma once
// A loopback HTTP server standing in for the vendor: fixed routes with status
// codes, redirects, delays, silence (before the answer or in its middle), a
// connection closed in the middle of a body, a slow trickle, compressed
// bodies, and a record of every request.
#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

class VendorServer : public QObject
{
    Q_OBJECT
public:
    struct Response
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        QByteArray location; // sent as Location header when not empty
        int delayMs = 0;
        bool silent = false; // accept the request and never answer
        bool gzip = false; // send body gzip-compressed, with "Content-Encoding: gzip"
        bool chunked = false; // no Content-Length: the body in chunks, its length unknown until the end
        // The body as it stands, sent with this Content-Encoding (a gzipBomb, say).
        QByteArray encoding;
        // The head and this many bytes of the body (not chunked), then silence
        // on an open connection; -1: all of it.
        int stallAfter = -1;
        // The head and this many bytes of the body (not chunked), then the
        // connection closed, short of the length the head announced; -1: all of it.
        int closeAfter = -1;
        // The body (not chunked) in pieces of pieceBytes, one every pieceMs; 0: all at once.
        int pieceMs = 0;
        int pieceBytes = 100;
    };

    // port 0 picks a free one.
    explicit VendorServer(QObject *parent = nullptr, quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:PORT"
    QString baseUrl() const;
    // A loopback address on which nothing listens: every request there fails.
    static QString unusedAddress();
    // bytes compressed in the gzip format.
    static QByteArray gzip(const QByteArray &bytes);
    // A valid gzip body of about inflated / 1000 bytes that inflates to
    // inflated zero bytes (a whole number of MiB), built without inflating it.
    static QByteArray gzipBomb(qint64 inflated);

    // Routes match the request target exactly (path and query), else the path alone.
    void route(const QString &target, const Response &r) { m_routes[target] = r; }
    void route(const QString &target, int status, const QByteArray &body)
    {
        Response r;
        r.status = status;
        r.body = body;
        route(target, r);
    }
    void redirect(const QString &target, const QString &to)
    {
        Response r;
        r.status = 302;
        r.location = to.toUtf8();
        route(target, r);
    }

    int count(const QString &target) const; // requests for an exact target or path
    QStringList requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

signals:
    void requested(const QString &target);

private:
    void onConnection();
    void answer(class QTcpSocket *socket, const QString &target);

    // Declared first so they outlive the sockets that the server owns.
    QMap<QString, Response> m_routes;
    QStringList m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QTcpServer m_server;
};
