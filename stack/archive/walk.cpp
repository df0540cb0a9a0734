#include "stack/archive/walk.h"

#include "stack/globals.h"
#include "stack/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <sys/stat.h>

namespace archive {

namespace {
// A name (backslashes already turned into slashes) that starts at a root: the
// file system's, or a drive ("C:/..." or "C:...") of the system the archive
// was made for.
bool startsAtARoot(const QString &n)
{
    return n.startsWith('/') || (n.size() >= 2 && n.at(1) == ':' && n.at(0).isLetter() && n.at(0).unicode() < 128);
}
} // namespace

bool isSafeEntryName(const QString &name)
{
    const QString n = QString(name).replace('\\', '/');
    return !n.isEmpty() && !startsAtARoot(n) && !n.contains(QChar(0)) && !n.split('/').contains(QStringLiteral(".."));
}

QString relativeName(const QString &name)
{
    QStringList parts = QString(name).replace('\\', '/').split('/', Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    return parts.join('/');
}

bool isExcluded(const QString &name, const QStringList &excludes)
{
    for (const QString &e : excludes) {
        if (name.contains(e))
            return true;
    }
    return false;
}

namespace {
bool inside(const QString &realBase, const QString &path)
{
    return path == realBase || paths::staysUnder(realBase, path);
}

// Walks down from base (a real path) one component at a time, making what is
// missing; *at receives the real folder reached. With entered, each folder
// passed is noted there under its path relative to the target (base being
// at relative).
Step walkDown(const QString &base, const QString &realBase, const QStringList &folders, QString *at,
              QHash<QString, QString> *entered = nullptr, QString relative = QString())
{
    QString cur = base;
    for (const QString &c : folders) {
        if (c.isEmpty() || c == QLatin1String("."))
            continue;
        if (c == QLatin1String(".."))
            return Step::Escapes;
        const QString next = cur + '/' + c;
        const QByteArray name = QFile::encodeName(next);
        struct stat st;
        if (::lstat(name.constData(), &st) != 0) {
            if (errno != ENOENT || (::mkdir(name.constData(), 0777) != 0 && errno != EEXIST) ||
                ::lstat(name.constData(), &st) != 0)
                return Step::Failed;
        }
        if (S_ISLNK(st.st_mode)) {
            const QFileInfo real(QFileInfo(next).canonicalFilePath());
            const QString p = real.filePath();
            if (p.isEmpty() || !real.isDir() || !inside(realBase, p))
                return Step::Escapes;
            cur = p;
        } else if (S_ISDIR(st.st_mode)) {
            cur = next;
        } else {
            return Step::Failed;
        }
        if (entered) {
            relative = relative.isEmpty() ? c : relative + '/' + c;
            entered->insert(relative, cur);
        }
    }
    *at = cur;
    return Step::Ok;
}
} // namespace

Step Walk::open(const QString &target)
{
    m_entered.clear();
    if (target.isEmpty()) // never the working folder by accident
        return Step::Failed;
    const QString t = QDir::cleanPath(QDir(target).absolutePath());
    QString reached;
    if (rootPath.isEmpty() || !paths::underRoot(t)) {
        if (!QDir().mkpath(t))
            return Step::Failed;
        reached = t;
    } else {
        const QString root = QDir::cleanPath(rootPath);
        const QString realRoot = QFileInfo(root).canonicalFilePath();
        if (realRoot.isEmpty())
            return Step::Failed;
        const Step s = walkDown(realRoot, realRoot, t.mid(root.size() + 1).split('/'), &reached);
        if (s != Step::Ok)
            return s;
    }
    m_realTarget = QFileInfo(reached).canonicalFilePath();
    m_entered.insert(QString(), m_realTarget);
    return m_realTarget.isEmpty() ? Step::Failed : Step::Ok;
}

Step Walk::enter(const QString &relative, QString *real)
{
    const auto known = m_entered.constFind(relative);
    if (known != m_entered.constEnd()) {
        *real = *known;
        return Step::Ok;
    }
    // From the nearest folder already entered, so that a folder deep down
    // costs one check per new component.
    QString from;
    for (int slash = relative.lastIndexOf('/'); slash > 0; slash = relative.lastIndexOf('/', slash - 1)) {
        if (m_entered.contains(relative.left(slash))) {
            from = relative.left(slash);
            break;
        }
    }
    const QString rest = from.isEmpty() ? relative : relative.mid(from.size() + 1);
    return walkDown(m_entered.value(from), m_realTarget, rest.split('/', Qt::SkipEmptyParts), real, &m_entered, from);
}

void Walk::replaced(const QString &relative)
{
    // Only a link to a folder can be renamed over; what was entered through it goes.
    if (!m_entered.contains(relative))
        return;
    for (auto it = m_entered.begin(); it != m_entered.end();) {
        if (it.key() == relative || it.key().startsWith(relative + '/'))
            it = m_entered.erase(it);
        else
            ++it;
    }
}

bool Walk::linkStaysInside(const QString &folder, const QString &linkTarget) const
{
    QString l = linkTarget;
    l.replace('\\', '/');
    if (l.isEmpty() || startsAtARoot(l) || l.contains(QChar(0)))
        return false;
    bool named = false;
    for (const QString &c : l.split('/', Qt::SkipEmptyParts)) {
        if (c == QLatin1String("..")) {
            if (named)
                return false;
        } else if (c != QLatin1String(".")) {
            named = true;
        }
    }
    return inside(m_realTarget, QDir::cleanPath(folder + '/' + l));
}

QString freshName(const QString &folder)
{
    return folder + "/.zelvo-part-" + QString::number(QRandomGenerator::global()->generate64(), 16);
}

} // namespace archive
