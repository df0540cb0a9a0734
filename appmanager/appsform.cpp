/*
 * Builds a package page's form: the page data comes first, from the registry, the catalogue file,
 * the group and the vendor images address, then the containers and one row of widgets per
 * catalogue entry. Each row's widgets go into the form's parallel lists at the same index r, so
 * row r's frame, buttons, labels and bar share that index. applyRowState reads those lists and
 * does nothing for a row setupUi has not built.
 */
#include "appmanager/appsform.h"

#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/packages/registry.h"
#include "stack/settings.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QWidget>

namespace Ui {

void Apps::setupUi(QWidget *page, const QString &groupType)
{
    loadAppManagerImages();
    if (page->objectName().isEmpty())
        page->setObjectName(QStringLiteral("Apps"));
    page->resize(631, 500);
    page->setWindowTitle(QCoreApplication::translate("Apps", "Zelvo Application Manager"));

    // Only the PageData base is assigned, so formRowCount and rowFullnames are set before any row
    // is built; the widget lists are left as they were.
    static_cast<pagemodel::PageData &>(*this) = pagemodel::buildPage(registry::read(), json::readObject(appsJsonPath),
                                                                     groupType, settings::vendorImagesUrl());

    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen, width 0 goes to scrollHeight.
    const PageContainers c = buildContainers(page, pagemodel::scrollHeight(screen ? screen->geometry().width() : 0));
    panel_apps = c.panel;
    scrollArea = c.scrollArea;
    scrollAreaWidgetContents = c.contents;
    formLayout = c.formLayout;

    const bool libraries = groupType == QLatin1String("libraries");
    const QPixmap placeholder = QPixmap(libraries ? QStringLiteral(":/icons/images/libraries.png")
                                                  : QStringLiteral(":/icons/images/loading.png"))
                                        .scaled(100, 100, Qt::KeepAspectRatio);
    // applyRowState runs as each row lands, once that row's buttons are in the lists it reads.
    for (int r = 0; r < formRowCount; ++r) {
        const RowWidgets w = buildRow(scrollAreaWidgetContents, formLayout, r, rowFullnames.at(r), placeholder);
        rowFrames << w.frame;
        titleLabels << w.title;
        iconLabels << w.icon;
        rowLabels << w.label;
        installButtons << w.install;
        updateButtons << w.update;
        removeButtons << w.remove;
        progressBars << w.bar;
        applyRowState(r, groupType);
    }
    // The libraries group never shows a Remove button.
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
    showRowState(pagemodel::rowState(*this, r, groupType), installButtons.at(r), updateButtons.at(r),
                 removeButtons.at(r), rowLabels.at(r));
}

} // namespace Ui
