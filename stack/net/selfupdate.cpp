#include "stack/net/selfupdate.h"

#include "stack/archive/archive.h"
#include "stack/archive/walk.h"
#include "stack/bytefile.h"
#include "stack/globals.h"
#include "stack/instanceguard.h"
#include "stack/paths.h"
#include "stack/settings.h"
#include "stack/treeremoval.h"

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
#include <sys/stat.h>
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

// rel, relative to root, is made of plain names: no "." or "..", which a
// link before them would turn around.
bool isPlainPath(const QString &rel)
{
    for (const QString &part : rel.split('/')) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") || part.contains(QChar(0)))
            return false;
    }
    return true;
}

// The one rule for every place the update moves, writes or removes, and for
// every name its record holds, whoever wrote it: rel, relative to root, is
// made of plain names and its folder lies inside root once links are
// resolved, so that nothing outside the root is moved, written or removed.
// The entry itself is not followed, as moving or removing a link moves or
// removes the link.
bool staysInside(const QString &root, const QString &rel)
{
    return isPlainPath(rel) && paths::standsInside(root, root + '/' + rel);
}

QString asideRel(const QString &rel) { return QLatin1String(kAsideRel) + '/' + rel; }

// Where a name of the update stands, reached from the root one folder at a
// time by descriptors, as the unpacking reaches it: a link on the way is
// followed only to a real place inside the root, and the name itself is
// never followed. What is done there is done in the open folder, not
// through a path looked up again, so a link put in on the way since the
// check leads nowhere else. Only for a name that passed staysInside.
class Place
{
public:
    Place(const QString &root, const QString &rel, archive::Make make)
    {
        const QByteArray r = QFile::encodeName(rel);
        const int slash = r.lastIndexOf('/');
        m_name = r.mid(slash + 1);
        m_step = m_walk.open(root);
        if (m_step == archive::Step::Ok)
            m_step = m_walk.enter(slash < 0 ? QByteArray() : r.left(slash), &m_folder, make);
    }
    Place(const Place &) = delete;
    Place &operator=(const Place &) = delete;

