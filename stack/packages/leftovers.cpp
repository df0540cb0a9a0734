#include "stack/packages/leftovers.h"

#include "stack/bytefile.h"
#include "stack/globals.h"
#include "stack/packageinfo.h"
#include "stack/packages/installchain.h"
#include "stack/paths.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace leftovers {
namespace {

// Opens the folder rel below the open folder from, one component at a time
// and never through a link; -1 when it does not stand there as a folder.
int openBelow(int from, const QByteArray &rel)
{
    int fd = ::openat(from, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray &c : rel.split('/')) {
        if (fd < 0)
            break;
        if (c.isEmpty() || c == ".")
            continue;
        const int next = c == ".." ? -1 : ::openat(fd, c.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

// Removes the file (or link) name in the open folder; a folder stays.
void removeFile(int folder, const QByteArray &name)
{
    struct stat st;
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
        ::unlinkat(folder, name.constData(), 0);
}

bool standsAt(int folder, const QByteArray &name)
{
    struct stat st;
    return ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The names of the real folders in the open folder (links left out).
QList<QByteArray> foldersIn(int folder)
{
    QList<QByteArray> out;
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return out;
    }
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st;
        if (::fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            out << QByteArray(e->d_name);
    }
    ::closedir(dir);
    return out;
}

// The temporary files in the open folder and in every folder below it.
void sweepTree(int folder)
{
    bytefile::removeTemporaries(folder);
    for (const QByteArray &name : foldersIn(folder)) {
        const int sub = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue;
        sweepTree(sub);
        ::close(sub);
    }
}

// Runs each on the folder rel below the root when it stands there.
void inFolder(int root, const QByteArray &rel, void (*each)(int folder))
{
    const int fd = openBelow(root, rel);
    if (fd < 0)
        return;
    each(fd);
    ::close(fd);
}

// The folder softname's description extracts into, relative to the root;
// empty when that is the root itself or nothing below it. Only the way
// there by descriptors decides what is reached.
QByteArray extractionFolderOf(const QString &softname)
{
    const QString folder = packages::extractionFolder(softname, PackageInfo::load(softname));
    const QString root = QDir::cleanPath(rootPath);
    const QString clean = QDir::cleanPath(folder);
    if (folder.isEmpty() || !clean.startsWith(root + '/'))
        return {};
    return QFile::encodeName(clean.mid(root.size() + 1));
}

// A package's folder: its temporaries and transfer archives. True when an
// inner archive stood, which an extraction cut short leaves.
bool clearPackageFolder(int folder, const QByteArray &softname)
{
    bytefile::removeTemporaries(folder);
    const bool innerArchive = standsAt(folder, softname + ".tar.gz");
    for (const QByteArray &name : {softname + ".zip", softname + ".tar.gz", QByteArray("info.zip")})
        removeFile(folder, name);
    return innerArchive;
}

} // namespace

void removeAtStart()
{
    if (rootPath.isEmpty())
        return;
    const int root = ::open(QFile::encodeName(rootPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return;
    for (const char *rel : {"", "zelvo", "zelvo/data", "zelvo/json", "zelvo/brenvalitor"})
        inFolder(root, rel, [](int folder) { bytefile::removeTemporaries(folder); });
    removeFile(root, "temp1.txt");
    inFolder(root, "zelvo/json", [](int folder) { removeFile(folder, "temp.json"); });
    inFolder(root, "zelvo/brenvalitor", [](int folder) { removeFile(folder, "brenvalitor.zip"); });

    QList<QByteArray> cut; // packages whose extraction may have been cut
    const int packagesFolder = openBelow(root, "packages");
    if (packagesFolder >= 0) {
        for (const QByteArray &softname : foldersIn(packagesFolder)) {
            const int folder =
                    ::openat(packagesFolder, softname.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (folder < 0)
                continue;
            if (clearPackageFolder(folder, softname))
                cut << softname;
            ::close(folder);
            // A transfer cut before anything was unpacked leaves the folder
            // it was made in with nothing in it; a folder that holds
            // anything is not removed.
            ::unlinkat(packagesFolder, softname.constData(), AT_REMOVEDIR);
        }
        ::close(packagesFolder);
    }
    for (const QByteArray &bytes : cut) {
        // Only a name that reads back as the same bytes names its description.
        const QString softname = QFile::decodeName(bytes);
        if (QFile::encodeName(softname) != bytes || !paths::isPlainName(softname))
            continue;
        const QByteArray rel = extractionFolderOf(softname);
        if (!rel.isEmpty())
            inFolder(root, rel, sweepTree);
    }
    ::close(root);
}

} // namespace leftovers
