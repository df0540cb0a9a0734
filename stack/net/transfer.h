#pragma once
// One HTTP GET over a network access manager that its owner keeps: the body
// into a file or into memory, redirects followed or not, the statuses that
// count as success and a limit on the decoded size of the body. A transfer
// that receives nothing for timing().transferIdleMs fails. Every download of
// the panel goes through it.
#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
namespace bytefile {
class AtomicFile;
}
namespace transfer {
class Inflater;
}

struct TransferRequest
{
    QUrl url;
    // The file the body is saved as; empty keeps the body in memory. The file
    // is written under a fresh temporary name beside it and renamed into place
    // only when the transfer succeeds, so a failure leaves nothing behind and
    // an existing name (a link, say) is replaced, never written through.
    QString saveTo;
    // At most 10 redirects, and never from HTTPS to HTTP.
    bool followRedirects = true;
    // The HTTP statuses that count as success; empty accepts every reply the
    // network layer reports no error for.
    QList<int> okStatuses;
    // The most bytes of decoded body (after any gzip) accepted; 0: no limit.
    // The body is inflated piece by piece, so no more than the limit and one
    // piece is ever inflated, whatever the compression ratio.
    qint64 sizeLimit = 0;
};

struct TransferResult
{
    bool ok = false; // an accepted status, no error, within the limit, the file in place
    int status = 0; // the HTTP status; 0 when no HTTP answer came
    // TimeoutError when nothing arrived for timing().transferIdleMs.
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText; // empty when error is NoError
    // The file could not be made, written or put in place (a full disk, a
    // size limit): errorText then says "Could not write FILE: REASON".
    bool writeFailed = false;
    bool tooLarge = false; // cut at the size limit
    // The answer had begun with an accepted status when the connection broke
    // off, went silent or sent a damaged body: errorText says which.
    bool cut = false;
    qint64 size = 0; // decoded bytes received
    QByteArray bytes; // the body as far as it came, when kept in memory
    QString file; // the file written; empty unless ok and saved to a file
};

Q_DECLARE_METATYPE(TransferResult)

namespace transfer {
// Whether a redirect from one address to the next may be followed: only to
// HTTP or HTTPS, and never from HTTPS to HTTP.
bool redirectAllowed(const QUrl &from, const QUrl &to);

// A network access manager owned by parent, which ends it (and with it its
// network thread and its replies) as it goes. Every manager of the program
// is made here, each with an owner that goes before the statics do.
QNetworkAccessManager *newManager(QObject *parent);

// The line a failed download of fullname is logged with: the file that could
// not be written and why, the cut and why, or else the system's line of a
// connection that failed.
QString failureLine(const TransferResult &result, const QString &fullname);
} // namespace transfer

class Transfer : public QObject
{
    Q_OBJECT
public:
    // Nothing is sent before start(). A manager destroyed first takes the
    // running reply with it; the transfer then just never finishes.
    Transfer(QNetworkAccessManager *manager, const TransferRequest &request, QObject *parent = nullptr);
    // A transfer still running is cut without a signal and leaves no file.
    ~Transfer() override;

    // Sends the request. finished always follows, also when the temporary file
    // cannot be made (then after a return to the event loop).
    void start();
    // The owner's cut: ends a running transfer; finished is emitted before this
    // returns, with OperationCanceledError. A slot of finished that wants the
    // transfer gone uses deleteLater.
    void abort();

    bool isRunning() const { return m_reply != nullptr; }
    const TransferRequest &request() const { return m_request; }
    const TransferResult &result() const { return m_result; }

signals:
    // Decoded bytes so far and the announced total, -1 while it is unknown.
    void progress(qint64 received, qint64 total);
    void finished(const TransferResult &result);

private:
    void send(const QUrl &url);
    bool isRedirect(QNetworkReply *reply) const; // a redirect this transfer follows
    void onReadyRead();
    void onIdle();
    void onFinished();
    // Takes raw bytes of the body: inflated when the reply is compressed.
    bool take(QNetworkReply *reply, const QByteArray &raw);
    qint64 announcedSize() const;
    // Takes one piece of the body; false when it ends the transfer (over the
    // limit, a write that failed).
    bool accept(const QByteArray &piece);
    // Records an error of our own; the network layer's error then does not count.
    void fail(QNetworkReply::NetworkError error, const QString &text);
    // The file m_part could not be made, written or committed.
    void failWrite();
    void cutReply();
    void finish();

    QNetworkAccessManager *m_manager;
    TransferRequest m_request;
    TransferResult m_result;
    QPointer<QNetworkReply> m_reply; // goes with its manager, should that go first
    std::unique_ptr<bytefile::AtomicFile> m_part;
    std::unique_ptr<transfer::Inflater> m_inflater; // the running reply's, when it is compressed
    bool m_codingKnown = false; // the running reply's encoding has been looked at
    QTimer m_idle; // runs out when nothing arrives
    QUrl m_at; // the address of the running reply
    int m_redirects = 0;
    bool m_failed = false;
    bool m_done = false;
};

// Cuts every transfer among root's descendants, without telling root.
void cutTransfersUnder(QObject *root);