    // Ok: the folder holding the name is open; Missing: it is not there.
    archive::Step step() const { return m_step; }
    bool reached() const { return m_step == archive::Step::Ok; }
    int folder() const { return m_folder.fd; }
    const char *name() const { return m_name.constData(); }
    // What stands at the name, not followed; false (errno set) when nothing can be seen there.
    bool stat(struct stat *st) const
    {
        return reached() && ::fstatat(m_folder.fd, name(), st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    bool isRealFolder() const
    {
        struct stat st;
        return stat(&st) && S_ISDIR(st.st_mode);
    }
    // Removes what stands there: a file or a link as itself, a folder with
    // everything in it, no link followed.
    bool remove() const
    {
        if (!isRealFolder())
            return ::unlinkat(m_folder.fd, name(), 0) == 0;
        const QByteArray real = m_folder.real == "/" ? "/" + m_name : m_folder.real + '/' + m_name;
        return removal::removeRemains(QFile::decodeName(real)).path.isEmpty();
    }

private:
    archive::Walk m_walk;
    archive::Folder m_folder;
    QByteArray m_name;
    archive::Step m_step = archive::Step::Failed;
};

// rename(2) itself: it replaces a file at the new name, and it never falls
// back to copying, which would rewrite a file a running program has open.
bool renameOver(const Place &from, const Place &to)
{
    return from.reached() && to.reached() && ::renameat(from.folder(), from.name(), to.folder(), to.name()) == 0;
}

// What killed writers left in a folder the update reaches; each removal is a
// step a kill may cut.
void removeTemporaries(int folder)
{
    bytefile::removeTemporaries(folder, [] { step("leftover"); });
}

void removeTemporaries(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    removeTemporaries(fd);
    ::close(fd);
}

// Where the update itself moves or writes, beside the archive's files: the
// first of them that leads outside the root; empty when none does.
QString placeLeadingOut(const QString &root)
{
    for (const char *rel : {kAsideRel, kPendingRel}) {
        if (!staysInside(root, QLatin1String(rel)))
            return root + '/' + QLatin1String(rel);
    }
    return QString();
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
        if (isReserved(rel) || !staysInside(m_root, rel))
            return Step::Skip;
        // A second entry of the same name must not send the first one's new
        // file aside over the installed one.
        if (m_accepted.contains(rel))
            return Step::Write;
        if (!m_replaced.contains(rel) && !m_added.contains(rel))
            return Step::Failed; // not in the record: it could not be put back
        const Place installed(m_root, rel, archive::Make::No);
        if (installed.step() == archive::Step::Escapes)
            return Step::Failed; // a link put in since the check
        // An installed folder stays (writing the file over it fails); a file goes aside.
        struct stat st;
        if (installed.stat(&st) && !S_ISDIR(st.st_mode)) {
            if (!m_replaced.contains(rel) || !staysInside(m_root, asideRel(rel)))
                return Step::Failed;
            const Place aside(m_root, asideRel(rel), archive::Make::Yes);
            if (!renameOver(installed, aside))
                return Step::Failed;
            step("moved");
        }
        m_accepted.insert(rel);
        return Step::Write;
    }
    bool accepted(const QString &rel) const { return m_accepted.contains(rel); }

private:
    QString m_root;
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

// True when the record names something below rel: what stands at rel is the
// way to a file or folder of the update.
bool namesBelow(const Record &record, const QString &rel)
{
    const QString below = rel + '/';
    for (const auto &l : kRecordLists) {
        for (const QString &name : record.*l.list) {
            if (name.startsWith(below))
                return true;
        }
    }
    return false;
}

// Puts back what the update moved aside to rel. False when a copy stays in
// the aside folder: it stands where nothing may reach it, its place in the
// root leads out, it is a link standing where the update has files or
// folders of its own (whatever went there later would go through it), or
// the move failed.
bool putBack(const QString &root, const Record &record, const QString &rel)
{
    if (!staysInside(root, asideRel(rel)))
        return false;
    const Place from(root, asideRel(rel), archive::Make::No);
    if (from.step() == archive::Step::Missing)
        return true; // never moved, or already back
    struct stat st;
    if (!from.stat(&st))
        return from.reached() && errno == ENOENT;
    if (!staysInside(root, rel) || (S_ISLNK(st.st_mode) && namesBelow(record, rel)))
        return false;
    const Place to(root, rel, archive::Make::Yes);
    // A folder the update made where the file stood goes first.
    if (to.isRealFolder() && !to.remove())
        return false;
    if (!renameOver(from, to))
        return false;
    step("restored");
    return true;
}

// Undoes the update the record describes. Every step can be taken again: a
// file already back has left the aside folder, a removed one stands no more.
// Each name is checked as it is acted on; nothing is removed before every
// copy is back, and no copy goes that was not put back.
Undone undo(const QString &root)
{
    Undone out;
    Record record;
    QByteArray bytes;
    if (!bytefile::read(recordPath(root), &bytes) || !parseRecord(bytes, &record)) {
        out.left << recordPath(root);
        return out;
    }
    for (const QString &rel : qAsConst(record.replaced)) {
        // A name no update writes has no copy of the update's aside.
        if (isReserved(rel) || !isPlainPath(rel))
            out.skipped << rel;
        else if (!putBack(root, record, rel))
            out.left << rel;
        else if (!staysInside(root, rel))
            out.skipped << rel; // nothing of it was aside
    }
    if (!out.left.isEmpty())
        return out;
    // What the update added goes, files first, then its folders deepest first.
    const auto removeAdded = [&](const QStringList &names, const char *what) {
        for (const QString &rel : names) {
            if (isReserved(rel) || !staysInside(root, rel)) {
                out.skipped << rel;
                continue;
            }
            const Place at(root, rel, archive::Make::No);
            if (at.step() == archive::Step::Missing)
                continue;
            if (at.step() == archive::Step::Escapes) {
                out.skipped << rel; // a link put in since the check
                continue;
            }
            struct stat st;
            if (!at.stat(&st)) {
                if (!at.reached() || errno != ENOENT)
                    out.left << rel;
            } else if (!at.remove()) {
                out.left << rel;
            } else {
                step(what);
            }
        }
    };
    removeAdded(record.added, "removed");
    QStringList folders = record.folders;
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    removeAdded(folders, "folder");
    // A file cut off in the middle of its writing waits under a temporary
    // name beside its place.
    QSet<QString> places;
    for (const QStringList *list : {&record.replaced, &record.added}) {
        for (const QString &rel : *list) {
            const QString place = QFileInfo(rel).path();
            if (places.contains(place) || isReserved(rel) || !staysInside(root, rel))
                continue;
            places.insert(place);
            const Place at(root, rel, archive::Make::No);
            if (at.reached())
                removeTemporaries(at.folder());
        }
    }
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

// The line for names an undo left, and where their copies wait.
QString notUndone(const QString &root, const QStringList &left)
{
    return QStringLiteral("%1. The files it set aside are kept in %2.").arg(left.join(", "), asideFolder(root));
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
    // Nothing is changed where the update could not keep or put back what
    // it moves.
    const QString leadingOut = placeLeadingOut(root);
    if (!leadingOut.isEmpty()) {
        out.error = QStringLiteral("ZELVO was not updated, nothing was changed: %1 leads outside %2.")
                            .arg(leadingOut, root);
        return out;
    }
    // An earlier update that could not be undone at start-up keeps the only
    // copies of its files in the aside folder; a finished one's copies go.
    if (recordStands(root)) {
        const Undone earlier = undo(root);
        if (!earlier.ok) {
            out.notRestored = earlier.left;
            out.error = "An earlier update could not be undone: " + notUndone(root, earlier.left);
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
        if (!undone.left.isEmpty())
            out.error += " Could not be put back: " + notUndone(root, undone.left);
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
                                     notUndone(root, notRestored);
    if (!skipped.isEmpty())
        line += " Left alone, as no update writes there: " + skipped.join(", ");
    return line;
}

Recovery recoverInterruptedUpdate(const QString &root)
{
    Recovery r;
    r.root = root;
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
