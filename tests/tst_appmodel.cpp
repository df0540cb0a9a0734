// The app model: which installed apps get a row, in which order, their update
// flags, and which groups get a version list with how many rows.
#include "stack/globals.h"
#include "stack/shownapps.h"
#include "support/apprecord.h"
#include "support/fixture.h"

#include <QtTest>

namespace {
// Returns the top-level object of the JSON text, or an empty object when the text is not a JSON
// object, since QJsonDocument::object() yields an empty object then.
QJsonObject parse(const char *text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// Both files are written through the fixture before buildModel runs, so the model reads them from
// disk. The fixture must stay alive while the returned model is used.
ShownApps build(const Fixture &fx, const QJsonObject &registry, const QJsonObject &catalogue)
{
    fx.registry(registry);
    fx.catalogue(catalogue);
    ShownApps m;
    m.buildModel();
    return m;
}

// Converts to QStringList so QCOMPARE can match a QStringList literal and print both sides on a
// mismatch.
QStringList list(const QVector<QString> &v) { return QStringList(v.begin(), v.end()); }

// A catalogue record whose softname and fullname come from the aid: entry("7", "php", "8.0") gives
// softname "s7", fullname "S 7", version "8.0" and type "app".
QJsonObject entry(const QString &aid, const QString &group, const QString &version, const QString &type = "app")
{
    return QJsonObject{{"aid", aid},         {"softname", "s" + aid}, {"fullname", "S " + aid},
                       {"version", version}, {"type", type},          {"group_type", group}};
}
} // namespace

// Each test builds its own Fixture and reads back the model's parallel per-row vectors, its group
// maps and its version-list fields.
class TestAppModel : public QObject
{
    Q_OBJECT
private slots:
    // Each row is a registry object and the names the model should show, in the order expected.
    void shownApps_data()
    {
        QTest::addColumn<QJsonObject>("registry");
        QTest::addColumn<QStringList>("names");
        // QJsonObject keeps its keys sorted as text, and "10" sorts before "9", so "ten" comes
        // first although 10 is the larger number.
        QTest::newRow("member order is text order") << parse(R"({
            "9":  {"name":"nine", "type":"service", "group_type":"a", "default":"1"},
            "10": {"name":"ten",  "type":"app",     "group_type":"b", "default":"1"}})")
                                                    << QStringList{"ten", "nine"};
        // The default must be the string "1". A default of "0", the number 1 or no default at all
        // drops the record, and a library never shows even with default "1".
        QTest::newRow("only default apps and services") << parse(R"({
            "1": {"name":"lib",     "type":"library", "group_type":"libraries", "default":"1"},
            "2": {"name":"off",     "type":"service", "group_type":"mysql", "default":"0"},
            "3": {"name":"numeric", "type":"service", "group_type":"mysql", "default":1},
            "4": {"name":"nodef",   "type":"app",     "group_type":"php"},
            "5": {"name":"apache",  "type":"service", "group_type":"webserver", "default":"1"}})")
                                                        << QStringList{"apache"};
        // Two default records of the same group are not merged: both get a row.
        QTest::newRow("two defaults of one group both show") << parse(R"({
            "1": {"name":"php74", "type":"app", "group_type":"php", "default":"1"},
            "2": {"name":"php82", "type":"app", "group_type":"php", "default":"1"}})")
                                                             << QStringList{"php74", "php82"};
        // A member that is a string, a number or an array is passed over, and the object after it
        // still shows.
        QTest::newRow("non-object members are skipped") << parse(R"({
            "1": "apache", "2": 5, "3": ["x"],
            "4": {"name":"mysql", "type":"service", "group_type":"mysql", "default":"1"}})")
                                                        << QStringList{"mysql"};
        // Type names are matched as written, so "Service" and "APP" give no row.
        QTest::newRow("case matters") << parse(R"({
            "1": {"name":"a", "type":"Service", "group_type":"x", "default":"1"},
            "2": {"name":"b", "type":"APP",     "group_type":"x", "default":"1"}})")
                                      << QStringList{};
    }
    // Besides the names, every per-row vector must have exactly shownCount entries, so index i
    // refers to the same app in each of them.
    void shownApps()
    {
        QFETCH(QJsonObject, registry);
        QFETCH(QStringList, names);
        Fixture fx;
        const ShownApps m = build(fx, registry, {});
        QCOMPARE(list(m.shownNames), names);
        QCOMPARE(m.shownCount, names.size());
        // The initializer list holds the sizes of the seven other vectors; each is compared
        // against shownCount.
        for (int n : {m.shownKinds.size(), m.shownVersions.size(), m.shownFullnames.size(), m.shownAids.size(),
                      m.shownGroupTypes.size(), m.hasUpdate.size(), m.latestVersions.size()})
            QCOMPARE(n, m.shownCount);
    }

    // A missing fullname or version gives an empty string in its slot rather than dropping the
    // row. The aid is taken from the record's own "aid" field.
    void recordFieldsLineUp()
    {
        Fixture fx;
        const ShownApps m = build(fx, parse(R"({
            "1": {"aid":"1", "name":"apache", "fullname":"Apache 2.4", "version":"2.4.57", "type":"service", "group_type":"webserver", "default":"1"},
            "2": {"aid":"2", "name":"php82",  "type":"app", "group_type":"php", "default":"1"}})"),
                                  {});
        QCOMPARE(list(m.shownKinds), QStringList({"service", "app"}));
        QCOMPARE(list(m.shownFullnames), QStringList({"Apache 2.4", ""}));
        QCOMPARE(list(m.shownVersions), QStringList({"2.4.57", ""}));
        QCOMPARE(list(m.shownAids), QStringList({"1", "2"}));
        QCOMPARE(list(m.shownGroupTypes), QStringList({"webserver", "php"}));
    }

    // Versions compare part by part as numbers.
    void updateFlag_data()
    {
        // The row holds the installed version, the catalogue's version, and whether an update is
        // expected.
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("update");
        // clang-format off
        QTest::newRow("newer patch") << "7.4.29" << "7.4.33" << true;
        QTest::newRow("newer minor, fewer parts") << "2.4.9" << "2.5" << true;
        // Missing parts count as zero, so 8.0 equals 8.0.0.
        QTest::newRow("trailing zero is the same") << "8.0" << "8.0.0" << false;
        // Compared as numbers, 10 > 9; compared as text, "7.10" would sort before "7.9".
        QTest::newRow("7.10 is newer than 7.9") << "7.10" << "7.9" << false;
        QTest::newRow("7.9 is older than 7.10") << "7.9" << "7.10" << true;
        QTest::newRow("same") << "10.4.1" << "10.4.1" << false;
        QTest::newRow("installed newer") << "8.3" << "8.2.12" << false;
        // A catalogue version that is not a version string never raises the flag.
        QTest::newRow("catalogue not a version") << "1.0" << "latest" << false;
        // An installed version that is not a version string is flagged as outdated against any
        // real version.
        QTest::newRow("installed not a version") << "beta" << "1.0" << true;
        QTest::newRow("both empty") << "" << "" << false;
        // clang-format on
    }
    // One installed app with aid 7 against a catalogue entry keyed and aided "7". latestVersions
    // carries the catalogue's version whether or not an update is flagged.
    void updateFlag()
    {
        QFETCH(QString, installed);
        QFETCH(QString, latest);
        QFETCH(bool, update);
        Fixture fx;
        const ShownApps m =
                build(fx, registryOf({AppRecord("7").name("php").type("app").group("php").version(installed)}),
                      QJsonObject{{"7", entry("7", "php", latest)}});
        QCOMPARE(m.hasUpdate.value(0), update);
        QCOMPARE(m.latestVersions.value(0), latest);
    }

    // With no catalogue entry for aid 7, the single row still gets a flag and a version slot:
    // false and a null string.
    void appMissingFromCatalogue()
    {
        Fixture fx;
        const ShownApps m = build(fx, registryOf({AppRecord("7").name("php").type("app").group("php")}),
                                  QJsonObject{{"8", entry("8", "php", "9.0")}});
        QCOMPARE(m.hasUpdate, QVector<bool>{false});
        QCOMPARE(m.latestVersions, QVector<QString>{QString()});
    }

    // Each row is a registry, a catalogue, the groups expected to get a version list, and the row
    // count of each list in the same order.
    void versionLists_data()
    {
        QTest::addColumn<QJsonObject>("registry");
        QTest::addColumn<QJsonObject>("catalogue");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QVector<int>>("rows");
        // Three mysql services in the catalogue, shared by two rows below.
        const QJsonObject threeMysql{{"20", entry("20", "mysql", "5.7", "service")},
                                     {"21", entry("21", "mysql", "8.0", "service")},
                                     {"22", entry("22", "mysql", "8.1", "service")}};
        // One installed and three offered give two rows: the installed one and one to install
        // more.
        QTest::newRow("one installed, three offered: installed + install more")
                << registryOf({AppRecord("20").name("mysql").type("service").group("mysql")}) << threeMysql
                << QStringList{"mysql"} << QVector<int>{2};
        // Records with default "0" still count as installed here, so all three php records give
        // three rows against a catalogue of two.
        QTest::newRow("three installed, whatever their default")
                << registryOf({AppRecord("1").name("php74").type("app").group("php").def("0"),
                               AppRecord("2").name("php82").type("app").group("php"),
                               AppRecord("3").name("php83").type("app").group("php").def("0")})
                << QJsonObject{{"1", entry("1", "php", "7.4")}, {"2", entry("2", "php", "8.2")}} << QStringList{"php"}
                << QVector<int>{3};
        // Two installed against a single offering give no list.
        QTest::newRow("two installed, one offered: no list")
                << registryOf({AppRecord("1").name("php74").type("app").group("php").def("0"),
                               AppRecord("2").name("php82").type("app").group("php")})
                << QJsonObject{{"1", entry("1", "php", "7.4")}} << QStringList{} << QVector<int>{};
        // The installed group is ftp, but the catalogue only offers mysql.
        QTest::newRow("group not in catalogue: no list")
                << registryOf({AppRecord("1").name("ftp").type("service").group("ftp")}) << threeMysql << QStringList{}
                << QVector<int>{};
        // Two of the three vc offerings are libraries, which leaves one app offering for one
        // installed app: no list.
        QTest::newRow("libraries offered do not count")
                << registryOf({AppRecord("1").name("vc").type("app").group("vc")})
                << QJsonObject{{"1", entry("1", "vc", "1", "library")},
                               {"2", entry("2", "vc", "2", "library")},
                               {"3", entry("3", "vc", "3")}}
                << QStringList{} << QVector<int>{};
        // The registry keys "1", "2" and "3" order the groups webserver, php, mysql, yet the lists
        // come out sorted as text. Each group has one installed and two offered, which gives two
        // rows.
        QTest::newRow("groups in ascending text order")
                << registryOf({AppRecord("1").name("nginx").type("service").group("webserver"),
                               AppRecord("2").name("php82").type("app").group("php"),
                               AppRecord("3").name("mysql").type("service").group("mysql")})
                << QJsonObject{{"1", entry("1", "webserver", "1")}, {"2", entry("2", "php", "1")},
                               {"3", entry("3", "mysql", "1")},     {"4", entry("4", "webserver", "2")},
                               {"5", entry("5", "php", "2")},       {"6", entry("6", "mysql", "2")}}
                << QStringList{"mysql", "php", "webserver"} << QVector<int>{2, 2, 2};
    }
    // versionGroupCount must agree with the size of versionGroups.
    void versionLists()
    {
        QFETCH(QJsonObject, registry);
        QFETCH(QJsonObject, catalogue);
        QFETCH(QStringList, groups);
        QFETCH(QVector<int>, rows);
        Fixture fx;
        const ShownApps m = build(fx, registry, catalogue);
        QCOMPARE(m.versionGroups, groups);
        QCOMPARE(m.versionRowCounts, rows);
        QCOMPARE(m.versionGroupCount, groups.size());
    }

    // installedByGroup keeps apps whatever their default (string "0", number 1) and excludes the
    // library and the stray string. Keys "10" then "9" set the order. Since no record has the
    // string default "1", nothing is shown.
    void installedByGroupKeepsEveryRecordInOrder()
    {
        Fixture fx;
        const ShownApps m = build(fx, parse(R"({
            "10": {"name":"php83", "type":"app", "group_type":"php", "default":"0"},
            "9":  {"name":"php74", "type":"app", "group_type":"php", "default":1},
            "2":  {"name":"lib",   "type":"library", "group_type":"php", "default":"1"},
            "3":  "stray"})"),
                                  {});
        const QJsonArray php = m.installedByGroup.value("php").toArray();
        QCOMPARE(php.size(), 2);
        QCOMPARE(php.at(0).toObject().value("name").toString(), QString("php83"));
        QCOMPARE(php.at(1).toObject().value("name").toString(), QString("php74"));
        QCOMPARE(m.installedByGroup.keys(), QStringList{"php"});
        QCOMPARE(m.shownCount, 0);
    }

    // Building with no files creates both of them, and the registry is left empty.
    void missingAndBrokenFiles()
    {
        Fixture fx;
        ShownApps m;
        m.buildModel(); // neither file exists yet
        QVERIFY(QFile::exists(fx.path("/zelvo/data/apps")));
        QVERIFY(QFile::exists(fx.path("/zelvo/json/zelvo_apps.json")));
        QCOMPARE(fx.read("/zelvo/data/apps"), QByteArray());
        QCOMPARE(m.shownCount, 0);

        // Truncated JSON yields an empty model.
        const QByteArray garbled = "{ \"1\": {\"name\": ";
        fx.write("/zelvo/data/apps", garbled);
        ShownApps broken;
        broken.buildModel();
        QCOMPARE(broken.shownCount, 0);
        QCOMPARE(broken.versionGroupCount, 0);
        QCOMPARE(fx.read("/zelvo/data/apps"), garbled); // opened, never written over

        // With the data folder removed, building does not create the registry file again.
        QDir(fx.path("/zelvo/data")).removeRecursively();
        ShownApps noFolder;
        noFolder.buildModel();
        QVERIFY(!QFile::exists(fx.path("/zelvo/data/apps")));
    }

    // The first build gives php one installed against two offered, so one version list. After the
    // registry is rewritten to mysql alone, clearModel followed by buildModel must leave no trace
    // of php in any map or list.
    void clearedModelRebuildsFromScratch()
    {
        Fixture fx;
        ShownApps m = build(fx,
                            registryOf({AppRecord("1").name("php74").type("app").group("php"),
                                        AppRecord("2").name("mysql").type("service").group("mysql")}),
                            QJsonObject{{"1", entry("1", "php", "7.4")}, {"3", entry("3", "php", "8.0")}});
        QCOMPARE(m.shownCount, 2);
        QCOMPARE(m.versionGroupCount, 1);
        fx.registry(registryOf({AppRecord("2").name("mysql").type("service").group("mysql")}));
        m.clearModel();
        m.buildModel();
        QCOMPARE(list(m.shownNames), QStringList{"mysql"});
        QCOMPARE(m.installedByGroup.keys(), QStringList{"mysql"});
        QCOMPARE(m.installedGroupSizes.keys(), QStringList{"mysql"});
        QCOMPARE(m.versionGroupCount, 0);
        QVERIFY(m.versionRowCounts.isEmpty());
    }

    // Each row is a group key and the name it is shown as.
    void groupDisplayNames_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("shown");
        // clang-format off
        QTest::newRow("php") << "php" << "PHP";
        QTest::newRow("php_cgi") << "php_cgi" << "PHP_CGI";
        QTest::newRow("any case of php") << "myPhp" << "MYPHP";
        QTest::newRow("mongodb") << "mongodb" << "MongoDB";
        QTest::newRow("mysql") << "mysql" << "MySQL";
        // Only the exact lower-case key "mysql" gets its special spelling; "Mysql" is returned
        // unchanged.
        QTest::newRow("capitalised Mysql falls through") << "Mysql" << "Mysql";
        QTest::newRow("webserver") << "webserver" << "Webserver";
        // Other keys are shown with the first letter upper-case and the rest lower-case:
        // "LIBRARIES" becomes "Libraries".
        QTest::newRow("LIBRARIES") << "LIBRARIES" << "Libraries";
        QTest::newRow("empty") << "" << "";
        // clang-format on
    }
    // groupDisplayName works on its argument alone, so no fixture is needed.
    void groupDisplayNames()
    {
        QFETCH(QString, group);
        QFETCH(QString, shown);
        QCOMPARE(groupDisplayName(group), shown);
    }
};

// Runs the test class under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestAppModel)
#include "tst_appmodel.moc"
