#include "appmanager/appsform.h"

#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/registry.h"
#include "stack/settings.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QWidget>

// Outside any namespace, as resource registration needs.
void loadAppManagerImages()
{
    Q_INIT_RESOURCE(appmanager);
    Q_INIT_RESOURCE(images);
}

namespace {
const char kTitleStyle[] = "QLabel{background:#424642;font-weight:bold;font-size:15px;qproperty-alignment: "
                           "AlignCenter;color:#ffffff;padding-top:30px;padding-bottom:30px;border-radius:0px;}";
const char kBarStyle[] =
        "QProgressBar{border: 1px solid grey;font-weight:bold;color:#424642}QProgressBar::chunk{background:#4cd038}";
const char kScrollStyle[] = "QScrollBar:vertical{border:none;background:white;width:12px;margin:1px 0 1px 0;}"
                            "QScrollBar::handle:vertical{background:rgb(110, 110, 110);min-height:20px;}"
                            "QScrollBar::add-line:vertical{border:none;background:none;height:0px;}"
                            "QScrollBar::sub-line:vertical{border:none;background:none;height:0px;}"
                            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical{background:none;}";

QPushButton *rowButton(QFrame *frame, int y)
{
    auto *b = new QPushButton(frame);
    b->setGeometry(480, y, 100, 30);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void applyButton(QPushButton *b, const pagemodel::ButtonState &state)
{
    b->setText(state.text);
    b->setStyleSheet(pagemodel::styleSheet(state.style));
    b->setEnabled(state.enabled);
}
} // namespace

namespace Ui {

void Apps::setupUi(QWidget *page, const QString &groupType)
{
    loadAppManagerImages();
    if (page->objectName().isEmpty())
        page->setObjectName(QStringLiteral("Apps"));
    page->resize(631, 500);
    page->setWindowTitle(QCoreApplication::translate("Apps", "Zelvo Application Manager"));

    static_cast<pagemodel::PageData &>(*this) = pagemodel::buildPage(registry::read(), json::readObject(appsJsonPath),
                                                                     groupType, settings::vendorImagesUrl());

    panel_apps = new QFrame(page);
    panel_apps->setObjectName(QStringLiteral("panel_apps"));
    panel_apps->setGeometry(0, 0, 595, 500);
    panel_apps->setMinimumHeight(500);

    scrollArea = new QScrollArea(panel_apps);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int height = pagemodel::scrollHeight(screen ? screen->geometry().width() : 0);
    scrollArea->setGeometry(0, 0, 595, height);
    scrollArea->setFixedSize(595, height);
    scrollArea->setFrameShape(QFrame::Panel);
    scrollArea->setFrameShadow(QFrame::Sunken);
    scrollArea->setLineWidth(0);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidgetResizable(true);
    scrollArea->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    scrollArea->setStyleSheet(QLatin1String(kScrollStyle));

    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setGeometry(0, 0, 595, 500);
    scrollAreaWidgetContents->setMinimumSize(595, 500);
    scrollAreaWidgetContents->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    formLayout = new QFormLayout(scrollAreaWidgetContents);
    formLayout->setObjectName(QStringLiteral("formLayout"));
    formLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    formLayout->setRowWrapPolicy(QFormLayout::WrapLongRows);
    formLayout->setHorizontalSpacing(0);
    formLayout->setVerticalSpacing(0);
    formLayout->setContentsMargins(0, 0, 0, 0);

    const bool libraries = groupType == QLatin1String("libraries");
    const QPixmap placeholder = QPixmap(libraries ? QStringLiteral(":/icons/images/libraries.png")
                                                  : QStringLiteral(":/icons/images/loading.png"))
                                        .scaled(100, 100, Qt::KeepAspectRatio);
    for (int r = 0; r < formRowCount; ++r) {
        auto *frame = new QFrame(scrollAreaWidgetContents);
        frame->setFixedSize(595, 200);
        formLayout->setWidget(r, QFormLayout::LabelRole, frame);

        auto *title = new QLabel(frame);
        title->setGeometry(10, 0, 575, 30);
        title->setFixedHeight(30);
        title->setText(rowFullnames.at(r));
        title->setStyleSheet(QLatin1String(kTitleStyle));

        auto *icon = new QLabel(frame);
        icon->setGeometry(10, 45, 100, 100);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(placeholder);

        auto *label = new QLabel(frame);
        label->setGeometry(120, 45, 350, 100);
        label->setWordWrap(true);

        auto *bar = new QProgressBar(frame);
        bar->setGeometry(10, 160, 570, 25);
        bar->setValue(0);
        bar->setAlignment(Qt::AlignCenter);
        bar->setStyleSheet(QLatin1String(kBarStyle));
        bar->hide();

        auto *line = new QFrame(frame);
        line->setGeometry(10, 195, 575, 2);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);

        rowFrames << frame;
        titleLabels << title;
        iconLabels << icon;
        rowLabels << label;
        installButtons << rowButton(frame, 40);
        updateButtons << rowButton(frame, 80);
        removeButtons << rowButton(frame, 120);
        progressBars << bar;
        applyRowState(r, groupType);
    }
    if (libraries) {
        for (QPushButton *b : qAsConst(removeButtons)) {
            b->setEnabled(false);
            b->hide();
        }
    }
    scrollArea->setWidget(scrollAreaWidgetContents);
}

void Apps::applyRowState(int r, const QString &groupType)
{
    if (r < 0 || r >= rowFrames.size())
        return;
    const pagemodel::RowState state = pagemodel::rowState(*this, r, groupType);
    applyButton(installButtons.at(r), state.install);
    applyButton(updateButtons.at(r), state.update);
    applyButton(removeButtons.at(r), state.remove);
    rowLabels.at(r)->setText(state.label);
}

} // namespace Ui
