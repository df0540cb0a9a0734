// The settings dialog and the PHP extensions editor as a user meets them:
// what they show for a given install root, and what Apply leaves on disk.
#include "dialogs/extension.h"
#include "dialogs/zelstart.h"
#include "platform/platform.h"
#include "platform/services.h"
#include "stack/globals.h"
#include "stack/settings.h"
#include "stack/control/startoptions.h"
#include "stack/control/appcontrol.h"
#include "stack/control/runstate.h"
#include "stack/shownapps.h"
#include "support/apprecord.h"
#include "support/fakesystemctl.h"
#include "support/fixture.h"
#include "support/logcapture.h"
#include "support/stackapps.h"
#include "support/gui/boxanswerer.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The full names of the four service apps that are expected to get an autostart box, in the order
// the dialog must list them. The autostart column of the data rows uses the same order, one
// character per name.
const QStringList kAutostart = {"Apache 2.4", "MySQL 8", "FileZilla Server", "Nginx"};

// Four service apps with an autostart box, two that get none, PHP and maybe Python.
void registryWithServices(const Fixture &fx, bool python)
{
    // Memcached and Redis are the two services left out of kAutostart. One has def given as the
    // string "0" and the other as the number 1, yet every row still expects just the four names
    // above in ui.autostartNames.
    QJsonObject reg = registryOf({AppRecord("1").name("apache").fullname("Apache 2.4").type("service"),
                                  AppRecord("2").name("mysql").fullname("MySQL 8").type("service"),
                                  AppRecord("3").name("filezilla").fullname("FileZilla Server").type("service"),
                                  AppRecord("4").name("nginx").fullname("Nginx").type("service"),
                                  AppRecord("5").name("memcached").fullname("Memcached").type("service").def("0"),
                                  AppRecord("6").name("redis").fullname("Redis").type("service").def(1),
                                  AppRecord("7").name("php").fullname("PHP 8").type("app").group("php")});
    // Without record 8 the rows expect the Python box to be disabled and unticked, with the
    // "noPython" tip.
    if (python)
        reg.insert("8", QJsonObject(AppRecord("8").name("python").fullname("Python 3").type("app")));
    fx.registry(reg);
}

// Turns each box into '1' or '0' through a member-function pointer, so one helper can read either
// isChecked or isEnabled. For example, boxes that are checked, unchecked and checked give "101".
// The result is a string, so a failed comparison shows which position differs.
QString boxStates(const QList<QCheckBox *> &boxes, bool (QCheckBox::*state)() const)
{
    QString out;
    for (QCheckBox *b : boxes)
        out += (b->*state)() ? '1' : '0';
    return out;
}

// Uses isVisibleTo(window) rather than isVisible(), so the icon's state can be read even from a
// dialog that was never shown. A hidden icon reads as "-".
QString tip(const QLabel *icon) { return icon->isVisibleTo(icon->window()) ? icon->toolTip() : QString("-"); }

// Maps the short codes used in the data rows to the full tooltip texts. An unknown code yields a
// distinct text, so a mistyped code fails the comparison instead of matching something by
// accident.
QString tipText(const QString &code)
{
    static const QHash<QString, QString> texts = {
            {"-", "-"},
            {"noAdmin", "Admin Privilege is not given"},
            {"noPython", "Python is Not Installed."},
            {"noEntry",
             "Can't find Zelvo in startup.Please uncheck the checkbox and click on the <b>Apply</b> button."},
            {"entry", "Zelvo present in startup.Please check the checkbox and click on the <b>Apply</b> button."},
            {"noServices", "Can't find Installed Apache and MySQL Services.Please uncheck the checkbox and click on "
                           "the <b>Apply</b> button."},
            {"services", "Apache and MySQL Services already installed.Please check the checkbox and click on the "
                         "<b>Apply</b> button."},
            {"noFtp", "Can't find Installed FileZilla Service.Please uncheck the checkbox and click on the "
                      "<b>Apply</b> button."},
            {"ftp", "FileZilla Service already installed.Please check the checkbox and click on the <b>Apply</b> "
                    "button."},
            {"pyOff", "Python is disabled in Apache configuration file.Please uncheck the checkbox and click on the "
                      "<b>Apply</b> button to disable Python."},
            {"pyOn", "Python is enabled in Apache configuration file.Please check the checkbox and click on the "
                     "<b>Apply</b> button to enable Python."}};
    // For example, tipText("ftpp") returns "unknown code ftpp", which no tooltip equals.
    return texts.value(code, "unknown code " + code);
}

// Two httpd.conf template bodies. They differ only in whether the Python include is written in its
// active form or in its off form.
const QByteArray kOn = QByteArray("Listen 80\n") + startoptions::kPythonInclude + "\n";
const QByteArray kOff = QByteArray("Listen 80\n") + startoptions::kPythonIncludeOff + "\n";

// The package description for "php": where php.ini lives, which folder is scanned for libraries,
// and the patterns for enabled and disabled extension lines.
QJsonObject phpInfo()
{
    return {{"conf_path", "/php/php.ini"},
            {"dir", "/php/ext"},
            {"check_extension", "*extension=*"},
            {"uncheck_extension", "*;extension=*"},
            {"extension_path", "/php/ext"}};
}

// The item of the library name in the editor's list.
QModelIndex itemOf(const extension &e, const QString &name)
{
    // findItems matches the whole text exactly by default. When no item has the name, the result
    // is an invalid index.
    const QList<QStandardItem *> found = e.extensionModel->findItems(name);
    return found.isEmpty() ? QModelIndex() : found.first()->index();
}

// Clicks the check box of an item with the mouse, as a user would.
void clickBox(extension &e, const QModelIndex &index)
{
    // Aims 10 pixels in from the row's left edge, at its vertical middle, where the list view
    // draws the check indicator. This way the click toggles the state instead of only selecting
    // the row.
    QListView *view = e.ui->listView;
    const QRect r = view->visualRect(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 10, r.center().y()));
}
} // namespace

// m_config lives as long as the test object. All rows therefore share one temporary config folder,
// which is removed when the run ends.
class GuiSettings : public QObject
{
    Q_OBJECT
    QTemporaryDir m_config;

private slots:
    // Points XDG_CONFIG_HOME at the temporary folder before any test runs. Anything resolved
    // through that variable, such as the autostart entry, then stays out of the user's real
    // configuration.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path())); }
    // Runs after every test function and after every data row. Without it, an administrator or
    // systemd override, or an autostart entry left by a row with entry=true, would carry over into
    // the next row.
    void cleanup()
    {
        platform::setAdministratorOverride(std::nullopt);
        platform::setSystemdRunningOverride(std::nullopt);
        QFile::remove(startoptions::autostartEntryPath());
    }

