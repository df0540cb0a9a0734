#include "stack/net/transfer.h"

#include "stack/bytefile.h"
#include "stack/timing.h"

#include <QDir>

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

#include <zlib.h>

namespace {
const int kMaxRedirects = 10;
// The most bytes inflated in one step.
const int kInflatePiece = 64 * 1024;

bool isWebScheme(const QString &scheme)
{
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool isHttps(const QUrl &url) { return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0; }
} // namespace

namespace transfer {

bool redirectAllowed(const QUrl &from, const QUrl &to)
{
    return isWebScheme(to.scheme()) && (!isHttps(from) || isHttps(to));
}

QNetworkAccessManager *newManager(QObject *parent) { return new QNetworkAccessManager(parent); }

QString failureLine(const TransferResult &result, const QString &fullname)
{
    if (result.writeFailed)
        return result.errorText;
    // The connection was there: the system's line would say it never was.
    if (result.cut)
        return "The download of " + fullname + " was cut: " + result.errorText;
    return QStringLiteral("Internet connection could not be established!");
}

// Inflates a gzip or deflate body as it arrives, one piece at a time, so
// that a small reply that inflates to gigabytes is never held whole.
class Inflater
{
public:
    enum class Fed { Ok, Refused, Corrupt };

    Inflater() { m_ready = inflateInit2(&m_z, MAX_WBITS + 32) == Z_OK; } // +32: a zlib or a gzip header
    ~Inflater()
    {
        if (m_ready)
            inflateEnd(&m_z);
    }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // Whether what was fed ends where its stream ends (or nothing was fed).
    bool complete() const { return m_ended || !m_fed; }

    // Inflates raw and hands the result to take in pieces of at most
    // kInflatePiece bytes; stops as soon as take refuses one.
    template<typename Take> Fed feed(const QByteArray &raw, Take take)
    {
        if (!m_ready)
            return Fed::Corrupt;
        m_fed = m_fed || !raw.isEmpty();
        if (!m_headerPassed)
            m_head += raw; // shared, not copied, while it is the first piece
        m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.constData()));
        m_z.avail_in = uInt(raw.size());
        for (;;) {
            if (m_ended) {
                if (m_z.avail_in == 0)
                    return Fed::Ok;
                // Another member of a gzip body follows.
                inflateReset(&m_z);
                m_ended = false;
            }
            m_z.next_out = reinterpret_cast<Bytef *>(m_out);
            m_z.avail_out = kInflatePiece;
            const int ret = inflate(&m_z, Z_NO_FLUSH);
            if (ret == Z_DATA_ERROR && !m_headerPassed)
                return retryRaw(take);
            if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
                return Fed::Corrupt;
            // Two bytes decide between a gzip and a zlib header.
            if (!m_headerPassed && m_z.total_in >= 2) {
                m_headerPassed = true;
                m_head = QByteArray();
            }
            const int produced = kInflatePiece - int(m_z.avail_out);
            if (produced > 0 && !take(QByteArray(m_out, produced)))
                return Fed::Refused;
            if (ret == Z_STREAM_END)
                m_ended = true;
            else if (m_z.avail_out != 0)
                return Fed::Ok; // all the input taken, all its output given
        }
    }

private:
    // A "deflate" body sent without the zlib wrapper that the name promises.
    template<typename Take> Fed retryRaw(Take take)
    {
        inflateEnd(&m_z);
        m_z = z_stream{};
        m_headerPassed = true;
        m_ready = inflateInit2(&m_z, -MAX_WBITS) == Z_OK;
        const QByteArray head = m_head;
        m_head = QByteArray();
        return feed(head, take);
    }

    z_stream m_z{};
    bool m_ready = false;
    bool m_fed = false;
    bool m_ended = false; // at the end of a stream
    bool m_headerPassed = false; // no second try as a bare deflate stream from here on
    QByteArray m_head; // every byte fed until then
    char m_out[kInflatePiece];
};

} // namespace transfer

Transfer::Transfer(QNetworkAccessManager *manager, const TransferRequest &request, QObject *parent)
    : QObject(parent), m_manager(manager), m_request(request)
{
    qRegisterMetaType<TransferResult>();
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, &Transfer::onIdle);
}

Transfer::~Transfer()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void Transfer::start()
{
    if (m_reply || m_done)
        return;
    if (!m_request.saveTo.isEmpty()) {
        // A downloaded file can be fetched again: no need to wait for the disk.
        m_part.reset(new bytefile::AtomicFile(m_request.saveTo, bytefile::AtomicFile::Sync::Fast));
        if (!m_part->open()) {
            failWrite();
            m_part.reset();
            m_done = true;
            QTimer::singleShot(0, this, [this] { emit finished(m_result); });
            return;
        }
    }
    send(m_request.url);
}

void Transfer::send(const QUrl &url)
{
    // Redirects are followed here rather than by the network layer, so that
    // each one is judged by redirectAllowed and counted.
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The encodings the network layer would ask for itself; named here, they
    // reach us as they came and are inflated by take, within the size limit.
    req.setRawHeader("Accept-Encoding", "gzip, deflate");
    m_at = url;
    m_inflater.reset();
    m_codingKnown = false;
    m_reply = m_manager->get(req);
    connect(m_reply, &QIODevice::readyRead, this, &Transfer::onReadyRead);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { m_idle.start(); });
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this] {
        m_idle.start();
        if (!isRedirect(m_reply))
            emit progress(m_result.size, announcedSize());
    });
    connect(m_reply, &QNetworkReply::finished, this, &Transfer::onFinished);
    m_idle.start(timing().transferIdleMs);
}

