// The first-run installer window as a user meets it: its rows, Continue, the
// icons, the boxes after a failure, the close guard, and the main window
// opening it or running the one-time set-up.
#include "installer/installapp.h"
#include "installer/installappform.h"
#include "mainwindow/zelvo.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/packages/firstrun.h"
#include "support/fixture.h"
#include "support/heldpool.h"
#include "support/gui/boxanswerer.h"
#include "support/logcapture.h"
#include "support/pipefeeder.h"
#include "support/packagezip.h"
#include "support/timingoverride.h"
#include "devkit/vendorserver.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {
// FreshRoot answers this with a link to /bren.zip; when it fails, the window fails before Continue
// is enabled, so cancelAfterAFailure clicks nothing for it.
const QString kInfoRoute = "/updates.php?version=latest&panel=zelvo&in=json";

// QJsonDocument::toJson writes indented text by default; the vendor routes serve those bytes as
// they are.
QByteArray jsonBytes(const QJsonObject &o) { return QJsonDocument(o).toJson(); }
// Only the appid changes from app to app; the other query values are fixed.
QString route(const QString &aid) { return "/giveapp.php?version=4.3&arch=win64&appid=" + aid; }

// Every entry has group_type "grp", type "app" and default "1"; only the four arguments differ.
QJsonObject entry(const QString &aid, const QString &softname, const QString &fullname, const QString &version)
{
    return QJsonObject{{"aid", aid},          {"softname", softname}, {"fullname", fullname}, {"version", version},
                       {"group_type", "grp"}, {"type", "app"},        {"default", "1"}};
}

// The package archive of softname; without its tar.gz when withTar is false.
QByteArray archiveOf(const QString &softname, bool withTar = true)
{
    const QJsonObject info{{"softname", softname}};
    // An archive with info.json alone: rowIcons uses it to halt the chain, and
    // closeDuringExtraction uses it so that the tar.gz can arrive separately through a pipe.
    if (!withTar)
        return zipBytes({{"info.json", jsonBytes(info)}});
    // The tar.gz holds one file, softname.txt.
    return packageZip(softname, info, tarGzBytes({tarFile(softname + ".txt", "x")}));
}

// A fresh installation with the vendor: Apache (whose full name holds
// markup) and PHP 8.1, the auto-installer.
struct FreshRoot : Fixture
{
    VendorServer vendor;
    // The mirror and auto-installer URLs point at this fixture's server, while the API points at
    // an unused address; both marker files are written, which mainWindowFirstrun shows makes the
    // main window open the installer.
    FreshRoot()
    {
        ini("VendorMirrorUrl", vendor.baseUrl());
        ini("VendorApiUrl", VendorServer::unusedAddress());
        ini("AutoInstallerUrl", vendor.baseUrl());
        write("/zelvo/data/run1.txt", "");
        write("/zelvo/data/run.txt", "");
        // The rows later come out as PHP 8.1, Brenvalitor, <b>Apache</b>, not in catalogue order.
        catalogue({{"1", entry("1", "apache", "<b>Apache</b>", "2.4")}, {"2", entry("2", "php81", "PHP 8.1", "8.1")}});
        vendor.route(kInfoRoute, 200, jsonBytes({{"link", vendor.baseUrl() + "/bren.zip"}}));
        vendor.route("/bren.zip", 200, zipBytes({{"enduser/index.php", "<?php"}}));
        vendor.route(route("1"), 200, archiveOf("apache"));
        vendor.route(route("2"), 200, archiveOf("php81"));
    }
};

// Label texts in vector order, so the comparisons also check row order.
QStringList texts(const QVector<QLabel *> &labels)
{
    QStringList t;
    for (const QLabel *l : labels)
        t << l->text();
    return t;
}

// Continue starts disabled; returns false if it is still disabled after 10 s.
bool ready(InstallApp *w)
{
    return QTest::qWaitFor([&] { return w->form()->continueButton->isEnabled(); }, 10000);
}
} // namespace

class TestFirstRunWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { m_timing.waits(5, 20); }

    // Three rows: the two catalogue apps plus Brenvalitor, whose version reads "Latest". After
    // Continue the window destroys itself, the apps file holds keys 1 and 2, and run1.txt is gone.
    void rowsContinueAndTheEnd()
    {
        FreshRoot f;
        // The window is destroyed by its own code; the QPointer turns null then, which the waits
        // test for.
        QPointer<InstallApp> w = new InstallApp;
        w->show();
        QCOMPARE(w->windowTitle(), QString("Install Apps"));
        QCOMPARE(w->size(), QSize(355, 280));
        Ui::InstallApp *ui = w->form();
        QCOMPARE(ui->rowCount, 3);
        QVERIFY(!ui->continueButton->isEnabled());
        QVERIFY(ready(w));
        QCOMPARE(texts(ui->nameLabels), (QStringList{"PHP 8.1", "Brenvalitor", "<b>Apache</b>"}));
        QCOMPARE(texts(ui->versionLabels), (QStringList{"v8.1", "Latest", "v2.4"}));
        // Plain text, so the markup in Apache's full name shows as written.
        QCOMPARE(ui->nameLabels[2]->textFormat(), Qt::PlainText);

        QTest::mouseClick(ui->continueButton, Qt::LeftButton);
        QVERIFY(!ui->continueButton->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return w.isNull(); }, 20000));
        QCOMPARE(json::readObject(f.path("/zelvo/data/apps")).keys(), (QStringList{"1", "2"}));
        QVERIFY(!QFile::exists(f.path("/zelvo/data/run1.txt")));
    }

    void rowIcons()
    {
        FreshRoot f;
        // Replaces the route set up by FreshRoot.
        f.vendor.route(route("1"), 200, archiveOf("apache", false)); // no tar.gz: the chain halts on it
        QPointer<InstallApp> w = new InstallApp;
        QVERIFY(ready(w));
        Ui::InstallApp *ui = w->form();
        QSignalSpy halted(w->run(), &firstrun::Installer::halted);
        ui->continueButton->click();
        QVERIFY(QTest::qWaitFor([&] { return halted.count(); }, 10000));
        // Once halted fires, rows 0 and 1 show an icon, row 2 is only checked for its 15x15 size,
        // and the spinner has stopped.
        QVERIFY(!ui->statusLabels[0]->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(!ui->statusLabels[1]->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(ui->statusLabels[2]->size(), QSize(15, 15));
        QCOMPARE(ui->spinner->state(), QMovie::NotRunning);
        // The failure icon is not the success one.
        QVERIFY(ui->statusLabels[0]->pixmap(Qt::ReturnByValue).toImage() !=
                ui->statusLabels[2]->pixmap(Qt::ReturnByValue).toImage());
        // Still busy: closing asks first.
        BoxAnswerer boxes(QMessageBox::Yes);
        // The run is still busy after halting, so close() asks; Yes closes it and no apps record
        // is left.
        w->close();
        QCOMPARE(boxes.seen(), QStringList{"Downloading is in progress.|If you close downloaded data will be lost. Do "
                                           "you want to close?"});
        QVERIFY(QTest::qWaitFor([&] { return w.isNull(); }, 5000));
        QVERIFY(!QFile::exists(f.path("/zelvo/data/apps")) || json::readObject(f.path("/zelvo/data/apps")).isEmpty());
    }

    // Each row names a route that will answer 500 and the text its box shows.
    void cancelAfterAFailure_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("box");
        // clang-format off
        QTest::newRow("update information") << kInfoRoute << "Internet connection could not be established!!";
        QTest::newRow("package") << route("2") << "Download Failed!";
        // clang-format on
    }
    void cancelAfterAFailure()
    {
        QFETCH(QString, failing);
        QFETCH(QString, box);
        FreshRoot f;
        // Status 500 with an empty body.
        f.vendor.route(failing, 500, "");
        LogCapture log;
        BoxAnswerer boxes(QMessageBox::Cancel);
        QPointer<InstallApp> w = new InstallApp;
        w->show();
        if (failing != kInfoRoute) {
            QVERIFY(ready(w));
            w->form()->continueButton->click();
        }
        QVERIFY(QTest::qWaitFor([&] { return w.isNull(); }, 10000));
        // A single box whose title and text are both the given string, answered Cancel, after
        // which the window goes.
        QCOMPARE(boxes.seen(), QStringList{box + "|" + box});
        QVERIFY(log.lines().contains("Restart your ZELVO"));
        // run1.txt stays, so, as mainWindowFirstrun shows, the main window would open the
        // installer again.
        QVERIFY(QFile::exists(f.path("/zelvo/data/run1.txt")));
    }

    // No keeps the window and its transfer; Yes closes it and nothing more is sent.
    void closeDuringTransfer()
    {
        FreshRoot f;
        VendorServer::Response silent;
        silent.silent = true;
        // PHP's download is requested but never answered, so the run stays busy while the test
        // closes.
        f.vendor.route(route("2"), silent);
        QPointer<InstallApp> w = new InstallApp;
        w->show();
        QVERIFY(ready(w));
        w->form()->continueButton->click();
        QVERIFY(QTest::qWaitFor([&] { return f.vendor.count(route("2")) == 1; }, 10000));
        BoxAnswerer boxes(QMessageBox::No);
        w->close();
        // Lets the No answer take effect before the window is checked.
        QCoreApplication::processEvents();
        QVERIFY(!w.isNull());
        QVERIFY(w->isVisible());
        QVERIFY(w->run()->busy());
        boxes.setAnswer(QMessageBox::Yes);
        w->close();
        QVERIFY(QTest::qWaitFor([&] { return w.isNull(); }, 5000));
        // One box per close() call.
        QCOMPARE(boxes.boxes(), 2);
        QTest::qWait(100);
        // After Yes, the later download, /bren.zip, is never requested.
        QCOMPARE(f.vendor.count("/bren.zip"), 0);
        QVERIFY(!QFile::exists(f.path("/zelvo/data/apps")) || json::readObject(f.path("/zelvo/data/apps")).isEmpty());
    }

    // The window stays until the extraction it stopped has ended; the row
    // shows no outcome for it, only its spinner stops.
    void closeDuringExtraction()
    {
        FreshRoot f;
        // PHP's archive comes without its tar.gz; the 50 files of 20000 bytes each below arrive
        // through a pipe instead.
        f.vendor.route(route("2"), 200, archiveOf("php81", false));
        TarEntries entries;
        for (int i = 0; i < 50; ++i) {
            entries << tarFile(QString("f%1.bin").arg(i), QByteArray(20000, char('a' + i % 26)));
        }
        const QByteArray gz = tarGzBytes(entries);
        QPointer<InstallApp> w = new InstallApp;
        w->show();
        QVERIFY(ready(w));
        // The tar.gz arrives slowly through a pipe, put in place while the
        // unzip waits for its worker.
        std::unique_ptr<PipeFeeder> feeder;
        {
            // Leaving this block ends the HeldPool, but only after the feeder is already at the
            // path the unzip reads.
            HeldPool pool;
            w->form()->continueButton->click();
            QVERIFY(QTest::qWaitFor([&] { return w->run()->jobRunning(); }, 10000));
            feeder = std::make_unique<PipeFeeder>(f.path("/packages/php81/php81.tar.gz"), gz, gz.size() / 3);
        }
        // The first file on disk shows the extraction has begun.
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(f.path("/php81/f0.bin")); }, 10000));
        QLabel *status = w->form()->statusLabels[0];
        // While it extracts, row 0 shows the spinner movie.
        QCOMPARE(status->movie(), w->form()->spinner);
        bool outcomeAtEnd = true;
        // Records whether row 0 has an icon at the moment the job ends; none is expected.
        connect(w->run(), &firstrun::Installer::jobEnded, this,
                [&] { outcomeAtEnd = !status->pixmap(Qt::ReturnByValue).isNull(); });
        BoxAnswerer boxes(QMessageBox::Yes);
        // Yes hides the window, but it is not destroyed while the extraction runs.
        w->close();
        QTest::qWait(100);
        QVERIFY(!w.isNull());
        QVERIFY(!w->isVisible());
        QCOMPARE(w->form()->spinner->state(), QMovie::NotRunning);
        // The rest of the data flows, the extraction ends, and only then is the window destroyed.
        feeder->release();
        QVERIFY(QTest::qWaitFor([&] { return w.isNull(); }, 10000));
        QVERIFY(!outcomeAtEnd);
        // The last file is never written, so the extraction stopped early.
        QVERIFY(!QFile::exists(f.path("/php81/f49.bin")));
        QCOMPARE(f.vendor.count("/bren.zip"), 0);
    }

    // The main window: with both markers it opens the installer and goes on;
    // with the set-up marker alone it runs the set-up in its start-up.
    void mainWindowFirstrun()
    {
        // In this block both markers exist: the installer opens application-modal, and /bren_php
        // is not yet a link.
        FreshRoot f;
        {
            Zelvo w;
            InstallApp *installer = nullptr;
            // Keeps the first InstallApp among the top-level widgets.
            for (QWidget *top : QApplication::topLevelWidgets())
                installer = installer ? installer : qobject_cast<InstallApp *>(top);
            QVERIFY(installer);
            QCOMPARE(installer->windowModality(), Qt::ApplicationModal);
            QVERIFY(installer->isVisible());
            QVERIFY(!QFileInfo(f.path("/bren_php")).isSymLink());
            // A rebuild while it is open does not start a second run beside it.
            w.firstrun();
            int installers = 0;
            for (QWidget *top : QApplication::topLevelWidgets())
                installers += qobject_cast<InstallApp *>(top) ? 1 : 0;
            QCOMPARE(installers, 1);
            BoxAnswerer boxes(QMessageBox::Yes);
            // Closed with Yes before w is destroyed at the end of the block.
            installer->close();
        }
        // With run.txt alone and php81 registered as the default of group php, building the window
        // runs the set-up: it removes run.txt, links /php to /php81, links /bren_php and writes
        // perlinfo.pl into the cgi-bin directory made here.
        QFile::remove(f.path("/zelvo/data/run1.txt"));
        f.registry({{"2", QJsonObject{{"aid", "2"}, {"name", "php81"}, {"group_type", "php"}, {"default", "1"}}}});
        QDir().mkpath(f.path("/php81"));
        QDir().mkpath(f.path("/www/cgi-bin"));
        Zelvo w;
        QVERIFY(!QFile::exists(f.path("/zelvo/data/run.txt")));
        QCOMPARE(QFileInfo(f.path("/php")).symLinkTarget(), f.path("/php81"));
        QVERIFY(QFileInfo(f.path("/bren_php")).isSymLink());
        QVERIFY(QFile::exists(f.path("/www/cgi-bin/perlinfo.pl")));
    }

private:
    // Set once in initTestCase and kept for every slot.
    TimingOverride m_timing;
};

QTEST_MAIN(TestFirstRunWindow)
#include "gui_firstrun.moc"
