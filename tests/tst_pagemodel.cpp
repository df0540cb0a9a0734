// What the package pages show without a window: page order, row states,
// whether a click may start its action, the scroll height, icon addresses,
// which app a download stops, and how the page's stop of an app is chosen.
#include "platform/platform.h"
#include "stack/packageinfo.h"
#include "stack/packages/pagemodel.h"
#include "stack/packages/stopapp.h"
#include "stack/paths.h"
#include "support/apprecord.h"
#include "support/fixture.h"

#include <QDir>
#include <QtTest>

using pagemodel::Style;

// Only declares the test slots; each one is defined below it.
class TestPageModel : public QObject
{
    Q_OBJECT
private slots:
    void pageOrder_data();
    void pageOrder();
    void catalogueGroups();
    void currentPage_data();
    void currentPage();
    void scrollHeight_data();
    void scrollHeight();
    void rowState_data();
    void rowState();
    void rowsOfGroupOnly();
    void refusal_data();
    void refusal();
    void iconUrl();
    void appToStop_data();
    void appToStop();
    void softnames_data();
    void softnames();
    void stopChoice_data();
    void stopChoice();
};

// In the first row, webserver and php move ahead of libraries and utilities. In the third,
// webserver, mysql and php lead in that order, and mongodb and z keep their input order after
// them.
void TestPageModel::pageOrder_data()
{
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<QStringList>("pages");
    // clang-format off
    QTest::newRow("preferred first") << QStringList{"libraries", "php", "utilities", "webserver"} << QStringList{"webserver", "php", "libraries", "utilities"};
    QTest::newRow("none preferred") << QStringList{"x", "b", "a"} << QStringList{"x", "b", "a"};
    QTest::newRow("all four and more") << QStringList{"mongodb", "z", "php", "mysql", "webserver"} << QStringList{"webserver", "mysql", "php", "mongodb", "z"};
    // The empty group is kept as a page, placed after php here.
    QTest::newRow("empty group kept") << QStringList{"", "php"} << QStringList{"php", ""};
    // No groups give no pages.
    QTest::newRow("no groups") << QStringList{} << QStringList{};
    // clang-format on
}

void TestPageModel::pageOrder()
{
    QFETCH(QStringList, groups);
    QFETCH(QStringList, pages);
    QCOMPARE(pagemodel::pageOrder(groups), pages);
}

// Duplicate groups are expected once: "e" repeats php and adds nothing, and "d" without group_type
// adds "".
void TestPageModel::catalogueGroups()
{
    // Members in name order; non-objects skipped; a missing group_type is the empty group.
    const QJsonObject catalogue{{"b", QJsonObject{{"group_type", "php"}}},
                                {"a", QJsonObject{{"group_type", "libraries"}}},
                                {"c", "not an entry"},
                                {"d", QJsonObject{{"softname", "x"}}},
                                {"e", QJsonObject{{"group_type", "php"}}}};
    // Order follows first appearance by member name: a (libraries), b (php), then d (the empty
    // group).
    QCOMPARE(pagemodel::catalogueGroups(catalogue), (QStringList{"libraries", "php", ""}));
}

// currentPage gives the group's index in the page list. An unknown, empty or differently cased
// group gives page 0.
void TestPageModel::currentPage_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("page");
    QTest::newRow("third") << "libraries" << 2;
    QTest::newRow("second") << "php" << 1;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("unknown") << "mongodb" << 0;
    QTest::newRow("case differs") << "PHP" << 0;
}

void TestPageModel::currentPage()
{
    QFETCH(QString, group);
    QFETCH(int, page);
    QCOMPARE(pagemodel::currentPage({"webserver", "php", "libraries"}, group), page);
}

// Widths from 1024 to 1919 give 345, and both neighbours outside that range give 325. The rows pin
// each edge.
void TestPageModel::scrollHeight_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("1023") << 1023 << 325;
    QTest::newRow("1024") << 1024 << 345;
    QTest::newRow("1919") << 1919 << 345;
    QTest::newRow("1920") << 1920 << 325;
}

void TestPageModel::scrollHeight()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QCOMPARE(pagemodel::scrollHeight(width), height);
}

