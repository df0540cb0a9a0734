/*
 * Turns archive entry names into checked places inside a target folder and writes files there
 * whole. open resolves the target and keeps it under the empty key; enter then walks down one
 * component at a time from the nearest folder already entered, through stepDown, which refuses
 * ".." and any link whose real place falls outside the base. Every folder reached is kept in
 * m_entered with a descriptor, and keep caps how many stay open. noteMade lists only the outermost
 * things a run created. NewFile writes under a temporary name in a folder's descriptor and renames
 * into place, so open must succeed before enter hands out folders.
 */
#include "stack/archive/walk.h"

#include "stack/archive/archive.h"
#include "stack/bytefile.h"
#include "stack/globals.h"
#include "stack/paths.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace archive {

namespace {
// Descriptors a walk keeps open on the folders it entered; past this many
// they are closed and opened again as they are needed.
const int kMaxOpen = 128;

// A name (backslashes already turned into slashes) that starts at a root: the
// file system's, or a drive ("C:/..." or "C:...") of the system the archive
// was made for.
bool startsAtARoot(const QByteArray &n)
{
    // Examples: "/x" and "C:foo" start at a root, "1:x" does not, and an empty name gives '\0', so
    // false.
    const char c = n.isEmpty() ? '\0' : n.at(0);
    return c == '/' || (n.size() >= 2 && n.at(1) == ':' && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')));
}

QByteArray withSlashes(const QByteArray &name) { return QByteArray(name).replace('\\', '/'); }

QByteArray join(const QByteArray &folder, const QByteArray &name)
{
    // "/" and "etc" give "/etc" rather than "//etc"; "/tmp" and "a" give "/tmp/a".
    return folder == "/" ? "/" + name : folder + '/' + name;
}

int openFolder(const QByteArray &real) { return ::open(real.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// One component down from the folder from to its child c, made when missing
// and make allows (*made tells). A link is followed only to a folder whose
// real place lies inside realBase. The caller closes to.fd.
Step stepDown(const Folder &from, const QByteArray &c, const QByteArray &realBase, Folder *to, bool *made,
              Make make = Make::Yes)
{
    *made = false;
    // Refused before any lookup, so a component can never climb above from.
    if (c == "..")
        return Step::Escapes;
    const char *name = c.constData();
    struct stat st;
    // Not following lets a link be seen as a link and checked below instead of being passed
    // through.
    if (::fstatat(from.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return Step::Failed;
        if (make == Make::No)
            return Step::Missing;
        *made = ::mkdirat(from.fd, name, 0777) == 0;
        // EEXIST means something appeared between the first stat and mkdirat; *made stays false
        // and whatever now stands there is examined.
        if ((!*made && errno != EEXIST) || ::fstatat(from.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return Step::Failed;
    }
    if (S_ISLNK(st.st_mode)) {
        // An empty real path means the link could not be resolved; it counts as leading out.
        const QByteArray real = paths::realPath(join(from.real, c));
        if (real.isEmpty() || !paths::isWithinReal(realBase, real))
            return Step::Escapes;
        // O_NOFOLLOW makes the open fail if the resolved path has itself turned into a link since
        // realPath.
        to->fd = ::open(real.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        to->real = real;
        return to->fd < 0 ? Step::Escapes : Step::Ok; // a link to a file, or one that changed meanwhile
    }
    // A file or other non-folder on the way is a failure, not an escape.
    if (!S_ISDIR(st.st_mode))
        return Step::Failed;
    to->fd = ::openat(from.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    to->real = join(from.real, c);
    return to->fd < 0 ? Step::Failed : Step::Ok;
}
} // namespace

bool isSafeEntryName(const QByteArray &name)
{
    const QByteArray n = withSlashes(name);
    // Examples: "a/../b" fails on its ".." component, "C:\x" fails as a drive root, and an
    // embedded NUL byte fails.
    return !n.isEmpty() && !startsAtARoot(n) && !n.contains('\0') && !n.split('/').contains("..");
}

QByteArray relativeName(const QByteArray &name)
{
    QByteArray out;
    // "./a//b/" gives "a/b", and "." gives "", the target itself.
    for (const QByteArray &c : withSlashes(name).split('/')) {
        if (c.isEmpty() || c == ".")
            continue;
        if (!out.isEmpty())
            out += '/';
        out += c;
    }
    return out;
}

QList<QByteArray> excludesOf(const QStringList &excludes)
{
    QList<QByteArray> out;
    for (const QString &e : excludes)
        out << e.toUtf8();
    return out;
}

bool isExcluded(const QByteArray &name, const QList<QByteArray> &excludes)
{
    // A plain byte substring test: "tmp" excludes "a/tmp/x" and also "a/mytmp".
    for (const QByteArray &e : excludes) {
        if (name.contains(e))
            return true;
    }
    return false;
}

Walk::~Walk() { closeAll(); }

void Walk::closeAll()
{
    for (Folder &f : m_entered) {
        if (f.fd >= 0)
            ::close(f.fd);
    }
    // Clearing the map keeps one run's folders from serving the next.
    m_entered.clear();
    m_open = 0;
}

void Walk::keep(const QByteArray &relative, const Folder &folder)
{
    if (m_open >= kMaxOpen) {
        for (auto it = m_entered.begin(); it != m_entered.end(); ++it) {
            // At the cap every descriptor except the target's (the empty key) is closed; its entry
            // stays with fd -1, and descriptor reopens it by real path when needed.
            if (!it.key().isEmpty() && it->fd >= 0) {
                ::close(it->fd);
                it->fd = -1;
                --m_open;
            }
        }
    }
    Folder &known = m_entered[relative];
    // One relative path owns at most one descriptor, so a replaced entry's old one is closed.
    if (known.fd >= 0) {
        ::close(known.fd);
        --m_open;
    }
    known = folder;
    ++m_open;
}

int Walk::descriptor(const QByteArray &relative)
{
    const auto it = m_entered.constFind(relative);
    if (it == m_entered.constEnd())
        return -1;
    if (it->fd >= 0)
        return it->fd;
    // O_NOFOLLOW: if a link now stands at the stored real path, the reopen fails.
    Folder again{it->real, ::open(it->real.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (again.fd < 0)
        return -1;
    keep(relative, again);
    return again.fd;
}

Step Walk::open(const QString &target, bool sweep)
{
    // Every piece of state is reset, so one Walk can be opened again for another run.
    closeAll();
    m_sweep = sweep;
    m_realTarget.clear();
    m_made.clear();
    m_madeFolders.clear();
    // An empty path would make absolutePath below resolve to the working folder.
    if (target.isEmpty()) // never the working folder by accident
        return Step::Failed;
    // cleanPath removes "." and "..", so the mid below yields only components beneath the root.
    const QString t = QDir::cleanPath(QDir(target).absolutePath());
    Folder at;
    // A target named below the root is walked down from the root, each link
    // on the way checked; one named elsewhere is the caller's own choice.
    if (rootPath.isEmpty() || !paths::staysUnder(rootPath, t)) {
        // Outside the root the whole path is made and resolved at once, with no per-link check.
        if (!QDir().mkpath(t))
            return Step::Failed;
        at.real = paths::realPath(QFile::encodeName(t));
        at.fd = at.real.isEmpty() ? -1 : openFolder(at.real);
    } else {
        const QString root = QDir::cleanPath(rootPath);
        const QByteArray realRoot = paths::realPath(QFile::encodeName(root));
        at = {realRoot, realRoot.isEmpty() ? -1 : openFolder(realRoot)};
        // Root "/opt/r" and target "/opt/r/p/x" give "p/x"; a target equal to the root gives one
        // empty component, so at stays the root.
        for (const QByteArray &c : QFile::encodeName(t.mid(root.size() + 1)).split('/')) {
            if (at.fd < 0)
                break;
            if (c.isEmpty() || c == ".")
                continue;
            Folder next;
            bool made = false;
            const Step s = stepDown(at, c, realRoot, &next, &made);
            ::close(at.fd);
            if (made)
                noteMade(next.real.isEmpty() ? join(at.real, c) : next.real, true);
            if (s != Step::Ok)
                return s;
            at = next;
        }
    }
    if (at.fd < 0)
        return Step::Failed;
    if (m_sweep)
        bytefile::removeTemporaries(at.fd);
    m_realTarget = at.real;
    // The empty key is the one keep never closes when trimming.
    keep(QByteArray(), at);
    return Step::Ok;
}

Step Walk::enter(const QByteArray &relative, Folder *folder, Make make)
{
    if (m_entered.contains(relative)) {
        folder->real = m_entered.value(relative).real;
        // Reopens the folder if it was closed to stay under the cap.
        folder->fd = descriptor(relative);
        return folder->fd < 0 ? Step::Failed : Step::Ok;
    }
    // From the nearest folder already entered, so that a folder deep down
    // costs one check per new component.
    QByteArray from;
    // For "a/b/c" this tries "a/b" and then "a"; when neither was entered, from stays "", the
    // target.
    for (int slash = relative.lastIndexOf('/'); slash > 0; slash = relative.lastIndexOf('/', slash - 1)) {
        if (m_entered.contains(relative.left(slash))) {
            from = relative.left(slash);
            break;
        }
    }
    // Without a successful open there is no empty key, so descriptor gives -1 and this fails.
    Folder cur{m_entered.value(from).real, descriptor(from)};
    if (cur.fd < 0)
        return Step::Failed;
    QByteArray rel = from;
    for (const QByteArray &c : (from.isEmpty() ? relative : relative.mid(from.size() + 1)).split('/')) {
        if (c.isEmpty())
            continue;
        Folder next;
        bool made = false;
        // Links met here must stay inside the real target, not merely under the root that open
        // checks.
        const Step s = stepDown(cur, c, m_realTarget, &next, &made, make);
        if (made)
            noteMade(next.real.isEmpty() ? join(cur.real, c) : next.real, true);
        if (s != Step::Ok)
            return s;
        // Only folders that already stood are swept; one made just now is skipped.
        if (m_sweep && !made)
            bytefile::removeTemporaries(next.fd);
        rel = rel.isEmpty() ? c : rel + '/' + c;
        // Every intermediate folder is kept, so later entries in the same folder start from it.
        keep(rel, next);
        cur = next;
    }
    *folder = cur;
    return Step::Ok;
}

void Walk::replaced(const QByteArray &relative)
{
    // Only a link to a folder can be renamed over; what was entered through it goes.
    if (!m_entered.contains(relative))
        return;
    const QByteArray below = relative + '/';
    for (auto it = m_entered.begin(); it != m_entered.end();) {
        // The prefix includes the slash, so "a/b" drops "a/b/c" but not "a/bc".
        if (it.key() == relative || it.key().startsWith(below)) {
            if (it->fd >= 0) {
                ::close(it->fd);
                --m_open;
            }
            it = m_entered.erase(it);
        } else {
            ++it;
        }
    }
}

void Walk::noteMade(const QByteArray &real, bool isFolder)
{
    // Making "/t/a" and then "/t/a/b" lists only "/t/a"; the inner one is still noted as a made
    // folder.
    if (!m_madeFolders.contains(real.left(real.lastIndexOf('/'))))
        m_made << real;
    if (isFolder)
        m_madeFolders.insert(real);
}

bool standsAt(int folder, const QByteArray &name)
{
    struct stat st;
    // Not following links means a dangling link still counts as standing there.
    return ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Walk::linkStaysInside(const QByteArray &folder, const QByteArray &linkTarget) const
{
    const QByteArray l = withSlashes(linkTarget);
    if (l.isEmpty() || startsAtARoot(l) || l.contains('\0'))
        return false;
    // ".." only at the start: it climbs from folder, a real path.
    QList<QByteArray> at = folder.split('/');
    bool named = false;
    for (const QByteArray &c : l.split('/')) {
        if (c.isEmpty() || c == ".")
            continue;
        if (c == "..") {
            if (named)
                return false;
            // Keeping the leading empty component stops the climb at "/"; an empty join is
            // therefore read as "/".
            if (at.size() > 1)
                at.removeLast();
        } else {
            named = true;
            at << c;
        }
    }
    const QByteArray reached = at.join('/');
    return paths::isWithinReal(m_realTarget, reached.isEmpty() ? QByteArray("/") : reached);
}

bool NewFile::fail()
{
    // Returns false so callers can end with return fail() and keep the system's message.
    m_error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool NewFile::create(int folder)
{
    discard();
    m_folder = folder;
    // Only a name already taken is retried, at most 100 times; O_EXCL with O_NOFOLLOW never opens
    // through something already standing there.
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_name = bytefile::temporaryName();
        m_fd = ::openat(m_folder, m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    m_name.clear();
    return fail();
}

bool NewFile::write(const char *data, qint64 size, qint64 offset)
{
    // m_error is set only when writeAll fails.
    return bytefile::writeAll(m_fd, data, size, offset) || fail();
}

bool NewFile::commit(const QByteArray &name)
{
    const int fd = m_fd;
    // Cleared before close so discard cannot close it twice; on failure m_name stays, so discard
    // removes the temporary file.
    m_fd = -1;
    if (::close(fd) != 0 || ::renameat(m_folder, m_name.constData(), m_folder, name.constData()) != 0)
        return fail();
    m_name.clear();
    return true;
}

void NewFile::discard()
{
    // errno is restored so a fail() after discard reports the error that caused it, not one from
    // close or unlinkat.
    const int saved = errno;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_name.isEmpty())
        ::unlinkat(m_folder, m_name.constData(), 0);
    m_name.clear();
    errno = saved;
}

} // namespace archive
