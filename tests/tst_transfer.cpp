// The transfer helper against the loopback vendor: statuses, redirects, the
// owner's cut, silence and a slow trickle, unknown lengths, gzip and deflate,
// the size limit and what inflating costs, into memory and into a file, and
// the line each failure is logged with.
#include "stack/net/transfer.h"
#include "stack/programend.h"
#include "support/filesizelimit.h"
#include "support/fixture.h"
#include "devkit/vendorserver.h"
#include "support/peakmemory.h"
#include "support/timingoverride.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {
// Files in dir other than the ones named: a temporary file left behind shows here.
QStringList strayFiles(const QString &dir, const QStringList &expected)
{
    // Hidden and system entries are listed too, so a dot-named temporary file left behind is also
    // caught.
    QStringList stray = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &e : expected)
        stray.removeAll(e);
    return stray;
}

// 1500 bytes, matching the trickle route's 15 pieces of 100 bytes.
const QByteArray kTrickle(1500, 't');

// The threads of this process that network access managers run.
int networkThreads()
{
    // Each entry under /proc/self/task is one thread. Its comm file holds the thread's name, and
    // Qt's network threads are named with the QNetworkAccess prefix.
    int n = 0;
    for (const QString &task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QNetworkAccess"))
            ++n;
    }
    return n;
}
} // namespace

// Every transfer case runs against a fresh loopback vendor. Results are checked through Transfer's
// finished signal and result().
class TestTransfer : public QObject
{
    Q_OBJECT
    // Long beside the trickle's gaps of 60 ms, short beside the default.
    TimingOverride m_timing;

private slots:
    // Set once for the whole run; m_timing restores the previous idle limit when the test object
    // goes.
    void initTestCase() { m_timing.transferIdleMs(600); }

