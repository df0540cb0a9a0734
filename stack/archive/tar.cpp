// The tar.gz side of the archive core, through libarchive. Every entry is
// written by the disk writer under a fresh name in its real folder and renamed
// into place once finished; the writer refuses ".." and links on the paths it
// is given, and the paths handed to it hold no link at all.
#include "stack/archive/archive.h"
#include "stack/archive/sides.h"
#include "stack/archive/walk.h"

#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// libarchive's handle type is a global "struct archive", which cannot stand
// beside this tree's namespace of that name: its declarations go into a
// namespace of their own (they keep their C linkage, and the system headers
// they include are already in above).
namespace la {
#include <archive.h>
#include <archive_entry.h>
} // namespace la

namespace archive {
using namespace la;
using Handle = la::archive;
using Entry = la::archive_entry;

namespace {
const int kBlockSize = 10240;

// The reader with every format and filter libarchive knows, opened on path.
Handle *openReader(const QString &path)
{
    Handle *in = archive_read_new();
    archive_read_support_format_all(in);
    archive_read_support_filter_all(in);
    if (archive_read_open_filename(in, QFile::encodeName(path).constData(), kBlockSize) != ARCHIVE_OK) {
        archive_read_free(in);
        return nullptr;
    }
    return in;
}

QString errorOf(Handle *a, const QString &what)
{
    const char *e = archive_error_string(a);
    return e ? what + ": " + QString::fromLocal8Bit(e) : what;
}

// Copies the current entry's data block by block as the reader delivers it;
// write puts one block at its offset and returns a libarchive status.
template<typename Write> int copyData(Handle *reader, Write write)
{
    for (;;) {
        const void *buff;
        size_t size;
        la_int64_t offset;
        int r = archive_read_data_block(reader, &buff, &size, &offset);
        if (r == ARCHIVE_EOF)
            return ARCHIVE_OK;
        if (r < ARCHIVE_OK)
            return r;
        r = write(buff, size, offset);
        if (r < ARCHIVE_OK)
            return r;
    }
}

int copyData(Handle *reader, Handle *writer)
{
    return copyData(reader, [writer](const void *buff, size_t size, la_int64_t offset) {
        return int(archive_write_data_block(writer, buff, size, offset));
    });
}

// A regular file with nothing but data, mode bits and times: written here
// rather than by the disk writer, which checks every component of the path it
// is given from the file system's root on each entry, when the folder is
// known to be sound already. Anything more (set-id bits, ACLs, file flags,
// hard links) goes through the disk writer.
bool isPlainFile(Entry *e)
{
    unsigned long set = 0, clear = 0;
    archive_entry_fflags(e, &set, &clear);
    return archive_entry_filetype(e) == AE_IFREG && !archive_entry_hardlink(e) &&
           (archive_entry_mode(e) & 07000) == 0 && archive_entry_acl_types(e) == 0 && set == 0 && clear == 0;
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool removeName(const QByteArray &name) { return ::unlink(name.constData()) == 0 || errno == ENOENT; }

// Writes the current entry, a plain file, as the new file temp. False leaves
// temp removed and says why in *error.
bool writePlainFile(Handle *reader, Entry *e, const QByteArray &temp, QString *error)
{
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = systemError();
        return false;
    }
    la_int64_t end = 0;
    bool written = true;
    const int copied = copyData(reader, [&](const void *buff, size_t size, la_int64_t offset) {
        const char *p = static_cast<const char *>(buff);
        while (size > 0) {
            const ssize_t n = ::pwrite(fd, p, size, offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                written = false;
                return int(ARCHIVE_FATAL);
            }
            p += n;
            size -= size_t(n);
            offset += n;
        }
        end = qMax(end, offset);
        return int(ARCHIVE_OK);
    });
    if (copied != ARCHIVE_OK) {
        *error = written ? errorOf(reader, "the archive is damaged") : systemError();
    } else {
        // The mode exactly as packed, whatever the umask; an unset time reads as now.
        struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
        if (archive_entry_atime_is_set(e))
            times[0] = {archive_entry_atime(e), archive_entry_atime_nsec(e)};
        if (archive_entry_mtime_is_set(e))
            times[1] = {archive_entry_mtime(e), archive_entry_mtime_nsec(e)};
        const bool timed = archive_entry_atime_is_set(e) || archive_entry_mtime_is_set(e);
        if ((end < archive_entry_size(e) && ::ftruncate(fd, archive_entry_size(e)) != 0) || // a sparse tail
            ::fchmod(fd, archive_entry_mode(e) & 0777) != 0 || (timed && ::futimens(fd, times) != 0))
            *error = systemError();
    }
    if (::close(fd) != 0 && error->isEmpty())
        *error = systemError();
    if (error->isEmpty())
        return true;
    removeName(temp);
    return false;
}

class TarExtraction
{
public:
    TarExtraction(const Options &options, Result *result) : m_options(options), m_r(*result) {}
    ~TarExtraction()
    {
        if (m_writer)
            archive_write_free(m_writer);
        if (m_reader)
            archive_read_free(m_reader);
    }

