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
        QuaZip zip(&buffer);
        zip.open(QuaZip::mdCreate);
        for (const auto &e : entries) {
            QuaZipFile f(&zip);
            f.open(QIODevice::WriteOnly, QuaZipNewInfo(e.first));
            f.write(e.second);
            f.close();
        }
        zip.close();
    }
    return buffer.data();
}
