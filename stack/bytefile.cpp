/*
 * Reads whole files and replaces files through a fresh temporary written beside the target and
 * renamed over it. AtomicFile holds one temporary at a time: open creates it exclusively and
 * without following links, write appends through writeAll, commit sets the mode, optionally syncs,
 * closes and renames, and cancel or the destructor removes whatever was not committed. A failure
 * records a message and the system's reason, then cancels. Temporaries share one prefix, so
 * removeTemporaries can sweep those left by killed writers.
 */
#include "stack/bytefile.h"

#include "stack/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bytefile {

bool read(const QString &path, QByteArray *out)
{
    if (!QFileInfo(path).isFile())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    *out = bytes;
    return true;
}

bool readInRoot(const QString &path, QByteArray *out)
{
    // A missing file, or a link that leads nowhere, fails to read.
    return paths::isInsideRoot(path) && read(path, out);
}

bool writeAll(int fd, const char *data, qint64 size, qint64 offset)
{
    while (size > 0) {
        // A negative offset writes at the file position; otherwise pwrite leaves the position
        // alone and the offset advances with each partial write, so 10 bytes written as 4 then 6
        // land at offset and offset+4.
        const ssize_t n = offset < 0 ? ::write(fd, data, size_t(size)) : ::pwrite(fd, data, size_t(size), offset);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes would loop forever; it fails with EIO so that errno still says
        // something.
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= n;
        if (offset >= 0)
            offset += n;
    }
    return true;
}

