/*
 * Builds the credits window in code, with no form file: the constructor runs setupUi, which makes
 * every widget and connects the close button, and then retranslateUi, which fills in the texts.
 * That order is required, because retranslateUi dereferences the labels that setupUi creates. The
 * window is a frameless 495x187 box that can be dragged. A dark strip along the top holds the
 * product icon, the title and the close button. Below it sits a white frame with a picture at the
 * left and text from x=100 onward. Releasing the close button calls handleButton, which closes the
 * window.
 */
#include "mainwindow/credits.h"

#include "mainwindow/about.h"
#include "stack/settings.h"
#include "widgets/windowdrag.h"
#include "widgets/windowsize.h"

#include <QCoreApplication>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace {
// One style shared by the three name labels, so they match and can be restyled in one place.
const char *const kPersonLook = "font-size:8pt; font-weight:600; color:rgb(27,79,114);";

// Makes a 100x16 label at x=100 inside parent and lets parent own it. The calls at y=30, 50 and 70
// stack the names 20 pixels apart, leaving a 4-pixel gap between each.
QLabel *person(QWidget *parent, const char *objectName, int y)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(objectName));
    l->setGeometry(100, y, 100, 16);
    l->setStyleSheet(QLatin1String(kPersonLook));
    return l;
}
} // namespace

credits::credits(QWidget *parent) : QMainWindow(parent)
{
    setupUi(this);
    retranslateUi(this);
}

void credits::setupUi(QMainWindow *Credits)
{
    Credits->setObjectName(QStringLiteral("Credits"));
    Credits->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    windowsize(495, 187, Credits);
    enableWindowDrag(Credits);
    Credits->setStyleSheet(QStringLiteral("background-color:rgb(35,31,31)"));

    logoLabel = addProductIcon(Credits);

    creditsTitleLabel = new QLabel(Credits);
    creditsTitleLabel->setObjectName(QStringLiteral("creditsTitleLabel"));
    creditsTitleLabel->setGeometry(35, 0, 60, 35);
    creditsTitleLabel->setStyleSheet(QStringLiteral("color:rgb(255,255,255); font: 12px;"));

    creditsCloseButton = new QPushButton(Credits);
    creditsCloseButton->setObjectName(QStringLiteral("creditsCloseButton"));
    creditsCloseButton->setGeometry(465, 5, 25, 25);
    creditsCloseButton->setFlat(true);
    creditsCloseButton->setIcon(QIcon(QStringLiteral(":/icons/images/close.png")));
    creditsCloseButton->setIconSize(QSize(20, 20));
    // This connection is resolved by name at run time. Renaming handleButton or removing it from
    // the slots would leave the button dead, with only a warning at run time.
    connect(creditsCloseButton, SIGNAL(released()), this, SLOT(handleButton()));

    // The frame starts just under the 35-pixel title strip. At 490x150 from (2,35), it ends at 492
    // and 185, so a 2-pixel band of the dark background shows around it.
    frame = new QFrame(Credits);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setGeometry(2, 35, 490, 150);
    frame->setStyleSheet(QStringLiteral("background-color:rgb(255,255,255);"));

    label = new QLabel(frame);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(100, 10, 390, 21);
    label->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    label_2 = new QLabel(frame);
    label_2->setObjectName(QStringLiteral("label_2"));
    // The picture fills the frame's left 80x140 and is scaled to fit, whatever the image's own
    // size.
    label_2->setGeometry(10, 0, 80, 140);
    label_2->setPixmap(QPixmap(QStringLiteral(":/icons/images/zelvo_credits.png")));
    label_2->setScaledContents(true);
    label_3 = person(frame, "label_3", 30);
    label_4 = person(frame, "label_4", 50);
    label_6 = person(frame, "label_6", 70);
    label_7 = new QLabel(frame);
    label_7->setObjectName(QStringLiteral("label_7"));
    label_7->setGeometry(100, 90, 250, 31);
    label_8 = new QLabel(frame);
    label_8->setObjectName(QStringLiteral("label_8"));
    label_8->setGeometry(220, 120, 65, 31);
    // The link goes to the desktop's browser, whatever the Browser setting says.
    label_8->setOpenExternalLinks(true);
}

void credits::retranslateUi(QMainWindow *Credits)
{
    // The translation context "Credits" is the same one used for every text in this method.
    Credits->setWindowTitle(QCoreApplication::translate("Credits", "Credits"));
    creditsTitleLabel->setText(QCoreApplication::translate("Credits", "Credits"));
    label->setText(QCoreApplication::translate(
            "Credits", "<html><head/><body><p><span style=\" font-size:10pt; font-weight:600;\">Brenvalitor "
                       "ZELVO</span> has been created and managed by:</p></body></html>"));
    // The names and their tooltips use QStringLiteral instead of translate, so they read the same
    // in every language.
    label_3->setText(QStringLiteral("Mira Kovalova"));
    label_3->setToolTip(QStringLiteral("mira.kovalova@zelvo.example"));
    label_4->setText(QStringLiteral("Tomas Reindl"));
    label_4->setToolTip(QStringLiteral("tomas.reindl@zelvo.example"));
    label_6->setText(QStringLiteral("Ines Varga"));
    label_6->setToolTip(QStringLiteral("ines.varga@zelvo.example"));
    label_7->setText(QCoreApplication::translate(
            "Credits", "<html><head/><body><p><span style=\" font-size:8pt;\">For more information, visit our home "
                       "page:</span></p></body></html>"));
    // The site address is read from the settings each time this method runs and is placed inside
    // the link's href.
    label_8->setText(QStringLiteral("<html><head/><body><p><a href=\"") + settings::vendorSiteUrl() +
                     QStringLiteral("\"><span style=\" font-size:10pt; font-weight:600; text-decoration: underline; "
                                    "color:#0000ff;\">ZELVO</span></a></p></body></html>"));
}

void credits::handleButton() { close(); }