void TestPageModel::rowState_data()
{
    QTest::addColumn<QString>("group");
    // Together these columns describe one installed record and one catalogue entry, both with aid
    // 7.
    QTest::addColumn<QString>("installed"); // registry version; "-" for no record
    QTest::addColumn<QString>("registryDefault"); // "~": the record has no default member
    QTest::addColumn<QString>("offered"); // catalogue version
    QTest::addColumn<QString>("catalogueFlag"); // "bren_php" or "default" set to "1" in the catalogue entry
    QTest::addColumn<QString>("buttons"); // install/update/remove: "+" enabled, "-" disabled
    QTest::addColumn<QString>("label");
    const QString plain = "<b>Version: %1</b><br/>About it";
    const QString update =
            "<b><font color='red'>Update to Version: %1</font></b><br/><b>Installed Version: %2</b><br/>About it";
    // clang-format off
    QTest::newRow("not installed") << "mysql" << "-" << "" << "8.0" << "" << "+--" << plain.arg("8.0");
    QTest::newRow("same version") << "mysql" << "8.0" << "0" << "8.0" << "" << "--+" << plain.arg("8.0");
    // Versions compare part by part as numbers: 1 < 10 in the third part, so 7.3.10 is an update
    // over 7.3.1.
    QTest::newRow("newer part") << "mysql" << "7.3.1" << "0" << "7.3.10" << "" << "-++" << update.arg("7.3.10", "7.3.1");
    // The first parts decide: 5 < 7, so the longer installed version 5.6.40 is still older.
    QTest::newRow("part by part, not digits") << "mysql" << "5.6.40" << "0" << "7.3.1" << "" << "-++" << update.arg("7.3.1", "5.6.40");
    // 10 > 9 in the second part, so installed 7.10 is newer, no update is offered and only Remove
    // is enabled.
    QTest::newRow("installed newer") << "mysql" << "7.10" << "0" << "7.9" << "" << "--+" << plain.arg("7.10");
    // The group default may not be removed, so all three buttons are disabled when no update
    // exists.
    QTest::newRow("group default") << "mysql" << "8.0" << "1" << "8.0" << "" << "---" << plain.arg("8.0");
    QTest::newRow("default with update") << "mysql" << "7.0" << "1" << "8.0" << "" << "-+-" << update.arg("8.0", "7.0");
    QTest::newRow("no default member") << "mysql" << "8.0" << "~" << "8.0" << "" << "---" << plain.arg("8.0");
    // A default that is empty, like a missing one, leaves Remove disabled.
    QTest::newRow("default neither 0 nor 1") << "mysql" << "8.0" << "" << "8.0" << "" << "---" << plain.arg("8.0");
    // In php, an entry marked bren_php or default in the catalogue keeps Remove disabled. Outside
    // php the catalogue's default mark does not.
    QTest::newRow("php of the auto-installer") << "php" << "7.4" << "0" << "7.4" << "bren_php" << "---" << plain.arg("7.4");
    QTest::newRow("catalogue's default php") << "php" << "7.4" << "0" << "7.4" << "default" << "---" << plain.arg("7.4");
    QTest::newRow("other php") << "php" << "7.4" << "0" << "7.4" << "" << "--+" << plain.arg("7.4");
    QTest::newRow("catalogue default outside php") << "mysql" << "8.0" << "0" << "8.0" << "default" << "--+" << plain.arg("8.0");
    // utilities and libraries keep Remove enabled even when the record is the group default.
    QTest::newRow("utilities always removable") << "utilities" << "1.0" << "1" << "1.0" << "" << "--+" << plain.arg("1.0");
    QTest::newRow("libraries always removable") << "libraries" << "1.0" << "1" << "1.0" << "" << "--+" << plain.arg("1.0");
    // clang-format on
}

