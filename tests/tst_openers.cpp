// Which program opens a file or an address, and what it is handed: the
// configured editor or browser with the text as its one argument, or the
// desktop's opener where none is configured or the one named is not here.
#include "stack/control/openers.h"
#include "stack/settings.h"
#include "support/apprecord.h"
#include "support/fixture.h"
#include "support/logcapture.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {
// A program that writes its arguments to <itself>.args, one line each in
// hexadecimal (so blanks, quotes and line breaks survive), replaced in one
// step so that a reader never sees half of it.
QString recorder(const Fixture &fx, const QString &rel)
{
    // Each argument's bytes become one line of hex digits, because od prints them spaced and tr
    // strips the blanks and breaks. The argument "a b" is written as 612062. The lines go to a
    // .tmp file that mv puts in place in one step.
    fx.write(rel, "#!/bin/sh\n"
                  "for a in \"$@\"; do printf '%s' \"$a\" | od -An -tx1 | tr -d ' \\n'; echo; done > \"$0.args.tmp\"\n"
                  "mv \"$0.args.tmp\" \"$0.args\"\n");
    // The script gets owner read, write and execute only, so "/bin/editor" counts as an executable
    // program in programForASetting, while "/bin/readme.txt" stays without the execute bit.
    QFile::setPermissions(fx.path(rel), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return fx.path(rel);
}

QStringList recorded(const QString &program)
{
    QFile f(program + ".args");
    // "(not run)" stands for a missing .args file. A QTRY_COMPARE then keeps retrying until the
    // program has renamed its file into place.
    if (!f.open(QIODevice::ReadOnly))
        return {"(not run)"};
    QStringList args;
    // The last echo leaves an empty piece after the final '\n', which the isEmpty check drops.
    // Each other line is decoded from hex back to bytes and read as UTF-8.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty())
            args << QString::fromUtf8(QByteArray::fromHex(line));
    return args;
}

// Puts a recording "xdg-open" first on PATH for the life of the object.
struct DesktopOpener
{
    // The member initializer runs before the constructor body, so this is the PATH from before the
    // object was made.
    QByteArray oldPath = qgetenv("PATH");
    QString program;
    explicit DesktopOpener(const Fixture &fx)
    {
        program = recorder(fx, "/bin-desktop/xdg-open");
        // Prepending the folder makes this recording xdg-open the first one found, ahead of any
        // installed on the machine.
        qputenv("PATH", QFile::encodeName(fx.path("/bin-desktop")) + ":" + oldPath);
    }
    // Restores PATH even when a failed check returns from the slot early.
    ~DesktopOpener() { qputenv("PATH", oldPath); }
};

// Holds blanks, both kinds of quotes, $HOME and a semicolon. A shell would split or expand these,
// so the recorded single argument shows the text reached the program untouched.
const QString kAwkwardName = "conf dir/my \"odd\" 'file' $HOME; rm -rf x.conf";
} // namespace

