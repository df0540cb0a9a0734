// Folder links under the install root and relocation of the configuration files.
#include "platform/platform.h"
#include "stack/globals.h"
#include "stack/config/links.h"
#include "stack/config/relocation.h"
#include "stack/shownapps.h"
#include "support/apprecord.h"
#include "support/fixture.h"

#include <QtTest>

#include <sys/stat.h>

namespace {
// php74 is the earlier default record in member order, php81 the later one.
QJsonObject twoPhpRegistry()
{
    // php74 and php81 share the php group with version strings that differ; apache is a service of
    // another group, and the tests below expect the php link to land on php81, never on apache.
    return registryOf({AppRecord("1").name("php74").fullname("PHP 7").type("app").group("php").version("7.4.30"),
                       AppRecord("2").name("php81").fullname("PHP 8").type("app").group("php").version("8.1.2"),
                       AppRecord("3").name("apache").fullname("Apache").type("service").group("webserver")});
}

// QFileInfo gives the absolute path the link points to, or an empty string when the path is not a
// symbolic link, so a failed link compares unequal to any folder.
QString linkTarget(const QString &path) { return QFileInfo(path).symLinkTarget(); }

ino_t inode(const QString &path)
{
    // Value-initialised, so if stat fails the returned inode is 0 rather than leftover stack
    // bytes.
    struct stat st
    {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}
} // namespace

class TestConfigLinks : public QObject
{
    Q_OBJECT
private slots:
    // Only php81 has a folder here, and the link must name it as the later default record.
    void phpLinkTakesTheLastDefaultRecord()
    {
        Fixture fx;
        setRootPath(fx.root() + "/my stack"); // blanks stay inside one path
        QDir().mkpath(rootPath + "/php81");
        // The registry sits at zelvo/data/apps under the root set above, the same place
        // phpLinksSurviveAMove writes it.
        fx.writeJson("/my stack/zelvo/data/apps", twoPhpRegistry());
        QVERIFY(links::linkDefaultPhp());
        QCOMPARE(linkTarget(rootPath + "/php"), rootPath + "/php81");
    }

    void brenPhpPrefersTheMarkedInstalledPhp()
    {
        Fixture fx;
        fx.registry(twoPhpRegistry());
        // Both php74 and php83 are marked, but only php74 is in the registry, so the marked
        // installed one is php74.
        fx.catalogue(QJsonObject{{"10", QJsonObject{{"softname", "php74"}, {"group_type", "php"}, {"bren_php", "1"}}},
                                 {"11", QJsonObject{{"softname", "php83"}, {"group_type", "php"}, {"bren_php", "1"}}}});
        QVERIFY(links::create_bren_php());
        QCOMPARE(linkTarget(fx.path("/bren_php")), fx.path("/php74"));

        // Marked PHP not installed: the last default record.
        fx.catalogue(QJsonObject{{"10", QJsonObject{{"softname", "php83"}, {"group_type", "php"}, {"bren_php", "1"}}}});
        QVERIFY(links::create_bren_php()); // replaces the existing link
        QCOMPARE(linkTarget(fx.path("/bren_php")), fx.path("/php81"));
    }

    // A real php folder holding a file makes linkDefaultPhp fail and leaves the file as it was.
    void linksNeverReplaceARealFolderOrUseUnsafeNames()
    {
        Fixture fx;
        fx.registry(twoPhpRegistry());
        fx.write("/php/keep.txt", "mine");
        QVERIFY(!links::linkDefaultPhp());
        QCOMPARE(fx.read("/php/keep.txt"), QByteArray("mine"));

        // A name leading out of the root and an empty link name are both refused, and neither
        // leaves a php7 link behind.
        QVERIFY(!links::create_shortcut("../outside", "php7"));
        QVERIFY(!links::create_shortcut("php74", ""));
        QVERIFY(!QFileInfo(fx.path("/php7")).isSymLink());
        QVERIFY(links::create_shortcut("php74", "php7"));
        QCOMPARE(linkTarget(fx.path("/php7")), fx.path("/php74"));
    }

