/*
 * Builds the settings window's widgets in code: a dark title strip with icon, caption and close
 * button, and a white frame holding three tabbed groups over the Apply and SCM buttons. The groups
 * are two program-path rows; the option boxes, four of them beside hidden warning icons; and a
 * three-column grid with one check box per autostart name. Helpers in the anonymous namespace make
 * each recurring widget kind with its object name, place and style sheet. retranslateUi sets all
 * texts afterwards. connectSlotsByName then wires the window's on_<object>_<signal> slots, so each
 * object name must match its slot.
 */
#include "dialogs/zelstartform.h"

#include "widgets/titlestrip.h"
#include "stack/control/startoptions.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMetaObject>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace Ui {

namespace {
// Group look: the line edits get a blue border while hovered or focused, grey otherwise.
const char kGroupLook[] = "QGroupBox{background-color:rgb(232, 232, 232); border:1px solid rgb(200, 200, 200);}"
                          "QLabel{color:rgb(84, 87, 89); background:transparent; border:none;}"
                          "QLineEdit{background-color:white; border:1px solid rgb(200, 200, 200);}"
                          "QLineEdit:hover, QLineEdit:focus{border:1px solid rgb(52, 152, 219);}";
// No bottom border and rounded top corners make the label read as a tab on the group below it.
const char kTabLook[] = "QLabel{color:rgb(0, 74, 127); font-size:10pt; background-color:rgb(232, 232, 232);"
                        " border:1px solid rgb(200, 200, 200); border-bottom:none;"
                        " border-top-left-radius:3px; border-top-right-radius:3px;}";
// Apply's enabled look inverts to blue with white text under the mouse; the disabled look below
// greys text and border.
const char kButtonLook[] =
        "QPushButton{background-color:white; font:bold 12px Arial; color:rgb(35, 31, 31); padding:6px;"
        " border:2px solid rgb(1, 87, 155);}"
        "QPushButton:hover{background-color:rgb(1, 87, 155); color:white;}";
const char kDisabledLook[] = "QPushButton{background-color:white; font:bold 12px Arial; color:rgb(174, 178, 179);"
                             " padding:6px; border:2px solid rgb(174, 178, 179);}";

// Places a tab caption above a group; its text comes later from retranslateUi.
QLabel *tabLabel(QWidget *parent, const char *name, const QRect &place)
{
    // For example, tab {5, 10, 125, 20} ends at y 30 and its group starts at y 29, so the tab
    // overlaps the group's top border by one pixel.
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setGeometry(place);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(kTabLook);
    return l;
}

QGroupBox *group(QWidget *parent, const char *name, const QRect &place)
{
    auto *g = new QGroupBox(parent);
    g->setObjectName(name);
    g->setGeometry(place);
    g->setStyleSheet(kGroupLook);
    // The check boxes take their text colour from the palette: a style rule
    // on them would drop the frame of their indicator.
    QPalette p = g->palette();
    p.setColor(QPalette::WindowText, QColor(84, 87, 89));
    g->setPalette(p);
    return g;
}

// A warning icon: the error picture at most 15 by 15, hidden, its message a tool tip.
QLabel *warningIcon(QWidget *parent, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    // KeepAspectRatio fits a non-square picture inside 15 by 15 instead of stretching it.
    l->setPixmap(QPixmap(":/icons/images/error_log.png").scaled(15, 15, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    l->setFixedSize(15, 15);
    l->hide();
    return l;
}

QCheckBox *box(QWidget *parent, const char *name)
{
    auto *b = new QCheckBox(parent);
    b->setObjectName(name);
    return b;
}

// The trailing stretch keeps the box and its icon together at the left, so the icon appears right
// after the box's text when shown.
void boxRow(QVBoxLayout *into, QCheckBox *b, QLabel *icon, int spacing = 6)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(spacing);
    row->addWidget(b);
    row->addWidget(icon);
    row->addStretch();
    into->addLayout(row);
}

// Flat 20 by 20, matching the 20-pixel height of the path fields beside it.
QPushButton *browseButton(QWidget *parent, const char *name)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    b->setFixedSize(20, 20);
    b->setIcon(QIcon(":/icons/images/dir.png"));
    b->setIconSize(QSize(20, 20));
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}
} // namespace

// Shared by setupUi and the dialog's setApplyEnabled, so both looks come from one place.
QString zelstart::applyLook(bool enabled) { return QString::fromLatin1(enabled ? kButtonLook : kDisabledLook); }