    // Each row describes one install root and the dialog state it must produce. The string columns
    // are positional: "checked" has seven characters in the order of the comment below, "enabled"
    // has three, "autostart" follows kAutostart, and "tips" has four codes for tipText.
    void loadsOptionsAndWarnings_data()
    {
        QTest::addColumn<QStringList>("ini");
        QTest::addColumn<bool>("python");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QStringList>("services");
        QTest::addColumn<bool>("entry");
        QTest::addColumn<QByteArray>("httpdConf"); // null: no template
        // start-up, services, FTP, Python, update, editor, no-prompt
        QTest::addColumn<QString>("checked");
        QTest::addColumn<QString>("enabled"); // services, FTP, Python
        QTest::addColumn<QString>("autostart");
        QTest::addColumn<QStringList>("tips"); // start-up, services, FTP, Python
        // "all" names the three services that become systemd units through platform::serviceUnit.
        // "off" stores false for each of the four boxes that carry a warning icon.
        const QStringList all = {"ZELVO_Apache", "ZELVO_MySQL", "FileZilla Server"};
        const QStringList off = {"startup=false", "ZEServices=false", "Ftp=false", "Python=false"};
        const QStringList on = {"ZEServices=true"}; // the other boxes show ticked without a key
        // clang-format off
        QTest::newRow("defaults, nothing installed") << QStringList() << true << true << QStringList() << false << QByteArray() << "1011111" << "111" << "0000" << QStringList{"noEntry", "-", "noFtp", "pyOff"};
        // "True" with a capital letter does not count as set: the services box stays unticked.
        // Because both units exist, the services icon asks the user to tick it.
        QTest::newRow("services mode only when exactly true") << QStringList{"ZEServices=True"} << true << true << all << true << kOn << "1011111" << "111" << "0000" << QStringList{"-", "services", "-", "-"};
        // The autostart keys are stored as "apache 2.4" and "NGINX", yet the row expects Apache
        // and Nginx ticked ("1001"). The lookup of these keys is therefore expected to ignore
        // case.
        QTest::newRow("stored values, all agree") << (off + QStringList{"Update=false", "Editor=false", "Close=false", "apache 2.4=true", "NGINX=true", "Editor2=/usr/bin/vi", "Browser=/usr/bin/www"}) << true << true << QStringList() << false << kOff << "0000000" << "111" << "1001" << QStringList{"-", "-", "-", "-"};
        // Every box is stored as off while the machine has each thing. Each icon asks the user to
        // tick its box.
        QTest::newRow("unchecked but present") << off << true << true << all << true << kOn << "0000111" << "111" << "0000" << QStringList{"entry", "services", "ftp", "pyOn"};
        QTest::newRow("checked and present") << on << true << true << all << true << kOn << "1111111" << "111" << "0000" << QStringList{"-", "-", "-", "-"};
        // The template holds both the active include and its commented form, and the row expects
        // the Python icon to say "off" even though the active line is present.
        QTest::newRow("commented include also holds the active one") << on << true << true << all << true << (kOn + kOff) << "1111111" << "111" << "0000" << QStringList{"-", "-", "-", "pyOff"};
        // Together with row 261, this shows that one of the two web services alone triggers
        // neither services warning. Only both or neither do.
        QTest::newRow("one of the two services") << on << true << true << QStringList{"ZELVO_Apache"} << true << kOn << "1111111" << "111" << "0000" << QStringList{"-", "-", "noFtp", "-"};
        QTest::newRow("one of the two, unchecked") << off << true << true << QStringList{"ZELVO_MySQL"} << false << kOff << "0000111" << "111" << "0000" << QStringList{"-", "-", "-", "-"};
        // Without administrator rights, the services and FTP boxes are disabled and their icons
        // say so. The start-up box, ticked by default without an entry, still warns.
        QTest::newRow("no administrator") << QStringList{"ZEServices=false", "Ftp=false"} << true << false << all << false << kOn << "1001111" << "001" << "0000" << QStringList{"noEntry", "noAdmin", "noAdmin", "-"};
        // Without administrator rights, the row expects the "not found" tips for services and FTP,
        // even though all three units exist.
        QTest::newRow("no administrator, boxes checked") << on << true << false << all << true << kOn << "1111111" << "001" << "0000" << QStringList{"-", "noServices", "noFtp", "-"};
        // Python=true is stored, but without a Python record the box shows unticked and disabled,
        // with the noPython tip.
        QTest::newRow("python not installed") << QStringList{"Python=true", "ZEServices=true"} << false << true << all << true << kOff << "1110111" << "110" << "0000" << QStringList{"-", "-", "-", "noPython"};
        // clang-format on
    }
    // Builds the root a row describes, constructs the dialog without showing it, and compares
    // every box, icon and field with the row.
    void loadsOptionsAndWarnings()
    {
        QFETCH(QStringList, ini);
        QFETCH(bool, python);
        QFETCH(bool, admin);
        QFETCH(QStringList, services);
        QFETCH(bool, entry);
        QFETCH(QByteArray, httpdConf);
        QFETCH(QString, checked);
        QFETCH(QString, enabled);
        QFETCH(QString, autostart);
        QFETCH(QStringList, tips);

        Fixture fx;
        FakeSystemctl systemctl;
        // Each service name becomes its unit name and is registered with the fake systemctl. The
        // dialog then finds it when it is constructed.
        for (const QString &s : services)
            systemctl.addUnit(platform::serviceUnit(s));
        registryWithServices(fx, python);
        // Splits "key=value" at the first '='. section('=', 1) runs to the end of the string, so a
        // value that itself contains '=' stays whole.
        for (const QString &kv : ini)
            fx.ini(kv.section('=', 0, 0), kv.section('=', 1));
        // Only the null QByteArray() of the first row means "no template". An empty but non-null
        // value would still write an empty file.
        if (!httpdConf.isNull())
            fx.write("/apache/zelvo/httpd.conf", httpdConf);
        // The entry, like the override below, must exist before the dialog is constructed, because
        // the dialog reads the machine state when it is built.
        if (entry)
            QVERIFY(startoptions::createAutostartEntry());
        platform::setAdministratorOverride(admin);

        zelstart d(nullptr);
        const Ui::zelstart &ui = *d.ui;
        QCOMPARE(ui.autostartNames, kAutostart);
        // The box order matches the column comment: start-up, services, FTP, Python, update,
        // editor, no-prompt.
        QCOMPARE(boxStates({ui.checkBox, ui.checkBox_2, ui.checkBox_6, ui.checkBox_4, ui.checkBox_5, ui.checkBox_7,
                            ui.checkBox_8},
                           &QCheckBox::isChecked),
                 checked);
        // Only these three boxes depend on rights or installed programs, so only they are compared
        // for being enabled.
        QCOMPARE(boxStates({ui.checkBox_2, ui.checkBox_6, ui.checkBox_4}, &QCheckBox::isEnabled), enabled);
        QCOMPARE(boxStates(ui.autostartBoxes, &QCheckBox::isChecked), autostart);
        QStringList expectedTips;
        for (const QString &code : tips)
            expectedTips << tipText(code);
        // The icon labels are not numbered in box order: label_4 belongs to FTP and label_3 to
        // Python.
        QCOMPARE((QStringList{tip(ui.label), tip(ui.label_2), tip(ui.label_4), tip(ui.label_3)}), expectedTips);
        QCOMPARE(ui.lineEdit->text(), readIniValue("Editor2"));
        QCOMPARE(ui.lineEdit_2->text(), readIniValue("Browser"));
        // Loading the stored values must not count as a change, so Apply starts disabled.
        QVERIFY(!ui.pushButton->isEnabled());

        // Three autostart boxes a row; every autostart key is in the file now.
        int row, column, span;
        // The same int receives both the row span and the column span, because only the row and
        // column are used. The fourth box (index 3) at column 0 of row 1 means three boxes per
        // row.
        ui.autostartGrid->getItemPosition(ui.autostartGrid->indexOf(ui.autostartBoxes[3]), &row, &column, &span, &span);
        QCOMPARE(QPoint(column, row), QPoint(0, 1));
        // The row's ini list may hold none of these keys. So this shows the dialog's construction
        // itself writes every autostart key into the file.
        for (const QString &name : kAutostart)
            QVERIFY2(!readIniValue(name).isEmpty(), qPrintable(name));
    }

