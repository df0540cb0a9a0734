#pragma once
// The install or update of one catalogue package once its archive has arrived
// at "/packages/<softname>/<softname>.zip": the zip is unpacked into the
// package folder, the inner tar.gz extracted into the package's place, the
// libraries the description names fetched and unpacked the same way, one at
// a time, and finally the registry records what was installed. Everything
// runs on the thread that owns the chain (the GUI thread) but the unpacking,
// which runs as a worker job. The chain touches no widget: it tells its page
// what to show by signals.
#include "stack/archive/archive.h"
#include "stack/job.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class PackageInfo;
class QNetworkAccessManager;
class Transfer;
struct TransferResult;

namespace packages {

// The texts a page closes its chain with.
struct ChainTexts
{
    QString installed = QStringLiteral(" Installed"); // after the full name
    QString updated = QStringLiteral(" Updated"); // after the full name
    QString versionMismatch = QStringLiteral("Update failed"); // the unpacked version is not the one offered
    QString updateFailed = QStringLiteral("Update failed!"); // an update's archive is missing or unreadable
};

struct ChainParams
{
    QString group; // the page's group type
    int row = 0; // the row whose bar shows every step
    QString softname;
    QString fullname; // the row's full name
    QString version; // the catalogue version the row offers
    QString downloadType; // "install" or "update"
    // The page's busy flag (its group's entry of groupDownloading, or the
    // page's own): raised while the chain runs, cleared by anyone to cancel
    // it. Shared with the chain's jobs, which may outlive the chain and its page.
    std::shared_ptr<std::atomic_bool> busy;
    ChainTexts texts;
    // The HTTP statuses a library transfer succeeds with; empty: every reply
    // without a network error.
    QList<int> okStatuses = {200};
    // A record of the "libraries" group is written as a default even when the
    // page's group already has one.
    bool librariesStayDefault = false;
    // The auto-installer's PHP link is made again after an install too, not only after an update.
    bool brenPhpAfterInstall = false;
    // The install made "/packages/<softname>" (nothing stood there): a
    // failure before the package is extracted takes it back.
    bool packageFolderMade = false;

    // The first run's rules. It writes the registry itself once every
    // package is in: the chain writes no record and runs no script, and ends
    // with unpacked() rather than finished().
    bool recordsAndScripts = true;
    // Every library the description names is fetched, even one recorded at
    // the catalogue's version (the first run's registry replaces the old).
    bool fetchRecordedLibraries = false;
    // A tar extraction that fails (the package's or a library's) is logged
    // and counted (allExtracted) but does not end the chain; what failed is
    // not among finishedNames.
    bool extractionFailureGoesOn = false;
    // A library transfer that fails asks (libraryTransferFailed) rather than
    // ending the chain: retryLibrary() fetches it again.
    bool askAfterLibraryTransfer = false;
};
// Where a package's archives and description arrive: rootPath + "/packages/" + softname.
QString packageFolder(const QString &softname);
// A file of that folder named after the package: packageFile("php", ".zip")
// is rootPath + "/packages/php/php.zip".
QString packageFile(const QString &softname, const QString &suffix);
// The folder a package's tar.gz is extracted into: its install_path under the
// install root, else the folder named after it; "" when install_path would
// lead out of the install root.
QString extractionFolder(const QString &softname, const PackageInfo &info);
// Removes "/packages/<softname>/<softname>.tar.gz" when softname is one plain name.
void removeInnerArchive(const QString &softname);
// Removes "/packages/<softname>" with everything in it, when softname is one
// plain name, by the names' bytes and without following a link: what a
// failed first install made there goes with it.
void takeBackPackageFolder(const QString &softname);
// The same for a folder with nothing in it; one that holds anything stays.
void takeBackEmptyPackageFolder(const QString &softname);
// The seven members of a registry record, taken from the catalogue entry.
QJsonObject recordOf(const QJsonObject &entry, const QString &defaultValue);

class InstallChain : public QObject
{
    Q_OBJECT
public:
    // Library transfers go through manager, which must outlive the chain.
    explicit InstallChain(QNetworkAccessManager *manager, QObject *parent = nullptr);
    // Cuts a running library transfer and cancels a running job without
    // waiting for it: the job ends by itself, nothing after it runs, and the
    // inner archives it leaves go at its end.
    ~InstallChain() override;

    // Takes the parameters of the next run and empties finishedNames.
    void begin(const ChainParams &params);
    const ChainParams &params() const { return m_params; }
    // Softnames extracted in this run: the libraries as they complete, the package last.
    const QStringList &finishedNames() const { return m_finishedNames; }
    bool jobRunning() const { return m_job.isRunning(); }
    Job &job() { return m_job; }
    // False once an extraction of this run failed (extractionFailureGoesOn).
    bool allExtracted() const { return m_allExtracted; }
    // Nothing more is sent, unpacked or written: a running library transfer
    // is cut, a running job ends without a further step and the inner
    // archives it may have left go.
    void abandon();
    // Fetches the library whose transfer failed again (askAfterLibraryTransfer).
    void retryLibrary();

