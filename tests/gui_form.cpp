// The main form as a user sees it, found by object name: one row per shown
// app with the buttons of its kind, the options menu and the version lists,
// and nothing of an earlier build left after a rebuild.
#include "mainwindow/zelvoform.h"
#include "support/apprecord.h"
#include "support/fixture.h"
#include "support/gui/rows.h"

#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

namespace {
// apache and mysql are services, php82 an app with extensions, perl an app without.
void layOut(const Fixture &fx)
{
    // Six records in registry order; php74 and php81 carry default "0", and the row test expects
    // rows for only the other four, so those two appear only in the php version list.
    fx.registry(registryOf({
            AppRecord("1").name("apache").fullname("Apache 2.4").type("service").group("webserver").version("2.4.57"),
            AppRecord("2").name("mysql").fullname("MySQL 8.0").type("service").group("mysql").version("8.0.33"),
            AppRecord("3").name("php82").fullname("PHP 8.2").type("app").group("php").version("8.2.10"),
            AppRecord("4").name("php74").fullname("PHP 7.4").type("app").group("php").def("0").version("7.4.33"),
            AppRecord("5").name("php81").fullname("PHP 8.1").type("app").group("php").def("0").version("8.1.2"),
            AppRecord("6").name("perl").fullname("Perl").type("app").group("perl").version("5.36"),
    }));
    // Every catalogue entry is typed app, so the start and stop buttons the services get can only
    // follow from the registry's type.
    auto entry = [](const QString &aid, const QString &group, const QString &version) {
        return QJsonObject{{"aid", aid}, {"version", version}, {"type", "app"}, {"group_type", group}};
    };
    // Aid 1 offers 2.4.58 against the installed 2.4.57, the only catalogue version that differs
    // from its record, which is why only Apache's row expects an update button; aid 7 is a mysql
    // version with no registry record.
    fx.catalogue(QJsonObject{{"1", entry("1", "webserver", "2.4.58")},
                             {"2", entry("2", "mysql", "8.0.33")},
                             {"3", entry("3", "php", "8.2.10")},
                             {"4", entry("4", "php", "7.4.33")},
                             {"7", entry("7", "mysql", "5.7.44")}});
    // php82's package has an extension_path key, null though it is, and its row expects the
    // Extensions button; perl's below has only conf, and its row expects none.
    fx.package("php82", QJsonObject{{"extension_path", QJsonValue::Null}});
    fx.package("perl", QJsonObject{{"conf", QJsonArray{"perl/perl.ini"}}});
}

// Keeps the order of the list it is given, so comparing the result checks the buttons' order as
// well as their captions.
QStringList texts(const QList<QPushButton *> &buttons)
{
    QStringList out;
    for (QPushButton *b : buttons)
        out << b->text();
    return out;
}

// The form set up on a window of its own, as the main window does.
struct Form
{
    QMainWindow w;
    Ui::Zelvo ui;
    // Stays false for a form built without show, where no exposure is awaited.
    bool exposed = false;
    explicit Form(bool show)
    {
        ui.setupUi(&w);
        if (show) {
            w.show();
            // Tests that show the form verify this first, so a window that is never exposed fails
            // there rather than at a later size or position check.
            exposed = QTest::qWaitForWindowExposed(&w);
        }
    }
};

// What a user can see: not hidden itself, nor by a hidden parent below the window.
bool shown(QWidget *w) { return w->isVisibleTo(w->window()); }
} // namespace