    // Changes one box and checks that Apply saves that change and nothing else, runs no side
    // action, and clears the pending state.
    void applyWritesWhatChanged()
    {
        Fixture fx;
        FakeSystemctl systemctl;
        registryWithServices(fx, true);
        fx.ini("Update", "true");
        fx.write("/apache/zelvo/httpd.conf", kOff);
        fx.installFakeServer("/apache/bin/httpd.exe");
        platform::setAdministratorOverride(true);
        zelstart d(nullptr);
        // The dialog is shown so that the later visibility checks can tell whether the closing
        // question closed it.
        d.show();
        // Taken after construction, so any keys the dialog writes while loading are already part
        // of "before".
        const startoptions::Values before = startoptions::load(kAutostart);

        d.ui->checkBox_5->click();
        QVERIFY(d.ui->pushButton->isEnabled());
        // The answerer must exist before Apply: it answers each message box with No and records it
        // as "title|text".
        BoxAnswerer boxes(QMessageBox::No);
        d.ui->pushButton->click();
        QCOMPARE(boxes.seen(), QStringList{"Settings|Configuration is saved, Do you want to close config window"});

        // Only the update flag is expected to differ from the state before the click.
        startoptions::Values expected = before;
        expected.update = false;
        const startoptions::Values after = startoptions::load(kAutostart);
        QCOMPARE(after.update, false);
        QCOMPARE(QVector<bool>({after.startup, after.services, after.python, after.ftp, after.editor, after.close}),
                 QVector<bool>({expected.startup, expected.services, expected.python, expected.ftp, expected.editor,
                                expected.close}));
        QCOMPARE(after.autostart, expected.autostart);
        // The editor path was never set, and saving must not put a value there.
        QCOMPARE(readIniValue("Editor2"), QString());
        // No action ran: no entry, the template as it was, no marker, no program started.
        QVERIFY(!startoptions::autostartEntryExists());
        QCOMPARE(fx.read("/apache/zelvo/httpd.conf"), kOff);
        QVERIFY(!QFile::exists(fx.path("/zelvo/data/restart")));
        // The fake server writes its arguments next to itself when run, so a missing .args file
        // shows it never started.
        QVERIFY(!QFile::exists(fx.path("/apache/bin/httpd.exe.args")));

        // Answered No: open, Apply disabled; the close button asks nothing now.
        QVERIFY(d.isVisible());
        // After a successful save the dialog has nothing pending. That is why the close button
        // below adds no box to the count of one.
        QVERIFY(!d.ui->pushButton->isEnabled());
        d.ui->pushButton_3->click();
        QVERIFY(!d.isVisible());
        QCOMPARE(boxes.seen().size(), 1);
    }

    // Each option changed alone reaches its key; every other key keeps its value.
    void applyWritesEachOptionAlone_data()
    {
        // There are three forms: a check box by object name ("checkBox_5"), an autostart box by
        // index ("autostart 2"), or a line edit and its new text ("lineEdit=/bin/sh").
        QTest::addColumn<QString>("control"); // a box's object name, "autostart N", or "field=text"
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // clang-format off
        QTest::newRow("start-up") << "checkBox" << "startup" << "true";
        QTest::newRow("Python") << "checkBox_4" << "Python" << "true";
        QTest::newRow("update") << "checkBox_5" << "Update" << "false";
        QTest::newRow("default editor") << "checkBox_7" << "Editor" << "true";
        QTest::newRow("quit prompt") << "checkBox_8" << "Close" << "true";
        QTest::newRow("editor path") << "lineEdit=/bin/sh" << "Editor2" << "/bin/sh";
        QTest::newRow("browser path") << "lineEdit_2=/bin/ls" << "Browser" << "/bin/ls";
        // The autostart boxes are addressed by their index in autostartBoxes, which follows
        // kAutostart: 0 is Apache 2.4 and 3 is Nginx.
        QTest::newRow("autostart 0") << "autostart 0" << "Apache 2.4" << "true";
        QTest::newRow("autostart 1") << "autostart 1" << "MySQL 8" << "false";
        QTest::newRow("autostart 2") << "autostart 2" << "FileZilla Server" << "true";
        QTest::newRow("autostart 3") << "autostart 3" << "Nginx" << "false";
        // clang-format on
    }
    void applyWritesEachOptionAlone()
    {
        QFETCH(QString, control);
        QFETCH(QString, key);
        QFETCH(QString, value);
        Fixture fx;
        registryWithServices(fx, true);
        fx.write("/apache/zelvo/httpd.conf", kOff);
        // Every key differs from what a missing key shows, so a key left unwritten is seen.
        QMap<QString, QString> expected = {
                {"startup", "false"},    {"ZEServices", "false"}, {"Python", "false"}, {"Update", "true"},
                {"Ftp", "false"},        {"Editor", "false"},     {"Close", "false"},  {"Editor2", "/bin/cat"},
                {"Browser", "/bin/cat"}, {"Apache 2.4", "false"}, {"MySQL 8", "true"}, {"FileZilla Server", "false"},
                {"Nginx", "true"}};
        // Stores every key before the dialog exists, so the dialog loads these values rather than
        // defaults.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            fx.ini(it.key(), it.value());
        zelstart d(nullptr);
        d.show();

        // For example, "autostart 2" gives section ' ' 1 = "2", and the third box is clicked.
        if (control.startsWith("autostart "))
            d.ui->autostartBoxes.value(control.section(' ', 1).toInt())->click();
        else if (control.contains('='))
            d.findChild<QLineEdit *>(control.section('=', 0, 0))->setText(control.section('=', 1));
        else
            d.findChild<QCheckBox *>(control)->click();
        BoxAnswerer boxes(QMessageBox::No);
        d.ui->pushButton->click();
        QCOMPARE(boxes.seen(), QStringList{"Settings|Configuration is saved, Do you want to close config window"});

        // Only the one key the row changed takes its new value. Comparing the whole map then fails
        // on any other key Apply rewrote, and the diff shows which one.
        expected[key] = value;
        QMap<QString, QString> stored;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            stored[it.key()] = readIniValue(it.key());
        QCOMPARE(stored, expected);
    }

