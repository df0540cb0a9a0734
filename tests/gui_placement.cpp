// Where the main window lands on the desktop.
#include "mainwindow/placement.h"

#include <QtTest>

class TestPlacement : public QObject
{
    Q_OBJECT
private slots:
    void bottomRight_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("pos");
        // In each row the expected position is the area's width less 315 and its height less 500,
        // for example 1280 − 315 = 965 and 760 − 500 = 260.
        QTest::newRow("task bar at the bottom") << QRect(0, 0, 1280, 760) << QPoint(965, 260);
        QTest::newRow("task bar at the left") << QRect(60, 0, 1220, 800) << QPoint(905, 300);
        QTest::newRow("task bar at the top") << QRect(0, 40, 1280, 760) << QPoint(965, 260);
    }
    void bottomRight()
    {
        QFETCH(QRect, area);
        QFETCH(QPoint, pos);
        QCOMPARE(bottomRightPosition(area), pos);
    }
};

QTEST_GUILESS_MAIN(TestPlacement)
#include "gui_placement.moc"