    void transfers_data()
    {
        QTest::addColumn<QString>("path"); // "<dead>": nobody listens
        QTest::addColumn<bool>("toFile");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("ownerCuts"); // aborted once the vendor has the request
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("error");
        QTest::addColumn<qint64>("size"); // -1: some, more than the limit
        QTest::addColumn<qint64>("total"); // the last total progress reported; -2: none
        const int none = QNetworkReply::NoError;
        // clang-format off
        QTest::newRow("200 into memory")         << "/ok" << false << true << qint64(0) << false << true << 200 << none << qint64(5) << qint64(5);
        QTest::newRow("200 into a file")         << "/ok" << true << true << qint64(0) << false << true << 200 << none << qint64(5) << qint64(5);
        // The 404 still reports its two-byte body as size, though the transfer failed.
        QTest::newRow("404")                     << "/gone" << true << true << qint64(0) << false << false << 404 << int(QNetworkReply::ContentNotFoundError) << qint64(2) << qint64(-2);
        // 204 is not in the accepted statuses, so it fails with no network error at all.
        QTest::newRow("status not accepted")     << "/empty" << true << true << qint64(0) << false << false << 204 << none << qint64(0) << qint64(-2);
        QTest::newRow("redirect followed")       << "/moved" << true << true << qint64(0) << false << true << 200 << none << qint64(5) << qint64(5);
        // Not following, the redirect itself is the answer and 302 is not accepted.
        QTest::newRow("redirect not followed")   << "/moved" << true << false << qint64(0) << false << false << 302 << none << qint64(0) << qint64(-2);
        QTest::newRow("redirect loop")           << "/loop-a" << true << true << qint64(0) << false << false << 302 << int(QNetworkReply::TooManyRedirectsError) << qint64(0) << qint64(-2);
        // The redirect points at a file: URL, which is refused while its 302 status is kept.
        QTest::newRow("redirect refused")        << "/to-file" << true << true << qint64(0) << false << false << 302 << int(QNetworkReply::InsecureRedirectError) << qint64(0) << qint64(-2);
        QTest::newRow("nobody listens")          << "<dead>" << true << true << qint64(0) << false << false << 0 << int(QNetworkReply::ConnectionRefusedError) << qint64(0) << qint64(-2);
        // The owner's abort and the idle limit end the same silence with different errors.
        QTest::newRow("silence, the owner cuts") << "/quiet" << true << true << qint64(0) << true << false << 0 << int(QNetworkReply::OperationCanceledError) << qint64(0) << qint64(-2);
        QTest::newRow("silence, nobody cuts")    << "/quiet" << true << true << qint64(0) << false << false << 0 << int(QNetworkReply::TimeoutError) << qint64(0) << qint64(-2);
        QTest::newRow("silent after the head")   << "/stall-head" << true << true << qint64(0) << false << false << 200 << int(QNetworkReply::TimeoutError) << qint64(0) << qint64(-2);
        // Into memory, the 400 bytes that arrived before the stall are still counted in size.
        QTest::newRow("silent after some bytes") << "/stall-body" << false << true << qint64(0) << false << false << 200 << int(QNetworkReply::TimeoutError) << qint64(400) << qint64(-2);
        QTest::newRow("closed after some bytes") << "/cut-body" << true << true << qint64(0) << false << false << 200 << int(QNetworkReply::RemoteHostClosedError) << qint64(400) << qint64(-2);
        QTest::newRow("slow but steady")         << "/trickle" << true << true << qint64(0) << false << true << 200 << none << qint64(1500) << qint64(1500);
        // Chunked replies carry no length, so the last reported total is -1.
        QTest::newRow("unknown length")          << "/chunked" << true << true << qint64(0) << false << true << 200 << none << qint64(20000) << qint64(-1);
        // The decoded 100000 bytes are under the 200000 limit. With the length unknown after
        // decoding, the total is -1.
        QTest::newRow("gzip, decoded")           << "/gz" << false << true << qint64(200000) << false << true << 200 << none << qint64(100000) << qint64(-1);
        QTest::newRow("body at the limit")       << "/ok" << true << true << qint64(5) << false << true << 200 << none << qint64(5) << qint64(5);
        // A 5-byte body against a limit of 4 fails as too large, and size is the 5 bytes received.
        QTest::newRow("body over the limit")     << "/ok" << true << true << qint64(4) << false << false << 200 << int(QNetworkReply::UnknownContentError) << qint64(5) << qint64(-2);
        // Inflating 100000 bytes passes the 50000 limit part way; size -1 means only that it ended
        // above the limit.
        QTest::newRow("gzip inflating past it")  << "/gz" << true << true << qint64(50000) << false << false << 200 << int(QNetworkReply::UnknownContentError) << qint64(-1) << qint64(-2);
        QTest::newRow("gzip, damaged")           << "/gz-bad" << true << true << qint64(0) << false << false << 200 << int(QNetworkReply::ProtocolFailure) << qint64(0) << qint64(-2);
        QTest::newRow("gzip, cut short")         << "/gz-short" << true << true << qint64(0) << false << false << 200 << int(QNetworkReply::ProtocolFailure) << qint64(-1) << qint64(-2);
        QTest::newRow("deflate, zlib wrapper")   << "/deflate" << false << true << qint64(0) << false << true << 200 << none << qint64(100000) << qint64(-1);
        QTest::newRow("deflate, bare")           << "/deflate-bare" << false << true << qint64(0) << false << true << 200 << none << qint64(100000) << qint64(-1);
        // clang-format on
    }
    // Builds every route, runs one transfer for the row, then checks status, error, size and
    // progress, and that no file is left behind.
    void transfers()
    {
        QFETCH(QString, path);
        QFETCH(bool, toFile);
        QFETCH(bool, follow);
        QFETCH(qint64, limit);
        QFETCH(bool, ownerCuts);
        QFETCH(bool, ok);
        QFETCH(int, status);
        QFETCH(int, error);
        QFETCH(qint64, size);
        QFETCH(qint64, total);

        Fixture fx;
        VendorServer vendor;
        vendor.route("/ok", 200, "hello");
        vendor.route("/gone", 404, "no");
        vendor.route("/empty", 204, "");
        vendor.redirect("/moved", vendor.baseUrl() + "/ok");
        vendor.redirect("/loop-a", vendor.baseUrl() + "/loop-b");
        vendor.redirect("/to-file", "file://" + fx.path("/outside.txt"));
        // The relative target is resolved against /loop-b's own address, which sends it back to
        // /loop-a and closes the loop.
        vendor.redirect("/loop-b", "/loop-a"); // relative, resolved against the reply's address
        VendorServer::Response r;
        r.silent = true;
        vendor.route("/quiet", r);
        r = VendorServer::Response();
        r.chunked = true;
        r.body = QByteArray(20000, 'c');
        vendor.route("/chunked", r);
        r = VendorServer::Response();
        r.gzip = true;
        r.body = QByteArray(100000, 'z');
        vendor.route("/gz", r);
        r = VendorServer::Response();
        r.encoding = "gzip";
        r.body = "this is no gzip";
        vendor.route("/gz-bad", r);
        const QByteArray gz = VendorServer::gzip(QByteArray(100000, 'z'));
        // Half of a valid gzip stream: the header is good but the data ends early.
        r.body = gz.left(gz.size() / 2);
        vendor.route("/gz-short", r);
        // qCompress puts a four-byte length before the zlib stream; dropping it leaves what a
        // deflate reply carries.
        const QByteArray zlibStream = qCompress(QByteArray(100000, 'z')).mid(4); // without its length prefix
        r.encoding = "deflate";
        r.body = zlibStream;
        vendor.route("/deflate", r);
        // Dropping the two-byte zlib header and the four-byte checksum leaves bare deflate data.
        r.body = zlibStream.mid(2).chopped(4); // without the zlib head and checksum
        vendor.route("/deflate-bare", r);
        r = VendorServer::Response();
        r.body = "hello";
        // stallAfter 0 sends the head and then nothing. 400 stalls after 400 body bytes. The cut
        // route sets it back to -1 and closes after 400 bytes instead.
        r.stallAfter = 0;
        vendor.route("/stall-head", r);
        r.body = QByteArray(1000, 's');
        r.stallAfter = 400;
        vendor.route("/stall-body", r);
        r.stallAfter = -1;
        r.closeAfter = 400;
        vendor.route("/cut-body", r);
        r = VendorServer::Response();
        r.body = kTrickle; // 15 pieces of 100 bytes, 60 ms apart: longer than the idle limit in all
        r.pieceMs = 60;
        vendor.route("/trickle", r);

        QNetworkAccessManager nam;
        TransferRequest req;
        req.url = QUrl((path == "<dead>" ? VendorServer::unusedAddress() : vendor.baseUrl()) + path);
        req.followRedirects = follow;
        req.sizeLimit = limit;
        // Only 200 is accepted, which is why 204, 302 and 404 fail.
        req.okStatuses = {200};
        const QString target = fx.path("/packages/got.bin");
        if (toFile)
            req.saveTo = target;
        Transfer t(&nam, req);
        QSignalSpy finished(&t, &Transfer::finished);
        // Stays -2 if progress is never emitted, which the rows use for "none".
        qint64 lastTotal = -2;
        connect(&t, &Transfer::progress, [&](qint64, qint64 all) { lastTotal = all; });
        if (ownerCuts)
            connect(&vendor, &VendorServer::requested, &t, [&] { QTimer::singleShot(50, &t, &Transfer::abort); });
        t.start();
        QVERIFY(t.isRunning());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        QVERIFY(!t.isRunning());

        const TransferResult got = t.result();
        QCOMPARE(got.ok, ok);
        QCOMPARE(got.status, status);
        QCOMPARE(int(got.error), error);
        QCOMPARE(got.errorText.isEmpty(), error == QNetworkReply::NoError);
        // tooLarge must be set exactly when a limit was given and the transfer failed. In this
        // table that is true only for the two over-limit rows.
        QCOMPARE(got.tooLarge, limit > 0 && !ok);
        // A failure after the answer began says it was cut, and why; one
        // before it, the owner's own cut or the limit, the usual line.
        const bool cut =
                !ok && QStringList{"/stall-head", "/stall-body", "/cut-body", "/gz-bad", "/gz-short"}.contains(path);
        QCOMPARE(got.cut, cut);
        // A cut answer gets a line naming the package and the error text. Any failure before the
        // answer began gets the general connection line.
        if (!ok)
            QCOMPARE(transfer::failureLine(got, "Pkg"), cut ? "The download of Pkg was cut: " + got.errorText
                                                            : QString("Internet connection could not be established!"));
        if (size >= 0)
            QCOMPARE(got.size, size);
        else
            QVERIFY(got.size > limit);
        if (total != -2 && ok)
            QCOMPARE(lastTotal, total);
        // With no temporary file left behind, the folder holds got.bin after a success to file and
        // nothing otherwise.
        const QStringList left =
                strayFiles(fx.path("/packages"), ok && toFile ? QStringList{"got.bin"} : QStringList());
        QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
        if (!ok) {
            QVERIFY(got.file.isEmpty());
            QVERIFY(!QFile::exists(target));
            return;
        }
        const QByteArray body = path == "/chunked"          ? QByteArray(20000, 'c')
                                : path.contains("/gz")      ? QByteArray(100000, 'z')
                                : path.contains("/deflate") ? QByteArray(100000, 'z')
                                : path == "/trickle"        ? kTrickle
                                                            : QByteArray("hello");
        if (toFile) {
            QCOMPARE(got.file, target);
            QCOMPARE(fx.read("/packages/got.bin"), body);
            // When saving to a file, the body goes only to disk and bytes stays empty.
            QVERIFY(got.bytes.isEmpty());
        } else {
            QCOMPARE(got.bytes, body);
        }
    }

