#pragma once
// The update window: on Continue it asks the main window to stop the service
// apps, downloads the new build to "/update.zip", unpacks it over the install
// root on a worker job (the replaced files kept in "/zelvo/zelvo_del"), notes
// the old version for the next start and restarts the program. A failed or
// cancelled update leaves the installation as it was.
#include "stack/job.h"
#include "stack/net/selfupdate.h"

#include <QMainWindow>
#include <QString>

#include <atomic>
#include <memory>

class QCloseEvent;
class QLabel;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;
class Transfer;
struct TransferResult;

class ZelvoUpdate : public QMainWindow
{
    Q_OBJECT
public:
    ZelvoUpdate(const QString &link, const QString &fromVersion, const QString &toVersion, QWidget *parent = nullptr);
    ~ZelvoUpdate() override;

    // Opens the window application-modal, or brings forward the one already
    // open: there is never more than one update at a time.
    static ZelvoUpdate *openOne(const QString &link, const QString &fromVersion, const QString &toVersion);

    // False once the window has closed or is closing behind a stopping job.
    bool isOpen() const { return isVisible(); }

signals:
    void updateDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void unzippingSignal(int i, int count);

public slots:
    void download(const QString &link);
    void onUpdateProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void onReply(const TransferResult &result);
    void doUnzip();
    void unzippingProgress(int i, int count);
    void unzippingFinished();
    void closeEvent(QCloseEvent *event) override;

private:
    struct Form
    {
        QProgressBar *progressBar;
        QPushButton *continueButton;
        QLabel *titleLabel;
        QLabel *noteLabel;
    };
    void setupForm();
    // The update is over without a restart: Continue may start it again.
    void failed(const QString &line);
    void dropTransfer();

    QString updateLink;
    QString fromVersion;
    QString toVersion;
    QNetworkAccessManager *manager;
    Transfer *reply = nullptr;
    Form form;
    Job unzipJob{this}; // a child, so that the close sees it running
    // What the job came to, read once it has ended.
    selfupdate::UnpackOutcome unzipOutcome;
    std::atomic_bool busy{false};
    // While the close question is open, the download's end and the job's end
    // wait for the answer.
    bool m_asking = false;
    std::unique_ptr<TransferResult> m_heldReply;
    bool m_heldFinish = false;
};
