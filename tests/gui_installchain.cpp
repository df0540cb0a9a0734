// A package installed from its row on a package page: the transfer, the
// chain after it, and the rows as they stand afterwards, on its own page and
// on the page of the library it brought; and a page that goes mid-chain.
#include "appmanager/apps.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/packages/installchain.h"
#include "support/apprecord.h"
#include "support/fixture.h"
#include "support/logcapture.h"
#include "support/packagezip.h"
#include "support/pipefeeder.h"
#include "devkit/vendorserver.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

namespace {
// A webserver-group service entry; its description "d" reappears in the row label that is checked
// after the install.
QJsonObject entry(const QString &aid, const QString &softname, const QString &fullname, const QString &version)
{
    return QJsonObject{{"aid", aid},         {"softname", softname},      {"fullname", fullname},
                       {"version", version}, {"group_type", "webserver"}, {"type", "service"},
                       {"description", "d"}};
}
} // namespace

class GuiInstallChain : public QObject
{
    Q_OBJECT
private slots:
    void installFromRow()
    {
        Fixture fx;
        VendorServer vendor;
        fx.ini("VendorMirrorUrl", vendor.baseUrl());
        fx.ini("VendorImagesUrl", vendor.baseUrl());
        // Apache (10) is not installed and nginx (11) is; zlib (30) is a library, so it shows on
        // the libraries page and not on this one.
        fx.catalogue(QJsonObject{{"10", entry("10", "apache", "Apache", "2.4.2")},
                                 {"11", entry("11", "nginx", "Nginx", "1.2")},
                                 {"30", QJsonObject{{"aid", "30"},
                                                    {"softname", "zlib"},
                                                    {"fullname", "Zlib"},
                                                    {"version", "1.3"},
                                                    {"group_type", "libraries"}}}});
        fx.registry(registryOf({AppRecord("11").name("nginx").version("1.2").group("webserver")}));
        // Apache's package lists zlib under aid 30 as required, so the chain installs zlib after
        // Apache and both archives must be served.
        const QJsonObject info{{"version", "2.4.2"},
                               {"install_path", "apache/"},
                               {"space", "5"},
                               {"requires", QJsonObject{{"zlib", QJsonObject{{"aid", "30"}, {"fullname", "Zlib"}}}}}};
        vendor.route("/giveapp.php?version=4.3&arch=win64&appid=10", 200,
                     packageZip("apache", info, tarGzBytes({tarFile("bin/httpd.exe", "httpd")})));
        vendor.route("/giveapp.php?version=4.3&arch=win64&appid=30", 200,
                     packageZip("zlib", QJsonObject{}, tarGzBytes({tarFile("zlib.dll", "z")})));
        LogCapture log;
        Apps page("webserver", "");
        Apps libraries("libraries", "");
        QCOMPARE(libraries.ui->installButtons.at(0)->text(), QString("Install"));
        // Two rows with Apache's first, which the progress bar and buttons at index 0 rely on.
        QCOMPARE(page.ui->formRowCount, 2);
        QProgressBar *bar = page.ui->progressBars.at(0);
        QStringList formats;
        // Records each distinct format the bar shows, because the unzip text is on it only for a
        // while and the bar is hidden by the end.
        connect(bar, &QProgressBar::valueChanged, this, [&] {
            if (!formats.contains(bar->format()))
                formats << bar->format();
        });

        page.ui->installButtons.at(0)->click();
        // While the install runs the other row is disabled; both rows are enabled again at the
        // end.
        QVERIFY(!page.ui->rowFrames.at(1)->isEnabled());
        // The log's only line once the chain has also run through zlib; up to a minute is allowed.
        QTRY_COMPARE_WITH_TIMEOUT(log.lines(), QStringList{"Apache Installed"}, 60000);

        QCOMPARE(fx.read("/apache/bin/httpd.exe"), QByteArray("httpd"));
        QCOMPARE(fx.read("/zlib/zlib.dll"), QByteArray("z"));
        const QJsonObject reg = json::readObject(fx.path("/zelvo/data/apps"));
        // nginx already holds the group, so Apache is recorded with default "0" and its remove
        // button stays enabled.
        QCOMPARE(reg.value("10").toObject().value("default").toString(), QString("0"));
        QVERIFY(reg.contains("30"));
        QCOMPARE(page.ui->installButtons.at(0)->text(), QString("Installed"));
        QVERIFY(!page.ui->installButtons.at(0)->isEnabled());
        QVERIFY(page.ui->removeButtons.at(0)->isEnabled()); // not its group's default
        QCOMPARE(page.ui->rowLabels.at(0)->text(), QString("<b>Version: 2.4.2</b><br/>d"));
        QVERIFY(bar->isHidden());
        QVERIFY(page.ui->rowFrames.at(0)->isEnabled() && page.ui->rowFrames.at(1)->isEnabled());
        // The group's flag is cleared once the chain ends.
        QVERIFY(!groupflags::isSet("webserver"));
        QVERIFY(formats.contains("Unzipping Apache files... %p%"));
        // The library shows as installed on its own page at once.
        QCOMPARE(libraries.ui->installButtons.at(0)->text(), QString("Installed"));
        QVERIFY(!libraries.ui->installButtons.at(0)->isEnabled());
        // On the libraries page the remove button is hidden rather than enabled.
        QVERIFY(libraries.ui->removeButtons.at(0)->isHidden());
    }

    // A page that goes while its chain extracts does not wait for the job;
    // the job, ending on its own, still takes the inner archive away.
    void pageGoingMidChainLeavesNoInnerArchive()
    {
        Fixture fx;
        fx.catalogue(QJsonObject{{"10", entry("10", "slow", "Slow", "1.0")}});
        // Sixty noise files of 5000 bytes each give an archive that the feeder can hand over in
        // two parts.
        fx.package("slow", QJsonObject{{"version", "1.0"}, {"space", "300000"}});
        const QByteArray gz = tarGzBytes(noiseFiles(60, 5000));
        const QString tar = fx.path("/packages/slow/slow.tar.gz");
        // The third argument is six tenths of the archive's size; release below is called only
        // after the page is gone.
        PipeFeeder feeder(tar, gz, gz.size() * 6 / 10);
        auto *page = new Apps("webserver", "");
        packages::ChainParams p;
        p.softname = "slow";
        p.downloadType = "install";
        p.busy = page->busyFlag();
        *p.busy = true;
        page->installChain()->begin(p);
        QSignalSpy bars(page->installChain(), &packages::InstallChain::bar);
        page->untarPackage("slow", "app", 0, "Installation", "Slow");
        // The first bar signal shows that the chain is under way; only then is the page deleted.
        QTRY_VERIFY_WITH_TIMEOUT(!bars.isEmpty(), 60000);

        // Deleted before release, so the page is gone while the job still has part of the archive
        // left to read.
        delete page;
        feeder.release();

        // The job removes the archive on its own once it ends, with no page left to do it.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(tar), 60000);
        // The group's flag is cleared too, even though the page is gone.
        QVERIFY(!groupflags::isSet("webserver"));
    }
};

QTEST_MAIN(GuiInstallChain)
#include "gui_installchain.moc"