    // A small reply that inflates to 2 GiB costs no more than the limit and one
    // piece: the transfer ends as soon as the limit is passed.
    void inflationStopsAtTheLimit()
    {
        VendorServer vendor;
        VendorServer::Response bomb;
        bomb.encoding = "gzip";
        // Decoded, the bomb is 2 GiB; sent, it must be under 4 MiB so its size alone does not pass
        // the limit.
        bomb.body = VendorServer::gzipBomb(2048LL * 1024 * 1024);
        QVERIFY(bomb.body.size() < 4 * 1024 * 1024);
        vendor.route("/bomb", bomb);
        const qint64 limit = 4 * 1024 * 1024;
        // The peak resident size is read before the transfer, so only the transfer's growth is
        // measured.
        const qint64 before = peakResidentKb();
        QVERIFY(before > 0);

        QNetworkAccessManager nam;
        TransferRequest req;
        req.url = QUrl(vendor.baseUrl() + "/bomb");
        req.sizeLimit = limit;
        Transfer t(&nam, req);
        QSignalSpy finished(&t, &Transfer::finished);
        t.start();
        QVERIFY(finished.wait(30000));
        const TransferResult got = t.result();
        QVERIFY(!got.ok);
        QVERIFY(got.tooLarge);
        // The received size may pass the limit by one decoded piece, allowed here as at most 1
        // MiB.
        QVERIFY2(got.size <= limit + 1024 * 1024, qPrintable(QString::number(got.size)));
        QVERIFY(got.bytes.size() <= limit);
        // Peak memory growing by less than 64 MB shows the 2 GiB was never inflated in full.
        const qint64 grownMb = (peakResidentKb() - before) / 1024;
        QVERIFY2(grownMb < 64, qPrintable(QString("peak grew by %1 MB").arg(grownMb)));
    }

