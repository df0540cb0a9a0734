// What the version pages ask of the registry and of the running processes,
// and which running app an update, or an install, stops first.
#include "stack/globals.h"
#include "stack/packages/versionpages.h"
#include "support/apprecord.h"
#include "support/fixture.h"

#include <QtTest>

class TstVersionPages : public QObject
{
    Q_OBJECT
private slots:
    void isDefaultVersion_data()
    {
        QTest::addColumn<QJsonValue>("def");
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("expected");
        // clang-format off
        QTest::newRow("active") << QJsonValue("1") << "php" << true;
        // The default flag decides alone: php82 here sits in the mysql group and still counts.
        QTest::newRow("any group counts") << QJsonValue("1") << "mysql" << true;
        QTest::newRow("not active") << QJsonValue("0") << "php" << false;
        // Only the JSON string "1" marks a default; the JSON number 1 does not.
        QTest::newRow("the number 1") << QJsonValue(1) << "php" << false;
        // clang-format on
    }
    void isDefaultVersion()
    {
        QFETCH(QJsonValue, def);
        QFETCH(QString, group);
        QFETCH(bool, expected);
        Fixture fx;
        fx.registry(registryOf({AppRecord("1").name("other").group("php").def("1"),
                                AppRecord("2").name("php82").group(group).def(def)}));
        QCOMPARE(versionpages::isDefaultVersion("php82"), expected);
        // The other record is also a default in the php group, so each check goes by the name
        // asked about. "php8" is only a prefix of the stored "php82" and is expected to be false,
        // so a name must match whole.
        QVERIFY(!versionpages::isDefaultVersion("php8"));
    }

    void appToStopBeforeUpdate_data()
    {
        // The page number indexes the pages array built in appToStopBeforeUpdate, in this column's
        // order.
        QTest::addColumn<int>("page"); // 0 Database, 1 PHP, 2 Webserver
        QTest::addColumn<QStringList>("running");
        QTest::addColumn<QString>("softname");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("stopped");
        // clang-format off
        QTest::newRow("Database: itself") << 0 << QStringList{"apache", "mysql"} << "mysql" << false << "mysql";
        // On the Database and Webserver pages, the package itself is stopped when it runs, even
        // with "php" in its name.
        QTest::newRow("Database: a php in its name too") << 0 << QStringList{"phpmysql"} << "phpmysql" << false << "phpmysql";
        QTest::newRow("Database: not running") << 0 << QStringList{"apache"} << "mysql" << true << "";
        QTest::newRow("Webserver: a php in its name too") << 2 << QStringList{"PHPserve"} << "PHPserve" << false << "PHPserve";
        // Updating a web server that is not running stops nothing; a different running server such
        // as apache is left alone.
        QTest::newRow("Webserver: never another server") << 2 << QStringList{"apache"} << "nginx" << true << "";
        // On the PHP page, the package itself is never the answer, even when it runs and is
        // active.
        QTest::newRow("PHP: never itself") << 1 << QStringList{"zend"} << "zend" << true << "";
        QTest::newRow("PHP: not active, nothing") << 1 << QStringList{"apache", "zend"} << "zend" << false << "";
        // On the PHP page, an active version stops a running web server. Without that server, as
        // in the row above, nothing is stopped.
        QTest::newRow("PHP: active, its web server") << 1 << QStringList{"zend", "nginx"} << "zend" << true << "nginx";
        // With both servers running, apache is chosen even though nginx is listed first. The order
        // comes from the code under test, not from the running list.
        QTest::newRow("PHP: the first web server in order") << 1 << QStringList{"nginx", "apache"} << "php8" << true << "apache";
        // clang-format on
    }
    void appToStopBeforeUpdate()
    {
        QFETCH(int, page);
        QFETCH(QStringList, running);
        QFETCH(QString, softname);
        QFETCH(bool, active);
        QFETCH(QString, stopped);
        const versionpages::PageParams *pages[] = {&versionpages::database(), &versionpages::php(),
                                                   &versionpages::webserver()};
        QCOMPARE(versionpages::appToStopBeforeUpdate(*pages[page], running, softname, active), stopped);
    }

