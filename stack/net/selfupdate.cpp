#include "stack/net/selfupdate.h"

#include "stack/archive/archive.h"
#include "stack/archive/walk.h"
#include "stack/bytefile.h"
#include "stack/globals.h"
#include "stack/control/instanceguard.h"
#include "stack/paths.h"
#include "stack/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace selfupdate {

namespace {
RestartPlan g_captured;
bool g_haveCaptured = false;
RestartHook g_hook;
std::function<void(const QString &)> g_beforeFile;
std::function<void(const char *)> g_step;

// The record's name inside the aside folder; the aside folder, the downloaded
// archive and the pending version's file relative to the install root.
const char kRecordName[] = ".zelvo-update-record";
const char kAsideRel[] = "zelvo/zelvo_del";
const char kArchiveName[] = "update.zip";
const char kPendingRel[] = "zelvo/data/update_pending.txt";
const char kRecordHeader[] = "zelvo update record\n";
const char kRecordEnd[] = "end\n";

void step(const char *name)
{
    if (g_step)
        g_step(name);
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool standsThere(const QString &path)
{
    const QFileInfo fi(path);
    return fi.exists() || fi.isSymLink();
}

bool isRealFolder(const QString &path)
{
    const QFileInfo fi(path);
    return fi.isDir() && !fi.isSymLink();
}

// Removes whatever stands at path: a file, a link or a whole folder.
bool removeEntry(const QString &path)
{
    if (isRealFolder(path))
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// rename(2) itself: it replaces a file at the new name, and it never falls
// back to copying, which would rewrite a file a running program has open.
bool renameOver(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void syncFolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Puts everything written under root so far on disk: the archive's files are
// written without waiting for the disk, and one flush of the file system at
// each turn of the update costs less than one per file.
bool syncAll(const QString &root)
{
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

// The record and the aside folder are the update's own: what an archive
// holds there is neither moved nor written.
bool isReserved(const QString &rel)
{
    const auto under = [&rel](const QString &p) { return rel == p || rel.startsWith(p + '/'); };
    return under(QLatin1String(kRecordName)) || under(QLatin1String(kAsideRel));
}

// The one rule for every name an update record holds, whoever wrote it: rel,
// relative to root, is made of plain names (no "." or "..", which a link
// before them would turn around) and its folder lies inside root once links
// are resolved, so that nothing outside the root is moved, written or
// removed. The entry itself is not followed, as moving or removing a link
// moves or removes the link.
bool staysInside(const QString &root, const QString &rel)
{
    const QStringList parts = rel.split('/');
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") || part.contains(QChar(0)))
            return false;
    }
    return paths::resolvesInside(root, QFileInfo(root + '/' + rel).path(), paths::Self::Inside);
}

// Removes what killed writers left in folder: a temporary file nothing else
// refers to.
void removeTemporaries(const QString &folder)
{
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (bytefile::isTemporaryName(name) && QFile::remove(folder + '/' + name))
            step("leftover");
    }
}

// What an update may change, as it stood before anything was changed: the
// files that stood at a name the archive writes, the names at which nothing
// stood, and the folders that did not exist.
struct Record
{
    QStringList replaced;
    QStringList added;
    QStringList folders;
};

const struct
{
    const char *key;
    QStringList Record::*list;
} kRecordLists[] = {{"replaced", &Record::replaced}, {"added", &Record::added}, {"folder", &Record::folders}};

QByteArray recordBytes(const Record &record)
{
    QByteArray out = kRecordHeader;
    for (const auto &l : kRecordLists)
        for (const QString &rel : record.*l.list)
            out += QByteArray(l.key) + ' ' + rel.toUtf8().toPercentEncoding() + '\n';
    return out + kRecordEnd;
}

bool parseRecord(const QByteArray &bytes, Record *record)
{
    if (!bytes.startsWith(kRecordHeader) || !bytes.endsWith(QByteArray("\n") + kRecordEnd))
        return false;
    const int from = int(qstrlen(kRecordHeader));
    const QByteArray body = bytes.mid(from, bytes.size() - from - int(qstrlen(kRecordEnd)));
    for (const QByteArray &line : body.split('\n')) {
        if (line.isEmpty())
            continue;
        const int blank = line.indexOf(' ');
        const QByteArray key = line.left(blank);
        const QString rel = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(blank + 1)));
        bool known = false;
        for (const auto &l : kRecordLists) {
            if (blank > 0 && key == l.key) {
                (record->*l.list) << rel;
                known = true;
            }
        }
        if (!known || rel.isEmpty())
            return false;
    }
    return true;
}

Record planFor(const QString &root, const QStringList &entryNames)
{
    Record record;
    QSet<QString> files;
    QSet<QString> folders;
    // A name that leads out is neither recorded nor, as the unpacking skips
    // it, touched.
    const auto noteFolders = [&](const QStringList &parts, int count) {
        for (int i = 1; i <= count; ++i) {
            const QString folder = parts.mid(0, i).join('/');
            if (folders.contains(folder))
                continue;
            folders.insert(folder);
            if (staysInside(root, folder) && !standsThere(root + '/' + folder))
                record.folders << folder;
        }
    };
    const auto noteFile = [&](const QString &rel) {
        if (files.contains(rel) || !staysInside(root, rel))
            return;
        files.insert(rel);
        const QStringList parts = rel.split('/');
        noteFolders(parts, parts.size() - 1);
        (standsThere(root + '/' + rel) ? record.replaced : record.added) << rel;
    };
    for (const QString &name : entryNames) {
        // The update's own build names its files in UTF-8.
        const QByteArray bytes = name.toUtf8();
        const QString rel = QString::fromUtf8(archive::relativeName(bytes));
        if (!archive::isSafeEntryName(bytes) || rel.isEmpty() || isReserved(rel))
            continue;
        if (name.endsWith('/') || name.endsWith('\\'))
            noteFolders(rel.split('/'), rel.count('/') + 1);
        else
            noteFile(rel);
    }
    noteFile(QLatin1String(kPendingRel));
    return record;
}

bool recordStands(const QString &root)
{
    return !QFileInfo(asideFolder(root)).isSymLink() && standsThere(recordPath(root));
}

// The record goes whole onto the disk, and with it the aside folder's own entry.
bool writeRecord(const QString &root, const Record &record)
{
    return bytefile::writeAtomic(recordPath(root), recordBytes(record)) && syncAll(root);
}

// The update's end: from here on the next start keeps what is installed.
// Should the removal not reach the disk, a power cut brings the record back
// and the next start undoes the update whole: still one installation.
bool removeRecord(const QString &root)
{
    const QByteArray path = QFile::encodeName(recordPath(root));
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        return false;
    syncFolder(asideFolder(root));
    return true;
}

// The installed files an update replaces, renamed into the aside folder at
// the same relative paths, each one only if the record names it.
class AsideMoves
{
public:
    AsideMoves(const QString &root, const Record &record)
        : m_root(root),
          m_aside(asideFolder(root)),
          m_replaced(record.replaced.begin(), record.replaced.end()),
          m_added(record.added.begin(), record.added.end())
    {}

