// The update window driven by its Continue button and its close guard against
// a loopback vendor: a complete update ends in the restart, a failed or
// abandoned one leaves the installation as it was and restarts nothing.
#include "selfupdate/downloadmanager.h"
#include "selfupdate/zelvoupdate.h"
#include "stack/globals.h"
#include "stack/net/selfupdate.h"
#include "support/filetree.h"
#include "support/fixture.h"
#include "support/gui/boxanswerer.h"
#include "support/logcapture.h"
#include "support/timingoverride.h"
#include "devkit/vendorserver.h"
#include "devkit/zipbuilder.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {
QList<ZelvoUpdate *> updateWindows()
{
    QList<ZelvoUpdate *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *u = qobject_cast<ZelvoUpdate *>(w))
            out << u;
    return out;
}

// An installed old build, a vendor offering the new one, restarts recorded
// instead of made.
struct Update
{
    Fixture fx;
    VendorServer vendor;
    LogCapture log;
    TimingOverride timing;
    QList<selfupdate::RestartPlan> restarts;
    QMap<QString, QByteArray> installed;

    Update()
    {
        fx.ini("VendorApiUrl", vendor.baseUrl());
        fx.write("/Zelvo.exe", "old exe");
        fx.write("/zelvo/bin/tool.txt", "old tool");
        installed = filesBelow(fx.root());
        // The archive lies elsewhere; the link redirects there.
        vendor.route("/files/update.zip", 200, newBuild());
        vendor.redirect("/update.zip", vendor.baseUrl() + "/files/update.zip");
        timing.restartDelayMs(0);
        selfupdate::setRestartHook([this](const selfupdate::RestartPlan &p) { restarts << p; });
    }
    ~Update()
    {
        selfupdate::setRestartHook({});
        selfupdate::setBeforeFileHook({});
        for (ZelvoUpdate *w : updateWindows())
            delete w;
    }
    static QByteArray newBuild()
    {
        return zipBytes({{"Zelvo.exe", "new exe"}, {"zelvo/bin/tool.txt", "new tool"}, {"upgrade.php", "<?php"}});
    }
    QString link() const { return vendor.baseUrl() + "/update.zip"; }
    QPointer<ZelvoUpdate> open() { return ZelvoUpdate::openOne(link(), "4.3", "4.4"); }
    static QPushButton *continueButton(ZelvoUpdate *w) { return w->findChild<QPushButton *>(); }
    // What the root holds beside the installation: the service stop request is expected.
    QMap<QString, QByteArray> asBefore() const
    {
        QMap<QString, QByteArray> m = installed;
        m["/zelvo/data/update"] = "";
        return m;
    }
};
// Holds the unpacking job before its first file until released. Declared after
// the Update, so that it lets the job go on before the window is destroyed,
// should a check fail early; the hook keeps its gate alive as long as it is set.
struct HeldJob
{
    struct Gate
    {
        QSemaphore go;
        std::atomic_bool held{false};
    };
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    HeldJob()
    {
        selfupdate::setBeforeFileHook([gate = gate](const QString &) {
            if (!gate->held.exchange(true))
                gate->go.acquire();
        });
    }
    ~HeldJob() { release(); }
    bool held() const { return gate->held; }
    void release() { gate->go.release(); }
};
} // namespace

