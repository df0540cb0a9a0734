#pragma once
// The credits window: the people behind the product and a link to its home
// page, opened over the main window. Frameless; dragged with the mouse.
#include <QMainWindow>

class QFrame;
class QLabel;
class QPushButton;

namespace Ui {
class credits;
}

class credits : public QMainWindow
{
    Q_OBJECT
public:
    explicit credits(QWidget *parent = nullptr);

    QLabel *logoLabel = nullptr;
    QLabel *creditsTitleLabel = nullptr;
    QPushButton *creditsCloseButton = nullptr;
    QFrame *frame = nullptr;
    QLabel *label = nullptr;
    QLabel *label_2 = nullptr;
    QLabel *label_3 = nullptr;
    QLabel *label_4 = nullptr;
    QLabel *label_6 = nullptr;
    QLabel *label_7 = nullptr;
    QLabel *label_8 = nullptr;

    void setupUi(QMainWindow *Credits);
    void retranslateUi(QMainWindow *Credits);

private slots:
    void handleButton();
};