    enum class Step {
        Write, // moved aside, or nothing installed there: the new file may come
        Skip, // the name leads out of the root or is the update's own: neither moved nor written
        Failed // an installed file could not be moved: writing over it would lose the only copy
    };
    Step moveAside(const QString &rel)
    {
        if (isReserved(rel) || !paths::staysUnder(m_root, m_root + '/' + rel))
            return Step::Skip;
        // A second entry of the same name must not send the first one's new
        // file aside over the installed one.
        if (m_accepted.contains(rel))
            return Step::Write;
        const QString installed = m_root + '/' + rel;
        if (!m_replaced.contains(rel) && !m_added.contains(rel))
            return Step::Failed; // not in the record: it could not be put back
        // An installed folder stays (writing the file over it fails); a file goes aside.
        if (standsThere(installed) && !isRealFolder(installed)) {
            const QString aside = m_aside + '/' + rel;
            if (!m_replaced.contains(rel) || !QDir().mkpath(QFileInfo(aside).path()) || !renameOver(installed, aside))
                return Step::Failed;
            step("moved");
        }
        m_accepted.insert(rel);
        return Step::Write;
    }
    bool accepted(const QString &rel) const { return m_accepted.contains(rel); }

private:
    QString m_root;
    QString m_aside;
    QSet<QString> m_replaced;
    QSet<QString> m_added;
    QSet<QString> m_accepted;
};

struct Undone
{
    bool ok = false;
    QStringList left; // what could not be put back or removed
    QStringList skipped; // names of the record that no update writes
};

// The record's names that an update could have written, the only ones acted
// on; the others go to skipped.
QStringList keptNames(const QString &root, const QStringList &names, bool aside, QStringList *skipped)
{
    QStringList kept;
    for (const QString &rel : names) {
        const bool inside = !isReserved(rel) && staysInside(root, rel) &&
                            (!aside || staysInside(root, QLatin1String(kAsideRel) + '/' + rel));
        (inside ? kept : *skipped) << rel;
    }
    return kept;
}

// Undoes the update the record describes. Every step can be taken again: a
// file already back has left the aside folder, a removed one stands no more.
Undone undo(const QString &root)
{
    Undone out;
    Record record;
    QByteArray bytes;
    if (!bytefile::read(recordPath(root), &bytes) || !parseRecord(bytes, &record)) {
        out.left << recordPath(root);
        return out;
    }
    // A record written by someone else may name anything: a file is put back
    // from the aside folder and removed in the root only where both lie inside.
    record.replaced = keptNames(root, record.replaced, true, &out.skipped);
    record.added = keptNames(root, record.added, false, &out.skipped);
    record.folders = keptNames(root, record.folders, false, &out.skipped);
    const QString aside = asideFolder(root);
    for (const QString &rel : qAsConst(record.replaced)) {
        const QString from = aside + '/' + rel;
        const QString to = root + '/' + rel;
        if (!standsThere(from))
            continue; // never moved, or already back
        // A folder the update made where the file stood goes first.
        if (isRealFolder(to))
            removeEntry(to);
        if (!renameOver(from, to)) {
            out.left << rel;
            continue;
        }
        step("restored");
    }
    // What the update added goes, files first, then its folders deepest first.
    const auto removeAdded = [&](const QStringList &names, const char *what) {
        for (const QString &rel : names) {
            const QString at = root + '/' + rel;
            if (!standsThere(at))
                continue;
            if (!removeEntry(at))
                out.left << rel;
            else
                step(what);
        }
    };
    removeAdded(record.added, "removed");
    QStringList folders = record.folders;
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    removeAdded(folders, "folder");
    // A file cut off in the middle of its writing waits under a temporary
    // name beside its place.
    QSet<QString> places;
    for (const QStringList *list : {&record.replaced, &record.added})
        for (const QString &rel : *list)
            places.insert(QFileInfo(root + '/' + rel).path());
    for (const QString &place : qAsConst(places))
        removeTemporaries(place);
    if (!out.left.isEmpty())
        return out;
    if (!syncAll(root) || !removeRecord(root)) {
        out.left << recordPath(root);
        return out;
    }
    step("record gone");
    // What stays of the folder now is no copy of anything: a later start
    // removes it if this fails.
    if (removeAsideFolder(root))
        step("aside gone");
    out.ok = true;
    return out;
}
} // namespace