void TestPageModel::rowState()
{
    QFETCH(QString, group);
    QFETCH(QString, installed);
    QFETCH(QString, registryDefault);
    QFETCH(QString, offered);
    QFETCH(QString, catalogueFlag);
    QFETCH(QString, buttons);
    QFETCH(QString, label);

    // The catalogue entry offers version offered in the row's group; its description becomes the
    // label's second line.
    QJsonObject entry{{"softname", "pkg"}, {"fullname", "Package"}, {"description", "About it"}, {"version", offered},
                      {"aid", "7"},        {"group_type", group}};
    if (!catalogueFlag.isEmpty())
        entry[catalogueFlag] = "1";
    QJsonObject reg;
    if (installed != "-") {
        QJsonObject record = AppRecord("7").name("pkg").version(installed).group(group).def(registryDefault);
        // "~" means the record must lack the default member altogether, which differs from an
        // empty value.
        if (registryDefault == "~")
            record.remove("default");
        reg = registryOf({record});
    }
    // Built from one catalogue entry, so the page has one form row whose index is 0.
    const pagemodel::PageData page = pagemodel::buildPage(reg, QJsonObject{{"7", entry}}, group, "http://h");
    QCOMPARE(page.formRowCount, 1);

    const pagemodel::RowState s = pagemodel::rowState(page, 0, group);
    const bool isInstalled = installed != "-";
    QCOMPARE(s.install.text, isInstalled ? QString("Installed") : QString("Install"));
    QCOMPARE(s.update.text, QString("Update"));
    QCOMPARE(s.remove.text, QString("Remove"));
    // Encodes the three enabled flags in install, update, remove order to compare with the buttons
    // column.
    const QString got =
            QString(s.install.enabled ? "+" : "-") + (s.update.enabled ? "+" : "-") + (s.remove.enabled ? "+" : "-");
    QCOMPARE(got, buttons);
    // An enabled button carries its own style, a disabled one the greyed style.
    QCOMPARE(s.install.style, s.install.enabled ? Style::Install : Style::Disabled);
    QCOMPARE(s.update.style, s.update.enabled ? Style::Update : Style::Disabled);
    QCOMPARE(s.remove.style, s.remove.enabled ? Style::Remove : Style::Disabled);
    QCOMPARE(s.label, label);
}

void TestPageModel::rowsOfGroupOnly()
{
    // Rows come in member-name order and only from entries whose group_type is
    // the page's group as a string; the registry of every group counts as installed.
    const QJsonObject catalogue{{"b", QJsonObject{{"softname", "two"}, {"aid", "2"}, {"group_type", "php"}}},
                                {"a", QJsonObject{{"softname", "one"}, {"aid", "1"}, {"group_type", "php"}}},
                                {"c", QJsonObject{{"softname", "other"}, {"aid", "3"}, {"group_type", "mysql"}}},
                                {"d", QJsonObject{{"softname", "num"}, {"aid", "4"}, {"group_type", 5}}}};
    // The mysql record is not in the php group but still appears in installedAids.
    const QJsonObject reg = registryOf({AppRecord("3").name("other").group("mysql")});
    const pagemodel::PageData page = pagemodel::buildPage(reg, catalogue, "php", "http://h");
    QCOMPARE(page.rowSoftnames, (QStringList{"one", "two"}));
    QCOMPARE(page.rowAids, (QStringList{"1", "2"}));
    // The entries carry no fullname member, so each full name is empty.
    QCOMPARE(page.rowFullnames, (QStringList{"", ""}));
    QCOMPARE(page.installedAids, QStringList{"3"});
    QCOMPARE(page.iconUrls.size(), 2);
    // No php record is installed, so defaultByAid stays empty.
    QVERIFY(page.defaultByAid.isEmpty());
}

void TestPageModel::refusal_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("pinned"); // the catalogue's default entry
    // The row's record when the button is clicked: "version default" ("~": no
    // default member), "" for none, "unreadable" for a registry that does not parse.
    QTest::addColumn<QString>("now");
    // Each non-empty line is the exact refusal text for that action.
    QTest::addColumn<QString>("removeLine"); // "": Remove may start
    QTest::addColumn<QString>("updateLine"); // "": Update may start
    const QString removed = "Package was not removed: ", updated = "Package was not updated: ";
    // clang-format off
    QTest::newRow("as it was built") << "mysql" << false << "1.0 0" << "" << "";
    // A record that became the group default is refused removal but may still be updated.
    QTest::newRow("became the default") << "mysql" << false << "1.0 1" << removed + "it is the default version of its group." << "";
    QTest::newRow("removed meanwhile") << "mysql" << false << "" << removed + "it is not installed." << updated + "it is not installed.";
    // Installed 2.0 equals the offered version, so an update is refused as there is no older
    // version.
    QTest::newRow("updated meanwhile") << "mysql" << false << "2.0 0" << "" << updated + "no older version of it is installed.";
    QTest::newRow("default member gone") << "mysql" << false << "1.0 ~" << removed + "the registry does not mark it as a version beside the default." << "";
    QTest::newRow("pinned php stays pinned") << "php" << true << "1.0 0" << removed + "it is the default version of its group." << "";
    QTest::newRow("a default utility is removable") << "utilities" << false << "1.0 1" << "" << "";
    // %1 stands for the native path of the registry file, filled in by the test body.
    QTest::newRow("unreadable registry") << "mysql" << false << "unreadable" << removed + "%1 could not be read." << updated + "%1 could not be read.";
    // clang-format on
}

