#pragma once
// One page of the applications manager: the catalogue packages of one group,
// a row each, with Install, Update and Remove and a progress bar.
//
// The page's members are grouped by the area that uses them: the page itself
// (rows, icons, highlight, the start of a download and its transfer), the
// install chain after the transfer (apps_chain.cpp) and the removal
// (apps_remove.cpp). Each area adds what it needs inside its own block.
//
// Worker jobs of the page are Job objects owned by the page (directly or
// through a child): a window closed while one runs hides and is deleted only
// once they have all ended (see runningJobs). Transfers are Transfer objects
// owned the same way; a confirmed close deletes them all without a further
// step (see cutTransfers), so hold them by QPointer.
#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "appmanager/appsform.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class Job;
class Transfer;
struct TransferResult;
namespace packages {
class InstallChain;
}
namespace removal {
class Removal;
struct Target;
} // namespace removal

class Apps : public QWidget
{
    Q_OBJECT
public:
    Apps(const QString &groupType, const QString &highlightName, QWidget *parent = nullptr);
    ~Apps() override;

signals:
    void updateDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void unzippingSignal(int i, int count, const QString &softname, int buttonNo);
    void updateProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void removeSignal(int j, int count);
    void updateLibDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void unzippingLibSignal(int i, int count, const QString &fullName, int pos);

public slots:
    // apps_transfer.cpp
    void download(const QString &softname, int pos, int count, const QString &id, const QString &download_type);
    void onUpdateProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void onReply(QNetworkReply *reply);
    // apps_chain.cpp
    void unzip(const QString &softname);
    bool unzipping(const QString &softname);
    void unzippingProgress(int i, int count, const QString &softname, int buttonNo);
    void unzippingFinished(const QString &softname, int button);
    // apps_remove.cpp
    void removeFile(const QString &softname, int pos, int count);
    void removingFile(const QString &filename);
    void removingProgress(int value, int count);
    void removingFinished(const QString &softname, int buttonNo);
    // apps.cpp
    void enable();
    void onImageReply(QNetworkReply *reply);
    // apps_chain.cpp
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
    // apps.cpp
    void blink();

public:
    // ---- the page (apps.cpp, apps_transfer.cpp, apps_stop.cpp)
    // Sends the next icon request, if an address is left.
    void loadNextImage();
    // Stops a running app by softname without waiting for it; the caller waits.
    void stopApp(const QString &softname);
    void stopAppService(const QString &softname);
    void killAppByPidFile(const QString &softname);
    void runCommand(const QString &command);
    // Applies the row-state rule to rows 0 .. count - 1 (buttons, styles,
    // version labels) from the form's installed, default and update maps.
    void applyRowStates(int count);
    // Shows every row as the registry has it now.
    void followRegistry();
    // The worker jobs of the page (Job objects among its descendants) that run.
    QList<Job *> runningJobs() const;
    // Cuts every transfer of the page (package, libraries, icons) without a further step.
    void cutTransfers();

    Ui::Apps *ui = nullptr;
    QString groupType;
    QString highlightName;
    QTimer *blinkTimer = nullptr;
    int blinkCount = 0;

    // Chain state, set by download and read by every later step.
    QString packageSoftname;
    int packageRow = 0;
    int rowCount = 0;
    QString downloadType;
    // Softnames extracted in the running chain: libraries as they complete, the package last.
    QStringList finishedNames;

    // The package transfer. The helper writes the body under a temporary
    // name and puts the archive in place when the transfer succeeds.
    QString downloadFile; // the archive path of the running transfer; empty when none
    QPointer<Transfer> downloadReply;
    QNetworkAccessManager *packageNetworkManager = nullptr;

    // The icon queue.
    QNetworkAccessManager *imageManager = nullptr;
    QPointer<Transfer> imageReply;
    QByteArray imageData;
    int imageIndex = 0;

private:
    void packageTransferFinished(const TransferResult &result);
    void transferEnded(bool ok);
    void iconArrived(bool failed);
    bool blinking = false; // a blink tick is waiting

public:
    // ---- install chain (branch chain: apps_chain.cpp)
    void finishInstall();
    void finishUpdate();
    void downloadNextLibrary();
    bool libraryNeedsDownload(const QString &softname);
    // The library transfers.
    QNetworkAccessManager *libNetworkManager = nullptr;
    // Every step after the package transfer, its jobs and its library
    // transfers; made on first use, a child of the page.
    packages::InstallChain *installChain();
    packages::InstallChain *chain = nullptr;
    // ---- end of install chain

public:
    // ---- removal (branch removal: apps_remove.cpp)
    // The removal's walk (future and watcher in one).
    removal::Removal *removeJob = nullptr;
    // What the removal of softname shown on row deletes and drops.
    removal::Target removalTarget(const QString &softname, int row) const;
    // ---- end of removal
};
