/*
 * Unpacks every entry of a zip archive under one target folder and refuses entries that could land
 * elsewhere. isSafeEntryName screens each name, isSymlinkEntry drops entries stored as links, and
 * prepareFolder creates the entry's folder and compares its link-resolved path against the
 * canonical target with paths::staysUnder. extractAll walks the entries in archive order and
 * collects refused names in skipped. It clears complete on any unreadable header, open, read,
 * write or checksum failure, yet carries on with the later entries, so a partial result still
 * holds every entry that did succeed.
 */
#include "stack/zipextract.h"

#include "stack/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

namespace zipextract {

bool isSafeEntryName(const QString &name)
{
    QString n = name;
    // Backslashes count as separators too, so "a\..\b" splits into a, .., b below and is refused
    // like "a/../b".
    n.replace('\\', '/');
    if (n.isEmpty() || n.startsWith('/') || n.contains(QChar(0)))
        return false;
    // "C:/..." names a drive root on the system the archive was made for.
    if (n.size() >= 2 && n.at(1) == ':')
        return false;
    const QStringList parts = n.split('/');
    // Only a whole ".." part is refused; "a..b", "..." and "./x" pass, and cleanPath later folds
    // the "." away.
    return !parts.contains(QStringLiteral(".."));
}

namespace {
// The folder that will hold the entry, created, and checked once links are resolved.
bool prepareFolder(const QString &canonicalTarget, const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    // canonicalFilePath resolves links and is empty for a missing path, which is why mkpath must
    // run first.
    const QString real = QFileInfo(folder).canonicalFilePath();
    return real == canonicalTarget || paths::staysUnder(canonicalTarget, real);
}

bool isSymlinkEntry(const QuaZipFileInfo64 &info)
{
    // Unix mode bits live in the high half of the external attributes.
    const quint32 mode = info.externalAttr >> 16;
    // The file-type field of the mode is compared with the symbolic link type; archives made
    // without Unix modes carry zero here and never match.
    return (mode & 0170000) == 0120000;
}
} // namespace

Result extractAll(const QString &zipPath, const QString &targetDir)
{
    Result r;
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip))
        return r;
    // From here opened is true; complete starts true and every later failure only clears it.
    r.opened = true;
    r.complete = true;
    if (!QDir().mkpath(targetDir)) {
        r.complete = false;
        return r;
    }
    // The canonical target is the base for every destination and the value prepareFolder compares
    // against, so both sides are link-resolved.
    const QString target = QFileInfo(targetDir).canonicalFilePath();

    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info)) {
            r.complete = false;
            continue;
        }
        const QString name = QString(info.name).replace('\\', '/');
        if (!isSafeEntryName(name) || isSymlinkEntry(info)) {
            r.skipped << name;
            continue;
        }
        // Since ".." parts are refused, cleanPath only folds "." and doubled slashes, and dest
        // stays textually under target.
        const QString dest = QDir::cleanPath(target + '/' + name);
        if (name.endsWith('/')) {
            if (!prepareFolder(target, dest))
                r.skipped << name;
            continue;
        }
        // An entry whose destination already exists as a link is skipped, since QFile would write
        // through the link to wherever it points.
        if (!prepareFolder(target, QFileInfo(dest).absolutePath()) || QFileInfo(dest).isSymLink()) {
            r.skipped << name;
            continue;
        }
        QuaZipFile in(&zip);
        QFile out(dest);
        // An entry that cannot be opened is not listed in skipped; it only marks the result
        // incomplete.
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            r.complete = false;
            continue;
        }
        char buf[65536];
        qint64 n;
        // read returns 0 at the end and -1 on error; n keeps the last value so the check after the
        // loop sees an error.
        while ((n = in.read(buf, sizeof buf)) > 0) {
            if (out.write(buf, n) != n) {
                r.complete = false;
                break;
            }
        }
        if (n < 0 || in.getZipError() != UNZ_OK)
            r.complete = false;
        in.close();
        if (in.getZipError() != UNZ_OK) // a CRC mismatch shows on close
            r.complete = false;
        out.close();
        // Zero means the archive recorded no permissions and the file keeps the ones it was
        // created with.
        const QFileDevice::Permissions perms = info.getPermissions();
        // Owner read and write are always added, so an entry stored read-only can still be
        // rewritten by the next extraction.
        if (perms)
            out.setPermissions(perms | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (zip.getZipError() != UNZ_OK)
        r.complete = false;
    return r;
}

} // namespace zipextract