// The page was built while the row's record said version 1.0, default "0";
// the registry has changed since.
void TestPageModel::refusal()
{
    QFETCH(QString, group);
    QFETCH(bool, pinned);
    QFETCH(QString, now);
    QFETCH(QString, removeLine);
    QFETCH(QString, updateLine);
    Fixture fx;
    QJsonObject entry{
            {"softname", "pkg"}, {"fullname", "Package"}, {"version", "2.0"}, {"aid", "7"}, {"group_type", group}};
    if (pinned)
        entry["default"] = "1";
    const QJsonObject built = registryOf({AppRecord("7").name("pkg").version("1.0").group(group).def("0")});
    // page is built from built, not from the file, so the row starts from version 1.0 and default
    // "0".
    pagemodel::PageData page = pagemodel::buildPage(built, QJsonObject{{"7", entry}}, group, "http://h");

    const QStringList parts = now.split(' ');
    if (now == "unreadable") {
        // A lone brace does not parse, so both refusals report the unreadable file.
        fx.write("/zelvo/data/apps", "{");
    } else if (now.isEmpty()) {
        // An empty registry means the row's record is gone.
        fx.registry(QJsonObject());
    } else {
        QJsonObject record = AppRecord("7").name("pkg").version(parts.at(0)).group(group).def(parts.at(1));
        if (parts.at(1) == "~")
            record.remove("default");
        fx.registry(registryOf({record}));
    }
    // The expected text uses the platform's native separators.
    const QString path = QDir::toNativeSeparators(fx.path("/zelvo/data/apps"));
    QCOMPARE(pagemodel::refusal(page, 0, group, pagemodel::Action::Remove), QString(removeLine).replace("%1", path));
    QCOMPARE(pagemodel::refusal(page, 0, group, pagemodel::Action::Update), QString(updateLine).replace("%1", path));
    if (now == "unreadable")
        return;
    // The page now shows the row as the registry has it.
    const pagemodel::RowState s = pagemodel::rowState(page, 0, group);
    QCOMPARE(s.remove.enabled, removeLine.isEmpty());
    QCOMPARE(s.update.enabled, updateLine.isEmpty());
    // Install is enabled only in the row where the record was removed.
    QCOMPARE(s.install.enabled, now.isEmpty());
}

void TestPageModel::iconUrl()
{
    // The icon address is the base, then the appimages path, then the softname with ".png".
    QCOMPARE(pagemodel::iconUrl("http://127.0.0.1:8123", "apache").toString(),
             QString("http://127.0.0.1:8123/zelvo/appimages/apache.png"));
    // Characters that are not allowed in a path, such as a space, '#' and '?', are expected
    // percent-encoded.
    QCOMPARE(pagemodel::iconUrl("https://img.example/base", "a b#?").toString(QUrl::FullyEncoded),
             QString("https://img.example/base/zelvo/appimages/a%20b%23%3F.png"));
}