class TestForm : public QObject
{
    Q_OBJECT
private slots:
    // With no fixture data the form has no app rows, so only the widgets that sit in fixed places
    // are checked.
    void fixedWidgetsByName()
    {
        Fixture fx;
        Form f(false);
        Ui::Zelvo &ui = f.ui;
        QCOMPARE(f.w.objectName(), QString("Zelvo"));
        QCOMPARE(f.w.windowTitle(), QString("Brenvalitor ZELVO"));

        struct Expect
        {
            const char *name;
            const char *tip;
            bool visible;
        };
        // The eleven buttons of the top panel, each expected once under panel_Top; pushButton_28
        // is the one that is hidden and the one allowed to have no icon.
        const Expect top[] = {{"pushButton", "", true},
                              {"pushButton_18", "Option", true},
                              {"pushButton_32", "Localhost", true},
                              {"pushButton_33", "Home", true},
                              {"pushButton_34", "Admin", true},
                              {"pushButton_69", "Root Directory", true},
                              {"pushButton_70", "Install Apps", true},
                              {"min_to_tray", "", true},
                              {"pushButton_2", "", true},
                              {"pushButton_3", "", true},
                              {"pushButton_28", "", false}};
        for (const Expect &e : top) {
            const auto found = f.w.findChildren<QPushButton *>(e.name);
            // Exactly one match is required, so a name used twice fails here.
            QCOMPARE(found.size(), 1);
            QCOMPARE(found[0]->parentWidget(), static_cast<QWidget *>(ui.panel_Top));
            QCOMPARE(found[0]->toolTip(), QString(e.tip));
            QCOMPARE(shown(found[0]), e.visible);
            QVERIFY2(e.name == QByteArray("pushButton_28") || !found[0]->icon().isNull(), e.name);
        }

        QCOMPARE(f.w.findChild<QTextEdit *>("textEdit"), ui.textEdit);
        QCOMPARE(f.w.findChild<QScrollArea *>("scrollArea"), ui.scrollArea);
        QCOMPARE(f.w.findChild<QScrollArea *>("scrollArea_3"), ui.scrollArea_3);
        QCOMPARE(f.w.findChild<QFrame *>("app_loading"), ui.app_loading);
        // The two panels stack: 130 + 250 = 380, where panel_Bottom begins, and its height of 120
        // takes it down to 500.
        QCOMPARE(f.w.findChild<QFrame *>("panel_Zelvo")->geometry(), QRect(0, 130, 315, 250));
        QCOMPARE(f.w.findChild<QFrame *>("panel_Bottom")->geometry(), QRect(0, 380, 315, 120));
        QCOMPARE(f.w.findChild<QPushButton *>("pushButton_7")->text(), QString("Support"));
        QCOMPARE(f.w.findChild<QPushButton *>("pushButton_4")->text(), QString("Update Available"));
        // Both buttons exist but are hidden when no records are laid out.
        QVERIFY(!shown(f.w.findChild<QPushButton *>("pushButton_4")));
        QVERIFY(!shown(f.w.findChild<QPushButton *>("pushButton_36")));
    }

    void oneRowPerAppWithTheButtonsOfItsKind()
    {
        Fixture fx;
        layOut(fx);
        Form f(true);
        QVERIFY(f.exposed);
        Ui::Zelvo &ui = f.ui;

        // Four of the six records get rows, and shownCount and appRowFrames must agree on that.
        QCOMPARE(ui.shownCount, 4);
        QCOMPARE(ui.appRowFrames.size(), 4);
        // Each row repeats the object names line, pushButton_5 and horizontalLayout, so counting a
        // name under the list's contents counts rows.
        QCOMPARE(ui.scrollAreaWidgetContents->findChildren<QFrame *>("line").size(), 4);
        QCOMPARE(ui.scrollAreaWidgetContents->findChildren<QPushButton *>("pushButton_5").size(),
                 4); // hidden on app rows
        QCOMPARE(ui.scrollAreaWidgetContents->findChildren<QHBoxLayout *>("horizontalLayout").size(), 4);

        struct Row
        {
            const char *name;
            const char *version;
            bool service;
            bool extensions;
            bool update;
        };
        // Rows are in registry order with php74 and php81 left out; only Apache has update true,
        // because only its catalogue version differs.
        const Row rows[] = {{"Apache 2.4", "2.4.57", true, false, true},
                            {"MySQL 8.0", "8.0.33", true, false, false},
                            {"PHP 8.2", "8.2.10", false, true, false},
                            {"Perl", "5.36", false, false, false}};
        for (int i = 0; i < 4; ++i) {
            const Row &r = rows[i];
            auto part = [&](const char *name) { return rowWidget(ui, name, i); };
            QCOMPARE(ui.formLayout_2->itemAt(i, QFormLayout::LabelRole)->widget(), part("appRowFrames"));
            // Rows sit 55 pixels apart from the top, so Perl, the fourth row, is at y = 165.
            QCOMPARE(part("appRowFrames")->y(), 55 * i);
            QCOMPARE(rowWidget<QLabel>(ui, "appNameLabels", i)->text(), QString(r.name));
            QCOMPARE(part("appNameLabels")->toolTip(), QString(r.version));
            QCOMPARE(rowWidget<QLabel>(ui, "appStatusLabels", i)->text(), QString("status"));
            QVERIFY(shown(part("appSettingsButtons")));
            // The settings button carries the object name pushButton_10 and the start button
            // pushButton_5, so each pair of lookups must land on the same widget.
            QCOMPARE(part("pushButton_10"), part("appSettingsButtons"));
            QCOMPARE(shown(part("appStartButtons")), r.service);
            QCOMPARE(part("pushButton_5"), part("appStartButtons"));
            QCOMPARE(shown(part("appStopButtons")), r.service);
            QCOMPARE(shown(part("appUpdateButtons")), r.update);
            // The settings panel starts hidden, and the checks below on its buttons hold only once
            // it is shown.
            QVERIFY(!shown(part("appSettingsPanels")));

            // Open the settings panel as the row's settings button will.
            part("appSettingsPanels")->show();
            QVERIFY(shown(part("appConfigButtons")));
            QCOMPARE(part("appConfigButtons")->toolTip(), QString("Configuration"));
            QVERIFY(shown(part("appRestoreButtons")));
            QCOMPARE(part("appRestoreButtons")->toolTip(), QString("Restore Default Configuration"));
            QCOMPARE(shown(part("appLogButtons")), r.service);
            // One button serves both roles: Restart for services and Extensions for apps with
            // extensions; for Perl, which is neither, it is hidden and disabled.
            QCOMPARE(shown(part("appRestartButtons")), r.service || r.extensions);
            QCOMPARE(part("appRestartButtons")->isEnabled(), r.service || r.extensions);
            if (r.service) {
                QCOMPARE(part("appLogButtons")->toolTip(), QString("Error Log"));
                QCOMPARE(part("appRestartButtons")->toolTip(), QString("Restart"));
            } else {
                QCOMPARE(part("appRestartButtons")->toolTip(), QString("Extensions"));
            }
        }
        // Only row 0 has an update, and its tip names the catalogue's 2.4.58.
        QCOMPARE(rowButton(ui, "appUpdateButtons", 0)->toolTip(), QString("Update to: 2.4.58"));
    }

