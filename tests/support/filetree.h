#pragma once
// What a folder holds, for comparing whole trees in one check.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// Every file below folder (links to folders not followed) with its content,
// by path relative to folder ("/a/b.txt"); folders themselves do not count.
QMap<QString, QByteArray> filesBelow(const QString &folder);
// Every entry below folder by the bytes of its relative path ("/a/b.txt"),
// names never decoded: a file with its content, a folder as "<folder>", a
// symbolic link as "-> " and its target.
QMap<QByteArray, QByteArray> entriesBelow(const QByteArray &folder);
// The writers' temporary files below folder, by relative path ("/a/.zelvo-part-...").
QStringList temporariesBelow(const QString &folder);
