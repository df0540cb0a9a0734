// The PHP extensions of a package: the line patterns, the php.ini edits and
// the editor's reading and writing of php.ini, in an order PHP can load.
#include "stack/globals.h"
#include "stack/config/phpextensions.h"
#include "stack/config/sharedobject.h"
#include "support/fixture.h"
#include "support/stackapps.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

using namespace phpext;

namespace {
// Builds the package description the Editor reads for "php". conf_path and dir are taken inside
// the fixture root, since pathsOutsideTheRootAreRefused expects "/../outside" and a link out of
// the root to be refused. The two patterns give the checked and the unchecked line forms. The
// defaults put php.ini at /php/php.ini and the libraries in /php/ext.
QJsonObject phpInfo(const QString &confPath = "/php/php.ini", const QString &dir = "/php/ext")
{
    return {{"conf_path", confPath},
            {"dir", dir},
            {"check_extension", "*extension=*"},
            {"uncheck_extension", "*;extension=*"},
            {"extension_path", "/php/ext"}};
}

using stackapps::machinePhp;

// The modules the machine's PHP loads with the fixture's php.ini, and its
// warnings; the file follows when the run fails.
QString phpModules(const Fixture &fx, const QString &php)
{
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An empty PHP_INI_SCAN_DIR stops PHP from reading extra ini files, so only the file passed
    // with -c decides what loads.
    env.insert("PHP_INI_SCAN_DIR", "");
    run.setProcessEnvironment(env);
    // Warnings go to stderr. Merging the channels puts them in the same text that callers search
    // for "Warning".
    run.setProcessChannelMode(QProcess::MergedChannels);
    // "-m" prints one module name per line, which is why callers look for "\nname\n" rather than a
    // bare substring.
    run.start(php, {"-c", fx.path("/php/php.ini"), "-m"});
    if (!run.waitForFinished(60000))
        return "php did not finish\n" + fx.read("/php/php.ini");
    return QString::fromLocal8Bit(run.readAll());
}

// Keeps the libraries whose enabled flag equals the argument, in the order the editor returned
// them, so the tests below also check that order.
QStringList names(const QVector<Library> &libs, bool enabled)
{
    QStringList out;
    for (const Library &l : libs) {
        if (l.enabled == enabled)
            out << l.name;
    }
    return out;
}
} // namespace