class GuiSelfUpdate : public QObject
{
    Q_OBJECT
private slots:
    void completeUpdateRestarts()
    {
        Update u;
        BoxAnswerer boxes(QMessageBox::Ok);
        QPointer<ZelvoUpdate> w = u.open();
        QCOMPARE(w->windowTitle(), QString("ZELVO Update"));
        QCOMPARE(w->size(), QSize(355, 150));
        QStringList texts;
        for (QLabel *l : w->findChildren<QLabel *>())
            texts << l->text();
        QCOMPARE(texts, (QStringList{"Update ZELVO from 4.3 to 4.4",
                                     "NOTE:ZELVO and all other services will be restarted after update"}));
        QCOMPARE(u.continueButton(w)->text(), QString("Continue"));

        u.continueButton(w)->click();
        QTRY_COMPARE(u.restarts.size(), 1);
        QVERIFY(w.isNull());
        QCOMPARE(boxes.seen(), QStringList{"Update|ZELVO will restart now"});
        QCOMPARE(u.restarts[0].workingDirectory, u.fx.root());
        QCOMPARE(filesBelow(u.fx.root()),
                 (QMap<QString, QByteArray>{{"/Zelvo.exe", "new exe"},
                                            {"/zelvo/bin/tool.txt", "new tool"},
                                            {"/upgrade.php", "<?php"},
                                            {"/zelvo/zelvo_del/Zelvo.exe", "old exe"},
                                            {"/zelvo/zelvo_del/zelvo/bin/tool.txt", "old tool"},
                                            {"/zelvo/data/update", ""},
                                            {"/zelvo/data/update_pending.txt", "4.3"},
                                            {"/zelvo/zelvo.ini", u.installed["/zelvo/zelvo.ini"]}}));
        QVERIFY(u.log.lines().isEmpty());
    }

