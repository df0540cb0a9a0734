#include "stack/archive/archive.h"

#include "stack/archive/sides.h"

namespace archive {

bool isSafeEntryName(const QString &name)
{
    QString n = name;
    n.replace('\\', '/');
    if (n.isEmpty() || n.startsWith('/') || n.contains(QChar(0)))
        return false;
    // "C:/..." (or "C:...") names a drive on the system the archive was made for.
    if (n.size() >= 2 && n.at(1) == ':' && n.at(0).isLetter() && n.at(0).unicode() < 128)
        return false;
    const QStringList parts = n.split('/');
    return !parts.contains(QStringLiteral(".."));
}

Result extract(const QString &archivePath, Format format, const Options &options)
{
    return format == Format::Zip ? extractZip(archivePath, options) : extractTar(archivePath, options);
}

QStringList entryNames(const QString &archivePath, Format format)
{
    return format == Format::Zip ? zipEntryNames(archivePath) : tarEntryNames(archivePath);
}

} // namespace archive
