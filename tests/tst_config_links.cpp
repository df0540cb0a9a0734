// Folder links under the install root and relocation of the configuration files.
#include "platform/platform.h"
#include "stack/globals.h"
#include "stack/links.h"
#include "stack/relocation.h"
#include "stack/shownapps.h"
#include "support/fixture.h"

#include <QtTest>

#include <sys/stat.h>

namespace {
// php74 is the earlier default record in member order, php81 the later one.
QJsonObject twoPhpRegistry()
{
    return QJsonObject{{"1", Fixture::record("1", "php74", "PHP 7", "app", "php", "1", "7.4.30")},
                       {"2", Fixture::record("2", "php81", "PHP 8", "app", "php", "1", "8.1.2")},
                       {"3", Fixture::record("3", "apache", "Apache", "service", "webserver")}};
}

QString linkTarget(const QString &path) { return QFileInfo(path).symLinkTarget(); }

ino_t inode(const QString &path)
{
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
    void phpLinkTakesTheLastDefaultRecord()
    {
        Fixture fx;
        setRootPath(fx.root() + "/my stack"); // blanks stay inside one path
        QDir().mkpath(rootPath + "/php81");
        fx.writeJson("/my stack/zelvo/data/apps", twoPhpRegistry());
        QVERIFY(links::linkDefaultPhp());
        QCOMPARE(linkTarget(rootPath + "/php"), rootPath + "/php81");
    }

    void brenPhpPrefersTheMarkedInstalledPhp()
    {
        Fixture fx;
        fx.registry(twoPhpRegistry());
        fx.catalogue(QJsonObject{{"10", QJsonObject{{"softname", "php74"}, {"group_type", "php"}, {"bren_php", "1"}}},
                                 {"11", QJsonObject{{"softname", "php83"}, {"group_type", "php"}, {"bren_php", "1"}}}});
        QVERIFY(links::create_bren_php());
        QCOMPARE(linkTarget(fx.path("/bren_php")), fx.path("/php74"));

        // Marked PHP not installed: the last default record.
        fx.catalogue(QJsonObject{{"10", QJsonObject{{"softname", "php83"}, {"group_type", "php"}, {"bren_php", "1"}}}});
        QVERIFY(links::create_bren_php()); // replaces the existing link
        QCOMPARE(linkTarget(fx.path("/bren_php")), fx.path("/php81"));
    }

    void linksNeverReplaceARealFolderOrUseUnsafeNames()
    {
        Fixture fx;
        fx.registry(twoPhpRegistry());
        fx.write("/php/keep.txt", "mine");
        QVERIFY(!links::linkDefaultPhp());
        QCOMPARE(fx.read("/php/keep.txt"), QByteArray("mine"));

        QVERIFY(!links::create_shortcut("../outside", "php7"));
        QVERIFY(!links::create_shortcut("php74", ""));
        QVERIFY(!QFileInfo(fx.path("/php7")).isSymLink());
        QVERIFY(links::create_shortcut("php74", "php7"));
        QCOMPARE(linkTarget(fx.path("/php7")), fx.path("/php74"));
    }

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
        QTest::newRow("every occurrence of the first letter is lowered")
            << QByteArray("d:/Dev/Stack d:/dev/Stack") << "D:/Dev/Stack" << "E:/S" << QByteArray("d:/Dev/Stack E:/S");
        QTest::newRow("new root containing the old one")
            << QByteArray("/a/stack/x \"/a/stack\"") << "/a/stack" << "/a/stack2"
            << QByteArray("/a/stack2/x \"/a/stack2\"");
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

    void setAllAppConfigRewritesOnlyListedFilesThatHoldTheOldRoot()
    {
        Fixture fx;
        fx.package("apache", QJsonObject{{"config_paths", QJsonArray{"/apache/a.conf", "/apache/b.conf"}}});
        fx.package("mysql", QJsonObject{});
        fx.write("/apache/a.conf", "Root /old/stack/www\n");
        fx.write("/apache/b.conf", "nothing here\n");
        fx.write("/apache/c.conf", "/old/stack\n");
        const ino_t untouched = inode(fx.path("/apache/b.conf"));
        ShownApps apps;
        apps.shownNames = {"mysql", "apache"};
        apps.shownCount = 2;
        config::setAllAppConfig(apps, "/old/stack", "/new/stack");
        QCOMPARE(fx.read("/apache/a.conf"), QByteArray("Root /new/stack/www\n"));
        QCOMPARE(inode(fx.path("/apache/b.conf")), untouched);
        QCOMPARE(fx.read("/apache/c.conf"), QByteArray("/old/stack\n"));
    }
};

QTEST_GUILESS_MAIN(TestConfigLinks)
#include "tst_config_links.moc"
