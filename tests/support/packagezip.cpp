/*
 * Builds tar entries, noise files and vendor-style package zips. The fixed seeds make each result
 * the same from run to run.
 */
#include "packagezip.h"

#include <QJsonDocument>
#include <QRandomGenerator>

TarEntry tarFile(const QString &name, const QByteArray &data)
{
    TarEntry e;
    e.name = name;
    e.data = data;
    return e;
}

TarEntry tarFolder(const QString &name)
{
    TarEntry e = tarFile(name, {});
    e.kind = TarEntry::Folder;
    return e;
}

TarEntries noiseFiles(int count, int size)
{
    TarEntries entries;
    // Seed 7 gives the same bytes on every call, and uniform random bytes leave gzip nothing to
    // shrink.
    QRandomGenerator rng(7);
    for (int i = 0; i < count; ++i) {
        QByteArray noise(size, '\0');
        for (char &c : noise)
            c = char(rng.bounded(256));
        entries << tarFile(QString("f%1").arg(i), noise);
    }
    return entries;
}

QByteArray packageZip(const QString &softname, const QJsonObject &info, const QByteArray &tarGz, const ZipEntries &more)
{
    // info.json and the inner archive come first, then the extra entries in the order given.
    ZipEntries e{{"info.json", QJsonDocument(info).toJson()}, {softname + ".tar.gz", tarGz}};
    return zipBytes(e + more);
}

QByteArray zipDamagedAtItsEnd(const ZipEntries &entries)
{
    // Data that does not compress, so that the damage falls inside it.
    QByteArray noise(20000, '\0');
    QRandomGenerator rng(3);
    for (char &c : noise)
        c = char(rng.bounded(256));
    QByteArray zip = zipBytes(entries + ZipEntries{{"late.bin", noise}});
    // A point 100 bytes past the first "late.bin" is meant to fall within the 20000 noise bytes;
    // XOR with 0x55 always changes that byte.
    const int data = zip.indexOf("late.bin") + int(qstrlen("late.bin"));
    zip[data + 100] = char(zip[data + 100] ^ 0x55);
    return zip;
}
