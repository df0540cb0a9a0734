#pragma once
// The applications manager: one package page per catalogue group in a tool
// box. Closing it while an install or update runs asks first; a confirmed
// close is every running chain's cancel request.
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>

class QCloseEvent;
class QMenuBar;
class QNetworkAccessManager;
class QStatusBar;
class QToolBox;
class QWidget;
class Apps;

namespace Ui {
class zelvoUpdater
{
public:
    void setupUi(QMainWindow *window);

    QWidget *centralwidget = nullptr;
    QMenuBar *menubar = nullptr;
    QStatusBar *statusbar = nullptr;
};
} // namespace Ui

class zelvoUpdater : public QMainWindow
{
    Q_OBJECT
public:
    zelvoUpdater(QWidget *parent, const QString &groupType, const QString &highlightName);
    ~zelvoUpdater() override;

    // The package pages in page order.
    QList<Apps *> pages() const;

protected:
    void closeEvent(QCloseEvent *event) override;

signals:
    void currentChanged(int index);

public slots:
    void tabChanged(int index);

public:
    Ui::zelvoUpdater *ui = nullptr;
    QToolBox *toolbox = nullptr;
    // Every transfer of the pages goes through it.
    QNetworkAccessManager *network = nullptr;
    int tabCount = 0;
    QStringList catalogueGroups;
    QStringList pageGroups;
    QStringList remainingGroups;
};
