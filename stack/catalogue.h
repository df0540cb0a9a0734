#pragma once
// The catalogue cache appsJsonPath: refreshed at start when it is missing or
// older than a day, downloaded through the buffer "/zelvo/json/temp.json" and
// replaced whole only by a reply that is a JSON object.
#include <QObject>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

class CatalogueCache : public QObject
{
    Q_OBJECT
public:
    explicit CatalogueCache(QObject *parent = nullptr);
    ~CatalogueCache() override;

    // Downloads when the file or the settings key "appsJson" is missing, or
    // the stored time is more than 86400 seconds old.
    void refreshAppsCatalogue();
    // Starts a download and returns at once. While one runs, a second request
    // joins it: the flag is raised again and the running download ends it.
    void downloadAppsCatalogue();
    bool isRunning() const { return m_reply != nullptr; }

public slots:
    void downloadFinished(QNetworkReply *reply);
    void writeToAppsJson();

signals:
    void stored();
    void failed();

private:
    QString bufferPath() const;
    void discardBuffer();

    QNetworkAccessManager *m_manager;
    QFile *m_buffer = nullptr;
    QNetworkReply *m_reply = nullptr;
};