QString asideFolder(const QString &root) { return root + '/' + QLatin1String(kAsideRel); }

QString recordPath(const QString &root) { return asideFolder(root) + '/' + QLatin1String(kRecordName); }

QString archivePath(const QString &root) { return root + '/' + QLatin1String(kArchiveName); }

bool linkAllowed(const QUrl &link)
{
    const QString scheme = link.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(QUrl(settings::vendorApiUrl()).host());
}

UnpackOutcome unpackUpdate(const QString &root, const QString &zipPath, const QString &fromVersion,
                           const std::function<bool()> &cancelled, const std::function<void(qint64, qint64)> &progress)
{
    UnpackOutcome out;
    const QStringList names = archive::entryNames(zipPath, archive::Format::Zip);
    if (names.isEmpty()) {
        // No entries, or no archive at all: only the latter stops here.
        archive::Options probe;
        probe.target = root;
        probe.beforeWrite = [](const QString &) { return false; };
        const archive::Result r = archive::extract(zipPath, archive::Format::Zip, probe);
        if (!r.opened) {
            out.kind = UnpackOutcome::Unreadable;
            out.error = r.error;
            return out;
        }
    }
    // An earlier update that could not be undone at start-up keeps the only
    // copies of its files in the aside folder; a finished one's copies go.
    if (recordStands(root)) {
        const Undone earlier = undo(root);
        if (!earlier.ok) {
            out.error = QStringLiteral("An earlier update could not be undone");
            out.notRestored = earlier.left;
            return out;
        }
    }
    if (!removeAsideFolder(root) || !QDir().mkpath(asideFolder(root))) {
        out.error = "Could not make " + asideFolder(root);
        return out;
    }
    const Record record = planFor(root, names);
    if (!writeRecord(root, record)) {
        out.error = "Could not write " + recordPath(root);
        QFile::remove(recordPath(root));
        return out;
    }
    step("recorded");

    AsideMoves moves(root, record);
    std::atomic_bool keepGoing{true};
    bool stopped = false;
    bool moveFailed = false;
    const auto giveUp = [&](UnpackOutcome::Kind kind, const QString &error) {
        out.kind = kind;
        out.error = error;
        const Undone undone = undo(root);
        out.notRestored = undone.left;
        return out;
    };

    // First every replaced file goes aside, then the new ones come: no new
    // file may reach the disk before the move of the old one has.
    archive::Options options;
    options.target = root;
    options.keepGoing = &keepGoing;
    options.beforeWrite = [&](const QString &rel) {
        if (moves.moveAside(rel) == AsideMoves::Step::Failed) {
            moveFailed = true;
            out.error = QStringLiteral("Could not move %1 aside").arg(rel);
            keepGoing = false;
        }
        return false;
    };
    const archive::Result aside = archive::extract(zipPath, archive::Format::Zip, options);
    if (!aside.opened)
        return giveUp(UnpackOutcome::Unreadable, aside.error);
    if (moveFailed || !aside.complete)
        return giveUp(UnpackOutcome::Failed, moveFailed ? out.error : aside.error);
    // The pending version goes the way of the other files, so that an update
    // undone leaves the one before it.
    if (moves.moveAside(QLatin1String(kPendingRel)) == AsideMoves::Step::Failed)
        return giveUp(UnpackOutcome::Failed, QStringLiteral("Could not move %1 aside").arg(kPendingRel));
    if (!syncAll(root))
        return giveUp(UnpackOutcome::Failed, QStringLiteral("Could not put the moved files on disk"));
    step("moves on disk");

    options.beforeWrite = [&](const QString &rel) {
        if (g_beforeFile)
            g_beforeFile(rel);
        if (cancelled && cancelled()) {
            stopped = true;
            keepGoing = false;
            return false;
        }
        return moves.accepted(rel);
    };
    options.progress = [&](qint64 done, qint64 total) {
        step("written");
        if (progress)
            progress(done, total);
    };
    const archive::Result r = archive::extract(zipPath, archive::Format::Zip, options);
    if (!r.opened)
        return giveUp(UnpackOutcome::Unreadable, r.error);
    // A cancel that comes after the last file still gives the update up.
    const bool gaveUp = stopped || (cancelled && cancelled());
    if (!r.complete || r.cancelled || gaveUp)
        return giveUp(gaveUp && r.error.isEmpty() ? UnpackOutcome::Cancelled : UnpackOutcome::Failed, r.error);

    // Without it the next start would run the migration script with no
    // version to migrate from.
    QString why;
    if (!writePendingVersion(root, fromVersion, &why))
        return giveUp(UnpackOutcome::Failed, why);
    step("pending");
    if (!syncAll(root))
        return giveUp(UnpackOutcome::Failed, QStringLiteral("Could not put the new files on disk"));
    if (!removeRecord(root))
        return giveUp(UnpackOutcome::Failed, "Could not remove " + recordPath(root));
    step("finished");
    out.kind = UnpackOutcome::Complete;
    out.written = r.written;
    return out;
}