    void failedDownloadKeepsNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("stallAfter"); // bytes of the body before silence; -1: no silence
        QTest::addColumn<QString>("line");
        // clang-format off
        QTest::newRow("404") << 404 << -1 << "Internet connection could not be established!";
        QTest::newRow("500") << 500 << -1 << "Internet connection could not be established!";
        QTest::newRow("silent half-way") << 200 << 6 << "Internet connection could not be established!";
        // clang-format on
    }
    void failedDownloadKeepsNothing()
    {
        QFETCH(int, status);
        QFETCH(int, stallAfter);
        QFETCH(QString, line);
        Update u;
        u.timing.transferIdleMs(300);
        VendorServer::Response reply;
        reply.status = status;
        reply.body = "no such build";
        reply.stallAfter = stallAfter;
        u.vendor.route("/files/update.zip", reply);
        BoxAnswerer boxes(QMessageBox::Yes);
        QPointer<ZelvoUpdate> w = u.open();
        u.continueButton(w)->click();
        QTRY_COMPARE(u.log.lines(), QStringList{line});
        QVERIFY(u.continueButton(w)->isEnabled());
        QCOMPARE(filesBelow(u.fx.root()), u.asBefore());
        w->close();
        QTRY_VERIFY(w.isNull());
        QCOMPARE(boxes.boxes(), 0); // nothing to lose: no question
        QVERIFY(u.restarts.isEmpty());
    }

    // With "zelvo" a link to a folder elsewhere the replaced files could not
    // be kept inside the root: the update says why and changes nothing.
    void aRootWhoseZelvoLeadsElsewhereIsNotUpdated()
    {
        Update u;
        QTemporaryDir elsewhere;
        const QString moved = elsewhere.path() + "/Rzelvo";
        QVERIFY(QDir().rename(u.fx.path("/zelvo"), moved));
        QVERIFY(QFile::link(moved, u.fx.path("/zelvo")));
        const QMap<QString, QByteArray> kept = filesBelow(moved);
        QPointer<ZelvoUpdate> w = u.open();
        u.continueButton(w)->click();
        QTRY_COMPARE(u.log.lines(), (QStringList{"Zelvo Update failed!",
                                                 "ZELVO was not updated, nothing was changed: " + u.fx.root() +
                                                         "/zelvo/zelvo_del leads outside " + u.fx.root() + "."}));
        QVERIFY(u.continueButton(w)->isEnabled());
        QCOMPARE(u.fx.read("/Zelvo.exe"), QByteArray("old exe"));
        QMap<QString, QByteArray> expected = kept;
        expected["/data/update"] = "";
        QCOMPARE(filesBelow(moved), expected);
        QVERIFY(u.restarts.isEmpty());
    }

    void plainHttpLinkOfARemoteVendorIsRefused()
    {
        Update u;
        u.fx.ini("VendorApiUrl", "https://api.vendor.example");
        QPointer<ZelvoUpdate> w = u.open();
        u.continueButton(w)->click();
        QCOMPARE(u.log.lines(), QStringList{"Update failed!!"});
        QCOMPARE(u.vendor.requests(), QStringList());
        QVERIFY(!QFile::exists(u.fx.path("/zelvo/data/update"))); // nothing was stopped for it
        QVERIFY(u.continueButton(w)->isEnabled());
    }

    void closeDuringTheDownload()
    {
        Update u;
        VendorServer::Response silent;
        silent.silent = true;
        u.vendor.route("/files/update.zip", silent);
        BoxAnswerer boxes(QMessageBox::No);
        QPointer<ZelvoUpdate> w = u.open();
        u.continueButton(w)->click();
        QTRY_COMPARE(u.vendor.count("/files/update.zip"), 1);

        w->close();
        QCOMPARE(boxes.seen(), QStringList{"Downloading is in progress.|If you close downloaded data will be "
                                           "lost. Do you want to close?"});
        QVERIFY(w->isVisible());
        QVERIFY(!u.continueButton(w)->isEnabled());

        boxes.setAnswer(QMessageBox::Yes);
        w->close();
        QTRY_VERIFY(w.isNull());
        QTest::qWait(50);
        QVERIFY(u.log.lines().isEmpty());
        QCOMPARE(filesBelow(u.fx.root()), u.asBefore());
        QVERIFY(u.restarts.isEmpty());
    }

    // The download ends while the close question is open: nothing is unpacked
    // and no box opens over the question before it is answered; No goes on
    // with the update, Yes gives it up with nothing changed.
    void downloadEndingUnderTheCloseQuestion_data()
    {
        QTest::addColumn<bool>("giveUp");
        QTest::newRow("No: the update goes on") << false;
        QTest::newRow("Yes: nothing changed") << true;
    }
    void downloadEndingUnderTheCloseQuestion()
    {
        QFETCH(bool, giveUp);
        Update u;
        VendorServer::Response late;
        late.body = Update::newBuild();
        late.delayMs = 1000; // comes once the question is open
        u.vendor.route("/files/update.zip", late);
        BoxAnswerer boxes(QMessageBox::NoButton);
        QMap<QString, QByteArray> underTheQuestion;
        int openUnderTheQuestion = 0;
        int pollsSinceTheArchive = 0;
        bool answered = false;
        boxes.setOnBox([&](QMessageBox *box) {
            // Some time for anything that would follow the download's end.
            if (answered || !QFile::exists(u.fx.path("/update.zip")) || ++pollsSinceTheArchive < 10)
                return;
            underTheQuestion = filesBelow(u.fx.root());
            openUnderTheQuestion = BoxAnswerer::openBoxes();
            answered = true;
            boxes.setAnswer(QMessageBox::Ok);
            box->button(giveUp ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        QPointer<ZelvoUpdate> w = u.open();
        u.continueButton(w)->click();
        QTRY_COMPARE(u.vendor.count("/files/update.zip"), 1);
        w->close();

        QVERIFY(answered);
        QMap<QString, QByteArray> downloaded = u.asBefore();
        downloaded["/update.zip"] = late.body;
        QCOMPARE(underTheQuestion, downloaded);
        QCOMPARE(openUnderTheQuestion, 1);
        if (giveUp) {
            QTRY_VERIFY(w.isNull());
            QTest::qWait(50);
            QCOMPARE(filesBelow(u.fx.root()), u.asBefore());
            QVERIFY(u.restarts.isEmpty());
        } else {
            QTRY_COMPARE(u.restarts.size(), 1);
            QVERIFY(w.isNull());
            QCOMPARE(u.fx.read("/zelvo/bin/tool.txt"), QByteArray("new tool"));
            QCOMPARE(boxes.seen().last(), QString("Update|ZELVO will restart now"));
        }
        QCOMPARE(boxes.boxes(), giveUp ? 1 : 2);
        QVERIFY(u.log.lines().isEmpty());
    }

    // The unpacking ends while the close question is open: the restart box
    // waits for the answer. The update is in place by then, so either answer
    // ends in the restart.
    void unpackingEndingUnderTheCloseQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("No") << int(QMessageBox::No);
        QTest::newRow("Yes") << int(QMessageBox::Yes);
    }
    void unpackingEndingUnderTheCloseQuestion()
    {
        QFETCH(int, answer);
        Update u;
        HeldJob job;
        BoxAnswerer boxes(QMessageBox::NoButton);
        int openUnderTheQuestion = 0;
        int pollsSinceTheEnd = 0;
        bool answered = false;
        boxes.setOnBox([&](QMessageBox *box) {
            if (answered)
                return;
            job.release();
            if (u.fx.read("/zelvo/data/update_pending.txt") != "4.3" || ++pollsSinceTheEnd < 10)
                return;
            openUnderTheQuestion = BoxAnswerer::openBoxes();
            answered = true;
            boxes.setAnswer(QMessageBox::Ok);
            box->button(QMessageBox::StandardButton(answer))->click();
        });
        QPointer<ZelvoUpdate> w = u.open();
        u.continueButton(w)->click();
        QTRY_VERIFY(job.held());
        w->close();
        QVERIFY(answered);
        QCOMPARE(openUnderTheQuestion, 1);
        QTRY_COMPARE(u.restarts.size(), 1);
        QVERIFY(w.isNull());
        QCOMPARE(boxes.seen().size(), 2);
        QCOMPARE(boxes.seen().last(), QString("Update|ZELVO will restart now"));
        QCOMPARE(u.fx.read("/zelvo/bin/tool.txt"), QByteArray("new tool"));
    }

    // The job is held before its first file until the window has closed.
    void closeDuringTheUnpacking()
    {
        Update u;
        HeldJob job;
        BoxAnswerer boxes(QMessageBox::Yes);
        QPointer<ZelvoUpdate> w = u.open();
        u.continueButton(w)->click();
        QTRY_VERIFY(job.held());
        w->close();
        QCOMPARE(boxes.boxes(), 1);
        QVERIFY(!w.isNull()); // kept until its job has ended
        QVERIFY(!w->isVisible());
        job.release();
        QTRY_VERIFY(w.isNull());
        QVERIFY(u.log.lines().isEmpty());
        QVERIFY(u.restarts.isEmpty());
        QMap<QString, QByteArray> expected = u.asBefore();
        expected["/update.zip"] = u.fx.read("/update.zip");
        QCOMPARE(filesBelow(u.fx.root()), expected);
    }

    void progressOnTheBar_data()
    {
        QTest::addColumn<qlonglong>("received");
        QTest::addColumn<qlonglong>("total");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("maximum");
        // clang-format off
        QTest::newRow("known size") << 5LL << 10LL << 5 << 10;
        QTest::newRow("size not known: busy bar") << 5LL << -1LL << 0 << 0;
        QTest::newRow("beyond 2 GiB") << 3000000000LL << 6000000000LL << 750000000 << 1500000000;
        // clang-format on
    }
    void progressOnTheBar()
    {
        QFETCH(qlonglong, received);
        QFETCH(qlonglong, total);
        QFETCH(int, value);
        QFETCH(int, maximum);
        ZelvoUpdate w("https://dl.vendor.example/u.zip", "4.3", "4.4");
        emit w.updateDownloadProgress(received, total);
        auto *bar = w.findChild<QProgressBar *>();
        QCOMPARE(bar->maximum(), maximum);
        QCOMPARE(bar->value(), value);
        QCOMPARE(bar->format(), QString("ZELVO Downloading... %p%"));
    }

    // Two presses of the update button while an update window is open.
    void oneUpdateWindowAtATime()
    {
        Update u;
        u.vendor.route("/update-binary.php", 200,
                       QJsonDocument(QJsonObject{{"version", "4.4"}, {"link", u.link()}}).toJson());
        for (int press = 1; press <= 2; ++press) {
            (new DownloadManager)->execute_v2("no");
            QTRY_COMPARE(u.vendor.count("/update-binary.php"), press);
            QTRY_COMPARE(updateWindows().size(), 1);
        }
        QTest::qWait(50);
        QCOMPARE(updateWindows().size(), 1);
        QCOMPARE(updateWindows()[0]->windowModality(), Qt::ApplicationModal);
        updateAvailable = false;
    }
};

QTEST_MAIN(GuiSelfUpdate)
#include "gui_selfupdate.moc"
