#pragma once
// Fetches, one at a time and in registry order, the description archive of
// every installed package whose "/info.json" is missing, and unpacks it into
// the package's folder under "/packages".
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;
class Transfer;
struct TransferResult;

class PackageInfoQueue : public QObject
{
    Q_OBJECT
public:
    // The transfers go over manager, which outlives the queue.
    explicit PackageInfoQueue(QNetworkAccessManager *manager, QObject *parent = nullptr);
    ~PackageInfoQueue() override;

    // Fills the queue from the registry; raises downloadBusy and starts the
    // first transfer when anything is missing.
    void fetchMissingPackageInfos();
    // Starts the next transfer, or clears downloadBusy when the queue is empty.
    void downloadNextPackageInfo();

    // The most bytes a description archive may have.
    static const qint64 kMaxBytes = 16 * 1024 * 1024;

public slots:
    void infoDownloadFinished(const TransferResult &result);

signals:
    void finished(); // the queue ran empty

private:
    QString currentArchive() const;
    QString currentFolder() const;

    QNetworkAccessManager *m_manager;
    QStringList m_names;
    QList<QUrl> m_urls;
    QString m_current;
    Transfer *m_transfer = nullptr;
};
