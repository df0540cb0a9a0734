/*
 * Sends extraction and entry listing to the zip side for Format::Zip and to the tar side for any
 * other format.
 */
#include "stack/archive/archive.h"

#include "stack/archive/sides.h"

namespace archive {

Result extract(const QString &archivePath, Format format, const Options &options)
{
    return format == Format::Zip ? extractZip(archivePath, options) : extractTar(archivePath, options);
}

QStringList entryNames(const QString &archivePath, Format format)
{
    return format == Format::Zip ? zipEntryNames(archivePath) : tarEntryNames(archivePath);
}

} // namespace archive
