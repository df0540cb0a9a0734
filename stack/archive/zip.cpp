// The zip side of the archive core, through QuaZip. Names stay the bytes the
// archive holds.
#include "stack/archive/archive.h"
#include "stack/archive/sides.h"
#include "stack/archive/walk.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>
#include <unzip.h>

namespace archive {

namespace {
// Entries are read and written in pieces of this size.
const int kBufferSize = 1 << 18;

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

// The current entry's name exactly as the archive stores it. A name without
// the archive's UTF-8 flag is in whatever encoding its maker used: decoding it
// would make names that differ only there one and the same.
bool storedName(QuaZip &zip, QByteArray *name)
{
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip.getUnzFile(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    QByteArray n(int(info.size_filename), '\0');
    if (unzGetCurrentFileInfo64(zip.getUnzFile(), &info, n.data(), uLong(n.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    *name = n;
    return true;
}

// Unpacks the current entry of zip as base in folder, under a fresh name
// renamed to base only when it arrived whole: a damaged entry or a failed
// write leaves nothing at base.
bool writeEntry(QuaZip &zip, const QuaZipFileInfo64 &info, const Folder &folder, const QByteArray &base,
                QByteArray &buffer, QString *error)
{
    const QString shownPath = shown(folder.real + '/' + base);
    struct stat st;
    const bool exists = ::fstatat(folder.fd, base.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        *error = "A folder stands at " + shownPath;
        return false;
    }
    QuaZipFile in(&zip);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = "Could not read " + info.name;
        return false;
    }
    NewFile out;
    if (!out.create(folder.fd)) {
        *error = "Could not write " + shownPath + ": " + out.error();
        return false;
    }
    qint64 n;
    while ((n = in.read(buffer.data(), buffer.size())) > 0) {
        if (!out.write(buffer.constData(), n)) {
            *error = "Could not write " + shownPath + ": " + out.error();
            return false;
        }
    }
    const bool readWhole = n == 0 && in.getZipError() == UNZ_OK;
    in.close();
    if (!readWhole || in.getZipError() != UNZ_OK) { // a CRC mismatch shows on close
        *error = "Could not read " + info.name;
        return false;
    }
    // The packed mode, readable and writable by its owner; without one a
    // regular file standing there passes its own on.
    const mode_t packed = (info.externalAttr >> 16) & 0777;
    if (packed)
        ::fchmod(out.fd(), packed | 0600);
    else if (exists && S_ISREG(st.st_mode))
        ::fchmod(out.fd(), st.st_mode & 07777);
    if (!out.commit(base)) {
        *error = "Could not write " + shownPath + ": " + out.error();
        return false;
    }
    return true;
}

// Everything of extractZip but the list of what was made, which walk keeps.
void unzip(const QString &archivePath, const Options &options, Walk &walk, Result &r)
{
    QuaZip zip(archivePath);
    const bool empty = !zip.open(QuaZip::mdUnzip) && isEmptyZip(archivePath);
    if (!zip.isOpen() && !empty) {
        r.error = "Could not open " + archivePath;
        return;
    }
    r.opened = true;
    if (walk.open(options.target, options.removeTemporaries) != Step::Ok) {
        r.error = "Could not make " + options.target;
        return;
    }
    if (empty) {
        r.complete = true;
        return;
    }
    qint64 total = 0;
    for (const QuaZipFileInfo64 &info : zip.getFileInfoList64())
        total += qint64(info.uncompressedSize);
    qint64 done = 0;
    const QList<QByteArray> excludes = excludesOf(options.excludes);
    QByteArray buffer(kBufferSize, Qt::Uninitialized);

    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        QByteArray name;
        if (!zip.getCurrentFileInfo(&info) || !storedName(zip, &name)) {
            r.error = "Could not read the entries of " + archivePath;
            return;
        }
        done += qint64(info.uncompressedSize);
        if (!isSafeEntryName(name) || isSymlinkEntry(info) || isExcluded(name, excludes)) {
            r.skipped << shown(name);
            continue;
        }
        const bool isFolder = name.endsWith('/') || name.endsWith('\\');
        const QByteArray rel = relativeName(name);
        const int slash = rel.lastIndexOf('/');
        if (!isFolder && options.keepGoing && !options.keepGoing->load()) {
            r.cancelled = true;
            return;
        }
        Folder folder;
        const Step s = walk.enter(isFolder ? rel : rel.left(qMax(slash, 0)), &folder);
        if (s == Step::Escapes) {
            r.skipped << shown(name);
            continue;
        }
        if (s == Step::Failed) {
            r.error = "Could not make the folder of " + shown(name);
            return;
        }
        if (isFolder || rel.isEmpty())
            continue;
        if (options.beforeWrite && !options.beforeWrite(shown(rel))) {
            r.skipped << shown(name);
            continue;
        }
        const QByteArray base = rel.mid(slash + 1);
        const bool fresh = !standsAt(folder.fd, base);
        if (!writeEntry(zip, info, folder, base, buffer, &r.error))
            return;
        if (fresh)
            walk.noteMade(folder.real + '/' + base, false);
        walk.replaced(rel);
        r.written << shown(rel);
        if (options.progress)
            options.progress(done, total);
    }
    if (zip.getZipError() != UNZ_OK && zip.getZipError() != UNZ_END_OF_LIST_OF_FILE) {
        r.error = "Could not read the entries of " + archivePath;
        return;
    }
    r.complete = true;
}
} // namespace

Result extractZip(const QString &archivePath, const Options &options)
{
    Result r;
    Walk walk;
    unzip(archivePath, options, walk, r);
    r.made = walk.made();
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