    void optionsMenuAndVersionLists()
    {
        Fixture fx;
        layOut(fx);
        Form f(false);
        Ui::Zelvo &ui = f.ui;

        // The groups get version lists in this order, which also sets the order of the Change
        // Version buttons and of every per-group list below.
        QCOMPARE(ui.versionGroups, QStringList({"mysql", "php"}));
        QCOMPARE(texts(ui.scrollAreaWidgetContents_3->findChildren<QPushButton *>()),
                 QStringList({"Install Apps", "Change MySQL Version", "Change PHP Version", "Settings",
                              "Docs/Tutorials", "About", "Credits", "Write Testimonial"}));
        QCOMPARE(ui.changeVersionButtons.size(), 2);
        // Row 0 of formLayout_3 holds Install Apps, so the Change buttons take rows 1 and 2, and
        // PHP's button is the widget in row 2.
        QCOMPARE(ui.formLayout_3->itemAt(2, QFormLayout::LabelRole)->widget(), ui.changeVersionButtons[1]);

        // mysql: one installed version, the default, and an Install more row.
        QCOMPARE(texts(ui.versionButtons[0]), QStringList({"MySQL 8.0", "Install more MySQL"}));
        // The default's button is disabled, while every other entry, the Install more row
        // included, is enabled.
        QCOMPARE(ui.versionButtons[0][0]->isEnabled(), false);
        QCOMPARE(ui.versionButtons[0][1]->isEnabled(), true);
        // These lists run parallel to the buttons: the Install more row pads them with empty
        // strings but keeps its group type, so index k means the same entry in each list.
        QCOMPARE(ui.versionFullnames[0], QStringList({"MySQL 8.0", ""}));
        QCOMPARE(ui.versionNames[0], QStringList({"mysql", ""}));
        QCOMPARE(ui.versionDefaults[0], QStringList({"1", ""}));
        QCOMPARE(ui.versionGroupTypes[0], QStringList({"mysql", "mysql"}));

        // php: three installed versions in registry order, the first the default.
        QCOMPARE(texts(ui.versionButtons[1]), QStringList({"PHP 8.2", "PHP 7.4", "PHP 8.1"}));
        QCOMPARE(ui.versionButtons[1][0]->isEnabled(), false);
        QVERIFY(ui.versionButtons[1][1]->isEnabled() && ui.versionButtons[1][2]->isEnabled());
        QCOMPARE(ui.versionDefaults[1], QStringList({"1", "0", "0"}));

        for (int g = 0; g < 2; ++g) {
            QCOMPARE(ui.goBackButtons[g]->text(), QString("Go Back"));
            // versionRowCounts counts the version rows, so Go Back sits in the row just after
            // them: row 2 for mysql and row 3 for php.
            QCOMPARE(ui.versionLayouts[g]->itemAt(ui.versionRowCounts[g], QFormLayout::LabelRole)->widget(),
                     ui.goBackButtons[g]);
            QCOMPARE(ui.versionScrollAreas[g]->widget(), ui.versionContents[g]);
            // Version lists start hidden, with the app list showing and the options menu hidden.
            QVERIFY(!shown(ui.versionScrollAreas[g]));
        }
        QVERIFY(shown(ui.scrollArea));
        QVERIFY(!shown(ui.scrollArea_3));
    }