    // A settings file without the mode key runs servers as processes; saving the
    // dialog for another option keeps it so, and a start then runs the server.
    void applyWithoutTheModeKeyKeepsProcessMode()
    {
        // Stack apps are written into the fixture. The working directory moves to the fixture root
        // for the start below and is restored at the end.
        Fixture fx;
        stackapps::write(fx);
        const QString oldCwd = QDir::currentPath();
        QDir::setCurrent(fx.root());
        zelstart d(nullptr);
        d.show();
        // With no ZEServices key the services box is unticked, as in the first data row.
        QVERIFY(!d.ui->checkBox_2->isChecked());
        d.ui->lineEdit->setText("/bin/sh");
        BoxAnswerer boxes(QMessageBox::No);
        d.ui->pushButton->click();
        // After saving, the missing mode key is now stored explicitly as "false".
        QCOMPARE(readIniValue("ZEServices"), QString("false"));

        // Builds the shown apps and fills the global list of app names, then reads which are
        // running, ready for AppControl.
        ShownApps apps;
        apps.buildModel();
        appNames = apps.shownNames.toList();
        runstate::getProcessList(apps);
        LogCapture log;
        {
            AppControl ctl(&apps);
            ctl.createAppProcesses();
            // Index 0 is the first shown app. The log line and a positive pid in httpd.pid show
            // that Apache ran as a plain process rather than through systemd.
            ctl.appStart(0, "Started");
            QCOMPARE(log.lines(), QStringList{"Apache HTTP Started"});
            QVERIFY(fx.read("/apache/logs/httpd.pid").toLongLong() > 0);
            // The processes are deleted inside the scope, so they are gone before the AppControl
            // that made them is destroyed.
            ctl.deleteAppProcesses();
        }
        // These globals are shared by every test in the process. They are cleared so later tests
        // start without this test's apps.
        appNames.clear();
        appProcessMap.clear();
        appSoftnameMap.clear();
        QDir::setCurrent(oldCwd);
    }

    // A settings file marked read-only is left as it is, and the dialog says so.
    void readOnlySettingsFileIsKept()
    {
        Fixture fx;
        registryWithServices(fx, true);
        fx.ini("Close", "false");
        const QString file = fx.path("/zelvo/zelvo.ini");
        // Read-only for owner, group and others. The actual permissions are read back afterwards
        // and used as the reference.
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        const QFileDevice::Permissions readOnly = QFile::permissions(file);
        const QByteArray before = fx.read("/zelvo/zelvo.ini");
        zelstart d(nullptr); // nor are the missing autostart keys written into it
        d.show();

        d.ui->checkBox_8->click();
        BoxAnswerer boxes(QMessageBox::Ok);
        d.ui->pushButton->click();
        // The message names the full path of the file that could not be written.
        QCOMPARE(boxes.seen(), QStringList{"Settings|Configuration could not be saved: " + file + " is read-only."});
        QCOMPARE(fx.read("/zelvo/zelvo.ini"), before);
        // Saving must neither write the file nor change its permissions to make it writable.
        QCOMPARE(QFile::permissions(file), readOnly);
        // The change is still pending, so Apply stays enabled for another try.
        QVERIFY(d.ui->pushButton->isEnabled());

        // Still unsaved: the close button asks before it drops the change.
        boxes.setAnswer(QMessageBox::No);
        // Answering No to the quit question keeps the dialog open with its unsaved change.
        d.ui->pushButton_3->click();
        QCOMPARE(boxes.seen().last(), QString("Warning|Settings not saved. Do you want to quit?"));
        QVERIFY(d.isVisible());
    }

    // Two changes are made: the update box and a browser path that does not exist. The path check
    // rejects the whole save, so the update key is not written either.
    void wrongProgramPathStopsApply()
    {
        Fixture fx;
        zelstart d(nullptr);
        d.ui->checkBox_5->click();
        d.ui->lineEdit_2->setText(fx.path("/no/such/browser"));
        BoxAnswerer boxes(QMessageBox::Ok);
        d.ui->pushButton->click();
        // This message box has an empty title, so the recorded string starts with "|".
        QCOMPARE(boxes.seen(), QStringList{"|The specified path for Browser is wrong, please select again."});
        QVERIFY(readIniValue("Update").isEmpty());
        QVERIFY(d.ui->pushButton->isEnabled());

        boxes.setAnswer(QMessageBox::No);
        // The dialog is shown only now, so that isVisible after the close button reflects the
        // answer to the quit question.
        d.show();
        d.ui->pushButton_3->click();
        QCOMPARE(boxes.seen().last(), QString("Warning|Settings not saved. Do you want to quit?"));
        QVERIFY(d.isVisible());
    }

