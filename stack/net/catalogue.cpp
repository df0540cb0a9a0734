#include "stack/net/catalogue.h"

#include "stack/bytefile.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/settings.h"
#include "stack/net/transfer.h"
#include "stack/waits.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSettings>

namespace {
const char kStampKey[] = "appsJson";
const qint64 kMaxAgeSecs = 86400;

QString nowText() { return QDateTime::currentDateTime().toString(Qt::TextDate); }

bool hasStamp()
{
    QSettings s(settingsFilePath(), QSettings::IniFormat);
    return s.contains(settings::storedKey(s, QString::fromLatin1(kStampKey)));
}
} // namespace

CatalogueCache::CatalogueCache(QNetworkAccessManager *manager, QObject *parent) : QObject(parent), m_manager(manager) {}

CatalogueCache::~CatalogueCache()
{
    // A running transfer is cut by its own destructor and leaves no buffer.
    delete m_transfer;
}

QString CatalogueCache::bufferPath() const { return rootPath + "/zelvo/json/temp.json"; }

void CatalogueCache::refreshAppsCatalogue()
{
    const QString folder = rootPath + "/zelvo/json";
    if (!QDir(folder).exists())
        QDir().mkdir(folder);

    if (hasStamp() && QFile::exists(appsJsonPath)) {
        const QDateTime stamp = QDateTime::fromString(readIniValue(kStampKey), Qt::TextDate);
        // An unreadable stamp counts as just written.
        const qint64 age = stamp.isValid() ? stamp.secsTo(QDateTime::currentDateTime()) : 0;
        if (age > kMaxAgeSecs)
            downloadAppsCatalogue();
        return;
    }
    // The stamp is written only once a catalogue is stored, so that a failed
    // first download is tried again at the next start.
    downloadAppsCatalogue();
}

void CatalogueCache::downloadAppsCatalogue()
{
    downloadBusy = true;
    if (m_transfer)
        return;
    TransferRequest request;
    request.url = QUrl(settings::vendorApiUrl() + "/apps.php?in=json&arch=win64");
    request.saveTo = bufferPath();
    request.sizeLimit = kMaxBytes;
    m_transfer = new Transfer(m_manager, request, this);
    connect(m_transfer, &Transfer::finished, this, &CatalogueCache::downloadFinished);
    busytransfers::started(this);
    m_transfer->start();
}

void CatalogueCache::fail()
{
    QFile::remove(bufferPath());
    busytransfers::ended(this, true);
    emit failed();
}

void CatalogueCache::downloadFinished(const TransferResult &result)
{
    if (!m_transfer)
        return;
    m_transfer->deleteLater();
    m_transfer = nullptr;
    if (!result.ok) {
        fail();
        return;
    }
    writeToAppsJson();
}

void CatalogueCache::writeToAppsJson()
{
    QByteArray body;
    if (!bytefile::read(bufferPath(), &body)) {
        fail();
        return;
    }
    const QJsonDocument doc = json::parse(body);
    // Anything but an object would leave every reader without entries for a
    // whole day: such a reply counts as a failed transfer.
    if (!doc.isObject() || !json::writeObject(appsJsonPath, doc.object())) {
        fail();
        return;
    }
    writeIniValue(kStampKey, nowText());
    QFile::remove(bufferPath());
    downloadBusy = false;
    busytransfers::ended(this, false);
    emit stored();
}
