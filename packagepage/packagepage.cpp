// The package page: its form and rows, the highlight of a named row, the
// icon queue and the end of every action (enable).
#include "packagepage/packagepage.h"

#include "stack/globals.h"
#include "stack/job.h"
#include "stack/jsonfile.h"
#include "stack/packages/installchain.h"
#include "stack/registry.h"
#include "stack/settings.h"
#include "stack/net/transfer.h"
#include "widgets/closequestion.h"
#include "widgets/pagerows.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

namespace Ui {

void PackagePageForm::setupUi(QWidget *page, const versionpages::PageParams &params)
{
    // Fills the page in a fixed order: the model first, since formRowCount, rowFullnames and the
    // row states all come from it, then the containers, then one row per model row, and only then
    // hands the filled contents widget to the scroll area.
    loadAppManagerImages();
    // A name the caller already gave the page is kept; the class name is only a fallback.
    if (page->objectName().isEmpty())
        page->setObjectName(params.className);
    page->resize(params.formSize);
    const QByteArray context = params.className.toLatin1();
    const QByteArray title = params.formTitle.toLatin1();
    page->setWindowTitle(QCoreApplication::translate(context.constData(), title.constData()));

    // Replaces the whole PageData base of the form with a fresh model from the registry, the
    // catalogue file and the page's group, so nothing from an earlier model survives.
    static_cast<pagemodel::PageData &>(*this) =
            pagemodel::buildPage(registry::read(), json::readObject(appsJsonPath), params.group,
                                 settings::vendorImagesUrl(), params.autoInstallerPhpPinned);

    int height = params.scrollHeight;
    // A scroll height of zero or less in the parameters means it is derived from the primary
    // screen's width; with no screen, a width of 0 is passed on.
    if (height <= 0) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        height = pagemodel::scrollHeight(screen ? screen->geometry().width() : 0);
    }
    const PageContainers c = buildContainers(page, height);
    panel_apps = c.panel;
    scrollArea = c.scrollArea;
    scrollAreaWidgetContents = c.contents;
    formLayout = c.formLayout;
    // A default QSize is invalid, so the contents widget only gets a maximum size when the
    // parameters set one.
    if (params.contentsMaximum.isValid())
        scrollAreaWidgetContents->setMaximumSize(params.contentsMaximum);

    // The placeholder is scaled to fit within 100 by 100 with its aspect ratio kept: a 200 by 100
    // image becomes 100 by 50.
    const QPixmap placeholder = QPixmap(params.placeholderIcon).scaled(100, 100, Qt::KeepAspectRatio);
    for (int r = 0; r < formRowCount; ++r) {
        const RowWidgets w = buildRow(scrollAreaWidgetContents, formLayout, r, rowFullnames.at(r), placeholder);
        // An empty name in the parameters leaves the object name that buildRow gave.
        if (!params.rowFrameName.isEmpty())
            w.frame->setObjectName(params.rowFrameName);
        if (!params.iconLabelName.isEmpty())
            w.icon->setObjectName(params.iconLabelName);
        // Each list grows by one entry per row, so index r in every list is row r; applyRowState,
        // enable and the click handlers rely on this.
        rowFrames << w.frame;
        titleLabels << w.title;
        iconLabels << w.icon;
        rowLabels << w.label;
        installButtons << w.install;
        updateButtons << w.update;
        removeButtons << w.remove;
        progressBars << w.bar;
        showRowState(pagemodel::rowState(*this, r, params.group, params.installedVersionText), w.install, w.update,
                     w.remove, w.label);
    }
    // Hidden remove buttons are also disabled, so their click connections made in the constructor
    // cannot fire.
    if (!params.removeShown) {
        for (QPushButton *b : qAsConst(removeButtons)) {
            b->setEnabled(false);
            b->hide();
        }
    }
    scrollArea->setWidget(scrollAreaWidgetContents);
}

