// Services mode on a real systemd: the demo's Apache and MariaDB installed
// as units by the settings' Apply, started and stopped by their rows'
// switches, and removed by unticking. systemd is booted in namespaces of its
// own (support/systemdsandbox.h); this program then runs itself inside them,
// so that the panel's systemctl calls, unit folder, process listing and
// loopback are those of that systemd, as on a machine it runs.
#include "dialogs/zelstart.h"
#include "devkit/vendorserver.h"
#include "platform/platform.h"
#include "platform/processes.h"
#include "platform/services.h"
#include "stack/globals.h"
#include "stack/net/packageinfo.h"
#include "stack/control/runstate.h"
#include "stack/settings.h"
#include "support/gui/boxanswerer.h"
#include "support/gui/mainpanel.h"
#include "support/gui/rows.h"
#include "support/httpget.h"
#include "support/systemdsandbox.h"
#include "support/timingoverride.h"
#include "tools/demovendor.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

const char kInside[] = "ZELVO_INSIDE_SYSTEMD_SANDBOX";

demo::Programs machinePrograms() { return demo::Programs::onThisMachine(QString::fromLocal8Bit(ZELVO_FAKESERVER)); }

QString systemctl(const QStringList &arguments)
{
    QProcess p;
    p.start("systemctl", arguments);
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A temporary folder is its owner's alone.
void openToAll(const QString &folder)
{
    QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::ReadOther | QFileDevice::ExeOther |
                                          QFileDevice::ReadGroup | QFileDevice::ExeGroup);
}

bool accepts(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    return s.waitForConnected(3000);
}

// The settings dialog with its services box clicked and applied; the
// closing question answered No. What the boxes said, in order.
QStringList applyServicesBox()
{
    zelstart d(nullptr);
    d.show();
    d.ui->checkBox_2->click();
    BoxAnswerer boxes(QMessageBox::No);
    d.ui->pushButton->click();
    return boxes.seen();
}

} // namespace

