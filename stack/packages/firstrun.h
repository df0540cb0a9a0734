#pragma once
// The first run of a fresh installation: the packages the catalogue marks as
// defaults and the auto-installer are fetched from the vendor one after
// another, each unpacked with the libraries it requires, and the registry is
// written from what was installed. The run touches no widget: it tells its
// window what to show by signals and waits for the window's answer where a
// transfer failed. Also the one-time set-up that follows it.
#include "stack/job.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include <atomic>
#include <memory>
#include <functional>

class QNetworkAccessManager;
class Transfer;
struct TransferResult;
namespace packages {
class InstallChain;
}

namespace firstrun {

// The markers of the two stages of a fresh installation.
QString installerMarker(); // rootPath + "/zelvo/data/run1.txt"
QString setupMarker(); // rootPath + "/zelvo/data/run.txt"
// Where the auto-installer is unpacked: rootPath + "/zelvo/brenvalitor".
QString installerFolder();

// One row of the installer window as the catalogue offers it.
struct Row
{
    QString fullname, softname, version, aid;
};
// The catalogue's entries whose default is the string "1", in member order,
// then the auto-installer's row.
QVector<Row> rowsOf(const QJsonObject &catalogue);

struct Entry
{
    QString fullname, softname;
    QUrl url;
    QString version;
};
// The download queue: the auto-installer first, then every row that is not
// the auto-installer's, ordered so that the PHP runtime goes first and the
// auto-installer second (it needs that PHP).
QVector<Entry> buildQueue(const QVector<Row> &rows, const QString &installerLink);
// The version text a row shows.
QString versionLabel(const QString &version);

// The member link of an update-information reply read whole; "" when the
// reply holds none or the address may not be used: it must be HTTPS, unless
// the auto-installer's address in the settings is a loopback one.
QString installerLinkOf(const QByteArray &reply);

// Registry records for the softnames installed in this run: one per catalogue
// entry of each name, under its aid, every one a default.
QJsonObject recordsFor(const QStringList &installedNames, const QJsonObject &catalogue);
// The first run is complete when every default package of the catalogue has a
// record in reg and the auto-installer's front page is in place.
bool installComplete(const QJsonObject &catalogue, const QJsonObject &reg);

// Points the first line of the Perl test script at the installed Perl; the
// other lines naming a perl.exe go.
bool changePerlInfo();

// The one-time set-up of a fresh installation, for the shown apps in index
// order: the PHP link, the auto-installer's set-up script, the placeholders of
// every app's configuration files and of the Perl test script, the Perl line;
// then the marker goes and runScript runs the packages' install scripts.
void runSetup(const QStringList &shownNames, const std::function<void()> &runScript);

class Installer : public QObject
{
    Q_OBJECT
public:
    explicit Installer(QObject *parent = nullptr);
    // Cuts a running transfer and lets a running job stop at its next entry;
    // the owner waits for jobEnded before destroying a run whose job runs.
    ~Installer() override;

    // The rows the window was built from (the catalogue as it is now).
    const QVector<Row> &rows() const { return m_rows; }
    // Valid once queueReady was emitted.
    const QVector<Entry> &queue() const { return m_queue; }
    const QStringList &installedNames() const { return m_installedNames; }
    int currentRow() const { return m_currentRow; }
    // A request or an installation is under way, or the run halted and the
    // window stays busy until closed.
    bool busy() const { return *m_busy || m_halted; }
    bool jobRunning() const;
    bool abandoned() const { return m_abandoned; }

    // Asks where the auto-installer's archive is.
    void requestUpdateInfo();
    // Continue: installs the queue.
    void start();
    // The answer to updateInfoFailed or downloadFailed: Retry repeats the
    // failed request, false ends the run.
    void answerFailure(bool retry);
    // The window closes: nothing more is sent, unpacked or written; a running
    // job stops at its next entry.
    void abandon();

signals:
    void queueReady();
    void updateInfoFailed();
    void downloadFailed();
    // The row being installed shows the spinner, then its outcome.
    void rowStarted(int row);
    void rowFinished(int row, bool ok);
    // The chain cannot go on; the window stays busy until closed.
    void halted();
    void bar(int value, int maximum, const QString &format);
    // The registry was written; the window closes.
    void finished();
    // The run was given up after a failure box; the window closes.
    void gaveUp();
    void jobEnded();

private:
    enum class Retry { UpdateInfo, Entry, Library };
    void onUpdateInfo(const TransferResult &result);
    void downloadNext(bool retry);
    void onEntryTransfer(const TransferResult &result);
    // The package of the current entry goes through the install chain.
    void installPackage();
    // The auto-installer's archive is only unzipped, into its own folder.
    void unzipInstaller();
    void finishRow();
    void finishInstall();
    void writeInstalledApps();

    // The finished transfer goes once its signal has returned.
    void dropTransfer();
    // line: why the entry's or library's transfer failed (transfer::failureLine);
    // fullname: what it was fetching.
    void failTransfer(Retry what, const QString &line = QString(), const QString &fullname = QString());
    // The chain ends where it stands: the line is logged, the row fails.
    void halt(const QString &line);

    QVector<Row> m_rows;
    QVector<Entry> m_queue; // as built, for the labels
    QVector<Entry> m_pending; // still to fetch
    Entry m_current;
    QString m_installerLink;
    int m_currentRow = 0;
    // Also the cancel request of the jobs, shared with them.
    const std::shared_ptr<std::atomic_bool> m_busy = std::make_shared<std::atomic_bool>(false);
    bool m_halted = false;
    bool m_abandoned = false;
    Retry m_retry = Retry::UpdateInfo;
    QStringList m_installedNames;

    QNetworkAccessManager *m_net;
    QPointer<Transfer> m_transfer;
    Job m_job{this}; // the auto-installer's unzip
    packages::InstallChain *m_chain; // every package's unpacking and libraries
};

} // namespace firstrun
