// A removal as each page runs it, without a window: which running app goes
// first, which autostart key goes with the record, which database data a
// folder holds, and an owner that goes while the walk runs.
#include "stack/globals.h"
#include "stack/packages/databases.h"
#include "stack/packages/removal.h"
#include "stack/registry.h"
#include "stack/settings.h"
#include "support/apprecord.h"
#include "support/fixture.h"
#include "support/heldpool.h"
#include "support/logcapture.h"

#include <QtTest>

Q_DECLARE_METATYPE(removal::PageRules)

namespace {
// An installed database server whose softname and fullname differ, with an
// autostart key under each name, and a folder holding a link to a folder
// outside the root.
struct Installed
{
    Fixture fx;
    QTemporaryDir outside;

    Installed()
    {
        fx.registry(registryOf({AppRecord("7").name("maria").fullname("MariaDB Server").group("mysql").def("0"),
                                AppRecord("8").name("mysql").fullname("MySQL").group("mysql")}));
        fx.ini("MARIA", "true");
        fx.ini("mariadb server", "true");
        fx.package("maria", QJsonObject{{"pid", "/maria/data/maria.pid"}});
        for (const char *f : {"/maria/bin/mysqld.exe", "/maria/my.ini", "/maria/data/ibdata"})
            fx.write(f, "x");
        QFile keep(outside.filePath("keep.txt"));
        if (keep.open(QIODevice::WriteOnly))
            keep.write("keep");
        QFile::link(outside.path(), fx.path("/maria/data/elsewhere"));
    }

    removal::Target target(const removal::PageRules &rules) const
    {
        return {removal::packageFolder("maria"), "7", removal::autostartKey(rules, "maria", "MariaDB Server"),
                "MariaDB Server"};
    }
};
} // namespace

class TestVersionRemoval : public QObject
{
    Q_OBJECT
private slots:
    void pagesDiffer_data()
    {
        QTest::addColumn<removal::PageRules>("rules");
        QTest::addColumn<bool>("stops");
        QTest::addColumn<bool>("softnameKeyStays");
        QTest::addColumn<bool>("fullnameKeyStays");
        // clang-format off
        QTest::newRow("package page") << removal::kPackagePage   << true  << true  << false;
        QTest::newRow("Database")     << removal::kDatabasePage  << true  << false << true;
        QTest::newRow("PHP")          << removal::kPhpPage       << false << true  << true;
        QTest::newRow("Webserver")    << removal::kWebserverPage << true  << true  << false;
        // clang-format on
    }
    void pagesDiffer()
    {
        QFETCH(removal::PageRules, rules);
        QFETCH(bool, stops);
        QFETCH(bool, softnameKeyStays);
        QFETCH(bool, fullnameKeyStays);
        Installed in;

        runningApps.clear();
        QCOMPARE(removal::appToStop(rules, "maria"), QString());
        runningApps = {"mysql", "maria"};
        QCOMPARE(removal::appToStop(rules, "maria"), stops ? QString("maria") : QString());
        runningApps.clear();

        removal::Removal r;
        QSignalSpy walked(&r, &removal::Removal::walked);
        QSignalSpy progress(&r, &removal::Removal::progress);
        QVERIFY(r.start(in.target(rules)));
        QVERIFY(walked.wait());
        QVERIFY(removal::record(in.target(rules)));

        QVERIFY(!QFileInfo::exists(in.fx.path("/maria")) && !QFileInfo(in.fx.path("/maria")).isSymLink());
        QVERIFY(QFile::exists(in.outside.filePath("keep.txt")));
        QVERIFY(QFile::exists(in.fx.path("/packages/maria/info.json")));
        QCOMPARE(registry::read().keys(), QStringList({"8"}));
        QCOMPARE(progress.size(), 3);
        QCOMPARE(readIniValue("maria").isEmpty(), !softnameKeyStays);
        QCOMPARE(readIniValue("MariaDB Server").isEmpty(), !fullnameKeyStays);
    }

    // What a folder holds of a database server's data, asked about before it goes.
    void heldData_data()
    {
        QTest::addColumn<QByteArray>("datadir"); // in the server group of the live configuration; "" none
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("dataLinkedOut"); // "data" a link to a folder outside the root
        QTest::addColumn<QString>("folder"); // under the root; "" none
        QTest::addColumn<QStringList>("databases");
        const QStringList some{"/maria/var/shop/t.frm", "/maria/var/ibdata1"};
        // clang-format off
        QTest::newRow("its datadir")          << QByteArray("%root/maria/var") << some << false << "/maria/var" << QStringList{"shop"};
        QTest::newRow("its data folder")      << QByteArray() << QStringList{"/maria/data/ibdata1"} << false << "/maria/data" << QStringList();
        QTest::newRow("an empty data folder") << QByteArray() << QStringList{"/maria/data/"} << false << "" << QStringList();
        QTest::newRow("a datadir elsewhere")  << QByteArray("%root/www") << QStringList{"/www/shop/t.frm"} << false << "" << QStringList();
        QTest::newRow("data linked out")      << QByteArray() << QStringList() << true << "" << QStringList();
        // clang-format on
    }
    void heldData()
    {
        QFETCH(QByteArray, datadir);
        QFETCH(QStringList, files);
        QFETCH(bool, dataLinkedOut);
        QFETCH(QString, folder);
        QFETCH(QStringList, databases);
        Installed in;
        QVERIFY(QFile::remove(in.fx.path("/maria/data/ibdata")) && QFile::remove(in.fx.path("/maria/data/elsewhere")));
        QVERIFY(QDir(in.fx.path("/maria/data")).removeRecursively());
        in.fx.package("maria", QJsonObject{{"path_conf", "/maria/my.ini"}});
        if (!datadir.isEmpty())
            in.fx.write("/maria/my.ini", "[mysqld]\ndatadir=" + datadir.replace("%root", in.fx.root().toUtf8()) + "\n");
        for (const QString &f : files) {
            if (f.endsWith('/'))
                QDir().mkpath(in.fx.path(f));
            else
                in.fx.write(f, "x");
        }
        if (dataLinkedOut)
            QVERIFY(QFile::link(in.outside.path(), in.fx.path("/maria/data")));

        const databases::DataFolder held = databases::heldData("maria");
        QCOMPARE(held.folder, folder.isEmpty() ? QString() : in.fx.path(folder));
        QCOMPARE(held.databases, databases);
    }

    // The page goes while the walk runs: nothing waits for the walk, and its
    // end is recorded all the same, once.
    void ownerGoneDuringTheWalk()
    {
        Installed in;
        LogCapture log;
        {
            HeldPool pool;
            auto *r = new removal::Removal;
            QVERIFY(r->start(in.target(removal::kWebserverPage)));
            delete r;
            QVERIFY(registry::read().contains("7"));
        }
        QTRY_VERIFY(!registry::read().contains("7"));
        QTRY_COMPARE(log.lines(), QStringList({"MariaDB Server Uninstalled"}));
        QVERIFY(!QFileInfo::exists(in.fx.path("/maria")));
        QCOMPARE(readIniValue("MariaDB Server"), QString());
        QCOMPARE(readIniValue("maria"), QString("true"));
    }
};

QTEST_GUILESS_MAIN(TestVersionRemoval)
#include "tst_versionremoval.moc"
