/*
 * Builds zip archives with QuaZip in an in-memory buffer and returns its bytes; zipBytesNamed
 * additionally sets how names are encoded and whether the UTF-8 flag is stored.
 */
#include "devkit/zipbuilder.h"

#include <QBuffer>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

QByteArray zipBytes(const ZipEntries &entries)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    {
        // The QuaZip lives in an inner scope, so it is destroyed before the buffer's bytes are
        // taken.
        QuaZip zip(&buffer);
        zip.open(QuaZip::mdCreate);
        for (const auto &e : entries) {
            QuaZipFile f(&zip);
            f.open(QIODevice::WriteOnly, QuaZipNewInfo(e.first));
            f.write(e.second);
            f.close();
        }
        // Closing writes the central directory, without which the bytes are no readable zip.
        zip.close();
    }
    return buffer.data();
}

QByteArray zipBytesNamed(const QList<QPair<QByteArray, QByteArray>> &entries, bool utf8Flag)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    {
        QuaZip zip(&buffer);
        // Latin-1 turns every byte into one character and back.
        zip.setFileNameCodec("ISO-8859-1");
        zip.setUtf8Enabled(utf8Flag);
        zip.open(QuaZip::mdCreate);
        for (const auto &e : entries) {
            QuaZipFile f(&zip);
            f.open(QIODevice::WriteOnly,
                   QuaZipNewInfo(utf8Flag ? QString::fromUtf8(e.first) : QString::fromLatin1(e.first)));
            f.write(e.second);
            f.close();
        }
        zip.close();
    }
    return buffer.data();
}