    void fileReplacesALinkInsteadOfWritingThroughIt()
    {
        Fixture fx;
        VendorServer vendor;
        vendor.route("/ok", 200, "hello");
        fx.write("/outside.txt", "keep me");
        // got.bin is made a symbolic link to outside.txt before the transfer writes to that name.
        QVERIFY(QFile::link(fx.path("/outside.txt"), fx.path("/packages/got.bin")));
        QNetworkAccessManager nam;
        TransferRequest req;
        req.url = QUrl(vendor.baseUrl() + "/ok");
        req.saveTo = fx.path("/packages/got.bin");
        Transfer t(&nam, req);
        QSignalSpy finished(&t, &Transfer::finished);
        t.start();
        QVERIFY(finished.wait(60000));
        QVERIFY(t.result().ok);
        QCOMPARE(fx.read("/outside.txt"), QByteArray("keep me"));
        // The link itself is replaced by a regular file holding the body; its target keeps its
        // text.
        QVERIFY(!QFileInfo(fx.path("/packages/got.bin")).isSymLink());
        QCOMPARE(fx.read("/packages/got.bin"), QByteArray("hello"));
    }

    void unwritableFolderFailsAfterAReturn()
    {
        QNetworkAccessManager nam;
        TransferRequest req;
        // The address is unused and the folder does not exist, so the write fails before any
        // answer matters.
        req.url = QUrl(VendorServer::unusedAddress() + "/x");
        req.saveTo = "/nonexistent-folder/x.bin";
        Transfer t(&nam, req);
        QSignalSpy finished(&t, &Transfer::finished);
        t.start();
        // finished is not emitted during start(), so an owner that connects right after start()
        // still receives it.
        QCOMPARE(finished.count(), 0); // its owner may still be connecting
        QVERIFY(finished.wait(60000));
        QVERIFY(!t.result().ok);
        QVERIFY(t.result().writeFailed);
        QVERIFY2(t.result().errorText.startsWith("Could not write /nonexistent-folder/x.bin: "),
                 qPrintable(t.result().errorText));
    }

