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
// missing; *at receives the real folder reached.
Step walkDown(const QString &base, const QString &realBase, const QStringList &folders, QString *at)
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
    }
    *at = cur;
    return Step::Ok;
}
} // namespace

Step Walk::open(const QString &target)
{
    m_lastRelative.clear();
    m_lastReal.clear();
    const QString t = QDir::cleanPath(QDir(target).absolutePath());
    QString reached;
    if (!paths::underRoot(t)) {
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
    m_lastReal = m_realTarget;
    return m_realTarget.isEmpty() ? Step::Failed : Step::Ok;
}

Step Walk::enter(const QString &relative, QString *real)
{
    if (relative == m_lastRelative && !m_lastReal.isEmpty()) {
        *real = m_lastReal;
        return Step::Ok;
    }
    const Step s = walkDown(m_realTarget, m_realTarget, relative.split('/', Qt::SkipEmptyParts), real);
    if (s == Step::Ok) {
        m_lastRelative = relative;
        m_lastReal = *real;
    }
    return s;
}

void Walk::replaced(const QString &relative)
{
    if (m_lastRelative == relative || m_lastRelative.startsWith(relative + '/')) {
        m_lastRelative.clear();
        m_lastReal = m_realTarget;
    }
}

bool Walk::linkStaysInside(const QString &folder, const QString &linkTarget) const
{
    QString l = linkTarget;
    l.replace('\\', '/');
    if (l.isEmpty() || l.startsWith('/') || l.contains(QChar(0)) ||
        (l.size() >= 2 && l.at(1) == ':' && l.at(0).isLetter()))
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
