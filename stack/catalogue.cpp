/*
 * Keeps the apps catalogue fresh: refreshAppsCatalogue compares the settings stamp with a one-day
 * limit and starts a download into a QFile buffer. downloadFinished accepts only the reply it
 * started, adds the rest of the body to the buffer and hands over to writeToAppsJson. That
 * installs the file only when it parses as a JSON object, then stamps the time anew and emits
 * stored.
 */
#include "stack/catalogue.h"

#include "stack/downloads.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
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

CatalogueCache::CatalogueCache(QObject *parent) : QObject(parent), m_manager(new QNetworkAccessManager)
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &CatalogueCache::downloadFinished);
}

CatalogueCache::~CatalogueCache()
{
    delete m_manager; // aborts a running reply, whose finished signal no longer reaches us
    discardBuffer();
}

QString CatalogueCache::bufferPath() const { return rootPath + "/zelvo/json/temp.json"; }

void CatalogueCache::refreshAppsCatalogue()
{
    const QString folder = rootPath + "/zelvo/json";
    if (!QDir(folder).exists())
        QDir().mkdir(folder);

    // Only when both the stamp and the file exist can the download be skipped; either one missing
    // falls through to stamping and downloading.
    if (hasStamp() && QFile::exists(appsJsonPath)) {
        const QDateTime stamp = QDateTime::fromString(readIniValue(kStampKey), Qt::TextDate);
        // An unreadable stamp counts as just written.
        const qint64 age = stamp.isValid() ? stamp.secsTo(QDateTime::currentDateTime()) : 0;
        // A stamp 86401 seconds old downloads; one exactly a day old does not.
        if (age > kMaxAgeSecs)
            downloadAppsCatalogue();
        return;
    }
    // The stamp is written before the download starts, so it exists even when that download fails.
    writeIniValue(kStampKey, nowText());
    downloadAppsCatalogue();
}

void CatalogueCache::downloadAppsCatalogue()
{
    // The busy flag is raised even while a download runs, so that the running one lowers it on
    // success.
    downloadBusy = true;
    if (m_reply)
        return;
    m_buffer = new QFile(bufferPath());
    if (!m_buffer->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        delete m_buffer;
        m_buffer = nullptr;
        return;
    }
    m_reply = downloads::intoFile(m_manager, QUrl(settings::vendorApiUrl() + "/apps.php?in=json&arch=win64"), m_buffer);
}

void CatalogueCache::discardBuffer()
{
    if (!m_buffer)
        return;
    m_buffer->close();
    m_buffer->remove();
    delete m_buffer;
    m_buffer = nullptr;
}

void CatalogueCache::downloadFinished(QNetworkReply *reply)
{
    // A reply this object did not start, or an earlier one, is ignored.
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        discardBuffer();
        emit failed();
        return;
    }
    // Bytes still unread in the reply are appended before the buffer is closed.
    m_buffer->write(reply->readAll());
    m_buffer->flush();
    m_buffer->close();
    writeToAppsJson();
}

void CatalogueCache::writeToAppsJson()
{
    if (!m_buffer)
        return;
    QByteArray body;
    // An unreadable buffer leaves body empty, which does not parse as an object and so counts as
    // failed.
    if (m_buffer->open(QIODevice::ReadOnly))
        body = m_buffer->readAll();
    m_buffer->close();
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // Anything but an object would leave every reader without entries for a
    // whole day: such a reply counts as a failed transfer.
    if (!doc.isObject() || !json::writeObject(appsJsonPath, doc.object())) {
        discardBuffer();
        emit failed();
        return;
    }
    writeIniValue(kStampKey, nowText());
    discardBuffer();
    // downloadBusy drops only here, on success; a failure leaves it raised.
    downloadBusy = false;
    emit stored();
}
