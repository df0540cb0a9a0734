#pragma once
// The settings dialog's form: its widgets under their object names, and the
// autostart boxes built from the installed-apps registry. The form owns no
// widget; everything hangs under the window it was set up on.
#include <QList>
#include <QString>
#include <QStringList>

class QCheckBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class QWidget;

namespace Ui {
class zelstart
{
public:
    void setupUi(QMainWindow *window);
    void retranslateUi(QMainWindow *window);
    // The look of Apply while it is enabled or disabled.
    static QString applyLook(bool enabled);

    QWidget *centralwidget = nullptr;
    QLabel *label_6 = nullptr; // product icon
    QLabel *label_5 = nullptr; // "ZELVO Configuration"
    QPushButton *pushButton_3 = nullptr; // close
    QFrame *frame = nullptr;

    QLabel *label_11 = nullptr; // "Set Application:"
    QGroupBox *groupBox_2 = nullptr;
    QLabel *label_7 = nullptr; // "Editor"
    QLineEdit *lineEdit = nullptr; // editor program
    QPushButton *pushButton_4 = nullptr; // browse for the editor
    QLabel *label_8 = nullptr; // "Browser"
    QLineEdit *lineEdit_2 = nullptr; // browser program
    QPushButton *pushButton_5 = nullptr; // browse for the browser
    QLabel *label_12 = nullptr;

    QLabel *label_10 = nullptr; // "ZELVO Configuration:"
    QGroupBox *groupBox_3 = nullptr;
    QCheckBox *checkBox = nullptr; // start on session start-up
    QLabel *label = nullptr; // its warning icon
    QCheckBox *checkBox_2 = nullptr; // Apache and MySQL as services
    QLabel *label_2 = nullptr;
    QCheckBox *checkBox_6 = nullptr; // FTP as a service
    QLabel *label_4 = nullptr;
    QCheckBox *checkBox_4 = nullptr; // Python
    QLabel *label_3 = nullptr;
    QCheckBox *checkBox_5 = nullptr; // update check
    QCheckBox *checkBox_7 = nullptr; // default editor
    QCheckBox *checkBox_8 = nullptr; // no prompt while closing

    QLabel *label_9 = nullptr; // "Autostart Apps:"
    QGroupBox *groupBox = nullptr;
    QGridLayout *autostartGrid = nullptr;
    QStringList autostartNames; // full names of the autostart apps
    QList<QCheckBox *> autostartBoxes; // index i belongs to autostartNames[i]

    QPushButton *pushButton = nullptr; // "Apply"
    QPushButton *pushButton_2 = nullptr; // "SCM"
};
} // namespace Ui
