#pragma once
// A version page: the catalogue packages of one group (database servers, PHP
// versions or web servers), a row each with Install, Update and Remove and a
// progress bar, running the whole download, unpacking, library, registry and
// script chain by itself. No window of the program creates one; a window
// that wants one constructs Database, PHP or Webserver and places it.
//
// The three classes are one page; what sets them apart is a
// versionpages::PageParams. The members are grouped by the area that uses
// them: the page (rows, icons, highlight, enabling, the transfers and the
// chain: versionpage.cpp, versionpage_chain.cpp) and the stop and removal
// (versionpage_remove.cpp), which adds what it needs inside its own block.
//
// Worker jobs of the page are Job objects among its descendants and transfers
// are Transfer objects held by QPointer; a page going away cuts its transfers
// and waits for its jobs.
#include "stack/packages/pagemodel.h"
#include "stack/packages/versionpages.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <atomic>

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
// The page's empty form: names the page, sizes it and gives it its title.
class VersionPageForm
{
public:
    void setupUi(QWidget *page, const versionpages::PageParams &params);
};
class Database : public VersionPageForm
{};
class PHP : public VersionPageForm
{};
class Webserver : public VersionPageForm
{};
} // namespace Ui

class VersionPage : public QWidget
{
    Q_OBJECT
public:
    ~VersionPage() override;

    const versionpages::PageParams &params;

signals:
    void updateDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void updateProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void updateLibDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void unzippingSignal(int i, int count, const QString &softname, int buttonNo);
    void removeSignal(int j, int count);
    void unzippingLibSignal(int i, int count, const QString &fullName, int pos);

public slots:
    // versionpage.cpp: the start of an action and its transfers
    void download(const QString &softname, int buttonNo, int numberOfVersion, const QString &id);
    void updating(const QString &softname, int buttonNo, int numberOfVersion, const QString &id);
    void onReply(QNetworkReply *reply);
    void onUpdateReply(QNetworkReply *reply);
    void onLibReply(QNetworkReply *reply);
    void onUpdateProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void onUpdatingProgressOfUpdate(qlonglong bytesReceived, qlonglong bytesTotal);
    void onUpdateLibProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    // versionpage_chain.cpp: unpacking, extraction and libraries
    void unZip(const QString &softname, int buttonNo);
    void updateUnZip(const QString &softname, int buttonNo);
    void unZipLib(const QString &softname, int pos);
    void unZipUpdateLib(const QString &libname, int pos);
    bool unZipping(const QString &softname, int buttonNo);
    bool unZippingLib(const QString &softname, int buttonNo, const QString &libFullname);
    void unZippingFinished(const QString &softname, int buttonNo);
    void unZippingUpdateFinished(const QString &softname, int buttonNo);
    void unZippingLibFinished(const QString &softname, int pos);
    void unZippingUpdateLibFinished(const QString &softname, int pos);
    void unZippingProgress(int i, int count, const QString &softname, int buttonNo);
    void unZippingLibProgress(int i, int count, const QString &fullName, int pos);
    void untarPackage(const QString &softname, const QString &type, int buttonNo, const QString &statusType,
                      const QString &fullname);
    void extract(const QString &filename, const QString &destination, qlonglong fileSize, int buttonNo,
                 const QJsonArray &arr, const QString &fullname, const QString &statusType);
    void untarLibFinished(const QString &libName);
    void untarLibUpdateFinished(const QString &libName);
    // versionpage_remove.cpp
    void removeFile(const QString &remove, int buttonNo, int numberOfVersion);
    void removingFile(const QString &filename);
    void removingProgress(int value, int count);
    void removingFinished(const QString &softname, int buttonNo);
    // versionpage.cpp: icons, highlight, enabling
    void onImageReply(QNetworkReply *reply);
    void enable();
    void blink();

public:
    // ---- the page (versionpage.cpp, versionpage_chain.cpp)
    void loadNextImage();
    // Adds the apps running now to runningApps.
    void collectRunningApps();
    void checkDependencies(const QString &softname, int libpos, const QString &statusType);
    void downloadNextLibrary();
    void downloadNextUpdateLibrary();
    bool libraryNeedsDownload(const QString &softname);
    void finishInstall();
    void finishUpdate();
    // The live configuration of softname rebuilt from its template.
    void restoreConfig(const QString &softname);
    // Shows the row rule's state of rows 0 .. count - 1.
    void applyRowStates(int count);
    // Shows every row as the registry has it now.
    void followRegistry();
    // The worker jobs of the page (Job objects among its descendants) that run.
    QList<Job *> runningJobs() const;
    // Cuts every transfer of the page without a further step.
    void cutTransfers();

    Ui::VersionPageForm *ui = nullptr;

