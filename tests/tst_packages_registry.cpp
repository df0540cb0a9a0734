// Package descriptions, command lines and the registry queries.
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/packageinfo.h"
#include "stack/registry.h"
#include "support/apprecord.h"
#include "support/fixture.h"
#include "support/logcapture.h"

#include <QtTest>

#include <functional>
#include <sys/stat.h>
#include <fcntl.h>

using Edit = std::function<bool(QString *error)>;
// Edit is one registry change run by the edits test: it returns true when the change was written
// and may set the error string. Declaring it a metatype lets QTest carry a std::function in a data
// column.
Q_DECLARE_METATYPE(Edit)
using Touch = std::function<void(const Fixture &fx)>;
// Touch is what a watcher row does to the registry file after it was looked at. It is declared a
// metatype for the same reason as Edit.
Q_DECLARE_METATYPE(Touch)

namespace {
// Marks an initial value that means no registry file is created. edits uses it to skip the write
// and, on refusal, to expect the file still absent. "<no folder>" is a second marker that removes
// the data folder instead.
const QByteArray kMissing = "<no file>";

// Shared description: start commands for normal and admin mode, stop commands, a process array, a
// pid path and a requires map. The requires member "bad" is a number, not an object, and
// descriptionMembers expects it left out of requires().
QJsonObject apacheInfo()
{
    return QJsonDocument::fromJson(R"({
        "commands": {"windows": "apache/bin/httpd.exe -f {$path}/apache/conf/httpd.conf", "windows_admin": "get_zelstart"},
        "stop_commands": {"windows": "get_pid", "windows_admin": "zelstart"},
        "zelstart": "ZELVO_Apache",
        "process": ["httpd.exe"],
        "pid": "/apache/logs/httpd.pid",
        "requires": {"vc": {"aid": "7", "fullname": "VC runtime"}, "openssl": {"aid": "5", "fullname": "OpenSSL"}, "bad": 3}
    })")
            .object();
}

// Two php versions, a record stored under another member name than its aid,
// and a member that is no record.
QJsonObject editBase()
{
    // Record "3" is the only php record given an explicit default of "0". switched later rewrites
    // the defaults of both php records.
    QJsonObject reg = registryOf({AppRecord("1").name("apache").type("service").group("webserver"),
                                  AppRecord("2").name("php74").type("app").group("php"),
                                  AppRecord("3").name("php82").type("app").group("php").def("0")});
    // The mysql record's aid is "4", but it is stored under "9". The row "remove goes by member
    // name" expects remove("4") to change nothing. switched expects a group switch to move the
    // record back under "4".
    reg["9"] = QJsonObject(AppRecord("4").name("mysql").type("service").group("mysql"));
    // A member that is no object: a group switch is expected to drop it when the file is rebuilt.
    reg["x"] = "stray";
    // A record whose aid is empty, stored under "k"; switched expects it to stay under "k" after a
    // rebuild.
    reg["k"] = QJsonObject(AppRecord("").name("perl").type("app").group("perl")); // no aid of its own
    return reg;
}

// Returns a changed copy of o: an undefined v removes the member, and any other value inserts or
// replaces it. The edit rows use the undefined case to state an expected removal, as in with(b,
// "2", QJsonValue::Undefined).
QJsonObject with(QJsonObject o, const QString &member, const QJsonValue &v)
{
    if (v.isUndefined())
        o.remove(member);
    else
        o.insert(member, v);
    return o;
}

// editBase after a switch of its php group: the stray member gone, the
// mysql record under its aid, the record without an aid where it was, php74
// and php82 with these defaults.
QJsonObject switched(const QString &php74, const QString &php82)
{
    // Starts from the same base the edit rows write, then applies what a setDefault on "php" is
    // expected to do to the other members.
    QJsonObject o = editBase();
    o.remove("x");
    // take removes "9" and returns its value, so the record ends up only under its aid "4".
    o.insert("4", o.take("9"));
    // Example: switched("0", "1") is the result of setDefault("php", "php82"), with php74 set to
    // "0" and php82 to "1". Both records are always rewritten, even when a value is unchanged.
    for (const auto &[aid, def] : {std::pair<QString, QString>{"2", php74}, {"3", php82}}) {
        QJsonObject r = o[aid].toObject();
        r["default"] = def;
        o[aid] = r;
    }
    return o;
}
} // namespace

