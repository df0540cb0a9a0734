/*
 * Shows the frameless About window. setupUi lays out a dark window with a white frame holding an
 * image and a rich-text description carrying the program version, plus a close button and a small
 * caption. The constructor then removes the system frame, resizes the window, and moves the button
 * and frame to fit the larger size. The close button reaches on_pushButton_clicked only through
 * connectSlotsByName.
 */
#include "mainwindow/about.h"

#include "widgets/titlestrip.h"
#include "stack/version.h"
#include "widgets/windowdrag.h"
#include "widgets/windowsize.h"

#include <QCoreApplication>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QPushButton>

void Ui::About::setupUi(QMainWindow *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("About"));
    window->resize(344, 183);
    window->setCursor(QCursor(Qt::ArrowCursor));
    window->setStyleSheet(QStringLiteral("background-color:rgb(35, 35, 31);\n\n"));
    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));

    frame = new QFrame(centralWidget);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setGeometry(QRect(2, 30, 340, 151));
    frame->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));
    label_2 = new QLabel(frame);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setGeometry(QRect(10, 0, 80, 150));
    label_2->setPixmap(QPixmap(QStringLiteral(":/icons/images/zelvo_credits.png")));
    label_2->setScaledContents(true);
    description = new QLabel(frame);
    description->setObjectName(QStringLiteral("description"));
    description->setGeometry(QRect(120, 0, 251, 181));
    description->setStyleSheet(QStringLiteral("background-color:rgb(255, 255, 255);"));
    description->setScaledContents(true);
    description->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);

    pushButton = new QPushButton(centralWidget);
    // connectSlotsByName finds on_pushButton_clicked by this object name, so renaming it would
    // stop the button from closing the window.
    pushButton->setObjectName(QStringLiteral("pushButton"));
    // At x 355 the button lies outside the 344-wide window that setupUi sets. It only shows once
    // the constructor widens the window to 389, where 355 plus 25 ends at 380.
    pushButton->setGeometry(QRect(355, 2, 25, 25));
    pushButton->setCursor(QCursor(Qt::PointingHandCursor));
    pushButton->setFlat(true);
    pushButton->setIcon(QIcon(QStringLiteral(":/icons/images/close.png")));
    pushButton->setIconSize(QSize(20, 20));
    pushButton->setStyleSheet(
            QStringLiteral("QPushButton#pushButton{\n\tbackground-color: rgba(0, 0, 0, 0);\n}\n\n"
                           "QPushButton#pushButton:Hover{\n    background-color: rgb( 199, 0, 57);\n}"));

    label = new QLabel(centralWidget);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(QRect(35, 5, 60, 25));
    window->setCentralWidget(centralWidget);

    retranslateUi(window);
    QMetaObject::connectSlotsByName(window);
}

void Ui::About::retranslateUi(QMainWindow *window)
{
    window->setWindowTitle(QCoreApplication::translate("About", "About"));
    label->setText(QCoreApplication::translate(
            "About",
            "<html><head/><body><p><span style=\" font-size:9pt; color:#ffffff;\">About</span></p></body></html>"));
    // The version is read from programVersion at run time while the rest of the text is fixed; the
    // label renders the whole string as rich text.
    description->setText(
            QStringLiteral("<html><head/><body style=\" font-size:8pt;\">"
                           "<p><span style=\" font-size:9pt; font-weight:600;\">Brenvalitor ZELVO</span></p>"
                           "<p>Version: ") +
            programVersion() +
            QStringLiteral("</p><p>Build on July 18 2022.</p>"
                           "<p>ZELVO is a stack of Apache, MySQL, PHP,<br/>Perl and Python.</p></body></html>"));
}

QLabel *addProductIcon(QWidget *window)
{
    QLabel *logo = titlestrip::icon(window, "logoLabel");
    // Ignored size policies make layouts disregard the icon's size hint, so its pixmap does not
    // drive the size it is given.
    logo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    return logo;
}

About::About(QWidget *parent) : QMainWindow(parent), ui(new Ui::About)
{
    ui->setupUi(this);
    // Without the system frame there is no title bar or close control, which is why the window
    // draws its own caption label and close button.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    windowsize(389, 225, this);
    enableWindowDrag(this);

    logoLabel = addProductIcon(this);

    ui->pushButton->setGeometry(355, 5, 25, 25);
    ui->frame->setGeometry(2, 35, 385, 188);
    ui->label_2->setGeometry(10, 0, 80, 151);
    ui->label_2->setScaledContents(true);
}

About::~About() { delete ui; }

void About::on_pushButton_clicked() { close(); }