    void run(const QString &archivePath);

private:
    enum class Outcome { Next, Stop };
    Outcome entry(Entry *e);
    Outcome folderEntry(Entry *e, const QString &name, const QString &rel, const QString &at);
    Outcome writeByDiskWriter(Entry *e, const QString &name, const QByteArray &temp);
    Outcome fail(const QString &error, const QByteArray &temp = QByteArray());
    bool stopped() const { return m_options.keepGoing && !m_options.keepGoing->load(); }

    const Options &m_options;
    Result &m_r;
    Handle *m_reader = nullptr;
    Handle *m_writer = nullptr;
    Walk m_walk;
    QHash<QString, QByteArray> m_writtenAt; // relative path -> real path of what this run put there
    qint64 m_done = 0;
};

void TarExtraction::run(const QString &archivePath)
{
    m_reader = openReader(archivePath);
    if (!m_reader) {
        m_r.error = "Could not open " + archivePath;
        return;
    }
    m_r.opened = true;
    if (m_walk.open(m_options.target) != Step::Ok) {
        m_r.error = "Could not make " + m_options.target;
        return;
    }
    m_writer = archive_write_disk_new();
    archive_write_disk_set_options(m_writer, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_ACL |
                                                     ARCHIVE_EXTRACT_FFLAGS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    archive_write_disk_set_standard_lookup(m_writer);
    for (;;) {
        if (stopped()) {
            m_r.cancelled = true;
            return;
        }
        Entry *e;
        const int h = archive_read_next_header(m_reader, &e);
        if (h == ARCHIVE_EOF)
            break;
        if (h < ARCHIVE_OK) {
            // A warning still leaves the header readable, but the entry may be
            // damaged: it ends the extraction like a failure.
            m_r.error = errorOf(m_reader, "Could not read " + archivePath);
            return;
        }
        m_done += archive_entry_size(e);
        if (entry(e) == Outcome::Stop)
            return;
    }
    // Folders get their final times and modes here.
    if (archive_write_close(m_writer) != ARCHIVE_OK) {
        m_r.error = errorOf(m_writer, "Could not finish the folders");
        return;
    }
    m_r.complete = true;
}

TarExtraction::Outcome TarExtraction::fail(const QString &error, const QByteArray &temp)
{
    if (!temp.isEmpty())
        removeName(temp);
    m_r.error = error;
    return Outcome::Stop;
}

// Writes the current entry as temp through libarchive's disk writer.
TarExtraction::Outcome TarExtraction::writeByDiskWriter(Entry *e, const QString &name, const QByteArray &temp)
{
    archive_entry_set_pathname(e, temp.constData());
    if (archive_write_header(m_writer, e) != ARCHIVE_OK) {
        archive_write_finish_entry(m_writer);
        return fail(errorOf(m_writer, "Could not write " + name), temp);
    }
    if (archive_entry_size(e) > 0) {
        if (stopped()) {
            archive_write_finish_entry(m_writer);
            removeName(temp);
            m_r.cancelled = true;
            return Outcome::Stop;
        }
        if (copyData(m_reader, m_writer) != ARCHIVE_OK) {
            archive_write_finish_entry(m_writer);
            return fail(errorOf(m_writer, "Could not write " + name), temp);
        }
    }
    if (archive_write_finish_entry(m_writer) != ARCHIVE_OK)
        return fail(errorOf(m_writer, "Could not write " + name), temp);
    return Outcome::Next;
}

// A folder is made by the disk writer, which gives it its mode and, when the
// extraction ends, its times. A link standing at its name is kept, and
// followed later when it leads inside the target.
TarExtraction::Outcome TarExtraction::folderEntry(Entry *e, const QString &name, const QString &rel, const QString &at)
{
    const QByteArray path = QFile::encodeName(at);
    struct stat st;
    if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        QString real;
        const Step s = m_walk.enter(rel, &real);
        if (s == Step::Escapes)
            m_r.skipped << name;
        return s == Step::Failed ? fail("Could not make " + name) : Outcome::Next;
    }
    archive_entry_set_pathname(e, path.constData());
    if (archive_write_header(m_writer, e) != ARCHIVE_OK || archive_write_finish_entry(m_writer) != ARCHIVE_OK)
        return fail(errorOf(m_writer, "Could not make " + name));
    return Outcome::Next;
}

TarExtraction::Outcome TarExtraction::entry(Entry *e)
{
    const QString name = QFile::decodeName(archive_entry_pathname(e));
    if (!isSafeEntryName(name) || isExcluded(name, m_options.excludes)) {
        m_r.skipped << name;
        return Outcome::Next;
    }
    const QString rel = relativeName(name);
    const bool isFolder = archive_entry_filetype(e) == AE_IFDIR;
    // The target itself keeps the mode and times its owner gave it.
    if (isFolder && rel.isEmpty())
        return Outcome::Next;
    const int slash = rel.lastIndexOf('/');
    QString folder;
    const Step s = m_walk.enter(rel.left(qMax(slash, 0)), &folder);
    if (s == Step::Escapes) {
        m_r.skipped << name;
        return Outcome::Next;
    }
    if (s == Step::Failed)
        return fail("Could not make the folder of " + name);
    if (isFolder)
        return folderEntry(e, name, rel, folder + '/' + rel.mid(slash + 1));
    if (rel.isEmpty()) {
        m_r.skipped << name;
        return Outcome::Next;
    }

    if (const char *hard = archive_entry_hardlink(e)) {
        // Only a file this run wrote may be linked to: anything else could be
        // a link to a file outside the target that stood there before.
        const QByteArray at = m_writtenAt.value(relativeName(QFile::decodeName(hard)));
        if (!isSafeEntryName(QFile::decodeName(hard)) || at.isEmpty()) {
            m_r.skipped << name;
            return Outcome::Next;
        }
        archive_entry_set_hardlink(e, at.constData());
    } else if (archive_entry_filetype(e) == AE_IFLNK) {
        const char *to = archive_entry_symlink(e);
        if (!to || !m_walk.linkStaysInside(folder, QFile::decodeName(to))) {
            m_r.skipped << name;
            return Outcome::Next;
        }
    }
    if (m_options.beforeWrite && !m_options.beforeWrite(rel)) {
        m_r.skipped << name;
        return Outcome::Next;
    }

    // A folder at the entry's name makes the rename below fail.
    const QByteArray dest = QFile::encodeName(folder + '/' + rel.mid(slash + 1));
    const QByteArray temp = QFile::encodeName(freshName(folder));
    if (isPlainFile(e)) {
        if (archive_entry_size(e) > 0 && stopped()) {
            m_r.cancelled = true;
            return Outcome::Stop;
        }
        QString why;
        if (!writePlainFile(m_reader, e, temp, &why))
            return fail("Could not write " + name + ": " + why);
    } else if (Outcome o = writeByDiskWriter(e, name, temp); o != Outcome::Next) {
        return o;
    }
    if (::rename(temp.constData(), dest.constData()) != 0)
        return fail("Could not replace " + QFile::decodeName(dest) + ": " + systemError(), temp);
    // A rename between two names of one file changes nothing and leaves the fresh one.
    if (archive_entry_hardlink(e))
        removeName(temp);
    m_walk.replaced(rel);
    m_writtenAt.insert(rel, dest);
    m_r.written << rel;
    if (m_options.progress)
        m_options.progress(m_done, -1);
    return Outcome::Next;
}
} // namespace

Result extractTar(const QString &archivePath, const Options &options)
{
    Result r;
    TarExtraction(options, &r).run(archivePath);
    return r;
}

QStringList tarEntryNames(const QString &archivePath)
{
    Handle *in = openReader(archivePath);
    if (!in)
        return {};
    QStringList names;
    Entry *e;
    int h;
    while ((h = archive_read_next_header(in, &e)) == ARCHIVE_OK)
        names << QFile::decodeName(archive_entry_pathname(e));
    archive_read_free(in);
    return h == ARCHIVE_EOF ? names : QStringList();
}

} // namespace archive
