/*
 * Runs one GET through a QNetworkAccessManager, following redirects itself, and gathers the body
 * in memory or in an atomic file at saveTo. start opens the file and sends. Each readyRead passes
 * through accept, which counts bytes and enforces sizeLimit. onFinished then either sends to the
 * next redirect target or ends through finish, which sets ok from the error and okStatuses and
 * commits or drops the file. fail only records the cause and stops further storing; the end still
 * comes through onFinished or finish.
 */
#include "stack/transfer.h"

#include "stack/bytefile.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

namespace {
// The eleventh redirect in one transfer fails with TooManyRedirectsError.
const int kMaxRedirects = 10;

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
    // http to https is allowed, https to http is refused, and any target other than http or https
    // is refused.
    return isWebScheme(to.scheme()) && (!isHttps(from) || isHttps(to));
}

} // namespace transfer

Transfer::Transfer(QNetworkAccessManager *manager, const TransferRequest &request, QObject *parent)
    : QObject(parent), m_manager(manager), m_request(request)
{
    // Registering the type lets TransferResult travel through queued signal connections.
    qRegisterMetaType<TransferResult>();
}

Transfer::~Transfer()
{
    if (m_reply) {
        // Disconnecting first keeps the finished signal that abort emits from reaching onFinished
        // during destruction, so a destroyed transfer emits no finished.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void Transfer::start()
{
    // A second start does nothing, both while a reply runs and after the end.
    if (m_reply || m_done)
        return;
    if (!m_request.saveTo.isEmpty()) {
        // A downloaded file can be fetched again: no need to wait for the disk.
        m_part.reset(new bytefile::AtomicFile(m_request.saveTo, bytefile::AtomicFile::Sync::Fast));
        if (!m_part->open()) {
            fail(QNetworkReply::UnknownContentError, m_part->errorString());
            m_part.reset();
            m_done = true;
            // Deferring the signal to the event loop lets a caller that connects after start still
            // receive this failure.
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
    m_at = url;
    m_reply = m_manager->get(req);
    connect(m_reply, &QIODevice::readyRead, this, &Transfer::onReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this] {
        // The bodies of redirect replies are not accepted, so they add nothing to the progress
        // count.
        if (!isRedirect(m_reply))
            emit progress(m_result.size, announcedSize());
    });
    connect(m_reply, &QNetworkReply::finished, this, &Transfer::onFinished);
}

bool Transfer::isRedirect(QNetworkReply *reply) const
{
    if (!m_request.followRedirects)
        return false;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // With followRedirects off, every reply is final and its body is kept.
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
    // A gzip-encoded body gives -1 (total unknown), while no encoding, or identity, with
    // Content-Length 1000 gives 1000.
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
    // A sizeLimit of 0 or less means no limit. With a limit of 100, pieces of 60 and 50 give 110,
    // so tooLarge is set and the second piece is not stored.
    if (m_request.sizeLimit > 0 && m_result.size > m_request.sizeLimit) {
        m_result.tooLarge = true;
        fail(QNetworkReply::UnknownContentError,
             QStringLiteral("The reply is larger than %1 bytes").arg(m_request.sizeLimit));
        return false;
    }
    if (!m_part) {
        m_result.bytes += piece;
    } else if (!m_part->write(piece)) {
        fail(QNetworkReply::UnknownContentError, m_part->errorString());
        return false;
    }
    return true;
}

void Transfer::onReadyRead()
{
    // Once the transfer has failed, further data is dropped unread.
    if (!m_reply || m_failed)
        return;
    const QByteArray piece = m_reply->readAll();
    if (!isRedirect(m_reply) && !accept(piece))
        cutReply();
}

void Transfer::fail(QNetworkReply::NetworkError error, const QString &text)
{
    m_failed = true;
    m_result.error = error;
    m_result.errorText = text;
}

void Transfer::cutReply()
{
    m_reply->abort(); // the reply's finished signal comes from inside abort
    // If abort already emitted finished, onFinished has cleared m_reply. Otherwise it is called
    // here so that the transfer still ends once.
    if (m_reply)
        onFinished();
}

void Transfer::onFinished()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    // Clearing m_reply first makes any later onFinished call return at once.
    m_reply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The status is 0 when no HTTP status arrived, as with a failed connection.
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
        accept(reply->readAll()); // whatever came with the end
    // A network error is recorded only when nothing failed before, so an earlier cause such as the
    // size limit or a cancel is kept.
    if (!m_failed && reply->error() != QNetworkReply::NoError)
        fail(reply->error(), reply->errorString());
    finish();
}

void Transfer::finish()
{
    m_done = true;
    // An empty okStatuses accepts any status. A list {200} makes a 204 fail even without a network
    // error.
    m_result.ok = m_result.error == QNetworkReply::NoError &&
                  (m_request.okStatuses.isEmpty() || m_request.okStatuses.contains(m_result.status));
    if (m_part) {
        // The rename replaces the target itself, a link included, in one step.
        if (m_result.ok && m_part->commit()) {
            // The file is named in the result only after its commit succeeded.
            m_result.file = m_request.saveTo;
        } else if (m_result.ok) {
            m_result.ok = false;
            m_result.error = QNetworkReply::UnknownContentError;
            m_result.errorText = m_part->errorString();
        }
        m_part.reset(); // removes the temporary file unless it was committed
    }
    emit finished(m_result);
}

void cutTransfersUnder(QObject *root)
{
    for (Transfer *t : root->findChildren<Transfer *>()) {
        // findChildren searches every depth, so each transfer below root is deleted. Its
        // destructor aborts the reply without emitting finished.
        t->disconnect(root);
        delete t;
    }
}
