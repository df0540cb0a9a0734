// The settings dialog's options without a window: the Python switch, the
// services steps with their unit files, the autostart entry and the settings keys.
#include "platform/platform.h"
#include "stack/globals.h"
#include "stack/settings.h"
#include "stack/control/startoptions.h"
#include "stack/control/serviceunits.h"
#include "support/fakesystemctl.h"
#include "support/fixture.h"
#include "support/stackapps.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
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
        QTest::addColumn<bool>("systemd");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QStringList>("services"); // acted on, in order
        const QStringList both = {"ZELVO_Apache", "ZELVO_MySQL"};
        const QString noSystemd = "Services need systemd, which does not run on this machine.";
        // clang-format off
        QTest::newRow("install, nothing runs") << false << true << "bash\n" << true << true << "" << both;
        QTest::newRow("remove, nothing runs") << false << false << "" << true << true << "" << both;
        QTest::newRow("install, both run") << false << true << "httpd.exe\nmysqld.exe\n" << true << true << "Please stop Apache and MySql to install Apache and MySQL as services." << QStringList();
        QTest::newRow("remove, Apache runs") << false << false << "httpd.exe\n" << true << true << "Please stop Apache to uninstall Apache and MySQL services." << QStringList();
        QTest::newRow("install, MySQL runs") << false << true << "mysqld.exe\n" << true << true << "Please stop MySql to install Apache and MySQL as services." << QStringList();
        QTest::newRow("install, no administrator") << false << true << "httpd.exe\n" << false << false << "Admin Privilege is not given" << QStringList();
        QTest::newRow("install, no systemd") << false << true << "httpd.exe\n" << true << false << noSystemd << QStringList();
        QTest::newRow("ftp install") << true << true << "httpd.exe\n" << true << true << "" << QStringList{"FileZilla Server"};
        QTest::newRow("ftp remove") << true << false << "" << true << true << "" << QStringList{"FileZilla Server"};
        QTest::newRow("ftp install, server runs") << true << true << "FileZilla server.exe\n" << true << true << "Please stop FileZilla server to install FileZilla as service." << QStringList();
        QTest::newRow("ftp remove, server runs") << true << false << "FileZilla server.exe\n" << true << true << "Please stop FileZilla server to uninstall FileZilla service." << QStringList();
        QTest::newRow("ftp, no administrator") << true << false << "" << false << true << "Admin Privilege is not given" << QStringList();
        QTest::newRow("ftp, no systemd") << true << false << "" << true << false << noSystemd << QStringList();
        // clang-format on
    }
    void serviceSteps()
    {
        QFETCH(bool, ftp);
        QFETCH(bool, install);
        QFETCH(QString, listing);
        QFETCH(bool, manager);
        QFETCH(bool, systemd);
        QFETCH(QString, refusal);
        QFETCH(QStringList, services);
        const ServiceStep s =
                ftp ? ftpStep(install, listing, manager, systemd) : servicesStep(install, listing, manager, systemd);
        QCOMPARE(s.refusal, refusal);
        QCOMPARE(s.install, install);
        QStringList got;
        for (const serviceunits::Server &server : s.servers)
            got << server.service;
        QCOMPARE(got, services);
    }

    // Words come back from the Exec setting as they went in: quoted where
    // systemd would split or unescape them, "$" and "%" never expanded.
    void execLineQuotesAsSystemdReads_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("line");
        // clang-format off
        QTest::newRow("plain") << QStringList{"/r/bin/httpd.exe", "-k", "--pid=a/b.pid"} << "/r/bin/httpd.exe -k --pid=a/b.pid";
        QTest::newRow("blank") << QStringList{"/r/FileZilla/FileZilla server.exe"} << "\"/r/FileZilla/FileZilla server.exe\"";
        QTest::newRow("shell text") << QStringList{"/bin/sh", "-c", "kill $(cat \"a b\\c\")"} << "/bin/sh -c \"kill $$(cat \\\"a b\\\\c\\\")\"";
        QTest::newRow("variable and specifier") << QStringList{"$HOME", "50%"} << "$$HOME 50%%";
        QTest::newRow("empty, semicolon, quote") << QStringList{"", ";", "it's"} << "\"\" \";\" \"it's\"";
        QTest::newRow("control characters") << QStringList{"a\nb\tc\x01"} << "\"a\\nb\\tc\\x01\"";
        // clang-format on
    }
    void execLineQuotesAsSystemdReads()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, line);
        QCOMPARE(serviceunits::execLine(words), line);
    }

    void unitTextFromTheServersOwnCommands()
    {
        Fixture fx;
        stackapps::write(fx);
        const QString root = fx.root();
        QByteArray text;
        QString problem;
        QVERIFY(serviceunits::unitText(serviceunits::kWebServer, &text, &problem));
        QCOMPARE(QString::fromUtf8(text),
                 "[Unit]\nDescription=ZELVO Apache HTTP\n\n[Service]\nType=forking\nPIDFile=" + root +
                         "/apache/logs/httpd.pid\nWorkingDirectory=" + root + "\nExecStart=" + root +
                         "/apache/bin/httpd.exe --pid apache/logs/httpd.pid\n\n"
                         "[Install]\nWantedBy=multi-user.target\n");
        // Its own stop command runs through the shell; the pid file names the host.
        QVERIFY(serviceunits::unitText(serviceunits::kDatabaseServer, &text, &problem));
        QVERIFY2(text.contains("\nPIDFile=" + root.toUtf8() + "/mysql/data/" + stackapps::hostPid().toUtf8() + "\n"),
                 text.constData());
        QVERIFY2(text.contains("\nExecStop=/bin/sh -c \"kill $$(cat mysql/data/" + stackapps::hostPid().toUtf8() +
                               ")\"\n"),
                 text.constData());

        // No description: the program alone, quoted for its blank, and no pid file.
        QVERIFY(!serviceunits::unitText(serviceunits::kFtpServer, &text, &problem));
        QCOMPARE(problem, QString("Cannot install FileZilla Server as a service: FileZilla/FileZilla server.exe is "
                                  "missing."));
        fx.installFakeServer("/FileZilla/FileZilla server.exe");
        QVERIFY(serviceunits::unitText(serviceunits::kFtpServer, &text, &problem));
        QVERIFY2(text.contains("\nType=simple\nWorkingDirectory=" + root.toUtf8() + "\nExecStart=\"" + root.toUtf8() +
                               "/FileZilla/FileZilla server.exe\"\n\n"),
                 text.constData());

        // A program outside the install root is none of the stack's.
        fx.package("apache", QJsonObject{{"commands", QJsonObject{{"windows", "/bin/sh -c true"}}}});
        QVERIFY(!serviceunits::unitText(serviceunits::kWebServer, &text, &problem));
        QCOMPARE(problem, QString("Cannot install ZELVO_Apache as a service: /bin/sh is missing."));
    }

    void unitsInstalledAndRemoved()
    {
        Fixture fx;
        FakeSystemctl sc;
        stackapps::write(fx);
        const QString apache = sc.unitFolder() + "/ZELVO_Apache.service";
        const QString mysql = sc.unitFolder() + "/ZELVO_MySQL.service";
        const ServiceStep install = servicesStep(true, QString(), true, true);
        QCOMPARE(run(install), QString());
        QVERIFY(QFile::exists(apache) && QFile::exists(mysql));
        QCOMPARE(int(QFile::permissions(mysql) & 0x0fff), 0x644); // rw-r--r--, whatever the umask
        QCOMPARE(sc.calls(),
                 (QStringList{"daemon-reload", "enable ZELVO_Apache.service", "enable ZELVO_MySQL.service"}));
        QVERIFY(sc.enabled("ZELVO_Apache.service") && sc.enabled("ZELVO_MySQL.service"));
        QCOMPARE(fx.killServers(), 0); // nothing was started

        // Removal stops what runs, then the files go.
        sc.addUnit("ZELVO_MySQL.service", true);
        QCOMPARE(run(servicesStep(false, QString(), true, true)), QString());
        QVERIFY(!QFile::exists(apache) && !QFile::exists(mysql));
        QCOMPARE(sc.calls().mid(3), (QStringList{"disable --now ZELVO_Apache.service",
                                                 "disable --now ZELVO_MySQL.service", "daemon-reload"}));
        QCOMPARE(sc.state("ZELVO_MySQL.service"), QString("inactive"));
        QCOMPARE(run(servicesStep(false, QString(), true, true)), QString()); // nothing left: nothing to do
        QCOMPARE(sc.calls().size(), 6);

        // A missing program writes no unit at all; a refusal of systemctl is said in its words.
        QFile::remove(fx.path("/mysql/bin/mysqld.exe"));
        QCOMPARE(run(install), QString("Cannot install ZELVO_MySQL as a service: mysql/bin/mysqld.exe is missing."));
        QVERIFY(QDir(sc.unitFolder()).isEmpty());
        fx.installFakeServer("/mysql/bin/mysqld.exe");
        sc.refuse("enable", "Failed to enable unit: Access denied");
        QCOMPARE(run(install), QString("Failed to enable unit: Access denied"));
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
