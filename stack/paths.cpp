/*
 * Decides whether names and paths taken from downloaded data may be used under the install root.
 * One check only cleans the text; the rule for real operations resolves links with realpath and
 * walks back over a missing tail, so that a name not made yet can be judged. The checks for a name
 * standing in a folder and for a package's folder are built on that rule, and each root check
 * fails while rootPath is empty.
 */
#include "stack/paths.h"

#include "stack/globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace paths {

bool isPlainName(const QString &name)
{
    // A NUL is refused as well: the name would be cut short where it is passed to the system as a
    // C string.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains('/') &&
           !name.contains('\\') && !name.contains(':') && !name.contains(QChar(0));
}

bool staysUnder(const QString &base, const QString &path)
{
    const QString b = QDir::cleanPath(base);
    QString p = path;
    p.replace('\\', '/');
    // A relative path is joined to base after backslashes have become slashes; for base "/r",
    // "a/../../x" cleans to "/x" and is refused.
    if (!QDir::isAbsolutePath(p))
        p = b + '/' + p;
    p = QDir::cleanPath(p);
    return p.startsWith(b + '/') && p.size() > b.size() + 1;
}

QByteArray realPath(const QByteArray &path)
{
    char *real = ::realpath(path.constData(), nullptr);
    // realpath allocates the result itself when it is given no buffer; a failure returns null,
    // which gives an empty array.
    const QByteArray out(real);
    std::free(real);
    return out;
}

bool isWithinReal(const QByteArray &realBase, const QByteArray &real)
{
    // Requiring the separator keeps a sibling out: for base "/r/ab", "/r/abc" is not inside. A
    // base of "/" already ends in one.
    return real == realBase || real.startsWith(realBase == "/" ? realBase : realBase + '/');
}

namespace {
// resolvesInside of an absolute path as bytes, below the real folder realBase.
bool bytesInside(const QByteArray &realBase, QByteArray existing, Self self)
{
    if (realBase.isEmpty() || !existing.startsWith('/') || existing.contains('\0'))
        return false;
    QByteArray rest;
    QByteArray real;
    // Names are stripped from the end until a leading part resolves. For "/r/pkg/new/file" where
    // only "/r/pkg" exists, rest becomes "/new/file" and the result is "/r/pkg/new/file".
    while ((real = realPath(existing)).isEmpty()) {
        const int slash = existing.lastIndexOf('/');
        const QByteArray name = existing.mid(slash + 1);
        if (name == "..")
            return false; // below a name not made yet: no place to take it from
        if (!name.isEmpty() && name != ".")
            rest.prepend('/' + name);
        existing.truncate(slash == 0 ? 1 : slash);
    }
    // Avoids a doubled slash when the part that exists is the root folder itself.
    const QByteArray resolved = real == "/" && !rest.isEmpty() ? rest : real + rest;
    return isWithinReal(realBase, resolved) && (self == Self::Inside || resolved != realBase);
}
} // namespace

bool resolvesInside(const QString &base, const QString &path, Self self)
{
    if (path.isEmpty())
        return false;
    // Nothing is cleaned as text: "link/.." leads where the link's target's
    // parent is, as the file functions that open the path find it.
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + '/' + path;
    return bytesInside(realPath(QFile::encodeName(base)), QFile::encodeName(absolute), self);
}

bool isInsideRoot(const QByteArray &path, Self self)
{
    return !rootPath.isEmpty() && bytesInside(realPath(QFile::encodeName(rootPath)), path, self);
}

bool isInsideRoot(const QString &path, Self self)
{
    return !rootPath.isEmpty() && resolvesInside(rootPath, path, self);
}

bool standsInside(const QString &base, const QString &path)
{
    const int slash = path.lastIndexOf('/');
    // Only the folder the name stands in is resolved, and the base itself counts as inside. The
    // last name is checked as text only, so a link standing there is not followed.
    return slash >= 0 && isPlainName(path.mid(slash + 1)) &&
           resolvesInside(base, slash == 0 ? QStringLiteral("/") : path.left(slash), Self::Inside);
}

bool standsInsideRoot(const QString &path) { return !rootPath.isEmpty() && standsInside(rootPath, path); }

QString refusedLine(const QString &path)
{
    return QStringLiteral("Refused %1: it leads out of the install root.").arg(QDir::toNativeSeparators(path));
}

namespace {
// The real folders among the root's own; the links point at packages' folders.
const char *const kOwnFolders[] = {"zelvo", "packages", "www"};
const char *const kOwnLinks[] = {"php", "bren_php"};
} // namespace

bool isRootFolder(const QString &name)
{
    for (const char *own : kOwnFolders) {
        if (name == QLatin1String(own))
            return true;
    }
    for (const char *own : kOwnLinks) {
        if (name == QLatin1String(own))
            return true;
    }
    return false;
}

QString packageFolderProblem(const QString &softname)
{
    if (!isPlainName(softname))
        return QStringLiteral("\"%1\" is not a folder name of its own").arg(softname);
    if (isRootFolder(softname))
        return QStringLiteral("\"%1\" is one of the install root's own folders, not a package's").arg(softname);
    const QString folder = rootPath + '/' + softname;
    // A folder that does not exist passes this check and the loop below, because its realPath is
    // then empty.
    if (!isInsideRoot(folder))
        return QStringLiteral("%1 leads out of the install root").arg(QDir::toNativeSeparators(folder));
    // A link standing under the package's name may lead into the root's own.
    const QByteArray real = realPath(QFile::encodeName(folder));
    // Only the three real folders are compared, not the links. With root "/r", a softname that is
    // a link to "/r/www/site" resolves inside "/r/www" and is refused.
    for (const char *own : kOwnFolders) {
        const QByteArray ownReal = realPath(QFile::encodeName(rootPath + '/' + QLatin1String(own)));
        if (!real.isEmpty() && !ownReal.isEmpty() && isWithinReal(ownReal, real))
            return QStringLiteral("%1 leads into the install root's own folder \"%2\"")
                    .arg(QDir::toNativeSeparators(folder), QLatin1String(own));
    }
    return QString();
}

QString packageFolder(const QString &softname)
{
    return packageFolderProblem(softname).isEmpty() ? rootPath + '/' + softname : QString();
}

} // namespace paths
