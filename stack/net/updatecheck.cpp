/*
 * Builds the two update-check addresses and reads their replies. A JSON reply is parsed into
 * version, link and message and compared with the running version. A plain-text reply is split at
 * '|' into a version and a link. bodyText cuts a raw reply at its first zero byte before either is
 * read.
 */
#include "stack/net/updatecheck.h"

#include "stack/jsonfile.h"
#include "stack/settings.h"
#include "stack/version.h"

#include <QJsonDocument>
#include <QStringList>

namespace updatecheck {

QString checkUrl()
{
    return settings::vendorApiUrl() + "/update-binary.php?arch=win64&version=" + programVersion() + "&in=json";
}

QString plainTextCheckUrl()
{
    return settings::vendorApiUrl() +
           "/update-binary.php?arch=win64&version=" + QString::number(programVersion().toDouble(), 'g') + ".0&in=json";
}

QString bodyText(const QByteArray &raw)
{
    // A negative index means there is no zero byte, so the whole body is decoded.
    const int zero = raw.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? raw : raw.left(zero));
}

bool offersUpdate(const QString &body, const QString &currentVersion, UpdateCheckReply *reply)
{
    *reply = UpdateCheckReply();
    // Either of the two known up-to-date texts ends the check before any JSON is parsed.
    if (body.contains(QLatin1String("Your ZELVO is upto date")) ||
        body.contains(QLatin1String("Your ZELVO is not upgradable to current version")))
        return false;
    const QJsonObject o = QJsonDocument::fromJson(body.toUtf8()).object();
    // A body that is not a JSON object parses to an empty object, so it offers nothing.
    if (o.isEmpty())
        return false;
    reply->version = json::str(o, "version");
    reply->link = json::str(o, "link");
    reply->message = json::str(o, "message");
    // An equal or newer running version offers nothing, but *reply still holds what was parsed.
    if (compareVersions(currentVersion, reply->version) >= 0)
        return false;
    if (reply->link.isEmpty())
        return false;
    return !reply->message.contains(QLatin1String("Your ZELVO is upto date."));
}

TextReply parseTextReply(const QString &text)
{
    TextReply r;
    // Empty parts are dropped, so "4.3||link" still gives two parts while "|link" gives one and
    // stays invalid; parts after the second are ignored.
    const QStringList parts = text.split('|', Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return r;
    r.valid = true;
    r.versionText = parts.at(0);
    r.versionNumber = parts.at(0).toDouble();
    r.link = parts.at(1);
    return r;
}

} // namespace updatecheck
