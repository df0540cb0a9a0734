#pragma once
// The About window: the product's version and build date, opened over the
// main window. Frameless; dragged with the mouse like the main window.
#include <QMainWindow>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// The small product icon at the top left of About and credits.
QLabel *addProductIcon(QWidget *window);

namespace Ui {
class About
{
public:
    QWidget *centralWidget = nullptr;
    QFrame *frame = nullptr;
    QLabel *label_2 = nullptr; // the side picture
    QLabel *description = nullptr;
    QPushButton *pushButton = nullptr; // close
    QLabel *label = nullptr; // the title

    void setupUi(QMainWindow *window);
    void retranslateUi(QMainWindow *window);
};
} // namespace Ui

class About : public QMainWindow
{
    Q_OBJECT
public:
    explicit About(QWidget *parent = nullptr);
    ~About() override;

private slots:
    void on_pushButton_clicked();

private:
    Ui::About *ui;
    QLabel *logoLabel = nullptr;
};
