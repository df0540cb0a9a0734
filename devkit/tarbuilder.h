#pragma once
// Builds tar.gz archives for tests and the demo; entry names and link targets
// are stored exactly as given, "../" and absolute ones included, and so are
// names given as bytes that are no valid text.
#include <QByteArray>
#include <QList>
#include <QString>

struct TarEntry
{
    enum Kind { File, Folder, Symlink, Hardlink };
    QString name;
    QByteArray data; // File: the content
    Kind kind = File;
    QString link; // Symlink and Hardlink: what the entry points at
    int mode = 0644;
    // When set, stored instead of name and link.
    QByteArray rawName = QByteArray();
    QByteArray rawLink = QByteArray();
};
using TarEntries = QList<TarEntry>;

// Writes a gzip-compressed tar archive holding entries in the given order.
bool writeTarGz(const QString &path, const TarEntries &entries);
// The bytes of a tar.gz holding entries; empty when it could not be built.
QByteArray tarGzBytes(const TarEntries &entries);
