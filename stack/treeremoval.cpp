#include "stack/treeremoval.h"

#include "stack/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace removal {

namespace {
// A folder of its own, not a link to one. Only an absolute path counts: a
// path read against the working folder (the empty one is that folder
// itself) is never deleted from.
bool isRealFolder(const QFileInfo &info) { return info.isAbsolute() && info.isDir() && !info.isSymLink(); }

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

enum class Kind { File, Folder, Other }; // Other: links and special files

struct Listed
{
    QByteArray name;
    Kind kind;
    QString order; // the name as text: for the order only
};

Kind kindOf(int folder, const dirent *e)
{
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return Kind::Other;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR)
        return Kind::Folder;
    return type == DT_REG ? Kind::File : Kind::Other;
}

// The entries of the open folder fd as the folder names them, without "."
// and "..", in name order with case ignored.
QVector<Listed> listing(int fd)
{
    QVector<Listed> out;
    const int own = ::dup(fd);
    DIR *d = own < 0 ? nullptr : ::fdopendir(own);
    if (!d) {
        if (own >= 0)
            ::close(own);
        return out;
    }
    ::rewinddir(d); // the copy shares its position with fd
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        out.append({name, kindOf(fd, e), QFile::decodeName(name)});
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(), [](const Listed &a, const Listed &b) {
        const int c = a.order.compare(b.order, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return out;
}

bool isHidden(const QByteArray &name) { return name.startsWith('.'); }

// Where the sweep was refused: the first place, and how many others.
class Refusals
{
public:
    // Deleting place failed with error; unless always, a place that is gone
    // or not empty (a refusal further down says why) is no refusal itself.
    void note(const QByteArray &place, int error, bool always = false)
    {
        if (!always && (error == ENOENT || error == ENOTEMPTY || error == EEXIST))
            return;
        if (m_places.contains(place))
            return;
        m_places.insert(place);
        if (m_first.path.isEmpty())
            m_first = {QFile::decodeName(place), systemError(error), 0};
        else
            ++m_first.more;
    }
    // Deleting name in the open folder fd (at path) failed with error: the
    // folder refuses when it cannot be written, else the entry itself.
    void note(int fd, const QByteArray &path, const QByteArray &name, int error)
    {
        note(::faccessat(fd, ".", W_OK, AT_EACCESS) != 0 ? path : path + '/' + name, error);
    }
    bool any() const { return !m_places.isEmpty(); }
    Leftovers result() const { return m_first; }

private:
    QSet<QByteArray> m_places;
    Leftovers m_first;
};

// Goes down the folder tree below the open folder top (at path), one folder
// open at a time, so that no depth is too deep: enter gets each folder and
// deletes what it wants there, returning the subfolders to go down into;
// each of them is removed once its own walk is done. A folder is opened
// with O_NOFOLLOW, so no link is ever followed, and the way back up is
// checked to lead to the folder that was left.
void walkTree(int top, const QByteArray &path,
              const std::function<QVector<QByteArray>(int fd, const QByteArray &path)> &enter,
              Refusals *refusals = nullptr)
{
    struct Level
    {
        QByteArray name;
        QVector<QByteArray> folders;
        int next;
        dev_t dev;
        ino_t ino;
    };
    int fd = ::dup(top);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    QByteArray at = path;
    QVector<Level> levels{{QByteArray(), enter(fd, at), 0, st.st_dev, st.st_ino}};
    while (fd >= 0) {
        Level &cur = levels.last();
        if (cur.next < cur.folders.size()) {
            const QByteArray name = cur.folders.at(cur.next++);
            const int child = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                if (refusals && errno != ELOOP && errno != ENOTDIR)
                    refusals->note(fd, at, name, errno);
                continue;
            }
            if (::fstat(child, &st) != 0) {
                ::close(child);
                continue;
            }
            ::close(fd);
            fd = child;
            at += '/' + name;
            levels.append({name, enter(fd, at), 0, st.st_dev, st.st_ino});
            continue;
        }
        const QByteArray done = cur.name;
        levels.removeLast();
        if (levels.isEmpty())
            break;
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = parent;
        // A folder moved away meanwhile would lead somewhere else: stop there.
        if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != levels.last().dev || st.st_ino != levels.last().ino)
            break;
        at.chop(done.size() + 1);
        if (::unlinkat(fd, done.constData(), AT_REMOVEDIR) != 0 && refusals)
            refusals->note(fd, at, done, errno);
    }
    if (fd >= 0)
        ::close(fd);
}