    // The stop an install or an update asks for on the applications manager's
    // page of a group and on a version page, the default PHP read from the registry.
    void appToStopFirst_data()
    {
        // Index 3 is packagePage("php"), the last element of the pages array in appToStopFirst.
        QTest::addColumn<int>("page"); // 0 Database, 1 PHP, 2 Webserver, 3 the manager's page
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("running");
        QTest::addColumn<QString>("softname");
        QTest::addColumn<QString>("stopped");
        // clang-format off
        QTest::newRow("manager: an install stops the package") << 3 << "install" << QStringList{"apache"} << "apache" << "apache";
        // phpx is not in the fixture registry, so it is not the default PHP. An update of it on
        // the manager's page stops nothing.
        QTest::newRow("manager: a php name aside") << 3 << "update" << QStringList{"phpx"} << "phpx" << "";
        // php82 is the default in the fixture registry, so updating it on the manager's page stops
        // its running web server, nginx.
        QTest::newRow("manager: the default PHP's server") << 3 << "update" << QStringList{"nginx", "php82"} << "php82" << "nginx";
        // The same package and running list as the next row: on the Webserver page, only an update
        // stops the package, not an install.
        QTest::newRow("Webserver: an install stops nothing") << 2 << "install" << QStringList{"apache"} << "apache" << "";
        QTest::newRow("Webserver: an update stops the package") << 2 << "update" << QStringList{"apache"} << "apache" << "apache";
        QTest::newRow("PHP: the active version's server") << 1 << "update" << QStringList{"apache", "php82"} << "php82" << "apache";
        // php74 is stored with def "0", so it is not active and its server keeps running.
        QTest::newRow("PHP: not active") << 1 << "update" << QStringList{"apache"} << "php74" << "";
        // clang-format on
    }
    void appToStopFirst()
    {
        QFETCH(int, page);
        QFETCH(QString, type);
        QFETCH(QStringList, running);
        QFETCH(QString, softname);
        QFETCH(QString, stopped);
        Fixture fx;
        // php82 is the only default here. The rows for php82 and php74 depend on this split.
        fx.registry(registryOf({AppRecord("1").name("php74").group("php").def("0"),
                                AppRecord("2").name("php82").group("php").def("1")}));
        const versionpages::PageParams pages[] = {versionpages::database(), versionpages::php(),
                                                  versionpages::webserver(), versionpages::packagePage("php")};
        QCOMPARE(versionpages::appToStopFirst(pages[page], type, running, softname), stopped);
    }

    void isAppRunning_data()
    {
        QTest::addColumn<QJsonObject>("info");
        QTest::addColumn<bool>("expected");
        // clang-format off
        QTest::newRow("no description") << QJsonObject() << true;
        QTest::newRow("no process named") << QJsonObject{{"type", "service"}} << true;
        // A named process that is not running makes the answer false.
        QTest::newRow("a process that does not run") << QJsonObject{{"type", "service"}, {"process", QJsonArray{"zelvo-none.exe"}}} << false;
        // A description of type "app" is never running, even without a process list.
        QTest::newRow("an app never counts") << QJsonObject{{"type", "app"}} << false;
        // clang-format on
    }
    void isAppRunning()
    {
        QFETCH(QJsonObject, info);
        QFETCH(bool, expected);
        Fixture fx;
        // The "no description" row writes no file at all, so it tests a missing description, not
        // an empty one.
        if (!info.isEmpty())
            fx.package("pkg", info);
        QCOMPARE(versionpages::isAppRunning("pkg"), expected);
    }
};

QTEST_MAIN(TstVersionPages)
#include "tst_versionpages.moc"
