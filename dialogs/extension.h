#pragma once
// The PHP extensions editor of one PHP package: a check box per extension
// library; Apply switches the "extension=" lines of its php.ini.
#include "stack/config/phpextensions.h"

#include <QMainWindow>
#include <QModelIndex>
#include <QStringList>

class QLabel;
class QListView;
class QPushButton;
class QStandardItem;
class QStandardItemModel;

namespace Ui {
class extension
{
public:
    void setupUi(QMainWindow *window);

    QWidget *centralwidget = nullptr;
    QLabel *label = nullptr; // "Extensions"
    QLabel *label_2 = nullptr; // product icon
    QPushButton *pushButton_2 = nullptr; // close
    QListView *listView = nullptr;
    QLabel *label_3 = nullptr; // which boxes followed the last one toggled, under the list; hidden when none
    QPushButton *pushButton = nullptr; // "Apply"
};
} // namespace Ui

class extension : public QMainWindow
{
    Q_OBJECT
public:
    // Shows itself window-modal over parent with the libraries of the PHP
    // package appName (a softname).
    extension(QWidget *parent, const QString &appName);
    ~extension() override;

    QString appName;
    QString phpIniPath; // the description's conf_path
    QString extensionDir; // the description's dir
    QStandardItemModel *extensionModel = nullptr;
    QStringList checkedNames; // left checked by a click since the last Apply
    QStringList uncheckedNames; // left unchecked by a click since then
    Ui::extension *ui = nullptr;

public slots:
    void setup();
    void save(const QModelIndex &index);
    void on_pushButton_clicked(); // Apply
    bool savechkfile(const QStringList &stringchk, const QStringList &stringunchk);
    void on_pushButton_2_clicked(); // close

signals:
    // Apply changed php.ini's extension lines of the package appName; sent
    // after its "Configuration is saved" box was answered.
    void extensionsChanged(const QString &appName);

private:
    void setupmodel(const QVector<phpext::Library> &libraries);
    // A box toggled by the user: records it, toggles the boxes that follow
    // it (phpext::following) and says which did.
    void toggled(QStandardItem *item);
    void showFollowing(const QString &line);

    phpext::Editor m_editor;
    QString m_saveError; // why the last savechkfile failed
    bool m_following = false; // toggling the boxes that follow one
    bool m_lineRoom = false; // the window has grown to show label_3
};
