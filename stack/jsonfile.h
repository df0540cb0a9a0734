#pragma once
// How every JSON file of the system is read and written.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace json {
// Bytes decoded as UTF-8 (a byte that is not UTF-8 becomes U+FFFD), then parsed.
QJsonDocument parse(const QByteArray &bytes, QJsonParseError *error = nullptr);
// The file's top-level object; empty when missing, unreadable, malformed or not an object.
QJsonObject readObject(const QString &path);
// True when the file exists with content that does not parse as an object.
bool existsButUnreadable(const QString &path);
// Writes obj whole as indented UTF-8 JSON (sorted members) through a temporary
// file renamed over path. Returns false, leaving the file untouched and saying
// why in error, on failure.
bool writeObject(const QString &path, const QJsonObject &obj, QString *error = nullptr);

// Typed look-ups: another JSON type than asked for reads as empty.
QString str(const QJsonObject &o, const QString &key);
QJsonObject obj(const QJsonObject &o, const QString &key);
QJsonArray arr(const QJsonObject &o, const QString &key);
// A JSON array of strings as a list; non-string items are skipped.
QStringList strings(const QJsonArray &a);
} // namespace json
