#pragma once
// The update check: asks the vendor whether a newer build exists, shows the
// update button or the version button, sets updateAvailable or upToDate,
// clears downloadBusy and opens the update window when the user wants it.
// A manager serves one check and deletes itself once its reply is handled.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QUrl>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class Transfer;
struct TransferResult;

class DownloadManager : public QObject
{
    Q_OBJECT
public:
    DownloadManager();
    ~DownloadManager() override;

    // What a check shows its outcome on: the main form's update button
    // "pushButton_4" and version button "pushButton_36".
    struct MainUi
    {
        QPointer<QPushButton> updateButton;
        QPointer<QPushButton> versionButton;
    };

    void checkUpdateResponse(const QString &body);
    void doDownload(const QUrl &url);
    void checkUpdateText(const QString &text);
    QString fileNameForUrl(const QUrl &url);
    bool writeDeviceToFile(const QString &fileName, QIODevice *data);
    void getWithRedirects(const QUrl &url);

public slots:
    // The main window hands over its form's buttons before the first check;
    // a hand-over without buttons is ignored and the earlier ones kept.
    static void setMainUI(const MainUi &ui);
    void execute_v2(const QString &auto_check);
    void downloadFinished_v2(const TransferResult &result);
    // The older plain-text form of the check; nothing in the panel calls it.
    void execute();
    void downloadFinished(const TransferResult &result);
    void MyReadyRead();

protected:
    // Opens the update window for the reply's link, old and new version.
    virtual void openUpdateWindow(const QString &link, const QString &oldVersion, const QString &newVersion);

private:
    static void showUpdateButton(bool update);
    bool userWantsUpdate();
    void dropTransfer(Transfer *t);

    QNetworkAccessManager *manager;
    QNetworkAccessManager *redirectManager;
    Transfer *redirectReply = nullptr;
    QList<Transfer *> currentDownloads;
    QNetworkReply *textReply = nullptr;
    QString textFileName;
    int awaitingVersion = 1;
    int awaitingChanges = 0;
    double currentVersionNumber;
    QString currentVersion;
    QString newVersion;
    double newVersionNumber = 0;
    QString newVersionText;
    QString changesLink;
    QString autoCheck;
};