QString Recovery::line() const
{
    if (!interrupted)
        return QString();
    QString line = notRestored.isEmpty()
                           ? QStringLiteral("An unfinished ZELVO update was undone.")
                           : "An unfinished ZELVO update could not be undone; it is tried again at the next start: " +
                                     notRestored.join(", ");
    if (!skipped.isEmpty())
        line += " Left alone, as no update writes there: " + skipped.join(", ");
    return line;
}

Recovery recoverInterruptedUpdate(const QString &root)
{
    Recovery r;
    if (recordStands(root)) {
        r.interrupted = true;
        const Undone undone = undo(root);
        r.notRestored = undone.left;
        r.skipped = undone.skipped;
    }
    // No download is taken up across a start: the archive of an update cut
    // short, or what a cut download had written of it, is of no use to anyone.
    QFile::remove(archivePath(root));
    removeTemporaries(root);
    return r;
}

bool removeAsideFolder(const QString &root)
{
    if (recordStands(root))
        return false;
    const QString aside = asideFolder(root);
    const QFileInfo fi(aside);
    // A link in its place would carry the installed files somewhere else.
    if (fi.isSymLink())
        return QFile::remove(aside);
    return !fi.isDir() || QDir(aside).removeRecursively();
}

void setBeforeFileHook(std::function<void(const QString &)> hook) { g_beforeFile = std::move(hook); }

