// The settings dialog's options without a window: the Python switch, the
// services steps with their unit files, the autostart entry and the settings keys.
#include "platform/platform.h"
#include "platform/services.h"
#include "stack/globals.h"
#include "stack/settings.h"
#include "stack/control/startoptions.h"
#include "stack/control/serviceunits.h"
#include "support/apprecord.h"
#include "support/fakesystemctl.h"
#include "support/fixture.h"
#include "support/stackapps.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace startoptions;

// Runs under QTest, which calls initTestCase before every other slot. m_config lives as long as
// the object, so every test that touches the autostart entry shares one temporary config folder
// instead of the user's own.
class TestSettingsOptions : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;

private slots:
    // Autostart paths are resolved below XDG_CONFIG_HOME, so this must be set before any autostart
    // call. autostartEntryOnAndOff checks that the entry then lands at
    // m_config/autostart/Zelvo.desktop.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path())); }

    void pythonSwitch_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<QByteArray>("expected");
        // The rows are built from the library's own active and commented include lines, so they
        // hold whatever the exact text of those lines is.
        const QByteArray on = kPythonInclude;
        const QByteArray off = kPythonIncludeOff;
        // clang-format off
        QTest::newRow("enable both commented lines") << "a\n" + off + "\nb\n" + off + "\n" << true << "a\n" + on + "\nb\n" + on + "\n";
        QTest::newRow("enable an active line: unchanged") << "a\n" + on + "\n" << true << "a\n" + on + "\n";
        // With neither line present, "\n#Python\n" and the line for the requested state are
        // appended, with no newline after it.
        QTest::newRow("enable with neither: appended") << QByteArray("a\n") << true << "a\n\n#Python\n" + on;
        QTest::newRow("disable a commented line: unchanged") << "a\n" + off << false << "a\n" + off;
        // The switch works on the include text inside a line, so the words before and after it
        // stay put.
        QTest::newRow("disable an active line") << "x " + on + " y" << false << "x " + off + " y";
        // Empty input still gets the blank line and the header, so the result starts with "\n".
        QTest::newRow("disable with neither: appended") << QByteArray() << false << "\n#Python\n" + off;
        // clang-format on
    }
    void pythonSwitch()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, enable);
        QFETCH(QByteArray, expected);
        // switchPython only maps bytes to bytes; the file work is tested separately in
        // pythonStepRewritesTheTemplate.
        QCOMPARE(switchPython(text, enable), expected);
    }

    void pythonStepRewritesTheTemplate()
    {
        Fixture fx;
        // The template uses CRLF line ends. The expected bytes keep "\r\n", so only the include
        // text changes.
        fx.write("/apache/zelvo/httpd.conf", QByteArray("Listen 80\r\n") + kPythonIncludeOff + "\r\n");
        QVERIFY(applyPython(true));
        QCOMPARE(fx.read("/apache/zelvo/httpd.conf"), QByteArray("Listen 80\r\n") + kPythonInclude + "\r\n");
        // A successful apply leaves the restart marker in zelvo/data. It leaves no temp1.txt at
        // the root and no copy of the template under /conf.
        QVERIFY(QFile::exists(fx.path("/zelvo/data/restart")));
        QVERIFY(!QFile::exists(fx.path("/temp1.txt")));
        QVERIFY(!QFile::exists(fx.path("/conf/httpd.conf")));

        // A template marked read-only keeps its bytes.
        QFile::setPermissions(fx.path("/apache/zelvo/httpd.conf"), QFile::ReadOwner | QFile::ReadGroup);
        // With the template read-only, applyPython returns false and the bytes it already had stay
        // as they were.
        QVERIFY(!applyPython(false));
        QCOMPARE(fx.read("/apache/zelvo/httpd.conf"), QByteArray("Listen 80\r\n") + kPythonInclude + "\r\n");
    }

    // A server counts as running as its row shows it: by the programs its
    // description names (the demo's run as apache2 and mariadbd).
    void serviceSteps_data()
    {
        QTest::addColumn<bool>("ftp");
        QTest::addColumn<bool>("install");
        QTest::addColumn<QString>("listing");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("systemd");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QStringList>("services"); // acted on, in order
        // The order in which servicesStep acts on the two servers when nothing refuses.
        const QStringList both = {"ZELVO_Apache", "ZELVO_MySQL"};
        const QString noSystemd = "Services need systemd, which does not run on this machine.";
        // clang-format off
        QTest::newRow("install, nothing runs") << false << true << "bash\n" << true << true << "" << both;
        // The listing names other programs than the descriptions give, so these do not count as
        // the servers running.
        QTest::newRow("install, other programs' names") << false << true << "httpd.exe\nmysqld.exe\n" << true << true << "" << both;
        QTest::newRow("remove, nothing runs") << false << false << "" << true << true << "" << both;
        QTest::newRow("install, both run") << false << true << "apache2\nmariadbd\n" << true << true << "Please stop Apache and MySql to install Apache and MySQL as services." << QStringList();
        QTest::newRow("remove, Apache runs") << false << false << "apache2\n" << true << true << "Please stop Apache to uninstall Apache and MySQL services." << QStringList();
        QTest::newRow("install, MySQL runs") << false << true << "mariadbd\n" << true << true << "Please stop MySql to install Apache and MySQL as services." << QStringList();
        // The missing administrator right is what gets reported, even though Apache runs and
        // systemd is off. That check comes before both of the others.
        QTest::newRow("install, no administrator") << false << true << "apache2\n" << false << false << "Admin Privilege is not given" << QStringList();
        // With the administrator right given but no systemd, an install is refused for systemd
        // even though apache2 runs. The systemd check comes before the running check.
        QTest::newRow("install, no systemd") << false << true << "apache2\n" << true << false << noSystemd << QStringList();
        // Removal is not refused without systemd; both servers are still acted on (see
        // unitsRemovedWithoutSystemd).
        QTest::newRow("remove, no systemd") << false << false << "" << true << false << "" << both;
        QTest::newRow("remove, no administrator") << false << false << "" << false << false << "Admin Privilege is not given" << QStringList();
        QTest::newRow("ftp install") << true << true << "apache2\n" << true << true << "" << QStringList{"FileZilla Server"};
        QTest::newRow("ftp remove") << true << false << "" << true << true << "" << QStringList{"FileZilla Server"};
        // For the FTP step, "FileZilla server.exe" in the listing counts as the server running.
        QTest::newRow("ftp install, server runs") << true << true << "FileZilla server.exe\n" << true << true << "Please stop FileZilla server to install FileZilla as service." << QStringList();
        QTest::newRow("ftp remove, server runs") << true << false << "FileZilla server.exe\n" << true << true << "Please stop FileZilla server to uninstall FileZilla service." << QStringList();
        QTest::newRow("ftp, no administrator") << true << false << "" << false << true << "Admin Privilege is not given" << QStringList();
        QTest::newRow("ftp install, no systemd") << true << true << "" << true << false << noSystemd << QStringList();
        QTest::newRow("ftp remove, no systemd") << true << false << "" << true << false << "" << QStringList{"FileZilla Server"};
        // clang-format on
    }
    void serviceSteps()
    {
        QFETCH(bool, ftp);
        QFETCH(bool, install);
        QFETCH(QString, listing);
        QFETCH(bool, admin);
        QFETCH(bool, systemd);
        QFETCH(QString, refusal);
        QFETCH(QStringList, services);
        Fixture fx;
        stackapps::write(fx);
        // Rewrites the package's info.json so that its "process" list holds one program. The rows'
        // listing then decides on its own whether the server runs.
        const auto runsAs = [&fx](const QString &package, const QString &program) {
            QJsonObject info = QJsonDocument::fromJson(fx.read("/packages/" + package + "/info.json")).object();
            info["process"] = QJsonArray{program};
            fx.package(package, info);
        };
        runsAs("apache", "apache2");
        runsAs("mysql", "mariadbd");
        // Both steps take the same arguments: install or remove, the process listing, the
        // administrator right and whether systemd runs.
        const ServiceStep s =
                ftp ? ftpStep(install, listing, admin, systemd) : servicesStep(install, listing, admin, systemd);
        QCOMPARE(s.refusal, refusal);
        // s.install echoes the request even for a refused step.
        QCOMPARE(s.install, install);
        QStringList got;
        // Only the servers' service names are compared, in order. An empty list means nothing
        // would be acted on.
        for (const serviceunits::Server &server : s.servers)
            got << server.service;
        QCOMPARE(got, services);
    }

    // Words come back from the Exec setting as they went in: quoted where
    // systemd would split or unescape them, "%" never expanded, "$" never
    // expanded in the arguments and taken as it is in the program's path; a
    // path systemd refuses as a program is run through the shell.
    void execLineQuotesAsSystemdReads_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("line");
        // Used for program paths that systemd will not take as a program. "$$" is systemd's escape
        // for "$", so sh receives exec "$0" "$@". The quoted program follows as $0 and the
        // remaining words as "$@".
        const QString viaShell = "/bin/sh -c \"exec \\\"$$0\\\" \\\"$$@\\\"\" ";
        // clang-format off
        QTest::newRow("plain") << QStringList{"/r/bin/httpd.exe", "-k", "--pid=a/b.pid"} << "/r/bin/httpd.exe -k --pid=a/b.pid";
        QTest::newRow("blank") << QStringList{"/r/FileZilla/FileZilla server.exe"} << "\"/r/FileZilla/FileZilla server.exe\"";
        // Inside the argument, "$" is doubled and the quotes and the backslash are escaped. So
        // kill $(cat "a b\c") becomes "kill $$(cat \"a b\\c\")".
        QTest::newRow("shell text") << QStringList{"/bin/sh", "-c", "kill $(cat \"a b\\c\")"} << "/bin/sh -c \"kill $$(cat \\\"a b\\\\c\\\")\"";
        // In the program's path "$" stays single and only "%" is doubled. In the arguments "$HOME"
        // becomes "$$HOME" and "50%" becomes "50%%".
        QTest::newRow("variable and specifier") << QStringList{"/r/a$b%c/x", "$HOME", "50%"} << "/r/a$b%%c/x $$HOME 50%%";
        // An empty word is kept as "". A lone ";" and a word holding a single quote are
        // double-quoted, so systemd reads neither as syntax.
        QTest::newRow("empty, semicolon, quote") << QStringList{"/p", "", ";", "it's"} << "/p \"\" \";\" \"it's\"";
        // Control characters are written as C escapes inside double quotes: newline as \n, tab as
        // \t, byte 1 as \x01.
        QTest::newRow("control characters") << QStringList{"/p", "a\nb\tc\x01"} << "/p \"a\\nb\\tc\\x01\"";
        QTest::newRow("quote in the program") << QStringList{"/r/it's \"x\"/p", "-a"} << viaShell + "\"/r/it's \\\"x\\\"/p\" -a";
        // Here the "$" is doubled, unlike the row above. Through the shell the path is an argument
        // of sh, no longer the program itself.
        QTest::newRow("backslash in the program") << QStringList{"/r/a\\b$/p"} << viaShell + "\"/r/a\\\\b$$/p\"";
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
        // text and problem are out-parameters, reused by each unitText call below.
        QByteArray text;
        QString problem;
        // The server stays in the foreground, as in process mode: no pid file.
        QVERIFY(serviceunits::unitText(serviceunits::kWebServer, &text, &problem));
        QCOMPARE(QString::fromUtf8(text),
                 "[Unit]\nDescription=ZELVO Apache HTTP\n\n[Service]\nType=exec\nWorkingDirectory=" + root +
                         "\nExecStart=" + root +
                         "/apache/bin/httpd.exe --pid apache/logs/httpd.pid\n\n"
                         "[Install]\nWantedBy=multi-user.target\n");
        // Its own stop command runs through the shell.
        QVERIFY(serviceunits::unitText(serviceunits::kDatabaseServer, &text, &problem));
        QVERIFY2(!text.contains("PIDFile"), text.constData());
        // The stop command runs through sh -c, with "$" written as "$$" for systemd.
        QVERIFY2(text.contains("\nExecStop=/bin/sh -c \"kill $$(cat mysql/data/" + stackapps::hostPid().toUtf8() +
                               ")\"\n"),
                 text.constData());

        // No description: the program alone, quoted for its blank.
        QVERIFY(!serviceunits::unitText(serviceunits::kFtpServer, &text, &problem));
        // The refusal names the program by its path relative to the root.
        QCOMPARE(problem, QString("Cannot install FileZilla Server as a service: FileZilla/FileZilla server.exe is "
                                  "missing."));
        // Once a program stands at that path the unit is written, with the whole ExecStart quoted
        // because of the blank in it.
        fx.installFakeServer("/FileZilla/FileZilla server.exe");
        QVERIFY(serviceunits::unitText(serviceunits::kFtpServer, &text, &problem));
        QVERIFY2(text.contains("\nType=exec\nWorkingDirectory=" + root.toUtf8() + "\nExecStart=\"" + root.toUtf8() +
                               "/FileZilla/FileZilla server.exe\"\n\n"),
                 text.constData());

        // A program outside the install root is none of the stack's.
        fx.package("apache", QJsonObject{{"commands", QJsonObject{{"windows", "/bin/sh -c true"}}}});
        QVERIFY(!serviceunits::unitText(serviceunits::kWebServer, &text, &problem));
        QCOMPARE(problem, QString("Cannot install ZELVO_Apache as a service: /bin/sh is missing."));
    }

    // Text from the catalogue and the descriptions never adds a line to a
    // unit: read back as systemd reads it, the unit holds its three sections
    // and the panel's settings, each once, or it is refused.
    void downloadedTextCannotBendAUnit_data()
    {
        QTest::addColumn<QString>("fullname");
        QTest::addColumn<QString>("pid");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("refusal");
        const QString start = "apache/bin/httpd.exe --pid apache/logs/httpd.pid";
        // Would add an ExecStartPre to a second [Service] section and a second WantedBy, if it
        // became lines of the unit.
        const QString inject = "[Service]\nExecStartPre=/bin/touch /pwned\n[Install]\nWantedBy=default.target";
        // The same injected text with every LF turned into a NUL, after a NUL that ends the name.
        const QString nul = QString("Apache") + QChar(0) + QString(inject).replace('\n', QChar(0));
        // clang-format off
        QTest::newRow("NUL in the full name") << nul << "/apache/logs/httpd.pid" << start << "" << "";
        QTest::newRow("LF in the full name") << "Apache\n" + inject << "/apache/logs/httpd.pid" << start << "" << "";
        QTest::newRow("CR in the full name") << "Apache\r" + QString(inject).replace('\n', '\r') << "/apache/logs/httpd.pid" << start << "" << "";
        QTest::newRow("trailing backslash in the full name") << "Apache \\" << "/apache/logs/httpd.pid" << start << "" << "";
        QTest::newRow("NUL in the pid file") << "Apache" << "/apache/logs/x" + QString(QChar(0)) + "ExecStartPre=/bin/touch /pwned" << start << "" << "";
        QTest::newRow("LF in the pid file") << "Apache" << "/apache/logs/x\nExecStartPre=/bin/touch /pwned\\" << start << "" << "";
        QTest::newRow("LF in a start argument") << "Apache" << "" << start + " \"a\nExecStartPre=/bin/touch /pwned\"" << "" << "";
        QTest::newRow("trailing backslash in a start argument") << "Apache" << "" << start + " a\\" << "" << "";
        QTest::newRow("LF in the stop command") << "Apache" << "" << start << "kill 1\nExecStartPre=/bin/touch /pwned" << "";
        QTest::newRow("trailing backslash in the stop command") << "Apache" << "" << start << "kill 1 \\" << "";
        // A NUL in a command is refused outright and no unit file is written.
        QTest::newRow("NUL in the start command") << "Apache" << "" << start + " a" + QChar(0) + "b" << "" << "Cannot install ZELVO_Apache as a service: its commands hold a NUL byte.";
        QTest::newRow("NUL in the stop command") << "Apache" << "" << start << "kill" + QString(QChar(0)) + "1" << "Cannot install ZELVO_Apache as a service: its commands hold a NUL byte.";
        // clang-format on
    }
    void downloadedTextCannotBendAUnit()
    {
        QFETCH(QString, fullname);
        QFETCH(QString, pid);
        QFETCH(QString, start);
        QFETCH(QString, stop);
        QFETCH(QString, refusal);
        Fixture fx;
        FakeSystemctl sc;
        stackapps::write(fx);
        // The registry's fullname is what ends up in the unit's Description.
        fx.registry(registryOf({AppRecord("1").name("apache").fullname(fullname).type("service")}));
        fx.package("apache", QJsonObject{{"softname", "apache"},
                                         {"pid", pid},
                                         {"commands", QJsonObject{{"windows", start}}},
                                         {"stop_commands", QJsonObject{{"windows", stop}}}});
        // install returns the refusal text, or an empty string when the unit was written.
        const QString problem = serviceunits::install({serviceunits::kWebServer});
        QCOMPARE(problem, refusal);
        QFile unit(sc.unitFolder() + "/ZELVO_Apache.service");
        if (!refusal.isEmpty()) {
            QVERIFY(!unit.exists());
            return;
        }
        QVERIFY(unit.open(QIODevice::ReadOnly));
        const QByteArray text = unit.readAll();
        // systemd ends a line at LF, CR and NUL, and joins a line that ends
        // in an unescaped backslash to the next.
        QStringList sections, settings;
        QByteArray line;
        bool escaped = false;
        // Closes one line as systemd would see it. A line ending in an unescaped backslash is also
        // listed as "continued: …", which matches no expected entry. So a unit with
        // "Description=Apache \" fails the comparison.
        const auto take = [&] {
            if (escaped) {
                settings << "continued: " + QString::fromUtf8(line);
                escaped = false;
            }
            const QByteArray t = line.trimmed();
            if (t.startsWith('['))
                sections << QString::fromUtf8(t);
            else if (!t.isEmpty())
                settings << sections.value(sections.size() - 1) + QString::fromUtf8(t.left(t.indexOf('=')));
            line.clear();
        };
        // Each LF, CR or NUL ends a line, so a break hidden in any of the three shows up as an
        // extra setting.
        for (const char c : text) {
            if (c == '\n' || c == '\r' || c == '\0') {
                take();
                continue;
            }
            // A backslash escaped by the one before it escapes nothing: "a\\" ends with escaped
            // false, "a\" with escaped true.
            escaped = c == '\\' && !escaped;
            line += c;
        }
        // Takes the text after the last line break.
        take();
        QStringList expected = {"[Unit]Description", "[Service]Type", "[Service]WorkingDirectory", "[Service]ExecStart",
                                "[Install]WantedBy"};
        // ExecStop goes at index 4, after ExecStart and before [Install]'s WantedBy.
        if (!stop.isEmpty())
            expected.insert(4, "[Service]ExecStop");
        QCOMPARE(sections, (QStringList{"[Unit]", "[Service]", "[Install]"}));
        QVERIFY2(settings == expected, text.constData());
    }

    // The real systemd reads the units of install roots whose names need
    // care: "$", "%", quotes, backslashes, blanks.
    void unitsOfAwkwardRootsPassSystemdsCheck_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("dollar") << "a$b ${HOME}";
        QTest::newRow("percent") << "50%n";
        QTest::newRow("double quote") << "say \"hi\"";
        QTest::newRow("single quote") << "it's";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("trailing backslash") << "end\\";
    }
    void unitsOfAwkwardRootsPassSystemdsCheck()
    {
        QFETCH(QString, folder);
        const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
        // The test is skipped, not failed, where systemd-analyze is not installed.
        if (analyze.isEmpty())
            QSKIP("needs systemd-analyze (the systemd package)");
        Fixture fx;
        const QString root = fx.path("/" + folder);
        QVERIFY(QDir().mkpath(root + "/zelvo/data"));
        // unitText builds paths from this root, so its name reaches WorkingDirectory, ExecStart
        // and ExecStop.
        setRootPath(root);
        const auto write = [&root](const QString &rel, const QByteArray &content) {
            QDir().mkpath(QFileInfo(root + rel).path());
            QFile f(root + rel);
            return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
        };
        // "%n" in the description is a systemd specifier that the unit text must escape.
        QVERIFY(write("/zelvo/data/apps",
                      QJsonDocument(registryOf({AppRecord("1").name("mysql").fullname("My %n")})).toJson()));
        QVERIFY(write("/packages/mysql/info.json",
                      QJsonDocument(QJsonObject{{"commands", QJsonObject{{"windows", "mysql/bin/mysqld.exe --x=50%"}}},
                                                {"stop_commands", QJsonObject{{"windows", "kill $(cat a%n)"}}}})
                              .toJson()));
        // A one-line script with the owner's execute right is enough for the program check to
        // pass.
        QVERIFY(write("/mysql/bin/mysqld.exe", "#!/bin/sh\n"));
        QVERIFY(QFile::setPermissions(root + "/mysql/bin/mysqld.exe", QFile::ReadOwner | QFile::ExeOwner));
        QByteArray text;
        QString problem;
        QVERIFY2(serviceunits::unitText(serviceunits::kDatabaseServer, &text, &problem), qPrintable(problem));
        const QString unit = fx.path("/ZELVO_MySQL.service");
        QFile f(unit);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(text) == text.size());
        f.close();
        QProcess verify;
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start(analyze, {"verify", "--man=no", unit});
        QVERIFY(verify.waitForFinished(30000));
        const QString said = QString::fromUtf8(verify.readAll()).trimmed();
        // Only a zero exit and no message naming this unit count. Notes about other units on the
        // machine are allowed.
        QVERIFY2(verify.exitCode() == 0 && !said.contains("ZELVO_MySQL"), qPrintable(said + "\n" + text));
    }

    void unitsInstalledAndRemoved()
    {
        Fixture fx;
        FakeSystemctl sc;
        stackapps::write(fx);
        const QString apache = sc.unitFolder() + "/ZELVO_Apache.service";
        const QString mysql = sc.unitFolder() + "/ZELVO_MySQL.service";
        // Install with an empty process listing, the administrator right and systemd.
        const ServiceStep install = servicesStep(true, QString(), true, true);
        QCOMPARE(run(install), QString());
        QVERIFY(QFile::exists(apache) && QFile::exists(mysql));
        // Qt's permission flags mirror octal digits, with the owner bits above 0x0fff. So the mask
        // keeps user, group and other, and 0x644 means rw-r--r--.
        QCOMPARE(int(QFile::permissions(mysql) & 0x0fff), 0x644); // rw-r--r--, whatever the umask
        // One daemon-reload, then a load check of each unit, then enable. No start call is made.
        QCOMPARE(sc.calls(), (QStringList{"daemon-reload", "show -p LoadState -p LoadError ZELVO_Apache.service",
                                          "show -p LoadState -p LoadError ZELVO_MySQL.service",
                                          "enable ZELVO_Apache.service", "enable ZELVO_MySQL.service"}));
        QVERIFY(sc.enabled("ZELVO_Apache.service") && sc.enabled("ZELVO_MySQL.service"));
        QCOMPARE(fx.killServers(), 0); // nothing was started

        // Removal stops what runs, then the files go, and no failed state is left listed.
        sc.addUnit("ZELVO_MySQL.service", true);
        QCOMPARE(run(servicesStep(false, QString(), true, true)), QString());
        QVERIFY(!QFile::exists(apache) && !QFile::exists(mysql));
        // The five install calls are skipped. Each unit is stopped and disabled, then its failed
        // state is reset; the reload comes last.
        QCOMPARE(sc.calls().mid(5),
                 (QStringList{"disable --now ZELVO_Apache.service", "reset-failed ZELVO_Apache.service",
                              "disable --now ZELVO_MySQL.service", "reset-failed ZELVO_MySQL.service",
                              "daemon-reload"}));
        QCOMPARE(sc.state("ZELVO_MySQL.service"), QString("inactive"));
        QCOMPARE(run(servicesStep(false, QString(), true, true)), QString()); // nothing left: nothing to do
        // 5 install calls plus 5 removal calls. The second removal found nothing and called
        // nothing.
        QCOMPARE(sc.calls().size(), 10);

        // A missing program writes no unit at all; a refusal of systemctl is said
        // in its words, and what was written goes again.
        QFile::remove(fx.path("/mysql/bin/mysqld.exe"));
        QCOMPARE(run(install), QString("Cannot install ZELVO_MySQL as a service: mysql/bin/mysqld.exe is missing."));
        // The missing MySQL program keeps Apache's unit from being written too.
        QVERIFY(QDir(sc.unitFolder()).isEmpty());
        fx.installFakeServer("/mysql/bin/mysqld.exe");
        sc.refuse("enable", "Failed to enable unit: Access denied");
        QCOMPARE(run(install), QString("Failed to enable unit: Access denied"));
        // When enable is refused, the unit files already written are removed again and Apache
        // stays disabled.
        QVERIFY(QDir(sc.unitFolder()).isEmpty());
        QVERIFY(!sc.enabled("ZELVO_Apache.service"));
    }

    // A unit that systemd did not load is no installed service: both go, and
    // systemd's reason is said.
    void unitThatDidNotLoadIsRemoved()
    {
        Fixture fx;
        FakeSystemctl sc;
        stackapps::write(fx);
        // The fake reports this unit's LoadState as failed, with this LoadError.
        sc.loadFails("ZELVO_MySQL.service", "bad-setting",
                     "org.freedesktop.systemd1.BadSetting \"Unit ZELVO_MySQL.service has a bad unit file setting.\"");
        // The reason is the load error's name followed by the quoted text of its D-Bus message.
        QCOMPARE(run(servicesStep(true, QString(), true, true)),
                 QString("ZELVO_MySQL was not installed: systemd did not load its unit (bad-setting: Unit "
                         "ZELVO_MySQL.service has a bad unit file setting.)."));
        QVERIFY(QDir(sc.unitFolder()).isEmpty());
        QVERIFY(!sc.calls().join('\n').contains("enable"));
        // The units are removed and systemd is reloaded; nothing was enabled.
        QCOMPARE(sc.calls().last(), QString("daemon-reload"));
    }

    // Without systemd, leaving services mode removes the units the panel
    // wrote, and says that systemd could not be asked to disable them.
    void unitsRemovedWithoutSystemd()
    {
        Fixture fx;
        FakeSystemctl sc;
        stackapps::write(fx);
        QCOMPARE(run(servicesStep(true, QString(), true, true)), QString());
        // A wants link to Apache's unit, which removal without systemd must also clear.
        QVERIFY(QDir().mkpath(sc.unitFolder() + "/multi-user.target.wants"));
        QVERIFY(QFile::link(sc.unitFolder() + "/ZELVO_Apache.service",
                            sc.unitFolder() + "/multi-user.target.wants/ZELVO_Apache.service"));
        // Counted so that the removal below can be shown to call systemctl not once.
        const int calls = sc.calls().size();
        // From here on the platform reports systemd as not running.
        platform::setSystemdRunningOverride(false);
        QString note;
        QCOMPARE(run(servicesStep(false, QString(), true, platform::systemdReachable()), &note), QString());
        QCOMPARE(note, QString("The unit files of ZELVO_Apache and ZELVO_MySQL were removed; systemd could not be "
                               "asked to disable them, as it does not run on this machine."));
        QVERIFY(!QFile::exists(sc.unitFolder() + "/ZELVO_Apache.service"));
        QVERIFY(!QFile::exists(sc.unitFolder() + "/ZELVO_MySQL.service"));
        QVERIFY(QDir(sc.unitFolder() + "/multi-user.target.wants").isEmpty());
        QCOMPARE(sc.calls().size(), calls); // systemctl was not asked
        // With nothing left to remove, the note only says that systemd could not be asked.
        QCOMPARE(run(servicesStep(false, QString(), true, false), &note), QString());
        QVERIFY2(note.startsWith("systemd could not be asked to disable ZELVO_Apache and ZELVO_MySQL"),
                 qPrintable(note));
    }

    void autostartEntryOnAndOff()
    {
        Fixture fx;
        // Lies under m_config because of initTestCase.
        const QString entry = m_config.path() + "/autostart/Zelvo.desktop";
        QCOMPARE(autostartEntryPath(), entry);
        QVERIFY(!autostartEntryExists());
        QVERIFY(createAutostartEntry());
        QVERIFY(autostartEntryExists());
        QFile f(entry);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.startsWith("[Desktop Entry]\nType=Application\n"));
        // Path= is the install root, in the file system's encoding.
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
        // "%" is doubled, since desktop entries read it as a field code. "$" and the quotes get a
        // backslash, and every backslash is then doubled again by the file's string escaping. So
        // /a\b becomes /a\\b.
        QCOMPARE(autostartEntry("/opt/my $app/\"z\"%1", "/a\\b"),
                 QByteArray("[Desktop Entry]\nType=Application\nName=ZELVO\n"
                            "Exec=\"/opt/my \\\\$app/\\\\\"z\\\\\"%%1\"\nPath=/a\\\\b\n"));
    }

    void autostartKeysAndBooleans()
    {
        Fixture fx;
        // The key is spelled in lower case. ensureAutostartKeys must find it under "Apache 2.4"
        // and keep its value.
        fx.ini("apache 2.4", "true"); // another spelling of the full name
        fx.ini("Close", "false");
        fx.ini("Update", "");
        ensureAutostartKeys({"Apache 2.4", "MySQL 8"});
        QCOMPARE(readIniValue("Apache 2.4"), QString("true"));
        // A missing key is added as "false".
        QCOMPARE(readIniValue("MySQL 8"), QString("false"));
        // The key with a blank must be found and kept, not written again in percent-encoded form.
        QVERIFY(!fx.read("/zelvo/zelvo.ini").contains("Apache%202.4"));

        const Values v = load({"Apache 2.4", "MySQL 8", "Nginx"});
        // Values follow the order of the names; "Nginx", which has no key, reads as false.
        QCOMPARE(v.autostart, (QVector<bool>{true, false, false}));
        QVERIFY(v.startup); // missing: checked
        QVERIFY(!v.close);
        // A key present with an empty value counts as unchecked, unlike a missing one.
        QVERIFY(!v.update); // present but empty
    }
};

// Builds main() without a GUI application object.
QTEST_GUILESS_MAIN(TestSettingsOptions)
#include "tst_settings_dialog.moc"