void PackagePageForm::applyRowState(int r, const QString &groupType)
{
    // Any row outside the built rows, negative ones included, is ignored.
    if (r < 0 || r >= rowFrames.size())
        return;
    showRowState(pagemodel::rowState(*this, r, groupType), installButtons.at(r), updateButtons.at(r),
                 removeButtons.at(r), rowLabels.at(r));
}

} // namespace Ui

PackagePage::PackagePage(const versionpages::PageParams &pageParams, Ui::PackagePageForm *pageForm,
                         const QString &highlightName_, QNetworkAccessManager *network_, QWidget *parent)
    : QWidget(parent),
      params(pageParams),
      form(pageForm),
      network(network_ ? network_ : transfer::newManager(this)),
      highlightName(highlightName_)
{
    // setupUi has to run first: both loops below read formRowCount and the row lists it fills.
    form->setupUi(this, params);

    for (int r = 0; r < form->formRowCount; ++r) {
        if (form->rowFullnames.at(r) != highlightName)
            continue;
        // Every row whose full name matches is scrolled into view with 50 pixel margins, but only
        // one blink timer is made, ticking every 500 ms.
        form->scrollArea->ensureWidgetVisible(form->rowFrames.at(r), 50, 50);
        if (!blinkTimer) {
            blinkTimer = new QTimer(this);
            connect(blinkTimer, &QTimer::timeout, this, &PackagePage::blink);
            blinkTimer->start(500);
        }
    }

    for (int r = 0; r < form->formRowCount; ++r) {
        // Each handler captures its row by value and passes formRowCount as the count, so an
        // action started from any row disables every row until enable.
        connect(form->installButtons.at(r), &QPushButton::clicked, this, [this, r] {
            startAction(form->rowSoftnames.value(r), r, form->formRowCount, form->rowAids.value(r),
                        QStringLiteral("install"));
        });
        connect(form->removeButtons.at(r), &QPushButton::clicked, this,
                [this, r] { removeFile(form->rowSoftnames.value(r), r, form->formRowCount); });
        connect(form->updateButtons.at(r), &QPushButton::clicked, this, [this, r] {
            startAction(form->rowSoftnames.value(r), r, form->formRowCount, form->rowAids.value(r),
                        QStringLiteral("update"));
        });
    }

    connect(this, &PackagePage::updateDownloadProgress, this, &PackagePage::onUpdateProgress);
    connect(this, &PackagePage::updateProgress, this, &PackagePage::onUpdateProgress);
    connect(this, &PackagePage::updateLibDownloadProgress, this, &PackagePage::onUpdateLibProgress);
    connect(this, &PackagePage::unzippingLibSignal, this, &PackagePage::unzippingLibProgress);
    connect(this, &PackagePage::removeSignal, this, &PackagePage::removingProgress);
    connect(&pagemodel::RegistryNews::instance(), &pagemodel::RegistryNews::changed, this,
            &PackagePage::followRegistry);

    // The icon queue starts at imageIndex 0, and only for pages whose parameters load icons.
    if (params.loadsIcons)
        loadNextImage();
}

PackagePage::~PackagePage()
{
    // A job still running stops at its next look at the flag, which it
    // shares, and is not waited for: it goes with the chain, and no step runs
    // after it. A removal's walk records itself (see removal::Removal).
    // Transfers still running are cut without a further step; their
    // temporary files go with them.
    clearBusy();
    cutTransfers();
    delete chain;
    chain = nullptr;
    delete form;
}

bool PackagePage::replyOk(QNetworkReply *reply) const
{
    // An empty okStatuses list accepts any status; with {200}, a reply without error but with
    // status 204 fails.
    return reply->error() == QNetworkReply::NoError &&
           (params.chain.okStatuses.isEmpty() ||
            params.chain.okStatuses.contains(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()));
}