void TestPageModel::appToStop_data()
{
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<QString>("softname");
    QTest::addColumn<bool>("defaultPhp");
    QTest::addColumn<QString>("stopped");
    // clang-format off
    QTest::newRow("the package itself") << QStringList{"mysql", "apache"} << "mysql" << false << "mysql";
    QTest::newRow("nothing runs") << QStringList{} << "mysql" << false << "";
    QTest::newRow("package not running") << QStringList{"apache"} << "mysql" << false << "";
    // A php softname is never stopped itself; the next row shows the php test ignores case.
    QTest::newRow("a php is never stopped itself") << QStringList{"php73"} << "php73" << false << "";
    QTest::newRow("php in any case") << QStringList{"PHPx"} << "PHPx" << false << "";
    // Only for the default php is a running web server stopped in its place.
    QTest::newRow("default php: its web server") << QStringList{"php73", "apache"} << "php73" << true << "apache";
    QTest::newRow("default php: nginx") << QStringList{"nginx"} << "php73" << true << "nginx";
    // Among several running web servers, the first in sorted order is stopped, so apache comes
    // before nginx.
    QTest::newRow("default php: first in sorted order") << QStringList{"nginx", "apache"} << "php73" << true << "apache";
    QTest::newRow("other php: no web server") << QStringList{"apache"} << "php73" << false << "";
    // clang-format on
}

void TestPageModel::appToStop()
{
    QFETCH(QStringList, running);
    QFETCH(QString, softname);
    QFETCH(bool, defaultPhp);
    QFETCH(QString, stopped);
    QCOMPARE(pagemodel::appToStop(running, softname, defaultPhp), stopped);
}

void TestPageModel::softnames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    // clang-format off
    QTest::newRow("plain") << "apache" << true;
    QTest::newRow("dots inside") << "php-7.4.1" << true;
    // isPlainName refuses names that are empty or only dots, contain either slash, or contain a
    // drive colon.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("drive") << "c:x" << false;
    // clang-format on
}

void TestPageModel::softnames()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(paths::isPlainName(name), plain);
}

void TestPageModel::stopChoice_data()
{
    QTest::addColumn<QString>("services");
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("stop"); // process-mode stop command
    QTest::addColumn<QString>("adminStop"); // services-mode stop command
    QTest::addColumn<int>("way");
    QTest::addColumn<QString>("command");
    // Way values travel as ints in the data columns and are converted back for the comparison.
    const int notAllowed = int(stopapp::Way::NotAllowed), service = int(stopapp::Way::Service),
              pid = int(stopapp::Way::PidFile), command = int(stopapp::Way::Command);
    // clang-format off
    QTest::newRow("pid file") << "false" << true << "get_pid" << "zelstart" << pid << "get_pid";
    QTest::newRow("own command") << "" << false << "kill 1234x" << "zelstart" << command << "kill 1234x";
    // Keywords match only in lower case; "GET_PID" is used as a command.
    QTest::newRow("keyword is case-sensitive") << "false" << false << "GET_PID" << "" << command << "GET_PID";
    // Services mode without administrator rights refuses the stop and gives no command.
    QTest::newRow("services without rights") << "true" << false << "get_pid" << "zelstart" << notAllowed << "";
    QTest::newRow("service") << "true" << true << "get_pid" << "zelstart" << service << "zelstart";
    // In services mode, an admin stop command that is not the keyword is run as a command.
    QTest::newRow("services, own command") << "true" << true << "get_pid" << "stop-it" << command << "stop-it";
    // Only the exact text "true" turns on services mode; "True" falls back to the pid file.
    QTest::newRow("services is exactly true") << "True" << true << "get_pid" << "zelstart" << pid << "get_pid";
    // clang-format on
}

void TestPageModel::stopChoice()
{
    QFETCH(QString, services);
    QFETCH(bool, admin);
    QFETCH(QString, stop);
    QFETCH(QString, adminStop);
    QFETCH(int, way);
    QFETCH(QString, command);
    Fixture fx;
    fx.ini("ZEServices", services);
    fx.package("srv", QJsonObject{{"stop_commands", QJsonObject{{"windows", stop}, {"windows_admin", adminStop}}}});
    // The cache is cleared so that this row's "srv" description is the one read.
    PackageInfo::clearCache();
    // The override decides the rights choose sees; resetting it to nullopt keeps it from leaking
    // into later tests.
    platform::setAdministratorOverride(admin);
    const stopapp::Choice c = stopapp::choose("srv");
    platform::setAdministratorOverride(std::nullopt);
    // Way is compared as an int to match the data column.
    QCOMPARE(int(c.way), way);
    QCOMPARE(c.command, command);
}

QTEST_GUILESS_MAIN(TestPageModel)
#include "tst_pagemodel.moc"