int openFolder(const QByteArray &path)
{
    return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}
} // namespace

void removeFiles(const QString &folder, const Progress &progress)
{
    if (!isRealFolder(QFileInfo(folder)))
        return;
    const QByteArray path = QFile::encodeName(folder);
    const int fd = openFolder(path);
    if (fd < 0)
        return;
    walkTree(fd, path, [&progress](int at, const QByteArray &) {
        const QVector<Listed> entries = listing(at);
        QVector<QByteArray> files, folders;
        for (const Listed &e : entries) {
            if (isHidden(e.name))
                continue;
            if (e.kind == Kind::File)
                files << e.name;
            else if (e.kind == Kind::Folder)
                folders << e.name;
        }
        for (int i = 0; i < files.size(); ++i) {
            if (::unlinkat(at, files.at(i).constData(), 0) == 0 && progress)
                progress(i + 1, files.size());
        }
        return folders;
    });
    ::close(fd);
    ::rmdir(path.constData());
}

namespace {
// removeRemains of a path as bytes, as the folders name it.
Leftovers removeRemainsAt(const QByteArray &path)
{
    Refusals refusals;
    // A path read against the working folder is never deleted from.
    struct stat st;
    if (!path.startsWith('/') || ::lstat(path.constData(), &st) != 0)
        return refusals.result();
    if (!S_ISDIR(st.st_mode)) {
        if (S_ISLNK(st.st_mode) && ::unlink(path.constData()) != 0)
            refusals.note(path, errno);
        return refusals.result();
    }
    const int fd = openFolder(path);
    if (fd < 0) {
        refusals.note(path, errno);
        return refusals.result();
    }
    walkTree(
            fd, path,
            [&refusals](int at, const QByteArray &where) {
                QVector<QByteArray> folders;
                for (const Listed &e : listing(at)) {
                    if (e.kind == Kind::Folder)
                        folders << e.name;
                    else if (::unlinkat(at, e.name.constData(), 0) != 0)
                        refusals.note(at, where, e.name, errno);
                }
                return folders;
            },
            &refusals);
    ::close(fd);
    if (::rmdir(path.constData()) != 0) {
        const int error = errno;
        const QByteArray parent = path.left(path.lastIndexOf('/'));
        const int up = openFolder(parent.isEmpty() ? QByteArray("/") : parent);
        if (up >= 0) {
            refusals.note(up, parent, path.mid(path.lastIndexOf('/') + 1), error);
            ::close(up);
        }
        // Still there with nothing named (something came meanwhile): the folder itself.
        if (!refusals.any() && error != ENOENT)
            refusals.note(path, error, true);
    }
    return refusals.result();
}
} // namespace

Leftovers removeRemains(const QString &folder) { return removeRemainsAt(QFile::encodeName(folder)); }

void removeMade(const QList<QByteArray> &made)
{
    for (auto it = made.crbegin(); it != made.crend(); ++it) {
        const QByteArray &path = *it;
        const QByteArray parent = path.left(path.lastIndexOf('/'));
        // Its folder is still where it was when the path was made, below the root.
        if (parent.isEmpty() || paths::realPath(parent) != parent || !paths::isInsideRoot(parent, paths::Self::Inside))
            continue;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            removeRemainsAt(path);
        else
            ::unlink(path.constData());
    }
}

} // namespace removal