    // A write that fails half way (a full disk; here the file-size limit,
    // its signal ignored as the programs do) says which file could not be
    // written, and leaves none of it.
    void aWriteThatFailsSaysWhichFile()
    {
        Fixture fx;
        VendorServer vendor;
        vendor.route("/big", 200, QByteArray(300000, 'b'));
        QNetworkAccessManager nam;
        TransferRequest req;
        req.url = QUrl(vendor.baseUrl() + "/big");
        req.saveTo = fx.path("/packages/got.bin");
        Transfer t(&nam, req);
        QSignalSpy finished(&t, &Transfer::finished);
        {
            // The limit holds only inside this scope. The 300000-byte body passes 64 KiB, and the
            // write fails with EFBIG.
            FileSizeLimit limit(64 * 1024);
            QVERIFY(limit.isSet());
            t.start();
            QVERIFY(finished.wait(60000));
        }
        QVERIFY(!t.result().ok);
        QVERIFY(t.result().writeFailed);
        QCOMPARE(t.result().errorText,
                 "Could not write " + req.saveTo + ": " + QString::fromLocal8Bit(strerror(EFBIG)));
        // For a write failure the logged line is the error text itself, not a cut or connection
        // line.
        QCOMPARE(transfer::failureLine(t.result(), "Pkg"), t.result().errorText);
        QVERIFY(!t.result().cut);
        // The partly written file is removed along with any temporary file.
        QVERIFY(strayFiles(fx.path("/packages"), {}).isEmpty());

        // A reply that fails for want of a connection is no write failure.
        req.url = QUrl(VendorServer::unusedAddress() + "/x");
        // saveTo is unchanged; only the address now refuses the connection.
        Transfer refused(&nam, req);
        QSignalSpy refusedEnd(&refused, &Transfer::finished);
        refused.start();
        QVERIFY(refusedEnd.wait(60000));
        QVERIFY(!refused.result().ok);
        QVERIFY(!refused.result().writeFailed);
    }

    void destroyedWhileRunningLeavesNothing()
    {
        Fixture fx;
        VendorServer vendor;
        VendorServer::Response quiet;
        quiet.silent = true;
        vendor.route("/quiet", quiet);
        QNetworkAccessManager nam;
        TransferRequest req;
        req.url = QUrl(vendor.baseUrl() + "/quiet");
        req.saveTo = fx.path("/packages/got.bin");
        auto *t = new Transfer(&nam, req);
        QSignalSpy finished(t, &Transfer::finished);
        t->start();
        // Deleting only once the vendor has the request makes this a destruction of a transfer in
        // flight.
        QTRY_COMPARE(vendor.count("/quiet"), 1);
        // Deleting the transfer stops it without emitting finished and removes its file.
        delete t;
        QCOMPARE(finished.count(), 0);
        QVERIFY(strayFiles(fx.path("/packages"), {}).isEmpty());
    }

