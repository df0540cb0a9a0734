// The settings dialog's options without a window: the Python switch, the
// services steps, the autostart entry and the settings keys.
#include "platform/platform.h"
#include "stack/globals.h"
#include "stack/settings.h"
#include "stack/control/startoptions.h"
#include "support/fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace startoptions;

class TestSettingsOptions : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;

private slots:
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path())); }

    void pythonSwitch_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray on = kPythonInclude;
        const QByteArray off = kPythonIncludeOff;
        // clang-format off
        QTest::newRow("enable both commented lines") << "a\n" + off + "\nb\n" + off + "\n" << true << "a\n" + on + "\nb\n" + on + "\n";
        QTest::newRow("enable an active line: unchanged") << "a\n" + on + "\n" << true << "a\n" + on + "\n";
        QTest::newRow("enable with neither: appended") << QByteArray("a\n") << true << "a\n\n#Python\n" + on;
        QTest::newRow("disable a commented line: unchanged") << "a\n" + off << false << "a\n" + off;
        QTest::newRow("disable an active line") << "x " + on + " y" << false << "x " + off + " y";
        QTest::newRow("disable with neither: appended") << QByteArray() << false << "\n#Python\n" + off;
        // clang-format on
    }
    void pythonSwitch()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, enable);
        QFETCH(QByteArray, expected);
        QCOMPARE(switchPython(text, enable), expected);
    }

    void pythonStepRewritesTheTemplate()
    {
        Fixture fx;
        fx.write("/apache/zelvo/httpd.conf", QByteArray("Listen 80\r\n") + kPythonIncludeOff + "\r\n");
        QVERIFY(applyPython(true));
        QCOMPARE(fx.read("/apache/zelvo/httpd.conf"), QByteArray("Listen 80\r\n") + kPythonInclude + "\r\n");
        QVERIFY(QFile::exists(fx.path("/zelvo/data/restart")));
        QVERIFY(!QFile::exists(fx.path("/temp1.txt")));
        QVERIFY(!QFile::exists(fx.path("/conf/httpd.conf")));

        // A template marked read-only keeps its bytes.
        QFile::setPermissions(fx.path("/apache/zelvo/httpd.conf"), QFile::ReadOwner | QFile::ReadGroup);
        QVERIFY(!applyPython(false));
        QCOMPARE(fx.read("/apache/zelvo/httpd.conf"), QByteArray("Listen 80\r\n") + kPythonInclude + "\r\n");
    }

    void serviceSteps_data()
    {
        QTest::addColumn<bool>("ftp");
        QTest::addColumn<bool>("install");
        QTest::addColumn<QString>("listing");
        QTest::addColumn<bool>("manager");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QStringList>("commands"); // program file name and arguments, one entry per command
        // clang-format off
        QTest::newRow("install, nothing runs") << false << true << "bash\n" << true << "" << QStringList{"httpd.exe -k install -n ZELVO_Apache", "mysqld.exe --install ZELVO_MySQL"};
        QTest::newRow("remove, nothing runs") << false << false << "" << true << "" << QStringList{"httpd.exe -k uninstall -n ZELVO_Apache", "mysqld.exe remove ZELVO_MySQL"};
        QTest::newRow("install, both run") << false << true << "httpd.exe\nmysqld.exe\n" << true << "Please stop Apache and MySql to install Apache and MySQL as services." << QStringList();
        QTest::newRow("remove, Apache runs") << false << false << "httpd.exe\n" << true << "Please stop Apache to uninstall Apache and MySQL services." << QStringList();
        QTest::newRow("install, MySQL runs") << false << true << "mysqld.exe\n" << true << "Please stop MySql to install Apache and MySQL as services." << QStringList();
        QTest::newRow("install, no administrator") << false << true << "" << false << "Admin Privilege is not given" << QStringList();
        QTest::newRow("ftp install") << true << true << "httpd.exe\n" << true << "" << QStringList{"FileZilla server.exe /install"};
        QTest::newRow("ftp remove") << true << false << "" << true << "" << QStringList{"FileZilla server.exe /uninstall"};
        QTest::newRow("ftp install, server runs") << true << true << "FileZilla server.exe\n" << true << "Please stop FileZilla server to install FileZilla as service." << QStringList();
        QTest::newRow("ftp remove, server runs") << true << false << "FileZilla server.exe\n" << true << "Please stop FileZilla server to uninstall FileZilla service." << QStringList();
        QTest::newRow("ftp, no administrator") << true << false << "" << false << "Admin Privilege is not given" << QStringList();
        // clang-format on
    }
    void serviceSteps()
    {
        QFETCH(bool, ftp);
        QFETCH(bool, install);
        QFETCH(QString, listing);
        QFETCH(bool, manager);
        QFETCH(QString, refusal);
        QFETCH(QStringList, commands);
        Fixture fx;
        const ServiceStep s = ftp ? ftpStep(install, listing, manager) : servicesStep(install, listing, manager);
        QCOMPARE(s.refusal, refusal);
        QStringList got;
        for (QStringList c : s.commands) {
            QVERIFY(c.first().startsWith(fx.root() + "/"));
            c[0] = QFileInfo(c[0]).fileName();
            got << c.join(' ');
        }
        QCOMPARE(got, commands);
    }

    void autostartEntryOnAndOff()
    {
        Fixture fx;
        const QString entry = m_config.path() + "/autostart/Zelvo.desktop";
        QCOMPARE(autostartEntryPath(), entry);
        QVERIFY(!autostartEntryExists());
        QVERIFY(createAutostartEntry());
        QVERIFY(autostartEntryExists());
        QFile f(entry);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.startsWith("[Desktop Entry]\nType=Application\n"));
        QVERIFY(text.contains("\nPath=" + QFile::encodeName(fx.root()) + "\n"));
        QVERIFY(removeAutostartEntry());
        QVERIFY(!autostartEntryExists());

        // An entry that points nowhere is still there.
        QVERIFY(QFile::link(fx.path("/gone"), entry));
        QVERIFY(autostartEntryExists());
        QVERIFY(removeAutostartEntry());
    }

    void autostartEntryQuotesTheProgram()
    {
        QCOMPARE(autostartEntry("/opt/my $app/\"z\"%1", "/a\\b"),
                 QByteArray("[Desktop Entry]\nType=Application\nName=ZELVO\n"
                            "Exec=\"/opt/my \\\\$app/\\\\\"z\\\\\"%%1\"\nPath=/a\\\\b\n"));
    }

    void autostartKeysAndBooleans()
    {
        Fixture fx;
        fx.ini("apache 2.4", "true"); // another spelling of the full name
        fx.ini("Close", "false");
        fx.ini("Update", "");
        ensureAutostartKeys({"Apache 2.4", "MySQL 8"});
        QCOMPARE(readIniValue("Apache 2.4"), QString("true"));
        QCOMPARE(readIniValue("MySQL 8"), QString("false"));
        QVERIFY(!fx.read("/zelvo/zelvo.ini").contains("Apache%202.4"));

        const Values v = load({"Apache 2.4", "MySQL 8", "Nginx"});
        QCOMPARE(v.autostart, (QVector<bool>{true, false, false}));
        QVERIFY(v.startup); // missing: checked
        QVERIFY(!v.close);
        QVERIFY(!v.update); // present but empty
    }
};

QTEST_GUILESS_MAIN(TestSettingsOptions)
#include "tst_settings_dialog.moc"
