/*
 * Makes the applications manager window: one Apps page per page group in a tool box, all sharing
 * one network access manager that the window owns. The constructor clears each group's busy flag
 * before making its page, then opens the page of the group asked for. A close is refused when
 * goingAfterJobs says so; while any group's flag is set the user is asked first, and a yes clears
 * every flag and has every page cut its transfers before the window hides until its jobs end.
 */
#include "appmanager/zelvoupdater.h"

#include "appmanager/apps.h"
#include "widgets/closequestion.h"
#include "widgets/pagerows.h"
#include "widgets/windowsize.h"
#include "stack/shownapps.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/net/transfer.h"
#include "stack/packages/pagemodel.h"

#include <QCloseEvent>
#include <QIcon>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QStatusBar>
#include <QToolBox>

namespace {
// The current page's tab shows the right icon, every other tab the down icon.
const char kRightIcon[] = ":/img/images/right.png";
const char kDownIcon[] = ":/img/images/down.png";
} // namespace

void Ui::zelvoUpdater::setupUi(QMainWindow *window)
{
    loadAppManagerImages();
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("zelvoUpdater"));
    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    window->setCentralWidget(centralwidget);
    menubar = new QMenuBar(window);
    menubar->setObjectName(QStringLiteral("menubar"));
    menubar->setGeometry(0, 0, 800, 20);
    window->setMenuBar(menubar);
    statusbar = new QStatusBar(window);
    statusbar->setObjectName(QStringLiteral("statusbar"));
    window->setStatusBar(statusbar);
}

zelvoUpdater::zelvoUpdater(QWidget *parent, const QString &groupType, const QString &highlightName)
    : QMainWindow(parent), ui(new Ui::zelvoUpdater)
{
    ui->setupUi(this);
    // An accepted close deletes the window.
    setAttribute(Qt::WA_DeleteOnClose);

    catalogueGroups = pagemodel::catalogueGroups(json::readObject(appsJsonPath));

    windowsize(595, 500, this);
    setWindowTitle(QStringLiteral("Zelvo Applications Manager"));

    toolbox = new QToolBox(this);
    toolbox->setObjectName(QStringLiteral("toolbox"));
    toolbox->setContentsMargins(0, 0, 0, 0);
    toolbox->setGeometry(0, 0, 590, 500);
    toolbox->setStyleSheet(QStringLiteral(
            "QToolBox::tab{background:qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #E1E1E1, stop: 0.4 #DDDDDD, "
            "stop: 0.5 #D8D8D8, stop: 1.0 #D3D3D3);color:#424642;font-weight:bold;}"));

    // Made after the tool box, so that it outlives the pages' transfers.
    network = transfer::newManager(this);

    pageGroups = pagemodel::pageOrder(catalogueGroups);

    for (const QString &group : qAsConst(pageGroups)) {
        // The flag starts cleared, so a new page begins with no transfer marked as running for its
        // group.
        groupflags::flag(group) = false;
        auto *page = new Apps(group, highlightName, this, network);
        toolbox->addItem(page, groupDisplayName(group));
    }

    tabCount = toolbox->count();
    for (int i = 0; i < tabCount; ++i)
        toolbox->setItemIcon(i, QIcon(QLatin1String(i == 0 ? kRightIcon : kDownIcon)));

    connect(toolbox, &QToolBox::currentChanged, this, &zelvoUpdater::tabChanged);
    // Pages were added in pageGroups order, so the index currentPage finds there is also the tool
    // box index.
    toolbox->setCurrentIndex(pagemodel::currentPage(pageGroups, groupType));
}

zelvoUpdater::~zelvoUpdater() { delete ui; }

QList<Apps *> zelvoUpdater::pages() const
{
    QList<Apps *> list;
    // The check on toolbox lets pages() run before the tool box exists, giving an empty list;
    // widgets that are not Apps pages are skipped.
    for (int i = 0; toolbox && i < toolbox->count(); ++i) {
        if (auto *page = qobject_cast<Apps *>(toolbox->widget(i)))
            list << page;
    }
    return list;
}

void zelvoUpdater::tabChanged(int index)
{
    for (int i = 0; i < tabCount; ++i)
        toolbox->setItemIcon(i, QIcon(QLatin1String(i == index ? kRightIcon : kDownIcon)));
}

void zelvoUpdater::closeEvent(QCloseEvent *event)
{
    if (goingAfterJobs(this)) {
        event->ignore();
        return;
    }
    // The question comes only when some group's flag is set; a no keeps the window and its
    // transfers, and after a yes clearing every flag is what a running chain sees as its cancel.
    if (groupflags::anySet()) {
        if (!confirmCloseDuringDownload(this, tr("If you close downloaded data will be lost.Do you want to close?"))) {
            event->ignore();
            return;
        }
        groupflags::clearAll();
    }
    for (Apps *page : pages())
        page->cutTransfers();
    // A job still running uses its page: the window goes only once every
    // job has ended (a cancelled chain's job stops at its next look at the
    // flag, a removal runs to its end and records it).
    if (hideUntilJobsEnd(this))
        event->ignore();
    // Else accepted: the window deletes itself.
}