    // The program's end: what the program's owner holds goes with it, each
    // transfer cut as its destructor cuts it, and no manager's network
    // thread is left running.
    void theEndCutsEveryTransferAndEndsTheNetworkThreads()
    {
        // Threads already running count as the baseline, so earlier tests' threads do not matter.
        const int before = networkThreads();
        Fixture fx;
        VendorServer vendor;
        VendorServer::Response quiet;
        quiet.silent = true;
        vendor.route("/quiet", quiet);
        QObject *owner = programend::owner();
        // newManager gives a manager whose parent is the owner; the next one's parent is a child
        // of the owner.
        QPointer<QNetworkAccessManager> owned = transfer::newManager(owner);
        // A manager of an object the owner holds.
        QPointer<QNetworkAccessManager> unowned = transfer::newManager(new QObject(owner));
        QList<QPointer<Transfer>> transfers;
        for (QNetworkAccessManager *nam : {owned.data(), unowned.data()}) {
            TransferRequest req;
            req.url = QUrl(vendor.baseUrl() + "/quiet");
            req.saveTo = fx.path(QString("/packages/got%1.bin").arg(transfers.size()));
            // Both transfers have the owner as parent, so finishThreads must delete them.
            transfers << new Transfer(nam, req, owner);
        }
        QSignalSpy finished0(transfers[0], &Transfer::finished);
        QSignalSpy finished1(transfers[1], &Transfer::finished);
        for (Transfer *t : qAsConst(transfers))
            t->start();
        QTRY_COMPARE(vendor.count("/quiet"), 2);
        // Each manager with a request in flight runs one network thread, giving two more than
        // before.
        QCOMPARE(networkThreads(), before + 2);

        // After finishThreads both transfers and both managers are deleted, and the QPointers read
        // null.
        QVERIFY(programend::finishThreads());
        QVERIFY(!transfers[0] && !transfers[1]);
        QVERIFY(!owned && !unowned);
        // Their work is over; the system thread may take a moment to go.
        QTRY_COMPARE(networkThreads(), before);
        // Running pending events lets any queued finished signal arrive before the count is
        // checked.
        QCoreApplication::processEvents();
        QCOMPARE(finished0.count() + finished1.count(), 0);
        QVERIFY(strayFiles(fx.path("/packages"), {}).isEmpty());
    }

    void redirectDecision_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https to http") << "https://a.test/x"
                                       << "http://a.test/y" << false;
        // The scheme is compared without regard to case, so upper-case HTTPS still counts as
        // https.
        QTest::newRow("HTTPS to http") << "HTTPS://a.test/x"
                                       << "http://a.test/y" << false;
        QTest::newRow("https to ftp") << "https://a.test/x"
                                      << "ftp://a.test/y" << false;
        QTest::newRow("https to https") << "https://a.test/x"
                                        << "https://b.test/y" << true;
        QTest::newRow("http to https") << "http://a.test/x"
                                       << "https://a.test/y" << true;
        QTest::newRow("http to http") << "http://a.test/x"
                                      << "http://b.test/y" << true;
        QTest::newRow("http to file") << "http://a.test/x"
                                      << "file:///etc/passwd" << false;
    }
    // As the rows show, https may go only to https, while http may go to http or https. Any other
    // scheme, ftp or file, is refused.
    void redirectDecision()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, allowed);
        QCOMPARE(transfer::redirectAllowed(QUrl(from), QUrl(to)), allowed);
    }
};

// The transfers run on the event loop, so the tests need a core application but no GUI.
QTEST_GUILESS_MAIN(TestTransfer)
#include "tst_transfer.moc"
