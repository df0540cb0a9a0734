/*
 * Writes gzip-compressed tar archives through libarchive, one header per entry followed by its
 * data, either to a path (writeTarGz) or as bytes that tarGzBytes reads back from a temporary file
 * written by writeTarGz.
 */
#include "devkit/tarbuilder.h"

#include <QFile>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

bool writeTarGz(const QString &path, const TarEntries &entries)
{
    struct archive *a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    // ok gates every pass of the loop, so a failed open writes no entries, yet the close and free
    // below still run.
    bool ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const TarEntry &t : entries) {
        if (!ok)
            break;
        struct archive_entry *e = archive_entry_new();
        // A non-null rawName or rawLink replaces the text form, so names that are not valid UTF-8
        // reach the archive byte for byte.
        const QByteArray name = t.rawName.isNull() ? t.name.toUtf8() : t.rawName;
        const QByteArray link = t.rawLink.isNull() ? t.link.toUtf8() : t.rawLink;
        archive_entry_set_pathname(e, name.constData());
        // Every entry gets the same fixed modification time instead of the current one.
        archive_entry_set_mtime(e, 1000000000, 0);
        switch (t.kind) {
        case TarEntry::File:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_size(e, t.data.size());
            break;
        case TarEntry::Folder:
            archive_entry_set_filetype(e, AE_IFDIR);
            break;
        case TarEntry::Symlink:
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, link.constData());
            break;
        // A hard link keeps the regular-file type and carries its target as the hardlink field,
        // with its size taken from data.
        case TarEntry::Hardlink:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_hardlink(e, link.constData());
            archive_entry_set_size(e, t.data.size());
            break;
        }
        // A folder has the file default 0644 unless it asks for a mode of its own.
        archive_entry_set_perm(e, t.kind == TarEntry::Folder && !(t.mode & 0111) ? 0755 : t.mode);
        // A name that is no text in the locale warns, and is stored as its bytes.
        ok = archive_write_header(a, e) >= ARCHIVE_WARN &&
             (t.data.isEmpty() || archive_write_data(a, t.data.constData(), size_t(t.data.size())) == t.data.size());
        archive_entry_free(e);
    }
    // The close runs before ok is tested, so the gzip stream is finished even after a failed
    // entry, and a failing close alone also gives false.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

QByteArray tarGzBytes(const TarEntries &entries)
{
    // The temporary folder and its archive are removed when dir leaves scope, so the file is read
    // back before returning.
    QTemporaryDir dir;
    const QString path = dir.filePath("a.tar.gz");
    if (!dir.isValid() || !writeTarGz(path, entries))
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
