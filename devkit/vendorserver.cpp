/*
 * Serves canned HTTP answers on loopback. Each connection's bytes are buffered until the request
 * head ends; the request-line target is then recorded, signalled and answered. answer looks the
 * target up first exactly, then by its path alone, and falls back to a 404. It writes the head and
 * body at once, after a delay, in chunks, in timed pieces, cut short, or stalled, as the route
 * asks. gzip and gzipBomb build compressed bodies with zlib.
 */
#include "devkit/vendorserver.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <zlib.h>

VendorServer::VendorServer(QObject *parent, quint16 port) : QObject(parent)
{
    m_server.listen(QHostAddress::LocalHost, port);
    connect(&m_server, &QTcpServer::newConnection, this, &VendorServer::onConnection);
}

QString VendorServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

int VendorServer::count(const QString &target) const
{
    int n = 0;
    for (const QString &r : m_requests) {
        // A request for "/a?x=1" counts both for "/a?x=1" and for "/a".
        if (r == target || QUrl(r).path() == target)
            ++n;
    }
    return n;
}

void VendorServer::onConnection()
{
    while (QTcpSocket *s = m_server.nextPendingConnection()) {
        // The socket deletes itself once disconnected, and its buffer entry goes when it is
        // destroyed, so m_buffers keeps no key for a dead socket.
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QObject::destroyed, this, [this, s] { m_buffers.remove(s); });
        connect(s, &QTcpSocket::readyRead, this, [this, s] {
            QByteArray &buf = m_buffers[s];
            buf += s->readAll();
            // Nothing is answered until the blank line ending the head has come; a request body is
            // never read.
            const int end = buf.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // The target is the second space-separated word of the request line, so "GET /x?y
            // HTTP/1.1" gives "/x?y".
            const QList<QByteArray> first = buf.left(buf.indexOf("\r\n")).split(' ');
            buf.clear();
            const QString target = first.size() > 1 ? QString::fromUtf8(first[1]) : QString();
            m_requests << target;
            emit requested(target);
            answer(s, target);
        });
    }
}

void VendorServer::answer(QTcpSocket *s, const QString &target)
{
    Response r;
    if (m_routes.contains(target))
        r = m_routes.value(target);
    else if (m_routes.contains(QUrl(target).path()))
        r = m_routes.value(QUrl(target).path());
    else {
        r.status = 404;
        r.body = "not found";
    }
    // A silent route is still recorded and signalled, but nothing is written and the connection
    // stays open.
    if (r.silent)
        return;
    // r is captured by value, so a delayed send uses the route as it stood when the request came.
    auto send = [s, r] {
        const QByteArray body = r.gzip ? gzip(r.body) : r.body;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\n";
        head += "Content-Type: " + r.contentType + "\r\n";
        if (r.gzip)
            head += "Content-Encoding: gzip\r\n";
        else if (!r.encoding.isEmpty())
            head += "Content-Encoding: " + r.encoding + "\r\n";
        if (r.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        if (!r.location.isEmpty())
            head += "Location: " + r.location + "\r\n";
        head += "Connection: close\r\n\r\n";
        s->write(head);
        // stallAfter is tested before closeAfter, chunked and pieceMs, so it wins when several are
        // set.
        if (r.stallAfter >= 0) {
            s->write(body.left(r.stallAfter)); // and then nothing, the connection open
            return;
        }
        if (r.closeAfter >= 0) {
            s->write(body.left(r.closeAfter));
            s->disconnectFromHost();
            return;
        }
        if (r.chunked) {
            // Each chunk is prefixed with its length in hex: a full piece of 4096 bytes is sent as
            // "1000".
            const int piece = 4096;
            for (int at = 0; at < body.size(); at += piece) {
                const QByteArray part = body.mid(at, piece);
                s->write(QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n");
            }
            s->write("0\r\n\r\n");
        } else if (r.pieceMs > 0) {
            // The timer is a child of the socket and ends with it. For a body of 250 bytes with
            // pieceBytes 100, it sends 100, 100 and 50 bytes, then disconnects after the third
            // tick.
            auto *ticker = new QTimer(s);
            connect(ticker, &QTimer::timeout, s, [s, ticker, body, step = r.pieceBytes, at = 0]() mutable {
                s->write(body.mid(at, step));
                at += step;
                if (at >= body.size()) {
                    ticker->stop();
                    s->disconnectFromHost();
                }
            });
            ticker->start(r.pieceMs);
            return;
        } else {
            s->write(body);
        }
        s->disconnectFromHost();
    };
    if (r.delayMs > 0)
        QTimer::singleShot(r.delayMs, s, send);
    else
        send();
}

QString VendorServer::unusedAddress()
{
    // The probe is given a free loopback port and closes when it leaves scope, so nothing of this
    // server listens there afterwards.
    QTcpServer probe;
    probe.listen(QHostAddress(QStringLiteral("127.0.0.1")));
    return QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
}

QByteArray VendorServer::gzip(const QByteArray &bytes)
{
    z_stream z{};
    // A window size of 15 + 16 wraps the stream in a gzip header and trailer. A single Z_FINISH
    // call into a buffer of deflateBound size completes the whole stream.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY); // 16: gzip wrapper
    QByteArray out(int(deflateBound(&z, uLong(bytes.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(int(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray VendorServer::gzipBomb(qint64 inflated)
{
    // One MiB of zeros, deflated and fully flushed, is a block that decodes
    // on its own: repeated, it stands for as many MiB.
    const qint64 mib = 1024 * 1024;
    const QByteArray zeros(int(mib), '\0');
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY); // -15: a bare deflate stream
    QByteArray block(int(deflateBound(&z, uLong(mib))) + 64, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
    z.avail_in = uInt(mib);
    z.next_out = reinterpret_cast<Bytef *>(block.data());
    z.avail_out = uInt(block.size());
    deflate(&z, Z_FULL_FLUSH);
    // Only the bytes deflate produced are kept, leaving one self-contained, fully flushed block.
    block.truncate(int(block.size() - z.avail_out));
    char last[16];
    z.next_out = reinterpret_cast<Bytef *>(last);
    z.avail_out = sizeof last;
    deflate(&z, Z_FINISH); // an empty final block
    const QByteArray end(last, int(sizeof last - z.avail_out));
    deflateEnd(&z);

    // Whole MiB only: an argument of 2.5 MiB gives 2 blocks, which inflate to 2 MiB.
    const qint64 blocks = inflated / mib;
    const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef *>(zeros.constData()), uInt(mib));
    uLong crc = 0;
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out.reserve(int(blocks * block.size() + 32));
    for (qint64 i = 0; i < blocks; ++i) {
        out += block;
        // crc32_combine extends the running checksum by one more MiB of zeros without hashing them
        // again.
        crc = crc32_combine(crc, blockCrc, z_off_t(mib));
    }
    out += end;
    // The size trailer holds the inflated length modulo 2^32, through the quint32 cast.
    const quint32 size = quint32(blocks * mib);
    // The checksum, then the size, each written low byte first.
    for (quint32 v : {quint32(crc), size})
        for (int i = 0; i < 4; ++i)
            out += char((v >> (8 * i)) & 0xff);
    return out;
}
