// The main window's start-up as a user meets it, and the update check's
// outcomes on the two buttons, the flags and the log pane.
#include "mainwindow/guiglobals.h"
#include "mainwindow/zelvo.h"
#include "selfupdate/downloadmanager.h"
#include "stack/globals.h"
#include "stack/settings.h"
#include "stack/timing.h"
#include "support/fixture.h"
#include "support/gui/boxanswerer.h"
#include "support/logcapture.h"
#include "support/timingoverride.h"
#include "devkit/vendorserver.h"
#include "devkit/zipbuilder.h"

#include <QDateTime>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

namespace {
const char kUpdate[] = "/update-binary.php?arch=win64&version=4.3&in=json";
const char kCatalogue[] = "/apps.php?in=json&arch=win64";
const char kNoConnection[] = "Internet connection could not be established!";

// Records what the update window would have been opened with.
QStringList g_opened;
class RecordingCheck : public DownloadManager
{
protected:
    void openUpdateWindow(const QString &link, const QString &oldVersion, const QString &offered) override
    {
        g_opened << link + "|" + oldVersion + "|" + offered;
    }
};

QStringList logLines(const QWidget &host)
{
    const auto *pane = host.findChild<QTextEdit *>("textEdit");
    return pane ? pane->toPlainText().split('\n', Qt::SkipEmptyParts) : QStringList();
}

QString json(const QString &version, const QString &link, const QString &message = QString())
{
    return QString(R"({"version":"%1","link":"%2","message":"%3"})").arg(version, link, message);
}
} // namespace

class TestStartupWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { m_timing.waits(8, 100).transferIdleMs(300); }

    // ---- the update check

    void updateCheck_data()
    {
        QTest::addColumn<int>("status"); // 0: nobody listens
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("autoCheck");
        QTest::addColumn<QString>("updateKey"); // "<none>": missing
        QTest::addColumn<int>("answer"); // box answer, 0: no box expected
        QTest::addColumn<QString>("outcome"); // "update", "current", "log" or "nothing"
        QTest::addColumn<bool>("opens");
        const QString link = "https://dl.test/zelvo.zip";
        const QString newer = json("4.3.1", link);
        const int yes = QMessageBox::Yes, no = QMessageBox::No;
        // clang-format off
        QTest::newRow("up-to-date text") << 200 << "Your ZELVO is upto date" << "yes" << "true" << 0 << "current" << false;
        QTest::newRow("not upgradable text") << 200 << "Your ZELVO is not upgradable to current version" << "yes"
                                             << "true" << 0 << "current" << false;
        QTest::newRow("error page with 200") << 200 << "<html>oops</html>" << "yes" << "true" << 0 << "current" << false;
        QTest::newRow("newer, from the button") << 200 << newer << "no" << "<none>" << 0 << "update" << true;
        QTest::newRow("newer at start, Yes") << 200 << newer << "yes" << "true" << yes << "update" << true;
        QTest::newRow("newer at start, No") << 200 << newer << "yes" << "true" << no << "update" << false;
        QTest::newRow("newer at start, Update missing") << 200 << newer << "yes" << "<none>" << 0 << "update" << false;
        QTest::newRow("newer at start, Update false") << 200 << newer << "yes" << "false" << 0 << "update" << false;
        QTest::newRow("newer at start, Update True") << 200 << newer << "yes" << "True" << 0 << "update" << false;
        QTest::newRow("4.10 is newer than 4.3") << 200 << json("4.10", link) << "no" << "" << 0 << "update" << true;
        QTest::newRow("same version") << 200 << json("4.3", link) << "no" << "" << 0 << "current" << false;
        QTest::newRow("missing link") << 200 << json("4.4", "") << "no" << "" << 0 << "current" << false;
        QTest::newRow("message says up to date") << 200 << json("4.4", link, "Your ZELVO is upto date.") << "no" << ""
                                                 << 0 << "current" << false;
        // clang-format on
        for (int s : {400, 404, 408, 450})
            // clang-format off
            QTest::newRow(qPrintable(QString("status %1").arg(s))) << s << "" << "yes" << "true" << 0 << "log" << false;
        // clang-format on
        for (int s : {204, 302, 500})
            // clang-format off
            QTest::newRow(qPrintable(QString("status %1").arg(s))) << s << "" << "yes" << "true" << 0 << "nothing" << false;
        QTest::newRow("nobody listens") << 0 << "" << "yes" << "true" << 0 << "log" << false;
        QTest::newRow("a reply past the size limit") << 200 << "Your ZELVO is upto date" + QString(2 << 20, ' ') << "yes" << "true" << 0 << "log" << false;
        // A reply that stops half-way is no answer, whatever its first bytes say.
        QTest::newRow("silence") << 200 << "<silent>" << "yes" << "true" << 0 << "log" << false;
        QTest::newRow("silent after some bytes") << 200 << "<silent after 10>Your ZELVO is upto date" << "yes" << "true" << 0 << "log" << false;
        // clang-format on
    }
    void updateCheck()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, autoCheck);
        QFETCH(QString, updateKey);
        QFETCH(int, answer);
        QFETCH(QString, outcome);
        QFETCH(bool, opens);

        Fixture fx;
        VendorServer vendor;
        fx.ini("VendorApiUrl", status ? vendor.baseUrl() : VendorServer::unusedAddress());
        VendorServer::Response r;
        r.status = status;
        r.body = body.toUtf8();
        r.silent = body == "<silent>";
        if (body.startsWith("<silent after 10>")) {
            r.body = body.mid(17).toUtf8();
            r.stallAfter = 10;
        }
        if (status == 302)
            r.location = (vendor.baseUrl() + "/elsewhere").toUtf8();
        vendor.route(kUpdate, r);
        if (updateKey != "<none>")
            fx.ini("Update", updateKey);

        QWidget host;
        auto *updateButton = new QPushButton(&host);
        updateButton->setObjectName("pushButton_4");
        updateButton->hide();
        auto *versionButton = new QPushButton(&host);
        versionButton->setObjectName("pushButton_36");
        versionButton->hide();
        DownloadManager::setMainUI({updateButton, versionButton});
        LogCapture log;

        updateAvailable = upToDate = false;
        downloadBusy = true;
        g_opened.clear();
        BoxAnswerer boxes(QMessageBox::StandardButton(answer ? answer : QMessageBox::No));

        QPointer<DownloadManager> check = new RecordingCheck;
        check->execute_v2(autoCheck);
        QTRY_VERIFY_WITH_TIMEOUT(check.isNull(), 60000); // it goes once its reply is handled

        QCOMPARE(vendor.count(kUpdate), status ? 1 : 0);
        const QString asked =
                "Update|There is an update available, would you like to update ZELVO to the latest version";
        QCOMPARE(boxes.seen(), answer ? QStringList{asked} : QStringList());
        QCOMPARE(g_opened.size(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(g_opened.first().section('|', 1), QString("4.3|") + (body.contains("4.10") ? "4.10" : "4.3.1"));
        QCOMPARE(log.lines(), outcome == "log" ? QStringList{kNoConnection} : QStringList());
        QCOMPARE(updateAvailable, outcome == "update");
        QCOMPARE(upToDate, outcome == "current");
        QCOMPARE(downloadBusy, outcome == "log" || outcome == "nothing");
        QCOMPARE(!updateButton->isHidden(), outcome == "update");
        QCOMPARE(!versionButton->isHidden(), outcome == "current");
    }

    // ---- the window's start-up

    void firstLogLineIsTheRoot_data()
    {
        QTest::addColumn<QString>("storedPath"); // "<root>": this root
        QTest::addColumn<bool>("moved");
        QTest::newRow("first start, no path key") << "" << false;
        QTest::newRow("same place") << "<root>" << false;
        QTest::newRow("moved") << "/somewhere/else" << true;
        // A damaged setting is no root: it is replaced, nothing is relocated.
        QTest::newRow("relative path") << "n" << false;
        QTest::newRow("filesystem root") << "/" << false;
    }
    void firstLogLineIsTheRoot()
    {
        QFETCH(QString, storedPath);
        QFETCH(bool, moved);
        Fixture fx;
        VendorServer vendor;
        freshVendor(fx, vendor);
        if (!storedPath.isEmpty())
            fx.ini("path", storedPath == "<root>" ? fx.root() : storedPath);

        Zelvo w;
        const QStringList lines = logLines(w);
        QVERIFY(!lines.isEmpty());
        if (moved) {
            QCOMPARE(lines.mid(0, 3), QStringList({"ZELVO Directory path changed !!!",
                                                   "Changing settings according to the new Path.", fx.root()}));
        } else {
            QCOMPARE(lines.first(), fx.root());
        }
        QCOMPARE(readIniValue("path"), fx.root());
        QVERIFY(mainLog == w.findChild<QTextEdit *>("textEdit"));
        QVERIFY(mainLog->isReadOnly());
        // The vendor said the build is current: the version button shows 4.3.
        auto *version = w.findChild<QPushButton *>("pushButton_36");
        QVERIFY(!version->isHidden());
        QCOMPARE(version->text(), QString("4.3"));
        QVERIFY(w.findChild<QPushButton *>("pushButton_4")->isHidden());
        QCOMPARE(w.size(), QSize(315, 500));
    }

    // An update killed in the previous run right after it had moved the
    // settings file aside is undone before the start-up reads anything: the
    // update check goes to the vendor the settings name.
    void updateKilledInThePreviousRunIsUndoneFirst()
    {
        Fixture fx;
        VendorServer vendor;
        freshVendor(fx, vendor);
        fx.write("/update.zip", zipBytes({{"zelvo/zelvo.ini", "[General]\n"}, {"www/index.html", "new"}}));
        QProcess cut;
        cut.start(QString::fromLocal8Bit(ZELVO_UPDATESTEP), {"unpack", fx.root(), fx.path("/update.zip"), "2"});
        QVERIFY(cut.waitForFinished(30000));
        QCOMPARE(cut.exitStatus(), QProcess::CrashExit);
        QVERIFY(!QFile::exists(fx.path("/zelvo/zelvo.ini")));

        Zelvo w;
        QCOMPARE(logLines(w).mid(0, 2), (QStringList{fx.root(), "An unfinished ZELVO update was undone."}));
        QCOMPARE(vendor.count(kUpdate), 1);
        QVERIFY(!QFile::exists(fx.path("/www/index.html")));
        QVERIFY(!QFileInfo::exists(fx.path("/zelvo/zelvo_del")));
        QVERIFY(!QFile::exists(fx.path("/update.zip")));
    }

    void missingDataFolder()
    {
        Fixture fx;
        VendorServer vendor;
        freshVendor(fx, vendor);
        QDir(fx.path("/zelvo/data")).removeRecursively();
        Zelvo w;
        QVERIFY(logLines(w).contains("Apps file does not exist.Please restart Zelvo."));
        QCOMPARE(logLines(w).first(), fx.root());
        // The main timer and the update check still start.
        bool mainTimer = false;
        for (QTimer *t : w.findChildren<QTimer *>())
            mainTimer = mainTimer || (t->isActive() && t->interval() == 1000);
        QVERIFY(mainTimer);
        QCOMPARE(vendor.count(kUpdate), 1);
    }

    // How long the two waits of the start-up last. Their limit is far above
    // what a start takes, even on a loaded machine.
    void startupWaits_data()
    {
        QTest::addColumn<bool>("staleCatalogue");
        QTest::addColumn<bool>("updateSilent");
        QTest::addColumn<bool>("offline"); // nothing listens on the vendor's port
        // clang-format off
        QTest::newRow("fresh catalogue, vendor answers") << false << false << false;
        QTest::newRow("stale catalogue, vendor answers") << true << false << false;
        // A silent transfer fails once nothing has come for a while, and each
        // failed transfer ends the wait for it at the next tick.
        QTest::newRow("no answer to the update check") << false << true << false;
        QTest::newRow("offline, stale catalogue") << true << false << true;
        // clang-format on
    }
    void startupWaits()
    {
        QFETCH(bool, staleCatalogue);
        QFETCH(bool, updateSilent);
        QFETCH(bool, offline);
        const int limit = 60;
        const int tick = 50;
        TimingOverride waits;
        waits.waits(limit, tick);
        Fixture fx;
        VendorServer vendor;
        freshVendor(fx, vendor);
        if (staleCatalogue)
            fx.ini("appsJson", QDateTime::currentDateTime().addSecs(-90000).toString(Qt::TextDate));
        if (updateSilent) {
            VendorServer::Response quiet;
            quiet.silent = true;
            vendor.route(kUpdate, quiet);
        }
        if (offline) {
            fx.ini("VendorApiUrl", VendorServer::unusedAddress());
            fx.ini("VendorMirrorUrl", VendorServer::unusedAddress());
        }
        QElapsedTimer clock;
        clock.start();
        Zelvo w;
        const qint64 ms = clock.elapsed();
        // Each wait lasts one tick at least; a silent update check holds the
        // second one until its transfer fails, and no wait runs to its limit.
        const int atLeastMs = updateSilent ? timing().transferIdleMs : 2 * tick;
        QVERIFY2(ms >= atLeastMs - 10, qPrintable(QString::number(ms)));
        QVERIFY2(ms < limit * tick, qPrintable(QString::number(ms)));
        QCOMPARE(vendor.count(kCatalogue), staleCatalogue && !offline ? 1 : 0);
        if (staleCatalogue && !offline)
            QVERIFY(fx.read("/zelvo/json/zelvo_apps.json").contains("fresh"));
        if (offline)
            QVERIFY(logLines(w).contains(kNoConnection));
    }

private:
    TimingOverride m_timing;

    // A root with a day-fresh catalogue, a registry and a vendor that answers at once.
    static void freshVendor(Fixture &fx, VendorServer &vendor)
    {
        fx.ini("VendorApiUrl", vendor.baseUrl());
        fx.ini("VendorMirrorUrl", vendor.baseUrl());
        fx.ini("appsJson", QDateTime::currentDateTime().toString(Qt::TextDate));
        fx.catalogue(QJsonObject{{"1", QJsonObject{{"aid", "1"}}}});
        fx.registry(QJsonObject());
        vendor.route(kCatalogue, 200, R"({"9":{"aid":"9","softname":"fresh"}})");
        vendor.route(kUpdate, 200, "Your ZELVO is upto date");
    }
};

QTEST_MAIN(TestStartupWindow)
#include "gui_startup.moc"
