#pragma once
// What a folder holds, for comparing whole trees in one check.
#include <QByteArray>
#include <QMap>
#include <QString>

// Every file below folder (links to folders not followed) with its content,
// by path relative to folder ("/a/b.txt"); folders themselves do not count.
QMap<QString, QByteArray> filesBelow(const QString &folder);