void PackagePage::closeEvent(QCloseEvent *event)
{
    // Inside a window, that window's close decides.
    if (!isWindow()) {
        QWidget::closeEvent(event);
        return;
    }
    // While goingAfterJobs reports this page, further close requests are ignored.
    if (goingAfterJobs(this)) {
        event->ignore();
        return;
    }
    // An idle page just hides, as any widget does.
    if (runningJobs().isEmpty()) {
        QWidget::closeEvent(event);
        return;
    }
    // With jobs still running, the close is refused; the action is ended (flag cleared, transfers
    // cut, chain abandoned), and the page hides until its jobs end.
    event->ignore();
    clearBusy();
    cutTransfers();
    if (chain)
        chain->abandon();
    hideUntilJobsEnd(this);
}

QList<Job *> PackagePage::runningJobs() const { return runningJobsUnder(this); }

void PackagePage::cutTransfers()
{
    // The cut transfer's end handler never runs: the folder a first install
    // made for it goes now, its temporary file having gone with the
    // transfer; a folder that anything else has come into stays.
    const bool takeBack = downloadReply && packageFolderMade;
    cutTransfersUnder(this);
    if (takeBack) {
        packageFolderMade = false;
        downloadFile.clear();
        packages::takeBackEmptyPackageFolder(packageSoftname);
    }
}

std::shared_ptr<std::atomic_bool> PackagePage::busyFlag()
{
    // With groupBusyFlag set, every page of the same group shares one flag; otherwise the page's
    // own pointer is returned.
    return params.groupBusyFlag ? groupflags::shared(params.group) : busy;
}

bool PackagePage::isBusy() const { return params.groupBusyFlag ? groupflags::isSet(params.group) : busy->load(); }

void PackagePage::raiseBusy()
{
    if (params.groupBusyFlag)
        groupflags::raise(params.group);
    else
        busy = std::make_shared<std::atomic_bool>(true);
}

void PackagePage::clearBusy()
{
    if (params.groupBusyFlag)
        groupflags::clear(params.group);
    else
        busy->store(false);
}

void PackagePage::applyRowStates(int count)
{
    // Stops at formRowCount, so a count larger than the rows built is safe.
    for (int r = 0; r < count && r < form->formRowCount; ++r)
        form->applyRowState(r, params.group);
}

void PackagePage::followRegistry()
{
    // The model is brought in line with the registry before the rows are redrawn from it.
    pagemodel::followRegistry(*form, registry::read(), params.group);
    applyRowStates(form->formRowCount);
}

void PackagePage::enable()
{
    // Restores only the rowCount rows the action disabled, hiding each bar and resetting it to 0,
    // and clears the busy flag last.
    for (int r = 0; r < rowCount && r < form->formRowCount; ++r) {
        form->progressBars.at(r)->hide();
        form->progressBars.at(r)->setValue(0);
        form->rowFrames.at(r)->setEnabled(true);
    }
    clearBusy();
}

void PackagePage::blink()
{
    Ui::highlightTick(this, blinkTimer, blinking, blinkCount, form->rowFullnames, highlightName, form->rowFrames,
                      form->progressBars);
}

void PackagePage::loadNextImage()
{
    // The callback stores the bytes and calls iconArrived, which shows them and requests the next,
    // so icons load one at a time and icon i goes to row i's label.
    imageReply = Ui::requestNextIcon(network, form->iconUrls, this, [this](bool failed, const QByteArray &bytes) {
        imageData = bytes;
        iconArrived(failed);
    });
}

void PackagePage::onImageReply(QNetworkReply *reply)
{
    if (!reply)
        return;
    // Appends rather than replaces, adding to whatever imageData already holds; a reply with an
    // error marks the icon as failed.
    imageData += reply->readAll();
    reply->deleteLater();
    iconArrived(reply->error() != QNetworkReply::NoError);
}

void PackagePage::iconArrived(bool failed)
{
    Ui::showIcon(form->iconLabels.value(imageIndex), failed, imageData);
    imageData.clear();
    // The index advances on failure too, so one bad address does not stall the queue.
    ++imageIndex;
    loadNextImage();
}
