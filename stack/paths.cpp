#include "stack/paths.h"

#include "stack/globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace paths {

bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains('/') &&
           !name.contains('\\') && !name.contains(':') && !name.contains(QChar(0));
}

bool staysUnder(const QString &base, const QString &path)
{
    const QString b = QDir::cleanPath(base);
    QString p = path;
    p.replace('\\', '/');
    if (!QDir::isAbsolutePath(p))
        p = b + '/' + p;
    p = QDir::cleanPath(p);
    return p.startsWith(b + '/') && p.size() > b.size() + 1;
}

bool underRoot(const QString &path) { return staysUnder(rootPath, path); }

QByteArray realPath(const QByteArray &path)
{
    char *real = ::realpath(path.constData(), nullptr);
    const QByteArray out(real);
    std::free(real);
    return out;
}

bool isWithinReal(const QByteArray &realBase, const QByteArray &real)
{
    return real == realBase || real.startsWith(realBase == "/" ? realBase : realBase + '/');
}

bool resolvesInside(const QString &base, const QString &path, Self self)
{
    const QByteArray realBase = realPath(QFile::encodeName(base));
    if (realBase.isEmpty())
        return false;
    QByteArray existing = QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    QByteArray rest;
    QByteArray real;
    while ((real = realPath(existing)).isEmpty()) {
        const int slash = existing.lastIndexOf('/');
        if (slash <= 0)
            return false;
        rest.prepend(existing.mid(slash));
        existing.truncate(slash);
    }
    const QByteArray resolved = real == "/" && !rest.isEmpty() ? rest : real + rest;
    return isWithinReal(realBase, resolved) && (self == Self::Inside || resolved != realBase);
}

} // namespace paths
