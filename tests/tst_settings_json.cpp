// Settings file, JSON reading and writing, the administrator test, versions.
#include "platform/platform.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/settings.h"
#include "stack/version.h"
#include "support/fixture.h"

#include <QSettings>
#include <unistd.h>
#include <QtTest>

class TestSettingsJson : public QObject
{
    Q_OBJECT
private slots:
    void missingKeyAndFileReadEmpty()
    {
        Fixture fx;
        QCOMPARE(readIniValue("startup"), QString());
        QVERIFY(!QFile::exists(fx.path("/zelvo/zelvo.ini")));
        QCOMPARE(writeIniValue("startup", "true"), QString());
        QCOMPARE(readIniValue("startup"), QString("true"));
    }

    void keysIgnoreCaseAndKeepFirstSpelling()
    {
        Fixture fx;
        writeIniValue("FileZilla Server", "true");
        QCOMPARE(readIniValue("filezilla server"), QString("true"));
        writeIniValue("FILEZILLA SERVER", "false");
        const QByteArray text = fx.read("/zelvo/zelvo.ini");
        QVERIFY2(text.contains("FileZilla%20Server=false"), text.constData());
        QVERIFY(!text.contains("FILEZILLA"));
        QCOMPARE(text.count("Server="), 1);
    }

    void valuesWithCommasAndHandWrittenLines()
    {
        Fixture fx;
        writeIniValue("Editor2", "/opt/edit,or/bin");
        QCOMPARE(readIniValue("Editor2"), QString("/opt/edit,or/bin"));
        fx.write("/zelvo/zelvo.ini", "[General]\ncron=off\nBrowser=/usr/bin/a,b\n");
        QCOMPARE(readIniValue("CRON"), QString("off"));
        QCOMPARE(readIniValue("browser"), QString("/usr/bin/a,b"));
    }

    void unwritableFileStillReturnsEmpty()
    {
        Fixture fx;
        QDir(fx.path("/zelvo")).removeRecursively();
        fx.write("/zelvo", "a file where the folder should be");
        QCOMPARE(writeIniValue("x", "y"), QString());
        QCOMPARE(readIniValue("x"), QString());
    }

    void vendorAddressesDefaultToHttps()
    {
        Fixture fx;
        for (const QString &u : {settings::vendorApiUrl(), settings::vendorMirrorUrl(), settings::vendorImagesUrl(),
                                 settings::vendorSiteUrl(), settings::autoInstallerUrl()})
            QVERIFY2(u.startsWith("https://"), qPrintable(u));
        writeIniValue("vendorapiurl", "http://127.0.0.1:9/");
        QCOMPARE(settings::vendorApiUrl(), QString("http://127.0.0.1:9"));
    }

    void jsonReading_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("members");
        QTest::newRow("missing") << QByteArray() << -1;
        QTest::newRow("empty") << QByteArray("") << 0;
        QTest::newRow("array") << QByteArray("[]") << 0;
        QTest::newRow("null") << QByteArray("null") << 0;
        QTest::newRow("malformed") << QByteArray("{\"a\": ") << 0;
        QTest::newRow("object") << QByteArray("{\"a\": {}, \"b\": 1}") << 2;
    }
    void jsonReading()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, members);
        Fixture fx;
        if (members >= 0)
            fx.write("/f.json", content);
        QCOMPARE(json::readObject(fx.path("/f.json")).size(), qMax(members, 0));
    }

    void jsonLookupsAndOrder()
    {
        const QJsonObject o = QJsonDocument::fromJson(R"({"9":{}, "10":{}, "100":{}, "12":{}, "3":{},
                                                         "n": 1, "s": "1", "a": "x"})")
                                      .object();
        QCOMPARE(o.keys().mid(0, 5), QStringList({"10", "100", "12", "3", "9"}));
        QCOMPARE(json::str(o, "n"), QString());
        QCOMPARE(json::str(o, "s"), QString("1"));
        QVERIFY(o.value("n") != QJsonValue("1"));
        QVERIFY(json::arr(o, "a").isEmpty());
        QVERIFY(json::obj(o, "missing").isEmpty());
    }

    void jsonWritingIsIndentedAndSorted()
    {
        Fixture fx;
        QVERIFY(json::writeObject(fx.path("/f.json"), QJsonObject{{"b", "2"}, {"a", QJsonObject{{"c", "3"}}}}));
        QCOMPARE(fx.read("/f.json"),
                 QByteArray("{\n    \"a\": {\n        \"c\": \"3\"\n    },\n    \"b\": \"2\"\n}\n"));
    }

    void recordsAreNeverWrittenOverAnUnreadableFile()
    {
        Fixture fx;
        fx.write("/zelvo/data/apps", "{\"1\": {\"name\": \"apache\"");
        QVERIFY(!json::writeRecords(fx.path("/zelvo/data/apps"), QJsonObject{}));
        QCOMPARE(fx.read("/zelvo/data/apps"), QByteArray("{\"1\": {\"name\": \"apache\""));
        fx.write("/zelvo/data/apps", "");
        QVERIFY(json::writeRecords(fx.path("/zelvo/data/apps"), QJsonObject{{"1", QJsonObject{}}}));
        QCOMPARE(json::readObject(fx.path("/zelvo/data/apps")).size(), 1);
    }

    void administratorSeam()
    {
        platform::setAdministratorOverride(false);
        QVERIFY(!platform::isAdministrator());
        platform::setAdministratorOverride(true);
        QVERIFY(platform::isAdministrator());
        platform::setAdministratorOverride(std::nullopt);
        QCOMPARE(platform::isAdministrator(), ::geteuid() == 0);
    }

    void versions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // clang-format off
        QTest::newRow("minor as number") << "4.10" << "4.3" << 1;
        QTest::newRow("trailing zero") << "8.0" << "8.0.0" << 0;
        QTest::newRow("shorter newer") << "2.4.9" << "2.5" << -1;
        QTest::newRow("equal") << "7.4.33" << "7.4.33" << 0;
        QTest::newRow("empty") << "" << "0" << 0;
        QTest::newRow("suffix") << "5.7.1-beta" << "5.7.2" << -1;
        // clang-format on
    }
    void versions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const int c = compareVersions(a, b);
        QCOMPARE((c > 0) - (c < 0), order);
        QCOMPARE((compareVersions(b, a) > 0) - (compareVersions(b, a) < 0), -order);
    }
};

QTEST_GUILESS_MAIN(TestSettingsJson)
#include "tst_settings_json.moc"
