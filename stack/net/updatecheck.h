#pragma once
// What the vendor's update endpoint answers and what the answer means.
#include <QByteArray>
#include <QString>

struct UpdateCheckReply
{
    QString version;
    QString link;
    QString message;
};

namespace updatecheck {
// The check's address on the vendor API host: JSON form, or the older
// plain-text form that sends the version as "4.3.0".
QString checkUrl();
QString plainTextCheckUrl();

// A reply body as the check reads it: up to its first zero byte, as UTF-8.
QString bodyText(const QByteArray &raw);

// True when body announces a build newer than currentVersion with a link to
// it; the parsed reply is stored in *reply either way. Versions compare part
// by part as numbers, so "4.10" is newer than "4.3".
bool offersUpdate(const QString &body, const QString &currentVersion, UpdateCheckReply *reply);

// The plain-text reply "VERSION|LINK".
struct TextReply
{
    bool valid = false; // two non-empty parts
    QString versionText;
    double versionNumber = 0;
    QString link;
};
TextReply parseTextReply(const QString &text);
} // namespace updatecheck