    // The steps, each started by the end of the one before. unzip starts the
    // chain. Every step shows on the bar of params().row: the row numbers
    // the steps take (button, buttonNo, libpos, pos) are the callers' names
    // for it. statusType is "Installation" or "Updation" for untarPackage,
    // the download type ("install" or "update") for checkDependencies; type
    // is "app" for the package, "lib" for a library.
    void unzip(const QString &softname);
    void unzippingFinished(const QString &softname, int button);
    void untarPackage(const QString &softname, const QString &type, int buttonNo, const QString &statusType,
                      const QString &fullname);
    void checkDependencies(const QString &softname, int libpos, const QString &statusType);
    void downloadNextLibrary();
    void unzipLib(const QString &softname, int pos);
    void unzippingLibFinished(const QString &softname, int pos);
    void untarLibFinished(const QString &libName);
    void finishInstall();
    void finishUpdate();
    // The bar while a library arrives; received and total in bytes, total -1 while unknown.
    void libraryProgress(qint64 received, qint64 total);
    // The library transfer has ended: on to its unzip, or the chain fails
    // with failureLine (transfer::failureLine), when given, as its line.
    void libraryTransferEnded(bool ok, const QString &failureLine = QString());

    // Whether a library must be fetched: no record of it, no catalogue entry,
    // or its recorded version older than the catalogue's.
    static bool libraryNeedsDownload(const QString &softname);
    // The unpacking of "/packages/<softname>/<softname>.zip" into its folder
    // (worker thread). Stops before the next file when keepGoing reads false.
    static archive::Result unzipping(const QString &softname, const std::atomic_bool *keepGoing);
    // The extraction of a tar.gz into destination (worker thread), leaving
    // out the entries that contain one of excludes; stops before the next
    // entry when keepGoing reads false; progress gets the bytes passed.
    static archive::Result extract(const QString &filename, const QString &destination, const QStringList &excludes,
                                   const std::atomic_bool *keepGoing,
                                   const std::function<void(qint64 done)> &progress = {});

signals:
    // The row's bar: shown, with this value, maximum and format text.
    void bar(int value, int maximum, const QString &format);
    // The chain failed: the page resets itself (bars hidden, rows enabled, busy
    // flag cleared). The failure line has been logged.
    void failed();
    // The busy flag was found cleared: the chain stopped where it stood.
    void stopped();
    // The registry was written: the page refreshes its rows from image (the
    // registry as written) and the aids recorded, then resets itself.
    void finished(const QJsonObject &image, const QStringList &recordedAids);
    // Everything is unpacked and nothing recorded (recordsAndScripts false):
    // finishedNames and allExtracted tell what came of it.
    void unpacked();
    // A library transfer failed and the owner decides (askAfterLibraryTransfer):
    // line says why, fullname is the library's.
    void libraryTransferFailed(const QString &line, const QString &fullname);

private:
    bool isInstall() const { return m_params.downloadType == QLatin1String("install"); }
    QString statusWord() const; // "Installation" or "Updation"
    QString missingArchiveLine() const; // "Installation failed!" or "Update failed!"
    void fail(const QString &line);
    void stop(); // the busy flag was found cleared
    // Removes the inner archives of the package and of the library under way.
    void dropInnerArchives();
    // Arms the template watch again when this run emptied it and writes no record.
    void watchAgain();
    void showBar(qint64 value, qint64 maximum, const QString &format);
    // Runs work as the chain's job; then runs with its result on this thread
    // unless the chain was abandoned meanwhile. The files of leftovers go
    // when the chain goes before the job has ended: then would have seen to them.
    void runJob(const std::function<archive::Result(const Job::Context &)> &work,
                const std::function<void(const archive::Result &)> &then, const QStringList &leftovers);
    // Sends the transfer of the library under way.
    void fetchLibrary();
    // The chain's end once the library queue is empty.
    void finishRun();
    // An unzip ended: false (and the chain ended) unless it unpacked everything.
    bool unzipSucceeded(const archive::Result &result);
    void onLibraryTransfer(const TransferResult &result);
    void onJobProgress(int value, int maximum);
    // The registry exists but does not parse: logs why and fails the chain.
    bool registryUnreadable();
    void closeFinish(const QJsonObject &image, const QStringList &aids, const QString &script, const QString &suffix);

    ChainParams m_params;
    QStringList m_finishedNames;
    // The library queue, in ascending softname order.
    QStringList m_libSoftnames, m_libUrls, m_libFullnames;
    int m_libRow = 0;
    QString m_libSoftname, m_libFullname;
    QNetworkAccessManager *m_net;
    QPointer<Transfer> m_libTransfer;
    QString m_libUrl;
    Job m_job{this}; // a child, so the page sees it among its running jobs
    QString m_jobFormat; // the bar text while the job reports progress
    int m_barMaximum = 0;
    bool m_watchStopped = false;
    bool m_abandoned = false;
    bool m_packageExtracted = true;
    bool m_packageInPlace = false; // the package's own extraction completed in this run
    bool m_libFolderMade = false; // fetchLibrary made the folder of the library under way
    bool m_allExtracted = true;
};

} // namespace packages
