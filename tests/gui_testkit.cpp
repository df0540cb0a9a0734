// The test kit's widget pieces: the message-box answerer and the way to a
// widget of an app row of the main form.
#include "mainwindow/zelvoform.h"
#include "support/apprecord.h"
#include "support/fixture.h"
#include "support/gui/boxanswerer.h"
#include "support/gui/rows.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

class TestGuiKit : public QObject
{
    Q_OBJECT
private slots:
    void answersEachBoxWithItsButton()
    {
        BoxAnswerer boxes(QMessageBox::No);
        QCOMPARE(QMessageBox::question(nullptr, "Quit", "Really?"), QMessageBox::No);
        boxes.setAnswer(QMessageBox::Yes);
        QCOMPARE(QMessageBox::question(nullptr, "Quit", "Sure?"), QMessageBox::Yes);
        QMessageBox::information(nullptr, "Error", "No Yes here"); // rejected, not left hanging
        QCOMPARE(boxes.seen(), QStringList({"Quit|Really?", "Quit|Sure?", "Error|No Yes here (no such button)"}));
    }

    // NoButton leaves the boxes open: each new text is kept, and the hook acts
    // on the box in front while its own loop runs.
    void watchesTheBoxesItLeavesOpen()
    {
        BoxAnswerer boxes(QMessageBox::NoButton);
        QMessageBox side(QMessageBox::Information, "Side", "open", QMessageBox::Ok);
        side.show();
        QMessageBox box(QMessageBox::Warning, "Count", "3", QMessageBox::Ok);
        boxes.setOnBox([&](QMessageBox *front) {
            if (front != &box || boxes.seen().size() < 2)
                return; // not read yet
            if (front->text() == "3")
                front->setText("2");
            else if (boxes.seen().size() == 3)
                front->button(QMessageBox::Ok)->click();
        });
        QCOMPARE(box.exec(), int(QMessageBox::Ok));
        QCOMPARE(boxes.seen(), QStringList({"Side|open", "Count|3", "Count|2"}));
        QCOMPARE(boxes.boxes(), 2);
        QCOMPARE(boxes.mostOpen(), 2);
        QCOMPARE(BoxAnswerer::openBoxes(), 1);
        side.close();
        QCOMPARE(BoxAnswerer::openBoxes(), 0);
    }

    void reachesRowWidgetsByName()
    {
        Fixture fx;
        fx.registry(registryOf({AppRecord("1").name("apache").fullname("Apache").type("service").group("webserver"),
                                AppRecord("2").name("php").fullname("PHP").type("app").group("php")}));
        QMainWindow w;
        Ui::Zelvo ui;
        ui.setupUi(&w);
        QCOMPARE(rowButton(ui, "appStartButtons", 0), ui.appStartButtons[0]);
        QCOMPARE(rowButton(ui, "pushButton_5", 1),
                 ui.appStartButtons[1]); // by the object name the start button carries
        QCOMPARE(rowButton(ui, "appLogButtons", 1), ui.appLogButtons[1]); // a tool button
        QCOMPARE(rowWidget<QLabel>(ui, "appNameLabels", 1)->text(), QString("PHP"));
        QTest::ignoreMessage(QtWarningMsg, "no appStartButtons in app row 2");
        QVERIFY(!rowButton(ui, "appStartButtons", 2));
        QTest::ignoreMessage(QtWarningMsg, "no appStartButton in app row 0");
        QVERIFY(!rowButton(ui, "appStartButton", 0));
        QTest::ignoreMessage(QtWarningMsg, "appNameLabels in app row 0 is a QLabel");
        QVERIFY(!rowButton(ui, "appNameLabels", 0)); // a label is no button
    }
};

QTEST_MAIN(TestGuiKit)
#include "gui_testkit.moc"
