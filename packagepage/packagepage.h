#pragma once
// One package page: the catalogue packages of one group, a row each with
// Install, Update and Remove and a progress bar, and everything behind the
// buttons: the package transfer, the install chain after it, the stop of a
// running app and the removal. The applications manager's pages (Apps) and
// the version pages (Database, PHP, Webserver) are this page; what sets them
// apart is a versionpages::PageParams, and each keeps the names it is known
// by as forwards.
//
// The members are grouped by the area that uses them: the page itself (form,
// rows, icons, highlight, enabling: packagepage.cpp), the start of an action
// and its transfer (packagepage_transfer.cpp), the install chain after the
// transfer (packagepage_chain.cpp) and the stop and removal
// (packagepage_remove.cpp). Each area adds what it needs inside its own block.
//
// Worker jobs of the page are Job objects owned by the page (directly or
// through a child); transfers are Transfer objects owned the same way, held
// by QPointer. A page going away cuts its transfers and cancels its jobs
// without waiting for them: what a job still reads (its busy flag, its paths)
// is shared with it or its own, and nothing runs after it. A window closed
// while one runs hides and deletes its pages only once they have all ended
// (see runningJobs); it cuts their transfers without a further step (see
// cutTransfers). A page that is a window of its own closes the same way.
#include "stack/packages/pagemodel.h"
#include "stack/packages/versionpages.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <memory>

class QFormLayout;
class QFrame;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTimer;
class Job;
class Transfer;
struct TransferResult;
namespace packages {
class InstallChain;
}

namespace Ui {
// The form of a package page: its containers, one row frame per catalogue
// package of the page's group, and (through PageData) the row data the rows
// are built from. The form owns no widget: everything hangs under the page.
class PackagePageForm : public pagemodel::PageData
{
public:
    virtual ~PackagePageForm() = default;

    // Names and sizes the page, reads the registry and the catalogue and
    // builds the page's widgets, as params says.
    void setupUi(QWidget *page, const versionpages::PageParams &params);
    // Shows the row-state rule's state of row r.
    void applyRowState(int r, const QString &groupType);

    QFrame *panel_apps = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *scrollAreaWidgetContents = nullptr;
    QFormLayout *formLayout = nullptr;

    QList<QFrame *> rowFrames;
    QList<QLabel *> iconLabels;
    QList<QLabel *> titleLabels;
    QList<QLabel *> rowLabels; // the version labels
    QList<QPushButton *> installButtons;
    QList<QPushButton *> updateButtons;
    QList<QPushButton *> removeButtons;
    QList<QProgressBar *> progressBars;
};
} // namespace Ui

class PackagePage : public QWidget
{
    Q_OBJECT
public:
    ~PackagePage() override;

    const versionpages::PageParams params;

signals:
    void updateDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void updateProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void removeSignal(int j, int count);
    void updateLibDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void unzippingLibSignal(int i, int count, const QString &fullName, int pos);

public slots:
    // packagepage_transfer.cpp
    void onUpdateProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void onReply(QNetworkReply *reply);
    // packagepage_chain.cpp
    bool unzipping(const QString &softname);
    void unzippingProgress(int i, int count, const QString &softname, int buttonNo);
    void unzippingFinished(const QString &softname, int button);
    // packagepage_remove.cpp
    void removeFile(const QString &softname, int pos, int count);
    void removingFile(const QString &filename);
    void removingProgress(int value, int count);
    void removingFinished(const QString &softname, int buttonNo);
    // packagepage.cpp
    void enable();
    void onImageReply(QNetworkReply *reply);
    // packagepage_chain.cpp
    void onLibReply(QNetworkReply *reply);
    void unzipLib(const QString &softname, int pos);
    void onUpdateLibProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void unzippingLibFinished(const QString &softname, int pos);
    void checkDependencies(const QString &softname, int libpos, const QString &statusType);
    void untarLibFinished(const QString &libName);
    void untarPackage(const QString &softname, const QString &type, int buttonNo, const QString &statusType,
                      const QString &fullname);
    bool unzippingLib(const QString &softname, int buttonNo);
    void unzippingLibProgress(int i, int count, const QString &fullName, int pos);
    void extract(const QString &filename, const QString &destination, qlonglong fileSize, int buttonNo,
                 const QJsonArray &arr, const QString &fullname, const QString &statusType, const QString &type);
    // packagepage.cpp
    void blink();

public:
    // ---- the page (packagepage.cpp, packagepage_transfer.cpp)
    // Starts an install or an update (type "install" or "update") of
    // softname shown on row, disabling rows 0 .. count - 1; id is its aid.
    void startAction(const QString &softname, int row, int count, const QString &id, const QString &type);
    // Sends the next icon request, if an address is left.
    void loadNextImage();
    // Applies the row-state rule to rows 0 .. count - 1 (buttons, styles,
    // version labels) from the form's installed, default and update maps.
    void applyRowStates(int count);
    // Shows every row as the registry has it now.
    void followRegistry();
    // The worker jobs of the page (Job objects among its descendants) that run.
    QList<Job *> runningJobs() const;
    // Cuts every transfer of the page (package, libraries, icons) without a further step.
    void cutTransfers();
    // The flag raised while an action's chain runs and cleared to cut it
    // short: the group's entry of groupDownloading or the page's own (busy),
    // as the parameters say. Shared with the action's jobs.
    std::shared_ptr<std::atomic_bool> busyFlag();
    bool isBusy() const;

