/*
 * Builds the installer window's widgets by hand: a fixed 355-wide frame with a heading, a
 * scrolling list with one frame per catalogue row, the Continue button and the progress bar.
 * setupUi copies each row's fullname, softname, version and aid into parallel vectors indexed like
 * the row labels. It also sets rowCount, which InstallApp relies on when it fills and updates the
 * rows.
 */
#include "installer/installappform.h"

#include "stack/packages/firstrun.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

// Outside any namespace, as resource registration needs.
static void loadInstallerImages()
{
    Q_INIT_RESOURCE(installer);
    Q_INIT_RESOURCE(images);
}

namespace Ui {

namespace {
// Catalogue texts are shown as they are, never read as markup.
QLabel *plainLabel(QWidget *parent, const QRect &geometry)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    return label;
}
} // namespace

void InstallApp::setupUi(QMainWindow *window, const QVector<firstrun::Row> &rows)
{
    // This registers the resources before the window icon and spinner paths below are read.
    loadInstallerImages();
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("InstallApp"));
    window->resize(800, 600);
    window->setWindowIcon(QIcon(QStringLiteral(":/icons/images/brenvalitorzelvo.png")));
    window->setStyleSheet(QString());
    window->setIconSize(QSize(24, 24));
    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));

    // The four vectors stay in step: index i of each one belongs to row i.
    for (const firstrun::Row &r : rows) {
        fullNames << r.fullname;
        softNames << r.softname;
        versions << r.version;
        aids << r.aid;
    }
    rowCount = rows.size();

    mainFrame = new QFrame(centralwidget);
    mainFrame->setGeometry(0, 0, 355, 528);
    mainFrame->setMinimumSize(355, 0);
    mainFrame->setMaximumSize(355, 528);
    headerLabel = new QLabel(mainFrame);
    headerLabel->setGeometry(5, 0, 355, 25);
    headerLabel->setText(QStringLiteral("Following apps will be installed in your ZELVO folder"));

    listFrame = new QFrame(mainFrame);
    listFrame->setGeometry(25, 30, 300, 155);
    listLayout = new QVBoxLayout(listFrame);
    scrollArea = new QScrollArea(listFrame);
    scrollArea->setGeometry(0, 0, 300, 155);
    scrollArea->setLineWidth(1);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->verticalScrollBar()->setStyleSheet(
            QStringLiteral("QScrollBar:vertical{width:3px;background:white;border:none;margin:0px;}"
                           "QScrollBar::handle:vertical{background:rgb(110,110,110);min-height:0px;}"
                           "QScrollBar::add-line:vertical{background:rgb(110,110,110);}"
                           "QScrollBar::sub-line:vertical{background:white;height:0px;}"));
    listLayout->addWidget(scrollArea);

    // The widget is created without a parent; setWidget later reparents it into the scroll area,
    // which then owns and deletes it.
    scrollContents = new QWidget();
    rowsLayout = new QVBoxLayout(scrollContents);
    rowsLayout->setSpacing(1);
    // Each row gets a name, version and status label at fixed positions; the status labels later
    // take the spinner and the outcome icon.
    for (int i = 0; i < rowCount; ++i) {
        auto *frame = new QFrame(scrollContents);
        frame->setFixedSize(250, 20);
        nameLabels << plainLabel(frame, QRect(5, 0, 85, 25));
        versionLabels << plainLabel(frame, QRect(130, 0, 75, 25));
        statusLabels << plainLabel(frame, QRect(200, 2, 20, 20));
        rowsLayout->addWidget(frame);
    }
    scrollArea->setWidget(scrollContents);

    // The movie is parented to the window, so the one movie shared by all rows lives as long as
    // the window.
    spinner = new QMovie(QStringLiteral(":/icons/images/spinning2.gif"), QByteArray(), window);
    spinner->setScaledSize(QSize(20, 20));

    continueButton = new QPushButton(mainFrame);
    continueButton->setGeometry(125, 180, 100, 30);
    continueButton->setText(QStringLiteral("Continue"));
    // The button starts disabled; the window enables it once the installer's queue has labelled
    // the rows.
    continueButton->setEnabled(false);

    progressBar = new QProgressBar(mainFrame);
    progressBar->setGeometry(5, 225, 345, 30);
    progressBar->setAlignment(Qt::AlignCenter);
    progressBar->setStyleSheet(
            QStringLiteral("QProgressBar{border: 1px solid "
                           "grey;font-weight:bold;color:#424642}QProgressBar::chunk{background:#4cd038}"));

    window->setCentralWidget(centralwidget);
    retranslateUi(window);
}

void InstallApp::retranslateUi(QMainWindow *window)
{
    // Only the title is translated; the other texts are set directly in setupUi.
    window->setWindowTitle(QCoreApplication::translate("InstallApp", "Install Apps"));
}

} // namespace Ui
