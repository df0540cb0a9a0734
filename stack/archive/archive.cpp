#include "stack/archive/archive.h"

#include "stack/archive/zipextract.h"

namespace archive {

bool isSafeEntryName(const QString &name) { return zipextract::isSafeEntryName(name); }

Result extract(const QString &archivePath, Format format, const Options &options)
{
    Result r;
    if (format != Format::Zip) {
        r.error = QStringLiteral("tar.gz extraction is not available yet");
        return r;
    }
    const zipextract::Result z = zipextract::extractAll(archivePath, options.target);
    r.opened = z.opened;
    r.complete = z.complete;
    r.skipped = z.skipped;
    return r;
}

QStringList entryNames(const QString &, Format) { return {}; }

} // namespace archive