// Runs inside the sandbox's namespaces, started by UnitsUnderSystemd.
class UnitsInsideSandbox : public QObject
{
    Q_OBJECT

private slots:
    void demoServersRunAsUnits()
    {
        QVERIFY(platform::systemdReachable());
        QVERIFY(platform::isAdministrator());
        TimingOverride timing;
        timing.statusTries(600); // the first start of MariaDB makes its data folder first
        MainPanel p;
        // Started as root, Apache serves as the web server's account, which must reach www/.
        openToAll(p.fx.root());
        demo::prepareRoot(machinePrograms(), QString());
        for (const char *key :
             {"VendorApiUrl", "VendorMirrorUrl", "VendorImagesUrl", "VendorSiteUrl", "AutoInstallerUrl"})
            p.fx.ini(key, VendorServer::unusedAddress());
        p.open();
        const int web = appNames.indexOf("apache"), db = appNames.indexOf("mysql");
        QVERIFY(web >= 0 && db >= 0);
        const QStringList units = {"ZELVO_Apache.service", "ZELVO_MySQL.service"};

        // Apply installs both units, enabled, and starts nothing.
        const QStringList saved = applyServicesBox();
        QVERIFY2(saved.size() == 1 && saved.at(0).startsWith("Settings|Configuration is saved"),
                 qPrintable(saved.join('\n') + '\n' + p.log().join('\n')));
        QCOMPARE(readIniValue("ZEServices"), QString("true"));
        for (const QString &unit : units) {
            QVERIFY2(QFile::exists("/etc/systemd/system/" + unit), qPrintable(unit));
            QCOMPARE(systemctl({"is-enabled", unit}), QString("enabled"));
            QCOMPARE(systemctl({"is-active", unit}), QString("inactive"));
        }

        // The rows' switches start them through systemd, which keeps them.
        rowButton(p.ui(), "appStartButtons", web)->click();
        rowButton(p.ui(), "appStartButtons", db)->click();
        QVERIFY2(p.log().contains("apache Started") && p.log().contains("mysql Started"),
                 qPrintable(p.log().join('\n') + '\n' + systemctl(QStringList{"status", "--no-pager", "-l"} + units)));
        for (const QString &unit : units)
            QCOMPARE(systemctl({"is-active", unit}), QString("active"));
        const qint64 apache = p.fx.read("/apache/logs/apache.pid").trimmed().toLongLong();
        QCOMPARE(platform::selfAndAncestors(apache).value(1), qint64(1)); // systemd's, not the panel's
        QByteArray page;
        for (int i = 0; i < 20 && !page.startsWith("php: "); ++i) {
            page = httpGet(QStringLiteral("http://127.0.0.1:%1/").arg(demo::kApachePort));
            if (!page.startsWith("php: "))
                QTest::qWait(250);
        }
        QVERIFY2(page.startsWith("php: "), page.constData());
        QVERIFY(accepts(demo::kMysqlPort));

        // Running servers keep their units: unticking is refused.
        const QStringList refused = applyServicesBox();
        QVERIFY2(refused.value(0).startsWith(
                         "Warning|Please stop Apache and MySql to uninstall Apache and MySQL services."),
                 qPrintable(refused.join('\n') + '\n' + runstate::getprocess()));
        QCOMPARE(readIniValue("ZEServices"), QString("true"));

        // The stop switches stop them, and nothing of theirs is left.
        rowButton(p.ui(), "appStopButtons", web)->click();
        rowButton(p.ui(), "appStopButtons", db)->click();
        QVERIFY2(p.log().contains("apache Stopped") && p.log().contains("mysql Stopped"),
                 qPrintable(p.log().join('\n')));
        for (const QString &unit : units)
            QTRY_COMPARE_WITH_TIMEOUT(systemctl({"is-active", unit}), QString("inactive"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!accepts(demo::kApachePort) && !accepts(demo::kMysqlPort), 10000);

        // Unticking removes the units.
        const QStringList removed = applyServicesBox();
        QVERIFY2(removed.size() == 1 && removed.at(0).startsWith("Settings|Configuration is saved"),
                 qPrintable(removed.join('\n')));
        QCOMPARE(readIniValue("ZEServices"), QString("false"));
        for (const QString &unit : units) {
            QVERIFY(!QFile::exists("/etc/systemd/system/" + unit));
            QCOMPARE(systemctl({"show", "-p", "LoadState", unit}), QString("LoadState=not-found"));
        }
    }
};

// Boots the sandbox and runs UnitsInsideSandbox in it.
class UnitsUnderSystemd : public QObject
{
    Q_OBJECT

private slots:
    void demoServersRunAsUnits()
    {
        const QString why = SystemdSandbox::unavailable();
        if (!why.isEmpty())
            QSKIP(qPrintable("booting a real systemd " + why));
        const demo::Programs programs = machinePrograms();
        if (!programs.hasApache() || !programs.hasMariadb())
            QSKIP("needs Debian's apache2, libapache2-mod-php and mariadb-server");
        // Inside, /tmp is another folder: the install root lies in the build folder.
        QTemporaryDir scratch(QCoreApplication::applicationDirPath() + "/systemd-root-$HOME-XXXXXX");
        QVERIFY(scratch.isValid());
        openToAll(scratch.path());
        SystemdSandbox sandbox;
        QVERIFY2(sandbox.booted(), qPrintable(sandbox.error()));

        QProcess inside;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kInside, "1");
        env.insert("TMPDIR", scratch.path());
        inside.setProcessEnvironment(env);
        inside.setProcessChannelMode(QProcess::MergedChannels);
        inside.start("nsenter", sandbox.enter() + QStringList{QCoreApplication::applicationFilePath()});
        const bool ended = inside.waitForFinished(240000);
        const QString said = QString::fromUtf8(inside.readAll());
        const bool passed = ended && inside.exitStatus() == QProcess::NormalExit && inside.exitCode() == 0;
        if (!passed) // whole: a failure message is cut short
            std::fputs(qPrintable(said), stderr);
        QVERIFY2(ended, "no end within 240 s");
        QVERIFY2(passed, "the run inside the sandbox failed (its output is above)");
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kInside)) {
        UnitsInsideSandbox inside;
        return QTest::qExec(&inside, argc, argv);
    }
    UnitsUnderSystemd outside;
    return QTest::qExec(&outside, argc, argv);
}

#include "gui_systemd.moc"