// The private slots run as QTest cases. Each case that touches files builds its own Fixture.
class TestPackagesRegistry : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives a package name, admin mode, status and the expected getCmd result. "Started"
    // reads commands and "Stopped" reads stop_commands. Admin mode picks the windows_admin member
    // and normal mode picks windows. Any other status, including a lower-case one, gives an empty
    // string.
    void getCmdTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("cmd");
        // clang-format off
        QTest::newRow("start normal") << "apache" << false << "Started"
                                      << "apache/bin/httpd.exe -f {$path}/apache/conf/httpd.conf";
        QTest::newRow("start service") << "apache" << true << "Started" << "get_zelstart";
        QTest::newRow("stop normal") << "apache" << false << "Stopped" << "get_pid";
        QTest::newRow("stop service") << "apache" << true << "Stopped" << "zelstart";
        QTest::newRow("no restart set") << "apache" << false << "Restarted" << "";
        QTest::newRow("lower-case status") << "apache" << false << "started" << "";
        QTest::newRow("unknown status") << "apache" << false << "Running" << "";
        QTest::newRow("missing description") << "nginx" << false << "Started" << "";
        // mysql's normal command is the text "get_zelstart". In normal mode the row expects it
        // returned as written, not treated as a keyword.
        QTest::newRow("keyword in normal mode is a command") << "mysql" << false << "Started" << "get_zelstart";
        // A name that leaves the package folder. Because the body writes a valid description at
        // /outside, an empty result shows the name itself was refused, not that a file was
        // missing.
        QTest::newRow("climbing name") << "../outside" << false << "Started" << "";
        // clang-format on
    }
    void getCmdTable()
    {
        QFETCH(QString, name);
        QFETCH(bool, admin);
        QFETCH(QString, status);
        QFETCH(QString, cmd);
        Fixture fx;
        // Every row gets the same two descriptions; only the looked-up name, mode and status vary.
        fx.package("apache", apacheInfo());
        fx.package("mysql", QJsonObject{{"commands", QJsonObject{{"windows", "get_zelstart"}}}});
        fx.writeJson("/outside/info.json", apacheInfo());
        // getCmd reads the descriptions the Fixture wrote, so each row depends on the writes
        // above.
        QCOMPARE(getCmd(name, admin, status), cmd);
    }

    void descriptionMembers()
    {
        Fixture fx;
        QJsonObject info = apacheInfo();
        fx.package("apache", info);
        // load reads the description the Fixture just wrote under the package name.
        PackageInfo p = PackageInfo::load("apache");
        QCOMPARE(p.process(), QStringList{"httpd.exe"});
        QCOMPARE(p.zelstart(), QString("ZELVO_Apache"));
        // keys come back sorted, and "bad" is missing because its value is not an object.
        QCOMPARE(p.requires().keys(), QStringList({"openssl", "vc"}));
        QCOMPARE(p.requires().value("vc").aid, QString("7"));
        QVERIFY(!p.hasExtensionPath());
        // A string where an array is expected: process() is expected to give an empty list rather
        // than wrap the string.
        info["process"] = "httpd.exe"; // a string, not an array
        info["extension_path"] = QJsonValue::Null;
        // Rewriting the same package replaces its description, and the load below reads the new
        // one.
        fx.package("apache", info);
        p = PackageInfo::load("apache");
        QVERIFY(p.process().isEmpty());
        QVERIFY(p.hasExtensionPath());
    }

    void registryQueries()
    {
        Fixture fx;
        const AppRecord apache = AppRecord("1").name("Apache").type("service").group("webserver");
        // Only php82 has no def call, and it is the record expected to be the default php. "1 "
        // and the number 1 are expected not to count.
        QJsonObject reg = registryOf({apache, AppRecord("2").name("php74").group("php").def("1 "),
                                      AppRecord("4").name("php80").group("php").def(1),
                                      AppRecord("5").name("php82").group("php")});
        // Members that are no object are expected to be ignored: check_apps("not") is false
        // although "not" appears inside the array.
        reg["6"] = QJsonArray{"not", "a", "record"};
        reg["7"] = QStringLiteral("neither");
        fx.registry(reg);

        // check_apps matches the record's name with case, so "apache" does not find "Apache".
        QVERIFY(check_apps("Apache"));
        QVERIFY(!check_apps("apache"));
        QVERIFY(!check_apps("not"));
        QVERIFY(isDefaultPhp("php82"));
        QVERIFY(!isDefaultPhp("php74")); // "1 " is not "1"
        QVERIFY(!isDefaultPhp("php80")); // the number 1 is not "1"
        QVERIFY(!isDefaultPhp("Apache"));
        // firstDefault returns the whole record, and json::str reads its name member.
        QCOMPARE(json::str(registry::firstDefault("php"), "name"), QString("php82"));

        // The default webserver's processes come from its package description, so they stay empty
        // until a description named "Apache" exists.
        QVERIFY(defaultWebserverProcesses().isEmpty()); // no description yet
        fx.package("Apache", apacheInfo());
        QCOMPARE(defaultWebserverProcesses(), QJsonArray{"httpd.exe"});
        // The copy gets default "0"; once no webserver is the default, the process list is empty
        // again.
        reg["1"] = QJsonObject(AppRecord(apache).def("0"));
        fx.registry(reg);
        QVERIFY(defaultWebserverProcesses().isEmpty());
    }

    // registry::records yields only object members, in member-name order.
    void recordsAreTheObjectMembersInNameOrder()
    {
        const QJsonObject reg{{"9", QJsonObject{{"n", 9}}},
                              {"10", QJsonObject{{"n", 10}}},
                              {"a", QJsonArray{1}},
                              {"b", QJsonObject{{"n", 11}}},
                              {"c", 5}};
        QVector<int> order;
        for (const QJsonObject &r : registry::records(reg))
            order << r.value("n").toInt();
        // Member names sort as strings, so "10" comes before "9", and "a" and "c" are skipped: n
        // values 10, 9, then 11 from "b".
        QCOMPARE(order, QVector<int>({10, 9, 11}));
    }

    void edits_data()
    {
        QTest::addColumn<QByteArray>("initial");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QJsonObject>("after");
        // A non-empty refusal is the prefix the error must start with. Such rows also expect the
        // file left as it was.
        QTest::addColumn<QString>("refusal"); // empty: the edit is written
        // The base file is the serialised editBase, so a refused edit can be checked byte for byte
        // against it.
        const QByteArray base = QJsonDocument(editBase()).toJson();
        const QJsonObject nginx = AppRecord("5").name("nginx").type("service").group("webserver").def("0");
        const QJsonObject php82 = AppRecord("3").name("php82").type("app").group("php").def("0").version("8.2.1");
        const QJsonObject b = editBase();
        // put, remove and setDefault bind their arguments into an Edit so each row can carry its
        // own call.
        auto put = [](const QJsonObject &r) { return Edit([r](QString *e) { return registry::putRecord(r, e); }); };
        auto remove = [](const QString &aid) {
            return Edit([aid](QString *e) { return registry::removeRecord(aid, e); });
        };
        auto setDefault = [](const QString &g, const QString &n) {
            return Edit([g, n](QString *e) { return registry::setDefault(g, n, e); });
        };
        // write replaces the whole file with the given object, whatever was there.
        const Edit writeAll = [nginx](QString *e) { return registry::write(QJsonObject{{"5", nginx}}, e); };
        const QString unreadable = "Could not read ";
        // Cut-off JSON: every edit on it is expected to fail with the read error and leave these
        // bytes untouched.
        const QByteArray garbled = "{\"1\": {\"name\": ";
        // clang-format off
        QTest::newRow("put adds under the aid") << base << put(nginx) << with(b, "5", nginx) << "";
        QTest::newRow("put replaces the record there") << base << put(php82) << with(b, "3", php82) << "";
        // A missing file and an empty one are both treated as an empty registry, so a put gives
        // just the new record.
        QTest::newRow("put into a missing file") << kMissing << put(nginx) << QJsonObject{{"5", nginx}} << "";
        QTest::newRow("put into an empty file") << QByteArray() << put(nginx) << QJsonObject{{"5", nginx}} << "";
        QTest::newRow("remove") << base << remove("2") << with(b, "2", QJsonValue::Undefined) << "";
        QTest::newRow("remove an absent aid") << base << remove("42") << b << "";
        // The record with aid "4" sits under "9", so removing "4" is expected to leave the file as
        // it was.
        QTest::newRow("remove goes by member name") << base << remove("4") << b << "";
        QTest::newRow("set default: the group switches, others stay, members rebuilt by aid") << base << setDefault("php", "php82") << switched("0", "1") << "";
        // An unknown name still rebuilds the group: every php record is set to "0", so none stays
        // the default.
        QTest::newRow("set default: no such name leaves the group without one") << base << setDefault("php", "php99") << switched("0", "0") << "";
        QTest::newRow("set default: names compare with case") << base << setDefault("php", "PHP82") << switched("0", "0") << "";
        QTest::newRow("write replaces everything") << base << writeAll << QJsonObject{{"5", nginx}} << "";
        QTest::newRow("garbled: put refused") << garbled << put(nginx) << QJsonObject() << unreadable;
        QTest::newRow("garbled: remove refused") << garbled << remove("1") << QJsonObject() << unreadable;
        QTest::newRow("garbled: set default refused") << garbled << setDefault("php", "php82") << QJsonObject() << unreadable;
        QTest::newRow("garbled: write refused") << garbled << writeAll << QJsonObject() << unreadable;
        // A top-level array parses as JSON but is not an object, so it is refused like garbled
        // text.
        QTest::newRow("an array is no registry") << QByteArray("[{\"aid\": \"1\"}]") << put(nginx) << QJsonObject() << unreadable;
        // With the data folder gone, the write fails, and the check at the end expects no file to
        // be made.
        QTest::newRow("no data folder: nothing made") << QByteArray("<no folder>") << put(nginx) << QJsonObject() << "Could not write ";
        // clang-format on
    }
    void edits()
    {
        QFETCH(QByteArray, initial);
        QFETCH(Edit, edit);
        QFETCH(QJsonObject, after);
        QFETCH(QString, refusal);
        Fixture fx;
        const QString path = fx.path("/zelvo/data/apps");
        // Sets up the file state the row names: no folder, no file, or the given bytes.
        if (initial == "<no folder>")
            QDir(fx.path("/zelvo/data")).removeRecursively();
        else if (initial != kMissing)
            fx.write("/zelvo/data/apps", initial);
        // Captures log lines for the duration of the edit.
        LogCapture log;
        // A marker value: a successful edit must not touch the error string.
        QString error = "untouched";
        const bool ok = edit(&error);
        QCOMPARE(ok, refusal.isEmpty());
        if (ok) {
            QCOMPARE(error, QString("untouched"));
            QCOMPARE(json::readObject(path), after);
            // A written edit logs nothing.
            QVERIFY(log.lines().isEmpty());
            return;
        }
        QVERIFY2(error.startsWith(refusal), qPrintable(error));
        // A refusal logs exactly one line, the same text it returned as its error.
        QCOMPARE(log.lines(), QStringList{error});
        if (initial == kMissing || initial == "<no folder>")
            QVERIFY(!QFile::exists(path));
        else
            QCOMPARE(fx.read("/zelvo/data/apps"), initial); // byte for byte
    }

    // What the main window's watcher asks before it rebuilds.
    void changedOnlyByItsBytesOrThePanelsOwnWrite_data()
    {
        // Each row changes the file in some way and says whether changedSince should report it.
        QTest::addColumn<Touch>("touch");
        QTest::addColumn<bool>("changed");
        const QByteArray base = QJsonDocument(editBase()).toJson();
        const QString rel = "/zelvo/data/apps";
        const QJsonObject nginx = AppRecord("5").name("nginx").type("service").group("webserver");
        // clang-format off
        QTest::newRow("nothing") << Touch([](const Fixture &) {}) << false;
        // The chmod rows change at most file metadata. They expect no change, because only the
        // bytes count.
        QTest::newRow("chmod to the mode it has") << Touch([rel](const Fixture &fx) {
            QVERIFY(QFile::setPermissions(fx.path(rel), QFileInfo(fx.path(rel)).permissions()));
        }) << false;
        QTest::newRow("chmod to another readable mode") << Touch([rel](const Fixture &fx) {
            QVERIFY(::chmod(QFile::encodeName(fx.path(rel)).constData(), 0600) == 0);
        }) << false;
        QTest::newRow("touch") << Touch([rel](const Fixture &fx) {
            // To now, as touch does (a clock faked by Debian's faketime breaks utimes).
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(fx.path(rel)).constData(), nullptr, 0) == 0);
        }) << false;
        QTest::newRow("same bytes written in place") << Touch([rel, base](const Fixture &fx) { fx.write(rel, base); }) << false;
        // replace writes new bytes over the old file; with equal bytes this is expected not to
        // count as a change.
        QTest::newRow("same bytes renamed over it") << Touch([rel, base](const Fixture &fx) { fx.replace(rel, base); }) << false;
        QTest::newRow("the panel's own write of the same bytes") << Touch([](const Fixture &) {
            // The panel's own write counts as a change even though its bytes equal the base.
            QVERIFY(registry::write(editBase()));
        }) << true;
        QTest::newRow("a record more, renamed over it") << Touch([rel, nginx](const Fixture &fx) {
            fx.replace(rel, QJsonDocument(with(editBase(), "5", nginx)).toJson());
        }) << true;
        QTest::newRow("one byte more") << Touch([rel, base](const Fixture &fx) { fx.write(rel, base + "\n"); }) << true;
        // An emptied or removed file differs from what was seen, so both count as changes.
        QTest::newRow("emptied") << Touch([rel](const Fixture &fx) { fx.write(rel, ""); }) << true;
        QTest::newRow("removed") << Touch([rel](const Fixture &fx) { QVERIFY(QFile::remove(fx.path(rel))); }) << true;
        // clang-format on
    }
    void changedOnlyByItsBytesOrThePanelsOwnWrite()
    {
        QFETCH(Touch, touch);
        QFETCH(bool, changed);
        Fixture fx;
        fx.write("/zelvo/data/apps", QJsonDocument(editBase()).toJson());
        // look records the file as it is now; objectOf gives back the object parsed from that
        // look.
        const registry::Seen seen = registry::look();
        QVERIFY(seen.readable);
        QCOMPARE(registry::objectOf(seen), editBase());
        touch(fx);
        // A row's touch is compared against the look taken before it; a fresh look right after is
        // expected to report no change.
        QCOMPARE(registry::changedSince(seen), changed);
        // What is seen afresh is no change.
        QVERIFY(!registry::changedSince(registry::look()));
    }

    void unreadableRegistryReadsEmpty()
    {
        Fixture fx;
        // "null" is valid JSON but not an object, so all three queries are expected to act as if
        // the registry were empty.
        fx.write("/zelvo/data/apps", "null");
        QVERIFY(!check_apps("Apache"));
        QVERIFY(!isDefaultPhp("php"));
        QVERIFY(defaultWebserverProcesses().isEmpty());
    }

    void autoInstallerPhp_data()
    {
        QTest::addColumn<bool>("catalogue");
        QTest::addColumn<QString>("brenPhp");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("expected");
        // Defaults under "12" and "3": the last default visited wins without a catalogue choice.
        // clang-format off
        QTest::newRow("no catalogue keeps value") << false << "" << "old" << "old";
        // With a catalogue but no entry marked "1", the value becomes the last default visited,
        // php3.
        QTest::newRow("catalogue marks none") << true << "" << "" << "php3";
        // php55 has a record (aid "50") with default "0"; being marked and installed is enough to
        // be chosen.
        QTest::newRow("marked and installed, not default") << true << "php55" << "" << "php55";
        // php99 is only in the catalogue and has no record, so the choice falls back to php3.
        QTest::newRow("marked but not installed") << true << "php99" << "" << "php3";
        QTest::newRow("marked is the first default") << true << "php12" << "" << "php12";
        // clang-format on
    }
    void autoInstallerPhp()
    {
        QFETCH(bool, catalogue);
        QFETCH(QString, brenPhp);
        QFETCH(QString, before);
        QFETCH(QString, expected);
        Fixture fx;
        // Records "12" and "3" have no def call and are the defaults; "50" is explicitly "0".
        fx.registry(registryOf({AppRecord("12").name("php12").group("php"), AppRecord("3").name("php3").group("php"),
                                AppRecord("50").name("php55").group("php").def("0")}));
        if (catalogue) {
            QJsonObject cat;
            cat["12"] = QJsonObject{
                    {"softname", "php12"}, {"group_type", "php"}, {"bren_php", brenPhp == "php12" ? "1" : "0"}};
            cat["50"] = QJsonObject{
                    {"softname", "php55"}, {"group_type", "php"}, {"bren_php", brenPhp == "php55" ? "1" : "0"}};
            cat["99"] = QJsonObject{
                    {"softname", "php99"}, {"group_type", "php"}, {"bren_php", brenPhp == "php99" ? "1" : "0"}};
            // A catalogue member that is no object, expected to be skipped.
            cat["x"] = QStringLiteral("skipped");
            fx.catalogue(cat);
        }
        ::autoInstallerPhp = before;
        chooseAutoInstallerPhp();
        QCOMPARE(::autoInstallerPhp, expected);
        // Member names sort as strings, so "12" comes before "3": php12 is the first default and
        // php3 the last.
        QCOMPARE(json::str(registry::firstDefault("php"), "name"), QString("php12"));
        QCOMPARE(json::str(registry::lastDefault("php"), "name"), QString("php3"));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestPackagesRegistry)
#include "tst_packages_registry.moc"
