#pragma once
// Fetches, one at a time and in registry order, the description archive of
// every installed package whose "/info.json" is missing, and unpacks it into
// the package's folder under "/packages".
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

class PackageInfoQueue : public QObject
{
    Q_OBJECT
public:
    explicit PackageInfoQueue(QObject *parent = nullptr);
    ~PackageInfoQueue() override;

    // Fills the queue from the registry; raises downloadBusy and starts the
    // first transfer when anything is missing.
    void fetchMissingPackageInfos();
    // Starts the next transfer, or clears downloadBusy when the queue is empty.
    void downloadNextPackageInfo();

public slots:
    void infoDownloadFinished(QNetworkReply *reply);

signals:
    void finished(); // the queue ran empty

private:
    QString currentArchive() const;

    QNetworkAccessManager *m_manager;
    QStringList m_names;
    QList<QUrl> m_urls;
    QString m_current;
    QFile *m_file = nullptr;
    QNetworkReply *m_reply = nullptr;
};