    // The containers.
    QFrame *panel = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *scrollAreaWidgetContents = nullptr;
    QFormLayout *formLayout = nullptr;

    // The row data, read at construction. The names below are the page's
    // own names for the fields of rows.
    pagemodel::PageData rows;
    QStringList &fullnames = rows.rowFullnames;
    QStringList &versions = rows.rowVersions;
    QStringList &descriptions = rows.rowDescriptions;
    QStringList &aids = rows.rowAids;
    QStringList &rowSoftnames = rows.rowSoftnames;
    QStringList &installedIds = rows.installedAids;
    QMap<QString, QString> &defaultByAid = rows.defaultByAid;
    QMap<QString, bool> &updateAvailableByAid = rows.updateAvailableByAid;
    QMap<QString, QString> &installedVersionByAid = rows.installedVersionByAid;
    QList<QUrl> &imageUrls = rows.iconUrls;
    QJsonObject catalogueObject;

    // The row widgets, one per row.
    QList<QFrame *> rowFrames;
    QList<QLabel *> imageLabels;
    QList<QLabel *> versionLabels;
    QList<QPushButton *> installButtons;
    QList<QPushButton *> updateButtons;
    QList<QPushButton *> removeButtons;
    QList<QProgressBar *> progressBars;

    // Constructor arguments, kept.
    QJsonArray storedArray;
    QObject *storedObject = nullptr;
    int layoutMode = 0;
    QString highlightName;
    QTimer *blinkTimer = nullptr;
    int blinkCount = 0;

    // The running action, set when it starts.
    QString currentSoftname;
    int currentButton = 0;
    int numberOfVersion = 0;
    QString currentAid;
    QString downloadType; // "install" or "update"
    // Names extracted by the running install or update: libraries first, the package last.
    QStringList installedNames;
    QStringList updatedNames;
    // Raised while an action's chain runs; cleared to cut it short.
    std::atomic_bool busy{false};

    // The package transfers. The helper writes the body under a temporary
    // name and puts the archive in place when the transfer succeeds.
    QString downloadFile; // the archive of the running install transfer; empty when none
    QPointer<Transfer> downloadReply;
    QString updateFile; // the same for an update
    QPointer<Transfer> updateReply;
    QNetworkAccessManager *installManager = nullptr;
    QNetworkAccessManager *updateManager = nullptr;
    QNetworkAccessManager *libManager = nullptr;

    // The icon queue.
    QNetworkAccessManager *imageManager = nullptr;
    QPointer<Transfer> imageReply;
    QByteArray imageData;
    int imageIndex = 0;

    // Everything after the package transfer; made on first use, a child of the page.
    packages::InstallChain *installChain();
    packages::InstallChain *chain = nullptr;

protected:
    VersionPage(const versionpages::PageParams &pageParams, Ui::VersionPageForm *form, const QJsonArray &array,
                QObject *object, int layoutMode, const QString &highlightName, QWidget *parent);

private:
    void start(const QString &softname, int buttonNo, int count, const QString &id, const QString &type);
    void packageTransferEnded(bool ok);
    void iconArrived(bool failed);
    bool blinking = false; // a blink tick is waiting
    // ---- end of the page

public:
    // ---- stop and removal (versionpage_remove.cpp)
    // Stops a running app by softname without waiting for it; the caller waits.
    void stopApp(const QString &softname);
    void stopAppService(const QString &softname);
    void killAppByPidFile(const QString &softname);
    void runCommand(const QString &command);
    // The removal's walk (future and watcher in one).
    removal::Removal *removeJob = nullptr;
    // What the removal of softname shown on row buttonNo deletes and drops.
    removal::Target removalTarget(const QString &softname, int buttonNo) const;
    // ---- end of stop and removal
};

class Database : public VersionPage
{
    Q_OBJECT
public:
    Database(const QJsonArray &array, QObject *object, int layoutMode, const QString &highlightName,
             QWidget *parent = nullptr);
    ~Database() override;
    // Whether every process the package's description names runs; an app-type package never counts.
    bool isAppRunning(const QString &name);
};

class PHP : public VersionPage
{
    Q_OBJECT
public:
    PHP(const QJsonArray &array, QObject *object, int layoutMode, const QString &highlightName,
        QWidget *parent = nullptr);
    ~PHP() override;
    // Whether the registry has a record named softname that is the active one.
    bool isDefaultVersion(const QString &softname);
    // Points "/php" at the active PHP.
    void linkDefaultPhp();
};

class Webserver : public VersionPage
{
    Q_OBJECT
public:
    Webserver(const QJsonArray &array, QObject *object, int layoutMode, const QString &highlightName,
              QWidget *parent = nullptr);
    ~Webserver() override;
    bool isAppRunning(const QString &name);
};