void zelstart::setupUi(QMainWindow *window)
{
    // A name set before setupUi is kept.
    if (window->objectName().isEmpty())
        window->setObjectName("zelstart");
    // The same 359 by 565 size as the dialog's windowsize call.
    window->resize(359, 565);
    // A face metric-compatible with the one the fixed places were laid out
    // for, so that the longest texts fit their rows.
    window->setStyleSheet("QMainWindow{background-color:rgb(35, 35, 35);}"
                          "QWidget{font-family:Arial; font-size:8pt;}");
    centralwidget = new QWidget(window);
    centralwidget->setObjectName("centralwidget");

    label_6 = titlestrip::icon(centralwidget, "label_6");
    label_5 = new QLabel(centralwidget);
    label_5->setObjectName("label_5");
    label_5->setGeometry(35, 10, 120, 16);
    label_5->setStyleSheet("color:white;");
    pushButton_3 = titlestrip::closeButton(centralwidget, "pushButton_3", 324);

    frame = new QFrame(centralwidget);
    frame->setObjectName("frame");
    // The frame ends at x 357 and y 563, leaving a 2-pixel dark edge inside the 359 by 565 window
    // on the sides and bottom.
    frame->setGeometry(2, 35, 355, 528);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setStyleSheet("QFrame#frame{background-color:white;}");

    label_11 = tabLabel(frame, "label_11", {5, 10, 125, 20});
    groupBox_2 = group(frame, "groupBox_2", {5, 29, 345, 90});
    auto *apps = new QVBoxLayout(groupBox_2);
    apps->setSpacing(6);
    apps->setContentsMargins(11, 11, 11, 11);
    // Takes the member pointers by reference, so each call fills the form's own caption, field and
    // browse button.
    const auto pathRow = [&](QLabel *&caption, const char *labelName, QLineEdit *&edit, const char *editName,
                             QPushButton *&browse, const char *browseName) {
        auto *row = new QHBoxLayout;
        caption = new QLabel(groupBox_2);
        caption->setObjectName(labelName);
        // A fixed 45-pixel caption makes both path fields start at the same x.
        caption->setFixedWidth(45);
        edit = new QLineEdit(groupBox_2);
        edit->setObjectName(editName);
        edit->setFixedHeight(20);
        browse = browseButton(groupBox_2, browseName);
        row->addWidget(caption);
        row->addWidget(edit);
        row->addWidget(browse);
        apps->addLayout(row);
    };
    pathRow(label_7, "label_7", lineEdit, "lineEdit", pushButton_4, "pushButton_4");
    pathRow(label_8, "label_8", lineEdit_2, "lineEdit_2", pushButton_5, "pushButton_5");
    // Centred under the two paths; its text says an empty path means the default application.
    label_12 = new QLabel(groupBox_2);
    label_12->setObjectName("label_12");
    label_12->setAlignment(Qt::AlignCenter);
    apps->addWidget(label_12);

    label_10 = tabLabel(frame, "label_10", {5, 130, 165, 20});
    groupBox_3 = group(frame, "groupBox_3", {5, 149, 345, 200});
    auto *options = new QVBoxLayout(groupBox_3);
    options->setSpacing(6);
    options->setContentsMargins(5, 5, 5, 5);
    checkBox = box(groupBox_3, "checkBox");
    label = warningIcon(groupBox_3, "label");
    boxRow(options, checkBox, label);
    checkBox_2 = box(groupBox_3, "checkBox_2");
    label_2 = warningIcon(groupBox_3, "label_2");
    boxRow(options, checkBox_2, label_2, 0);
    checkBox_6 = box(groupBox_3, "checkBox_6");
    label_4 = warningIcon(groupBox_3, "label_4");
    boxRow(options, checkBox_6, label_4);
    checkBox_4 = box(groupBox_3, "checkBox_4");
    label_3 = warningIcon(groupBox_3, "label_3");
    boxRow(options, checkBox_4, label_3);
    checkBox_5 = box(groupBox_3, "checkBox_5");
    checkBox_7 = box(groupBox_3, "checkBox_7");
    checkBox_8 = box(groupBox_3, "checkBox_8");
    // These three options have no warning icon and go straight into the column.
    options->addWidget(checkBox_5);
    options->addWidget(checkBox_7);
    options->addWidget(checkBox_8);

    label_9 = tabLabel(frame, "label_9", {5, 360, 120, 20});
    groupBox = group(frame, "groupBox", {5, 379, 345, 100});
    autostartGrid = new QGridLayout(groupBox);
    autostartGrid->setSpacing(6);
    autostartGrid->setContentsMargins(11, 11, 11, 11);
    // The names are fetched once here; the dialog loads and saves the autostart values against
    // this same list, index for index.
    autostartNames = startoptions::autostartNames();
    for (int i = 0; i < autostartNames.size(); ++i) {
        auto *b = new QCheckBox(autostartNames[i], groupBox);
        autostartBoxes << b;
        // Three boxes a row: for example i = 4 goes to row 4 / 3 = 1, column 4 % 3 = 1.
        autostartGrid->addWidget(b, i / 3, i % 3);
    }

    pushButton = new QPushButton(frame);
    pushButton->setObjectName("pushButton");
    // Apply spans x 60 to 160 and SCM 190 to 290, both at y 490 near the frame's foot.
    pushButton->setGeometry(60, 490, 100, 30);
    pushButton->setCursor(Qt::PointingHandCursor);
    pushButton->setStyleSheet(applyLook(true));
    pushButton_2 = new QPushButton(frame);
    pushButton_2->setObjectName("pushButton_2");
    pushButton_2->setGeometry(190, 490, 100, 30);
    pushButton_2->setCursor(Qt::PointingHandCursor);
    // SCM always keeps the enabled look; only Apply switches looks.
    pushButton_2->setStyleSheet(applyLook(true));

    window->setCentralWidget(centralwidget);
    // Runs after every widget exists, since it sets texts on all of them.
    retranslateUi(window);
    // Runs last, once every object name is set, so each on_<object>_<signal> slot finds its
    // widget.
    QMetaObject::connectSlotsByName(window);
}

void zelstart::retranslateUi(QMainWindow *window)
{
    window->setWindowTitle("Configuration");
    label_5->setText("ZELVO Configuration");
    label_11->setText("Set Application:");
    label_7->setText("Editor");
    label_8->setText("Browser");
    label_12->setText(".:: Set empty to use default Application ::.");
    label_10->setText("ZELVO Configuration:");
    checkBox->setText("Start on Session Startup.");
    checkBox_2->setText("Install Apache and MySQL as services (Administrator only).");
    checkBox_6->setText("Install Ftp as service (Administrator only).");
    checkBox_4->setText("Install Python Environment.");
    checkBox_5->setText("Check for ZELVO update.");
    checkBox_7->setText("Open Configuration file in default editor.");
    checkBox_8->setText("Do not prompt message while closing ZELVO.");
    label_9->setText("Autostart Apps:");
    pushButton->setText("Apply");
    pushButton_2->setText("SCM");
}

} // namespace Ui
