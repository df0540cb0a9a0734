// The tar.gz side of the archive core, through libarchive. Every entry is
// written under a fresh name in its real folder and renamed into place once
// finished: plain files here, relative to the folder's descriptor, anything
// more by the disk writer, which refuses ".." and links on the paths it is
// given (and the paths handed to it hold no link at all). Names stay the
// bytes the archive holds.
#include "stack/archive/archive.h"
#include "stack/archive/sides.h"
#include "stack/archive/walk.h"
#include "stack/bytefile.h"

#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <locale.h>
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

// libarchive hands a pax archive's names (UTF-8 by that format) over in the
// encoding of the thread's locale: decoded and encoded again, or refused
// where the locale cannot hold them. With UTF-8 for the extracting thread
// they arrive as the archive stores them; the other formats' names are bytes
// that no locale touches.
class StoredNames
{
public:
    StoredNames()
    {
        locale_t base = ::duplocale(LC_GLOBAL_LOCALE);
        if (base == locale_t(0))
            return;
        m_utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", base);
        if (m_utf8 == locale_t(0)) {
            ::freelocale(base);
            return;
        }
        m_previous = ::uselocale(m_utf8);
    }
    ~StoredNames()
    {
        if (m_utf8 == locale_t(0))
            return;
        ::uselocale(m_previous);
        ::freelocale(m_utf8);
    }
    StoredNames(const StoredNames &) = delete;
    StoredNames &operator=(const StoredNames &) = delete;

private:
    locale_t m_utf8 = locale_t(0);
    locale_t m_previous = locale_t(0);
};

// The entry's name as the archive holds it; empty when libarchive has none.
QByteArray nameOf(Entry *e)
{
    const char *p = archive_entry_pathname(e);
    return p ? QByteArray(p) : QByteArray();
}