    // A bare program name is accepted when an executable of that name is on PATH. It is stored
    // exactly as typed, not as a full path.
    void programNameOnPathIsAccepted()
    {
        Fixture fx;
        fx.write("/bin/mybrowser", "#!/bin/sh\n");
        // The owner needs execute permission, otherwise the file on PATH would not count as a
        // program.
        QVERIFY(QFile::setPermissions(fx.path("/bin/mybrowser"), QFile::ReadOwner | QFile::ExeOwner));
        const QByteArray oldPath = qgetenv("PATH");
        // Prepends the fixture's bin folder so "mybrowser" is found there first.
        qputenv("PATH", QFile::encodeName(fx.path("/bin")) + ":" + oldPath);
        zelstart d(nullptr);
        BoxAnswerer boxes(QMessageBox::Ok);
        d.ui->lineEdit_2->setText("nosuchbrowser");
        // The first Apply is rejected and answered Ok. The answer then becomes No, for the closing
        // question of the second, successful Apply.
        d.ui->pushButton->click();
        boxes.setAnswer(QMessageBox::No);
        d.ui->lineEdit_2->setText("mybrowser");
        d.ui->pushButton->click();
        // PATH is restored before the checks, so a failed comparison cannot leave the changed PATH
        // for later tests.
        qputenv("PATH", oldPath);
        QCOMPARE(boxes.seen(), (QStringList{"|The specified path for Browser is wrong, please select again.",
                                            "Settings|Configuration is saved, Do you want to close config window"}));
        QCOMPARE(readIniValue("Browser"), QString("mybrowser"));
    }