void setStepHook(std::function<void(const char *)> hook) { g_step = std::move(hook); }

bool writePendingVersion(const QString &root, const QString &version, QString *error)
{
    const QString path = root + '/' + QLatin1String(kPendingRel);
    if (!QDir().mkpath(QFileInfo(path).path())) {
        if (error)
            *error = "Could not make " + QFileInfo(path).path();
        return false;
    }
    return bytefile::writeAtomic(path, version.toLocal8Bit(), error);
}

void captureProgram(const QString &absolutePath, const QStringList &arguments)
{
    g_captured.program = absolutePath;
    g_captured.arguments = arguments;
    g_haveCaptured = true;
}

RestartPlan restartPlan()
{
    RestartPlan plan = g_captured;
    if (!g_haveCaptured) {
        plan.program = QCoreApplication::applicationFilePath();
        plan.arguments = QCoreApplication::arguments().mid(1);
    }
    plan.workingDirectory = rootPath;
    return plan;
}

void setRestartHook(RestartHook hook) { g_hook = std::move(hook); }

bool restart()
{
    const RestartPlan plan = restartPlan();
    if (g_hook) {
        g_hook(plan);
        return true;
    }
    // The new instance must find both guards free, or it ends at once as a
    // second instance.
    InstanceGuard::releaseCurrent();
    const bool started = QProcess::startDetached(plan.program, plan.arguments, plan.workingDirectory);
    QCoreApplication::quit();
    return started;
}

} // namespace selfupdate
