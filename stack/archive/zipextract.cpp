#include "stack/archive/zipextract.h"

#include "stack/bytefile.h"
#include "stack/globals.h"
#include "stack/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

namespace zipextract {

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

namespace {
enum class Step { Ok, Escapes, Failed };

// Walks down from base through folders, one component at a time: each is
// checked before the next is made, so nothing is ever created through a link
// that leads out of realBase (base with its links resolved). A link that stays
// inside is followed. *at receives the folder reached.
Step enterFolders(const QString &base, const QString &realBase, const QStringList &folders, QString *at)
{
    QString cur = base;
    for (const QString &c : folders) {
        if (c.isEmpty() || c == QLatin1String("."))
            continue;
        const QString next = cur + '/' + c;
        const QByteArray name = QFile::encodeName(next);
        struct stat st;
        if (::lstat(name.constData(), &st) != 0) {
            if (errno != ENOENT || (::mkdir(name.constData(), 0777) != 0 && errno != EEXIST) ||
                ::lstat(name.constData(), &st) != 0)
                return Step::Failed;
        }
        if (S_ISLNK(st.st_mode)) {
            const QFileInfo real(QFileInfo(next).canonicalFilePath());
            const QString p = real.filePath();
            if (p.isEmpty() || !real.isDir() || (p != realBase && !paths::staysUnder(realBase, p)))
                return Step::Escapes;
        } else if (!S_ISDIR(st.st_mode)) {
            return Step::Failed;
        }
        cur = next;
    }
    *at = cur;
    return Step::Ok;
}

// The target folder, made when missing. Under the install root every folder on
// the way is checked against the root, so a link in "/packages" cannot send the
// archive elsewhere.
Step enterTarget(const QString &targetDir, QString *at)
{
    const QString target = QDir::cleanPath(QDir(targetDir).absolutePath());
    const QString root = QDir::cleanPath(rootPath);
    if (!paths::underRoot(target)) {
        *at = target;
        return QDir().mkpath(target) ? Step::Ok : Step::Failed;
    }
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    if (realRoot.isEmpty())
        return Step::Failed;
    return enterFolders(root, realRoot, target.mid(root.size() + 1).split('/'), at);
}

bool isSymlinkEntry(const QuaZipFileInfo64 &info)
{
    // Unix mode bits live in the high half of the external attributes.
    const quint32 mode = info.externalAttr >> 16;
    return (mode & 0170000) == 0120000;
}

// Unpacks the current entry of zip under a fresh name and renames it to dest
// only when it arrived whole: a damaged entry leaves nothing at dest.
bool writeEntry(QuaZip &zip, const QuaZipFileInfo64 &info, const QString &dest)
{
    struct stat st;
    if (::lstat(QFile::encodeName(dest).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return false;
    QuaZipFile in(&zip);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    bytefile::AtomicFile out(dest, bytefile::AtomicFile::Sync::Fast);
    if (!out.open())
        return false;
    char buf[65536];
    qint64 n;
    while ((n = in.read(buf, sizeof buf)) > 0) {
        if (!out.write(buf, n))
            return false;
    }
    const bool readWhole = n == 0 && in.getZipError() == UNZ_OK;
    in.close();
    if (!readWhole || in.getZipError() != UNZ_OK) // a CRC mismatch shows on close
        return false;
    const QFileDevice::Permissions perms = info.getPermissions();
    if (perms)
        out.setPermissions(perms | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return out.commit();
}
} // namespace

Result extractAll(const QString &zipPath, const QString &targetDir)
{
    Result r;
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip))
        return r;
    r.opened = true;
    QString target;
    const Step t = enterTarget(targetDir, &target);
    if (t != Step::Ok)
        return r;
    r.complete = true;
    const QString realTarget = QFileInfo(target).canonicalFilePath();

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
        QStringList folders = name.split('/');
        const QString file = name.endsWith('/') ? QString() : folders.takeLast();
        QString folder;
        const Step s = enterFolders(target, realTarget, folders, &folder);
        if (s == Step::Escapes) {
            r.skipped << name;
            continue;
        }
        if (s == Step::Failed || (!file.isEmpty() && !writeEntry(zip, info, folder + '/' + file)))
            r.complete = false;
    }
    if (zip.getZipError() != UNZ_OK)
        r.complete = false;
    return r;
}

} // namespace zipextract