class TestPhpExtensions : public QObject
{
    Q_OBJECT
private slots:
    // The rows define the pattern language. A pattern matches anywhere in the line. '*', '?',
    // '[...]' and '[!...]' work as in shell globs, case matters, and '.' is a plain character.
    void wildcard_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("match");
        // clang-format off
        QTest::newRow("anywhere in the line") << "extension=" << "; extension=php_gd2.dll" << true;
        // The leading star lets ";extension=" follow any text, here "x".
        QTest::newRow("star") << "*;extension=*" << "x;extension=php_gd2.dll" << true;
        // The star may match nothing, but the literal ";extension=" still has to appear, and this
        // line has no ';'.
        QTest::newRow("star needs the text") << "*;extension=*" << "extension=php_gd2.dll" << false;
        QTest::newRow("question mark") << "ext?nsion" << "extension=a" << true;
        QTest::newRow("set") << "[;#]extension" << "#extension=a" << true;
        // The only place "extension" occurs is preceded by ';', and the set excludes ';', so
        // nothing matches.
        QTest::newRow("negated set") << "[!;]extension" << ";extension=a" << false;
        QTest::newRow("case matters") << "Extension" << "extension=a" << false;
        // As a regular expression '.' would match the '_' in "php_ini". Here it has to be a
        // literal dot.
        QTest::newRow("dot is plain") << "php.ini" << "php_ini" << false;
        QTest::newRow("empty matches every line") << "" << "anything" << true;
        // clang-format on
    }
    void wildcard()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, line);
        QFETCH(bool, match);
        // wildcard returns a QRegularExpression. hasMatch is true for a match at any position,
        // which is what the unanchored rows rely on.
        QCOMPARE(phpext::wildcard(pattern).match(line).hasMatch(), match);
    }

    // An unmentioned name is added as "\n" plus its line at the end of the content, with no
    // trailing newline. "a\n" becomes "a\n\nextension=php_curl.dll", and "a" becomes
    // "a\n;extension=php_curl.dll". Lines that exist are edited in place, and their "\r\n" endings
    // are kept.
    void edit_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("on");
        QTest::addColumn<QStringList>("off");
        QTest::addColumn<QByteArray>("expected");
        // clang-format off
        QTest::newRow("enable every disabled line") << QByteArray(";extension=php_gd2.dll\r\nx\r\n;extension=php_gd2.dll\r\n") << QStringList{"php_gd2.dll"} << QStringList() << QByteArray("extension=php_gd2.dll\r\nx\r\nextension=php_gd2.dll\r\n");
        QTest::newRow("enable an unmentioned one") << QByteArray("a\n") << QStringList{"php_curl.dll"} << QStringList() << QByteArray("a\n\nextension=php_curl.dll");
        QTest::newRow("enable an enabled one") << QByteArray("extension=php_curl.dll\n") << QStringList{"php_curl.dll"} << QStringList() << QByteArray("extension=php_curl.dll\n");
        QTest::newRow("disable an enabled one") << QByteArray("extension=php_curl.dll\n") << QStringList() << QStringList{"php_curl.dll"} << QByteArray(";extension=php_curl.dll\n");
        QTest::newRow("disable an unmentioned one") << QByteArray("a") << QStringList() << QStringList{"php_curl.dll"} << QByteArray("a\n;extension=php_curl.dll");
        // Asked to disable a name that has both an enabled and a disabled line, the editor is
        // expected to leave the content exactly as it was.
        QTest::newRow("disable keeps both forms") << QByteArray("extension=php_x.dll\n;extension=php_x.dll\n") << QStringList() << QStringList{"php_x.dll"} << QByteArray("extension=php_x.dll\n;extension=php_x.dll\n");
        // With no Zend names passed, a zend_extension line does not count as a mention of the
        // library, so a plain extension line is appended instead.
        QTest::newRow("zend_extension left alone, off") << QByteArray("zend_extension=php_opcache.dll\n") << QStringList() << QStringList{"php_opcache.dll"} << QByteArray("zend_extension=php_opcache.dll\n\n;extension=php_opcache.dll");
        QTest::newRow("zend_extension left alone, on") << QByteArray(";zend_extension=php_opcache.dll\n") << QStringList{"php_opcache.dll"} << QStringList() << QByteArray(";zend_extension=php_opcache.dll\n\nextension=php_opcache.dll");
        // Bytes above ASCII on the untouched lines must come back byte for byte, while the line
        // between them is edited.
        QTest::newRow("bytes of other encodings kept") << QByteArray("\xe9t\xe9\n;extension=php_a.dll\n\xff") << QStringList{"php_a.dll"} << QStringList() << QByteArray("\xe9t\xe9\nextension=php_a.dll\n\xff");
        // clang-format on
    }
    void edit()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, on);
        QFETCH(QStringList, off);
        QFETCH(QByteArray, expected);
        // The three-argument call passes no needs and no Zend names. editZendExtensions and
        // editInLoadOrder test those arguments.
        QCOMPARE(phpext::edit(content, on, off), expected);
    }

    // A Zend extension (opcache.so here) is switched by its own key,
    // "zend_extension=", beside the others' "extension=" lines.
    void editZendExtensions_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("on");
        QTest::addColumn<QStringList>("off");
        QTest::addColumn<QByteArray>("expected");
        // clang-format off
        QTest::newRow("off") << QByteArray("extension=a.so\nzend_extension=opcache.so\n") << QStringList() << QStringList{"opcache.so"} << QByteArray("extension=a.so\n;zend_extension=opcache.so\n");
        QTest::newRow("on") << QByteArray(";zend_extension=opcache.so\n") << QStringList{"opcache.so"} << QStringList() << QByteArray("zend_extension=opcache.so\n");
        // An unmentioned Zend library is appended the usual way ("\n" plus the line), but under
        // its own key.
        QTest::newRow("on, unmentioned") << QByteArray("extension=b.so\n") << QStringList{"opcache.so"} << QStringList() << QByteArray("extension=b.so\n\nzend_extension=opcache.so");
        // a.so is enabled in place with "extension=", and only opcache.so gets "zend_extension=".
        QTest::newRow("the others keep their key") << QByteArray(";extension=a.so\n") << QStringList{"a.so", "opcache.so"} << QStringList() << QByteArray("extension=a.so\n\nzend_extension=opcache.so");
        // clang-format on
    }
    void editZendExtensions()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, on);
        QFETCH(QStringList, off);
        QFETCH(QByteArray, expected);
        // This needs entry only touches the "on, unmentioned" row: b.so is enabled and needs a.so,
        // and the expected output shows the appended opcache line is unaffected by it.
        const QHash<QString, QStringList> needs{{"b.so", {"a.so"}}};
        // The fifth argument lists the libraries written with the zend_extension key.
        QCOMPARE(phpext::edit(content, on, off, needs, {"opcache.so"}), expected);
    }

    // Libraries that take symbols from others (needs: library -> what it
    // needs): what the editor enables ends up after what it needs.
    void editInLoadOrder_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("on");
        QTest::addColumn<QStringList>("off");
        QTest::addColumn<QByteArray>("expected");
        // clang-format off
        QTest::newRow("added before its user") << QByteArray("a=1\nextension=b.so\n") << QStringList{"a.so"} << QStringList() << QByteArray("a=1\nextension=a.so\nextension=b.so\n");
        // A user that is only present as a disabled line still sets the place of the new line. The
        // new line takes the file's "\r\n" ending.
        QTest::newRow("added before a disabled user") << QByteArray(";extension=b.so\r\n") << QStringList{"a.so"} << QStringList() << QByteArray("extension=a.so\r\n;extension=b.so\r\n");
        // c.so needs a.so through b.so, which is absent from the file, and that is enough to put
        // a.so above c.so.
        QTest::newRow("added before a user through another") << QByteArray("x\nextension=c.so\n") << QStringList{"a.so"} << QStringList() << QByteArray("x\nextension=a.so\nextension=c.so\n");
        // The user line has spaces, quotes, no ".so" and a trailing comment, and is still
        // recognised as b.so. The inserted line uses the plain form.
        QTest::newRow("user written without .so") << QByteArray("extension = \"b\" ; mine\n") << QStringList{"a.so"} << QStringList() << QByteArray("extension=a.so\nextension = \"b\" ; mine\n");
        // a.so's disabled line came after its enabled user. That line is removed, and the enabled
        // line goes above b.so, ending in "\n" like the line it precedes.
        QTest::newRow("enabled after its user moves up") << QByteArray("extension=b.so\n;extension=a.so") << QStringList{"a.so"} << QStringList() << QByteArray("extension=a.so\nextension=b.so\n");
        QTest::newRow("user enabled after it stays") << QByteArray("extension=a.so\n;extension=b.so\n") << QStringList{"b.so"} << QStringList() << QByteArray("extension=a.so\nextension=b.so\n");
        // With an empty file, both lines are appended in need order (a before b), whatever order
        // the boxes were ticked in.
        QTest::newRow("both ticked in the wrong order") << QByteArray("") << QStringList{"b.so", "a.so"} << QStringList() << QByteArray("\nextension=a.so\nextension=b.so");
        // Only c.so changes, and it is appended. The disabled b.so line above the enabled a.so is
        // left where it is, since a disabled line loads nothing.
        QTest::newRow("a disabled line is not moved") << QByteArray(";extension=b.so\nextension=a.so\n") << QStringList() << QStringList{"c.so"} << QByteArray(";extension=b.so\nextension=a.so\n\n;extension=c.so");
        // x and y need each other, so no order can satisfy both. y.so is simply enabled where its
        // line stands.
        QTest::newRow("a cycle stays as it is") << QByteArray("extension=x.so\n;extension=y.so\n") << QStringList{"y.so"} << QStringList() << QByteArray("extension=x.so\nextension=y.so\n");
        // clang-format on
    }
    void editInLoadOrder()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, on);
        QFETCH(QStringList, off);
        QFETCH(QByteArray, expected);
        const QHash<QString, QStringList> needs{
                {"b.so", {"a.so"}}, {"c.so", {"b.so"}}, {"x.so", {"y.so"}}, {"y.so", {"x.so"}}};
        QCOMPARE(phpext::edit(content, on, off, needs), expected);
    }

    // The machine's own extension libraries: which needs which comes from
    // their symbols, and a file cut anywhere is read without harm.
    void libraryNeedsFromTheirSymbols()
    {
        // machinePhp() pairs the machine's php program (first, run by phpModules) with its
        // extension folder (second).
        const QString dir = machinePhp().second;
        if (!QFile::exists(dir + "/mysqli.so") || !QFile::exists(dir + "/pdo_mysql.so"))
            QSKIP("needs Debian's php-mysql");
        // Only the listed names are considered. The result has entries only for the libraries that
        // need another listed library, which is why mysqlnd.so, pdo.so and ctype.so must be
        // absent.
        const QHash<QString, QStringList> needs =
                libraryNeeds(dir, {"ctype.so", "mysqli.so", "mysqlnd.so", "pdo.so", "pdo_mysql.so"});
        QCOMPARE(needs.value("mysqli.so"), QStringList{"mysqlnd.so"});
        // pdo_mysql.so needs two libraries, and the list is compared in exactly this order.
        QCOMPARE(needs.value("pdo_mysql.so"), (QStringList{"mysqlnd.so", "pdo.so"}));
        QVERIFY(!needs.contains("mysqlnd.so") && !needs.contains("ctype.so") && !needs.contains("pdo.so"));

        QFile f(dir + "/mysqli.so");
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray whole = f.readAll();
        // The full, uncut file must read successfully, and mysqli.so must leave
        // mysqlnd_global_stats undefined while defining get_module. That undefined symbol is what
        // ties mysqli.so to mysqlnd.so above.
        const sharedobject::Symbols full = sharedobject::dynamicSymbols(whole);
        QVERIFY(full.read && full.undefined.contains("mysqlnd_global_stats") && full.defined.contains("get_module"));
        // Cut anywhere (every byte of the headers, then in steps, every byte of
        // the end): all of the symbols or none of them.
        for (int size = 0; size < whole.size(); size += size < 4096 || size > whole.size() - 256 ? 1 : 4093) {
            const sharedobject::Symbols cut = sharedobject::dynamicSymbols(whole.left(size));
            // A cut either fails to read or gives exactly the full sets. If partial symbols come
            // back, the test fails and prints the size that produced them.
            QVERIFY2(!cut.read || (cut.undefined == full.undefined && cut.defined == full.defined),
                     qPrintable(QString::number(size)));
        }
        // Overwriting a run of bytes near the start with 0xff must make the reader refuse the
        // whole file rather than return symbols.
        QByteArray scrambled = whole;
        for (int i = 0x20; i < 0x40; ++i)
            scrambled[i] = char(0xff);
        QVERIFY(!sharedobject::dynamicSymbols(scrambled).read);
        QVERIFY(!sharedobject::dynamicSymbols(QByteArray("not a shared object")).read);
    }

    // A dependent pair ticked in either order, or fixed in a php.ini of the
    // wrong order: PHP loads both without a warning.
    void dependentPairLoads_data()
    {
        QTest::addColumn<QByteArray>("ini");
        // Each inner list is one Apply: a separate Editor that saves with those boxes ticked. Two
        // lists mean two saves in sequence.
        QTest::addColumn<QList<QStringList>>("applies");
        QTest::newRow("mysqli, then mysqlnd") << QByteArray() << QList<QStringList>{{"mysqli.so"}, {"mysqlnd.so"}};
        QTest::newRow("mysqlnd, then mysqli") << QByteArray() << QList<QStringList>{{"mysqlnd.so"}, {"mysqli.so"}};
        QTest::newRow("both in one Apply")
                << QByteArray() << QList<QStringList>{{"pdo_mysql.so", "mysqli.so", "pdo.so", "mysqlnd.so"}};
        // The file already has mysqli enabled above a disabled mysqlnd. Enabling mysqlnd has to
        // move it above mysqli, as in editInLoadOrder's "enabled after its user moves up".
        QTest::newRow("php.ini in the wrong order")
                << QByteArray("extension=mysqli.so\n;extension=mysqlnd.so\n") << QList<QStringList>{{"mysqlnd.so"}};
    }
    void dependentPairLoads()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QList<QStringList>, applies);
        const QPair<QString, QString> php = machinePhp();
        if (!QFile::exists(php.second + "/mysqli.so") || !QFile::exists(php.second + "/pdo_mysql.so"))
            QSKIP("needs Debian's php-cli and php-mysql");
        Fixture fx;
        fx.package("php", phpInfo());
        // The machine's real libraries are copied into the fixture, so the editor reads their
        // symbols and PHP loads these copies.
        QVERIFY(QDir().mkpath(fx.path("/php/ext")));
        for (const char *lib : {"mysqli.so", "mysqlnd.so", "pdo.so", "pdo_mysql.so"})
            QVERIFY(QFile::copy(php.second + "/" + lib, fx.path(QString("/php/ext/") + lib)));
        // extension_dir holds the absolute fixture path, so the PHP run by phpModules loads from
        // the copies. The row's own lines follow it.
        fx.write("/php/php.ini", "extension_dir = \"" + fx.path("/php/ext").toUtf8() + "\"\n" + ini);
        for (const QStringList &ticked : applies) {
            // A fresh Editor for each Apply reads php.ini again through setup, so every save
            // starts from the file the previous one wrote.
            Editor e("php");
            e.setup();
            QVERIFY(e.save(ticked, {}));
        }
        const QString out = phpModules(fx, php.first);
        // The failure message shows PHP's output together with the php.ini that produced it.
        QVERIFY2(!out.contains("Warning") && out.contains("\nmysqli\n") && out.contains("\nmysqlnd\n"),
                 qPrintable(out + fx.read("/php/php.ini")));
    }

    // Which boxes follow one (needs: library -> what it needs; c needs a
    // through b; x and y need each other). ticked: the boxes ticked before.
    void following_data()
    {
        // needs: b needs a, c needs b, d needs a, and x and y need each other. followed lists the
        // other boxes that change along with box. The box itself is never in that list.
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QStringList>("followed");
        const QStringList all{"a.so", "b.so", "c.so", "d.so", "e.so"};
        // clang-format off
        QTest::newRow("untick takes every ticked user") << all << "a.so" << false << QStringList{"b.so", "c.so", "d.so"};
        // c follows a even though b, the link between them, is not ticked: users are followed
        // through unticked boxes as well.
        QTest::newRow("untick, a user through another") << QStringList{"a.so", "c.so"} << "a.so" << false << QStringList{"c.so"};
        QTest::newRow("untick leaves what it needs") << all << "b.so" << false << QStringList{"c.so"};
        QTest::newRow("untick one nothing needs") << all << "c.so" << false << QStringList();
        // Ticking c pulls in both b and a. The list is compared in box order, a before b.
        QTest::newRow("tick takes what it needs") << QStringList() << "c.so" << true << QStringList{"a.so", "b.so"};
        QTest::newRow("tick, the rest already ticked") << QStringList{"a.so"} << "c.so" << true << QStringList{"b.so"};
        QTest::newRow("tick one that needs nothing") << QStringList() << "a.so" << true << QStringList();
        // Ticking b takes a, which b needs, but not c or d, which only use what b and a provide.
        QTest::newRow("tick leaves the users") << QStringList() << "b.so" << true << QStringList{"a.so"};
        // In a cycle, unticking x takes y. The cycle does not make x follow itself.
        QTest::newRow("cycle, untick") << QStringList{"x.so", "y.so"} << "x.so" << false << QStringList{"y.so"};
        QTest::newRow("cycle, tick") << QStringList() << "y.so" << true << QStringList{"x.so"};
        // clang-format on
    }
    void following()
    {
        QFETCH(QStringList, ticked);
        QFETCH(QString, box);
        QFETCH(bool, on);
        QFETCH(QStringList, followed);
        const QHash<QString, QStringList> needs{
                {"b.so", {"a.so"}}, {"c.so", {"b.so"}}, {"d.so", {"a.so"}}, {"x.so", {"y.so"}}, {"y.so", {"x.so"}}};
        QVector<Library> boxes;
        // The boxes are always a to e, then x and y, in this order. Each one is ticked when the
        // row lists it.
        for (const char *lib : {"a.so", "b.so", "c.so", "d.so", "e.so", "x.so", "y.so"})
            boxes.append({lib, ticked.contains(lib)});
        // following(boxes, needs, box, on) returns the boxes that must change to on together with
        // box. Boxes already in that state are left out of the result.
        QCOMPARE(phpext::following(boxes, needs, box, on), followed);
    }

    void followingLine_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QStringList>("followed");
        QTest::addColumn<QString>("line");
        // clang-format off
        QTest::newRow("none") << false << QStringList() << "";
        QTest::newRow("one unticked") << false << QStringList{"mysqli.so"} << "mysqli.so also unticked: it needs mysqlnd.so";
        QTest::newRow("two unticked") << false << QStringList{"mysqli.so", "pdo_mysql.so"} << "mysqli.so, pdo_mysql.so also unticked: they need mysqlnd.so";
        QTest::newRow("one ticked") << true << QStringList{"pdo.so"} << "pdo.so also ticked: mysqlnd.so needs it";
        QTest::newRow("two ticked") << true << QStringList{"a.so", "b.so"} << "a.so, b.so also ticked: mysqlnd.so needs them";
        // clang-format on
    }
    void followingLine()
    {
        QFETCH(bool, on);
        QFETCH(QStringList, followed);
        QFETCH(QString, line);
        QCOMPARE(phpext::followingLine("mysqlnd.so", on, followed), line);
    }

    // The machine's MySQL libraries: the boxes that follow one, as the editor
    // learns them from the files, and php.ini saved with them loads without
    // a warning, with the modules expected.
    void followingOnTheMachinesLibraries_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QStringList>("followed");
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<QStringList>("notLoaded");
        // All five libraries start enabled, in this order, each on its own line after
        // extension_dir.
        const QByteArray all = "extension=mysqlnd.so\nextension=mysqli.so\nextension=pdo.so\nextension=pdo_mysql.so\n"
                               "extension=ctype.so\n";
        // Module names are as php -m prints them, so pdo.so shows up as "PDO". ctype has nothing
        // to do with MySQL and stays loaded.
        QTest::newRow("untick mysqlnd") << all << "mysqlnd.so" << false << QStringList{"mysqli.so", "pdo_mysql.so"}
                                        << QStringList{"PDO", "ctype"} << QStringList{"mysqlnd", "mysqli", "pdo_mysql"};
        QTest::newRow("untick pdo") << all << "pdo.so" << false << QStringList{"pdo_mysql.so"}
                                    << QStringList{"mysqlnd", "mysqli"} << QStringList{"PDO", "pdo_mysql"};
        // Every line starts disabled. Ticking pdo_mysql.so brings mysqlnd.so and pdo.so, but not
        // mysqli.so.
        QTest::newRow("tick pdo_mysql") << QByteArray(all).replace("extension=", ";extension=") << "pdo_mysql.so"
                                        << true << QStringList{"mysqlnd.so", "pdo.so"}
                                        << QStringList{"mysqlnd", "PDO", "pdo_mysql"} << QStringList{"mysqli", "ctype"};
    }
    void followingOnTheMachinesLibraries()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, box);
        QFETCH(bool, on);
        QFETCH(QStringList, followed);
        QFETCH(QStringList, loaded);
        QFETCH(QStringList, notLoaded);
        Fixture fx;
        // phpMachineExtensions prepares the fixture with the machine's listed libraries and this
        // php.ini. A non-empty result is the reason to skip.
        const QString why =
                stackapps::phpMachineExtensions(fx, "extension_dir = \"" + fx.path("/php/ext").toUtf8() + "\"\n" + ini,
                                                {"ctype.so", "mysqli.so", "mysqlnd.so", "pdo.so", "pdo_mysql.so"});
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        Editor e("php");
        // The needs compared here are the ones e.needs() learned from the real files during setup,
        // not a table written into the test.
        const QVector<Library> boxes = e.setup();
        QCOMPARE(phpext::following(boxes, e.needs(), box, on), followed);
        // The box and its followers go into a single save, as "on" or "off" depending on the row.
        const QStringList changed = QStringList{box} + followed;
        QVERIFY(on ? e.save(changed, {}) : e.save({}, changed));
        const QString out = phpModules(fx, machinePhp().first);
        // With no warning, each library that loaded found the symbols it needs. Then the modules
        // are checked by name.
        QVERIFY2(!out.contains("Warning"), qPrintable(out));
        for (const QString &m : loaded)
            QVERIFY2(out.contains("\n" + m + "\n"), qPrintable(m + " missing:\n" + out));
        for (const QString &m : notLoaded)
            QVERIFY2(!out.contains("\n" + m + "\n"), qPrintable(m + " loaded:\n" + out));
    }

    void listsTheLibrariesWithTheirState()
    {
        Fixture fx;
        fx.package("php", phpInfo());
        // The zend_extension line also matches the "*extension=*" pattern, so php_opcache.dll is
        // listed as enabled.
        fx.write("/php/php.ini", "extension=php_curl.dll\n;extension=php_gd2.dll\nzend_extension=php_opcache.dll\n");
        // other.dll and php_curl.dll.txt are expected in neither list. PHP_Mbstring.DLL is
        // expected despite its upper-case name and suffix.
        for (const char *f :
             {"php_curl.dll", "php_gd2.dll", "PHP_Mbstring.DLL", "php_opcache.dll", "other.dll", "php_curl.dll.txt"})
            fx.write(QString("/php/ext/") + f, "");
        // A folder named like a library is still listed, as disabled. A name containing a tab is
        // expected in neither list.
        QVERIFY(QDir().mkpath(fx.path("/php/ext/php_dir.dll")));
        fx.write("/php/ext/php_bad\tname.dll", "");

        Editor e("php");
        const QVector<Library> libs = e.setup();
        QCOMPARE(names(libs, true), (QStringList{"php_curl.dll", "php_opcache.dll"}));
        QCOMPARE(names(libs, false), (QStringList{"php_dir.dll", "php_gd2.dll", "PHP_Mbstring.DLL"}));
        // The first entry is php_curl.dll. A case-sensitive sort would put "PHP_Mbstring.DLL"
        // first, because 'P' sorts before 'p', so this checks that names are ordered without
        // regard to case.
        QCOMPARE(libs.first().name, QString("php_curl.dll"));
    }

    // A PHP built for this system: its libraries are shared objects named
    // without a prefix, so a name can lie inside a longer one.
    void listsTheSharedObjectsOfALinuxBuild()
    {
        Fixture fx;
        fx.package("php", phpInfo());
        // mysqli is disabled and pdo_pgsql enabled while mysqlnd sits below mysqli. pgsql.so has
        // no line of its own, but its name appears inside "pdo_pgsql.so", and it has to come out
        // disabled.
        const QByteArray ini = "extension=curl.so\n;extension=mysqli.so\nextension=pdo_pgsql.so\n"
                               ";extension=pdo_mysql.so\nextension=mysqlnd.so\n";
        fx.write("/php/php.ini", ini);
        // Zip.SO and php_gd2.dll are listed. libx.so.1 and curl.so.bak are not, since neither ends
        // in a library suffix.
        for (const char *f : {"curl.so", "mysqli.so", "pdo_pgsql.so", "pgsql.so", "pdo_mysql.so", "mysqlnd.so",
                              "Zip.SO", "php_gd2.dll", "libx.so.1", "curl.so.bak"})
            fx.write(QString("/php/ext/") + f, "");

        Editor e("php");
        const QVector<Library> libs = e.setup();
        QCOMPARE(names(libs, true), (QStringList{"curl.so", "mysqlnd.so", "pdo_pgsql.so"}));
        QCOMPARE(names(libs, false), (QStringList{"mysqli.so", "pdo_mysql.so", "pgsql.so", "php_gd2.dll", "Zip.SO"}));

        // A toggle changes the one line of its library.
        QVERIFY(e.save({"mysqli.so"}, {"curl.so"}));
        // With these empty library files nothing is reordered: the mysqli line stays above mysqlnd
        // and only the two toggled lines change.
        QCOMPARE(fx.read("/php/php.ini"), QByteArray(ini)
                                                  .replace(";extension=mysqli.so", "extension=mysqli.so")
                                                  .replace("extension=curl.so", ";extension=curl.so"));
        // A second setup reads the saved file back, so the enabled list reflects what was written.
        QCOMPARE(names(e.setup(), true), (QStringList{"mysqli.so", "mysqlnd.so", "pdo_pgsql.so"}));
    }

    void missingPhpIniIsCreatedEmpty()
    {
        Fixture fx;
        fx.package("php", phpInfo());
        fx.write("/php/ext/php_gd2.dll", "");
        Editor e("php");
        // With no php.ini, setup still lists the library as disabled, and it creates php.ini as an
        // empty file.
        QCOMPARE(names(e.setup(), false), QStringList{"php_gd2.dll"});
        QCOMPARE(fx.read("/php/php.ini"), QByteArray(""));
        QVERIFY(e.save({"php_gd2.dll"}, {}));
        // Appending to empty content follows the same "\n" plus line rule, leaving a blank first
        // line.
        QCOMPARE(fx.read("/php/php.ini"), QByteArray("\nextension=php_gd2.dll"));
    }

    void pathsOutsideTheRootAreRefused_data()
    {
        QTest::addColumn<QString>("confPath");
        QTest::addColumn<QString>("dir");
        // clang-format off
        QTest::newRow("php.ini climbs out") << "/../outside/php.ini" << "/php/ext";
        QTest::newRow("folder climbs out") << "/php/php.ini" << "/../outside";
        QTest::newRow("php.ini through a link") << "/linked/php.ini" << "/php/ext";
        QTest::newRow("folder through a link") << "/php/php.ini" << "/linked";
        // Empty conf_path and dir are refused just like paths that leave the root.
        QTest::newRow("no description paths") << "" << "";
        // clang-format on
    }
    void pathsOutsideTheRootAreRefused()
    {
        QFETCH(QString, confPath);
        QFETCH(QString, dir);
        QTemporaryDir outside;
        Fixture fx;
        // The /linked folder inside the fixture is a link to a temporary folder outside it, so the
        // link rows lead out of the root.
        QVERIFY(QFile::link(outside.path(), fx.path("/linked")));
        fx.package("php", phpInfo(confPath, dir));
        fx.write("/php/php.ini", ";extension=php_gd2.dll\n");
        fx.write("/php/ext/php_gd2.dll", "");
        // A library and a php.ini with a disabled line outside the root mean that any read or
        // write that got through would show up in the checks below.
        QFile(outside.path() + "/php_gd2.dll").open(QIODevice::WriteOnly);
        QFile ini(outside.path() + "/php.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(";extension=php_gd2.dll\n");
        ini.close();

        Editor e("php");
        // A refused description leaves the editor unusable: setup lists nothing, save fails, and
        // neither php.ini changes.
        QVERIFY(!e.usable());
        QVERIFY(e.setup().isEmpty());
        QVERIFY(!e.save({"php_gd2.dll"}, {}));
        QCOMPARE(fx.read("/php/php.ini"), QByteArray(";extension=php_gd2.dll\n"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(ini.readAll(), QByteArray(";extension=php_gd2.dll\n"));
    }

    void unreadableOrReadOnlyPhpIniIsNotRewritten()
    {
        Fixture fx;
        fx.package("php", phpInfo());
        fx.write("/php/ext/php_gd2.dll", "");
        // A folder in place of php.ini: the save must fail and leave the folder as it is.
        QVERIFY(QDir().mkpath(fx.path("/php/php.ini"))); // there, but no file to read
        Editor e("php");
        e.setup();
        QVERIFY(!e.save({"php_gd2.dll"}, {}));
        QVERIFY(QFileInfo(fx.path("/php/php.ini")).isDir());

        QVERIFY(QDir().rmdir(fx.path("/php/php.ini")));
        fx.write("/php/php.ini", ";extension=php_gd2.dll\n");
        // Read permission only: the second setup reads the file, but the save must fail and leave
        // the content unchanged.
        QFile::setPermissions(fx.path("/php/php.ini"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        e.setup();
        QVERIFY(!e.save({"php_gd2.dll"}, {}));
        QCOMPARE(fx.read("/php/php.ini"), QByteArray(";extension=php_gd2.dll\n"));
    }
};

// Runs the slots without creating a GUI application object.
QTEST_GUILESS_MAIN(TestPhpExtensions)
#include "tst_phpext.moc"