    Ui::PackagePageForm *const form;
    // Every transfer of the page goes through it: its window's, or the
    // page's own when it stands alone.
    QNetworkAccessManager *const network;
    QString highlightName;
    QTimer *blinkTimer = nullptr;
    int blinkCount = 0;

    // The running action, set when it starts and read by every later step.
    QString packageSoftname;
    int packageRow = 0;
    int rowCount = 0; // the rows the action disabled; enable restores that many
    QString packageAid;
    QString downloadType; // "install" or "update"
    // The page's own busy flag, where it does not use its group's. Each
    // action raises a fresh one, so that a job of an earlier action, cancelled
    // and still ending, keeps its own.
    std::shared_ptr<std::atomic_bool> busy = std::make_shared<std::atomic_bool>(false);

    // The package transfer. The helper writes the body under a temporary
    // name and puts the archive in place when the transfer succeeds.
    QString downloadFile; // the archive path of the running transfer; empty when none
    // This install made "/packages/<softname>": a failure takes it back.
    bool packageFolderMade = false;
    QPointer<Transfer> downloadReply;

    // The icon queue.
    QPointer<Transfer> imageReply;
    QByteArray imageData;
    int imageIndex = 0;

protected:
    // The page takes form; network may be null.
    PackagePage(const versionpages::PageParams &pageParams, Ui::PackagePageForm *pageForm, const QString &highlightName,
                QNetworkAccessManager *network, QWidget *parent);

    // A page that is a window of its own: a close while a job of it runs
    // ends the action, hides the page and deletes it once the job has ended.
    void closeEvent(QCloseEvent *event) override;

private:
    // Whether row pos (softname) may be removed now; otherwise the refusal is
    // logged. Shows every row's state as the registry has it now.
    bool mayRemoveNow(const QString &softname, int pos);
    // Whether softname's folder may go: yes when it holds no database data,
    // else as the user answers (No by default) and as the page stands then.
    bool mayDeleteData(const QString &softname, int pos);
    void packageTransferFinished(const TransferResult &result);
    // writeError: the line of a transfer whose file could not be written.
    void packageTransferEnded(bool ok, const QString &writeError = QString());
    // Whether a reply ended without a network error and with a status the page accepts.
    bool replyOk(QNetworkReply *reply) const;
    void iconArrived(bool failed);
    // Raises a fresh busy flag for the action that starts.
    void raiseBusy();
    void clearBusy();
    bool blinking = false; // a blink tick is waiting
    // ---- end of the page

public:
    // ---- install chain (packagepage_chain.cpp)
    // Starts the chain after the package transfer of softname, shown on row.
    void beginChain(const QString &softname, int row, const QString &type);
    void finishInstall();
    void finishUpdate();
    void downloadNextLibrary();
    bool libraryNeedsDownload(const QString &softname);
    // Every step after the package transfer, its jobs and its library
    // transfers; made on first use, a child of the page.
    packages::InstallChain *installChain();
    packages::InstallChain *chain = nullptr;
    // ---- end of install chain

public:
    // ---- stop and removal (packagepage_remove.cpp)
    // Stops a running app by softname without waiting for it; the caller waits.
    void stopApp(const QString &softname);
    void stopAppService(const QString &softname);
    void killAppByPidFile(const QString &softname);
    void runCommand(const QString &command);
    // The removal's walk (future and watcher in one).
    removal::Removal *removeJob = nullptr;
    // What the removal of softname shown on row deletes and drops.
    removal::Target removalTarget(const QString &softname, int row) const;
    // ---- end of stop and removal
};