    void noAppsLeavesAnEmptyList()
    {
        Fixture fx;
        Form f(true);
        QVERIFY(f.exposed);
        Ui::Zelvo &ui = f.ui;
        QCOMPARE(ui.appRowFrames.size(), 0);
        // An empty list still keeps its contents at least 309 by 250.
        QVERIFY(ui.scrollAreaWidgetContents->width() >= 309 && ui.scrollAreaWidgetContents->height() >= 250);
        // Without version groups the options menu has no Change Version buttons, so it holds six
        // buttons instead of eight.
        QCOMPARE(texts(ui.scrollAreaWidgetContents_3->findChildren<QPushButton *>()),
                 QStringList({"Install Apps", "Settings", "Docs/Tutorials", "About", "Credits", "Write Testimonial"}));
        QVERIFY(ui.versionScrollAreas.isEmpty());
        // Only the app list and the options menu lie directly on panel_Zelvo; each version group
        // adds a scroll area there, as the rebuild test counts.
        QCOMPARE(ui.panel_Zelvo->findChildren<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly).size(), 2);
    }

    void rebuildWithFewerAppsLeavesNothingBehind()
    {
        Fixture fx;
        layOut(fx);
        Form f(true);
        QVERIFY(f.exposed);
        Ui::Zelvo &ui = f.ui;
        QCOMPARE(ui.appRowFrames.size(), 4);
        QCOMPARE(ui.versionGroupCount, 2);
        // Leaves the form as a user would with the php list open, so the rebuild must bring back
        // the app list and close the lists.
        ui.scrollArea->hide();
        ui.versionScrollAreas[1]->show(); // a version list is open

        // A single mysql record with no version, and no php record at all.
        fx.registry(registryOf({AppRecord("2").name("mysql").fullname("MySQL 8.0").type("service").group("mysql")}));
        // Clearing resets the count and the per-group maps, and the build that follows reads the
        // new registry.
        ui.clearAppsPanel();
        QCOMPARE(ui.shownCount, 0);
        QVERIFY(ui.installedByGroup.isEmpty() && ui.versionGroups.isEmpty());
        ui.buildAppsPanel();
        // Delivers pending deferred deletes, so widgets cleared with deleteLater are gone before
        // the counts; without this the old rows would still be found.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QCOMPARE(ui.shownCount, 1);
        QCOMPARE(ui.appRowFrames.size(), 1);
        QCOMPARE(ui.appStartButtons.size(), 1);
        QCOMPARE(ui.scrollAreaWidgetContents->findChildren<QFrame *>("line").size(), 1);
        // Two labels in all, so nothing of the four earlier rows remains.
        QCOMPARE(ui.scrollAreaWidgetContents->findChildren<QLabel *>().size(), 2); // name and status
        QCOMPARE(f.w.findChildren<QPushButton *>("pushButton_5").size(), 1);
        QCOMPARE(f.w.findChildren<QPushButton *>("pushButton_18").size(), 1);
        // Still 13 direct children, so the rebuild adds nothing to the top panel.
        QCOMPARE(ui.panel_Top->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(), 13);
        // The six fixed options plus Change MySQL Version.
        QCOMPARE(ui.scrollAreaWidgetContents_3->findChildren<QPushButton *>().size(), 7);
        QCOMPARE(ui.versionGroups, QStringList{"mysql"});
        // The app list and the options menu plus the one mysql version list: 2 + 1 = 3.
        QCOMPARE(ui.panel_Zelvo->findChildren<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly).size(), 3);
        // 11 + 3 + 6 + 7 + 3 = 30 buttons in the whole window, so no button of the earlier build
        // is left anywhere.
        QCOMPARE(f.w.findChildren<QPushButton *>().size(),
                 11 /*top*/ + 3 /*bottom*/ + 6 /*one row*/ + 7 /*options*/ + 3 /*version list*/);
        QVERIFY(shown(ui.scrollArea));
        // After the rebuild the app list shows again and the new mysql list is closed, although
        // php's list was open before.
        QVERIFY(!shown(ui.versionScrollAreas[0]));
    }
};

QTEST_MAIN(TestForm)
#include "gui_form.moc"
