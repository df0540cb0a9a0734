/*
 * Snapshots folder trees into maps, so a test can compare a whole tree in one check. One walk goes
 * through Qt's iterator with decoded paths. A second goes through readdir and lstat with raw
 * bytes. A third lists only the writers' temporary files, as bytefile names them.
 */
#include "filetree.h"

#include "stack/bytefile.h"

#include <QDirIterator>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        // The folder prefix is cut off, so folder/a/b.txt becomes "/a/b.txt"; a file that cannot
        // be opened maps to empty content.
        out[path.mid(folder.size())] = f.readAll();
    }
    return out;
}

namespace {
void collect(const QByteArray &folder, const QByteArray &rel, QMap<QByteArray, QByteArray> *out)
{
    DIR *d = ::opendir(folder.constData());
    if (!d)
        return;
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + '/' + name;
        struct stat st;
        // lstat, not stat, so a link is recorded as itself and a link to a folder is never
        // descended into; an entry that vanished is skipped.
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            (*out)[rel + '/' + name] = "<folder>";
            collect(path, rel + '/' + name, out);
        } else if (S_ISLNK(st.st_mode)) {
            // readlink writes no terminating NUL, so only its n bytes are kept; a failure returns
            // -1 and leaves an empty target.
            QByteArray target(4096, '\0');
            const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
            (*out)[rel + '/' + name] = "-> " + target.left(int(qMax<ssize_t>(n, 0)));
        } else {
            QByteArray content;
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            char buf[4096];
            ssize_t n;
            // Reads in 4096-byte chunks until end or error; a file that cannot be opened is
            // recorded with empty content.
            while (fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0)
                content.append(buf, int(n));
            if (fd >= 0)
                ::close(fd);
            (*out)[rel + '/' + name] = content;
        }
    }
    ::closedir(d);
}
} // namespace

QMap<QByteArray, QByteArray> entriesBelow(const QByteArray &folder)
{
    QMap<QByteArray, QByteArray> out;
    // The prefix starts empty, so every key begins with a slash.
    collect(folder, QByteArray(), &out);
    return out;
}

QStringList temporariesBelow(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Only the file name is tested, and the path is kept relative to folder.
        if (bytefile::isTemporaryName(it.fileName()))
            out << path.mid(folder.size());
    }
    return out;
}
