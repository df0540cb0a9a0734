#include "stack/net/packageinfoqueue.h"

#include "stack/net/downloads.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/paths.h"
#include "stack/registry.h"
#include "stack/net/transfer.h"
#include "stack/waits.h"
#include "stack/archive/archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

PackageInfoQueue::PackageInfoQueue(QNetworkAccessManager *manager, QObject *parent)
    : QObject(parent), m_manager(manager)
{}

PackageInfoQueue::~PackageInfoQueue()
{
    // A running transfer is cut by its own destructor and leaves no archive.
    delete m_transfer;
}

QString PackageInfoQueue::currentFolder() const { return rootPath + "/packages/" + m_current; }

QString PackageInfoQueue::currentArchive() const { return currentFolder() + "/info.zip"; }

void PackageInfoQueue::fetchMissingPackageInfos()
{
    for (const QJsonObject &rec : registry::records()) {
        const QString name = json::str(rec, "name");
        // The name becomes a folder under "/packages": it must be one plain name.
        if (!paths::isPlainName(name))
            continue;
        if (QFile::exists(rootPath + "/packages/" + name + "/info.json"))
            continue;
        m_names << name;
        m_urls << QUrl(downloads::packageInfoUrl(json::str(rec, "aid")));
    }
    if (m_names.isEmpty())
        return;
    downloadBusy = true;
    busytransfers::started(this);
    downloadNextPackageInfo();
}

void PackageInfoQueue::downloadNextPackageInfo()
{
    if (m_names.isEmpty() || m_urls.isEmpty()) {
        downloadBusy = false;
        busytransfers::ended(this, false);
        emit finished();
        return;
    }
    m_current = m_names.takeFirst();
    const QUrl url = m_urls.takeFirst();
    // A folder that is a link would take the archive and its entries outside
    // the install root.
    if (QFileInfo(rootPath + "/packages").isSymLink() || QFileInfo(currentFolder()).isSymLink()) {
        downloadNextPackageInfo();
        return;
    }
    QDir().mkpath(currentFolder());
    TransferRequest request;
    request.url = url;
    request.saveTo = currentArchive();
    request.sizeLimit = kMaxBytes;
    m_transfer = new Transfer(m_manager, request, this);
    connect(m_transfer, &Transfer::finished, this, &PackageInfoQueue::infoDownloadFinished);
    m_transfer->start();
}

void PackageInfoQueue::infoDownloadFinished(const TransferResult &result)
{
    if (!m_transfer)
        return;
    m_transfer->deleteLater();
    m_transfer = nullptr;
    // A body that is no zip (an error page) simply leaves no description.
    if (result.ok) {
        archive::Options options;
        options.target = currentFolder();
        archive::extract(currentArchive(), archive::Format::Zip, options);
    }
    QFile::remove(currentArchive());
    downloadNextPackageInfo();
}