namespace {
const char kTemporaryPrefix[] = ".zelvo-part-";

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

QByteArray folderOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    // "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

int createNew(const QByteArray &name)
{
    // O_EXCL fails on any existing name and O_NOFOLLOW refuses a final link, so a name someone
    // placed first is never opened.
    return ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

mode_t modeOf(QFileDevice::Permissions p)
{
    mode_t m = 0;
    const struct
    {
        QFileDevice::Permission flag;
        mode_t bit;
    } bits[] = {
            {QFileDevice::ReadOwner, S_IRUSR}, {QFileDevice::WriteOwner, S_IWUSR}, {QFileDevice::ExeOwner, S_IXUSR},
            {QFileDevice::ReadGroup, S_IRGRP}, {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
            {QFileDevice::ReadOther, S_IROTH}, {QFileDevice::WriteOther, S_IWOTH}, {QFileDevice::ExeOther, S_IXOTH}};
    for (const auto &b : bits) {
        if (p & b.flag)
            m |= b.bit;
    }
    return m;
}

// Puts a rename in the folder on disk; a folder that cannot be opened is left be.
void syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
} // namespace

QByteArray temporaryName()
{
    return kTemporaryPrefix + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

bool isTemporaryName(const QString &fileName) { return fileName.startsWith(QLatin1String(kTemporaryPrefix)); }

void removeTemporaries(int folder, const std::function<void()> &removed)
{
    // A descriptor of its own: the listing moves and closes it.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // fdopendir takes over fd, so it is closed by hand only when that call fails.
    DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    // Names are gathered first and removed after the listing is closed, so no entry is unlinked
    // while the listing is being read.
    QList<QByteArray> names;
    while (const dirent *e = ::readdir(dir)) {
        if (std::strncmp(e->d_name, kTemporaryPrefix, sizeof kTemporaryPrefix - 1) == 0)
            names << QByteArray(e->d_name);
    }
    ::closedir(dir);
    for (const QByteArray &name : names) {
        struct stat st;
        // A folder of that name is nobody's temporary file.
        if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
            ::unlinkat(folder, name.constData(), 0) == 0 && removed)
            removed();
    }
}

AtomicFile::AtomicFile(const QString &target, Sync sync) : m_target(target), m_sync(sync) {}

AtomicFile::~AtomicFile() { cancel(); }

bool AtomicFile::fail(const QString &what)
{
    m_reason = systemError();
    m_error = what + ": " + m_reason;
    cancel();
    return false;
}

bool AtomicFile::open(const QString &scratch)
{
    // Reopening drops any earlier uncommitted temporary and clears the last failure.
    cancel();
    m_error.clear();
    m_reason.clear();
    m_crossDevice = false;
    if (!scratch.isEmpty()) {
        m_temp = QFile::encodeName(scratch);
        struct stat st;
        // Whatever stands at the scratch name is unlinked, not opened; a missing name passes, and
        // only an unlink that fails stops here.
        if (::lstat(m_temp.constData(), &st) == 0 && ::unlink(m_temp.constData()) != 0) {
            m_reason = systemError();
            m_error = "Could not remove " + scratch + ": " + m_reason;
            m_temp.clear();
            return false;
        }
        m_fd = createNew(m_temp);
        if (m_fd < 0) {
            m_reason = systemError();
            m_error = "Could not create " + scratch + ": " + m_reason;
            m_temp.clear();
            return false;
        }
        return true;
    }
    const QByteArray folder = folderOf(QFile::encodeName(m_target));
    // A random 64-bit hex suffix rarely collides; only EEXIST retries, up to 100 times, and any
    // other error stops at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = folder + '/' + temporaryName();
        m_fd = createNew(name);
        if (m_fd >= 0) {
            m_temp = name;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    m_reason = systemError();
    m_error = "Could not create a temporary file in " + QFile::decodeName(folder) + ": " + m_reason;
    return false;
}

bool AtomicFile::write(const char *data, qint64 size)
{
    if (m_fd < 0) {
        m_error = QStringLiteral("The file is not open");
        return false;
    }
    if (!writeAll(m_fd, data, size))
        return fail("Could not write " + QFile::decodeName(m_temp));
    return true;
}

bool AtomicFile::commit()
{
    if (m_fd < 0) {
        m_error = QStringLiteral("The file is not open");
        return false;
    }
    const QByteArray target = QFile::encodeName(m_target);
    struct stat st;
    // A regular file keeps its mode; a link passes nothing on from what it points at.
    if (m_permissions)
        ::fchmod(m_fd, modeOf(m_permissions));
    else if (::lstat(target.constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(m_fd, st.st_mode & 07777);
    // Durable syncs the data before the rename, so the new name never points at content still
    // unwritten.
    if (m_sync == Sync::Durable && ::fsync(m_fd) != 0)
        return fail("Could not write " + QFile::decodeName(m_temp));
    // m_fd is cleared before close, so the cancel inside fail cannot close the descriptor a second
    // time.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return fail("Could not write " + QFile::decodeName(m_temp));
    if (::rename(m_temp.constData(), target.constData()) != 0) {
        // EXDEV is recorded so that writeAtomicVia can retry with a temporary beside the target.
        m_crossDevice = errno == EXDEV;
        return fail("Could not replace " + m_target);
    }
    m_temp.clear();
    if (m_sync == Sync::Durable)
        syncFolder(folderOf(target));
    return true;
}

void AtomicFile::cancel()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        // Callers may still read errno after cancel, so the unlink's own error must not replace
        // it.
        const int saved = errno;
        ::unlink(m_temp.constData());
        errno = saved;
        m_temp.clear();
    }
}

namespace {
bool save(AtomicFile &f, const QString &scratch, const QByteArray &bytes, QString *error)
{
    // The first failing step ends the chain, and its message is what is passed out.
    const bool ok = f.open(scratch) && f.write(bytes) && f.commit();
    if (!ok && error)
        *error = f.errorString();
    return ok;
}
} // namespace

bool writeAtomic(const QString &path, const QByteArray &bytes, QString *error)
{
    AtomicFile f(path);
    return save(f, QString(), bytes, error);
}

bool writeAtomicVia(const QString &scratch, const QString &path, const QByteArray &bytes, QString *error)
{
    AtomicFile f(path);
    if (save(f, scratch, bytes, error))
        return true;
    // Only a cross-device rename retries, as a plain temporary in the target's folder; fail has
    // already removed the scratch file.
    return f.crossDevice() && writeAtomic(path, bytes, error);
}

} // namespace bytefile
