// The main window's configuration members: the restore box and the cron timer.
#include "mainwindow/zelvo.h"
#include "stack/globals.h"
#include "stack/shownapps.h"
#include "support/fixture.h"
#include "support/gui/boxanswerer.h"
#include "support/timingoverride.h"
#include "devkit/vendorserver.h"

#include <QMessageBox>
#include <QTimer>
#include <QtTest>

// Each slot builds its own Fixture and Zelvo window, so nothing written to files or settings
// carries over from one slot to the next.
class GuiConfig : public QObject
{
    Q_OBJECT
private slots:
    // Applied once before any slot runs; m_timing lives as long as the test object, so every slot
    // runs with these waits.
    void initTestCase() { m_timing.waits(2, 20); }

    // Calls restoreDefaultConfiguration(0) three times, each behind a confirmation box: Cancel
    // keeps the file, Ok given after a rebuild during the box keeps it too, and only a plain Ok
    // copies the original over the default.
    void restoreAsksFirst()
    {
        Fixture fx;
        fx.ini("VendorApiUrl", VendorServer::unusedAddress());
        // The restore entry names two files; the last check shows the restore copies "original"
        // over "default".
        fx.package("apache", QJsonObject{{"restore", QJsonObject{{"default", "/apache/zelvo/httpd.conf"},
                                                                 {"original", "/apache/zelvo/original.conf"}}}});
        fx.write("/apache/zelvo/httpd.conf", "edited\n");
        fx.write("/apache/zelvo/original.conf", "pristine\n");
        // A one-row model, so index 0 names apache when the window reads it.
        ShownApps apps;
        apps.shownNames = {"apache"};
        apps.shownFullnames = {"Apache"};
        apps.shownCount = 1;
        Zelvo w;
        w.useConfigModel(&apps);

        const QString asked = "Warning|Do you want to restore default configuration?";
        BoxAnswerer boxes(QMessageBox::Cancel);
        w.restoreDefaultConfiguration(0);
        QCOMPARE(boxes.seen(), QStringList{asked});
        QCOMPARE(fx.read("/apache/zelvo/httpd.conf"), QByteArray("edited\n"));

        // A rebuild while the box is open: index 0 may name another app by the answer.
        boxes.setAnswer(QMessageBox::NoButton);
        // With no set answer, the callback itself rebuilds and then presses Ok; the file stays
        // "edited", so that Ok is not taken as a yes.
        boxes.setOnBox([](QMessageBox *box) {
            countRebuild();
            box->done(QMessageBox::Ok);
        });
        w.restoreDefaultConfiguration(0);
        QCOMPARE(fx.read("/apache/zelvo/httpd.conf"), QByteArray("edited\n"));
        boxes.setOnBox(nullptr);

        boxes.setAnswer(QMessageBox::Ok);
        w.restoreDefaultConfiguration(0);
        // seen() keeps every box since the answerer was made: one per call, three in all.
        QCOMPARE(boxes.seen(), QStringList({asked, asked, asked}));
        QCOMPARE(fx.read("/apache/zelvo/httpd.conf"), QByteArray("pristine\n"));
    }

    void cronTimerIsMadeOnce()
    {
        Fixture fx; // empty registry: the check itself starts nothing
        fx.ini("VendorApiUrl", VendorServer::unusedAddress());
        Zelvo w; // the start-up arms the cron timer once
        w.crontimer();
        w.crontimer();
        QList<QTimer *> cron;
        // Cron timers are told apart by their one-hour interval only; the check counts direct
        // children alone.
        for (QTimer *t : w.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (t->interval() == 3600000)
                cron << t;
        }
        QCOMPARE(cron.size(), 1);
        QVERIFY(cron.first()->isActive());
    }

private:
    TimingOverride m_timing;
};

QTEST_MAIN(GuiConfig)
#include "gui_config.moc"
