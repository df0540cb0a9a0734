// The zip side of the archive core, through QuaZip.
#include "stack/archive/archive.h"
#include "stack/archive/sides.h"
#include "stack/archive/walk.h"

#include "stack/bytefile.h"

#include <QFile>

#include <sys/stat.h>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

namespace archive {

namespace {
// A zip of no entries is its end record alone, which the zip reader refuses
// to open; it is still a readable, empty archive.
bool isEmptyZip(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 22 || f.size() > 22 + 65535)
        return false;
    const QByteArray b = f.readAll();
    const auto u16 = [&](int at) { return quint8(b.at(at)) | quint8(b.at(at + 1)) << 8; };
    return b.startsWith(QByteArray("PK\x05\x06", 4)) && u16(8) == 0 && u16(10) == 0 && 22 + u16(20) == b.size();
}

bool isSymlinkEntry(const QuaZipFileInfo64 &info)
{
    // Unix mode bits live in the high half of the external attributes.
    const quint32 mode = info.externalAttr >> 16;
    return (mode & 0170000) == 0120000;
}

// Unpacks the current entry of zip under a fresh name and renames it to dest
// only when it arrived whole: a damaged entry leaves nothing at dest.
bool writeEntry(QuaZip &zip, const QuaZipFileInfo64 &info, const QString &dest, QString *error)
{
    struct stat st;
    if (::lstat(QFile::encodeName(dest).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = "A folder stands at " + dest;
        return false;
    }
    QuaZipFile in(&zip);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = "Could not read " + info.name;
        return false;
    }
    bytefile::AtomicFile out(dest, bytefile::AtomicFile::Sync::Fast);
    if (!out.open()) {
        *error = out.errorString();
        return false;
    }
    char buf[65536];
    qint64 n;
    while ((n = in.read(buf, sizeof buf)) > 0) {
        if (!out.write(buf, n)) {
            *error = out.errorString();
            return false;
        }
    }
    const bool readWhole = n == 0 && in.getZipError() == UNZ_OK;
    in.close();
    if (!readWhole || in.getZipError() != UNZ_OK) { // a CRC mismatch shows on close
        *error = "Could not read " + info.name;
        return false;
    }
    const QFileDevice::Permissions perms = info.getPermissions();
    if (perms)
        out.setPermissions(perms | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}
} // namespace

Result extractZip(const QString &archivePath, const Options &options)
{
    Result r;
    QuaZip zip(archivePath);
    const bool empty = !zip.open(QuaZip::mdUnzip) && isEmptyZip(archivePath);
    if (!zip.isOpen() && !empty) {
        r.error = "Could not open " + archivePath;
        return r;
    }
    r.opened = true;
    Walk walk;
    if (walk.open(options.target) != Step::Ok) {
        r.error = "Could not make " + options.target;
        return r;
    }
    if (empty) {
        r.complete = true;
        return r;
    }
    qint64 total = 0;
    for (const QuaZipFileInfo64 &info : zip.getFileInfoList64())
        total += qint64(info.uncompressedSize);
    qint64 done = 0;

    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info)) {
            r.error = "Could not read the entries of " + archivePath;
            return r;
        }
        done += qint64(info.uncompressedSize);
        const QString name = info.name;
        if (!isSafeEntryName(name) || isSymlinkEntry(info) || isExcluded(name, options.excludes)) {
            r.skipped << name;
            continue;
        }
        const bool isFolder = name.endsWith('/') || name.endsWith('\\');
        const QString rel = relativeName(name);
        const int slash = rel.lastIndexOf('/');
        if (!isFolder && options.keepGoing && !options.keepGoing->load()) {
            r.cancelled = true;
            return r;
        }
        QString folder;
        const Step s = walk.enter(isFolder ? rel : rel.left(qMax(slash, 0)), &folder);
        if (s == Step::Escapes) {
            r.skipped << name;
            continue;
        }
        if (s == Step::Failed) {
            r.error = "Could not make the folder of " + name;
            return r;
        }
        if (isFolder || rel.isEmpty())
            continue;
        if (options.beforeWrite && !options.beforeWrite(rel)) {
            r.skipped << name;
            continue;
        }
        if (!writeEntry(zip, info, folder + '/' + rel.mid(slash + 1), &r.error))
            return r;
        walk.replaced(rel);
        r.written << rel;
        if (options.progress)
            options.progress(done, total);
    }
    if (zip.getZipError() != UNZ_OK && zip.getZipError() != UNZ_END_OF_LIST_OF_FILE) {
        r.error = "Could not read the entries of " + archivePath;
        return r;
    }
    r.complete = true;
    return r;
}

QStringList zipEntryNames(const QString &archivePath)
{
    QuaZip zip(archivePath);
    if (!zip.open(QuaZip::mdUnzip))
        return {};
    QStringList names;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile())
        names << zip.getCurrentFileName();
    return zip.getZipError() == UNZ_OK || zip.getZipError() == UNZ_END_OF_LIST_OF_FILE ? names : QStringList();
}

} // namespace archive
