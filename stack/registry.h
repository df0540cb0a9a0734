#pragma once
// The installed-apps registry rootPath + "/zelvo/data/apps" and its queries.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace registry {
QString filePath();
QJsonObject read();
// Writes the whole registry atomically; refuses when the file on disk does not parse.
bool write(const QJsonObject &records);
// True for a record whose default member is the JSON string "1".
bool isDefault(const QJsonObject &record);
// The first (or last) object record with group_type group and default "1"; empty when none.
QJsonObject firstDefault(const QString &group);
QJsonObject lastDefault(const QString &group);
} // namespace registry

// True when some record's name equals name exactly.
bool check_apps(const QString &name);
// True when some record has group_type "php", this name and default "1".
bool isDefaultPhp(const QString &name);
// The process member of the default web server's description.
QJsonArray defaultWebserverProcesses();
// Sets autoInstallerPhp from the catalogue's bren_php entry and the registry.
void chooseAutoInstallerPhp();