    // Typing the first character marks the dialog as changed. The second key goes to whatever has
    // the focus then, so "ab" shows the focus stayed in the field after that change.
    void typingAPathKeepsTheFocus()
    {
        Fixture fx;
        zelstart d(nullptr);
        d.show();
        QApplication::setActiveWindow(&d);
        // The wait lets the queued focus change of opening settle before the focus is checked.
        QTest::qWait(20); // the opening puts the focus on the close button
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(d.ui->pushButton_3));
        d.ui->lineEdit->setFocus();
        QTest::keyClick(d.ui->lineEdit, Qt::Key_A);
        QTest::qWait(20);
        // Sent to the focus widget rather than the field itself, so the key lands elsewhere if the
        // first change moved the focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_B);
        QCOMPARE(d.ui->lineEdit->text(), QString("ab"));
        QVERIFY(d.ui->pushButton->isEnabled());
    }

    // The box starts ticked without an entry (icon noEntry). Apply with the box ticked creates the
    // entry; Apply with it unticked removes it and stores false.
    void autostartEntryToggled()
    {
        Fixture fx;
        registryWithServices(fx, true);
        zelstart d(nullptr);
        d.show();
        QCOMPARE(tip(d.ui->label), tipText("noEntry"));

        BoxAnswerer boxes(QMessageBox::No);
        d.ui->checkBox->click(); // off
        d.ui->checkBox->click(); // on again: the flag stays set
        // Answered No, so the dialog stays open for the second half of the test.
        d.ui->pushButton->click();
        QVERIFY(startoptions::autostartEntryExists());
        QCOMPARE(tip(d.ui->label), QString("-"));
        QCOMPARE(readIniValue("startup"), QString("true"));

        d.ui->checkBox->click();
        boxes.setAnswer(QMessageBox::Yes);
        // Answered Yes this time, which closes the dialog after saving.
        d.ui->pushButton->click();
        QVERIFY(!startoptions::autostartEntryExists());
        QCOMPARE(readIniValue("startup"), QString("false"));
        QVERIFY(!d.isVisible()); // Yes closed it

        // A new dialog agrees with the machine: no icon.
        zelstart again(nullptr);
        // The fresh dialog reads startup=false and finds no entry. The unticked box agrees with
        // the machine, so no icon is shown.
        QCOMPARE(tip(again.ui->label), QString("-"));
    }

    // Each row takes away one precondition of services mode and gives the warning the row expects.
    void servicesRefused_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("systemd");
        QTest::addColumn<QString>("warning");
        QTest::newRow("no administrator") << false << true << "Admin Privilege is not given";
        QTest::newRow("no systemd") << true << false << "Services need systemd, which does not run on this machine.";
    }
    void servicesRefused()
    {
        QFETCH(bool, admin);
        QFETCH(bool, systemd);
        QFETCH(QString, warning);
        Fixture fx;
        FakeSystemctl systemctl;
        stackapps::write(fx);
        fx.ini("ZEServices", "false");
        // Rights are granted while the dialog is built, so the services box is enabled and can be
        // ticked. The override is only changed afterwards, for Apply to meet.
        platform::setAdministratorOverride(true);
        zelstart d(nullptr);
        // An empty process listing means no running server blocks the change, so only rights or
        // systemd can refuse it.
        d.processListing = [] { return QString(); };
        d.show();
        platform::setAdministratorOverride(admin); // lost before Apply
        platform::setSystemdRunningOverride(systemd);
        // A snapshot taken after construction, so the final comparison shows that Apply itself
        // issued no systemctl call.
        const QStringList listed = systemctl.calls();

        d.ui->checkBox_2->click();
        BoxAnswerer boxes(QMessageBox::Ok);
        d.ui->pushButton->click();
        // value(0) gives an empty string when no box was seen, so the comparison fails cleanly
        // rather than indexing out of range.
        QCOMPARE(boxes.seen().value(0), "Warning|" + warning);
        // The refusal puts the box back, keeps the stored key, writes no unit and calls systemctl
        // no more.
        QVERIFY(!d.ui->checkBox_2->isChecked());
        QCOMPARE(readIniValue("ZEServices"), QString("false"));
        QVERIFY(QDir(systemctl.unitFolder()).isEmpty());
        QCOMPARE(systemctl.calls(), listed);
    }

    // A settings file copied from a machine with systemd: unticking turns the
    // mode off and removes the units the panel wrote, saying what it could not do.
    void servicesModeLeftWithoutSystemd()
    {
        Fixture fx;
        FakeSystemctl systemctl;
        stackapps::write(fx);
        // Writes the service units first. An empty string from run is what the comparison takes as
        // success.
        QCOMPARE(startoptions::run(startoptions::servicesStep(true, QString(), true, true)), QString());
        fx.ini("ZEServices", "true");
        platform::setAdministratorOverride(true);
        // systemd is reported as not running only after the units exist, as on a machine the
        // settings were copied to.
        platform::setSystemdRunningOverride(false);
        LogCapture log;
        zelstart d(nullptr);
        d.processListing = [] { return QString(); };
        d.show();
        QVERIFY(d.ui->checkBox_2->isChecked());

        d.ui->checkBox_2->click();
        BoxAnswerer boxes(QMessageBox::No);
        d.ui->pushButton->click();
        // Removing the units without systemd is not reported by a message box. It goes to the log
        // checked below, which names both units.
        QCOMPARE(boxes.seen().size(), 1); // only the closing question
        QVERIFY(!d.ui->checkBox_2->isChecked());
        QCOMPARE(readIniValue("ZEServices"), QString("false"));
        QVERIFY(QDir(systemctl.unitFolder()).isEmpty());
        QCOMPARE(log.lines(), QStringList{"The unit files of ZELVO_Apache and ZELVO_MySQL were removed; systemd could "
                                          "not be asked to disable them, as it does not run on this machine."});
    }

    // In turn: a running MySQL refuses services mode, an idle machine gets two enabled units
    // without starting a server, unticking removes them, and a stack without FileZilla refuses
    // FTP.
    void servicesInstalledAsUnits()
    {
        Fixture fx;
        FakeSystemctl systemctl;
        stackapps::write(fx);
        fx.ini("ZEServices", "false");
        platform::setAdministratorOverride(true);
        // The lambda captures "running" by reference, so changing the string later changes what
        // the dialog sees at the next Apply.
        QString running = "mysqld.exe\n";
        zelstart d(nullptr);
        d.processListing = [&running] { return running; };
        d.show();
        // The box is unticked and there are no units, so they agree and no icon is shown.
        QCOMPARE(tip(d.ui->label_2), QString("-"));

        // A running server refuses the change and puts the box back.
        BoxAnswerer boxes(QMessageBox::Ok);
        d.ui->checkBox_2->click();
        d.ui->pushButton->click();
        QCOMPARE(boxes.seen().value(0), QString("Warning|Please stop MySql to install Apache and MySQL as services."));
        QVERIFY(!d.ui->checkBox_2->isChecked());
        QCOMPARE(readIniValue("ZEServices"), QString("false"));
        QVERIFY(QDir(systemctl.unitFolder()).isEmpty());

        running = "bash\n";
        boxes.setAnswer(QMessageBox::No);
        d.ui->checkBox_2->click();
        d.ui->pushButton->click();
        // The first Apply showed two boxes and this one shows only the closing question, which
        // makes three.
        QCOMPARE(boxes.seen().size(), 3); // the second time only the closing question
        QCOMPARE(readIniValue("ZEServices"), QString("true"));
        // Each unit file needs an ExecStart line with the program's full path inside the fixture,
        // followed by a space before its arguments, and must be enabled.
        for (const QString unit : {"ZELVO_Apache.service", "ZELVO_MySQL.service"}) {
            QFile f(systemctl.unitFolder() + "/" + unit);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(unit));
            const QByteArray text = f.readAll();
            const QString program = unit.startsWith("ZELVO_Apache") ? "/apache/bin/httpd.exe" : "/mysql/bin/mysqld.exe";
            QVERIFY2(text.contains("\nExecStart=" + QFile::encodeName(fx.path(program)) + " "), text.constData());
            QVERIFY(systemctl.enabled(unit));
        }
        // Gives a server that Apply might have started in the background time to appear.
        // killServers counts the fake servers it had to end.
        QTest::qWait(100);
        QCOMPARE(fx.killServers(), 0); // Apply starts no server

        // Unticked: the units go.
        d.ui->checkBox_2->click();
        d.ui->pushButton->click();
        QCOMPARE(readIniValue("ZEServices"), QString("false"));
        QVERIFY(QDir(systemctl.unitFolder()).isEmpty());
        // Removing the mode also asks systemd to disable and stop each unit in one call.
        QVERIFY(systemctl.calls().contains("disable --now ZELVO_MySQL.service"));

        // The FTP box is ticked by default; on a stack without the FTP server it
        // is set back with the program it misses, and nothing is written.
        QVERIFY(d.ui->checkBox_6->isChecked());
        boxes.setAnswer(QMessageBox::Ok);
        // Clicking twice leaves the box ticked but marks it as changed, so Apply acts on FTP.
        d.ui->checkBox_6->click();
        d.ui->checkBox_6->click();
        d.ui->pushButton->click();
        // Indexes 4 and 5 follow the four boxes of the earlier Applies: first the refusal, then
        // the question that the save still completed.
        QCOMPARE(boxes.seen().value(4), QString("Warning|Cannot install FileZilla Server as a service: "
                                                "FileZilla/FileZilla server.exe is missing."));
        QVERIFY(boxes.seen().value(5).startsWith("Settings|Configuration is saved"));
        QVERIFY(!d.ui->checkBox_6->isChecked());
        // The box is set back and "false" is stored for Ftp, while no unit is written.
        QCOMPARE(readIniValue("Ftp"), QString("false"));
        QVERIFY(QDir(systemctl.unitFolder()).isEmpty());
    }

    // Ticking Python rewrites the template from its off include to the active one, stores the key,
    // and leaves the restart marker. The dialog never needs to be shown for this.
    void pythonSwitchedInTheTemplate()
    {
        Fixture fx;
        registryWithServices(fx, true);
        fx.ini("Python", "false");
        fx.write("/apache/zelvo/httpd.conf", kOff);
        zelstart d(nullptr);
        d.ui->checkBox_4->click();
        BoxAnswerer boxes(QMessageBox::No);
        d.ui->pushButton->click();
        QCOMPARE(fx.read("/apache/zelvo/httpd.conf"), kOn);
        QCOMPARE(readIniValue("Python"), QString("true"));
        QVERIFY(QFile::exists(fx.path("/zelvo/data/restart")));
    }

    // The editor opens itself from its constructor, window-modal at a fixed 195 by 290. It lists
    // every library file and ticks only those with an enabled line; php_xsl.dll has no line and
    // shows unticked.
    void extensionsShowPhpIni()
    {
        Fixture fx;
        fx.package("php", phpInfo());
        fx.write("/php/php.ini", "extension=php_curl.dll\n;extension=php_gd2.dll\n");
        for (const char *f : {"php_curl.dll", "php_gd2.dll", "php_xsl.dll"})
            fx.write(QString("/php/ext/") + f, "");
        extension e(nullptr, "php");
        QVERIFY(e.isVisible());
        // A fixed size the test pins down, so any layout change to the editor shows here.
        QCOMPARE(e.size(), QSize(195, 290));
        QCOMPARE(e.windowModality(), Qt::WindowModal);
        QCOMPARE(e.extensionModel->rowCount(), 3);
        QCOMPARE(e.extensionModel->itemFromIndex(itemOf(e, "php_curl.dll"))->checkState(), Qt::Checked);
        QCOMPARE(e.extensionModel->itemFromIndex(itemOf(e, "php_gd2.dll"))->checkState(), Qt::Unchecked);
        QCOMPARE(e.extensionModel->itemFromIndex(itemOf(e, "php_xsl.dll"))->checkState(), Qt::Unchecked);
        QVERIFY(!e.ui->pushButton->isEnabled());
    }

    // Lists .so files and leaves out README. The rows are sorted by name: curl.so comes first
    // although mysqli.so was written first.
    void sharedObjectsOfALinuxBuild()
    {
        Fixture fx;
        fx.package("php", phpInfo());
        const QByteArray ini = "[PHP]\nextension=curl.so\n;extension=mysqli.so\nmemory_limit=128M\n";
        fx.write("/php/php.ini", ini);
        for (const char *f : {"mysqli.so", "curl.so", "README"})
            fx.write(QString("/php/ext/") + f, "");
        extension e(nullptr, "php");
        QCOMPARE(e.extensionModel->rowCount(), 2);
        QCOMPARE(e.extensionModel->item(0)->text(), QString("curl.so"));
        QCOMPARE(e.extensionModel->item(0)->checkState(), Qt::Checked);
        QCOMPARE(e.extensionModel->item(1)->checkState(), Qt::Unchecked);

        BoxAnswerer boxes(QMessageBox::No);
        clickBox(e, itemOf(e, "mysqli.so"));
        e.ui->pushButton->click();
        // Enabling only removes the leading ';' of that one line. [PHP], the curl line and
        // memory_limit keep their bytes.
        QCOMPARE(fx.read("/php/php.ini"), QByteArray(ini).replace(";extension=mysqli.so", "extension=mysqli.so"));
    }

    // An ext folder with no library gives one row that cannot be ticked, names the folder, and
    // leaves nothing for Apply to do.
    void folderWithoutLibrariesSaysSo()
    {
        Fixture fx;
        fx.package("php", phpInfo());
        fx.write("/php/php.ini", ";extension=php_gd2.dll\n");
        fx.write("/php/ext/README", "");
        extension e(nullptr, "php");
        QCOMPARE(e.extensionModel->rowCount(), 1);
        QStandardItem *line = e.extensionModel->item(0);
        QCOMPARE(line->text(), "No extension files (php_*.dll, *.so) found in " + fx.path("/php/ext"));
        QVERIFY(!line->isCheckable());
        // Clicking the line records nothing.
        QTest::mouseClick(e.ui->listView->viewport(), Qt::LeftButton, {},
                          e.ui->listView->visualRect(line->index()).center());
        // Neither pending list gets an entry, so Apply has nothing to save.
        QVERIFY(e.checkedNames.isEmpty() && e.uncheckedNames.isEmpty());
        QVERIFY(!e.ui->pushButton->isEnabled());
    }

    // The file uses CRLF line ends and is read-only. Apply must report the failure in a box and in
    // the log, keep every byte, and leave the change pending.
    void readOnlyPhpIniKeepsItsBytes()
    {
        Fixture fx;
        fx.package("php", phpInfo());
        const QByteArray ini = ";extension=php_gd2.dll\r\n";
        fx.write("/php/php.ini", ini);
        QFile::setPermissions(fx.path("/php/php.ini"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        fx.write("/php/ext/php_gd2.dll", "");
        extension e(nullptr, "php");
        clickBox(e, itemOf(e, "php_gd2.dll"));
        QCOMPARE(e.checkedNames, QStringList{"php_gd2.dll"});

        BoxAnswerer boxes(QMessageBox::Ok);
        LogCapture log;
        e.ui->pushButton->click();
        // Said, never "Configuration is saved".
        const QString said = "Configuration is not saved: " + fx.path("/php/php.ini") + " is read-only";
        QCOMPARE(boxes.seen(), QStringList{"Extension|" + said});
        QCOMPARE(log.lines(), QStringList{said});
        QCOMPARE(fx.read("/php/php.ini"), ini);
        QVERIFY(e.isVisible());
        // The window stays open and Apply stays enabled, so the user can retry after fixing the
        // permissions.
        QVERIFY(e.ui->pushButton->isEnabled()); // still pending
    }

    // The machine's MySQL libraries: a box that others need takes the ticked
    // ones along and the line under the list says which; a box ticked ticks
    // what it needs. Apply writes what the boxes show.
    void boxesFollowWhatTheyNeed()
    {
        Fixture fx;
        // Sets up php.ini with the libraries found on this machine. A non-empty result explains
        // why they are missing, and the test is then skipped.
        const QString why = stackapps::phpMachineExtensions(
                fx, "extension=mysqlnd.so\nextension=mysqli.so\nextension=pdo.so\nextension=pdo_mysql.so\n",
                {"ctype.so", "mysqli.so", "mysqlnd.so", "pdo.so", "pdo_mysql.so"});
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        extension e(nullptr, "php");
        auto *note = e.findChild<QLabel *>("label_3");
        auto *list = e.findChild<QListView *>("listView");
        QVERIFY(note && list);
        QVERIFY(!note->isVisible());
        const auto ticked = [&e] {
            QStringList out;
            for (int row = 0; row < e.extensionModel->rowCount(); ++row) {
                if (e.extensionModel->item(row)->checkState() == Qt::Checked)
                    out << e.extensionModel->item(row)->text();
            }
            return out.join(' ');
        };
        // The four enabled lines give four ticked boxes, with ctype.so unticked and no line shown
        // under the list.
        QCOMPARE(ticked(), QString("mysqli.so mysqlnd.so pdo.so pdo_mysql.so"));

        clickBox(e, itemOf(e, "mysqlnd.so"));
        // Unticking mysqlnd.so also unticks mysqli.so and pdo_mysql.so, which need it. Of the
        // four, only pdo.so stays ticked.
        QCOMPARE(ticked(), QString("pdo.so"));
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QString("mysqli.so, pdo_mysql.so also unticked: they need mysqlnd.so"));
        // The line takes the list's bottom, not a row of it.
        QVERIFY(list->geometry().bottom() < note->geometry().top());
        // The row of pdo_mysql.so still ends inside the viewport, so the line below has not
        // covered it.
        QVERIFY(list->visualRect(itemOf(e, "pdo_mysql.so")).bottom() < list->viewport()->height());

        BoxAnswerer boxes(QMessageBox::No);
        e.findChild<QPushButton *>("pushButton")->click();
        // Apply writes each box as shown: three lines get a ';' and pdo.so keeps its enabled line.
        QCOMPARE(
                fx.read("/php/php.ini"),
                QByteArray(";extension=mysqlnd.so\n;extension=mysqli.so\nextension=pdo.so\n;extension=pdo_mysql.so\n"));

        // From the keyboard: pdo_mysql.so brings mysqlnd.so back, not mysqli.so.
        list->setCurrentIndex(itemOf(e, "pdo_mysql.so"));
        QTest::keyClick(list, Qt::Key_Space);
        // Ticking pdo_mysql.so brings back only mysqlnd.so, which it needs. mysqli.so stays
        // unticked.
        QCOMPARE(ticked(), QString("mysqlnd.so pdo.so pdo_mysql.so"));
        QCOMPARE(note->text(), QString("mysqlnd.so also ticked: pdo_mysql.so needs it"));
        // A box nothing follows clears the line.
        clickBox(e, itemOf(e, "ctype.so"));
        QVERIFY(!note->isVisible());
        // With the line gone, the list is back to its height of 215.
        QCOMPARE(list->height(), 215);
        e.findChild<QPushButton *>("pushButton")->click();
        // ctype.so had no line, so one is appended after the file's final newline, giving
        // "\n\nextension=ctype.so" with no newline at the end.
        QCOMPARE(fx.read("/php/php.ini"), QByteArray("extension=mysqlnd.so\n;extension=mysqli.so\nextension=pdo.so\n"
                                                     "extension=pdo_mysql.so\n\nextension=ctype.so"));
    }

    // A long list, scrolled so that the box clicked is its last row: the
    // line that says which boxes followed gets room of its own (the window
    // grows, Apply below it), the list keeps its height and the clicked row
    // stays where it was; nothing moves when the line clears.
    void theLineLeavesTheClickedRowInView()
    {
        Fixture fx;
        const QString why = stackapps::phpMachineExtensions(
                fx, "extension=mysqlnd.so\nextension=mysqli.so\nextension=pdo_mysql.so\n",
                {"mysqli.so", "mysqlnd.so", "pdo_mysql.so"});
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        // Twenty libraries named a10.so to a29.so sort before the MySQL ones, so the list must
        // scroll to show them.
        for (int k = 10; k < 30; ++k)
            fx.write(QString("/php/ext/a%1.so").arg(k), ""); // rows above the MySQL ones
        extension e(nullptr, "php");
        QListView *list = e.ui->listView;
        const QModelIndex clicked = itemOf(e, "mysqlnd.so");
        list->scrollTo(clicked, QAbstractItemView::PositionAtBottom);
        const QRect where = list->visualRect(clicked);
        // This checks the setup itself: the scroll has to leave the clicked row in the lowest
        // quarter of the viewport.
        QVERIFY2(where.top() > list->viewport()->height() * 3 / 4, "the row is not near the list's bottom");
        const QRect listAt = list->geometry();
        const QSize window = e.size();

        clickBox(e, clicked);
        QCOMPARE(e.ui->label_3->text(), QString("mysqli.so, pdo_mysql.so also unticked: they need mysqlnd.so"));
        QVERIFY(e.ui->label_3->isVisible());
        // The list keeps its place and the clicked row its rectangle. The window grows in height
        // only, to fit the line between the list and Apply.
        QCOMPARE(list->geometry(), listAt);
        QCOMPARE(list->visualRect(clicked), where);
        QVERIFY(where.bottom() < list->viewport()->height());
        const QRect line = e.ui->label_3->geometry(), apply = e.ui->pushButton->geometry();
        QVERIFY(listAt.bottom() < line.top() && line.bottom() < apply.top());
        QVERIFY(apply.bottom() < e.height() && e.width() == window.width());

        const QSize grown = e.size();
        clickBox(e, itemOf(e, "a10.so")); // follows nothing
        QVERIFY(!e.ui->label_3->isVisible());
        // Hiding the line must not shrink the window back or move Apply or the list.
        QCOMPARE(e.size(), grown);
        QCOMPARE(e.ui->pushButton->geometry(), apply);
        QCOMPARE(list->geometry(), listAt);
    }

    void extensionRoundTrip()
    {
        Fixture fx;
        fx.package("php", phpInfo());
        // CRLF line ends, a non-ASCII byte in a comment and a zend_extension line all have to
        // survive each Apply byte for byte.
        const QByteArray ini = "[PHP]\r\n; comment \xe9\r\nextension=php_curl.dll\r\n;extension=php_gd2.dll\r\n"
                               "zend_extension=php_opcache.dll\r\nmemory_limit=128M\r\n";
        fx.write("/php/php.ini", ini);
        for (const char *f : {"php_curl.dll", "php_gd2.dll", "php_opcache.dll"})
            fx.write(QString("/php/ext/") + f, "");
        extension e(nullptr, "php");
        BoxAnswerer boxes(QMessageBox::No);
        // Each Apply that changes php.ini says so (the panel restarts the web server on it).
        QSignalSpy changed(&e, &extension::extensionsChanged);

        // Enable by mouse, Apply; disable from the keyboard, Apply.
        const QModelIndex gd2 = itemOf(e, "php_gd2.dll");
        clickBox(e, gd2);
        e.ui->pushButton->click();
        // Only the gd2 line changes: its ';' goes, and the CRLF and every other byte stay.
        QCOMPARE(fx.read("/php/php.ini"), QByteArray(ini).replace(";extension=php_gd2.dll", "extension=php_gd2.dll"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().value(0).toString(), QString("php"));
        QCOMPARE(boxes.seen(), QStringList{"Extension|Configuration is saved, Do you want to close this window"});
        QVERIFY(!e.ui->pushButton->isEnabled());

        e.ui->listView->setCurrentIndex(gd2);
        QTest::keyClick(e.ui->listView, Qt::Key_Space);
        QCOMPARE(e.uncheckedNames, QStringList{"php_gd2.dll"});
        e.ui->pushButton->click();
        // Disabling again restores the file exactly as it was written.
        QCOMPARE(fx.read("/php/php.ini"), ini);

        // The zend_extension line stays; a disabled line of the name is added at the end.
        clickBox(e, itemOf(e, "php_opcache.dll"));
        QCOMPARE(e.uncheckedNames, QStringList{"php_opcache.dll"});
        e.ui->pushButton->click();
        // The existing zend_extension line is kept, and a disabled extension line is appended with
        // "\n" rather than CRLF. Each of the three Applies so far wrote the file, so the count is
        // 3.
        QCOMPARE(fx.read("/php/php.ini"), ini + "\n;extension=php_opcache.dll");
        QCOMPARE(changed.count(), 3);

        // A box clicked back to where it was: php.ini stays, nothing said.
        clickBox(e, gd2);
        clickBox(e, gd2);
        e.ui->pushButton->click();
        QCOMPARE(fx.read("/php/php.ini"), ini + "\n;extension=php_opcache.dll");
        // Two clicks cancel out, so Apply writes nothing and emits no signal, and the count stays
        // at 3.
        QCOMPARE(changed.count(), 3);
    }
};

// Runs every private slot in order. Each _data function feeds the slot of the same name, and
// cleanup runs after every row.
QTEST_MAIN(GuiSettings)
#include "gui_settings.moc"