    // Zelvo.exe does not exist in the fixture, so the shortcut is dangling and still counts as
    // present.
    void shellShortcutIsPresentEvenWhenDangling()
    {
        Fixture fx;
        const QString lnk = fx.path("/Zelvo.lnk");
        QVERIFY(!platform::shellShortcutExists(lnk));
        QVERIFY(platform::createShellShortcut(lnk, "Zelvo.exe"));
        QVERIFY(platform::shellShortcutExists(lnk));
    }

    void relocation_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QByteArray>("expected");
        // clang-format off
        QTest::newRow("both forms, backslashes stay")
            << QByteArray("C:/Stack/a\nc:/Stack/b\nC:\\Stack\n") << "C:/Stack" << "D:/Stack"
            << QByteArray("D:/Stack/a\nD:/Stack/b\nC:\\Stack\n");
        // Only the drive letter's case is folded: d:/Dev/Stack matches, but d:/dev/Stack differs
        // past the first letter and stays.
        QTest::newRow("every occurrence of the first letter is lowered")
            << QByteArray("d:/Dev/Stack d:/dev/Stack") << "D:/Dev/Stack" << "E:/S" << QByteArray("d:/Dev/Stack E:/S");
        // Each match is replaced once, so /a/stack becomes /a/stack2 and never /a/stack22.
        QTest::newRow("new root containing the old one")
            << QByteArray("/a/stack/x \"/a/stack\"") << "/a/stack" << "/a/stack2"
            << QByteArray("/a/stack2/x \"/a/stack2\"");
        // A match counts only when followed by a slash, quote, white space or the end: stackX,
        // -old, .bak and stack2 each continue the name, so only the last /a/stack becomes /n.
        QTest::newRow("only as a whole path")
            << QByteArray("/a/stackX/y /a/stack-old /a/stack.bak /b/a/stack2 /a/stack") << "/a/stack" << "/n"
            << QByteArray("/a/stackX/y /a/stack-old /a/stack.bak /b/a/stack2 /n");
        QTest::newRow("ended by a quote, white space or the end")
            << QByteArray("'/a/stack' \"/a/stack\"\t/a/stack\n/a/stack /a/stack") << "/a/stack" << "/n"
            << QByteArray("'/n' \"/n\"\t/n\n/n /n");
        // The match at offset 0 is followed by 's' and skipped; the one at offset 13 is followed
        // by '/' and becomes /n.
        QTest::newRow("a longer name first, the root after it")
            << QByteArray("/a/stackstack/a/stack/") << "/a/stack" << "/n" << QByteArray("/a/stackstack/n/");
        // Bytes that are not valid UTF-8 and CRLF line ends pass through unchanged.
        QTest::newRow("line ends and other bytes kept")
            << QByteArray("caf\xE9 /a/stack\r\n\xFF\r\n") << "/a/stack" << "/b" << QByteArray("caf\xE9 /b\r\n\xFF\r\n");
        // clang-format on
    }
    void relocation()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QByteArray, expected);
        QCOMPARE(config::replaceRoot(text, from, to), expected);
    }

    // A damaged or odd "path" setting rewrites nothing: today "/" or "n"
    // would put the new root in place of every slash or letter n.
    void relocationNeedsARealOldRoot_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("rewritten");
        // clang-format off
        QTest::newRow("slash") << "/" << false;
        QTest::newRow("double slash") << "//" << false;
        QTest::newRow("relative") << "n" << false;
        QTest::newRow("relative path") << "old/stack" << false;
        QTest::newRow("empty") << "" << false;
        // The text already holds /new/stack/x; a from equal to the new root, with or without a
        // trailing slash, must leave it as it is.
        QTest::newRow("the new root itself") << "/new/stack" << false;
        QTest::newRow("the new root with a trailing slash") << "/new/stack/" << false;
        // The expected file swaps every /old/stack while Listen n stays, since n is not the old
        // root.
        QTest::newRow("an old root") << "/old/stack" << true;
        // clang-format on
    }
    void relocationNeedsARealOldRoot()
    {
        QFETCH(QString, from);
        QFETCH(bool, rewritten);
        Fixture fx;
        fx.package("apache", QJsonObject{{"config_paths", QJsonArray{"/apache/a.conf"}}});
        const QByteArray text = "Root /old/stack/www\nListen n\n\"/new/stack/x\"\n";
        fx.write("/apache/a.conf", text);
        ShownApps apps;
        // The shown list is filled by hand, with shownCount matching its one name.
        apps.shownNames = {"apache"};
        apps.shownCount = 1;
        config::setAllAppConfig(apps, from, "/new/stack");
        QCOMPARE(fx.read("/apache/a.conf"), rewritten ? QByteArray(text).replace("/old/stack", "/new/stack") : text);
    }

    // The PHP folder links still lead to their PHP after the whole
    // installation has moved to another folder.
    void phpLinksSurviveAMove()
    {
        Fixture fx;
        setRootPath(fx.root() + "/before");
        QDir().mkpath(rootPath + "/php81");
        QDir().mkpath(rootPath + "/php74");
        fx.write("/before/php81/which.txt", "php81");
        fx.write("/before/php74/which.txt", "php74");
        fx.writeJson("/before/zelvo/data/apps", twoPhpRegistry());
        // The catalogue marks php74, so bren_php should lead there and not to the default php81.
        fx.writeJson("/before/zelvo/json/zelvo_apps.json",
                     QJsonObject{{"10", QJsonObject{{"softname", "php74"}, {"group_type", "php"}, {"bren_php", "1"}}}});
        QVERIFY(links::linkDefaultPhp());
        QVERIFY(links::create_bren_php());
        QVERIFY(links::create_shortcut("php74", "php7"));

        // After the rename the old paths no longer exist, so reading which.txt through each link
        // works only if the links resolve inside the moved tree.
        QVERIFY(QDir().rename(fx.path("/before"), fx.path("/after")));
        setRootPath(fx.path("/after"));
        QCOMPARE(fx.read("/after/php/which.txt"), QByteArray("php81"));
        QCOMPARE(fx.read("/after/bren_php/which.txt"), QByteArray("php74"));
        QCOMPARE(fx.read("/after/php7/which.txt"), QByteArray("php74"));
        // The canonical path proves that php resolves to php81 in the new place, not merely to
        // some folder holding a file of that name.
        QCOMPARE(QFileInfo(fx.path("/after/php")).canonicalFilePath(), fx.path("/after/php81"));
    }

    void setAllAppConfigRewritesOnlyListedFilesThatHoldTheOldRoot()
    {
        Fixture fx;
        fx.package("apache", QJsonObject{{"config_paths", QJsonArray{"/apache/a.conf", "/apache/b.conf"}}});
        // mysql has no config_paths and is listed first, so an app without files must not stop
        // apache's files from being rewritten.
        fx.package("mysql", QJsonObject{});
        fx.write("/apache/a.conf", "Root /old/stack/www\n");
        fx.write("/apache/b.conf", "nothing here\n");
        fx.write("/apache/c.conf", "/old/stack\n");
        // An unchanged inode shows b.conf, which lacks the old root, was not replaced by a newly
        // created file.
        const ino_t untouched = inode(fx.path("/apache/b.conf"));
        ShownApps apps;
        apps.shownNames = {"mysql", "apache"};
        apps.shownCount = 2;
        config::setAllAppConfig(apps, "/old/stack", "/new/stack");
        QCOMPARE(fx.read("/apache/a.conf"), QByteArray("Root /new/stack/www\n"));
        QCOMPARE(inode(fx.path("/apache/b.conf")), untouched);
        // c.conf holds the old root but is not in config_paths, so it keeps it.
        QCOMPARE(fx.read("/apache/c.conf"), QByteArray("/old/stack\n"));
    }
};

QTEST_GUILESS_MAIN(TestConfigLinks)
#include "tst_config_links.moc"
