/*
 * Walks the registry and queues a name and URL pair for each package that lacks info.json. It
 * downloads them one after another with its own manager. Each body goes to info.zip in the
 * package's folder, is unpacked there, and the archive is removed before the next package starts.
 * The global downloadBusy flag stays raised while the queue runs, and finished is emitted once the
 * queue is empty.
 */
#include "stack/packageinfoqueue.h"

#include "stack/downloads.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/paths.h"
#include "stack/registry.h"
#include "stack/zipextract.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

PackageInfoQueue::PackageInfoQueue(QObject *parent) : QObject(parent), m_manager(new QNetworkAccessManager)
{
    // The manager reports every reply here, and infoDownloadFinished keeps only the current one.
    connect(m_manager, &QNetworkAccessManager::finished, this, &PackageInfoQueue::infoDownloadFinished);
}

PackageInfoQueue::~PackageInfoQueue()
{
    // The manager goes first, taking its replies with it, before the partial archive is closed and
    // removed.
    delete m_manager;
    if (m_file) {
        m_file->close();
        m_file->remove();
        delete m_file;
    }
}

QString PackageInfoQueue::currentArchive() const { return rootPath + "/packages/" + m_current + "/info.zip"; }

void PackageInfoQueue::fetchMissingPackageInfos()
{
    const QJsonObject records = registry::read();
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject rec = it.value().toObject();
        const QString name = json::str(rec, "name");
        // The name becomes a folder under "/packages": it must be one plain name.
        if (!paths::isPlainName(name))
            continue;
        if (QFile::exists(rootPath + "/packages/" + name + "/info.json"))
            continue;
        m_names << name;
        // Names and URLs are appended together, so both lists stay in step.
        m_urls << QUrl(downloads::packageInfoUrl(json::str(rec, "aid")));
    }
    if (m_names.isEmpty())
        return;
    downloadBusy = true;
    downloadNextPackageInfo();
}

void PackageInfoQueue::downloadNextPackageInfo()
{
    if (m_names.isEmpty() || m_urls.isEmpty()) {
        downloadBusy = false;
        emit finished();
        return;
    }
    m_current = m_names.takeFirst();
    const QUrl url = m_urls.takeFirst();
    // The package folder may not exist yet, and the archive is written inside it.
    QDir().mkpath(rootPath + "/packages/" + m_current);
    m_file = new QFile(currentArchive());
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // The rest of the queue waits for the next start; the flag stays raised.
        delete m_file;
        m_file = nullptr;
        return;
    }
    m_reply = downloads::intoFile(m_manager, url, m_file);
}

void PackageInfoQueue::infoDownloadFinished(QNetworkReply *reply)
{
    // A reply that is not the running one is ignored.
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    reply->deleteLater();
    // On an error the archive is just removed and the queue moves on. The package still lacks
    // info.json, so the next fetchMissingPackageInfos queues it again.
    if (reply->error() == QNetworkReply::NoError) {
        m_file->write(reply->readAll());
        m_file->flush();
        m_file->close();
        // A body that is no zip (an error page) simply leaves no description.
        zipextract::extractAll(currentArchive(), rootPath + "/packages/" + m_current);
    }
    m_file->close();
    m_file->remove();
    delete m_file;
    m_file = nullptr;
    downloadNextPackageInfo();
}
