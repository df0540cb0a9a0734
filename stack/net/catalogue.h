#pragma once
// The catalogue cache appsJsonPath: refreshed at start when it is missing or
// older than a day, downloaded through the buffer "/zelvo/json/temp.json" and
// replaced whole only by a reply that is a JSON object.
#include <QObject>

class QNetworkAccessManager;
class Transfer;
struct TransferResult;

class CatalogueCache : public QObject
{
    Q_OBJECT
public:
    // The catalogue's transfers go over manager, which outlives the cache.
    explicit CatalogueCache(QNetworkAccessManager *manager, QObject *parent = nullptr);
    ~CatalogueCache() override;

    // Downloads when the file or the settings key "appsJson" is missing, or
    // the stored time is more than 86400 seconds old.
    void refreshAppsCatalogue();
    // Starts a download and returns at once. While one runs, a second request
    // joins it: the flag is raised again and the running download ends it.
    void downloadAppsCatalogue();
    bool isRunning() const { return m_transfer != nullptr; }

    // The most bytes a catalogue reply may have.
    static const qint64 kMaxBytes = 32 * 1024 * 1024;

public slots:
    void downloadFinished(const TransferResult &result);
    void writeToAppsJson();

signals:
    void stored();
    void failed();

private:
    QString bufferPath() const;
    void fail();

    QNetworkAccessManager *m_manager;
    Transfer *m_transfer = nullptr;
};
