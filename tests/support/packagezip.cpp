#include "packagezip.h"

#include <QJsonDocument>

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

QByteArray packageZip(const QString &softname, const QJsonObject &info, const QByteArray &tarGz, const ZipEntries &more)
{
    ZipEntries e{{"info.json", QJsonDocument(info).toJson()}, {softname + ".tar.gz", tarGz}};
    return zipBytes(e + more);
}