class TestOpeners : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the value of a setting and what openers::program should make of it.
    void programForASetting_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("expected"); // "=" stands for the configured value itself
        // clang-format off
        QTest::newRow("empty") << "" << "xdg-open";
        QTest::newRow("executable path") << "/bin/editor" << "=";
        QTest::newRow("path not there") << "/bin/missing-editor" << "xdg-open";
        QTest::newRow("file not executable") << "/bin/readme.txt" << "xdg-open";
        QTest::newRow("name on PATH") << "sh" << "=";
        QTest::newRow("name not on PATH") << "zelvo-no-such-editor" << "xdg-open";
        // A path of another system is not an executable here, so the row expects the desktop's
        // opener.
        QTest::newRow("program of another system") << "C:\\Program Files\\Notepad++\\notepad++.exe" << "xdg-open";
        // clang-format on
    }
    void programForASetting()
    {
        QFETCH(QString, configured);
        QFETCH(QString, expected);
        Fixture fx;
        recorder(fx, "/bin/editor");
        fx.write("/bin/readme.txt", "text");
        // Rows starting with /bin/ name files under the fixture root. "/bin/editor" is the
        // executable recorder, "/bin/readme.txt" is plain text and "/bin/missing-editor" does not
        // exist.
        if (configured.startsWith("/bin/"))
            configured = fx.path(configured);
        // "=" compares against the configured value after that rewrite to an absolute path.
        QCOMPARE(openers::program(configured), expected == "=" ? configured : expected);
    }

    // Blanks, quotes and shell characters reach the program untouched, as one
    // argument; a file made absolute against the install root ("%root").
    void configuredProgramGetsTheTextAsItsOneArgument_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("editor, relative file") << "Editor2" << kAwkwardName << "%root/" + kAwkwardName;
        QTest::newRow("editor, absolute file") << "Editor2" << "/tmp/a b/\"c\".ini" << "/tmp/a b/\"c\".ini";
        QTest::newRow("browser, address") << "Browser" << "http://localhost/a b?x=\"1\"&y='2'" << "http://localhost/a b?x=\"1\"&y='2'";
        // clang-format on
    }
    void configuredProgramGetsTheTextAsItsOneArgument()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        Fixture fx;
        const QString program = recorder(fx, "/tools/prog with blank");
        // The program's own path holds a blank ("prog with blank"), so the program path must not
        // be split either.
        fx.ini(key, program);
        if (key == "Editor2")
            openers::openFile(text);
        else
            openers::openAddress(text);
        // replace changes expected in place, turning "%root" into the fixture's root before the
        // comparison.
        QTRY_COMPARE(recorded(program), QStringList{expected.replace("%root", fx.root())});
    }

    // Neither the program of the key nor the desktop's opener is here: one
    // line says what could not be opened and what to set or install.
    void nothingToOpenWithSaysWhatToDo_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("line");
        // The shared tail of both editor rows. The folder row names no setting, only xdg-utils.
        const QString editor = " (Editor2) that is on this machine, or install xdg-utils";
        // clang-format off
        QTest::newRow("file, no editor set") << "file" << "" << "Could not open %root/apache/conf/httpd.conf: set an editor" + editor;
        QTest::newRow("file, editor not here") << "file" << "notepad.exe" << "Could not open %root/apache/conf/httpd.conf: set an editor" + editor;
        QTest::newRow("address") << "address" << "" << "Could not open http://localhost/zelvo: set a browser (Browser) that is on this machine, or install xdg-utils";
        QTest::newRow("folder") << "folder" << "" << "Could not open %root/www: install xdg-utils";
        // clang-format on
    }
    void nothingToOpenWithSaysWhatToDo()
    {
        QFETCH(QString, opener);
        QFETCH(QString, setting);
        QFETCH(QString, line);
        Fixture fx;
        QVERIFY(QDir().mkpath(fx.path("/empty-bin")));
        const QByteArray oldPath = qgetenv("PATH");
        // PATH holds only an empty folder, so neither xdg-open nor a bare name like "notepad.exe"
        // can be found.
        qputenv("PATH", QFile::encodeName(fx.path("/empty-bin")));
        fx.ini("Editor2", setting);
        fx.ini("Browser", setting);
        LogCapture log;
        if (opener == "file")
            openers::openFile("apache/conf/httpd.conf");
        else if (opener == "address")
            openers::openAddress("http://localhost/zelvo");
        else
            openers::openWithDesktop(fx.root() + "/www");
        // PATH is restored before the comparison, because a failed QCOMPARE returns from the slot
        // and would leave it pointing at the empty folder.
        qputenv("PATH", oldPath);
        // Exactly one logged line is expected, with the relative file made absolute against the
        // root.
        QCOMPARE(log.lines(), QStringList{line.replace("%root", fx.root())});
    }

    // Nothing configured, or a program that is not here: the desktop's opener,
    // with a file made absolute.
    void desktopOpenerWithoutAUsableSetting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::newRow("empty") << "";
        QTest::newRow("missing program") << "/nowhere/editor.exe";
    }
    void desktopOpenerWithoutAUsableSetting()
    {
        QFETCH(QString, setting);
        Fixture fx;
        DesktopOpener desktop(fx);
        const QString oldCwd = QDir::currentPath();
        // With the working folder at the root, a name made absolute against either the root or the
        // working folder gives the same expected path.
        QDir::setCurrent(fx.root());
        fx.ini("Editor2", setting);
        fx.ini("Browser", setting);

        openers::openFile(kAwkwardName);
        QTRY_COMPARE(recorded(desktop.program), QStringList{fx.root() + "/" + kAwkwardName});
        // Removing the record makes the next check wait for what the following call writes, not
        // what an earlier call left.
        QFile::remove(desktop.program + ".args");
        openers::openAddress("http://localhost/zelvo");
        QTRY_COMPARE(recorded(desktop.program), QStringList{"http://localhost/zelvo"});
        QFile::remove(desktop.program + ".args");
        openers::openWithDesktop(fx.root() + "/www");
        QTRY_COMPARE(recorded(desktop.program), QStringList{fx.root() + "/www"});
        QDir::setCurrent(oldCwd);
    }

    // The local pages are the default web server's, addressed on the port
    // its own configuration names: Apache's Listen, Nginx's listen.
    void localAddressCarriesTheWebServersPort_data()
    {
        QTest::addColumn<QString>("server"); // the default web server, "none"
        QTest::addColumn<QByteArray>("conf"); // its configuration; "-": none
        QTest::addColumn<QString>("address");
        // clang-format off
        QTest::newRow("apache, standard port") << "apache" << QByteArray("ServerRoot x\nListen 80\n") << "http://localhost/zelvo";
        QTest::newRow("apache, other port") << "apache" << QByteArray("Listen 8080\n") << "http://localhost:8080/zelvo";
        QTest::newRow("apache, first Listen line") << "apache" << QByteArray("Listen 18081\nListen 80\n") << "http://localhost:18081/zelvo";
        QTest::newRow("apache, with an address") << "apache" << QByteArray("Listen 127.0.0.1:8081\n") << "http://localhost:8081/zelvo";
        // Port 80 is the default for http, so no port appears in the address even with an IPv6
        // address.
        QTest::newRow("apache, IPv6 address, port 80") << "apache" << QByteArray("Listen [::]:80\n") << "http://localhost/zelvo";
        // The port marked https is skipped while a plain one exists.
        QTest::newRow("apache, TLS port left out") << "apache" << QByteArray("Listen 8080\nListen 8443 https\n") << "http://localhost:8080/zelvo";
        QTest::newRow("apache, commented") << "apache" << QByteArray("# Listen 9090\n") << "http://localhost/zelvo";
        QTest::newRow("apache, no Listen line") << "apache" << QByteArray("ServerRoot x\n") << "http://localhost/zelvo";
        QTest::newRow("apache, no configuration") << "apache" << QByteArray("-") << "http://localhost/zelvo";
        // Listen lines inside the ssl blocks count as TLS. The first plain one is 80, so the later
        // 18081 does not count.
        QTest::newRow("apache, the ssl module's block") << "apache" << QByteArray("Listen 80\n<IfModule ssl_module>\n\tListen 443\n</IfModule>\n<IfModule mod_gnutls.c>\n\tListen 443\n</IfModule>\nListen 127.0.0.1:18081\n") << "http://localhost/zelvo";
        // The 8443 inside the mod_ssl block counts as TLS. The 8080 inside the !mod_ssl block
        // counts as plain.
        QTest::newRow("apache, plain Listen after an ssl block") << "apache" << QByteArray("<IfModule mod_ssl.c>\nListen 8443\n</IfModule>\n<IfModule !mod_ssl.c>\nListen 8080\n</IfModule>\n") << "http://localhost:8080/zelvo";
        // A bare 443 counts as TLS, so the first other plain port, 8080, is used.
        QTest::newRow("apache, first plain Listen") << "apache" << QByteArray("Listen 443\nListen 8080\nListen 18081\n") << "http://localhost:8080/zelvo";
        // With the protocol given as http, 443 is taken as plain and written out in the address.
        QTest::newRow("apache, 443 said to be http") << "apache" << QByteArray("Listen 443 http\n") << "http://localhost:443/zelvo";
        // Only TLS ports are listed, so the scheme becomes https and its default 443 is left out.
        QTest::newRow("apache, TLS only") << "apache" << QByteArray("Listen 443 https\n") << "https://localhost/zelvo";
        QTest::newRow("apache, TLS only, other port") << "apache" << QByteArray("<IfModule ssl_module>\nListen 8443\n</IfModule>\n") << "https://localhost:8443/zelvo";
        QTest::newRow("nginx, TLS only") << "nginx" << QByteArray("server {\n    listen 443 ssl;\n}\n") << "https://localhost/zelvo";
        QTest::newRow("nginx, TLS only, other port") << "nginx" << QByteArray("listen [::]:8443 ssl http2;\n") << "https://localhost:8443/zelvo";
        QTest::newRow("nginx, plain 443") << "nginx" << QByteArray("listen 443;\n") << "http://localhost:443/zelvo";
        QTest::newRow("nginx, listen over two lines") << "nginx" << QByteArray("server {\n    listen\n        8081;\n}\n") << "http://localhost:8081/zelvo";
        QTest::newRow("nginx, parameters on the next line") << "nginx" << QByteArray("listen 127.0.0.1:8443\n    ssl; # TLS\nlisten 8082\n  default_server;\n") << "http://localhost:8082/zelvo";
        QTest::newRow("nginx, the demo's") << "nginx" << QByteArray("http {\n    server {\n        listen 127.0.0.1:18090;\n        root \"html\";\n    }\n}\n") << "http://localhost:18090/zelvo";
        QTest::newRow("nginx, standard port") << "nginx" << QByteArray("listen 80;\n") << "http://localhost/zelvo";
        // An address with no port means the default 80.
        QTest::newRow("nginx, address alone") << "nginx" << QByteArray("listen 127.0.0.1;\n") << "http://localhost/zelvo";
        QTest::newRow("nginx, IPv6 with a parameter") << "nginx" << QByteArray("listen [::]:8082 default_server;\n") << "http://localhost:8082/zelvo";
        QTest::newRow("nginx, one line") << "nginx" << QByteArray("server { listen 8081; root html; }\n") << "http://localhost:8081/zelvo";
        QTest::newRow("nginx, first server") << "nginx" << QByteArray("server { listen 8081; }\nserver { listen 8082; }\n") << "http://localhost:8081/zelvo";
        QTest::newRow("nginx, TLS left out") << "nginx" << QByteArray("listen 443 ssl;\nlisten 8080;\n") << "http://localhost:8080/zelvo";
        QTest::newRow("nginx, commented") << "nginx" << QByteArray("# listen 9999;\nlisten 8080; # not 9090\n") << "http://localhost:8080/zelvo";
        // A unix socket has no port, so the address carries none.
        QTest::newRow("nginx, socket file") << "nginx" << QByteArray("listen unix:/run/nginx.sock;\n") << "http://localhost/zelvo";
        QTest::newRow("nginx, no configuration") << "nginx" << QByteArray("-") << "http://localhost/zelvo";
        // Without a default web server, no configuration is read, so the 8080 written to Apache's
        // file is ignored.
        QTest::newRow("no default web server") << "none" << QByteArray("Listen 8080\n") << "http://localhost/zelvo";
        // clang-format on
    }
    void localAddressCarriesTheWebServersPort()
    {
        QFETCH(QString, server);
        QFETCH(QByteArray, conf);
        QFETCH(QString, address);
        Fixture fx;
        // The row's server gets def "1" and the other gets "0". "none" makes neither the default.
        const auto isDefault = [&server](const QString &name) { return name == server ? "1" : "0"; };
        fx.registry(
                registryOf({AppRecord("1").name("apache").type("service").group("webserver").def(isDefault("apache")),
                            AppRecord("6").name("nginx").type("service").group("webserver").def(isDefault("nginx"))}));
        fx.package("apache", {{"path_conf", "/apache/conf/httpd.conf"}});
        fx.package("nginx", {{"path_conf", "/nginx/conf/nginx.conf"}});
        // The other web server listens elsewhere.
        fx.write("/apache/conf/httpd.conf", "Listen 127.0.0.1:18081\n");
        const QString file = server == "nginx" ? "/nginx/conf/nginx.conf" : "/apache/conf/httpd.conf";
        // "-" removes the file, so there is no configuration to read.
        if (conf == "-")
            QFile::remove(fx.path(file));
        else
            fx.write(file, conf);
        QCOMPARE(openers::localAddress("/zelvo"), address);
    }

    // The key is read at every call: a change in the settings counts at the next one.
    void settingReadAtEveryCall()
    {
        Fixture fx;
        DesktopOpener desktop(fx);
        const QString editor = recorder(fx, "/tools/editor");
        // Before Editor2 is written below, the desktop's opener receives the file.
        openers::openFile("/etc/a.conf");
        QTRY_COMPARE(recorded(desktop.program), QStringList{"/etc/a.conf"});
        // Writing the setting between two calls checks that the second call reads it anew.
        fx.ini("Editor2", editor);
        openers::openFile("/etc/b.conf");
        // The editor records only the second file, so the first call did not reach it.
        QTRY_COMPARE(recorded(editor), QStringList{"/etc/b.conf"});
    }
};

// Runs the slots under a QCoreApplication, without any GUI.
QTEST_GUILESS_MAIN(TestOpeners)
#include "tst_openers.moc"
