#pragma once
// Package archives as the vendor ships them: a zip holding the description
// "info.json", the inner <softname>.tar.gz and whatever else a test adds.
#include "devkit/tarbuilder.h"
#include "devkit/zipbuilder.h"

#include <QJsonObject>

TarEntry tarFile(const QString &name, const QByteArray &data);
TarEntry tarFolder(const QString &name);
// count files "f0", "f1", ... of bytes that do not compress, the same at each
// call: a tar.gz of them arrives in parts as large as its files.
TarEntries noiseFiles(int count, int size);
// A zip holding entries and after them one more whose data is damaged: it
// cannot be unpacked whole, though every entry before it can.
QByteArray zipDamagedAtItsEnd(const ZipEntries &entries);
QByteArray packageZip(const QString &softname, const QJsonObject &info, const QByteArray &tarGz,
                      const ZipEntries &more = {});
