// The applications manager as a user meets it: its pages, rows and icons,
// starting a download (the stop of a running app first), the transfer, the
// close question, and the ways in from the main window.
#include "appmanager/apps.h"
#include "appmanager/zelvoupdater.h"
#include "installer/installapp.h"
#include "mainwindow/zelvo.h"
#include "mainwindow/zelvoform.h"
#include "platform/processes.h"
#include "stack/globals.h"
#include "stack/job.h"
#include "stack/packageinfo.h"
#include "stack/control/runstate.h"
#include "stack/shownapps.h"
#include "support/apprecord.h"
#include "support/filesizelimit.h"
#include "support/fixture.h"
#include "support/gui/boxanswerer.h"
#include "support/logcapture.h"
#include "support/stackapps.h"
#include "support/timingoverride.h"
#include "devkit/vendorserver.h"
#include "devkit/zipbuilder.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFrame>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QToolBox>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {
// The close question as the window shows it, compared with the texts the box answerer saw.
const char kAsk[] = "Downloading is in progress.|If you close downloaded data will be lost.Do you want to close?";
// The log line of a transfer that failed or could not reach the vendor.
const char kNoConnection[] = "Internet connection could not be established!";
const char kFailed[] = "Installation failed!";

// The aid is placed as given, so callers pass it already percent-encoded: aid "a 1&x" is asked for
// as "a%201%26x".
QString packageTarget(const QString &aid) { return "/giveapp.php?version=4.3&arch=win64&appid=" + aid; }

// The full name is the softname upper-cased plus " Pack", so "pkg" gives "PKG Pack", the name the
// progress bar and messages use.
QJsonObject entry(const QString &aid, const QString &softname, const QString &group, const QString &version = "2.0")
{
    return QJsonObject{{"aid", aid},         {"softname", softname}, {"fullname", softname.toUpper() + " Pack"},
                       {"version", version}, {"group_type", group},  {"description", "About " + softname}};
}

// Encodes a square of one colour as PNG bytes, for the vendor to serve as an application picture.
QByteArray png(int size, QColor colour)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Null when the label shows no pixmap.
QImage shown(const QLabel *label) { return label->pixmap(Qt::ReturnByValue).toImage(); }

// Rendering a resource icon at 16 pixels gives an image that toolbox item icons can be compared
// with pixel by pixel.
QImage iconImage(const QString &path) { return QIcon(path).pixmap(16).toImage(); }

// An install root whose vendor hosts are one loopback server.
struct Root
{
    Fixture fx;
    VendorServer vendor;
    LogCapture log;
    Root()
    {
        // Every vendor key points at the one loopback server, so each request the manager makes
        // can be counted by its target.
        for (const char *key :
             {"VendorApiUrl", "VendorMirrorUrl", "VendorImagesUrl", "VendorSiteUrl", "AutoInstallerUrl"})
            fx.ini(key, vendor.baseUrl());
    }
    // The busy flags of groups are process-wide; clearing them keeps one test's busy group from
    // blocking the next.
    ~Root() { groupflags::clearAll(); }
};

// The same with the control tests' small stack installed, the install root
// as the working directory.
struct StackRoot : Root
{
    // Captured when the member is initialised, before the constructor body changes directory.
    const QString oldCwd = QDir::currentPath();
    StackRoot()
    {
        stackapps::write(fx);
        QDir::setCurrent(fx.root());
    }
    ~StackRoot()
    {
        // These process-wide lists are filled by the run-state code a test drives; emptying them
        // keeps later tests from seeing its apps.
        runningApps.clear();
        appNames.clear();
        appProcessMap.clear();
        appSoftnameMap.clear();
        QDir::setCurrent(oldCwd);
    }
};

// A window closed by the test is gone once deferred deletes have run.
bool gone(const QPointer<zelvoUpdater> &w)
{
    // Objects scheduled with deleteLater are destroyed only when deferred deletes are dispatched;
    // dispatching them here nulls the pointer now if the window asked to be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return w.isNull();
}
} // namespace

class GuiAppManager : public QObject
{
    Q_OBJECT
    TimingOverride timing;

private slots:
    void initTestCase() { timing.statusTries(300).waits(3, 50); }