bool Transfer::isRedirect(QNetworkReply *reply) const
{
    if (!m_request.followRedirects)
        return false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
           reply->hasRawHeader("Location");
}

qint64 Transfer::announcedSize() const
{
    // A compressed body's length says nothing about the decoded size; and at
    // its end the network layer reports what arrived as the total, so only
    // the announced length is taken.
    const QByteArray coding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if ((!coding.isEmpty() && coding != "identity") || !length.isValid())
        return -1;
    return length.toLongLong();
}

void Transfer::abort()
{
    if (!m_reply)
        return;
    fail(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
    cutReply();
}

bool Transfer::accept(const QByteArray &piece)
{
    m_result.size += piece.size();
    if (m_request.sizeLimit > 0 && m_result.size > m_request.sizeLimit) {
        m_result.tooLarge = true;
        fail(QNetworkReply::UnknownContentError,
             QStringLiteral("The reply is larger than %1 bytes").arg(m_request.sizeLimit));
        return false;
    }
    if (!m_part) {
        m_result.bytes += piece;
    } else if (!m_part->write(piece)) {
        failWrite();
        return false;
    }
    return true;
}

bool Transfer::take(QNetworkReply *reply, const QByteArray &raw)
{
    if (!m_codingKnown) {
        m_codingKnown = true;
        const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (coding == "gzip" || coding == "x-gzip" || coding == "deflate")
            m_inflater.reset(new transfer::Inflater);
    }
    if (!m_inflater)
        return accept(raw);
    switch (m_inflater->feed(raw, [this](const QByteArray &piece) { return accept(piece); })) {
    case transfer::Inflater::Fed::Ok:
        return true;
    case transfer::Inflater::Fed::Refused:
        return false;
    case transfer::Inflater::Fed::Corrupt:
        break;
    }
    fail(QNetworkReply::ProtocolFailure, QStringLiteral("The compressed body of the reply is damaged"));
    return false;
}

void Transfer::onReadyRead()
{
    if (!m_reply || m_failed)
        return;
    m_idle.start();
    const QByteArray raw = m_reply->readAll();
    if (!isRedirect(m_reply) && !take(m_reply, raw))
        cutReply();
}

void Transfer::onIdle()
{
    if (!m_reply || m_failed)
        return;
    // Bytes that wait unread did arrive.
    if (m_reply->bytesAvailable() > 0) {
        onReadyRead();
        return;
    }
    fail(QNetworkReply::TimeoutError, QStringLiteral("Nothing received for %1 ms").arg(m_idle.interval()));
    cutReply();
}

void Transfer::fail(QNetworkReply::NetworkError error, const QString &text)
{
    m_failed = true;
    m_result.error = error;
    m_result.errorText = text;
}

void Transfer::failWrite()
{
    const QString reason = m_part->reason().isEmpty() ? m_part->errorString() : m_part->reason();
    fail(QNetworkReply::UnknownContentError,
         "Could not write " + QDir::toNativeSeparators(m_request.saveTo) + ": " + reason);
    m_result.writeFailed = true;
}

void Transfer::cutReply()
{
    m_reply->abort(); // the reply's finished signal comes from inside abort
    if (m_reply)
        onFinished();
}

void Transfer::onFinished()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    m_idle.stop();
    reply->disconnect(this);
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    m_result.status = status.isValid() ? status.toInt() : 0;
    if (!m_failed && reply->error() == QNetworkReply::NoError && isRedirect(reply)) {
        const QUrl next = m_at.resolved(QUrl::fromEncoded(reply->rawHeader("Location").trimmed()));
        if (++m_redirects > kMaxRedirects) {
            fail(QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects"));
        } else if (!next.isValid() || !transfer::redirectAllowed(m_at, next)) {
            fail(QNetworkReply::InsecureRedirectError, QStringLiteral("Redirect refused: %1").arg(next.toString()));
        } else {
            send(next);
            return;
        }
    }
    if (!m_failed)
        take(reply, reply->readAll()); // whatever came with the end
    if (!m_failed && reply->error() == QNetworkReply::NoError && m_inflater && !m_inflater->complete())
        fail(QNetworkReply::ProtocolFailure, QStringLiteral("The compressed body of the reply ends early"));
    if (!m_failed && reply->error() != QNetworkReply::NoError)
        fail(reply->error(), reply->errorString());
    finish();
}

void Transfer::finish()
{
    m_done = true;
    const bool accepted = m_request.okStatuses.isEmpty() || m_request.okStatuses.contains(m_result.status);
    m_result.ok = m_result.error == QNetworkReply::NoError && accepted;
    // An owner that cuts its own transfer knows why.
    const bool body = m_result.status >= 200 && m_result.status < 300;
    m_result.cut = accepted && body && !m_result.ok && !m_result.writeFailed && !m_result.tooLarge &&
                   m_result.error != QNetworkReply::OperationCanceledError;
    if (m_part) {
        // The rename replaces the target itself, a link included, in one step.
        if (m_result.ok && m_part->commit()) {
            m_result.file = m_request.saveTo;
        } else if (m_result.ok) {
            m_result.ok = false;
            failWrite();
        }
        m_part.reset(); // removes the temporary file unless it was committed
    }
    emit finished(m_result);
}

void cutTransfersUnder(QObject *root)
{
    for (Transfer *t : root->findChildren<Transfer *>()) {
        t->disconnect(root);
        delete t;
    }
}
