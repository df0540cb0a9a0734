// The main window's configuration members: the restore box and the cron timer.
#include "mainwindow/zelvo.h"
#include "stack/globals.h"
#include "stack/shownapps.h"
#include "support/fixture.h"
#include "support/vendorserver.h"

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

namespace {
// Presses a button of the next message box once it is shown.
void answerNextBox(QMessageBox::StandardButton button, QString *text)
{
    QTimer::singleShot(0, [=] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return answerNextBox(button, text);
        *text = box->windowTitle() + "|" + box->text();
        box->button(button)->click();
    });
}
} // namespace

class GuiConfig : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { shortenWaits(2, 20); }

    void restoreAsksFirst()
    {
        Fixture fx;
        fx.ini("VendorApiUrl", VendorServer::unusedAddress());
        fx.package("apache", QJsonObject{{"restore", QJsonObject{{"default", "/apache/zelvo/httpd.conf"},
                                                                 {"original", "/apache/zelvo/original.conf"}}}});
        fx.write("/apache/zelvo/httpd.conf", "edited\n");
        fx.write("/apache/zelvo/original.conf", "pristine\n");
        ShownApps apps;
        apps.shownNames = {"apache"};
        apps.shownFullnames = {"Apache"};
        apps.shownCount = 1;
        Zelvo w;
        w.useConfigModel(&apps);

        QString asked;
        answerNextBox(QMessageBox::Cancel, &asked);
        w.restoreDefaultConfiguration(0);
        QCOMPARE(asked, QString("Warning|Do you want to restore default configuration?"));
        QCOMPARE(fx.read("/apache/zelvo/httpd.conf"), QByteArray("edited\n"));

        answerNextBox(QMessageBox::Ok, &asked);
        w.restoreDefaultConfiguration(0);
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
        for (QTimer *t : w.findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (t->interval() == 3600000)
                cron << t;
        }
        QCOMPARE(cron.size(), 1);
        QVERIFY(cron.first()->isActive());
    }
};

QTEST_MAIN(GuiConfig)
#include "gui_config.moc"