// Writes the current entry, a plain file, into file, made in the open
// folder. False says why in *error.
bool writePlainFile(Handle *reader, Entry *e, int folder, NewFile &file, QString *error)
{
    if (!file.create(folder)) {
        *error = file.error();
        return false;
    }
    la_int64_t end = 0;
    bool written = true;
    const int copied = copyData(reader, [&](const void *buff, size_t size, la_int64_t offset) {
        if (!file.write(static_cast<const char *>(buff), qint64(size), offset)) {
            written = false;
            return int(ARCHIVE_FATAL);
        }
        end = qMax<la_int64_t>(end, offset + la_int64_t(size));
        return int(ARCHIVE_OK);
    });
    if (copied != ARCHIVE_OK) {
        *error = written ? errorOf(reader, "the archive is damaged") : file.error();
        return false;
    }
    // The mode exactly as packed, whatever the umask; an unset time reads as now.
    struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    if (archive_entry_atime_is_set(e))
        times[0] = {archive_entry_atime(e), archive_entry_atime_nsec(e)};
    if (archive_entry_mtime_is_set(e))
        times[1] = {archive_entry_mtime(e), archive_entry_mtime_nsec(e)};
    const bool timed = archive_entry_atime_is_set(e) || archive_entry_mtime_is_set(e);
    // Only a sparse entry may end in a hole; the data of any other covers its size.
    const bool sparseTail = archive_entry_sparse_count(e) > 0 && end < archive_entry_size(e);
    if ((sparseTail && ::ftruncate(file.fd(), archive_entry_size(e)) != 0) ||
        ::fchmod(file.fd(), archive_entry_mode(e) & 0777) != 0 || (timed && ::futimens(file.fd(), times) != 0)) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

class TarExtraction
{
public:
    TarExtraction(const Options &options, Result *result)
        : m_options(options), m_excludes(excludesOf(options.excludes)), m_r(*result)
    {}
    ~TarExtraction()
    {
        if (m_writer)
            archive_write_free(m_writer);
        if (m_reader)
            archive_read_free(m_reader);
    }

    void run(const QString &archivePath);
    const QList<QByteArray> &made() const { return m_walk.made(); }

private:
    enum class Outcome { Next, Stop };
    Outcome entry(Entry *e);
    Outcome folderEntry(Entry *e, const QByteArray &name, const QByteArray &rel, const Folder &folder,
                        const QByteArray &base);
    // Writes the current entry through libarchive's disk writer as the fresh
    // name temp in folder.
    Outcome writeByDiskWriter(Entry *e, const QByteArray &name, const Folder &folder, const QByteArray &temp);
    Outcome fail(const QString &error);
    Outcome skip(const QByteArray &name);
    bool stopped() const { return m_options.keepGoing && !m_options.keepGoing->load(); }

    const Options &m_options;
    const QList<QByteArray> m_excludes;
    Result &m_r;
    Handle *m_reader = nullptr;
    Handle *m_writer = nullptr;
    Walk m_walk;
    QHash<QByteArray, QByteArray> m_writtenAt; // relative path -> real path of what this run put there
    qint64 m_done = 0;
};

void TarExtraction::run(const QString &archivePath)
{
    const StoredNames storedNames;
    m_reader = openReader(archivePath);
    if (!m_reader) {
        m_r.error = "Could not open " + archivePath;
        return;
    }
    m_r.opened = true;
    if (m_walk.open(m_options.target, m_options.removeTemporaries) != Step::Ok) {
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

TarExtraction::Outcome TarExtraction::fail(const QString &error)
{
    m_r.error = error;
    return Outcome::Stop;
}

TarExtraction::Outcome TarExtraction::skip(const QByteArray &name)
{
    m_r.skipped << shown(name);
    return Outcome::Next;
}

TarExtraction::Outcome TarExtraction::writeByDiskWriter(Entry *e, const QByteArray &name, const Folder &folder,
                                                        const QByteArray &temp)
{
    const QByteArray path = folder.real + '/' + temp;
    archive_entry_set_pathname(e, path.constData());
    const auto failed = [&] {
        ::unlinkat(folder.fd, temp.constData(), 0);
        return fail(errorOf(m_writer, "Could not write " + shown(name)));
    };
    if (archive_write_header(m_writer, e) != ARCHIVE_OK) {
        archive_write_finish_entry(m_writer);
        return failed();
    }
    if (archive_entry_size(e) > 0) {
        if (stopped()) {
            archive_write_finish_entry(m_writer);
            ::unlinkat(folder.fd, temp.constData(), 0);
            m_r.cancelled = true;
            return Outcome::Stop;
        }
        if (copyData(m_reader, m_writer) != ARCHIVE_OK) {
            archive_write_finish_entry(m_writer);
            return failed();
        }
    }
    if (archive_write_finish_entry(m_writer) != ARCHIVE_OK)
        return failed();
    return Outcome::Next;
}

// A folder is made by the disk writer, which gives it its mode and, when the
// extraction ends, its times. A link standing at its name is kept, and
// followed later when it leads inside the target.
TarExtraction::Outcome TarExtraction::folderEntry(Entry *e, const QByteArray &name, const QByteArray &rel,
                                                  const Folder &folder, const QByteArray &base)
{
    struct stat st;
    if (::fstatat(folder.fd, base.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        Folder real;
        const Step s = m_walk.enter(rel, &real);
        if (s == Step::Escapes)
            return skip(name);
        return s == Step::Failed ? fail("Could not make " + shown(name)) : Outcome::Next;
    }
    const QByteArray path = folder.real + '/' + base;
    const bool fresh = !standsAt(folder.fd, base);
    archive_entry_set_pathname(e, path.constData());
    if (archive_write_header(m_writer, e) != ARCHIVE_OK || archive_write_finish_entry(m_writer) != ARCHIVE_OK)
        return fail(errorOf(m_writer, "Could not make " + shown(name)));
    if (fresh)
        m_walk.noteMade(path, true);
    return Outcome::Next;
}

TarExtraction::Outcome TarExtraction::entry(Entry *e)
{
    const QByteArray name = nameOf(e);
    if (!isSafeEntryName(name) || isExcluded(name, m_excludes))
        return skip(name);
    const QByteArray rel = relativeName(name);
    const bool isFolder = archive_entry_filetype(e) == AE_IFDIR;
    // The target itself keeps the mode and times its owner gave it.
    if (isFolder && rel.isEmpty())
        return Outcome::Next;
    const int slash = rel.lastIndexOf('/');
    const QByteArray base = rel.mid(slash + 1);
    Folder folder;
    const Step s = m_walk.enter(rel.left(qMax(slash, 0)), &folder);
    if (s == Step::Escapes)
        return skip(name);
    if (s == Step::Failed)
        return fail("Could not make the folder of " + shown(name));
    if (isFolder)
        return folderEntry(e, name, rel, folder, base);
    if (rel.isEmpty())
        return skip(name);

    if (const char *hard = archive_entry_hardlink(e)) {
        // Only a file this run wrote may be linked to: anything else could be
        // a link to a file outside the target that stood there before.
        const QByteArray to(hard);
        const QByteArray at = m_writtenAt.value(relativeName(to));
        if (!isSafeEntryName(to) || at.isEmpty())
            return skip(name);
        archive_entry_set_hardlink(e, at.constData());
    } else if (archive_entry_filetype(e) == AE_IFLNK) {
        const char *to = archive_entry_symlink(e);
        if (!to || !m_walk.linkStaysInside(folder.real, QByteArray(to)))
            return skip(name);
    }
    if (m_options.beforeWrite && !m_options.beforeWrite(shown(rel)))
        return skip(name);

    const bool fresh = !standsAt(folder.fd, base);
    // A folder at the entry's name makes the rename below fail.
    if (isPlainFile(e)) {
        if (archive_entry_size(e) > 0 && stopped()) {
            m_r.cancelled = true;
            return Outcome::Stop;
        }
        NewFile file;
        QString why;
        if (!writePlainFile(m_reader, e, folder.fd, file, &why))
            return fail("Could not write " + shown(name) + ": " + why);
        if (!file.commit(base))
            return fail("Could not write " + shown(name) + ": " + file.error());
    } else {
        const QByteArray temp = bytefile::temporaryName();
        if (Outcome o = writeByDiskWriter(e, name, folder, temp); o != Outcome::Next)
            return o;
        if (::renameat(folder.fd, temp.constData(), folder.fd, base.constData()) != 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            ::unlinkat(folder.fd, temp.constData(), 0);
            return fail("Could not replace " + shown(folder.real + '/' + base) + ": " + why);
        }
        // A rename between two names of one file changes nothing and leaves the fresh one.
        if (archive_entry_hardlink(e))
            ::unlinkat(folder.fd, temp.constData(), 0);
    }
    m_walk.replaced(rel);
    m_writtenAt.insert(rel, folder.real + '/' + base);
    if (fresh)
        m_walk.noteMade(folder.real + '/' + base, false);
    m_r.written << shown(rel);
    if (m_options.progress)
        m_options.progress(m_done, -1);
    return Outcome::Next;
}
} // namespace

Result extractTar(const QString &archivePath, const Options &options)
{
    Result r;
    TarExtraction extraction(options, &r);
    extraction.run(archivePath);
    r.made = extraction.made();
    return r;
}

QStringList tarEntryNames(const QString &archivePath)
{
    const StoredNames storedNames;
    Handle *in = openReader(archivePath);
    if (!in)
        return {};
    QStringList names;
    Entry *e;
    int h;
    while ((h = archive_read_next_header(in, &e)) == ARCHIVE_OK)
        names << shown(nameOf(e));
    archive_read_free(in);
    return h == ARCHIVE_EOF ? names : QStringList();
}

} // namespace archive
