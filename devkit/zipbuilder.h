#pragma once
// Builds zip archives for tests and the demo; entry names are stored exactly as given,
// "../" and absolute ones included.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

using ZipEntries = QList<QPair<QString, QByteArray>>;

// The bytes of a zip archive holding entries in the given order.
QByteArray zipBytes(const ZipEntries &entries);
// The same with names stored as the bytes given: marked as UTF-8 or not.
QByteArray zipBytesNamed(const QList<QPair<QByteArray, QByteArray>> &entries, bool utf8Flag);
