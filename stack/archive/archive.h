#pragma once
// The one unpacking core for every archive the panel opens: package zips and
// their tar.gz, libraries, the first-run bundle, the self-update and the
// version pages.
//
// Entry names are bytes: they land on disk exactly as the archive holds them,
// whatever encoding its maker used. Nothing an archive holds may land outside
// the target folder: entries named absolutely or with a ".." component are
// skipped, and so is a link entry (symbolic or hard) that would lead out.
// Links already standing inside the target are never written through: every
// folder on an entry's way is checked before it is made, and each file is
// written under a fresh name and renamed into place once it has arrived
// whole, so a link at a file's name is replaced.
//
// No widgets: extract runs on any thread, two extractions may run at once, and
// the callbacks are called on the extracting thread (the caller queues).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace archive {
enum class Format { Zip, TarGz };

struct Options
{
    QString target; // folder every entry lands under (created when missing)
    QStringList excludes; // an entry whose name (as UTF-8) contains one of these is left out
    const std::atomic_bool *keepGoing = nullptr; // when set and it reads false: stop before the next file entry
    // Bytes of the entries passed so far (left-out ones count too), after each
    // file written; total is the sum of all entries' sizes for a zip and -1
    // for a tar.gz, whose size shows only at its end. Called on the
    // extracting thread: the caller queues.
    std::function<void(qint64 done, qint64 total)> progress;
    // Called before a file entry is written, with its relative path as text;
    // false skips it (the self-update moves the old file aside here).
    std::function<bool(const QString &relativePath)> beforeWrite;
    // The temporary files that a run killed half way left in the target and
    // in every folder the archive writes into go before anything is written
    // there (an install unpacking again where a cut one wrote).
    bool removeTemporaries = false;
};

struct Result
{
    bool opened = false; // the archive could be read at all
    bool complete = false; // end of archive reached and every entry not skipped was written
    bool cancelled = false; // stopped because keepGoing read false
    // As text, for showing: a name that is no valid text shows with
    // replacement characters.
    QStringList skipped; // entries left out: they would escape the target, were excluded or vetoed
    QStringList written; // relative paths of files (and links) written, in order
    // What this run made where nothing stood before, by real path, in the
    // order made: files, links and folders, a folder standing for everything
    // below it (which is not listed again). Under the install root this
    // includes the folders made on the way to the target. What the run put
    // in place of something that stood there is not listed.
    QList<QByteArray> made;
    QString error; // the first error, empty when none
};

// Unpacks the archive under options.target. It stops at the first entry that
// cannot be written whole (a failed write, a warning of the tar.gz reader
// included); the entries before it stay. Relative paths are the entry names with "./" and empty
// components dropped.
Result extract(const QString &archivePath, Format format, const Options &options);
// The entry names in archive order; empty when the archive cannot be read.
QStringList entryNames(const QString &archivePath, Format format);

// True for an entry name that stays inside the folder it is unpacked into.
bool isSafeEntryName(const QByteArray &name);
} // namespace archive
