// A self-update end to end: the update window unpacks a new build carrying
// "upgrade.php" into a fixture root, and the real program, started as the
// restart starts it, runs the script once with the old version and removes
// the replaced files at the start after. The program takes the machine's
// single-instance port, so this runs alone.
#include "selfupdate/zelvoupdate.h"
#include "stack/globals.h"
#include "stack/net/selfupdate.h"
#include "support/apprecord.h"
#include "support/fixture.h"
#include "support/gui/boxanswerer.h"
#include "support/timingoverride.h"
#include "devkit/vendorserver.h"
#include "devkit/zipbuilder.h"

#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {
bool portTaken()
{
    QTcpServer probe;
    return !probe.listen(QHostAddress("127.0.0.1"), 60800);
}

// The program as the restart plan starts it; ended by SIGTERM, which lets it
// release its guards.
struct Started
{
    QProcess p;
    explicit Started(const selfupdate::RestartPlan &plan)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(plan.workingDirectory);
        p.start(plan.program, plan.arguments);
    }
    ~Started()
    {
        p.terminate();
        if (!p.waitForFinished(60000))
            p.kill();
        p.waitForFinished(60000);
    }
};
} // namespace

class GuiSelfUpdateStart : public QObject
{
    Q_OBJECT
private slots:
    void nextStartsFinishTheUpdate()
    {
        if (portTaken())
            QSKIP("another instance holds the single-instance port");
        Fixture fx;
        VendorServer vendor;
        for (const char *key :
             {"VendorApiUrl", "VendorMirrorUrl", "VendorImagesUrl", "VendorSiteUrl", "AutoInstallerUrl"})
            fx.ini(key, vendor.baseUrl());
        fx.ini("appsJson", QDateTime::currentDateTime().toString(Qt::TextDate));
        vendor.route("/update-binary.php", 200, "Your ZELVO is upto date");
        fx.registry(registryOf({AppRecord("1").name("php81").fullname("PHP 8").type("app").group("php")}));
        fx.catalogue(QJsonObject{{"1", QJsonObject{{"aid", "1"}}}});
        fx.installFakeServer("/php81/php.exe");
        fx.write("/php81/php.exe.opts", "--exit");
        fx.write("/zelvo/bin/tool.txt", "old tool");
        vendor.route("/update.zip", 200, zipBytes({{"zelvo/bin/tool.txt", "new tool"}, {"upgrade.php", "<?php"}}));

        TimingOverride timing;
        timing.restartDelayMs(0);
        selfupdate::captureProgram(QString::fromLocal8Bit(ZELVO_BINARY), {});
        QList<selfupdate::RestartPlan> plans;
        selfupdate::setRestartHook([&](const selfupdate::RestartPlan &p) { plans << p; });
        BoxAnswerer boxes(QMessageBox::Ok);
        QPointer<ZelvoUpdate> w = ZelvoUpdate::openOne(vendor.baseUrl() + "/update.zip", "4.3", "4.4");
        w->findChild<QPushButton *>()->click();
        QTRY_COMPARE(plans.size(), 1);
        selfupdate::setRestartHook({});

        // The PHP runs of the migration script (the scheduled script runs too).
        auto runs = [&] {
            QList<QByteArray> out;
            if (QFile::exists(fx.path("/php81/php.exe.args")))
                for (const QByteArray &line : fx.read("/php81/php.exe.args").split('\n'))
                    if (line.contains("upgrade.php"))
                        out << line;
            return out;
        };
        const QByteArray root = fx.root().toUtf8();
        {
            Started first(plans[0]);
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(fx.path("/upgrade.php")), 60000);
            QCOMPARE(runs(), QList<QByteArray>{"-c " + root + "/php81/php.ini " + root + "/upgrade.php --from=4.3"});
            QCOMPARE(fx.read("/zelvo/zelvo_del/zelvo/bin/tool.txt"), QByteArray("old tool"));
        }
        {
            Started second(plans[0]);
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(fx.path("/zelvo/zelvo_del")), 60000);
            QCOMPARE(runs().size(), 1);
        }
        QCOMPARE(fx.read("/zelvo/bin/tool.txt"), QByteArray("new tool"));
    }
};

QTEST_MAIN(GuiSelfUpdateStart)
#include "gui_selfupdate_start.moc"
