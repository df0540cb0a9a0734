#pragma once
// The update check: asks the vendor whether a newer build exists, shows the
// update button or the version button, sets updateAvailable or upToDate,
// clears downloadBusy and opens the update window when the user wants it.
// A manager serves one check and deletes itself once its reply is handled.
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QWidget;
class Transfer;
struct TransferResult;
namespace Ui {
class Zelvo;
}

class DownloadManager : public QObject
{
    Q_OBJECT
public:
    DownloadManager();
    ~DownloadManager() override;

    // The widget under which the buttons "pushButton_4" (update) and
    // "pushButton_36" (version) are found; the main window passes itself.
    static void setButtonHost(QWidget *host);

    void checkUpdateResponse(const QString &body);
    void doDownload(const QUrl &url);
    void checkUpdateText(const QString &text);
    QString fileNameForUrl(const QUrl &url);
    bool writeDeviceToFile(const QString &fileName, QIODevice *data);
    void getWithRedirects(const QUrl &url);

public slots:
    static void setMainUI(Ui::Zelvo *ui);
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
    static QPushButton *button(const char *objectName);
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