    void pagesAndCurrentPage_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("current");
        // A missing group and a group with no page both leave the first page current; a named page
        // is chosen by its place in pageGroups.
        QTest::newRow("none named") << "" << 0;
        QTest::newRow("not a page") << "mongodb" << 0;
        QTest::newRow("second") << "php" << 1;
        QTest::newRow("last") << "utilities" << 3;
    }
    void pagesAndCurrentPage()
    {
        QFETCH(QString, group);
        QFETCH(int, current);
        Root r;
        r.fx.catalogue({{"1", entry("1", "lib", "libraries")},
                        {"2", entry("2", "php74", "php")},
                        {"3", entry("3", "tool", "utilities")},
                        {"4", entry("4", "apache", "webserver")}});
        zelvoUpdater w(nullptr, group, QString());
        QCOMPARE(w.windowTitle(), QString("Zelvo Applications Manager"));
        QCOMPARE(w.size(), QSize(595, 500));
        // The pages come in this fixed order, not in the catalogue's order.
        QCOMPARE(w.pageGroups, (QStringList{"webserver", "php", "libraries", "utilities"}));
        QCOMPARE(w.toolbox->count(), 4);
        QCOMPARE(w.toolbox->itemText(1), groupDisplayName("php"));
        QCOMPARE(w.toolbox->currentIndex(), current);
        for (int i = 0; i < 4; ++i) {
            // The current page's item shows the right arrow, every other item the down arrow.
            const QString expected = i == current ? ":/img/images/right.png" : ":/img/images/down.png";
            QCOMPARE(w.toolbox->itemIcon(i).pixmap(16).toImage(), iconImage(expected));
            // Opening the window marks no group busy.
            QVERIFY(!groupflags::isSet(w.pageGroups.at(i)));
        }
        QVERIFY(groupDownloading.count("utilities"));
        // The pages' transfers go through the window's one access manager.
        QCOMPARE(w.findChildren<QNetworkAccessManager *>().size(), 1);
        for (Apps *page : w.pages())
            QCOMPARE(page->network, w.network);
    }

    void rowsAndHighlight()
    {
        Root r;
        r.fx.catalogue({{"1", entry("1", "lib", "libraries")},
                        {"5", entry("5", "mysql8", "mysql", "8.0.2")},
                        {"6", entry("6", "mysql9", "mysql", "9.1")}});
        // mysql8 is registered at 8.0.1 while 8.0.2 is offered, so its row is installed with an
        // update; mysql9 has no record and can be installed.
        r.fx.registry(registryOf({AppRecord("5").name("mysql8").group("mysql").version("8.0.1").def("0"),
                                  AppRecord("1").name("lib").group("libraries")}));
        // The third argument names the row to highlight by full name: entry 6 turns "mysql9" into
        // "MYSQL9 Pack".
        zelvoUpdater w(nullptr, "mysql", "MYSQL9 Pack");
        w.show();
        Apps *mysql = w.pages().at(0);
        Apps *libs = w.pages().at(1);
        QCOMPARE(mysql->ui->formRowCount, 2);
        QCOMPARE(mysql->ui->installButtons.at(0)->text(), QString("Installed"));
        QVERIFY(mysql->ui->updateButtons.at(0)->isEnabled());
        QVERIFY(mysql->ui->removeButtons.at(0)->isEnabled());
        QCOMPARE(mysql->ui->rowLabels.at(0)->text(),
                 QString("<b><font color='red'>Update to Version: 8.0.2</font></b><br/><b>Installed Version: "
                         "8.0.1</b><br/>About mysql8"));
        QVERIFY(mysql->ui->installButtons.at(1)->isEnabled());
        QVERIFY(!mysql->ui->progressBars.at(1)->isVisible());
        QCOMPARE(mysql->ui->scrollArea->height(), 325); // the offscreen screen is 800 wide
        // Libraries: Remove never shows.
        QVERIFY(!libs->ui->removeButtons.at(0)->isVisible());
        QVERIFY(!libs->ui->removeButtons.at(0)->isEnabled());

        // The named row is scrolled into view and flashes three times, then the timer stops.
        QTRY_COMPARE(mysql->ui->scrollArea->verticalScrollBar()->value(), 450 - 325);
        QVERIFY(mysql->blinkTimer);
        QVERIFY(!libs->blinkTimer);
        // A tick waits inside itself: a timer of the test sees the frame
        // change while the tick runs. It counts framed-to-plain changes.
        QFrame *frame = mysql->ui->rowFrames.at(1);
        int flashes = 0;
        bool framed = false;
        QTimer watch;
        // Counting only framed-to-plain changes: framed, plain, framed, plain, framed, plain
        // counts 3, and a frame still yellow at the end adds nothing.
        connect(&watch, &QTimer::timeout, this, [&] {
            const bool now = frame->styleSheet().contains("border: 5px solid yellow");
            flashes += framed && !now;
            framed = now;
        });
        watch.start(20);
        // The flashing runs on real time, hence the long timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!mysql->blinkTimer->isActive(), 60000);
        QCOMPARE(flashes, 3);
        QCOMPARE(mysql->blinkCount, 3);
        // After the last flash the frame keeps an object name and an empty rule for it, not the
        // yellow border.
        QCOMPARE(frame->objectName(), QString("appsframe"));
        QCOMPARE(frame->styleSheet(), QString("#appsframe {}"));
        QCOMPARE(mysql->ui->progressBars.at(1)->geometry(), QRect(15, 160, 565, 25));
        QCOMPARE(mysql->ui->rowFrames.at(0)->styleSheet(), QString());
    }

    void iconQueue()
    {
        Root r;
        r.fx.catalogue({{"1", entry("1", "aaa", "php")},
                        {"2", entry("2", "bbb", "php")},
                        {"3", entry("3", "ccc", "php")},
                        {"4", entry("4", "zlib", "libraries")}});
        // Three pictures: a good one, one the vendor lacks, and bytes that are no image.
        r.vendor.route("/zelvo/appimages/aaa.png", 200, png(50, Qt::red));
        r.vendor.route("/zelvo/appimages/bbb.png", 404, "missing");
        r.vendor.route("/zelvo/appimages/ccc.png", 200, "not an image");
        zelvoUpdater w(nullptr, QString(), QString());
        Apps *php = w.pages().at(0);
        // imageIndex reaches 3 once each of the three php rows has had its picture asked for.
        QTRY_COMPARE(php->imageIndex, 3);
        // One request per row, in row order, with no retry after the 404 or the bad bytes.
        QCOMPARE(r.vendor.requests(),
                 (QStringList{"/zelvo/appimages/aaa.png", "/zelvo/appimages/bbb.png", "/zelvo/appimages/ccc.png"}));
        // The 50-pixel picture is shown scaled to 100 by 100, still red at its centre.
        QCOMPARE(shown(php->ui->iconLabels.at(0)).size(), QSize(100, 100));
        QCOMPARE(shown(php->ui->iconLabels.at(0)).pixelColor(50, 50), QColor(Qt::red));
        // The missing picture leaves a 25 by 25 image in its place, while the bytes that are no
        // image leave the label empty.
        QCOMPARE(shown(php->ui->iconLabels.at(1)).size(), QSize(25, 25));
        QVERIFY(shown(php->ui->iconLabels.at(2)).isNull());
        // The libraries page keeps its picture and asks for nothing.
        Apps *libs = w.pages().at(1);
        QCOMPARE(libs->imageIndex, 0);
        QVERIFY(!shown(libs->ui->iconLabels.at(0)).isNull());
    }

    void transfer_data()
    {
        // Status 0 points the mirror key at an address with no listener instead of serving the
        // route.
        QTest::addColumn<int>("status"); // 0: the request goes where nobody listens
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<QString>("silence"); // "no answer", "after the head", "half-way"
        QTest::addColumn<bool>("stored");
        QTest::newRow("200") << 200 << false << "" << true;
        QTest::newRow("200 of unknown length") << 200 << true << "" << true;
        QTest::newRow("404") << 404 << false << "" << false;
        QTest::newRow("nobody listens") << 0 << false << "" << false;
        QTest::newRow("silent vendor") << 200 << false << "no answer" << false;
        QTest::newRow("silent after the head") << 200 << false << "after the head" << false;
        QTest::newRow("silent half-way") << 200 << false << "half-way" << false;
    }
    void transfer()
    {
        QFETCH(int, status);
        QFETCH(bool, chunked);
        QFETCH(QString, silence);
        QFETCH(bool, stored);
        // A short idle limit so the three silent rows end within the test's waits.
        TimingOverride idle;
        idle.transferIdleMs(300);
        Root r;
        if (status == 0)
            r.fx.ini("VendorMirrorUrl", VendorServer::unusedAddress());
        // The aid "a 1&x" needs a space and an ampersand encoded, which the route below expects as
        // "a%201%26x".
        r.fx.catalogue({{"a1", entry("a 1&x", "pkg", "mysql")}, {"a2", entry("a2", "other", "mysql")}});
        // An archive left from an earlier attempt; the click must remove it before anything is
        // received.
        r.fx.write("/packages/pkg/pkg.zip", "left over");
        VendorServer::Response reply;
        reply.status = status;
        // A zip of one large file and no inner tar.gz: the chain after the
        // transfer unpacks it and then stops for want of the tar.gz.
        const QByteArray content(300000, 'z');
        reply.body = zipBytes({{"big.bin", content}});
        reply.chunked = chunked;
        reply.delayMs = 200;
        reply.silent = silence == "no answer";
        // stallAfter: 0 goes silent right after the head, half the body's size goes silent
        // half-way, and -1 never stalls.
        reply.stallAfter = silence == "after the head" ? 0 : silence == "half-way" ? reply.body.size() / 2 : -1;
        r.vendor.route(packageTarget("a%201%26x"), reply);
        zelvoUpdater w(nullptr, QString(), QString());
        Apps *page = w.pages().at(0);
        QProgressBar *bar = page->ui->progressBars.at(0);
        page->ui->installButtons.at(0)->click();

        // Under way: the page is busy, every row disabled, the leftover gone.
        QVERIFY(groupflags::isSet("mysql"));
        QVERIFY(!page->ui->rowFrames.at(1)->isEnabled());
        QVERIFY(!bar->isHidden());
        QCOMPARE(bar->format(), QString("PKG Pack Downloading..."));
        QVERIFY(!QFile::exists(r.fx.path("/packages/pkg/pkg.zip")));
        // With a listener the request reaches it exactly once; with none, failing to connect may
        // take longer, hence the long timeout.
        if (status) {
            QTRY_VERIFY(page->downloadReply.isNull());
            QCOMPARE(r.vendor.count(packageTarget("a%201%26x")), 1);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(page->downloadReply.isNull(), 60000);
        }
        if (stored) {
            // The archive arrived whole: its one file is unpacked.
            QTRY_COMPARE(r.log.lines(), QStringList{"Installation failed!"});
            // The 300000 bytes of the one entry arrive unchanged.
            QCOMPARE(r.fx.read("/packages/pkg/big.bin"), content);
        } else {
            // A failed transfer leaves no partial archive, one connection message, the bar hidden,
            // the rows enabled again and the group free.
            QVERIFY(!QFile::exists(r.fx.path("/packages/pkg/pkg.zip")));
            QCOMPARE(r.log.lines(), QStringList{kNoConnection});
            QVERIFY(bar->isHidden());
            QVERIFY(page->ui->rowFrames.at(1)->isEnabled());
            QVERIFY(!groupflags::isSet("mysql"));
        }
    }

    void failedFirstInstallTakesBackItsFolder_data()
    {
        QTest::addColumn<QString>("failure"); // "404", "write": the file cannot be written
        QTest::addColumn<bool>("described"); // the package's folder held a description before
        QTest::newRow("vendor gone") << "404" << false;
        QTest::newRow("vendor gone, a description there") << "404" << true;
        QTest::newRow("the file cannot be written") << "write" << false;
    }
    // A first install whose transfer fails takes back the folder it made
    // for the package's files; a folder that stood keeps what it held. A
    // file that cannot be written is said as such, not as a lost connection.
    void failedFirstInstallTakesBackItsFolder()
    {
        QFETCH(QString, failure);
        QFETCH(bool, described);
        Root r;
        r.fx.catalogue({{"a1", entry("a1", "pkg", "mysql")}});
        if (described)
            r.fx.package("pkg", {{"version", "1.0"}});
        // The description's bytes are read before the click and must be the same afterwards.
        const QByteArray description = described ? r.fx.read("/packages/pkg/info.json") : QByteArray();
        // For "write" the vendor answers 200 with a 300000-byte body, which the 64 KiB file size
        // limit below cannot hold.
        r.vendor.route(packageTarget("a1"), failure == "404" ? 404 : 200, QByteArray(300000, 'z'));
        zelvoUpdater w(nullptr, QString(), QString());
        Apps *page = w.pages().at(0);
        {
            // The limit lives only in this block, so it is lifted before the checks below read and
            // write files.
            std::unique_ptr<FileSizeLimit> limit;
            if (failure == "write")
                limit.reset(new FileSizeLimit(64 * 1024));
            // A limit that could not be applied would let the write succeed and the test prove
            // nothing.
            QVERIFY(!limit || limit->isSet());
            page->ui->installButtons.at(0)->click();
            QTRY_VERIFY(page->downloadReply.isNull());
        }

        const QString file = r.fx.path("/packages/pkg/pkg.zip");
        // A failed write is reported as "Could not write <path>: " followed by the system's text
        // for EFBIG.
        QCOMPARE(r.log.lines(), QStringList{failure == "404" ? QString(kNoConnection)
                                                             : "Could not write " + file + ": " +
                                                                       QString::fromLocal8Bit(strerror(EFBIG))});
        QVERIFY(!groupflags::isSet("mysql"));
        // The package's folder survives only where it existed before, and then holds nothing but
        // its description.
        QCOMPARE(QFileInfo::exists(r.fx.path("/packages/pkg")), described);
        if (described)
            QCOMPARE(QDir(r.fx.path("/packages/pkg")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{"info.json"});
        QCOMPARE(described ? r.fx.read("/packages/pkg/info.json") : QByteArray(), description);
    }

    void progressBar_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<qlonglong>("received");
        QTest::addColumn<qlonglong>("total");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("format");
        // 6 GiB is beyond int, as is 3 GiB, but 1.5 GiB fits, so both numbers are halved twice:
        // maximum big >> 2, value (big / 2) >> 2 = big >> 3.
        const qlonglong big = 6LL * 1024 * 1024 * 1024; // beyond int: halved until it fits
        // clang-format off
        QTest::newRow("install 42 of 100") << "install" << 42LL << 100LL << 100 << 42 << "PKG Pack Downloading... %p%";
        QTest::newRow("update") << "update" << 1LL << 4LL << 4 << 1 << "PKG Pack Updating... %p%";
        // A total of -1 is an unknown length: maximum 0 makes the bar busy, the value is not
        // checked, and the format drops the percentage.
        QTest::newRow("unknown length: busy") << "install" << 5000LL << -1LL << 0 << -1 << "PKG Pack Downloading...";
        QTest::newRow("beyond int") << "install" << big / 2 << big << int(big >> 2) << int(big >> 3) << "PKG Pack Downloading... %p%";
        // clang-format on
    }
    void progressBar()
    {
        QFETCH(QString, type);
        QFETCH(qlonglong, received);
        QFETCH(qlonglong, total);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(QString, format);
        Root r;
        r.fx.catalogue({{"a1", entry("1", "pkg", "mysql")}});
        // A page built on its own, without a window, so the bar is checked with no transfer
        // running.
        Apps page("mysql", QString());
        page.downloadType = type;
        // Calls the progress handler directly as a transfer would, with downloadType choosing
        // "Downloading" or "Updating".
        emit page.updateDownloadProgress(received, total);
        QProgressBar *bar = page.ui->progressBars.at(0);
        QCOMPARE(bar->maximum(), maximum);
        if (value >= 0)
            QCOMPARE(bar->value(), value);
        QCOMPARE(bar->format(), format);
    }

    void refusedBeforeSending_data()
    {
        QTest::addColumn<QString>("softname");
        QTest::addColumn<bool>("folderIsFile");
        // ".." would place the package folder above the packages folder and "a/b" would nest it; a
        // file at the folder's path keeps the archive from being written.
        QTest::newRow("softname climbs") << ".." << false;
        QTest::newRow("softname with a separator") << "a/b" << false;
        QTest::newRow("archive cannot be written") << "pkg" << true;
    }
    void refusedBeforeSending()
    {
        QFETCH(QString, softname);
        QFETCH(bool, folderIsFile);
        Root r;
        r.fx.catalogue({{"a1", entry("1", softname, "mysql")}});
        if (folderIsFile)
            r.fx.write("/packages/pkg", "a file where the folder goes");
        Apps page("mysql", QString());
        page.ui->installButtons.at(0)->click();
        // Each case is refused locally with the failure message, and the page is left as it was.
        QCOMPARE(r.log.lines(), QStringList{kFailed});
        QVERIFY(!groupflags::isSet("mysql"));
        QVERIFY(page.ui->rowFrames.at(0)->isEnabled());
        QVERIFY(page.ui->progressBars.at(0)->isHidden());
        QVERIFY(page.downloadReply.isNull());
        // A short wait so any request already sent reaches the server before it is counted.
        QTest::qWait(50);
        QCOMPARE(r.vendor.count(packageTarget("1")), 0);
        // The softname "a/b" made no folder named "a" at the root.
        QVERIFY(!QFile::exists(r.fx.root() + "/a"));
    }

    // The registry has the offered version by now: the click says so and shows
    // the row as it stands, and nothing is sent.
    void updateJudgedAtTheClick()
    {
        Root r;
        r.fx.catalogue({{"a1", entry("1", "pkg", "mysql", "2.0")}});
        r.fx.registry(registryOf({AppRecord("1").name("pkg").version("1.0").group("mysql").def("0")}));
        Apps page("mysql", QString());
        QVERIFY(page.ui->updateButtons.at(0)->isEnabled());
        // The registry changes after the page was built, so the enabled button is stale when
        // clicked.
        r.fx.registry(registryOf({AppRecord("1").name("pkg").version("2.0").group("mysql").def("0")}));
        page.ui->updateButtons.at(0)->click();
        QCOMPARE(r.log.lines(), QStringList{"PKG Pack was not updated: no older version of it is installed."});
        // The row is redrawn as current: no update offered and the plain version line.
        QVERIFY(!page.ui->updateButtons.at(0)->isEnabled());
        QCOMPARE(page.ui->rowLabels.at(0)->text(), QString("<b>Version: 2.0</b><br/>About pkg"));
        QVERIFY(!groupflags::isSet("mysql"));
        QVERIFY(page.ui->rowFrames.at(0)->isEnabled());
        QTest::qWait(50);
        QCOMPARE(r.vendor.count(packageTarget("1")), 0);
    }

    void updateStopsTheRunningAppFirst_data()
    {
        QTest::addColumn<bool>("closeWhileWaiting");
        QTest::newRow("request after the wait") << false;
        QTest::newRow("closed while waiting: no request") << true;
    }
    void updateStopsTheRunningAppFirst()
    {
        QFETCH(bool, closeWhileWaiting);
        StackRoot r;
        ShownApps apps;
        // The run-state lists are filled from the small stack, then runningApps is emptied so
        // apache in it later comes from the update's stop.
        apps.buildModel();
        appNames = apps.shownNames.toList();
        runstate::getProcessList(apps);
        runningApps.clear();
        // The stack's server runs detached and writes its pid to the file named, which it removes
        // when it stops.
        QProcess::startDetached(r.fx.path("/apache/bin/httpd.exe"), {"--pid", r.fx.path("/apache/logs/httpd.pid")});
        QTRY_VERIFY(QFile::exists(r.fx.path("/apache/logs/httpd.pid")));
        const qint64 pid = r.fx.read("/apache/logs/httpd.pid").trimmed().toLongLong();

        r.fx.catalogue({{"1", entry("1", "apache", "webserver", "9.0")}});
        r.vendor.route(packageTarget("1"), 200, "zip");
        QElapsedTimer clock;
        bool serverGoneAtRequest = false;
        // At the moment the package request arrives, records whether the server process had
        // already ended.
        connect(&r.vendor, &VendorServer::requested, this, [&](const QString &target) {
            if (target == packageTarget("1"))
                serverGoneAtRequest = !platform::processRunning(pid);
        });
        QPointer<zelvoUpdater> w = new zelvoUpdater(nullptr, QString(), QString());
        w->show();
        Apps *page = w->pages().at(0);
        QVERIFY(page->ui->updateButtons.at(0)->isEnabled());
        // Yes answers every message box for the rest of the test, the stop question and the close
        // question alike.
        BoxAnswerer boxes(QMessageBox::Yes);
        if (closeWhileWaiting)
            QTimer::singleShot(300, w, [w] { w->close(); });
        clock.start();
        page->ui->updateButtons.at(0)->click();
        // Asked to stop, the server removes its pid file as it ends.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(r.fx.path("/apache/logs/httpd.pid")), 30000);
        QVERIFY(runningApps.contains("apache"));
        if (closeWhileWaiting) {
            // Closing while the update waits counts as downloading: the close question is asked,
            // the Yes closes the window, and no request is sent afterwards.
            QCOMPARE(boxes.seen(), QStringList{kAsk});
            QVERIFY(gone(w));
            QTest::qWait(100);
            QCOMPARE(r.vendor.count(packageTarget("1")), 0);
            return;
        }
        QTRY_COMPARE(r.vendor.count(packageTarget("1")), 1);
        QVERIFY(clock.elapsed() >= 2000); // the stop, then the wait, then the request
        QVERIFY(serverGoneAtRequest);
        // Only the first 22 characters, "APACHE Pack Updating..", are compared, so the percentage
        // after them does not matter.
        QCOMPARE(page->ui->progressBars.at(0)->format().left(22), QString("APACHE Pack Updating.."));
        // The window has no parent, so the test deletes it.
        delete w;
    }

    void closeQuestion_data()
    {
        QTest::addColumn<bool>("downloading");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        // The package's folder: "made" by the install, there "before" it, or
        // made by it and "filled" with a file meanwhile.
        QTest::addColumn<QString>("folder");
        QTest::newRow("idle: no question") << false << int(QMessageBox::No) << true << "";
        QTest::newRow("downloading, No") << true << int(QMessageBox::No) << false << "made";
        QTest::newRow("downloading, Yes") << true << int(QMessageBox::Yes) << true << "made";
        QTest::newRow("downloading, Yes, folder there before") << true << int(QMessageBox::Yes) << true << "before";
        QTest::newRow("downloading, Yes, a file put in meanwhile") << true << int(QMessageBox::Yes) << true << "filled";
    }
    void closeQuestion()
    {
        QFETCH(bool, downloading);
        QFETCH(int, answer);
        QFETCH(bool, closes);
        QFETCH(QString, folder);
        Root r;
        r.fx.catalogue({{"1", entry("1", "pkg", "mysql")}, {"2", entry("2", "php74", "php")}});
        // A silent vendor never answers, so the download stays in flight until the window closes.
        VendorServer::Response silent;
        silent.silent = true;
        r.vendor.route(packageTarget("1"), silent);
        if (folder == "before")
            QVERIFY(QDir().mkpath(r.fx.path("/packages/pkg")));
        QPointer<zelvoUpdater> w = new zelvoUpdater(nullptr, QString(), QString());
        w->show();
        if (downloading) {
            w->pages().at(0)->ui->installButtons.at(0)->click();
            // Waiting until the request reached the vendor makes sure the download is under way
            // and its folder exists.
            QTRY_COMPARE(r.vendor.count(packageTarget("1")), 1);
            QVERIFY(QFileInfo(r.fx.path("/packages/pkg")).isDir());
        }
        if (folder == "filled")
            r.fx.write("/packages/pkg/notes.txt", "kept");
        // Answers the close question with this row's button and records the text of each box.
        BoxAnswerer boxes{QMessageBox::StandardButton(answer)};
        w->close();
        QCOMPARE(boxes.seen(), downloading ? QStringList{kAsk} : QStringList{});
        if (closes && downloading) {
            // At once: the folder a first install made goes with its cut
            // transfer, and only that one, only with nothing in it.
            QCOMPARE(QFileInfo(r.fx.path("/packages/pkg")).isDir(), folder != "made");
            if (folder == "filled")
                QCOMPARE(r.fx.read("/packages/pkg/notes.txt"), QByteArray("kept"));
        }
        QCOMPARE(gone(w), closes);
        // A refused close leaves the window shown, the group busy and the download open; flags are
        // cleared and the window deleted so later tests start clean.
        if (!closes) {
            QVERIFY(w->isVisible());
            QVERIFY(groupflags::isSet("mysql"));
            QVERIFY(!w->pages().at(0)->downloadReply.isNull());
            groupflags::clearAll();
            delete w;
        }
        // Whichever way the window went, no group stays busy.
        QVERIFY(!groupflags::anySet());
        // The cut transfer leaves no file and reports nothing.
        QVERIFY(!QFile::exists(r.fx.path("/packages/pkg/pkg.zip")));
        QVERIFY(!r.log.lines().contains(kNoConnection));
    }

    void closeWaitsForARunningJob()
    {
        Root r;
        r.fx.catalogue({{"1", entry("1", "pkg", "mysql")}});
        QPointer<zelvoUpdater> w = new zelvoUpdater(nullptr, QString(), QString());
        w->show();
        std::atomic_bool release{false};
        // The job is parented to the first page, so the window cannot be deleted while it runs.
        auto *job = new Job(w->pages().at(0));
        bool endRan = false;
        connect(job, &Job::finished, job, [&] { endRan = true; });
        // The body spins until released, yet the close below returns while it spins, so the body
        // runs away from this thread.
        job->start([&](const Job::Context &) {
            while (!release)
                QThread::msleep(5);
        });
        w->close();
        // The close hides the window but defers its deletion until the job has ended.
        QVERIFY(!gone(w));
        QVERIFY(!w->isVisible());
        release = true;
        // Once released, the job ends, its finished handler runs, and then the window goes.
        QTRY_VERIFY(gone(w));
        QVERIFY(endRan);
    }

    void installAppsFromTheMainWindow_data()
    {
        QTest::addColumn<QString>("markers"); // "both", "run" or "none"
        QTest::addColumn<bool>("opens");
        // With both markers the first-run installer opens instead of the manager, and no catalogue
        // is fetched.
        QTest::newRow("both markers: first run instead") << "both" << false;
        QTest::newRow("only run.txt") << "run" << true;
        QTest::newRow("no markers") << "none" << true;
    }
    void installAppsFromTheMainWindow()
    {
        QFETCH(QString, markers);
        QFETCH(bool, opens);
        StackRoot r;
        const QByteArray catalogue = R"({"1":{"aid":"1","softname":"apache","fullname":"Apache HTTP",)"
                                     R"("version":"9","group_type":"webserver"},)"
                                     R"("2":{"aid":"2","softname":"mysql","fullname":"MySQL Server",)"
                                     R"("version":"9","group_type":"database"}})";
        VendorServer::Response reply;
        reply.body = catalogue;
        reply.delayMs = 100;
        r.vendor.route("/apps.php?in=json&arch=win64", reply);
        // A catalogue fetched today: the start fetches none, so the one the
        // click asks for is counted alone (a click during the start's own
        // fetch would join it, its request before or after the count).
        r.fx.ini("appsJson", QDateTime::currentDateTime().toString(Qt::TextDate));
        // The catalogue on disk matches the one served, so the click's fetch changes nothing the
        // window shows.
        r.fx.catalogue(QJsonDocument::fromJson(catalogue).object());
        const auto main = std::make_unique<Zelvo>();
        main->show();
        // Requests made while the main window started are dropped, so the count concerns the click
        // alone.
        r.vendor.clearRequests();
        if (markers != "none")
            r.fx.write("/zelvo/data/run.txt", "");
        if (markers == "both")
            r.fx.write("/zelvo/data/run1.txt", "");

        // The row's update button of the database server: its group and full name.
        const int row = main->ui->shownFullnames.indexOf("MySQL Server");
        QVERIFY(row >= 0);
        bool disabledDuringWait = false;
        // Another way in while the catalogue is fetched is not run again.
        QTimer::singleShot(20, main.get(), [&] {
            disabledDuringWait = !main->ui->pushButton_70->isEnabled();
            main->on_pushButton_70_clicked("webserver", QString());
        });
        // Passes the MySQL row's group and full name, so the manager opens on the database page
        // with that row blinking.
        main->on_pushButton_70_clicked(main->ui->shownGroupTypes.value(row), main->ui->shownFullnames.value(row));

        QList<zelvoUpdater *> windows;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *m = qobject_cast<zelvoUpdater *>(top))
                windows << m;
        QCOMPARE(r.vendor.count("/apps.php?in=json&arch=win64"), opens ? 1 : 0);
        QCOMPARE(windows.size(), opens ? 1 : 0);
        if (markers == "both") {
            // The first-run installer opened instead; closing it while it asks
            // for the update information needs a Yes.
            QList<InstallApp *> installers;
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *i = qobject_cast<InstallApp *>(top))
                    installers << i;
            QCOMPARE(installers.size(), 1);
            // Closing the installer while it asks for update information needs a Yes, given here.
            BoxAnswerer boxes(QMessageBox::Yes);
            installers.at(0)->close();
        }
        if (opens) {
            QVERIFY(disabledDuringWait);
            QVERIFY(main->ui->pushButton_70->isEnabled());
            zelvoUpdater *m = windows.at(0);
            // The manager opens modal to the whole application.
            QCOMPARE(m->windowModality(), Qt::ApplicationModal);
            QCOMPARE(m->pageGroups.value(m->toolbox->currentIndex()), QString("database"));
            QVERIFY(m->pages().at(m->toolbox->currentIndex())->blinkTimer);
            delete m;
        }
    }
};

// Runs the tests under a QApplication, since they build widgets.
QTEST_MAIN(GuiAppManager)
#include "gui_appmanager.moc"
